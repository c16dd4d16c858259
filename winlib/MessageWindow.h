// The hidden message window of the class layer: one window class serves
// every owner that needs a window only to receive messages (timers, the
// tray icon's owner, sockets). Each object owns one message-only window and
// hands its messages to a handler, inside the exception boundary. Win32.
#pragma once
#include <windows.h>

#include <functional>

namespace sievra {

class TMessageWindow {
public:
  // Returns true when it handled the message (Result is the answer).
  using THandler = std::function<bool(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result)>;

  // Raises EWin32Error when the window cannot be made.
  explicit TMessageWindow(THandler Handler);
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  HWND Handle() const { return handle_; }

private:
  HWND handle_ = nullptr;
  THandler handler_;
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
};

// Installs the timer clock over a message window (SetTimer).
void InstallWin32TimerClock();

}  // namespace sievra
