// The real Sievra.exe driven from outside under Wine along the roads a user
// takes to its windows: every road to the main window asks for the access
// password exactly once, the check's progress dialog outlives the main
// window that first owned it, dialogs open over the main window, Account
// Properties paints, and the message lists name only messages that exist
// while a stalled check changes the Inbox under them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "rtl/SysUtils.h"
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

struct TWindowSearch {
  DWORD Pid;
  std::function<bool(HWND)> Match;
  HWND Found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND W, LPARAM L) {
  auto* s = reinterpret_cast<TWindowSearch*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(W, &pid);
  if (pid != s->Pid || !IsWindowVisible(W) || !s->Match(W)) return TRUE;
  s->Found = W;
  return FALSE;
}

// A shown top-level window of Pid that Match accepts, or null.
HWND ShownTopLevel(DWORD Pid, const std::function<bool(HWND)>& Match) {
  TWindowSearch s{Pid, Match};
  EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&s));
  return s.Found;
}

std::string ClassOf(HWND W) {
  char c[64] = {};
  GetClassNameA(W, c, sizeof c);
  return c;
}

// The access-password dialog: the shown window with an edit that hides
// what is typed.
HWND PasswordDialog(DWORD Pid) {
  return ShownTopLevel(Pid, [](HWND W) {
    for (HWND e = FindWindowExA(W, nullptr, "Edit", nullptr); e; e = FindWindowExA(W, e, "Edit", nullptr))
      if (GetWindowLongA(e, GWL_STYLE) & ES_PASSWORD) return true;
    return false;
  });
}

// The pop-up window after a check: the shown window with "&Open" and "&Close".
HWND PopUpWindow(DWORD Pid) {
  return ShownTopLevel(Pid, [](HWND W) {
    return ChildWindow(W, "Button", "&Open") && ChildWindow(W, "Button", "&Close");
  });
}

