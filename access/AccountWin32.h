// The machine services of the check cycle on Win32: dial-up through the
// program's TRAS, sounds through the multimedia library, programs through
// the installed mail programs, and the real registry for the accounts.
#pragma once
#include "access/Account.h"

namespace sievra {

class TWin32AccountPlatform : public IAccountPlatform {
public:
  bool DialUpConnected() override;
  bool DialEntry(const std::string& Entry, const std::string& UserName, const std::string& Password) override;
  void HangUpDialed() override;
  bool ModemConnection() override;
  void PlayWave(const std::string& FileName) override;
  bool RunCommand(const std::string& CommandLine, TEmailAppAccount& Account) override;
};

// Installs the services above and the Win32 registry as the accounts'
// store (before the accounts are created).
void InstallWin32AccountPlatform();

}  // namespace sievra
