// The real Sievra.exe driven from outside under Wine while requests come
// from outside the window the user works in: the timer's purge question,
// a check from the tray menu, the tray icon, a second copy. What runs
// decides what such a request may start: a main window opened under the
// timer's work waits for it, an open window comes forward instead of
// opening twice, and nothing frees what an open window shows. And the
// activation after a window that hid its owner: the main window gets it
// back, not another program.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "services/Templates.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/app/ProgramTest.h"
#include "tests/support/TestSupport.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

const UINT kInvoke = RegisterWindowMessageA("InvokeSievra");
const char* const kAccessPassword = "open sesame";
const char* const kPurgeQuestion = "old messages in the Killed mail folders";

struct TWindowSearch {
  DWORD Pid;
  std::function<bool(HWND)> Match;
  std::vector<HWND> Found;
};

BOOL CALLBACK MatchTopLevel(HWND W, LPARAM L) {
  auto* s = reinterpret_cast<TWindowSearch*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(W, &pid);
  if (pid == s->Pid && IsWindowVisible(W) && s->Match(W)) s->Found.push_back(W);
  return TRUE;
}

// The shown top-level windows of Pid that Match accepts.
std::vector<HWND> ShownTopLevels(DWORD Pid, const std::function<bool(HWND)>& Match) {
  TWindowSearch s{Pid, Match, {}};
  EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&s));
  return s.Found;
}

std::vector<HWND> Titled(DWORD Pid, const std::string& Title) {
  return ShownTopLevels(Pid, [&](HWND W) { return WindowText(W) == Title; });
}

// The access-password dialogs: shown windows with an edit that hides what
// is typed (the settings dialog, which has one for the password to set,
// aside).
std::vector<HWND> PasswordDialogs(DWORD Pid) {
  return ShownTopLevels(Pid, [](HWND W) {
    if (WindowText(W) == "Settings") return false;
    for (HWND e = FindWindowExA(W, nullptr, "Edit", nullptr); e; e = FindWindowExA(W, e, "Edit", nullptr))
      if (GetWindowLongA(e, GWL_STYLE) & ES_PASSWORD) return true;
    return false;
  });
}

void TypeChars(HWND To, const std::string& Text) {
  for (char c : Text) PostMessageA(To, WM_CHAR, static_cast<unsigned char>(c), 1);
}

bool ServerLogged(TScriptedMailServer& Server, const std::string& Text, int Ms = 20000) {
  return PumpUntil([&] { return Server.Process().Log().find(Text) != std::string::npos; }, Ms);
}

// Every file of Folder dated Days back.
void AgeFiles(const std::string& Folder, int Days) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(Days) * 24ULL * 3600ULL * 10000000ULL;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  for (const std::string& f : ListFiles(Folder, "*.*")) {
    HANDLE h = CreateFileA(JoinPath(Folder, f).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    SetFileTime(h, &ft, &ft, &ft);
    CloseHandle(h);
  }
}

// The settings dialog's template list (filled) and its Edit button.
struct TTemplateControls {
  HWND list = nullptr, edit = nullptr;
};
BOOL CALLBACK FindTemplateControls(HWND H, LPARAM L) {
  auto* f = reinterpret_cast<TTemplateControls*>(L);
  char cls[32] = {};
  GetClassNameA(H, cls, sizeof cls);
  if (lstrcmpiA(cls, "ListBox") == 0 && SendMessageA(H, LB_GETCOUNT, 0, 0) > 0) f->list = H;
  if (WindowText(H) == "&Edit...") f->edit = H;
  return TRUE;
}