void TypeChars(HWND To, const std::string& Text) {
  for (char c : Text) PostMessageA(To, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// What the screen shows of W's client area (32-bit pixels, top row
// first), as the user sees it; also left in the review folder as a PNG.
std::vector<uint32_t> ScreenPixels(HWND W, const std::string& ReviewName) {
  RECT r{};
  GetClientRect(W, &r);
  POINT at{0, 0};
  ClientToScreen(W, &at);
  const RECT area{at.x, at.y, at.x + r.right - r.left, at.y + r.bottom - r.top};
  std::vector<uint32_t> pixels = ScreenArea(area);
  WritePng(JoinPath(ReviewFolder(), ReviewName), pixels, area.right - area.left, area.bottom - area.top);
  return pixels;
}

// The share of black pixels.
double BlackShare(const std::vector<uint32_t>& Pixels) {
  if (Pixels.empty()) return 1.0;
  size_t black = 0;
  for (uint32_t p : Pixels) black += (p & 0xFFFFFF) == 0 ? 1 : 0;
  return static_cast<double>(black) / static_cast<double>(Pixels.size());
}

// The centre of a window's frame.
POINT CentreOf(HWND W) {
  RECT r{};
  GetWindowRect(W, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

BOOL CALLBACK MatchShownList(HWND H, LPARAM L) {
  if (ClassOf(H) != WC_LISTVIEWA || !IsWindowVisible(H)) return TRUE;
  *reinterpret_cast<HWND*>(L) = H;
  return FALSE;
}

// The list of the page shown.
HWND ShownList(HWND Main) {
  HWND found = nullptr;
  EnumChildWindows(Main, &MatchShownList, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits for a line of the server's log, handling this thread's messages
// meanwhile: the program's tray requests go to the tray host on it.
bool ServerLogged(TScriptedMailServer& Server, const std::string& Text, int Ms = 20000) {
  return PumpUntil([&] { return Server.Process().Log().find(Text) != std::string::npos; }, Ms);
}

enum class TAnswer { Right, Wrong, Cancel };
const char* AnswerName(TAnswer A) { return A == TAnswer::Right ? "right" : A == TAnswer::Wrong ? "wrong" : "Cancel"; }

class WindowRoads : public TProgramTest {
protected:
  // Answers the password dialog: the right password, a wrong one (the
  // refusal read and closed, then Cancel) or Cancel.
  ::testing::AssertionResult Answer(DWORD Pid, HWND Dlg, TAnswer A) {
    HWND edit = nullptr;
    for (HWND e = FindWindowExA(Dlg, nullptr, "Edit", nullptr); e; e = FindWindowExA(Dlg, e, "Edit", nullptr))
      if (GetWindowLongA(e, GWL_STYLE) & ES_PASSWORD) edit = e;
    HWND ok = ChildWindow(Dlg, "Button", "OK"), cancel = ChildWindow(Dlg, "Button", "Cancel");
    if (!edit || !ok || !cancel) return ::testing::AssertionFailure() << "not the password dialog";
    if (A == TAnswer::Cancel) {
      PostMessageA(cancel, BM_CLICK, 0, 0);
      return ::testing::AssertionSuccess();
    }
    SetForegroundWindow(Dlg);
    TypeChars(edit, A == TAnswer::Right ? kAccessPassword : "not it");
    if (!PumpUntil([&] { return IsWindowEnabled(ok) != 0; }, 5000))
      return ::testing::AssertionFailure() << "OK stayed off";
    PostMessageA(ok, BM_CLICK, 0, 0);
    if (A == TAnswer::Right) return ::testing::AssertionSuccess();
    HWND box = app.WaitForBox(Pid, 5000);
    if (!box) return ::testing::AssertionFailure() << "no refusal";
    const std::string text = TSievra::BoxText(box);
    TSievra::CloseBox(box);
    if (text.find("The password is incorrect.") == std::string::npos)
      return ::testing::AssertionFailure() << text;
    if (!PumpUntil([&] { return !app.Box(Pid); }, 5000)) return ::testing::AssertionFailure() << "the box stayed";
    if (!IsWindow(Dlg) || !IsWindowVisible(Dlg)) return ::testing::AssertionFailure() << "the dialog went";
    PostMessageA(cancel, BM_CLICK, 0, 0);
    return ::testing::AssertionSuccess();
  }
};

// With the access password on, each road to the main window shows the
// password dialog once: the right password opens the window (on the
// settings dialog for the settings roads), a wrong one or Cancel leaves it
// closed, and no road asks a second time or opens it anyway.
TEST_F(WindowRoads, EveryRoadToTheMainWindowAsksForThePasswordOnce) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({})}}));
  Seed([](TSettings& s) {
    s.UsePassword = true;
    s.SetPlainPassword(kAccessPassword);
    s.ShowPopUp = true;
    s.HidePopup = false;
  });
  TSeedAccount a;
  a.Port = pop.Port();
  a.CheckTypes = 0;  // by hand only
  AddPOP3Account(app.Folder(), a);

  int mail = 0;
  struct TRoad {
    const char* Name;
    const char* StartArgs;  // a copy started with these; else the running copy
    bool Settings;          // the road opens the settings dialog as well
    std::function<bool(DWORD Pid, HWND App)> Take;
  };
  const std::vector<TRoad> roads = {
      {"menu Open", nullptr, false, [&](DWORD Pid, HWND) { return app.PickTrayMenu(Pid, 'O'); }},
      {"tray double-click", nullptr, false,
       [&](DWORD, HWND App) {
         TSievra::TrayCallback(App, WM_LBUTTONDBLCLK);
         return true;
       }},
      {"pop-up Open", nullptr, false,
       [&](DWORD Pid, HWND) {
         // A check by hand brings a new message: the pop-up tells of it.
         ++mail;
         pop.SetScenario(JObj({{"messages", JMessages({{"uid-" + std::to_string(mail),
                                                         Lines({"From: Ann <ann@example.com>", "Subject: news " +
                                                                    std::to_string(mail), "", "Hello."})}})}}));
         if (!app.PickTrayMenu(Pid, 'l')) return false;
         HWND popUp = nullptr;
         if (!PumpUntil([&] { return (popUp = PopUpWindow(Pid)) != nullptr; }, 20000)) return false;
         PostMessageA(ChildWindow(popUp, "Button", "&Open"), BM_CLICK, 0, 0);
         return true;
       }},
      {"request 0", nullptr, false,
       [&](DWORD, HWND App) { return PostMessageA(App, kInvoke, 0, 0) != FALSE; }},
      {"request 4", nullptr, true,
       [&](DWORD, HWND App) { return PostMessageA(App, kInvoke, 4, 0) != FALSE; }},
      {"\"SETTINGS\"", "SETTINGS", true, nullptr},
      {"\"/OPEN\"", "/OPEN", false, nullptr},
  };

  DWORD running = 0;
  for (const TRoad& road : roads)
    for (TAnswer answer : {TAnswer::Right, TAnswer::Wrong, TAnswer::Cancel}) {
      SCOPED_TRACE(std::string(road.Name) + ", " + AnswerName(answer));
      DWORD pid = 0;
      if (road.StartArgs) {
        // A first copy: the one that ran would take the switch as a request.
        if (running) End(running);
        running = 0;
        pid = app.Start(road.StartArgs);
      } else {
        if (!running) running = app.StartRunning();
        pid = running;
        ASSERT_TRUE(road.Take(pid, app.Window(pid)));
      }
      HWND dlg = nullptr;
      ASSERT_TRUE(PumpUntil([&] { return (dlg = PasswordDialog(pid)) != nullptr; }, 20000))
          << "no password asked\n" << app.Log();
      EXPECT_FALSE(app.MainWindow(pid)) << "the main window came before the password";
      ASSERT_TRUE(Answer(pid, dlg, answer));
      if (answer == TAnswer::Right) {
        HWND main = app.WaitForMainWindow(pid, 10000);
        ASSERT_TRUE(main) << "the right password did not open the main window";
        HWND settings = nullptr;
        if (road.Settings) {
          ASSERT_TRUE(PumpUntil([&] { return (settings = ShownWindow(pid, "Settings")) != nullptr; }, 10000))
              << "no settings dialog";
          PostMessageA(ChildWindow(settings, "Button", "Cancel"), BM_CLICK, 0, 0);
          ASSERT_TRUE(PumpUntil([&] { return !ShownWindow(pid, "Settings"); }, 5000));
        }
        Pump(500);
        EXPECT_FALSE(PasswordDialog(pid)) << "asked a second time";
        ASSERT_TRUE(app.CloseMain(pid, main));
      } else {
        // Whatever the road would do next has had its time.
        Pump(1500);
        EXPECT_FALSE(app.MainWindow(pid)) << "the main window opened without the password";
        EXPECT_FALSE(ShownWindow(pid, "Settings")) << "the settings opened without the password";
        EXPECT_FALSE(PasswordDialog(pid)) << "asked a second time";
      }
      if (road.StartArgs) End(pid);
    }
  if (running) End(running);
}

// The check's progress dialog is the program's one: closing the main window
// it was shown over does not take it along, and the next check from a main
// window opened again shows it with its Stop button.
TEST_F(WindowRoads, TheCheckProgressOutlivesTheMainWindowItWasShownOver) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: Ann <ann@example.com>", "Subject: hi", "",
                                                                 "Hello."})}})},
                        {"stall", JObj({{"UIDL", JNum(2)}})}}));
  Seed();
  TSeedAccount a;
  a.Port = pop.Port();
  a.CheckTypes = 0;
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first main window" : "the main window opened again");
    HWND main = app.OpenFromTray(pid);
    ASSERT_TRUE(main);
    Pump(300);
    TSievra::Alt(main, 'C');
    HWND progress = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (progress = ShownWindow(pid, "Checking e-mail")) != nullptr; }, 10000))
        << "no progress dialog";
    HWND stop = ChildWindow(progress, "Button", "&Stop");
    ASSERT_TRUE(stop);
    EXPECT_TRUE(IsWindowVisible(stop));
    EXPECT_EQ(GetWindow(progress, GW_OWNER), main) << "shown over the main window";
    EXPECT_FALSE(IsWindowEnabled(main)) << "the main window waits for the check";
    // A run without errors closes the dialog by itself.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(progress); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 5000));
    ASSERT_TRUE(app.CloseMain(pid, main));
    Pump(500);  // the closed window is freed
  }
}

