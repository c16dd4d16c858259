// The real Sievra.exe driven from outside under Wine over Dovecot mailboxes
// and the stand-in MAPI store behind accounts of the registry: the start-up check, a scheduled tick
// with the power events, Check Now and Check All from the tray menu and
// "/ONCE" each leave exactly the ham on the server; the icon and its tip
// follow the run. The message pages' commands given from outside: read
// marks, Retrieve, Delete, an error message, a complaint, a rescue and a
// filter made from a message, judged by the account's folders, Dovecot's
// mailbox and what aiosmtpd receives.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/access/MailServers.h"
#include "tests/access/XMapiStandinStore.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/Clipboard.h"
#include "tests/support/CorpusMail.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

const char* const kChecking = "Sievra is checking e-mail.";

std::multiset<std::string> Bag(const std::vector<std::string>& Texts) { return {Texts.begin(), Texts.end()}; }

class MailDriver : public ::testing::Test {
protected:
  MailDriver() {
    SaveLoggingSettings(app.Folder(), [](TSettings& s) {
      s.Skip = false;
      s.ActiveFilters = 254 & ~(1 << ftText);
    });
    SetProgramFolder(app.Folder());
    // The program's filter file: a sender filter for each spam message.
    TFilterList filters;
    filters.FileName = app.File("Filters.dat");
    SenderFilteredCorpus(filters, 2, 4, ham, spam);
    filters.Save();
    // Loaded as the program loads it, every message is judged as meant.
    TFilterList check;
    check.FileName = filters.FileName;
    check.Load(true);
    for (const auto* set : {&ham, &spam})
      for (const auto& t : *set) {
        auto e = HeaderOf(t);
        TEmailStatus r = esNew;
        check.Filter(*e, nullptr, r);
        EXPECT_EQ(r == esSpam, set == &spam) << e->From;
      }
  }

  // Ham and spam mixed, as a mailbox holds them.
  std::vector<std::string> Mixed() const {
    std::vector<std::string> box;
    for (size_t i = 0; i < std::max(ham.size(), spam.size()); ++i) {
      if (i < spam.size()) box.push_back(spam[i]);
      if (i < ham.size()) box.push_back(ham[i]);
    }
    return box;
  }
  // Waits until the mailbox holds exactly the ham.
  bool WaitForHamOnly(const TDovecotBox& Box, int Ms) const {
    return PumpUntil([&] { return Box.Left() == Bag(ham); }, Ms);
  }
  // Waits until a run has ended: the tip no longer says it checks.
  bool WaitForRunEnd(HWND Window) const {
    return PumpUntil([&] {
      const auto recs = tray.Of(Window);
      return !recs.empty() && recs.back().Tip != kChecking;
    }, 20000);
  }
  // Makes Seed checked on schedule only, due four seconds from now (from
  // the first tick on); false too close to midnight for that.
  static bool DueSoon(TSeedAccount& Seed) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    Seed.CheckTypes = 1 << 2;
    Seed.DailyAt = EncodeTime(st.wHour, st.wMinute, st.wSecond, 0) + 4.0 / 86400.0;
    return Seed.DailyAt < 1.0;
  }
  std::vector<std::string> Tips(HWND Window) const {
    std::vector<std::string> r;
    for (const auto& rec : tray.Of(Window)) r.push_back(rec.Tip);
    return r;
  }

  // The mixed mailbox behind one account checked at start-up; the copy
  // started.
  DWORD StartCheckedAtStartUp(TDovecotBox& Box) {
    Box.Start(Mixed());
    TSeedAccount a;
    a.Port = Box.Port();
    a.CheckTypes = 1 << 0;  // on start-up only
    AddPOP3Account(app.Folder(), a);
    return app.StartRunning();
  }

  TTrayHost tray;
  TSievra app;
  std::vector<std::string> ham, spam;
};

TEST_F(MailDriver, TheStartUpCheckLeavesTheHamAndTheIconTellsOfNewMail) {
  TDovecotBox box;
  const DWORD pid = StartCheckedAtStartUp(box);
  HWND w = app.Window(pid);
  EXPECT_EQ(box.Left(), Bag(ham));
  // The hits of the filters are kept in the filter file after the check.
  TFilterList saved;
  saved.FileName = app.File("Filters.dat");
  saved.LoadFromFile();
  uint32_t hits = 0;
  for (const TFilter* f : saved.TypeList(ftSender)) hits += f->Hits;
  EXPECT_EQ(hits, spam.size());
  // The first icon is the base; checking shows its own icon and tip. This
  // run brought new spam and possible spam: the spam icon blinks over the
  // possible-spam icon, neither of them the base.
  Pump(2000);  // a few blinks
  auto recs = tray.Of(w);
  EXPECT_EQ(recs[0].Code, static_cast<DWORD>(NIM_ADD));
  const uint32_t normal = recs[0].Icon;
  size_t checking = recs.size();
  uint32_t checkingIcon = 0;
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].Tip == kChecking) {
      if (checking == recs.size()) checkingIcon = recs[i].Icon;
      checking = i;
    }
  ASSERT_LT(checking + 1, recs.size()) << "no checking tip, or nothing after it";
  EXPECT_NE(checkingIcon, normal);
  const uint32_t top = recs[checking + 1].Icon;
  const std::string after = recs.back().Tip;
  EXPECT_NE(after.find(" " + std::to_string(ham.size()) + " messages"), std::string::npos) << after;
  EXPECT_NE(after.find(", " + std::to_string(spam.size()) + " spams"), std::string::npos) << after;
  std::set<uint32_t> shown;
  for (size_t i = checking + 1; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].Tip, after) << "the tip stays while the icon blinks";
    shown.insert(recs[i].Icon);
  }
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_FALSE(shown.count(normal));
  EXPECT_FALSE(shown.count(checkingIcon));
  // A left click acknowledges: with three icons stacked the top goes and
  // the blinking stops.
  TSievra::TrayCallback(w, WM_LBUTTONDOWN);
  Pump(300);
  const size_t settled = tray.Of(w).size();
  Pump(2000);
  EXPECT_EQ(tray.Of(w).size(), settled) << "still blinking";
  EXPECT_TRUE(shown.count(tray.Of(w).back().Icon));
  EXPECT_NE(tray.Of(w).back().Icon, top);
  EXPECT_TRUE(app.Running(pid));
}

TEST_F(MailDriver, CheckNowTakesOneAccountAndCheckAllTheRest) {
  TDovecotBox first, second;
  first.Start(Mixed());
  second.Start(Mixed());
  TSeedAccount a;
  a.CheckTypes = 0;  // by hand only
  a.Description = "First";
  a.Port = first.Port();
  AddPOP3Account(app.Folder(), a);
  a.Description = "Second";
  a.Port = second.Port();
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  const auto all = Bag(Mixed());
  EXPECT_EQ(first.Left(), all);
  // "&Check Now" opens the accounts; the first is taken.
  HWND menu = app.OpenTrayMenu(pid);
  ASSERT_TRUE(menu);
  PostMessageA(menu, WM_CHAR, 'c', 0);
  HWND sub = app.WaitForMenu(pid, menu, 3000);
  ASSERT_TRUE(sub) << "no sub-menu";
  PostMessageA(sub, WM_KEYDOWN, VK_RETURN, 0);  // the first account is selected
  ASSERT_TRUE(app.WaitForMenusClosed(pid, 5000));
  ASSERT_TRUE(WaitForHamOnly(first, 20000));
  // The run goes on after the server is done (the pause after the account):
  // until it ends the menu offers no check.
  ASSERT_TRUE(WaitForRunEnd(w));
  EXPECT_EQ(second.Left(), all);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'l'));
  ASSERT_TRUE(WaitForHamOnly(second, 20000)) << app.Log();
  EXPECT_EQ(first.Left(), Bag(ham));
  EXPECT_TRUE(app.Running(pid));
  // Two runs, none inside another: the checking tip came twice.
  int runs = 0;
  std::string last;
  for (const auto& tip : Tips(w)) {
    if (tip == kChecking && last != kChecking) ++runs;
    last = tip;
  }
  EXPECT_EQ(runs, 2);
}

TEST_F(MailDriver, OnceChecksEveryAccountAndEnds) {
  TDovecotBox box;
  box.Start(Mixed());
  TSeedAccount a;
  a.Port = box.Port();
  a.CheckTypes = 0;  // by hand only: "/ONCE" checks it all the same
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.Start("/ONCE");
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 30000, &code)) << app.Log();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(box.Left(), Bag(ham));
  EXPECT_NE(app.Log().find("FormDestroy OK"), std::string::npos);
  HWND w = nullptr;
  for (const auto& r : tray.Records()) w = r.Owner;
  ASSERT_TRUE(w);
  EXPECT_EQ(tray.Of(w).back().Code, static_cast<DWORD>(NIM_DELETE));
}

// A message file the server cannot read (Dovecot lists it but answers its
// TOP and RETR "-ERR Message N expunged."): "/ONCE" passes over that one
// message, leaves it on the server, and judges and kills the rest.
TEST_F(MailDriver, OnceJudgesTheRestWhenTheServerCannotReadOneMessage) {
  TDovecotBox box;
  const std::vector<std::string> mixed = Mixed();
  ASSERT_GE(spam.size(), 2u);
  ASSERT_EQ(mixed[0], spam[0]);
  box.Start(mixed, "1");
  TSeedAccount a;
  a.Port = box.Port();
  a.CheckTypes = 0;
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.Start("/ONCE");
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 30000, &code)) << app.Log();
  EXPECT_EQ(code, 0u);
  std::multiset<std::string> want = Bag(ham);
  want.insert(spam[0]);
  EXPECT_EQ(box.Left(), want) << app.Log();
  EXPECT_NE(app.Log().find("Passing over a message whose header failed"), std::string::npos) << app.Log();
  EXPECT_NE(app.Log().find("Message 1 expunged."), std::string::npos) << app.Log();
}

