// The viewer's other platform needs beside the canvas: child controls, a
// timer, a millisecond clock and the clipboard. The Win32 build fills them
// with real windows, SetTimer, timeGetTime and the clipboard; native builds
// use the null versions below, which create nothing and answer plainly.
// Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/Types.h"

namespace sievra {

using TControlId = uint32_t;  // 0 is none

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
class TManualClock final : public IClock {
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
