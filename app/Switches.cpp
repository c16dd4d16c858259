/*
 * Turns the command-line words into switches, reduces them to one invoke code, and decides what
 * the running program does with a code or an outside request. ParseSwitches feeds InvokeCode,
 * whose result InvokeAction weighs against the program's state. OutsideRequest makes the same kind
 * of decision for timer, open and settings requests.
 */
#include "app/Switches.h"

#include <limits>

namespace sievra {

namespace {

// ASCII-only upper-casing, so "/open" and "Open" both match.
std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Up to ten digits fit in int64 without overflow before the range check. "5000000000", a sign or
// any non-digit gives 0.
int32_t DelayValue(const std::string& s) {
  if (s.empty() || s.size() > 10) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(v);
}

}  // namespace

TSwitches ParseSwitches(const std::vector<std::string>& Params) {
  TSwitches s;
  for (size_t i = 0; i < Params.size(); ++i) {
    const std::string p = Upper(Params[i]);
    if (p == "/OPEN" || p == "OPEN") s.Open = true;
    else if (p == "/ONCE") s.Once = true;
    else if (p == "/SUSPENDED" || p == "SUSPEND") s.Suspend = true;
    else if (p == "RESUME") s.Resume = true;
    else if (p == "ABOUT") s.About = true;
    else if (p == "SETTINGS") s.Settings = true;
    else if (p == "/APPDELAY") {
      // A trailing /APPDELAY with no value gives 0; the increment then just ends the loop.
      s.AppDelay = i + 1 < Params.size() ? DelayValue(Params[i + 1]) : 0;
      ++i;  // the value is never read as a switch
    }
  }
  return s;
}

// Precedence when several are given: suspend, resume, about, settings, else open.
int32_t InvokeCode(const TSwitches& s) {
  if (s.Suspend) return icSuspend;
  if (s.Resume) return icResume;
  if (s.About) return icAbout;
  if (s.Settings) return icSettings;
  return icOpen;
}

TInvokeAction InvokeAction(int32_t Code, bool StartupDone, bool Suspended, bool AboutShown,
                           bool MainWindowOpen) {
  // Codes that arrive before startup is done are dropped.
  if (!StartupDone) return TInvokeAction::None;
  switch (Code) {
    case icSuspend:
      return Suspended ? TInvokeAction::None : TInvokeAction::Suspend;
    case icResume:
      return Suspended ? TInvokeAction::Resume : TInvokeAction::None;
    case icAbout:
      return AboutShown ? TInvokeAction::None : TInvokeAction::About;
    case icSettings:
      return TInvokeAction::Settings;
    default:
      // An open main window is brought forward (the rule of outside requests).
      (void)MainWindowOpen;
      return TInvokeAction::Open;
  }
}

TOutsideAction OutsideRequest(TOutsideRequest Request, const TAppActivity& Activity) {
  switch (Request) {
    case TOutsideRequest::TimerWork:
      // Timer work is dropped, not deferred, while busy or while a password is asked.
      return Activity.Busy || Activity.PasswordAsked ? TOutsideAction::Skip : TOutsideAction::Run;
    case TOutsideRequest::Open:
      if (Activity.PasswordAsked || Activity.MainWindowOpen) return TOutsideAction::BringForward;
      return TOutsideAction::Run;
    case TOutsideRequest::Settings:
      if (Activity.PasswordAsked || (Activity.MainWindowOpen && Activity.Busy)) return TOutsideAction::BringForward;
      // A busy program with its window closed may only open the window.
      if (!Activity.MainWindowOpen && Activity.Busy) return TOutsideAction::OpenOnly;
      return TOutsideAction::Run;
  }
  // Reached only for a value outside the enumerators.
  return TOutsideAction::Skip;
}

}  // namespace sievra