class OutsideRequests : public TProgramTest {
protected:
  // Killed copies of the one account, their files dated Days back.
  void SeedKilled(int Count, int Days) {
    SetProgramFolder(app.Folder());
    TFilterList filters;
    TAccountList list;
    list.Initialize(&filters);
    ASSERT_EQ(1, list.Count());
    TAccount& a = list[0];
    for (int i = 0; i < Count; ++i) {
      auto m = std::make_unique<TEmail>();
      m->Headers.Add("From: Spammer " + std::to_string(i) + " <spam" + std::to_string(i) + "@far.example>");
      m->Headers.Add("To: home@home.example");
      m->Headers.Add("Subject: Old offer " + std::to_string(i));
      m->Headers.Add("X-Sievra-UID: old-" + std::to_string(i));
      m->Text = {"An old offer nobody wanted."};
      m->TextState = tsFetched;
      m->TextLoaded = true;
      const int k = a.Killed.Add(std::move(m));
      a.Killed[static_cast<size_t>(k)]->Save();
    }
    killed_ = a.Killed.Folder();
    ASSERT_EQ(static_cast<size_t>(Count), KilledCopies()) << killed_;
    AgeFiles(killed_, Days);
  }
  size_t KilledCopies() const { return ListFiles(killed_, "*.hdr").size(); }
  // The shown purge question of Pid, or null.
  HWND PurgeQuestion(DWORD Pid) const {
    HWND box = app.Box(Pid);
    return box && TSievra::BoxText(box).find(kPurgeQuestion) != std::string::npos ? box : nullptr;
  }
  HWND WaitForPurgeQuestion(DWORD Pid, int Ms) const {
    HWND q = nullptr;
    PumpUntil([&] { return (q = PurgeQuestion(Pid)) != nullptr; }, Ms);
    return q;
  }
  // A second copy started with Args hands its request over and ends.
  ::testing::AssertionResult SecondCopy(const std::string& Args) {
    const DWORD second = app.Start(Args);
    DWORD code = 0;
    if (!app.WaitForExit(second, 20000, &code)) return ::testing::AssertionFailure() << "the second copy runs on";
    return ::testing::AssertionSuccess();
  }
  // The last tip the tray icon of App was given.
  std::string LastTip(HWND App) const {
    const auto records = trayHost->Of(App);
    return records.empty() ? std::string() : records.back().Tip;
  }

  std::string killed_;
};

// The timer asks whether to delete old killed copies; meanwhile the tray
// icon opens the main window, which shows one of them. The window waits
// for the question; a Yes then deletes nothing while the window is open,
// the copy shown can be viewed in detail, and once the window is closed a
// later tick asks again and a Yes deletes them.
TEST_F(OutsideRequests, ThePurgeQuestionAnsweredWithTheMainWindowOpenWaitsForItToClose) {
  Seed([](TSettings& s) {
    s.AutoPurge = true;
    s.AutoPurgeDays = 30;
    s.AutoPurgePrompt = true;
  });
  SeedHandAccount();
  ASSERT_NO_FATAL_FAILURE(SeedKilled(2, 60));
  ASSERT_EQ(2u, KilledCopies());
  const DWORD pid = app.Start();
  // The question of the start-up goes unanswered: it closes by itself
  // after its time, and the check timer asks again.
  HWND question = WaitForPurgeQuestion(pid, 20000);
  ASSERT_TRUE(question) << app.Log();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(question) || !IsWindowVisible(question); }, 45000));
  ASSERT_TRUE(app.WaitForLog("[Init: Done]", 10000)) << app.Log();
  question = WaitForPurgeQuestion(pid, 20000);
  ASSERT_TRUE(question) << "the check timer did not ask\n" << app.Log();

  TSievra::TrayCallback(app.Window(pid), WM_LBUTTONDBLCLK);
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  Pump(1000);
  ASSERT_TRUE(TSievra::PageShown(main, "    Killed Mail  (2 messages)"));
  SaveShot(main, "purge-question-over-the-main-window");
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes commands inside the timer's question";

  PostMessageA(ChildWindow(question, "Button", "&Yes"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !PurgeQuestion(pid); }, 5000));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 10000)) << "the main window stays off";
  EXPECT_EQ(2u, KilledCopies()) << "copies deleted under the open main window";

  // The copy the Killed page selected, in detail.
  HWND details = ShownChild(main, "View details");
  ASSERT_TRUE(details);
  PostMessageA(details, BM_CLICK, 0, 0);
  Pump(1500);
  ASSERT_TRUE(app.Running(pid)) << "the program ended";
  EXPECT_FALSE(app.Box(pid)) << TSievra::BoxText(app.Box(pid));
  EXPECT_TRUE(TSievra::PageShown(main, "    Killed Mail  (2 messages)"));
  SaveShot(main, "purge-question-answered-details");
  EXPECT_FALSE(FileExists(app.File("Sievra.err")));

  // Closed: a later tick asks again, and now Yes deletes.
  ASSERT_TRUE(app.CloseMain(pid, main));
  question = WaitForPurgeQuestion(pid, 20000);
  ASSERT_TRUE(question) << "not asked again\n" << app.Log();
  PostMessageA(ChildWindow(question, "Button", "&Yes"), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return KilledCopies() == 0; }, 10000));
  End(pid);
}

