// The real Sievra.exe driven from outside under Wine over Dovecot mailboxes
// behind accounts of the registry: the start-up check, a scheduled tick
// with the power events, Check Now and Check All from the tray menu and
// "/ONCE" each leave exactly the ham on the server; the icon and its tip
// follow the run.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <set>
#include <string>
#include <vector>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/CorpusMail.h"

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

void ClickAt(HWND Window, int X, int Y) {
  POINT p{X, Y};
  ClientToScreen(Window, &p);
  SetCursorPos(p.x, p.y);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof in[0]);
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