// A check stalls at its end (the server holds back its answer to QUIT)
// after its listing dropped two of the three messages the Inbox showed: a
// repaint of the list then shows the one message left, no error comes up,
// and the list says so after the check too.
TEST_F(WindowRoads, TheInboxRowsNameOnlyMessagesThatExistWhileACheckStalls) {
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  std::vector<std::pair<std::string, std::string>> three;
  for (int i = 1; i <= 3; ++i)
    three.push_back({"uid-" + std::to_string(i), Lines({"From: Friend <friend" + std::to_string(i) + "@example.com>",
                                                        "Subject: note " + std::to_string(i), "", "Hello."})});
  pop.SetScenario(JObj({{"messages", JMessages(three)}}));
  Seed();
  TSeedAccount a;
  a.Port = pop.Port();
  a.CheckTypes = 0;  // by hand only
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning();
  HWND main = app.OpenFromTray(pid);
  ASSERT_TRUE(main);
  Pump(300);
  // The first check from the main window fills the Inbox.
  TSievra::Alt(main, 'C');
  ASSERT_TRUE(ServerLogged(pop, "QUIT")) << app.Log();
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 20000));
  ASSERT_TRUE(TSievra::ShowPage(main, 'M', "    Live Mail  (3 messages)"));
  HWND list = ShownList(main);
  ASSERT_TRUE(list);
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);

  // The second finds two of them gone and stalls at its end.
  pop.SetScenario(JObj({{"messages", JMessages({three[2]})}, {"stall", JObj({{"QUIT", JNum(10)}})}}));
  Pump(300);
  TSievra::Alt(main, 'C');
  ASSERT_TRUE(ServerLogged(pop, "QUIT")) << "the check did not reach its end\n" << app.Log();
  // The server holds QUIT: the listing is done, the check still runs.
  InvalidateRect(list, nullptr, TRUE);
  EXPECT_TRUE(PumpUntil([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 1 || app.Box(pid); }, 4000));
  EXPECT_FALSE(app.Box(pid)) << TSievra::BoxText(app.Box(pid));
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1) << "rows of messages that are gone";
  EXPECT_TRUE(ShownWindow(pid, "Checking e-mail")) << "the check ended before the look";
  // After the check.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 20000));
  EXPECT_TRUE(PumpUntil([&] { return TSievra::ChildWithText(main, "    Live Mail  (1 messages)") != nullptr; }, 5000));
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1);
  EXPECT_FALSE(app.Box(pid));
  ASSERT_TRUE(app.CloseMain(pid, main));
}

