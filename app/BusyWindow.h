// A window that takes no commands while one runs that handles window
// messages (complaints going out, a print, a check for updates). Win32.
#pragma once
#include <windows.h>

#include "winlib/Forms.h"

namespace sievra {

// Disables the window for its lifetime and enables it again after; a
// window already disabled (by a dialog or an outer command) is left to
// whoever disabled it.
// The window active before is active again after (a progress window that
// closed meanwhile over the disabled window leaves the activation to the
// system).
class TBusyWindow {
public:
  explicit TBusyWindow(HWND Window)
      : window_(Window && IsWindowEnabled(Window) ? Window : nullptr), active_(ActiveWindowOfThread()) {
    if (window_) EnableWindow(window_, FALSE);
  }
  ~TBusyWindow() {
    if (window_ && IsWindow(window_)) EnableWindow(window_, TRUE);
    ReturnActivation(active_);
  }
  TBusyWindow(const TBusyWindow&) = delete;
  TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
  HWND window_;
  HWND active_;
};

}  // namespace sievra
