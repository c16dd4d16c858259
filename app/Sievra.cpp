// The program block: initialises the application and runs the message loop
// with the hidden application window.
#include <windows.h>

#include "access/AccountListWin32.h"
#include "access/AccountWin32.h"
#include "core/GlobalsWin32.h"
#include "core/SvcSystem.h"
#include "netlib/IdStackWindows.h"
#include "winlib/Application.h"
#include "winlib/Sockets.h"

namespace {

LRESULT CALLBACK HiddenWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY) {
    sievra::Application().Terminate();
    return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace sievra;
  InstallWin32Platform();
  Application().SetHInstance(instance);
  InitStartupGlobals();
  // The machine services the portable units reach through their seams.
  SetSocketErrorProc(SocketErrorHook);
  InstallWinsockStack();
  InstallWin32AccountPlatform();
  InstallWin32DialUpControl();
  Application().Title = "Tarvane Sievra";
  Application().HelpFile = "Sievra.hlp";

  WNDCLASSA wc{};
  wc.lpfnWndProc = HiddenWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = "TAppWindow";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, "TAppWindow", "Tarvane Sievra", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             instance, nullptr);
  if (!wnd) return 1;
  return Application().Run();
}
