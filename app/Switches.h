// The command line of the program and the requests a second copy hands to
// the running one ("InvokeSievra"), as pure rules. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sievra {

struct TSwitches {
  bool Open = false;
  bool About = false;
  bool Settings = false;
  bool Suspend = false;
  bool Resume = false;
  bool Once = false;
  int32_t AppDelay = 0;  // seconds

  bool operator==(const TSwitches&) const = default;
};

// Reads the parameters (the program name not among them), each compared
// upper-cased: "/OPEN" and "OPEN", "/ONCE", "/SUSPENDED" and "SUSPEND",
// "RESUME", "ABOUT", "SETTINGS", and "/APPDELAY" followed by a decimal
// number of seconds. The parameter after "/APPDELAY" is always its value,
// never a switch of its own; a value that is missing, negative, not a
// plain decimal number or beyond 32 bits gives 0. Unknown parameters are
// ignored.
TSwitches ParseSwitches(const std::vector<std::string>& Params);

// Request codes of "InvokeSievra".
enum TInvokeCode : int32_t {
  icOpen = 0,
  icSuspend = 1,
  icAbout = 2,
  icSettings = 4,
  icResume = 8,
};
// The code a second copy sends: the first of suspend, resume, about and
// settings that is set, else 0 (open).
int32_t InvokeCode(const TSwitches& Switches);

enum class TInvokeAction { None, Suspend, Resume, About, Settings, Open };
// What the running copy does with a request code: nothing before its
// start-up is done; suspend unless suspended; resume only when suspended;
// the about box unless it is shown; settings (the main window opened when
// closed, then its settings button); any other code opens the main window
// when it is closed.
TInvokeAction InvokeAction(int32_t Code, bool StartupDone, bool Suspended, bool AboutShown,
                           bool MainWindowOpen);

// What runs in the application when an outside request arrives: the check
// timer, the tray icon and its menu, the pop-up, a second copy.
struct TAppActivity {
  bool MainWindowOpen = false;
  // The access password is being asked.
  bool PasswordAsked = false;
  // The guard is held (a check, the timer's work, a command of the main
  // window) or the main window waits for a dialog of its own.
  bool Busy = false;
};
enum class TOutsideRequest {
  Open,       // the main window: tray double-click, menu Open, pop-up, request 0
  Settings,   // the main window on its settings: request 4
  TimerWork,  // a timed or tray check, the daily update check and purge
};
enum class TOutsideAction {
  Run,           // as asked
  OpenOnly,      // the main window opens (under the running work), no more
  BringForward,  // the window the user works in comes to the front
  Skip,          // nothing now (a later tick tries again)
};
// The one rule for what may start while something runs. While the password
// is asked, every request brings its box forward; timer work runs only when
// nothing runs; a request for a window that is open brings it (or the
// dialog it waits for) forward; Settings is pressed only on a main window
// that is idle, and a main window opened while work runs only opens.
TOutsideAction OutsideRequest(TOutsideRequest Request, const TAppActivity& Activity);

}  // namespace sievra
