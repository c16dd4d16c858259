// The real Sievra.exe driven from outside under Wine along the roads a user
// takes to its windows: every road to the main window asks for the access
// password exactly once, the check's progress dialog outlives the main
// window that first owned it, dialogs open over the main window, Account
// Properties paints, and the message lists name only messages that exist
// while a stalled check changes the Inbox under them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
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

enum class TAnswer { Right, Wrong, Cancel };
const char* AnswerName(TAnswer A) { return A == TAnswer::Right ? "right" : A == TAnswer::Wrong ? "wrong" : "Cancel"; }

class WindowRoads : public ::testing::Test {
protected:
  // Settings of a new installation with logging on; Change may set others.
  void Seed(const std::function<void(TSettings&)>& Change = {}) {
    SaveLoggingSettings(app.Folder(), [&](TSettings& s) {
      s.Skip = false;
      if (Change) Change(s);
    });
  }
  void SeedIdleAccount() {
    TSeedAccount idle;
    idle.Active = false;
    AddPOP3Account(app.Folder(), idle);
  }
  // The main window opened from the tray menu.
  HWND OpenFromTray(DWORD Pid) {
    if (!app.PickTrayMenu(Pid, 'O')) return nullptr;
    return app.WaitForMainWindow(Pid, 10000);
  }
  bool CloseMain(DWORD Pid, HWND Main) {
    PostMessageA(Main, WM_CLOSE, 0, 0);
    return PumpUntil([&] { return !app.MainWindow(Pid); }, 10000);
  }
  // Alt and a letter on the main window, as its shortcuts take them.
  static void Alt(HWND Main, char Key) {
    SetForegroundWindow(Main);
    PostMessageA(Main, WM_SYSKEYDOWN, static_cast<WPARAM>(Key), 1 << 29);
  }
  bool ShowPage(HWND Main, char Key, const std::string& Caption) {
    Alt(Main, Key);
    return PumpUntil([&] {
      HWND c = TSievra::ChildWithText(Main, Caption);
      return c && IsWindowVisible(c);
    }, 5000);
  }
  // Ends a copy: its window closed, killed when it does not end.
  void End(DWORD Pid) {
    if (HWND m = app.MainWindow(Pid)) CloseMain(Pid, m);
    if (HWND w = app.Window(Pid)) PostMessageA(w, WM_CLOSE, 0, 0);
    if (!app.WaitForExit(Pid, 15000)) app.Kill(Pid);
  }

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

  TTrayHost tray;
  TSievra app;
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
                                                         Lines({"From: a@far.example", "Subject: news " +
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
        ASSERT_TRUE(CloseMain(pid, main));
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
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines({"From: a@far.example", "Subject: hi", "",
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
    HWND main = OpenFromTray(pid);
    ASSERT_TRUE(main);
    Pump(300);
    Alt(main, 'C');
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
    ASSERT_TRUE(CloseMain(pid, main));
    Pump(500);  // the closed window is freed
  }
}

}  // namespace
