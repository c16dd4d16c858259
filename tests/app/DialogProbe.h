// What the dialog tests under Wine share: the answerer installed for a
// scope, texts read as another program reads them, and a POP3 account of
// the list that sends through a local SMTP server.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "winlib/Answerer.h"
#include "winlib/Controls.h"

namespace sievra::test {

struct TAnswererScope {
  explicit TAnswererScope(TModalAnswerer A) { SetModalAnswerer(std::move(A)); }
  ~TAnswererScope() { SetModalAnswerer(nullptr); }
};

inline std::string TextOf(HWND h) {
  char buf[512] = {};
  SendMessageA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}
inline std::string WindowText(const TWinControl& C) { return TextOf(C.Handle()); }

// The text of a list view's cell (column 0: the caption).
inline std::string Cell(const TWinControl& ListView, int Row, int Column) {
  char buf[256] = {};
  LVITEMA it{};
  it.iSubItem = Column;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  SendMessageA(ListView.Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&it));
  return buf;
}

// "Home", me@home.example.com, sending through 127.0.0.1:SmtpPort; added
// to List, which owns it.
inline TPOP3Account& AddSendingAccount(TAccountList& List, uint16_t SmtpPort) {
  auto a = std::make_unique<TPOP3Account>();
  a->Description = "Home";
  a->Name = "Me";
  a->Email = "me@home.example.com";
  a->SMTPInfo.Server = "127.0.0.1";
  a->SMTPInfo.Port = SmtpPort;
  a->Timeout = 20;
  TPOP3Account& r = *a;
  List.AddAccount(std::move(a));
  return r;
}

}  // namespace sievra::test
