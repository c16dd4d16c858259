/*
 * Adapts the program's RAS service to IDialUpControl. The first listed connection is reported as
 * the connected one, a dial looks up its phone-book entry by case-insensitive name, and failures
 * are logged with their result code.
 */
#include "access/AccountListWin32.h"

#include "access/SvcRAS.h"
#include "core/LogFile.h"
#include "rtl/SysUtils.h"

namespace sievra {

TRASDialUpControl::TRASDialUpControl(TRAS& Ras) : ras_(Ras) {}

std::string TRASDialUpControl::ConnectedEntry() {
  // An empty Connections list is checked too, so that the index below is never taken on an empty
  // list.
  if (!ras_.IsConnected() || ras_.Connections.Empty()) return {};
  return ras_.Connections[0];
}

void TRASDialUpControl::ReadPhoneBook() {
  int result = ras_.ReadEntries();
  if (result != 0) LogFile().Add("Dial-up: the phone book could not be read (code " + IntToStr(result) + ")");
}

bool TRASDialUpControl::Dial(const std::string& Entry, const std::string& UserName,
                             const std::string& Password) {
  // RAS dials by position in Entries, so a name that is not found ends the dial before RAS is
  // called.
  int index = -1;
  for (size_t i = 0; i < ras_.Entries.Count(); ++i)
    if (SameText(ras_.Entries[i], Entry)) {
      index = static_cast<int>(i);
      break;
    }
  if (index < 0) {
    LogFile().Add("Dial-up: no phone-book entry " + Entry);
    return false;
  }
  int result = ras_.Dial(index, UserName, Password);
  if (result != 0) LogFile().Add("Dial-up: dialing " + Entry + " failed (code " + IntToStr(result) + ")");
  return result == 0;
}

void TRASDialUpControl::HangUp() { ras_.HangUp(); }

void InstallWin32DialUpControl() {
  // A function-local static lives until the program exits, so the pointer that SetDialUpControl
  // keeps (and does not own) stays valid. Later calls install the same instance again.
  static TRASDialUpControl control(RAS());
  SetDialUpControl(&control);
}

}  // namespace sievra