// "/ONCE" with an account that has no password: the user is told which,
// and instead of checking and ending the program stays with the main window
// open, so that the password can be entered; nothing is checked.
TEST_F(MailDriver, OnceWithAnAccountWithoutAPasswordOpensTheWindowInstead) {
  TDovecotBox box;
  box.Start(Mixed());
  TSeedAccount a;
  a.Description = "Bare";
  a.Port = box.Port();
  a.Password.clear();
  a.CheckTypes = 0;
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.Start("/ONCE");
  HWND warning = app.WaitForBox(pid, 20000);
  ASSERT_TRUE(warning) << app.Log();
  const std::string text = TSievra::BoxText(warning);
  EXPECT_NE(text.find("There is no password entered for some of your email accounts."), std::string::npos) << text;
  EXPECT_NE(text.find("Bare"), std::string::npos) << text;
  TSievra::CloseBox(warning);
  EXPECT_TRUE(app.WaitForMainWindow(pid, 15000)) << app.Log();
  EXPECT_FALSE(app.WaitForExit(pid, 2000)) << "the program ended";
  EXPECT_EQ(box.Left(), Bag(Mixed())) << "nothing was checked";
}

// The check timer's ticks, 7 s apart from the end of the start-up: one that
// comes while a tray check holds the guard (a server that stalls, the check
// handling messages while it waits) is refused, not run inside that check;
// one while the computer sleeps skips the check (power events 4, 2, 6, 7
// answered TRUE, the last 4 holding); after an automatic resume (18) the
// next tick checks.
TEST_F(MailDriver, TicksSkipWhileACheckHoldsTheGuardAndWhileAsleep) {
  TScriptedMailServer slow("pop3_scripted.py");
  slow.Start();
  slow.SetScenario(JObj({{"messages", JMessages({{"uid-1", ham[0]}})}, {"stall", JObj({{"UIDL", JNum(9)}})}}));
  TDovecotBox box;
  box.Start(Mixed());
  TSeedAccount a;
  a.Description = "Slow";
  a.Port = slow.Port();
  a.CheckTypes = 0;  // by hand only
  AddPOP3Account(app.Folder(), a);
  a.Description = "Home";
  a.Port = box.Port();
  if (!DueSoon(a)) GTEST_SKIP() << "too close to midnight";
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning();
  const DWORD done = GetTickCount();
  auto since = [&] { return GetTickCount() - done; };
  HWND w = app.Window(pid);
  const auto all = Bag(Mixed());

  // Check Now on the slow account: the first tick falls inside its run.
  HWND menu = app.OpenTrayMenu(pid);
  ASSERT_TRUE(menu);
  PostMessageA(menu, WM_CHAR, 'c', 0);
  HWND sub = app.WaitForMenu(pid, menu, 3000);
  ASSERT_TRUE(sub);
  PostMessageA(sub, WM_KEYDOWN, VK_RETURN, 0);
  // The driver handles its messages while it waits: the program's tray
  // requests go to the tray host on this thread.
  auto logged = [&](const char* Command) {
    return PumpUntil([&] { return slow.Process().Log().find(Command) != std::string::npos; }, 15000);
  };
  ASSERT_TRUE(logged("STAT")) << app.Log();
  // While it stalls the program answers at once.
  DWORD_PTR r = 0;
  const DWORD before = GetTickCount();
  EXPECT_TRUE(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &r));
  EXPECT_LT(GetTickCount() - before, 1000u);
  ASSERT_TRUE(logged("QUIT"));
  EXPECT_GT(since(), 7500u) << "the slow check ended before the first tick";
  ASSERT_TRUE(WaitForRunEnd(w));
  EXPECT_EQ(box.Left(), all) << "a tick ran inside the tray check";

  // Asleep through the second tick (14 s).
  for (WPARAM e : {4, 2, 4, 6, 4, 7, 4}) {
    ASSERT_TRUE(SendMessageTimeoutA(w, WM_POWERBROADCAST, e, 0, SMTO_ABORTIFHUNG, 5000, &r));
    EXPECT_EQ(r, static_cast<DWORD_PTR>(TRUE)) << e;
  }
  ASSERT_LT(since(), 13000u) << "too slow to reach the second tick asleep";
  Pump(static_cast<int>(16500 - since()));
  EXPECT_EQ(box.Left(), all) << "checked while asleep";
  ASSERT_TRUE(SendMessageTimeoutA(w, WM_POWERBROADCAST, 18, 0, SMTO_ABORTIFHUNG, 5000, &r));
  EXPECT_TRUE(WaitForHamOnly(box, 10000)) << app.Log();
}

// Opening the main window during a check: it opens, with the check's
// progress dialog over it, and activating the main window hands the focus
// to that dialog. Afterwards a close the task bar sends the hidden
// application window closes only the main window, and a minimise sent
// there leaves it hidden.
TEST_F(MailDriver, TheMainWindowOpensDuringACheckUnderTheProgressDialog) {
  TScriptedMailServer slow("pop3_scripted.py");
  slow.Start();
  slow.SetScenario(JObj({{"messages", JMessages({{"uid-1", ham[0]}})}, {"stall", JObj({{"UIDL", JNum(9)}})}}));
  TSeedAccount a;
  a.Description = "Slow";
  a.Port = slow.Port();
  a.CheckTypes = 1 << 0;  // on start-up
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.Start();
  ASSERT_TRUE(PumpUntil([&] { return slow.Process().Log().find("STAT") != std::string::npos; }, 20000))
      << app.Log();
  HWND w = app.Window(pid);
  ASSERT_TRUE(w);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 8000);
  ASSERT_TRUE(main) << "the window did not open during the check";
  HWND progress = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (progress = ShownWindow(pid, "Checking e-mail")) != nullptr; }, 5000));
  EXPECT_EQ(GetWindow(progress, GW_OWNER), main) << "the progress dialog stands over the main window";
  EXPECT_EQ(slow.Process().Log().find("QUIT"), std::string::npos) << "the check ended too soon for the test";
  SetForegroundWindow(main);
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == progress; }, 3000))
      << "activating the main window gives the progress dialog the focus";
  ASSERT_TRUE(WaitForRunEnd(w));

  DWORD_PTR r = 0;
  ASSERT_TRUE(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r));
  PostMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump(500);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_FALSE(IsIconic(w));
  PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 5000)) << "the main window closes";
  Pump(1000);
  EXPECT_TRUE(app.Running(pid)) << "the program runs on in the tray";
}

// A close during a check aborts it; the window goes only once the check has
// unwound, and the program ends without a fault. The message the slow
// server held stays on it.
TEST_F(MailDriver, ACloseDuringACheckAbortsItAndEndsAfterItUnwound) {
  for (UINT close : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_QUERYENDSESSION)}) {
    SCOPED_TRACE(close);
    TScriptedMailServer slow("pop3_scripted.py");
    slow.Start();
    slow.SetScenario(JObj({{"messages", JMessages({{"uid-1", spam[0]}})}, {"stall", JObj({{"UIDL", JNum(9)}})}}));
    RemoveProgramKey();
    SaveLoggingSettings(app.Folder());
    TSeedAccount a;
    a.Port = slow.Port();
    a.CheckTypes = 1 << 0;  // on start-up
    AddPOP3Account(app.Folder(), a);
    RemoveFile(app.File("Sievra.log"));
    const DWORD pid = app.Start();
    ASSERT_TRUE(PumpUntil([&] { return slow.Process().Log().find("STAT") != std::string::npos; }, 20000));
    HWND w = app.Window(pid);
    ASSERT_TRUE(w);
    const DWORD asked = GetTickCount();
    if (close == WM_CLOSE) {
      PostMessageA(w, WM_CLOSE, 0, 0);
    } else {
      DWORD_PTR r = 0;
      ASSERT_TRUE(SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &r));
      EXPECT_EQ(r, static_cast<DWORD_PTR>(TRUE));
      // The end of the session comes from the system; here the close.
      PostMessageA(w, WM_CLOSE, 0, 0);
    }
    DWORD code = 99;
    ASSERT_TRUE(app.WaitForExit(pid, 8000, &code)) << app.Log();
    EXPECT_LT(GetTickCount() - asked, 8000u) << "the stall was waited out";
    EXPECT_EQ(code, 0u);
    const std::string log = app.Log();
    const size_t query = log.find("[CloseQuery]"), ok = log.find("[CloseQuery OK]"),
                 destroy = log.find("[FormDestroy OK]");
    ASSERT_NE(ok, std::string::npos) << log;
    ASSERT_NE(destroy, std::string::npos) << log;
    EXPECT_LT(query, ok);
    EXPECT_LT(ok, destroy);
    EXPECT_EQ(slow.Process().Log().find("DELE"), std::string::npos) << "an aborted check deleted";
  }
}