// A check from the tray menu stalls at the server; the main window opened
// meanwhile shows the progress over it and takes no click until the check
// ends; then the same click switches the page.
TEST_F(OutsideRequests, AWindowOpenedDuringACheckAnswersOnlyAfterIt) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: Ann <ann@example.com>", "Subject: hi", "",
                                                                 "Hello."})}})},
                        {"stall", JObj({{"UIDL", JNum(6)}})}}));
  Seed();
  SeedHandAccount(pop.Port());
  const DWORD pid = app.StartRunning();
  ASSERT_TRUE(app.PickTrayMenu(pid, 'l'));
  ASSERT_TRUE(ServerLogged(pop, "UIDL")) << app.Log();
  TSievra::TrayCallback(app.Window(pid), WM_LBUTTONDBLCLK);
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  HWND progress = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (progress = ShownWindow(pid, "Checking e-mail")) != nullptr; }, 5000));
  EXPECT_EQ(GetWindow(progress, GW_OWNER), main) << "the progress is not over the main window";
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes commands during the check";
  SaveShot(main, "main-window-opened-during-a-check");

  HWND filters = ShownChild(main, "&Filters");
  ASSERT_TRUE(filters);
  ASSERT_TRUE(TSievra::PageShown(main, "    Killed Mail"));
  ClickAt(filters, 10, 10);
  Pump(800);
  EXPECT_FALSE(TSievra::PageShown(main, "    Filters")) << "a command ran inside the check";
  ASSERT_TRUE(ShownWindow(pid, "Checking e-mail")) << "the check ended before the click";

  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 30000)) << "the window stays off";
  ClickAt(filters, 10, 10);
  EXPECT_TRUE(PumpUntil([&] { return TSievra::PageShown(main, "    Filters"); }, 5000)) << "the window does not answer";
  ASSERT_TRUE(app.CloseMain(pid, main));
  End(pid);
}

