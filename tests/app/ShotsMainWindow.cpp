// The screenshot program's pictures of the main window: the Killed and
// Inbox pages with messages (plain, HTML and details views) at two
// font sizes, over accounts in a temporary data folder and a registry in
// memory.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/FmMain.h"
#include "app/IconsWin32.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "services/Updates.h"
#include "core/Synchronization.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "winlib/Application.h"

namespace sievra {

using TShoot = std::function<bool(const std::string& File, HWND Window)>;
using TCheck = std::function<void(bool, const char*)>;

namespace {

// One sample message. Day is the day of the month, used both for Date and for the Date header
// line. Flags takes ef bits such as efComplained. Html only chooses which Content-Type header line
// is written, and Body is stored as given.
struct TSample {
  const char* From;
  const char* Subject;
  int Day;
  int32_t Size;
  TEmailStatus Status;
  uint8_t Flags;
  TFilterAction Action;
  bool Read;
  const char* Reason;
  const char* Body;
  bool Html;
};

// Builds one TEmail per sample, appends it to Folder and saves it at once, so every sample is in
// the account's folder before any window reads it.
void AddSamples(TEmailList& Folder, std::initializer_list<TSample> Samples) {
  for (const TSample& s : Samples) {
    auto e = std::make_unique<TEmail>();
    e->From = s.From;
    e->Subject = s.Subject;
    e->ToList.Add("Me <me@home.example>");
    e->ReplyTo = s.From;
    // Each message gets the same time of day, 09:30, so dates differ by Day alone; the two Inbox
    // samples with Day 9 carry equal dates.
    e->Date = EncodeDate(2026, 12, s.Day) + EncodeTime(9, 30, 0, 0);
    e->Size = s.Size;
    e->Status = s.Status;
    e->Flags = s.Flags;
    e->Action = s.Action;
    e->Read = s.Read;
    e->Reason = s.Reason;
    // The header lines are built from the same sample fields as the properties above, so the
    // headers agree with them. The last line is text/html when Html is set and text/plain
    // otherwise.
    for (const std::string& h :
         {std::string("From: ") + s.From, std::string("To: Me <me@home.example>"), std::string("Subject: ") + s.Subject,
          std::string("Date: Thu, ") + IntToStr(s.Day) + " Dec 2026 09:30:00 +0000",
          std::string(s.Html ? "Content-Type: text/html" : "Content-Type: text/plain")})
      e->Headers.Add(h);
    e->Text.SetText(s.Body);
    e->TextState = tsStored;
    e->TextLoaded = true;
    Folder.Add(std::move(e));
    // e was moved into Folder, so the new item is reached again as the last one, Count() - 1, to
    // be saved; with an empty folder before the call, the first sample is item 0.
    Folder.GetItem(Folder.Count() - 1)->Save();
  }
}

}  // namespace

// Builds a throwaway program state: a temporary data folder, an in-memory registry and settings,
// three POP3 accounts with sample messages and one applied filter update. It then opens the main
// window at font sizes 8 and 12 and shoots each page state, passing each Shoot result and file
// name to Check.
void ShootMainWindow(const std::string& Dir, const TShoot& Shoot, const TCheck& Check) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(sizeof tmp, tmp);
  const std::string data = std::string(tmp) + "SievraShotsMain\\";
  // CreateDirectoryA fails without effect when the folder is already there, and the existing
  // folder is then used as it stands.
  CreateDirectoryA(data.c_str(), nullptr);
  SetProgramFolder(data);
  TMemoryRegistry registry;
  // The registry and settings are registered as globals here and cleared again at the end of the
  // function, before these locals go out of scope.
  SetAccountsRegistry(&registry);
  TSettings settings(registry, data);
  SetProgramSettings(&settings);
  TFilterList filters;
  TAccountList list;
  list.Initialize(&filters);
  TImageList status;
  FillStatusImages(status);
  for (const char* name : {"Work", "Home", "Club mailbox"}) {
    auto a = std::make_unique<TAccount>();
    a->Description = name;
    a->AccountType = atPOP3;
    list.AddAccount(std::move(a));
  }
  // Account 0 gets the samples and three new messages, and account 2 gets one new message. Account
  // 1 stays empty, which the main-inbox-empty picture relies on when the combo box is moved to
  // index 1.
  TAccount& work = list[0];
  work.NewCount = 3;
  list[2].NewCount = 1;
  // LastCheck and NextCheck are a quarter of an hour apart, 08:15 and 08:30, on the same day.
  work.LastCheck = EncodeDate(2026, 12, 10) + EncodeTime(8, 15, 0, 0);
  work.NextCheck = EncodeDate(2026, 12, 10) + EncodeTime(8, 30, 0, 0);
  // The fourth sample puts a control character, an escape sequence, a tab and a CR LF into From
  // and Subject, so the pictures show how the list draws such text.
  AddSamples(work.Inbox,
             {{"Alice Martin <alice@ok.example>", "Lunch on Friday?", 8, 1830, esChecked, 0, faIgnore, true, "",
               "Hi,\r\n\r\nShall we have lunch on Friday at noon?\r\n\r\nAlice", false},
              {"\"Shop News\" <news@shop.example>", "MAYBE a bargain for you", 9, 5120, esPossibleSpam, 0, faMark,
               false, "Subject contains \"bargain\"",
               "<html><body><h1>Bargains</h1><p>Only <b>today</b>: 50% off.</p>"
               "<img src=\"http://images.shop.example/banner.gif\"></body></html>",
               true},
              {"Bob <bob@friends.example>", "Photos from the trip", 9, 0, esFriend, 0, faAccept, false,
               "Friend: bob@friends.example", "The photos follow tomorrow.\r\nBob", false},
              {"spam\x01\x1b[31m <offers@spam.example>", "SPAM offer\ttoday\r\nonly", 10, 20480, esSpam,
               efComplained, faKill, false, "Sender domain is spam.example", "Buy now.\r\nOnly today.", false}});
  // The Killed samples cover faKill, faKillComplain and faKillErrorMessage and the efComplained
  // and efRemoveSent flags. The HTML one, found later by its subject, has a coloured table, a link
  // and a one-pixel image.
  AddSamples(work.Killed,
             {{"Casino <vip@casino.example>", "Your VIP bonus is waiting", 6, 9000, esSpam, 0, faKill, false,
               "Text contains \"casino\"",
               "<html><body bgcolor=\"#fff8e0\"><table width=\"100%\" border=1 cellpadding=6>"
               "<tr><td bgcolor=\"#602080\"><font color=white size=5><b>Royal Casino</b></font></td></tr>"
               "<tr><td><p>Dear player,</p><p>your <b>$500 bonus</b> is waiting. "
               "<a href=\"http://casino.example/claim\">Claim it now</a>!</p>"
               "<img src=\"http://casino.example/track.gif\" width=1 height=1>"
               "<ul><li>Free spins</li><li>Instant payouts</li></ul></td></tr></table></body></html>",
               true},
              {"Pills <pills@spam.example>", "Cheap pills here", 7, 4000, esSpam, efComplained | efRemoveSent,
               faKillComplain, true, "Text contains \"pills\"", "Cheap pills.\r\nOrder now.", false},
              {"Watches <sale@watches.example>", "Replica watches 80% off", 8, 6000, esSpam, efRemoveSent,
               faKillErrorMessage, false, "Sender is in the spam list", "Watches!", false},
              {"Lottery <win@lotto.example>", "You have won", 9, 3000, esSpam, 0, faKill, false,
               "Subject contains \"won\"", "Claim your prize.", false}});