// Wine never reports console sessions; the driver sends the notices the
// system sends a program that asked for them, as Windows XP reports them
// (the copy runs as on XP). A disconnected console holds back only the
// update check: mail is still checked on schedule, and every notice is
// answered at once.
TEST_F(MailDriver, SessionNoticesFromOutsideLeaveTheScheduledChecks) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Sievra.exe", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char xp[] = "winxp";
  RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(xp), sizeof xp);
  RegCloseKey(key);
  struct RestoreVersion {
    ~RestoreVersion() { RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Sievra.exe"); }
  } restore;

  TDovecotBox box;
  box.Start(Mixed());
  TSeedAccount a;
  a.Port = box.Port();
  if (!DueSoon(a)) GTEST_SKIP() << "too close to midnight";
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(w);
  const auto all = Bag(Mixed());
  EXPECT_EQ(box.Left(), all) << "checked before the first tick";
  // Disconnected (2) among the other notices (connect remote, lock, log on
  // and off, unknown codes), then disconnected again before the tick.
  for (WPARAM code : {2, 3, 4, 5, 6, 7, 8, 9, 0, 77, 2}) {
    DWORD_PTR r = 99;
    const DWORD before = GetTickCount();
    ASSERT_TRUE(SendMessageTimeoutA(w, WM_WTSSESSION_CHANGE, code, 0, SMTO_ABORTIFHUNG, 2000, &r)) << code;
    EXPECT_EQ(r, 0u) << code;
    EXPECT_LT(GetTickCount() - before, 1000u) << code;
  }
  EXPECT_TRUE(WaitForHamOnly(box, 20000)) << "no scheduled check while disconnected\n" << app.Log();
  ASSERT_TRUE(WaitForRunEnd(w));  // "Exit" is greyed while a check runs
  // Connected again (1): the program runs on and ends cleanly.
  DWORD_PTR r = 99;
  ASSERT_TRUE(SendMessageTimeoutA(w, WM_WTSSESSION_CHANGE, 1, 0, SMTO_ABORTIFHUNG, 2000, &r));
  ASSERT_TRUE(app.PickTrayMenu(pid, 'x'));
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 10000, &code)) << app.Log();
  EXPECT_EQ(code, 0u);
  EXPECT_NE(app.Log().find("FormDestroy OK"), std::string::npos) << app.Log();
}

}  // namespace

namespace {

void SendKeys(std::initializer_list<WORD> Down) {
  std::vector<INPUT> in;
  for (WORD k : Down) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  for (auto it = std::rbegin(Down); it != std::rend(Down); ++it) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

BOOL CALLBACK MatchShownList(HWND h, LPARAM lp) {
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (std::string(cls) == "SysListView32" && IsWindowVisible(h)) {
    *reinterpret_cast<HWND*>(lp) = h;
    return FALSE;
  }
  return TRUE;
}

// The shown list view of the main window's current page.
HWND ShownList(HWND Main) {
  HWND found = nullptr;
  EnumChildWindows(Main, &MatchShownList, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

// The Inbox page driven by the keyboard from outside: Delete on one message
// asks, and No leaves the server's mailbox as it was; Ctrl+A and
// Shift+Delete remove every message from the server without a question.
TEST_F(MailDriver, TheInboxPageDeletesOnTheServerByItsKeys) {
  TDovecotBox box;
  const DWORD pid = StartCheckedAtStartUp(box);
  ASSERT_TRUE(WaitForHamOnly(box, 20000));
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  PostMessageA(main, WM_SYSKEYDOWN, 'M', 1 << 29);
  const std::string caption = "    Live Mail  (" + std::to_string(ham.size()) + " messages)";
  ASSERT_TRUE(PumpUntil([&] {
    HWND c = TSievra::ChildWithText(main, caption);
    return c && IsWindowVisible(c);
  }, 5000)) << caption;
  SetForegroundWindow(main);
  Pump(300);
  HWND list = ShownList(main);
  ASSERT_TRUE(list);
  // The first row, clicked: the list has the focus and one message.
  // (Item rectangles cannot be asked across processes: the first row is
  // just below the column header.)
  HWND header = FindWindowExA(list, nullptr, "SysHeader32", nullptr);
  ASSERT_TRUE(header);
  RECT hr;
  GetWindowRect(header, &hr);
  ClickAt(list, 60, (hr.bottom - hr.top) + 6);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));

  SendKeys({VK_DELETE});
  HWND question = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(question);
  EXPECT_NE(std::string::npos, TSievra::BoxText(question).find("Are you sure that you want to delete this message?"));
  HWND no = TSievra::ChildWithText(question, "&No");
  ASSERT_TRUE(no);
  PostMessageA(no, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  Pump(500);
  EXPECT_EQ(box.Left(), Bag(ham)) << "No deletes nothing";

  SetForegroundWindow(main);
  Pump(300);
  SendKeys({VK_CONTROL, 'A'});
  ASSERT_TRUE(PumpUntil([&] {
    return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == static_cast<LRESULT>(ham.size());
  }, 5000));
  SendKeys({VK_SHIFT, VK_DELETE});
  EXPECT_TRUE(PumpUntil([&] { return box.Left().empty(); }, 20000)) << "deleted on the server";
  EXPECT_FALSE(app.Box(pid)) << "Shift: no question";
  EXPECT_TRUE(PumpUntil([&] { return TSievra::ChildWithText(main, "    Live Mail") != nullptr; }, 5000));
  EXPECT_EQ(0, SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 5000));
  EXPECT_TRUE(app.Running(pid));
}

// ---- the pages' commands from outside ----

namespace {

// How many of the folder's ".hdr" files hold a line starting with Line.
int HeadersWith(const std::string& Folder, const std::string& Line) {
  int n = 0;
  for (const std::string& f : ListFiles(Folder, "*.hdr")) {
    std::string text;
    if (!ReadFileBytes(JoinPath(Folder, f), text)) continue;
    if (text.rfind(Line, 0) == 0 || text.find("\n" + Line) != std::string::npos) ++n;
  }
  return n;
}

struct TBoxSearch {
  DWORD pid;
  HWND found;
};
BOOL CALLBACK MatchSystemBox(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<TBoxSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char cls[16] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (pid != f->pid || lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(h)) return TRUE;
  f->found = h;
  return FALSE;
}

// A shown system dialog of the process (a MessageBox).
HWND SystemBox(DWORD Pid) {
  TBoxSearch f{Pid, nullptr};
  EnumWindows(&MatchSystemBox, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

}  // namespace

// The message pages' commands against Dovecot and aiosmtpd: the main window
// opened from the tray over an account whose start-up check kept the ham
// and killed the spam, each command given by its key, its button (found by
// caption) or its context-menu item (by mnemonic), judged by the account's
// folders, the server's mailbox and what aiosmtpd receives.
class PagesDriver : public MailDriver {
protected:
  PagesDriver() {
    SaveLoggingSettings(app.Folder(), [](TSettings& s) {
      s.Skip = false;
      s.ActiveFilters = 254 & ~(1 << ftText);  // texts stay on the server until asked for
      s.AutoRead = true;
      s.AutoReadAfter = 1;
    });
    // The complaint templates, as the settings dialog writes them.
    ForceDirectories(ComplaintsFolder());
    for (auto [name, subject] : {std::pair{"Standard administrator complaint", "Complaint about spam"},
                                 std::pair{"Standard user complaint", "Complaint"},
                                 std::pair{"Standard error message", "Remove me"}}) {
      TTemplate t;
      t.Name = name;
      t.Subject = subject;
      t.Text.Add("Please stop.");
      t.SaveToFile();
    }
  }
  ~PagesDriver() override {
    if (pid_ && app.Running(pid_)) {
      if (main_ && IsWindow(main_)) PostMessageA(main_, WM_CLOSE, 0, 0);
      PumpUntil([&] { return !app.MainWindow(pid_); }, 5000);
    }
  }

  // Starts the copy over the mixed mailbox, its outgoing server aiosmtpd
  // (delivering into the mailbox when Deliver; SmtpArgs given to it too),
  // waits for the start-up check and opens the main window from the tray.
  void Open(bool Deliver, std::vector<std::string> SmtpArgs = {}) {
    box.Start(Mixed());
    if (Deliver) SmtpArgs.insert(SmtpArgs.end(), {"--maildir", box.MaildirUnixPath()});
    smtp.Start(SmtpArgs);
    TSeedAccount a;
    a.Port = box.Port();
    a.SmtpPort = smtp.Port();
    a.CheckTypes = 1 << 0;
    AddPOP3Account(app.Folder(), a);
    pid_ = app.StartRunning();
    ASSERT_TRUE(WaitForHamOnly(box, 20000));
    ASSERT_TRUE(app.PickTrayMenu(pid_, 'O'));
    main_ = app.WaitForMainWindow(pid_, 10000);
    ASSERT_TRUE(main_);
    inbox_ = AccountFolder("Inbox");
    killed_ = AccountFolder("Killed");
    ASSERT_FALSE(inbox_.empty()) << AccountsFolder();
    ASSERT_FALSE(killed_.empty());
  }
  // Shows a page by its Alt key and waits for its caption.
  void ShowPage(char Alt, const std::string& Caption) {
    PostMessageA(main_, WM_SYSKEYDOWN, static_cast<WPARAM>(Alt), 1 << 29);
    ASSERT_TRUE(PumpUntil([&] {
      HWND c = TSievra::ChildWithText(main_, Caption);
      return c && IsWindowVisible(c);
    }, 5000)) << Caption;
    SetForegroundWindow(main_);
    Pump(300);
  }
  // Clicks the first row of the shown list; it is then the one selected.
  HWND ClickFirstRow() {
    HWND list = ShownChildOfClass(main_, "SysListView32");
    if (!list) return nullptr;
    HWND header = FindWindowExA(list, nullptr, "SysHeader32", nullptr);
    RECT hr{};
    if (header) GetWindowRect(header, &hr);
    ClickAt(list, 60, (hr.bottom - hr.top) + 6);
    if (!PumpUntil([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000)) return nullptr;
    return list;
  }
  // Clicks the shown button of the main window captioned Text.
  bool ClickButton(HWND Parent, const std::string& Text) {
    HWND b = TSievra::ChildWithText(Parent, Text);
    if (!b || !IsWindowVisible(b) || !IsWindowEnabled(b)) return false;
    PostMessageA(b, BM_CLICK, 0, 0);
    return true;
  }
  // Waits until the command given has ended: the main window enabled again,
  // no wait box, no message box and no sending dialog shown.
  bool WaitForCommandEnd(int Ms = 20000) {
    return PumpUntil([&] {
      return IsWindowEnabled(main_) && !ShownWindow(pid_, " Tarvane Sievra") && !app.Box(pid_) &&
             !ShownWindow(pid_, "Sending error messages") && !ShownWindow(pid_, "Sending complaints");
    }, Ms);
  }
  // On the complaint dialog's Other page: Address typed and added, then OK.
  void ComplainToOther(HWND Dlg, const char* Address) {
    HWND tabs = FindWindowExA(Dlg, nullptr, "SysTabControl32", nullptr);
    ASSERT_TRUE(tabs);
    SendMessageA(tabs, TCM_SETCURFOCUS, 2, 0);
    ASSERT_EQ(2, SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    HWND edit = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      for (HWND h = FindWindowExA(Dlg, nullptr, "Edit", nullptr); h; h = FindWindowExA(Dlg, h, "Edit", nullptr))
        if (IsWindowVisible(h)) edit = h;
      return edit != nullptr;
    }, 5000));
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Address));
    ASSERT_TRUE(ClickButton(Dlg, "&Add"));
    ASSERT_TRUE(PumpUntil([&] {
      HWND ok = TSievra::ChildWithText(Dlg, "OK");
      return ok && IsWindowEnabled(ok);
    }, 5000)) << "a recipient makes OK possible; " << State();
    ASSERT_TRUE(ClickButton(Dlg, "OK"));
  }
  // The Killed page shown with every message selected.
  void SelectAllKilled() {
    ShowPage('K', KilledCaption(spam.size()));
    HWND list = ClickFirstRow();
    ASSERT_TRUE(list);
    SendKeys({VK_CONTROL, 'A'});
    ASSERT_TRUE(PumpUntil([&] {
      return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == static_cast<LRESULT>(spam.size());
    }, 5000));
  }
  // How many checks the copy has logged as started.
  size_t ChecksStarted() const { return Occurrences(app.Log(), "Starting check: "); }
  // A click on the tool bar's first button, Check, as the user's mouse gives it.
  void ClickCheckTool() {
    HWND tools = ShownChildOfClass(main_, "ToolbarWindow32");
    ASSERT_TRUE(tools);
    const LRESULT size = SendMessageA(tools, TB_GETBUTTONSIZE, 0, 0);
    ClickAt(tools, LOWORD(size) / 2, HIWORD(size) / 2);
  }
  // What the copy shows and logged, for a failure's message.
  std::string State() const {
    std::string r = app.Box(pid_) ? "box: " + TSievra::BoxText(app.Box(pid_)) : std::string("no box");
    const std::string log = app.Log();
    return r + "\nlog: " + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  }
  // The mail aiosmtpd took as the K-th, and its envelope lines.
  std::string Sent(int K) const {
    std::string text;
    ReadFileBytes(smtp.WorkPath("mail-" + std::to_string(K) + ".eml"), text);
    return text;
  }
  std::vector<std::string> Envelope(int K) const {
    std::string text;
    ReadFileBytes(smtp.WorkPath("mail-" + std::to_string(K) + ".env"), text);
    TStringList l;
    l.SetText(text);
    return l.Items();
  }
  std::string InboxCaption(size_t N) const { return "    Live Mail  (" + std::to_string(N) + " messages)"; }
  std::string KilledCaption(size_t N) const { return "    Killed Mail  (" + std::to_string(N) + " messages)"; }

  TDovecotBox box;
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  DWORD pid_ = 0;
  HWND main_ = nullptr;
  std::string inbox_, killed_;
};

// Read marks: the read timer marks the shown message, the list's menu marks
// it unread and all of them read, each kept in the ".hdr" files. Retrieve,
// from the view's menu, fetches a text left on the server; the view then
// shows it, as its own Select All and Copy tell; the server keeps the mail.
TEST_F(PagesDriver, TheInboxPageMarksReadAndRetrievesATextFromTheServer) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('M', InboxCaption(ham.size()));
  const std::string read = std::string(hnRead) + ":";
  ASSERT_EQ(0, HeadersWith(inbox_, read)) << "new mail is unread";
  ASSERT_TRUE(ListFiles(inbox_, "*.txt").empty()) << "no text fetched at the check";
  HWND list = ClickFirstRow();
  ASSERT_TRUE(list);
  EXPECT_TRUE(PumpUntil([&] { return HeadersWith(inbox_, read) == 1; }, 6000)) << "the read timer";
  ASSERT_TRUE(app.PickContextMenu(pid_, list, 'U'));
  EXPECT_TRUE(PumpUntil([&] { return HeadersWith(inbox_, read) == 0; }, 5000)) << "Mark as Unread";
  SendKeys({VK_CONTROL, 'A'});
  ASSERT_TRUE(PumpUntil([&] {
    return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == static_cast<LRESULT>(ham.size());
  }, 5000));
  ASSERT_TRUE(app.PickContextMenu(pid_, list, 'R'));
  EXPECT_TRUE(PumpUntil([&] { return HeadersWith(inbox_, read) == static_cast<int>(ham.size()); }, 5000))
      << "Mark as Read on every message";