// "SETTINGS" from a second copy while a dialog of the main window is open:
// the dialog comes forward, no second settings dialog opens over it, and
// the one open still saves what it shows. The print set-up dialog is among
// them beside a private CUPS server (tools/cups-run; the plain prefix has
// no printer, so Print is off there): the request leaves its choice as it
// was, and its OK then prints.
TEST_F(OutsideRequests, SettingsFromASecondCopyBringsTheOpenDialogForward) {
  const std::string cups = EnvOr("SIEVRA_CUPS_DIR", "");
  // Wine's spooler takes the CUPS queues into the prefix when it loads.
  if (!cups.empty()) ASSERT_TRUE(LoadLibraryA("winspool.drv"));
  Seed();
  SeedHandAccount();
  // A killed message for the print.
  ASSERT_NO_FATAL_FAILURE(SeedKilled(1, 0));
  // A complaint template for the editor.
  SetProgramFolder(app.Folder());
  ForceDirectories(app.File("Complaints"));
  {
    TTemplate t;
    t.Name = "Plain";
    t.Subject = "Spam";
    t.SaveToFile();
  }
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  Pump(500);

  struct TRow {
    const char* Name;
    std::function<HWND()> Open;     // the dialog that is to come forward
    std::function<void(HWND)> Close;
    size_t SettingsDialogs;         // shown while it is open
  };
  auto cancel = [](HWND Dlg) { PostMessageA(ChildWindow(Dlg, "Button", "Cancel"), BM_CLICK, 0, 0); };
  HWND settings = nullptr;
  const std::vector<TRow> rows = {
      {"the settings dialog",
       [&]() -> HWND {
         TSievra::Alt(main, 'T');
         PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000);
         return settings;
       },
       cancel, 1},
      {"the template editor over the settings dialog",
       [&]() -> HWND {
         TSievra::Alt(main, 'T');
         if (!PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000)) return nullptr;
         HWND list = nullptr;
         // The template list and its Edit button lie on a sheet of the dialog.
         TTemplateControls f;
         EnumChildWindows(settings, &FindTemplateControls, reinterpret_cast<LPARAM>(&f));
         list = f.list;
         if (!list || !f.edit) return nullptr;
         SendMessageA(list, LB_SETCURSEL, 0, 0);
         PostMessageA(f.edit, BM_CLICK, 0, 0);
         HWND editor = nullptr;
         PumpUntil([&] {
           for (HWND w : ShownTopLevels(pid, [&](HWND W) { return GetWindow(W, GW_OWNER) == settings; })) editor = w;
           return editor != nullptr;
         }, 10000);
         return editor;
       },
       [&](HWND Editor) {
         PostMessageA(ChildWindow(Editor, "Button", "Cancel"), BM_CLICK, 0, 0);
         PumpUntil([&] { return !IsWindowVisible(Editor); }, 5000);
         PostMessageA(ChildWindow(settings, "Button", "Cancel"), BM_CLICK, 0, 0);
       },
       1},
      {"a new filter from the Filters page",
       [&]() -> HWND {
         TSievra::Alt(main, 'F');
         if (!PumpUntil([&] { return TSievra::PageShown(main, "    Filters"); }, 5000)) return nullptr;
         HWND add = ShownChild(main, "Add");
         if (!add) return nullptr;
         PostMessageA(add, BM_CLICK, 0, 0);
         HWND dlg = nullptr;
         PumpUntil([&] {
           for (HWND w : ShownTopLevels(pid, [&](HWND W) { return W != main && GetWindow(W, GW_OWNER) == main; }))
             dlg = w;
           return dlg != nullptr;
         }, 10000);
         return dlg;
       },
       cancel, 0},
  };
  std::vector<TRow> all = rows;
  HWND landscape = nullptr;
  if (!cups.empty())
    all.push_back(
        {"the print set-up dialog",
         [&]() -> HWND {
           if (!TSievra::ShowPage(main, 'K', "    Killed Mail  (1 messages)")) return nullptr;
           TSievra::Alt(main, 'P');
           HWND setup = nullptr;
           PumpUntil([&] { return (setup = ShownWindow(pid, "Print Setup")) != nullptr; }, 10000);
           if (!setup) return nullptr;
           // A choice of the user's: landscape (the dialog's second orientation).
           landscape = GetDlgItem(setup, rad2);
           EXPECT_TRUE(landscape && IsWindowEnabled(landscape)) << "no landscape choice in the print set-up dialog";
           if (landscape) PostMessageA(landscape, BM_CLICK, 0, 0);
           Pump(300);
           return setup;
         },
         [&](HWND Setup) {
           SaveShot(Setup, "print-setup-after-a-settings-request");
           if (landscape) EXPECT_EQ(BST_CHECKED, SendMessageA(landscape, BM_GETCHECK, 0, 0)) << "the choice went";
           PostMessageA(ChildWindow(Setup, "Button", "OK"), BM_CLICK, 0, 0);
           // The print runs with the window disabled and reaches the queue.
           std::string spool = "Z:" + cups + "/spool";
           for (char& c : spool)
             if (c == '/') c = '\\';
           EXPECT_TRUE(PumpUntil([&] { return !ListFiles(spool, "d*-001").empty(); }, 30000)) << "nothing printed";
           ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(Setup) && IsWindowEnabled(main); }, 30000));
           // Then a request answers as usual: the settings open.
           ASSERT_TRUE(SecondCopy("SETTINGS"));
           HWND settings = nullptr;
           EXPECT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000))
               << "no settings after the print";
           if (settings) PostMessageA(ChildWindow(settings, "Button", "Cancel"), BM_CLICK, 0, 0);
         },
         0});
  for (const TRow& row : all) {
    SCOPED_TRACE(row.Name);
    HWND dlg = row.Open();
    ASSERT_TRUE(dlg);
    Pump(300);
    ASSERT_TRUE(SecondCopy("SETTINGS"));
    Pump(1500);
    ASSERT_TRUE(app.Running(pid)) << "the program ended";
    EXPECT_EQ(row.SettingsDialogs, Titled(pid, "Settings").size()) << "a settings dialog opened over the dialog";
    EXPECT_TRUE(IsWindowVisible(dlg)) << "the dialog went";
    EXPECT_EQ(dlg, GetForegroundWindow()) << "the dialog is not in front";
    EXPECT_FALSE(app.Box(pid)) << TSievra::BoxText(app.Box(pid));
    row.Close(dlg);
    ASSERT_TRUE(PumpUntil([&] { return Titled(pid, "Settings").empty() && IsWindowEnabled(main); }, 10000));
  }

  // The settings dialog's values survive a request: OK stores what it shows.
  DeleteSettingsValue("FontSize");
  TSievra::Alt(main, 'T');
  ASSERT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000));
  ASSERT_TRUE(SecondCopy("SETTINGS"));
  Pump(1000);
  EXPECT_EQ(1u, Titled(pid, "Settings").size());
  PostMessageA(ChildWindow(settings, "Button", "OK"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Titled(pid, "Settings").empty(); }, 10000));
  Pump(500);
  EXPECT_TRUE(Titled(pid, "Settings").empty()) << "a second settings dialog came after the first";
  std::string stored;
  EXPECT_TRUE(ReadSettingsValue("FontSize", stored)) << "OK stored nothing";
  ASSERT_TRUE(app.CloseMain(pid, main));
  End(pid);
}

