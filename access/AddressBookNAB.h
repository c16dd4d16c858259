// What the Netscape versions before 6 need of the system: the export
// library "NABAPI32.DLL" (from 4.5 on) and, before it, the Netscape program
// run with "-export". Win32.
#pragma once
#include <string>

#include "services/AddressBook.h"

struct HINSTANCE__;

namespace sievra {

class TNabWin32 : public TNabSystem {
public:
  TNabWin32();
  ~TNabWin32() override;
  TNabWin32(const TNabWin32&) = delete;
  TNabWin32& operator=(const TNabWin32&) = delete;

  // The installed Netscape program's command line (the mail program of
  // kind 1); empty when there is none.
  std::string ProgramCommand;
  // How long the program's export may take, in milliseconds.
  int ExportTimeout = 120000;

  void LoadExportLibrary() override;
  bool NetscapeRunning() override;
  void OpenProfile(const std::string& Profile) override;
  void ExportLDIF(const std::string& File) override;
  void CloseLibrary() override;
  void RunExport(const std::string& File) override;

private:
  HINSTANCE__* library_ = nullptr;
  void* entries_[6] = {};
  void* session_ = nullptr;
  void* book_ = nullptr;
};

}  // namespace sievra