  ASSERT_TRUE(ClickFirstRow());
  HWND view = ShownChildOfClass(main_, "THTMLViewer");
  ASSERT_TRUE(view);
  ASSERT_TRUE(app.PickContextMenu(pid_, view, 'R'));
  ASSERT_TRUE(PumpUntil([&] { return ListFiles(inbox_, "*.txt").size() == 1; }, 10000)) << "Retrieve";
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  ASSERT_TRUE(app.CopyView(pid_, view));
  std::string copied;
  PumpUntil([&] { return !(copied = ClipboardText()).empty(); }, 5000);
  std::string text;
  ASSERT_TRUE(ReadFileBytes(JoinPath(inbox_, ListFiles(inbox_, "*.txt")[0]), text));
  const std::vector<std::string> words = LongWords(copied);
  size_t found = 0;
  for (const std::string& w : words) found += text.find(w) != std::string::npos ? 1 : 0;
  EXPECT_GE(words.size(), 3u) << "[" << copied.substr(0, 300) << "] " << text.substr(0, 300);
  EXPECT_GE(found * 10, words.size() * 9) << "the view shows the fetched text: " << copied.substr(0, 300);
  EXPECT_EQ(box.Left(), Bag(ham)) << "reading leaves the server's mail";
}

// On the Killed page: "Send an error" mails the spam's sender at once, with
// the error template, and marks the message; Ctrl+Enter opens the complaint
// dialog, whose recipient typed on its Other page gets the complaint, and
// the message is marked complained. Nothing is delivered to the user.
TEST_F(PagesDriver, TheKilledPageSendsAnErrorMessageAndAComplaintThroughAiosmtpd) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('K', KilledCaption(spam.size()));
  ASSERT_TRUE(ClickFirstRow());
  ASSERT_TRUE(ClickButton(main_, "Send an error"));
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1", 20000));
  const std::string error = Sent(1);
  EXPECT_NE(std::string::npos, error.find("Subject: Remove me")) << error.substr(0, 600);
  const std::vector<std::string> to = Envelope(1);
  ASSERT_GE(to.size(), 2u);
  EXPECT_EQ("home@home.example", to[0]) << "sent from the account's address";
  for (size_t i = 1; i < to.size(); ++i) {
    bool fromSpam = false;
    for (const std::string& s : spam) fromSpam = fromSpam || LowerCase(s).find(LowerCase(to[i])) != std::string::npos;
    EXPECT_TRUE(fromSpam) << to[i] << ": an address of the spam";
  }
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  EXPECT_EQ(1, HeadersWith(killed_, std::string(hnRemove) + ": Y"));

  SetForegroundWindow(main_);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main_; }, 5000));
  Pump(300);
  SendKeys({VK_CONTROL, VK_RETURN});
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid_, "Complain")) != nullptr; }, 15000)) << State();
  // The Other page: an address typed and added, then OK.
  ASSERT_NO_FATAL_FAILURE(ComplainToOther(dlg, "abuse@relay.example.com"));
  ASSERT_TRUE(smtp.WaitForLog("MAIL 2", 20000));
  const std::vector<std::string> env = Envelope(2);
  EXPECT_EQ((std::vector<std::string>{"home@home.example", "abuse@relay.example.com"}), env);
  EXPECT_NE(std::string::npos, Sent(2).find("Subject: Complaint about spam")) << Sent(2).substr(0, 600);
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  EXPECT_EQ(1, HeadersWith(killed_, std::string(hnComplained) + ": Y"));
  EXPECT_EQ(box.Left(), Bag(ham)) << "nothing reached the user's mailbox";
}