// With the access password on: while its box is up, "SETTINGS" from a
// second copy brings that box forward instead of a second one; once the
// window is open, menu Open and "SETTINGS" ask for no password, and the
// latter opens the settings of the open window.
TEST_F(OutsideRequests, ThePasswordIsAskedOnceWhateverComesMeanwhile) {
  Seed([](TSettings& s) {
    s.UsePassword = true;
    s.SetPlainPassword(kAccessPassword);
  });
  SeedHandAccount();
  const DWORD pid = app.StartRunning();
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  std::vector<HWND> boxes;
  ASSERT_TRUE(PumpUntil([&] { return !(boxes = PasswordDialogs(pid)).empty(); }, 10000));
  ASSERT_TRUE(SecondCopy("SETTINGS"));
  Pump(1500);
  EXPECT_EQ(1u, PasswordDialogs(pid).size()) << "a second password box";
  EXPECT_EQ(boxes.front(), GetForegroundWindow()) << "the password box is not in front";
  HWND dlg = boxes.front();
  HWND edit = nullptr;
  for (HWND e = FindWindowExA(dlg, nullptr, "Edit", nullptr); e; e = FindWindowExA(dlg, e, "Edit", nullptr))
    if (GetWindowLongA(e, GWL_STYLE) & ES_PASSWORD) edit = e;
  ASSERT_TRUE(edit);
  TypeChars(edit, kAccessPassword);
  HWND ok = ChildWindow(dlg, "Button", "OK");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(ok) != 0; }, 5000));
  PostMessageA(ok, BM_CLICK, 0, 0);
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  Pump(1000);
  EXPECT_TRUE(PasswordDialogs(pid).empty()) << "a password box stayed behind";
  EXPECT_TRUE(Titled(pid, "Settings").empty()) << "the settings opened from a request the box took";

  // The window open: no road asks again.
  EXPECT_TRUE(app.PickTrayMenu(pid, 'O'));
  Pump(1000);
  EXPECT_TRUE(PasswordDialogs(pid).empty()) << "menu Open asked with the window open";
  ASSERT_TRUE(SecondCopy("SETTINGS"));
  HWND settings = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000));
  EXPECT_TRUE(PasswordDialogs(pid).empty()) << "\"SETTINGS\" asked with the window open";
  if (settings) {
    PostMessageA(ChildWindow(settings, "Button", "Cancel"), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Titled(pid, "Settings").empty(); }, 10000));
  }
  // A tray double-click raises the open window.
  SetForegroundWindow(trayHost->Handle());
  TSievra::TrayCallback(app.Window(pid), WM_LBUTTONDBLCLK);
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }, 5000)) << "the main window stays behind";
  ASSERT_TRUE(app.CloseMain(pid, main));
  End(pid);
}

