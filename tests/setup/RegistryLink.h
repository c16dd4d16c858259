// Registry links for the tests of the real registry under Wine.
#pragma once
#include <windows.h>

#include <string>

namespace sievra::test {

// Makes the key Path of the current user a registry link to TargetPath of
// the local machine (a link names its target without the user's account id).
inline bool MakeRegistryLink(const std::string& Path, const std::string& TargetPath) {
  std::wstring path(Path.begin(), Path.end());
  std::wstring target = L"\\Registry\\Machine\\" + std::wstring(TargetPath.begin(), TargetPath.end());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                      KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace sievra::test