// The number of complaints remembered, lowered in the settings dialog of
// the running program, holds for the next complaint at once: three old ones
// and the new one leave the new one and the latest old one.
TEST_F(PagesDriver, ALoweredRecentComplaintsCountHoldsWithoutARestart) {
  {
    TRecentComplaints recent;
    for (int i = 1; i <= 3; ++i) {
      TComplaint c;
      c.Subject = "Old " + std::to_string(i);
      c.OtherRecipients.Add("old" + std::to_string(i) + "@past.example");
      recent.AddComplaint(c);
    }
    ASSERT_TRUE(recent.Save());
  }
  const std::string file = JoinPath(ComplaintsFolder(), RecentComplaintsFile);
  auto lines = [&] {
    std::string text;
    ReadFileBytes(file, text);
    TStringList l;
    l.SetText(text);
    int n = 0;
    for (const std::string& s : l.Items()) n += !s.empty();
    return n;
  };
  ASSERT_EQ(3, lines());
  SaveLoggingSettings(app.Folder(), [](TSettings& s) {
    s.Skip = false;
    s.ActiveFilters = 254 & ~(1 << ftText);
    s.NumRecentComplaints = 37;
  });
  ASSERT_NO_FATAL_FAILURE(Open(false));

  // Se&ttings: the dialog over the main window; "Remember" 2.
  PostMessageA(main_, WM_SYSKEYDOWN, 'T', 1 << 29);
  HWND settings = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid_, "Settings")) != nullptr; }, 10000)) << State();
  HWND remember = ChildWindow(settings, "Edit", "37");
  HWND ok = ChildWindow(settings, "Button", "OK");
  ASSERT_TRUE(remember && ok);
  SendMessageA(remember, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2"));
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(settings) || !IsWindowVisible(settings); }, 10000)) << State();

  // A complaint to a typed address from the Killed page.
  ShowPage('K', KilledCaption(spam.size()));
  ASSERT_TRUE(ClickFirstRow());
  SetForegroundWindow(main_);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main_; }, 5000));
  Pump(300);
  SendKeys({VK_CONTROL, VK_RETURN});
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid_, "Complain")) != nullptr; }, 15000)) << State();
  ASSERT_NO_FATAL_FAILURE(ComplainToOther(dlg, "abuse@relay.example.com"));
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1", 20000));
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  EXPECT_TRUE(PumpUntil([&] { return lines() == 2; }, 5000)) << lines() << " complaints remembered";
  std::string text;
  ReadFileBytes(file, text);
  EXPECT_NE(std::string::npos, text.find("abuse@relay.example.com"));
  EXPECT_NE(std::string::npos, text.find("old3@past.example"));
  EXPECT_EQ(std::string::npos, text.find("old1@past.example"));
}

// An error the running program meets, here the header files of the Inbox
// that cannot be written (their temporary files' names are taken by
// folders) when the read timer marks the shown message read: the user is
// told, and the text goes into "Sievra.err" under a time stamp.
TEST_F(PagesDriver, AnErrorOfTheRunningProgramIsShownAndWrittenToSievraErr) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('M', InboxCaption(ham.size()));
  const std::string err = app.File("Sievra.err");
  RemoveFile(err);
  std::vector<std::string> blocked;
  for (const std::string& f : ListFiles(inbox_, "*.hdr")) {
    blocked.push_back(JoinPath(inbox_, f) + ".tmp");
    ASSERT_TRUE(CreateDirectoryA(blocked.back().c_str(), nullptr));
  }
  ASSERT_FALSE(blocked.empty());
  ASSERT_TRUE(ClickFirstRow());
  // The application's handler shows the system's message box.
  HWND box = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (box = SystemBox(pid_)) != nullptr; }, 10000))
      << HeadersWith(inbox_, std::string(hnRead) + ":") << " marked read";
  EXPECT_NE(TSievra::BoxText(box).find("Unable to save the message."), std::string::npos) << TSievra::BoxText(box);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  std::string text;
  EXPECT_TRUE(PumpUntil([&] { return ReadFileBytes(err, text) && !text.empty(); }, 5000)) << "no Sievra.err";
  TStringList lines;
  lines.SetText(text);
  ASSERT_FALSE(lines.Items().empty());
  const std::string& line = lines.Items().front();
  EXPECT_NE(line.find("Unable to save the message."), std::string::npos) << line;
  EXPECT_GT(line.find("Unable"), 0u) << "a time stamp first: " << line;
  for (const std::string& d : blocked) RemoveDirectoryA(d.c_str());
  // Any later box (the timer tried again) is closed too.
  for (HWND b; PumpUntil([&] { return (b = SystemBox(pid_)) != nullptr; }, 1500);) PostMessageA(b, WM_COMMAND, IDOK, 0);
}

// "&Stop" while the error messages of every killed message go out, each
// taken by aiosmtpd 1.5 s late, once the first is ticked: the dialog says
// "Aborted.", its button turns to "&Close" and it stays until that is
// pressed; no further mail is sent, and only the messages whose error the
// server confirmed are ticked and marked, on disk. The mail under way at
// the press has its transfer cut before the server's reply: aiosmtpd may
// still keep it, but the program has no word of it, so it stays unmarked.
TEST_F(PagesDriver, StopInTheSendingDialogSendsNoMoreAndMarksOnlyWhatWasSent) {
  ASSERT_NO_FATAL_FAILURE(Open(false, {"--delay", "1.5"}));
  ASSERT_GE(spam.size(), 3u);
  ShowPage('K', KilledCaption(spam.size()));
  HWND list = ClickFirstRow();
  ASSERT_TRUE(list);
  SendKeys({VK_CONTROL, 'A'});
  ASSERT_TRUE(PumpUntil([&] {
    return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == static_cast<LRESULT>(spam.size());
  }, 5000));
  ASSERT_TRUE(ClickButton(main_, "Send an error"));
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid_, "Sending error messages")) != nullptr; }, 15000))
      << State();
  HWND stop = TSievra::ChildWithText(dlg, "&Stop");
  ASSERT_TRUE(stop);
  HWND rows = nullptr;
  auto checked = [&](int Row) {
    return ((SendMessageA(rows, LVM_GETITEMSTATE, Row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
  };
  ASSERT_TRUE(PumpUntil([&] {
    rows = ShownChildOfClass(dlg, "SysListView32");
    return rows && SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0) >= 1 && checked(0);
  }, 20000)) << "the first error was never ticked; rows: "
               << (rows ? SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0) : -1) << ", dialog shown: "
               << (IsWindow(dlg) && IsWindowVisible(dlg)) << ", texts: " << TSievra::BoxText(dlg)
               << ", shot: " << SaveShot(dlg, "sending-errors-failed")
               << "\n" << State();
  SaveShot(dlg, "sending-errors-running");
  PostMessageA(stop, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] {
    return TSievra::ShownChildWithText(dlg, "Aborted.") && WindowText(stop) == "&Close";
  }, 10000)) << "label and button after the press: " << WindowText(stop);
  // The dialog waits for "&Close" well beyond the time one more mail takes.
  Pump(3000);
  SaveShot(dlg, "sending-errors-aborted");
  EXPECT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg)) << "the dialog closed by itself after the stop";
  EXPECT_TRUE(TSievra::ShownChildWithText(dlg, "Aborted."));
  const int shownRows = static_cast<int>(SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0));
  int ticked = 0;
  for (int r = 0; r < shownRows; ++r) ticked += checked(r) ? 1 : 0;
  PostMessageA(stop, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  // Whatever was under way has had time to arrive.
  Pump(4000);
  int sent = 0;
  while (FileExists(smtp.WorkPath("mail-" + std::to_string(sent + 1) + ".eml"))) ++sent;
  EXPECT_GE(ticked, 1);
  EXPECT_TRUE(sent == ticked || sent == ticked + 1) << sent << " sent, " << ticked << " ticked";
  EXPECT_LT(sent, static_cast<int>(spam.size())) << "the stop did not stop the run";
  EXPECT_EQ(ticked, HeadersWith(killed_, std::string(hnRemove) + ": Y")) << "only messages whose error went out";
  EXPECT_EQ(box.Left(), Bag(ham));
}