// The settings dialog and a filter's property dialog open centred over the
// main window, wherever it stands.
TEST_F(WindowRoads, DialogsOpenCentredOverTheMainWindow) {
  Seed();
  SeedIdleAccount();
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  SetWindowPos(main, nullptr, 230, 140, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump(300);
  struct TRow {
    const char* Name;
    std::function<void()> Open;
  } rows[] = {
      {"Settings", [&] { TSievra::Alt(main, 'T'); }},
      {"a new filter from the Filters page",
       [&] {
         ASSERT_TRUE(TSievra::ShowPage(main, 'F', "    Filters"));
         HWND add = ShownChild(main, "Add");
         ASSERT_TRUE(add);
         PostMessageA(add, BM_CLICK, 0, 0);
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Open();
    HWND dlg = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      dlg = ShownTopLevel(pid, [&](HWND W) { return W != main && GetWindow(W, GW_OWNER) == main; });
      return dlg != nullptr;
    }, 10000));
    Pump(300);
    const POINT m = CentreOf(main), d = CentreOf(dlg);
    EXPECT_LE(std::abs(m.x - d.x), 2) << WindowText(dlg);
    EXPECT_LE(std::abs(m.y - d.y), 2) << WindowText(dlg);
    PostMessageA(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(ChildWindow(dlg, "Button", "Cancel"), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(dlg); }, 5000));
  }
  ASSERT_TRUE(app.CloseMain(pid, main));
}

// A new user's road on a fresh machine: the getting-started wizard, a POP3
// account through the account wizard, the Accounts page and Properties:
// the account dialog is drawn on the screen, not left black.
TEST_F(WindowRoads, AccountPropertiesPaintsAfterTheFirstRunsWizards) {
  trayHost.reset();  // Wine's own notification area, as on a user's machine
  RemoveProgramKey();
  SaveLoggingSettings(app.Folder());
  const DWORD pid = app.Start();
  HWND start = app.WaitForForm(pid, "TEmailAddrBookDlg", 20000);
  ASSERT_TRUE(start) << app.Log();
  ASSERT_TRUE(HandOverToAccountWizard(start));
  HWND wizard = app.WaitForForm(pid, "TNewAccountDlg", 20000);
  ASSERT_TRUE(wizard) << app.Log();
  ASSERT_TRUE(WalkPop3Wizard(wizard, {"Home", "Ann Smith", "ann@example.org"}));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  ASSERT_TRUE(TSievra::ShowPage(main, 'A', "    Accounts"));
  HWND properties = ShownChild(main, "Properties");
  ASSERT_TRUE(properties);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(properties) != 0; }, 5000)) << "no account selected";
  PostMessageA(properties, BM_CLICK, 0, 0);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid, "Account Properties")) != nullptr; }, 10000));
  Pump(1500);  // drawn by now
  const double black = BlackShare(ScreenPixels(dlg, "account-properties-first-run.png"));
  EXPECT_LT(black, 0.2) << "the dialog is black";
  PostMessageA(ChildWindow(dlg, "Button", "Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, 5000));
  ASSERT_TRUE(app.CloseMain(pid, main));
}

}  // namespace
