// The operating-system version and the shell's special folders: the part of
// the system routines the installation DLL needs as well, kept apart from the
// forms, WinInet and the version library.
#include <windows.h>

#include <shlobj.h>

#include "core/SvcSystem.h"

namespace sievra {

// ---- operating system ----

namespace {

TOSVersion MakeVersion(unsigned platformId, unsigned major, unsigned minor) {
  TOSVersion v;
  v.IsWinNT = platformId == VER_PLATFORM_WIN32_NT;
  v.IsWin2000 = v.IsWinNT && major == 5 && minor == 0;
  v.IsWinXP = v.IsWinNT && major == 5 && minor == 1;
  v.Version = static_cast<int>(major * 256 + minor);
  return v;
}

TOSVersion SystemVersion() {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExA(&vi)) return {};
  return MakeVersion(vi.dwPlatformId, vi.dwMajorVersion, vi.dwMinorVersion);
}

TOSVersion& VersionState() {
  static TOSVersion v = SystemVersion();
  return v;
}

}  // namespace

const TOSVersion& OSVersion() { return VersionState(); }
void SetOSVersion(unsigned PlatformId, unsigned Major, unsigned Minor) {
  VersionState() = MakeVersion(PlatformId, Major, Minor);
}
void ResetOSVersion() { VersionState() = SystemVersion(); }

// ---- special folders ----

std::string GetSpecialFolderPath(int CSIDL) {
  char buf[MAX_PATH + 1] = "";
  if (!SHGetSpecialFolderPathA(nullptr, buf, CSIDL, FALSE)) return {};
  return buf;
}

}  // namespace sievra
