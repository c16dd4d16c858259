// The check run's dial-up control over the Remote Access Service (the
// program's one TRAS). Win32.
#pragma once
#include <string>

#include "access/AccountList.h"

namespace sievra {

class TRAS;

class TRASDialUpControl : public IDialUpControl {
public:
  explicit TRASDialUpControl(TRAS& Ras);
  std::string ConnectedEntry() override;
  void ReadPhoneBook() override;
  bool Dial(const std::string& Entry, const std::string& UserName, const std::string& Password) override;
  void HangUp() override;

private:
  TRAS& ras_;
};

// Installs a TRASDialUpControl over RAS() for the check runs.
void InstallWin32DialUpControl();

}  // namespace sievra
