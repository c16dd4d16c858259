// Rigwell.dll: the installer host's one entry point. The unit state lives
// from the DLL's load to its unload.
#include "setup/Setup.h"
#include "setup/SetupSystemWin32.h"

#include <windows.h>

#include <optional>

namespace {

std::optional<sievra::TWin32SetupSystem> g_system;
std::optional<sievra::TSetup> g_setup;

bool Known(int code) { return code == 1 || code == 3 || code == 8 || code == 11 || code == 12; }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      g_system.emplace();
      g_setup.emplace(*g_system);
    } else if (reason == DLL_PROCESS_DETACH) {
      g_setup.reset();
      g_system.reset();
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// Exported by Rigwell.def alone (undecorated, ordinal 1).
extern "C" int __stdcall RigwellCallback(int Code, int Unused, sievra::TExpandFunc Fn, int Unused2) {
  try {
    if (g_setup) return g_setup->Callback(Code, Unused, Fn, Unused2);
  } catch (...) {
  }
  return Known(Code) ? -1 : -3;
}