// Suspended by a second copy while a check runs, then resumed after it:
// the tray icon tells of the suspension while it lasts and of neither the
// suspension nor the check afterwards.
TEST_F(OutsideRequests, SuspendDuringACheckLeavesOneIconOnTop) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: Ann <ann@example.com>", "Subject: hi", "",
                                                                 "Hello."})}})}}));
  Seed();
  SeedHandAccount(pop.Port());
  const DWORD pid = app.StartRunning();
  const HWND window = app.Window(pid);
  // A first check brings the message: the second finds nothing new.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'l'));
  ASSERT_TRUE(ServerLogged(pop, "QUIT")) << app.Log();
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) != "Sievra is checking e-mail."; }, 10000));
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: Ann <ann@example.com>", "Subject: hi", "",
                                                                 "Hello."})}})},
                        {"stall", JObj({{"UIDL", JNum(4)}})}}));
  Pump(500);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'l'));
  ASSERT_TRUE(ServerLogged(pop, "UIDL")) << app.Log();
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) == "Sievra is checking e-mail."; }, 5000)) << LastTip(window);
  ASSERT_TRUE(SecondCopy("SUSPEND"));
  EXPECT_TRUE(PumpUntil([&] { return LastTip(window) == "Sievra is suspended."; }, 5000)) << LastTip(window);
  // The check ends (the server's log, begun anew with the scenario, holds
  // the second session's end).
  ASSERT_TRUE(ServerLogged(pop, "CLOSED", 30000)) << pop.Process().Log() << "\n" << app.Log();
  Pump(1500);
  EXPECT_EQ("Sievra is suspended.", LastTip(window)) << "after the check";
  ASSERT_TRUE(SecondCopy("RESUME"));
  Pump(1500);
  const std::string tip = LastTip(window);
  EXPECT_NE("Sievra is suspended.", tip);
  EXPECT_NE("Sievra is checking e-mail.", tip);
  End(pid);
}

// A rectangle another process's window answers Msg with (a tool button's,
// a list row's), in that window's client area; empty when it gave none.
RECT RemoteRect(DWORD Pid, HWND W, UINT Msg, WPARAM Wp) {
  RECT r{};
  HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Pid);
  if (!p) return r;
  if (void* remote = VirtualAllocEx(p, nullptr, sizeof r, MEM_COMMIT, PAGE_READWRITE)) {
    WriteProcessMemory(p, remote, &r, sizeof r, nullptr);
    DWORD_PTR ok = 0;
    SendMessageTimeoutA(W, Msg, Wp, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &ok);
    if (ok) ReadProcessMemory(p, remote, &r, sizeof r, nullptr);
    VirtualFreeEx(p, remote, 0, MEM_RELEASE);
  }
  CloseHandle(p);
  return r;
}

