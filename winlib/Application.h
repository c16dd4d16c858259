// The application object of the class layer: the message loop, message
// processing for wait loops, and the platform seam over Win32.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "rtl/Platform.h"
#include "winlib/Boundary.h"

namespace sievra {

class TApplication {
public:
  static TApplication& Instance();

  HINSTANCE HInstance() const { return hinstance_; }
  void SetHInstance(HINSTANCE h) { hinstance_ = h; }
  std::string Title;
  std::string HelpFile;

  // Sees every message the loop takes before it is dispatched; true when it
  // handled the message (it is then not dispatched).
  std::function<bool(MSG& Msg)> OnMessage;
  // The application's exception handler: every exception that leaves a
  // window procedure, timer tick or event of the class layer comes here.
  // Unassigned, ShowException shows it.
  void SetOnException(TExceptionEvent Handler) { SetExceptionHandler(std::move(Handler)); }
  // Shows an exception's text in a message box captioned with the title.
  void ShowException(const std::string& Text);

  // Handles every pending message, then returns.
  void ProcessMessages();
  // Runs the message loop until Terminate.
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

private:
  HINSTANCE hinstance_ = nullptr;
  bool terminated_ = false;
};

inline TApplication& Application() { return TApplication::Instance(); }

// The platform seam over the message loop, the system clock, the time zone
// and the resolver.
class TWin32Platform : public IPlatform {
public:
  void ProcessMessages() override { Application().ProcessMessages(); }
  bool Terminating() override { return Application().Terminated(); }
  // Waits ms milliseconds while the window system goes on handling
  // messages (the tray menu, the timer, a close), so the program answers
  // during every pause; ends early when the application terminates.
  void Sleep(unsigned ms) override;
  uint32_t TickCount() override { return ::GetTickCount(); }
  TDateTime Now() override;
  int TimeZoneBias() override;
  std::string ReverseLookup(const std::string& ip) override;
};

// Installs TWin32Platform and the locale's date formats.
void InstallWin32Platform();

}  // namespace sievra
