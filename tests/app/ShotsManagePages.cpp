// The screenshot program's pictures of the Filters (each tab), Friends and
// Accounts pages and of the Find dialog and the friend editor, over a
// filter list with samples of every kind and the country table.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/DlgFind.h"
#include "app/DlgVenner.h"
#include "app/FmMain.h"
#include "app/IconsWin32.h"
#include "app/PgAccounts.h"
#include "app/PgFilters.h"
#include "app/PgFriends.h"
#include "core/Countries.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/Synchronization.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

// Sets a filter's origin, action and hit count and appends it; Action arrives as an int and is
// cast to TFilterAction. The friend filters further down are added without this helper and keep
// their defaults.
void Add(TFilterList& L, std::unique_ptr<TFilter> F, TFilterOrigin Origin, int Action, uint32_t Hits) {
  F->Origin = Origin;
  F->Action = static_cast<TFilterAction>(Action);
  F->Hits = Hits;
  L.Add(std::move(F));
}

// Fills L with samples of each filter kind. There are four sender filters of three origins, three
// subject filters, two text filters, one header filter and four friend filters, the last of them
// with true passed to FillFriend.
void SampleFilters(TFilterList& L) {
  const struct {
    const char* User;
    const char* Domain;
    TFilterOrigin Origin;
    int Action;
    uint32_t Hits;
  } senders[] = {{"", "spam.example", foUser, faKill, 42},      {"offers", "shop.example", foUser, faMark, 3},
                 {"", "bulk-mail.example", foSoft, faKill, 120}, {"winner", "", foUpdate, faKillComplain, 7}};
  for (const auto& s : senders) {
    auto f = std::make_unique<TSenderFilter>();
    // An empty part gets fcNone with an empty pattern. {"", "spam.example"} sets only the domain
    // test, fcEndsWith, and {"winner", ""} only the user test, fcEquals.
    f->Condition1 = *s.User ? fcEquals : fcNone;
    f->SetPattern1(s.User);
    f->Condition2 = *s.Domain ? fcEndsWith : fcNone;
    f->SetPattern2(s.Domain);
    Add(L, std::move(f), s.Origin, s.Action, s.Hits);
  }
  for (const char* p : {"viagra", "bargain", "You have won"}) {
    auto f = std::make_unique<TSubjectFilter>();
    f->Condition1 = fcContains;
    f->SetPattern1(p);
    Add(L, std::move(f), foUser, faKill, 5);
  }
  for (const char* p : {"unsubscribe here", "click below"}) {
    auto f = std::make_unique<TTextFilter>();
    f->SetPattern1(p);
    Add(L, std::move(f), foSoft, faMark, 11);
  }
  // For the header filter, Pattern1 holds the name X-Mailer and Pattern2 the text Bulk Sender,
  // with only Condition1 set.
  auto h = std::make_unique<THeaderFilter>();
  h->SetPattern1("X-Mailer");
  h->Condition1 = fcContains;
  h->SetPattern2("Bulk Sender");
  Add(L, std::move(h), foUser, faKill, 2);
  for (const char* a : {"alice@ok.example", "friends.example", "bob@friends.example"}) {
    auto f = std::make_unique<TFriendFilter>();
    FillFriend(*f, a, false);
    L.Add(std::move(f));
  }
  auto list = std::make_unique<TFriendFilter>();
  FillFriend(*list, "club@lists.example", true);
  L.Add(std::move(list));
}

}  // namespace

