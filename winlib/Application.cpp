/*
 * Implements the singleton application, its two message loops and the Win32 platform seam.
 * Instance records the module handle and routes fallback exception reports to ShowException. Run
 * and ProcessMessages both offer each message to OnMessage before translating and dispatching it.
 * WM_QUIT or Terminate sets terminated_, which Run, Sleep and Terminating read.
 * InstallWin32Platform installs the platform and the timer clock, then rewrites the user's locale
 * date and time formats into the formatter's letters.
 */
#include "winlib/Application.h"

#include <winsock2.h>

#include "rtl/SysUtils.h"
#include "winlib/MessageWindow.h"

namespace sievra {

TApplication& TApplication::Instance() {
  static TApplication app;
  // The setup runs only while hinstance_ is unset, so on the first call the reporter is
  // registered.
  if (!app.hinstance_) {
    app.hinstance_ = GetModuleHandleA(nullptr);
    SetFallbackExceptionReporter([](const std::string& text) { app.ShowException(text); });
  }
  return app;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessage has already removed WM_QUIT from the queue; setting the flag here keeps that
    // quit from being lost, since Run checks terminated_ before it waits again.
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    // Guarded falls back to false, so an OnMessage that throws leaves the message to be dispatched
    // normally.
    if (OnMessage && Guarded([&] { return OnMessage(msg); }, false)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::ShowException(const std::string& Text) {
  MessageBoxA(nullptr, Text.c_str(), Title.empty() ? "Error" : Title.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

int TApplication::Run() {
  MSG msg;
  while (!terminated_) {
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    // GetMessage returns 0 for WM_QUIT and -1 on error; both end the loop.
    if (r == 0 || r == -1) break;
    if (OnMessage && Guarded([&] { return OnMessage(msg); }, false)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  terminated_ = true;
  return 0;
}

void TApplication::Terminate() {
  // Posts the quit only once, however often Terminate is called.
  if (!terminated_) PostQuitMessage(0);
  terminated_ = true;
}

void TWin32Platform::Sleep(unsigned ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    Application().ProcessMessages();
    // Unsigned DWORD subtraction gives the right elapsed time even when GetTickCount wraps around.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms || Application().Terminated()) break;
    // Waits at most the remaining time for any input; MWMO_INPUTAVAILABLE also returns when input
    // was already queued but not yet seen, so the loop wakes to handle it.
    MsgWaitForMultipleObjectsEx(0, nullptr, ms - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

TDateTime TWin32Platform::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return EncodeDate(st.wYear, st.wMonth, st.wDay) +
         EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

int TWin32Platform::TimeZoneBias() {
  TIME_ZONE_INFORMATION tz;
  DWORD r = GetTimeZoneInformation(&tz);
  int bias = static_cast<int>(tz.Bias);
  // The bias is in minutes, with UTC = local + bias, plus the bias of the current period: a bias
  // of 300 with a daylight bias of -60 gives 240.
  if (r == TIME_ZONE_ID_DAYLIGHT) bias += static_cast<int>(tz.DaylightBias);
  else if (r == TIME_ZONE_ID_STANDARD) bias += static_cast<int>(tz.StandardBias);
  return bias;
}

std::string TWin32Platform::ReverseLookup(const std::string& ip) {
  WSADATA wsa;
  // Winsock is started and cleaned up around each lookup; a failed start gives an empty name.
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return {};
  std::string name;
  // Only dotted IPv4 text parses; anything else gives INADDR_NONE, so no lookup is made and the
  // name stays empty.
  unsigned long addr = inet_addr(ip.c_str());
  if (addr != INADDR_NONE) {
    hostent* h = gethostbyaddr(reinterpret_cast<const char*>(&addr), 4, AF_INET);
    if (h && h->h_name) name = h->h_name;
  }
  WSACleanup();
  return name;
}

static std::string LocaleText(LCTYPE type, const char* def) {
  char buf[100];
  int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  // GetLocaleInfoA counts the terminator, so n > 1 means non-empty text; a failure returns 0 and
  // falls back to def.
  return n > 1 ? std::string(buf, static_cast<size_t>(n - 1)) : std::string(def);
}

void InstallWin32Platform() {
  static TWin32Platform platform;
  SetPlatform(&platform);
  InstallWin32TimerClock();
  auto& fs = FormatSettings();
  // Windows writes "M/d/yyyy" and "h:mm:ss tt"; the formatter reads m, d, y, h, n, s.
  std::string d = LocaleText(LOCALE_SSHORTDATE, "M/d/yyyy");
  // Lowercasing turns "M/d/yyyy" into "m/d/yyyy".
  for (char& c : d) c = LoCase(c);
  fs.ShortDateFormat = d;
  std::string t = LocaleText(LOCALE_STIMEFORMAT, "HH:mm:ss");
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // Minutes 'm' become 'n', the 24-hour 'H' becomes 'h', and any run of 't' becomes "am/pm":
    // "h:mm:ss tt" becomes "h:nn:ss am/pm".
    if (c == 'm') out += 'n';
    else if (c == 'H') out += 'h';
    else if (c == 't') {
      while (i + 1 < t.size() && t[i + 1] == 't') ++i;
      out += "am/pm";
    } else out += c;
  }
  fs.LongTimeFormat = out;
  std::string sep = LocaleText(LOCALE_SDATE, "/");
  // Only the first character of the separator is kept; an empty one falls back to the default.
  fs.DateSeparator = sep.empty() ? '/' : sep[0];
  sep = LocaleText(LOCALE_STIME, ":");
  fs.TimeSeparator = sep.empty() ? ':' : sep[0];
}

}  // namespace sievra
