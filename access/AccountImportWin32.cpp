// The account import over the system registry and the user's profile folder.
#include <windows.h>

#include "access/AccountImport.h"
#include "rtl/RegistryWin32.h"

namespace sievra {

std::unique_ptr<TAccountInfoList> CollectSystemAccounts() {
  TAccountImportPlaces places;
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  places.WindowsNT = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT;
  char buf[MAX_PATH * 2];
  DWORD n = ExpandEnvironmentStringsA("%USERPROFILE%", buf, sizeof buf);
  // An unset variable stays unexpanded; then there is no profile folder.
  if (n > 0 && n <= sizeof buf && buf[0] != '%') places.UserProfile = buf;
  return std::make_unique<TAccountInfoList>(Win32Registry(), places);
}

}  // namespace sievra
