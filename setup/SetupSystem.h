// The one seam between the installer actions and the system: files and
// folders, the registry, the delayed deletion of a file, the shell, the
// message box and the clock. The DLL fills it with the Win32 calls
// (SetupSystemWin32.cpp); tests fill it with a memory file system. Paths are
// Windows paths ("C:\Folder\File") in both.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"
#include "rtl/Registry.h"

namespace sievra {

struct TSetupEntry {
  std::string Name;
  bool Folder = false;
  bool Link = false;  // a folder with the reparse-point attribute
};

class ISetupSystem {
public:
  virtual ~ISetupSystem() = default;

  virtual TRegistryStore& Registry() = 0;
  // The NT family of the system (else the WININIT.INI branch is taken).
  virtual bool IsWinNT() = 0;

  virtual bool FileExists(const std::string& Path) = 0;
  virtual bool FolderExists(const std::string& Path) = 0;
  // One folder whose parent exists; true when it exists afterwards.
  virtual bool CreateFolder(const std::string& Path) = 0;
  // An empty folder, or a folder link itself (its target is left alone).
  virtual bool RemoveFolder(const std::string& Path) = 0;
  virtual bool DeleteFile(const std::string& Path) = 0;
  // Fails when To exists.
  virtual bool RenameFile(const std::string& From, const std::string& To) = 0;
  // Fails when To exists.
  virtual bool CopyFile(const std::string& From, const std::string& To) = 0;
  virtual bool ReadFile(const std::string& Path, std::string& Data) = 0;
  // Fails when Path exists.
  virtual bool WriteNewFile(const std::string& Path, std::string_view Data) = 0;
  virtual bool AppendFile(const std::string& Path, std::string_view Data) = 0;
  // Entries of a folder without "." and ".."; false when it cannot be listed.
  virtual bool ListFolder(const std::string& Path, std::vector<TSetupEntry>& Entries) = 0;

  // Marks the file for deletion at the next restart.
  virtual bool DeleteAtReboot(const std::string& Path) = 0;
  // The short form of an existing path; false when it cannot be had.
  virtual bool ShortPathName(const std::string& Path, std::string& Short) = 0;
  virtual bool WriteIniString(const std::string& File, const std::string& Section,
                              const std::string& Key, const std::string& Value) = 0;
  // The Windows folder, the user's Start-menu programs folder and temporary
  // folder, each with a trailing backslash (empty when unknown).
  virtual std::string WindowsFolder() = 0;
  virtual std::string ProgramsFolder() = 0;
  virtual std::string TempFolder() = 0;
  // Opens File through the shell with the verb "open", Params, no working
  // folder and a normal window.
  virtual bool ShellOpen(const std::string& File, const std::string& Params) = 0;
  // A modal system message box with an OK button.
  virtual void ShowMessage(const std::string& Text, const std::string& Caption) = 0;
  virtual TDateTime Now() = 0;
};

}  // namespace sievra
