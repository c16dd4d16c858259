/*
 * Gives the check cycle its machine services on Win32: dial-up through the program's one TRAS,
 * sounds through PlaySoundA, commands through the installed mail programs.
 * InstallWin32AccountPlatform hooks these in, with the Win32 registry as the accounts' store.
 */
#include "access/AccountWin32.h"

#include <windows.h>
#include <mmsystem.h>

#include "access/EmailApps.h"
#include "access/SvcRAS.h"
#include "core/SvcSystem.h"
#include "rtl/RegistryWin32.h"

namespace sievra {

bool TWin32AccountPlatform::DialUpConnected() { return RAS().IsConnected(); }

bool TWin32AccountPlatform::DialEntry(const std::string& Entry, const std::string& UserName,
                                      const std::string& Password) {
  TRAS& ras = RAS();
  // A phone book that cannot be read, an unknown entry or a nonzero result from Dial all give
  // false.
  if (ras.ReadEntries() != 0) return false;
  int index = ras.Entries.IndexOf(Entry);
  if (index < 0) return false;
  return ras.Dial(index, UserName, Password) == 0;
}

void TWin32AccountPlatform::HangUpDialed() { RAS().HangUp(); }

bool TWin32AccountPlatform::ModemConnection() { return IsModemConnection(); }

void TWin32AccountPlatform::PlayWave(const std::string& FileName) {
  PlaySoundA(FileName.c_str(), nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

bool TWin32AccountPlatform::RunCommand(const std::string& CommandLine, TEmailAppAccount& Account) {
  TEmailApps& apps = EmailApps();
  // The program is started for this account (its password, its leave to
  // start a running program again); no other start sees it.
  struct TCurrent {
    TEmailApps& apps;
    // The guard clears CurrentAccount on every way out, including a throw from RunCommand.
    ~TCurrent() { apps.CurrentAccount = nullptr; }
  } current{apps};
  apps.CurrentAccount = &Account;
  return apps.RunCommand(CommandLine);
}

void InstallWin32AccountPlatform() {
  // Static, so the pointer handed to SetAccountPlatform stays valid for the program's life.
  static TWin32AccountPlatform platform;
  SetAccountPlatform(&platform);
  SetAccountsRegistry(&Win32Registry());
}

}  // namespace sievra