  // One applied update of three sender filters.
  const std::string updatesFolder = data + "Updates";
  CreateDirectoryA(updatesFolder.c_str(), nullptr);
  // An Updates.log left in the temporary folder by an earlier run is removed first, so ApplyAll
  // does not start from it.
  DeleteFileA((updatesFolder + "\\Updates.log").c_str());
  {
    TFilterList update;
    // AutoSave is off because this list is only serialized below and then dropped at the end of
    // the block.
    update.AutoSave = false;
    for (const char* user : {"offers", "deals", "winner"}) {
      auto f = std::make_unique<TSenderFilter>();
      f->Condition1 = fcEquals;
      f->SetPattern1(user);
      f->Condition2 = fcEndsWith;
      f->SetPattern2("junk.example");
      update.Add(std::move(f));
    }
    // The serialized filters become the update file named by UpdateFileName(71) in the Updates
    // folder; CREATE_ALWAYS replaces any file of that name.
    const std::string bytes = update.SaveToString(0xff);
    HANDLE h = CreateFileA((updatesFolder + "\\" + UpdateFileName(71)).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // The handle is closed as soon as the bytes are written, before TUpdates reads the folder.
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(h);
    }
  }
  // The filter list's file name is set before ApplyAll adds the update's filters to it.
  filters.FileName = data + "Filters.dat";
  TUpdates updates(updatesFolder);
  updates.ApplyAll(filters);