// The main window's Suspend tool button shows the state of checking: down
// while it is suspended (by the open window itself, or by the user), up
// and drawn without a frame while it is not, whichever road changed it:
// its own click, its Alt key, a second copy.
TEST_F(OutsideRequests, TheSuspendButtonIsDownOnlyWhileCheckingIsSuspended) {
  Seed();
  SeedHandAccount();
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  const HWND window = app.Window(pid);
  Pump(800);
  HWND tools = ShownChildOfClass(main, "ToolbarWindow32");
  ASSERT_TRUE(tools);
  constexpr int kSuspend = 3;  // Check, Check All, a separator, Suspend
  constexpr WPARAM kSuspendId = 100 + kSuspend;
  const RECT button = RemoteRect(pid, tools, TB_GETITEMRECT, kSuspend);
  ASSERT_GT(button.right - button.left, 10);
  auto down = [&] { return SendMessageA(tools, TB_ISBUTTONCHECKED, kSuspendId, 0) != 0; };
  // Whether the button's edge is drawn: a pixel of its border that is not
  // the tool bar's own colour (taken beside the last button).
  auto framed = [&](const std::string& Shot) {
    POINT away{button.right + 300, button.bottom + 200};
    ClientToScreen(main, &away);
    SetCursorPos(away.x, away.y);  // no hot frame under the mouse
    Pump(400);
    POINT o{0, 0};
    ClientToScreen(tools, &o);
    RECT client{};
    GetClientRect(tools, &client);
    const RECT area{o.x, o.y, o.x + client.right, o.y + client.bottom};
    const std::vector<uint32_t> px = ScreenArea(area);
    const int w = client.right;
    SaveShot(tools, Shot);
    if (px.size() != static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom)) return true;
    const uint32_t back = px[static_cast<size_t>((client.bottom / 2) * w + client.right - 3)] & 0xffffff;
    int edge = 0;
    for (int x = button.left + 2; x < button.right - 2; ++x)
      for (int y : {static_cast<int>(button.top), static_cast<int>(button.bottom) - 1})
        edge += (px[static_cast<size_t>(y * w + x)] & 0xffffff) != back;
    for (int y = button.top + 2; y < button.bottom - 2; ++y)
      for (int x : {static_cast<int>(button.left), static_cast<int>(button.right) - 1})
        edge += (px[static_cast<size_t>(y * w + x)] & 0xffffff) != back;
    return edge > 0;
  };
  // Opened, the window suspends checking.
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) == "Sievra is suspended."; }, 5000)) << LastTip(window);
  EXPECT_TRUE(down());
  EXPECT_TRUE(framed("suspend-button-window-open"));
  // Its click resumes checking: the button is up, without a frame.
  SetForegroundWindow(main);
  ClickAt(tools, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) != "Sievra is suspended."; }, 5000));
  EXPECT_FALSE(down());
  EXPECT_FALSE(framed("suspend-button-after-its-click"));
  // Alt+N suspends again.
  TSievra::Alt(main, 'N');
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) == "Sievra is suspended."; }, 5000));
  EXPECT_TRUE(down());
  EXPECT_TRUE(framed("suspend-button-after-alt-n"));
  // A second copy resumes.
  ASSERT_TRUE(SecondCopy("RESUME"));
  ASSERT_TRUE(PumpUntil([&] { return LastTip(window) != "Sievra is suspended."; }, 5000));
  EXPECT_FALSE(down());
  EXPECT_FALSE(framed("suspend-button-after-resume"));
  End(pid);
}

// The filter wizard hides itself for the advanced dialog; after its OK
// the main window is active again (keys go to it), not another program's
// window.
TEST_F(OutsideRequests, TheMainWindowIsActiveAgainAfterTheWizardsAdvancedDialog) {
  Seed();
  SeedHandAccount();
  ASSERT_NO_FATAL_FAILURE(SeedKilled(1, 0));
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  Pump(800);
  ASSERT_TRUE(TSievra::PageShown(main, "    Killed Mail  (1 messages)"));
  SetForegroundWindow(main);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }, 3000));
  HWND add = ShownChild(main, "Add a filter");
  ASSERT_TRUE(add);
  PostMessageA(add, BM_CLICK, 0, 0);
  HWND wizard = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (wizard = ShownWindow(pid, "New Filter Wizard")) != nullptr; }, 10000));
  Pump(300);
  for (int i = 0; i < 2; ++i) {
    HWND next = ChildWindow(wizard, "Button", "&Next >");
    ASSERT_TRUE(next) << i;
    PostMessageA(next, BM_CLICK, 0, 0);
    Pump(500);
  }
  HWND advanced = ChildWindow(wizard, "Button", "&Advanced...");
  ASSERT_TRUE(advanced && IsWindowVisible(advanced));
  PostMessageA(advanced, BM_CLICK, 0, 0);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid, "Sender filter")) != nullptr; }, 10000));
  Pump(300);
  PostMessageA(ChildWindow(dlg, "Button", "OK"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(dlg) && !IsWindowVisible(wizard); }, 10000));
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }, 3000))
      << "active: " << WindowText(GetForegroundWindow());
  EXPECT_FALSE(app.Box(pid)) << TSievra::BoxText(app.Box(pid));
  End(pid);
}

}  // namespace