// Rescue: the dialog offers the account itself; its OK sends the killed
// message through aiosmtpd into the user's Dovecot mailbox, and the next
// check keeps it in the Inbox (the rescue mark lets it by the filter that
// killed it) and on the server.
TEST_F(PagesDriver, ARescuedMessageIsDeliveredIntoTheMailboxAndKeptAtTheNextCheck) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ShowPage('K', KilledCaption(spam.size()));
  ASSERT_TRUE(ClickFirstRow());
  ASSERT_TRUE(ClickButton(main_, "Rescue message"));
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid_, "Rescue message")) != nullptr; }, 10000));
  ASSERT_TRUE(PumpUntil([&] {
    HWND ok = TSievra::ChildWithText(dlg, "OK");
    return ok && IsWindowEnabled(ok);
  }, 5000)) << "the shown account is ticked";
  ASSERT_TRUE(ClickButton(dlg, "OK"));
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1", 20000));
  const std::string sent = Sent(1);
  const std::vector<std::string> env = Envelope(1);
  ASSERT_EQ(2u, env.size());
  EXPECT_EQ("home@home.example", env[1]) << "to the account itself";
  ASSERT_TRUE(PumpUntil([&] { return box.Left().size() == ham.size() + 1; }, 10000));
  EXPECT_EQ(1u, box.Left().count(sent)) << "delivered as sent";
  ASSERT_TRUE(PumpUntil([&] { return !ShownWindow(pid_, "Rescue message"); }, 10000));
  ASSERT_TRUE(WaitForCommandEnd()) << State();

  // The next check, from the tool bar's Alt key.
  PostMessageA(main_, WM_SYSKEYDOWN, 'C', 1 << 29);
  ShowPage('M', InboxCaption(ham.size() + 1));
  EXPECT_EQ(1u, box.Left().count(sent)) << "kept on the server";
  EXPECT_EQ(ham.size() + 1, box.Left().size());
  EXPECT_EQ(spam.size(), ListFiles(killed_, "*.hdr").size()) << "not killed again";
}

// Each command of the Killed page that shows a short progress window over
// the disabled main window: Rescue and its OK, a complaint and its OK, an
// error message, a friend added with "Rescue message automatically". When
// the progress has gone, the main window is the active window again and a
// key typed goes to it (Alt+M shows the Inbox), not to another program.
TEST_F(PagesDriver, TheMainWindowTakesTheKeysAgainAfterEachProgressWindow) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('K', KilledCaption(spam.size()));
  ASSERT_TRUE(ClickFirstRow());
  int mails = 0;
  // The next mail reached aiosmtpd and the command ended.
  auto mailed = [&]() -> ::testing::AssertionResult {
    ++mails;
    if (!smtp.WaitForLog("MAIL " + std::to_string(mails), 20000))
      return ::testing::AssertionFailure() << "mail " << mails << " never came; " << State();
    if (!WaitForCommandEnd() || !PumpUntil([&] { return !ShownWindow(pid_, "Rescuing messages"); }, 10000))
      return ::testing::AssertionFailure() << "the command did not end; " << State();
    return ::testing::AssertionSuccess();
  };
  // Waits for the dialog of Title and presses its OK once it is enabled.
  auto okIn = [&](const char* Title, const std::function<void(HWND)>& Fill = {}) -> ::testing::AssertionResult {
    HWND dlg = nullptr;
    if (!PumpUntil([&] { return (dlg = ShownWindow(pid_, Title)) != nullptr; }, 15000))
      return ::testing::AssertionFailure() << "no \"" << Title << "\" dialog; " << State();
    Pump(300);
    if (Fill) {
      Fill(dlg);
      return ::testing::AssertionSuccess();
    }
    if (!PumpUntil([&] { return ClickButton(dlg, "OK"); }, 5000))
      return ::testing::AssertionFailure() << "no OK to press in \"" << Title << "\"";
    return ::testing::AssertionSuccess();
  };
  struct TRoad {
    const char* Name;
    std::function<void()> Run;  // from the press on the page to the command's end
  };
  const std::vector<TRoad> roads = {
      {"rescue", [&] {
         ASSERT_TRUE(ClickButton(main_, "Rescue message"));
         ASSERT_TRUE(okIn("Rescue message"));
         ASSERT_TRUE(mailed());
       }},
      {"complaint", [&] {
         ASSERT_TRUE(ClickButton(main_, "Send complaint"));
         ASSERT_TRUE(okIn("Complain", [&](HWND Dlg) { ComplainToOther(Dlg, "abuse@relay.example.com"); }));
         ASSERT_TRUE(mailed());
       }},
      {"error", [&] {
         ASSERT_TRUE(ClickButton(main_, "Send an error"));
         ASSERT_TRUE(mailed());
       }},
      {"friend-rescued", [&] {
         ASSERT_TRUE(ClickButton(main_, "Add a friend"));
         ASSERT_TRUE(okIn("Friend Properties", [&](HWND Dlg) {
           HWND rescue = ChildWindow(Dlg, "Button", "&Rescue message automatically");
           ASSERT_TRUE(rescue);
           ASSERT_EQ(BST_CHECKED, SendMessageA(rescue, BM_GETCHECK, 0, 0));
           ASSERT_TRUE(ClickButton(Dlg, "OK"));
         }));
         ASSERT_TRUE(mailed());
       }},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main_; }, 3000));
    ASSERT_NO_FATAL_FAILURE(road.Run());
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main_; }, 3000))
        << "active: \"" << WindowText(GetForegroundWindow()) << "\"";
    SaveShot(main_, std::string("active-after-") + road.Name);
    SendKeys({VK_MENU, 'M'});
    EXPECT_TRUE(PumpUntil([&] { return TSievra::PageShown(main_, InboxCaption(ham.size())); }, 3000))
        << "Alt+M went elsewhere";
    // Back on the Killed page with its first message, the window active.
    ShowPage('K', KilledCaption(spam.size()));
    ASSERT_TRUE(ClickFirstRow());
  }
}

// A filter from a message through the wizard: Insert on an Inbox message,
// Next on the kind (the sender), Next on its address, Finish; the Inbox is
// filtered again at once, so Ctrl+S selects that message and Shift+Delete
// removes it from the server; the filter is in the filter file after the
// window closed.
TEST_F(PagesDriver, AFilterFromAMessageThroughTheWizardFindsItInTheInbox) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('M', InboxCaption(ham.size()));
  HWND list = ClickFirstRow();
  ASSERT_TRUE(list);
  SendKeys({VK_INSERT});
  HWND wiz = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (wiz = ShownWindow(pid_, "New Filter Wizard")) != nullptr; }, 10000));
  for (const char* step : {"&Next >", "&Next >", "&Finish"}) {
    ASSERT_TRUE(PumpUntil([&] { return ClickButton(wiz, step); }, 5000)) << step;
    Pump(300);
  }
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wiz) || !IsWindowVisible(wiz); }, 10000));
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  SetForegroundWindow(main_);
  Pump(300);
  SendKeys({VK_CONTROL, 'A'});
  ASSERT_TRUE(PumpUntil([&] {
    return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == static_cast<LRESULT>(ham.size());
  }, 5000)) << [&] {
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &gi);
    char cls[64] = {};
    GetClassNameA(gi.hwndFocus, cls, sizeof cls);
    return std::string("focus ") + cls + (gi.hwndFocus == main_ ? " main" : "") + (gi.hwndActive == main_ ? " active" : " other");
  }() << SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) << " fg " << (GetForegroundWindow() == main_) << " "
            << WindowText(GetForegroundWindow()) << (app.Box(pid_) ? TSievra::BoxText(app.Box(pid_)) : std::string("no box"));
  SendKeys({VK_CONTROL, 'S'});
  ASSERT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000))
      << "the refiltered Inbox holds one spam";
  SendKeys({VK_SHIFT, VK_DELETE});
  ASSERT_TRUE(PumpUntil([&] { return box.Left().size() == ham.size() - 1; }, 20000))
      << (app.Box(pid_) ? TSievra::BoxText(app.Box(pid_)) : std::string("no box")) << "\n" << app.Log();
  // The command ends with the list refreshed (a close before that is refused).
  ASSERT_TRUE(PumpUntil([&] { return TSievra::ChildWithText(main_, InboxCaption(ham.size() - 1)) != nullptr; }, 5000));
  std::string gone;
  for (const std::string& h : ham)
    if (!box.Left().count(h)) gone = h;
  ASSERT_FALSE(gone.empty());
  const std::string sender = LowerCase(ExtractEmailAddress(HeaderOf(gone)->From));
  PostMessageA(main_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid_); }, 5000));
  TFilterList saved;
  saved.FileName = app.File("Filters.dat");
  saved.LoadFromFile();
  bool found = false;
  for (const TFilter* f : saved.TypeList(ftSender))
    found = found || (f->Origin == foUser && sender.find(LowerCase(f->Pattern2)) != std::string::npos &&
                      sender.find(LowerCase(f->Pattern1)) != std::string::npos);
  EXPECT_TRUE(found) << "a user's sender filter for " << sender;
}

// An exit asked for while a dialog of the main window is open (the filter
// wizard) waits: the program keeps running and the dialog stays until the
// user ends it; then the program ends by itself, the dialog's Cancel adding
// no filter.
TEST_F(PagesDriver, AnExitWhileTheWizardIsOpenWaitsForItToCloseAndThenEnds) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ShowPage('M', InboxCaption(ham.size()));
  ASSERT_TRUE(ClickFirstRow());
  SendKeys({VK_INSERT});
  HWND wiz = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (wiz = ShownWindow(pid_, "New Filter Wizard")) != nullptr; }, 10000));
  auto senderFilters = [&] {
    TFilterList saved;
    saved.FileName = app.File("Filters.dat");
    saved.LoadFromFile();
    return saved.TypeList(ftSender).size();
  };
  const size_t before = senderFilters();
  PostMessageA(app.Window(pid_), WM_CLOSE, 0, 0);
  Pump(1500);
  EXPECT_TRUE(app.Running(pid_));
  EXPECT_TRUE(IsWindowVisible(wiz)) << "the dialog stays while the exit waits";
  ASSERT_TRUE(ClickButton(wiz, "Cancel"));
  DWORD code = 1;
  ASSERT_TRUE(app.WaitForExit(pid_, 15000, &code)) << State();
  EXPECT_EQ(0u, code);
  EXPECT_EQ(before, senderFilters()) << "Cancel added no filter";
  EXPECT_EQ(box.Left(), Bag(ham));
}

