// The Win32 fillings of the viewer's control host, timer and clock: child
// windows of the viewer's window, timers on a hidden message window whose
// handlers run inside an exception boundary, and the multimedia clock.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "html/ControlHost.h"

namespace sievra {

// Child controls of one parent window, numbered from 1 (their control ids).
// Controls still alive when the host goes are destroyed with it. The parent
// and every control are subclassed while the host lives, so that clicks
// (the parent's or a panel's WM_COMMAND), focus and keys reach the owners;
// every owner call runs inside an exception boundary.
class TWin32ControlHost final : public IControlHost {
public:
  explicit TWin32ControlHost(HWND parent);
  ~TWin32ControlHost() override;
  TWin32ControlHost(const TWin32ControlHost&) = delete;
  TWin32ControlHost& operator=(const TWin32ControlHost&) = delete;

  // 0 when the window cannot be made.
  TControlId CreateControl(const std::string& kind, uint32_t style, const TRect& bounds,
                           const std::u16string& text) override;
  void DestroyControl(TControlId id) override;
  void MoveControl(TControlId id, const TRect& bounds) override;
  void ShowControl(TControlId id, bool visible) override;
  std::u16string ControlText(TControlId id) override;
  void SetControlText(TControlId id, const std::u16string& text) override;
  void FocusControl(TControlId id) override;
  void SetControlEvents(TControlId id, IControlEvents* events) override;
  void SetControlFont(TControlId id, const TFontSpec& font) override;
  bool ControlChecked(TControlId id) override;
  void SetControlChecked(TControlId id, bool on) override;
  void SetControlTextLimit(TControlId id, int32_t limit) override;
  std::vector<std::u16string> ControlLines(TControlId id) override;
  void AddControlItem(TControlId id, const std::u16string& text) override;
  void ClearControlItems(TControlId id) override;
  int32_t ControlItemIndex(TControlId id) override;
  void SetControlItemIndex(TControlId id, int32_t index) override;
  bool ControlItemSelected(TControlId id, int32_t index) override;
  void SetControlItemSelected(TControlId id, int32_t index, bool on) override;
  void SetControlParent(TControlId id, TControlId parent) override;
  HWND Handle(TControlId id) const;

private:
  struct TControl {
    HWND Window = nullptr;
    std::string Kind;
    IControlEvents* Events = nullptr;
    wchar_t SwallowChar = 0;  // the character of a taken key-down (Enter, Tab)
  };
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR idSubclass,
                                       DWORD_PTR refData);
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool& done);
  TControl* Find(TControlId id);
  TControl* FindWindow(HWND hwnd);
  template <class F>
  void Safely(F f);

  HWND parent_;
  TControlId next_ = 1;
  std::map<TControlId, TControl> controls_;
  std::map<HWND, TControlId> byWindow_;
  std::map<std::pair<std::string, int32_t>, HFONT> fonts_;
};

// Timers on a hidden message-only window of the calling thread. A handler
// that raises is caught at the window procedure; onError, when given, hears
// of it and the timer goes on.
class TWin32TimerHost final : public ITimerHost {
public:
  explicit TWin32TimerHost(std::function<void(const std::string&)> onError = {});
  ~TWin32TimerHost() override;
  TWin32TimerHost(const TWin32TimerHost&) = delete;
  TWin32TimerHost& operator=(const TWin32TimerHost&) = delete;

  void StartTimer(uint32_t id, uint32_t intervalMs, std::function<void()> handler) override;
  void StopTimer(uint32_t id) override;
  HWND Window() const { return window_; }

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Tick(uint32_t id);

  HWND window_ = nullptr;
  std::function<void(const std::string&)> onError_;
  std::map<uint32_t, std::function<void()>> handlers_;
};

// timeGetTime.
class TWin32Clock final : public IClock {
public:
  uint32_t Milliseconds() override;
};

}  // namespace sievra