  TSynchronization guard;
  TMainWindowHost host;
  host.Updates = &updates;
  host.Guard = &guard;
  host.Settings = &settings;
  host.Accounts = &list;
  host.Filters = &filters;
  host.Registry = &registry;
  host.ilStatus = &status;
  // Suspend just flips the list's Suspended flag, and PrinterAvailable always answers false.
  host.ToggleSuspend = [&] { list.Suspended = !list.Suspended; };
  host.PrinterAvailable = [] { return false; };
  // Each font size gets a fresh window built after FontSize is set. LastAcct is reset to 0 each
  // time, so the window starts on the first account whatever the previous pass left behind.
  for (int fontSize : {8, 12}) {
    settings.FontSize = fontSize;
    settings.LastAcct = 0;
    TMainWindow w(host);
    w.FormShow();
    ShowWindow(w.Handle(), SW_SHOWNORMAL);
    Application().ProcessMessages();
    // Font size 8 gives names without a suffix and 12 adds "-large", e.g. main-inbox-large.png.
    const std::string suffix = fontSize == 8 ? "" : "-large";
    // Selecting a row and then pumping messages lets the window draw the chosen message before the
    // shot.
    w.KilledPg().SelectRows({0});
    Application().ProcessMessages();
    std::string name = "main-killed" + suffix + ".png";
    Check(Shoot(Dir + name, w.Handle()), name.c_str());
    w.hbClick(mpInbox);
    w.InboxPg().SelectRows({0});
    Application().ProcessMessages();
    name = "main-inbox" + suffix + ".png";
    Check(Shoot(Dir + name, w.Handle()), name.c_str());
    // The large-font pass stops after the Killed and Inbox pictures; all other pictures come from
    // the size 8 pass only.
    if (fontSize != 8) {
      w.TryClose();
      continue;
    }
    w.InboxPg().SelectRows({2});
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-inbox-html.png", w.Handle()), "main-inbox-html.png");
    w.hbClick(mpKilled);
    // The HTML sample is picked by its subject rather than by a fixed row. If several rows
    // matched, the last stays selected; if none matches, the earlier selection stays.
    for (int row = 0; row < w.KilledPg().lvMessages->Count(); ++row)
      if (w.KilledPg().Model().Message(row)->Subject == "Your VIP bonus is waiting") w.KilledPg().SelectRows({row});
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-killed-html.png", w.Handle()), "main-killed-html.png");
    // After details are toggled, ShowCurrentMessage redraws the current message. Details are
    // turned off again and redrawn before moving on, so the page is left in its normal view.
    w.KilledPg().sbDetails->SetChecked(true);
    w.KilledPg().ShowCurrentMessage();
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-killed-details.png", w.Handle()), "main-killed-details.png");
    w.KilledPg().sbDetails->SetChecked(false);
    w.KilledPg().ShowCurrentMessage();
    w.hbClick(mpInbox);
    // The Inbox page has its own details button, switched on and reset the same way.
    w.InboxPg().sbDetails->SetChecked(true);
    w.InboxPg().ShowCurrentMessage();
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-inbox-details.png", w.Handle()), "main-inbox-details.png");
    w.InboxPg().sbDetails->SetChecked(false);
    // Three rows selected together give the several-messages picture.
    w.InboxPg().SelectRows({0, 1, 2});
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-inbox-several.png", w.Handle()), "main-inbox-several.png");
    // The change handler is called directly after the index is set, switching the pages to account
    // 1, which has no messages.
    w.cbAccounts->SetItemIndex(1);
    w.cbAccountsChange();
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-inbox-empty.png", w.Handle()), "main-inbox-empty.png");
    w.hbClick(mpFilters);
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-filters.png", w.Handle()), "main-filters.png");
    w.hbClick(mpUpdates);
    Application().ProcessMessages();
    Check(Shoot(Dir + "main-updates.png", w.Handle()), "main-updates.png");
    w.TryClose();
  }
  // The globals are cleared before settings and registry are destroyed at the end of the scope, so
  // neither points at a dead object.
  SetProgramSettings(nullptr);
  SetAccountsRegistry(nullptr);
}

}  // namespace sievra