// ---- a viewed message stays as received ----

namespace {

// An HTML-first multipart whose parts are quoted-printable and base64: its
// decoded text differs from the received one on every part.
const char* const kPromo =
    "From: Promo <promo@offers.example>\r\n"
    "To: home@home.example\r\n"
    "Subject: Weekly offers\r\n"
    "Date: Sat, 12 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <promo-1@offers.example>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"sep\"\r\n"
    "\r\n"
    "--sep\r\n"
    "Content-Type: text/html; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<html><body><p>Caf=E9 prices =3D low this week</p></body></html>\r\n"
    "--sep\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "UHJpY2VzIGFyZSBsb3cgdGhpcyB3ZWVrLg==\r\n"
    "--sep--\r\n";

// Line ends as LF and no trailing blank lines, for comparing a body across
// a transfer.
std::string Normalized(std::string S) {
  std::string r;
  for (char c : S)
    if (c != '\r') r += c;
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

}  // namespace

// A check whose second text transfer breaks leaves both messages unjudged;
// the one with a text is viewed (a click, then an arrow key), and the next
// check, which kills it by its sender, keeps the text as received: the
// Killed copy is the Inbox's file byte for byte, and a rescue sends it
// with its parts still encoded.
TEST_F(PagesDriver, AViewedMessageLeftUnjudgedIsKilledAndRescuedAsReceived) {
  SaveLoggingSettings(app.Folder(), [](TSettings& s) {
    s.Skip = false;
    s.ActiveFilters = 254;  // the texts are fetched at the check
  });
  {
    TFilterList filters;
    filters.FileName = app.File("Filters.dat");
    filters.Add(SenderFilterFor("promo@offers.example", faKill));
    filters.Save();
  }
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  ASSERT_FALSE(ham.empty());
  const std::string messages = JMessages({{"uid-1", kPromo}, {"uid-2", ham[0]}});
  pop.SetScenario(JObj({{"messages", messages}, {"drop", JObj({{"RETR 2", JNum(0)}})}}));
  smtp.Start();
  TSeedAccount a;
  a.Port = pop.Port();
  a.SmtpPort = smtp.Port();
  a.CheckTypes = 1 << 0;
  AddPOP3Account(app.Folder(), a);
  pid_ = app.StartRunning();
  ASSERT_TRUE(PumpUntil([&] { return pop.Process().Log().find("RETR 2") != std::string::npos; }, 20000)) << State();
  inbox_ = AccountFolder("Inbox");
  killed_ = AccountFolder("Killed");
  ASSERT_FALSE(inbox_.empty());
  ASSERT_TRUE(PumpUntil([&] { return ListFiles(inbox_, "*.txt").size() == 1; }, 10000)) << State();
  ASSERT_TRUE(WaitForRunEnd(app.Window(pid_))) << State();
  while (HWND b = app.Box(pid_)) {
    TSievra::CloseBox(b);
    Pump(300);
  }
  ASSERT_EQ(2u, ListFiles(inbox_, "*.hdr").size());
  ASSERT_TRUE(ListFiles(killed_, "*.hdr").empty()) << "nothing judged";
  const std::string txtName = JoinPath(inbox_, ListFiles(inbox_, "*.txt")[0]);
  std::string received;
  ASSERT_TRUE(ReadFileBytes(txtName, received));
  ASSERT_NE(std::string::npos, received.find("Caf=E9 prices =3D low")) << received;

  ASSERT_TRUE(app.PickTrayMenu(pid_, 'O'));
  main_ = app.WaitForMainWindow(pid_, 10000);
  ASSERT_TRUE(main_);
  ShowPage('M', InboxCaption(2));
  ASSERT_TRUE(ClickFirstRow());
  Pump(500);
  SendKeys({VK_DOWN});
  Pump(500);
  SendKeys({VK_UP});
  Pump(500);
  std::string now;
  ASSERT_TRUE(ReadFileBytes(txtName, now));
  EXPECT_EQ(received, now) << "viewing writes nothing";

  // The next check, from the tool bar's Alt key: no transfer breaks.
  pop.SetScenario(JObj({{"messages", messages}}));
  PostMessageA(main_, WM_SYSKEYDOWN, 'C', 1 << 29);
  ASSERT_TRUE(PumpUntil([&] { return ListFiles(killed_, "*.txt").size() == 1; }, 20000)) << State();
  ASSERT_TRUE(PumpUntil([&] { return pop.Process().Log().find("QUIT") != std::string::npos; }, 20000));
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  ASSERT_EQ(1u, ListFiles(killed_, "*.hdr").size()) << [&] {
    std::string all;
    for (const std::string& f : ListFiles(killed_, "*.hdr")) {
      std::string t;
      ReadFileBytes(JoinPath(killed_, f), t);
      all += t + "\n";
    }
    return all;
  }();
  std::string kept;
  ASSERT_TRUE(ReadFileBytes(JoinPath(killed_, ListFiles(killed_, "*.txt")[0]), kept));
  EXPECT_EQ(received, kept) << "the Killed copy is the text as received";

  ShowPage('K', KilledCaption(1));
  ASSERT_TRUE(ClickFirstRow());
  Pump(500);
  ASSERT_TRUE(ClickButton(main_, "Rescue message"));
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid_, "Rescue message")) != nullptr; }, 10000));
  ASSERT_TRUE(PumpUntil([&] {
    HWND ok = TSievra::ChildWithText(dlg, "OK");
    return ok && IsWindowEnabled(ok);
  }, 5000));
  ASSERT_TRUE(ClickButton(dlg, "OK"));
  ASSERT_TRUE(PumpUntil([&] { return smtp.Log().find("MAIL 1") != std::string::npos; }, 20000)) << State();
  const std::string sent = Normalized(Sent(1));
  const std::string body = Normalized(received);
  ASSERT_GE(sent.size(), body.size());
  EXPECT_EQ(body, sent.substr(sent.size() - body.size())) << "the rescued mail ends with the text as received:\n"
                                                           << sent;
  EXPECT_NE(std::string::npos, sent.find("boundary=\"sep\"")) << sent;
  ASSERT_TRUE(WaitForCommandEnd()) << State();
}

// ---- one command at a time ----

// Error messages going out to a slow server keep the main window from
// taking commands: Check clicked on the tool bar meanwhile starts no check,
// each spam gets its error message once and is marked.
TEST_F(PagesDriver, CheckClickedWhileErrorMessagesGoOutDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(false, {"--delay", "1.5"}));
  ASSERT_NO_FATAL_FAILURE(SelectAllKilled());
  const size_t checksBefore = ChecksStarted();
  ASSERT_TRUE(ClickButton(main_, "Send an error"));
  ASSERT_TRUE(PumpUntil([&] { return ShownWindow(pid_, "Sending error messages") != nullptr; }, 10000)) << State();
  ASSERT_TRUE(PumpUntil([&] { return smtp.Log().find("MAIL 1") != std::string::npos; }, 20000)) << State();
  ASSERT_GE(spam.size(), 3u) << "more mails go out after the first";
  ClickCheckTool();
  Pump(1000);
  ClickCheckTool();
  ASSERT_TRUE(WaitForCommandEnd(60000)) << "enabled " << IsWindowEnabled(main_) << ", sending "
                                        << (ShownWindow(pid_, "Sending error messages") != nullptr) << ", running "
                                        << app.Running(pid_) << ", smtp: " << smtp.Log() << "\n"
                                        << State();
  Pump(1500);
  EXPECT_EQ(checksBefore, ChecksStarted()) << "no check ran under the sending";
  size_t mails = 0;
  while (FileExists(smtp.WorkPath("mail-" + std::to_string(mails + 1) + ".eml"))) ++mails;
  EXPECT_EQ(spam.size(), mails) << "one error message per spam";
  EXPECT_EQ(static_cast<int>(spam.size()), HeadersWith(killed_, std::string(hnRemove) + ": Y")) << "all marked";
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_TRUE(app.Running(pid_));
}


