// The installer actions' seam over the Win32 calls and the real registry.
#pragma once
#include "setup/SetupSystem.h"

namespace sievra {

// The production ISetupSystem. It has no fields, and each override forwards to the Win32 calls in
// SetupSystemWin32.cpp, so any number of instances behave alike.
class TWin32SetupSystem : public ISetupSystem {
public:
  // Returns the reference from Win32Registry; the store is not held by this object.
  TRegistryStore& Registry() override;
  bool IsWinNT() override;
  bool FileExists(const std::string& Path) override;
  bool FolderExists(const std::string& Path) override;
  bool CreateFolder(const std::string& Path) override;
  bool RemoveFolder(const std::string& Path) override;
  bool DeleteFile(const std::string& Path) override;
  bool RenameFile(const std::string& From, const std::string& To) override;
  bool CopyFile(const std::string& From, const std::string& To) override;
  bool ReadFile(const std::string& Path, std::string& Data) override;
  bool WriteNewFile(const std::string& Path, std::string_view Data) override;
  bool AppendFile(const std::string& Path, std::string_view Data) override;
  // Clears Entries first. A folder that matches nothing gives true with an empty list.
  bool ListFolder(const std::string& Path, std::vector<TSetupEntry>& Entries) override;
  bool DeleteAtReboot(const std::string& Path) override;
  bool ShortPathName(const std::string& Path, std::string& Short) override;
  bool WriteIniString(const std::string& File, const std::string& Section, const std::string& Key,
                      const std::string& Value) override;
  std::string WindowsFolder() override;
  std::string ProgramsFolder() override;
  std::string TempFolder() override;
  bool ShellOpen(const std::string& File, const std::string& Params) override;
  void ShowMessage(const std::string& Text, const std::string& Caption) override;
  TDateTime Now() override;
};

}  // namespace sievra
