// The screenshot program's pictures of "Account Properties", every page of
// a POP3, an Extended MAPI and an HTTPMail account, and of the two dialogs
// it opens: "Sound and Program Settings" (both pages) and "Advanced
// options". Taken as each comes up through the answerer seam; the MAPI
// profiles are given, the phone book is the system's (empty under Wine).
#include <windows.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/POP3Account.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "app/DlgAccount.h"
#include "core/SvcString.h"
#include "winlib/Answerer.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

std::string FileOf(const std::string& Kind, TAccountPage Page) {
  std::string caption = AccountPageCaption(Page);
  for (char& c : caption) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "account-" + Kind + "-" + std::to_string(static_cast<int>(Page)) + "-" + caption + ".png";
}

// Shows the account dialog on Account and pictures each of its pages; for
// the POP3 account also the events dialog and the authentication dialog.
void ShootAccount(TAccount& Account, const std::string& Kind, const std::string& Dir, const TShoot& Shoot,
                  const TCheck& Check) {
  TAccountDlgSources sources;
  sources.MapiProfiles = [](bool) {
    TStringList l;
    l.Add("Outlook");
    l.Add("Work");
    return l;
  };
  TAccountDlg dlg(Account, nullptr, sources);
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TAccountEventsDlg") {
      auto* e = static_cast<TAccountEventsDlg*>(q.Form);
      for (int page = 0; page < 2; ++page) {
        e->pcEvents->SetActivePage(page);
        const std::string file = page == 0 ? "account-events-sounds.png" : "account-events-programs.png";
        Check(Shoot(Dir + file, e->Handle()), file.c_str());
      }
      return mrCancel;
    }
    if (q.Name == "TAuthSTMPDlg") {
      Check(Shoot(Dir + "account-auth.png", static_cast<TForm*>(q.Form)->Handle()), "account-auth.png");
      return mrCancel;
    }
    if (q.Form != &dlg) return 1;
    // Away from the screen's edge (it has no owner to centre on), so that
    // the wider events dialog centred over it is whole on the screen.
    SetWindowPos(dlg.Handle(), nullptr, 150, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (TAccountPage p : AccountPages(Account.AccountType)) {
      dlg.pcAccount->SetActivePage(static_cast<int>(p));
      const std::string file = FileOf(Kind, p);
      Check(Shoot(Dir + file, dlg.Handle()), file.c_str());
    }
    if (Kind == "pop3") {
      dlg.pcAccount->SetActivePage(TAccountDlg::tsEvents);
      dlg.btnAdvancedEvents->Click();
      dlg.pcAccount->SetActivePage(TAccountDlg::tsInternet);
      dlg.btnAdvanced->Click();
    }
    return mrCancel;
  });
  dlg.ShowModal();
  SetModalAnswerer(nullptr);
}

}  // namespace

void ShootAccountDlg(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  TPOP3Account pop3;
  pop3.SetID(42);
  pop3.Description = "Home";
  pop3.Name = "Ann Smith";
  pop3.Email = "ann@home.example";
  pop3.POP3Server = "pop.home.example";
  pop3.POP3UserName = "ann";
  pop3.Password = ScramblePassword("secret");
  pop3.SMTPInfo.Server = "smtp.home.example";
  pop3.SMTPInfo.Auth = true;
  pop3.SMTPInfo.AuthUser = "ann";
  pop3.CheckTypes = 4 | 2;
  pop3.Events[aeSpam].SoundEnabled = true;
  pop3.Events[aeFriendlyMail].SoundEnabled = true;
  pop3.Events[aeFriendlyMail].AppEnabled = true;
  ShootAccount(pop3, "pop3", Dir, Shoot, Check);

  TXMapiAccount mapi;
  mapi.SetID(43);
  mapi.Description = "Office";
  mapi.Name = "Ann Smith";
  mapi.Email = "ann@office.example";
  mapi.Profile = "Work";
  ShootAccount(mapi, "mapi", Dir, Shoot, Check);

  THotmailAccount web;
  web.SetID(44);
  web.Description = "Web mail";
  web.Name = "Ann Smith";
  web.Email = "ann@webmail.example";
  ShootAccount(web, "webmail", Dir, Shoot, Check);
}

}  // namespace sievra
