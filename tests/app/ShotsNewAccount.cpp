// The screenshot program's pictures of every page of the new-account wizard
// and of the account test window, running and ended.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/AccountList.h"
#include "app/DlgNewAccount.h"
#include "app/DlgTestAccount.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {
// File name for each wizard page, by page index. The array has exactly NewAccountPageCount
// entries, so a page added to the wizard needs a name here.
const char* const kPageFiles[NewAccountPageCount] = {
    "newaccount-0-existing.png", "newaccount-1-password.png",   "newaccount-2-description.png",
    "newaccount-3-name.png",     "newaccount-4-type.png",       "newaccount-5-servers.png",
    "newaccount-6-username.png", "newaccount-7-dialup.png",     "newaccount-8-connection.png",
    "newaccount-9-profile.png",  "newaccount-10-test.png",      "newaccount-11-info.png",
    "newaccount-12-webcontacts.png", "newaccount-13-done.png",
};
}  // namespace

// Builds a wizard with two found accounts, two profiles and two phone-book entries. Its pictures
// are taken from the modal answerer while Execute runs, and the wizard is then cancelled.
void ShootNewAccount(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  TAccountList list;
  auto sources = std::make_unique<TNewAccountSources>();
  TAccountInfo found;
  found.AccountType = 1;
  found.Source = isInternetAccounts;
  found.Name = "Mail at home";
  found.Email = "ann@home.example";
  found.POP3Server = "pop.home.example";
  TAccountInfo mapi;
  mapi.AccountType = 3;
  mapi.Source = isMapiProfile;
  mapi.Name = "Office mailbox";
  mapi.Email = "ann@office.example";
  sources->Found = {found, mapi};
  sources->Profiles = {"Outlook", "Exchange"};
  sources->PhoneBook = {"Work", "Home line"};
  TNewAccountDlg dlg(list, nullptr, std::move(sources));
  dlg.SetShowInfo(true);
  // Modal dialogs other than the wizard are answered with 1. The wizard itself is filled in,
  // pictured and cancelled from inside this call.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name != "TNewAccountDlg") return 1;
    auto& d = dlg;
    d.edDescription->SetText("Home");
    d.edName->SetText("Ann Smith");
    d.edEmail->SetText("ann@home.example");
    d.edPOP3Server->SetText("pop.home.example");
    d.edSMTPServer->SetText("smtp.home.example");
    d.edUserName->SetText("ann");
    d.edPassword->SetText("secret");
    d.edExistingPassword->SetText("secret");
    d.edPasswordMAPI->SetText("secret");
    // Every page in turn, whatever path the answers make.
    for (int p = 0; p < NewAccountPageCount; ++p) {
      // Only page p is visible. Back is disabled only on page 0, and Next reads &Finish only on
      // napDone.
      for (int i = 0; i < NewAccountPageCount; ++i) d.pcPages[i]->SetVisible(i == p);
      d.btnBack->SetEnabled(p != 0);
      d.btnNext->SetText(p == napDone ? "&Finish" : "&Next >");
      Check(Shoot(Dir + kPageFiles[p], d.Handle()), kPageFiles[p]);
    }
    // The test window over the wizard, running and ended.
    ShowTestAccount(d.Handle());
    TestAccountProgress("Logging in to pop.home.example...");
    TestAccountDlg()->animTest->SetFrame(3);
    Check(Shoot(Dir + "testaccount-running.png", TestAccountDlg()->Handle()), "testaccount-running.png");
    TestAccountDlg()->Finish(
        "Could not contact the SMTP server \"smtp.home.example\". \r\rYou should check that this is the correct "
        "name.");
    Check(Shoot(Dir + "testaccount-ended.png", TestAccountDlg()->Handle()), "testaccount-ended.png");
    // FreeTestAccount releases the test window before the wizard is cancelled.
    FreeTestAccount();
    return mrCancel;
  });
  dlg.Execute();
  // Cleared after Execute returns, so the answerer, which captures dlg by reference, does not
  // outlive it.
  SetModalAnswerer(nullptr);
}

}  // namespace sievra