// Sets up a temporary data folder, an in-memory registry, filters with system filters, a small
// country table and the samples, and three accounts. It then shoots each Filters tab, the page
// with standard filters hidden, the Find dialog, the Friends and Accounts pages and two
// friend-editor dialogs.
void ShootManagePages(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(sizeof tmp, tmp);
  const std::string data = std::string(tmp) + "SievraShotsManage\\";
  CreateDirectoryA(data.c_str(), nullptr);
  SetProgramFolder(data);
  TMemoryRegistry registry;
  SetAccountsRegistry(&registry);
  TSettings settings(registry, data);
  SetProgramSettings(&settings);
  TFilterList filters;
  filters.FileName = data + "Filters.dat";
  filters.AutoSave = false;
  // System filters go in before the samples, so they come first in the list.
  filters.AddSystemFilters();
  filters.Countries = std::make_unique<TLandInfo>();
  filters.Countries->FileName = data + "Countries.dat";
  // Six countries are added; only ng and kr get true as the third argument.
  for (const auto& c : {std::pair{"cn", "China"}, {"fr", "France"}, {"kr", "Korea (South)"}, {"ng", "Nigeria"},
                        {"ru", "Russian Federation"}, {"tw", "Taiwan"}})
    filters.Countries->AddCountry(c.first, c.second, std::string(c.first) == "ng" || std::string(c.first) == "kr");
  SampleFilters(filters);
  TAccountList list;
  list.Initialize(&filters);
  TImageList status;
  FillStatusImages(status);
  for (const char* name : {"Work", "Home", "Club mailbox"}) {
    auto a = std::make_unique<TAccount>();
    a->Description = name;
    a->AccountType = atPOP3;
    // Home is the one inactive account, so the Accounts page shows both states.
    a->Active = std::string(name) != "Home";
    list.AddAccount(std::move(a));
  }
  TSynchronization guard;
  TMainWindowHost host;
  host.Guard = &guard;
  host.Settings = &settings;
  host.Accounts = &list;
  host.Filters = &filters;
  host.Registry = &registry;
  host.ilStatus = &status;
  host.ToggleSuspend = [&] { list.Suspended = !list.Suspended; };
  host.PrinterAvailable = [] { return false; };
  settings.FontSize = 8;
  settings.LastAcct = 0;
  {
    TMainWindow w(host);
    w.FormShow();
    ShowWindow(w.Handle(), SW_SHOWNORMAL);
    w.hbClick(mpFilters);
    TFiltersPg& f = *w.FiltersPage();
    const char* names[] = {"sender", "subject", "text", "country", "header", "other"};
    // names[] must have an entry for each tab index below TabCount, in tab order, for the file
    // names to match the tabs.
    for (int t = 0; t < TFiltersPg::TabCount; ++t) {
      f.SetTab(t);
      Application().ProcessMessages();
      const std::string name = std::string("filters-") + names[t] + ".png";
      Check(Shoot(Dir + name, w.Handle()), name.c_str());
    }
    // Only your own filters.
    f.SetTab(TFiltersPg::tsSender);
    // The button state and the display are changed together, and both are restored after the shot,
    // so the later pages start from the full list.
    f.sbStandard->SetChecked(false);
    f.ToggleDisplay(DisplayStandard, false);
    Application().ProcessMessages();
    Check(Shoot(Dir + "filters-yours-only.png", w.Handle()), "filters-yours-only.png");
    f.sbStandard->SetChecked(true);
    f.ToggleDisplay(DisplayStandard, true);
    // The Find dialog over the page, with a text typed.
    SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* form = static_cast<TForm*>(q.Form);
      if (auto* find = dynamic_cast<TFindDlg*>(form)) {
        find->edFind->SetText("spam");
        Application().ProcessMessages();
        Check(Shoot(Dir + "dlg-find.png", form->Handle()), "dlg-find.png");
      }
      return mrCancel;
    });
    f.sbFindClick();
    // Cleared right after, so modal dialogs later in the run are not answered by this lambda.
    SetModalAnswerer(nullptr);

    w.hbClick(mpFriends);
    Application().ProcessMessages();
    Check(Shoot(Dir + "friends.png", w.Handle()), "friends.png");
    w.hbClick(mpAccounts);
    Application().ProcessMessages();
    Check(Shoot(Dir + "accounts.png", w.Handle()), "accounts.png");
    w.TryClose();
  }
  // The friend editor from a message (with the Message group), and on an
  // existing mailing-list friend (without it).
  TEmail message;
  // The friend editors are built after the main window has closed, one over a message and one over
  // a filter of its own.
  message.From = "Bob Smith <bob@friends.example>";
  message.ToList.Add("Club <club@lists.example>");
  TFriendFilter made;
  TDlgVennerArgs a;
  a.Message = &message;
  a.MessagePresent = true;  // the Killed page's
  a.Filters = &filters;
  // made is the friend filter the dialog edits. The dialog is shown without a modal loop, so it
  // can be shot and then hidden.
  TDlgVenner fromMessage(made, a);
  fromMessage.ShowAndActivate();
  Application().ProcessMessages();
  Check(Shoot(Dir + "dlg-friend-message.png", fromMessage.Handle()), "dlg-friend-message.png");
  // Hidden before the next dialog is shown, so it does not cover the next shot.
  fromMessage.Hide();
  TFriendFilter existing;
  FillFriend(existing, "club@lists.example", true);
  TDlgVennerArgs e;
  // For the editor on an existing friend, EditExisting and ExtendedMapi are set and no Message is
  // given.
  e.EditExisting = true;
  e.ExtendedMapi = true;
  TDlgVenner onFriend(existing, e);
  onFriend.ShowAndActivate();
  Application().ProcessMessages();
  Check(Shoot(Dir + "dlg-friend.png", onFriend.Handle()), "dlg-friend.png");
  onFriend.Hide();
  // Cleared before the locals they point at are destroyed.
  SetProgramSettings(nullptr);
  SetAccountsRegistry(nullptr);
}

}  // namespace sievra
