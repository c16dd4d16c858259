// The viewer's other platform needs beside the canvas: child controls, a
// timer, a millisecond clock and the clipboard. The Win32 build fills them
// with real windows, SetTimer, timeGetTime and the clipboard; native builds
// use the null versions below, which create nothing and answer plainly.
// Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "html/Canvas.h"
#include "rtl/Types.h"

namespace sievra {

using TControlId = uint32_t;  // 0 is none

// What a control tells its owner; the host calls these on the
// user-interface thread, inside its exception boundary.
class IControlEvents {
public:
  virtual ~IControlEvents() = default;
  virtual void ControlClicked() {}
  virtual void ControlFocused() {}
  virtual void ControlBlurred() {}
  // A key pressed in the control (its virtual-key number; Tab with Shift
  // held carries KeyShifted); true when the owner took it (the control does
  // not see it then).
  virtual bool ControlKey(int) { return false; }
};

inline constexpr int KeyShifted = 0x10000;

// Window style bits the form controls ask for (the system's values).
namespace ctl {
inline constexpr uint32_t Visible = 0x10000000u, TabStop = 0x00010000u, Border = 0x00800000u;
inline constexpr uint32_t VScroll = 0x00200000u, HScroll = 0x00100000u;
inline constexpr uint32_t EditPassword = 0x0020u, EditAutoHScroll = 0x0080u, EditMultiLine = 0x0004u,
                          EditAutoVScroll = 0x0040u, EditWantReturn = 0x1000u;
inline constexpr uint32_t ButtonPush = 0x0000u, ButtonCheckBox = 0x0003u /* automatic */, ButtonRadio = 0x0004u;
inline constexpr uint32_t ListNotify = 0x0001u, ListExtendedSel = 0x0800u, ListNoIntegralHeight = 0x0100u;
inline constexpr uint32_t ComboDropDownList = 0x0003u;
}  // namespace ctl

// Child controls (form controls and panels) of the viewer's window.
class IControlHost {
public:
  virtual ~IControlHost() = default;
  // kind is the window class ("EDIT", "BUTTON", "LISTBOX", "COMBOBOX",
  // "STATIC"); style the window style bits.
  virtual TControlId CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                                   const std::u16string& text) = 0;
  virtual void DestroyControl(TControlId id) = 0;
  virtual void MoveControl(TControlId id, const TRect& bounds) = 0;
  virtual void ShowControl(TControlId id, bool visible) = 0;
  virtual std::u16string ControlText(TControlId id) = 0;
  virtual void SetControlText(TControlId id, const std::u16string& text) = 0;
  virtual void FocusControl(TControlId id) = 0;

  // ---- what form controls need besides (plain answers by default) ----
  // The owner hears of clicks, focus and keys; none stops the reports.
  virtual void SetControlEvents(TControlId, IControlEvents*) {}
  // The font of the control's text (the canvas's spec).
  virtual void SetControlFont(TControlId, const TFontSpec&) {}
  // Check boxes and radio buttons.
  virtual bool ControlChecked(TControlId) { return false; }
  virtual void SetControlChecked(TControlId, bool) {}
  // An edit's longest text (0: the system's limit).
  virtual void SetControlTextLimit(TControlId, int32_t) {}
  // A multi-line edit's lines as it shows them (soft breaks included).
  virtual std::vector<std::u16string> ControlLines(TControlId) { return {}; }
  // List boxes and drop-down lists: items, the current item (-1: none) and
  // the selected items of a multi-selection list.
  virtual void AddControlItem(TControlId, const std::u16string&) {}
  virtual void ClearControlItems(TControlId) {}
  virtual int32_t ControlItemIndex(TControlId) { return -1; }
  virtual void SetControlItemIndex(TControlId, int32_t) {}
  virtual bool ControlItemSelected(TControlId, int32_t) { return false; }
  virtual void SetControlItemSelected(TControlId, int32_t, bool) {}
  // Puts a control inside another (a radio button in its panel); bounds are
  // then within the parent.
  virtual void SetControlParent(TControlId, TControlId) {}
};

// A repeating timer on the user-interface thread; the handler runs inside
// the host's exception boundary.
class ITimerHost {
public:
  virtual ~ITimerHost() = default;
  virtual void StartTimer(uint32_t id, uint32_t intervalMs, std::function<void()> handler) = 0;
  virtual void StopTimer(uint32_t id) = 0;
};

// The multimedia millisecond clock (wraps after 49 days as timeGetTime does).
class IClock {
public:
  virtual ~IClock() = default;
  virtual uint32_t Milliseconds() = 0;
};

class IClipboard {
public:
  virtual ~IClipboard() = default;
  // Puts plain ANSI text on the clipboard; false when it could not.
  virtual bool SetText(const std::string& ansiText) = 0;
};

class TNullControlHost final : public IControlHost {
public:
  TControlId CreateControl(const std::string&, uint32_t, const TRect&, const std::u16string&) override {
    return 0;
  }
  void DestroyControl(TControlId) override {}
  void MoveControl(TControlId, const TRect&) override {}
  void ShowControl(TControlId, bool) override {}
  std::u16string ControlText(TControlId) override { return {}; }
  void SetControlText(TControlId, const std::u16string&) override {}
  void FocusControl(TControlId) override {}
};

class TNullTimerHost final : public ITimerHost {
public:
  void StartTimer(uint32_t, uint32_t, std::function<void()>) override {}
  void StopTimer(uint32_t) override {}
};

// A clock that stands still unless moved: tests step it by hand.
class TSteppedClock final : public IClock {
public:
  uint32_t Now = 0;
  uint32_t Milliseconds() override { return Now; }
  void Advance(uint32_t ms) { Now += ms; }
};

class TNullClipboard final : public IClipboard {
public:
  bool SetText(const std::string&) override { return false; }
};

}  // namespace sievra
