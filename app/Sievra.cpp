// The program block: initialises the application, creates only the hidden
// application window and runs the message loop.
#include <windows.h>

#include "access/AccountListWin32.h"
#include "access/AccountWin32.h"
#include "access/XMapiFuncs.h"
#include "access/XMapiStore.h"
#include "app/FmApplication.h"
#include "core/GlobalsWin32.h"
#include "core/SvcSystem.h"
#include "netlib/IdStackWindows.h"
#include "rtl/RegistryWin32.h"
#include "winlib/Application.h"
#include "winlib/Sockets.h"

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
  static TWin32Registry registry;
  // The system's MAPI library, bound once for the whole run. It is freed
  // only after the window and its account list are gone: an Extended MAPI
  // account logs off through it when it is destroyed.
  struct TMapiBinding {
    TMapiBinding() { InstallXMapiStore(); }
    ~TMapiBinding() {
      SetXMapiStoreFactory(nullptr);
      UnbindXMapi();
    }
  } mapi;
  try {
    TAppWindow window(CommandLineParams(), registry);
    if (!window.Runs()) return 0;
    Application().Run();
  } catch (const std::exception& e) {
    Application().ShowException(e.what());
    return 1;
  }
  return 0;
}