// A print of the killed messages, the set-up dialog answered with OK, keeps
// the main window from taking commands while it runs: Check clicked on the
// tool bar meanwhile starts no check; the window takes commands again after.
// It needs a default printer (the private CUPS queue of its registration).
TEST_F(PagesDriver, CheckClickedWhileAPrintRunsDoesNothing) {
  if (EnvOr("SIEVRA_CUPS_DIR", "").empty()) GTEST_SKIP() << "no private CUPS server: tools/cups-run starts one";
  // Wine's spooler takes the CUPS queues into the prefix when it loads.
  ASSERT_TRUE(LoadLibraryA("winspool.drv"));
  char device[256] = {};
  ASSERT_GT(GetProfileStringA("windows", "device", "", device, sizeof device), 0u) << "a default printer";
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_NO_FATAL_FAILURE(SelectAllKilled());
  const size_t checksBefore = ChecksStarted();
  PostMessageA(main_, WM_SYSKEYDOWN, static_cast<WPARAM>('P'), 1 << 29);
  HWND setup = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (setup = ShownWindow(pid_, "Print Setup")) != nullptr; }, 10000)) << State();
  Pump(300);
  HWND ok = TSievra::ChildWithText(setup, "OK");
  ASSERT_TRUE(ok);
  PostMessageA(ok, BM_CLICK, 0, 0);
  // From OK on: the dialog goes, the print runs with the window disabled.
  bool disabled = false;
  PumpUntil([&] {
    if (!ShownWindow(pid_, "Print Setup") && !IsWindowEnabled(main_)) disabled = true;
    return disabled;
  }, 10000);
  ASSERT_TRUE(disabled) << "the main window is disabled while the print runs; " << State();
  ClickCheckTool();
  ASSERT_TRUE(WaitForCommandEnd(60000)) << "enabled " << IsWindowEnabled(main_) << "\n" << State();
  Pump(1500);
  EXPECT_EQ(checksBefore, ChecksStarted()) << "no check ran under the print";
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(static_cast<int>(spam.size()), static_cast<int>(ListFiles(killed_, "*.hdr").size())) << "nothing deleted";
  SaveShot(main_, "print-done");
  // The print reached the queue: its job is in the spool folder.
  std::string spool = "Z:" + EnvOr("SIEVRA_CUPS_DIR", "") + "/spool";
  for (char& c : spool)
    if (c == '/') c = '\\';
  EXPECT_FALSE(ListFiles(spool, "d*-001").empty()) << "a print job in the queue";
  EXPECT_TRUE(app.Running(pid_));
}

// ---- an Extended MAPI account ----

// The real Sievra.exe over an Extended MAPI account of the registry: the
// stand-in "mapi32.dll" copied beside the program is loaded in place of
// Wine's own (the test runs with "mapi32=n"), over a store in files (named
// in the environment the copy inherits) seeded with the mixed corpus.
class XMapiPagesDriver : public PagesDriver {
protected:
  XMapiPagesDriver() {
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    EXPECT_TRUE(CopyFileA(JoinPath(ExtractFilePath(own), "mapi32.dll").c_str(), app.File("mapi32.dll").c_str(), FALSE));
  }
  // The transport headers of the store's Inbox messages.
  std::multiset<std::string> StoreHeaders() const {
    std::multiset<std::string> r;
    for (const auto& [n, m] : store.Inbox()) r.insert(m.Get(standin::kTagTransportHeaders));
    return r;
  }
  // Seeds the store with the mixed corpus and adds the account, checked
  // on the given occasions.
  void Seed(uint8_t CheckTypes) {
    for (const std::string& t : Mixed()) {
      std::string headers, body;
      SplitForMapiStore(t, headers, body);
      store.AddMail(headers, body);
      const bool isHam = std::find(ham.begin(), ham.end(), t) != ham.end();
      (isHam ? hamHeaders : spamHeaders).insert(headers);
    }
    TSeedAccount a;
    a.Description = "Outlook";
    a.Password = "pw";  // the stand-in profile's
    a.CheckTypes = CheckTypes;
    AddXMapiAccount(app.Folder(), a, "Outlook");
  }
  // Seeds the store, starts the copy, waits for its start-up check to
  // leave exactly the ham and opens the main window.
  void Open() {
    Seed(1 << 0);
    pid_ = app.StartRunning();
    ASSERT_TRUE(PumpUntil([&] { return StoreHeaders() == hamHeaders; }, 20000)) << State();
    ASSERT_TRUE(app.WaitForLog("Done sending complaints: Outlook", 20000)) << State();
    ASSERT_TRUE(app.PickTrayMenu(pid_, 'O'));
    main_ = app.WaitForMainWindow(pid_, 10000);
    ASSERT_TRUE(main_);
    killed_ = AccountFolder("Killed");
    ASSERT_FALSE(killed_.empty()) << AccountsFolder();
  }

  TStandinStore store;
  std::multiset<std::string> hamHeaders, spamHeaders;
};

// The start-up check kills exactly the spam, each kill kept as a ".msg"
// copy beside its entry; Restore on the Killed page puts the message back
// into the store's Inbox, and the next check keeps it there.
TEST_F(XMapiPagesDriver, TheCheckKillsTheSpamWithACopyEachAndRestorePutsOneBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(std::string::npos, app.Log().find("Unable to initialize MAPI.")) << State();
  EXPECT_EQ(spam.size(), ListFiles(killed_, "*.hdr").size());
  const std::vector<std::string> copies = ListFiles(killed_, "*.msg");
  EXPECT_EQ(spam.size(), copies.size());
  EXPECT_EQ(static_cast<int>(spam.size()), HeadersWith(killed_, std::string(hnAttachment) + ": "));
  for (const std::string& f : ListFiles(killed_, "*.hdr")) {
    std::string hdr;
    ASSERT_TRUE(ReadFileBytes(JoinPath(killed_, f), hdr));
    const size_t at = hdr.find(std::string(hnAttachment) + ": ");
    ASSERT_NE(std::string::npos, at) << f;
    const size_t from = at + std::string(hnAttachment).size() + 2;
    const std::string path = hdr.substr(from, hdr.find('\r', from) - from);
    EXPECT_TRUE(FileExists(path)) << path;
  }

  ShowPage('K', KilledCaption(spam.size()));
  ASSERT_TRUE(ClickFirstRow());
  ASSERT_TRUE(ClickButton(main_, "Rescue message"));
  ASSERT_TRUE(PumpUntil([&] { return store.Inbox().size() == ham.size() + 1; }, 20000)) << State();
  ASSERT_TRUE(WaitForCommandEnd()) << State();
  std::multiset<std::string> back = StoreHeaders();
  for (const std::string& h : hamHeaders) {
    auto at = back.find(h);
    ASSERT_NE(back.end(), at) << "the ham stays";
    back.erase(at);
  }
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ(1u, spamHeaders.count(*back.begin())) << "a killed message came back";
  EXPECT_EQ(nullptr, app.Box(pid_)) << State();

  // The next check, from the tool bar's Alt key: the restored message stays.
  PostMessageA(main_, WM_SYSKEYDOWN, 'C', 1 << 29);
  ShowPage('M', InboxCaption(ham.size() + 1));
  EXPECT_EQ(ham.size() + 1, store.Inbox().size());
  EXPECT_EQ(spam.size(), ListFiles(killed_, "*.hdr").size()) << "not killed again";
}

// "/ONCE" ended between a kill's copy and its delete, before the record of
// the kill was kept: the stand-in's delete is held back, the program ended
// there and the record taken away. The store's fetch rewrote the copy's
// header lines (its own Content-Type), yet the next "/ONCE" knows the copy:
// it deletes the spam again without a second copy and leaves the ham.
TEST_F(XMapiPagesDriver, OnceEndedBetweenACopyAndItsDeleteMakesNoSecondCopy) {
  ASSERT_NO_FATAL_FAILURE(Seed(0));  // "/ONCE" checks it all the same
  const std::string stall = JoinPath(store.Path(), "stall-delete"), stalled = JoinPath(store.Path(), "delete-stalled");
  ASSERT_TRUE(WriteFileBytes(stall, ""));
  DWORD pid = app.Start("/ONCE");
  ASSERT_TRUE(PumpUntil([&] { return FileExists(stalled); }, 30000)) << app.Log();
  app.Kill(pid);
  ASSERT_TRUE(app.WaitForExit(pid, 10000));
  ASSERT_TRUE(RemoveFile(stall));
  EXPECT_EQ(hamHeaders.size() + spamHeaders.size(), store.Inbox().size()) << "nothing deleted yet";

  killed_ = AccountFolder("Killed");
  ASSERT_FALSE(killed_.empty()) << AccountsFolder();
  const std::vector<std::string> first = ListFiles(killed_, "*.hdr");
  ASSERT_EQ(1u, first.size()) << "the copy of the kill that was held back";
  std::string hdr;
  ASSERT_TRUE(ReadFileBytes(JoinPath(killed_, first[0]), hdr));
  const size_t at = hdr.find(std::string(hnUid) + ": ");
  ASSERT_NE(std::string::npos, at) << hdr;
  const std::string uidLine = hdr.substr(at, hdr.find('\n', at) - at);  // with its CR: exact
  // No record of the kill anywhere: the program ended before it was kept.
  const std::string account = ExtractFilePath(ExcludeTrailingPathDelimiter(killed_));
  ASSERT_TRUE(RemoveFile(account + "PendingKills.dat")) << account;
  const std::string id = ExtractFileName(ExcludeTrailingPathDelimiter(account));
  ASSERT_EQ(ERROR_SUCCESS,
            SHDeleteKeyA(HKEY_CURRENT_USER, ("Software\\Tarvane\\Sievra\\Accounts\\" + id + "\\PendingKills").c_str()));
  ASSERT_EQ(std::string::npos, app.Log().find("Deleting again a message killed before")) << app.Log();

  pid = app.Start("/ONCE");
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 60000, &code)) << app.Log();
  EXPECT_EQ(0u, code);
  EXPECT_EQ(hamHeaders, StoreHeaders()) << "the ham stays, the spam is gone";
  EXPECT_EQ(spam.size(), ListFiles(killed_, "*.hdr").size()) << "one copy per spam";
  EXPECT_EQ(spam.size(), ListFiles(killed_, "*.msg").size());
  EXPECT_EQ(1, HeadersWith(killed_, uidLine)) << "no second copy of the message killed before";
  EXPECT_NE(std::string::npos, app.Log().find("Deleting again a message killed before: Outlook")) << app.Log();
}
