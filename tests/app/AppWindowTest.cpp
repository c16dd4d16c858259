// The application window on real windows, before its start-up has run:
// power and session notices, requests that arrive too early, the end of a
// session with nothing made, and the single-copy mutex.
#include <gtest/gtest.h>

#include <windows.h>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/FmApplication.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcSystem.h"
#include "services/Updates.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "rtl/Registry.h"
#include "winlib/Application.h"

using namespace sievra;

namespace {
const UINT kInvoke = RegisterWindowMessageA("InvokeSievra");
}

TEST(AppWindow, PowerEventsSetAndClearSleeping) {
  TMemoryRegistry registry;
  TAppWindow w({}, registry);
  ASSERT_TRUE(w.Runs());
  EXPECT_EQ(GetWindowTextLengthA(w.Handle()), 14);  // "Tarvane Sievra"
  char cls[32] = {};
  GetClassNameA(w.Handle(), cls, sizeof cls);
  EXPECT_STREQ(cls, "TAppWindow");
  struct Case {
    WPARAM Event;
    bool Sleeping;
  } cases[] = {{4, true}, {2, false}, {4, true}, {6, false}, {4, true}, {7, false}, {4, true}, {18, false},
               {10, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(w.Handle(), WM_POWERBROADCAST, c.Event, 0), TRUE);
    EXPECT_EQ(w.Sleeping, c.Sleeping) << c.Event;
  }
}

TEST(AppWindow, SessionChangesAndEarlyRequests) {
  TMemoryRegistry registry;
  TAppWindow w({"/OPEN"}, registry);
  ASSERT_TRUE(w.Runs());
  EXPECT_TRUE(w.Switches.Open);
  SendMessageA(w.Handle(), WM_WTSSESSION_CHANGE, 2, 0);
  EXPECT_TRUE(w.SessionDisconnected);
  SendMessageA(w.Handle(), WM_WTSSESSION_CHANGE, 1, 0);
  EXPECT_FALSE(w.SessionDisconnected);
  // Before the start-up is done every request is ignored and nothing raises.
  for (WPARAM code : {0, 1, 2, 4, 8})
    EXPECT_EQ(SendMessageA(w.Handle(), kInvoke, code, 0), 0);
  EXPECT_FALSE(w.AboutShown());
  // The end of the session saves nothing that was never made.
  EXPECT_EQ(SendMessageA(w.Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_TRUE(w.Closing);
  SendMessageA(w.Handle(), WM_ENDSESSION, TRUE, 0);
  TRegistry reg(registry);
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tarvane\\Sievra\\Settings"));
}

// "/APPDELAY" reaches the accounts: the programs started after a check
// wait that many seconds.
TEST(AppWindow, TheAppDelaySwitchSetsTheWaitBeforePrograms) {
  SetAppDelay(0);
  {
    TMemoryRegistry registry;
    TAppWindow w({"/appdelay", "7"}, registry);
    ASSERT_TRUE(w.Runs());
    EXPECT_EQ(7, AppDelay());
  }
  SetAppDelay(0);
}

TEST(AppWindow, TheMutexIsHeldWhileTheWindowLives) {
  TMemoryRegistry registry;
  {
    TAppWindow w({}, registry);
    ASSERT_TRUE(w.Runs());
    HANDLE other = CreateMutexA(nullptr, FALSE, TAppWindow::MutexName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);
  }
  HANDLE again = CreateMutexA(nullptr, FALSE, TAppWindow::MutexName);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
}

// The start-up with no account ends in the main window (the first run); a
// request to open it while another owner holds the guard does nothing, and
// a free guard opens it again.
TEST(AppWindow, TheMainWindowOpensAlsoWhileACheckHoldsTheGuard) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(sizeof tmp, tmp);
  const std::string folder = std::string(tmp) + "SievraAppWindowMain\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  // The program's data files, as the installation leaves them.
  const std::string data = sievra::test::SourceFolder() + "/data";
  for (const auto& f : ListFiles(data, "*"))
    ASSERT_TRUE(CopyFileA((data + "\\" + f).c_str(), (folder + f).c_str(), FALSE)) << f;
  const std::string previous = ProgramFolder();
  SetProgramFolder(folder);
  TMemoryRegistry registry;
  SetAccountsRegistry(&registry);
  std::vector<std::string> boxes, wizards;
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TEmailAddrBookDlg" || q.Name == "TNewAccountDlg") {
      wizards.push_back(q.Caption);
      return mrCancel;
    }
    boxes.push_back(q.Name + ": " + q.Text);
    return 1;
  });
  {
    TAppWindow w({}, registry);
    ASSERT_TRUE(w.Runs());
    w.DeferredStartup();
    for (const std::string& b : boxes) ADD_FAILURE() << b;
    EXPECT_EQ(wizards, std::vector<std::string>{"Getting Started Wizard"}) << "the first run starts with it";
    EXPECT_EQ(w.Accounts()->Count(), 0) << "a cancelled wizard adds no account";
    ASSERT_TRUE(w.StartupDone);
    ASSERT_TRUE(w.MainWindowOpen()) << "the first run opens it";
    HWND main = w.MainWindowHandle();
    char cls[32] = {};
    GetClassNameA(main, cls, sizeof cls);
    EXPECT_STREQ(cls, "TMainWindow");
    EXPECT_TRUE(w.Accounts()->Suspended);
    SendMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(w.MainWindowOpen());
    EXPECT_FALSE(w.Accounts()->Suspended) << "closing resumes checking";
    Application().ProcessMessages();  // the closed window is freed
    EXPECT_TRUE(w.Guard.IsFree());
    // A check holding the guard does not keep the window shut: it opens
    // (under the check's progress) and leaves the guard as the check holds it.
    w.Guard.Enter(TSynchronization::OwnerTimer);
    w.miOpenClick();
    EXPECT_TRUE(w.MainWindowOpen()) << "opened during a check";
    EXPECT_EQ(w.Guard.Owner(), TSynchronization::OwnerTimer);
    EXPECT_EQ(w.Guard.Count(), 1);
    // It takes no input inside the check; an open request raises it only.
    EXPECT_FALSE(IsWindowEnabled(w.MainWindowHandle())) << "opened during a check, it takes commands";
    const HWND first = w.MainWindowHandle();
    w.miOpenClick();
    EXPECT_EQ(first, w.MainWindowHandle());
    EXPECT_EQ(w.Guard.Count(), 1);
    w.Guard.Leave();
    SendMessageA(w.MainWindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(w.MainWindowOpen());
    Application().ProcessMessages();
    EXPECT_TRUE(w.Guard.IsFree());
    w.miOpenClick();
    EXPECT_TRUE(w.MainWindowOpen());
    EXPECT_TRUE(w.Guard.IsFree()) << "the open leaves the guard";

    // The daily update check: not while the main window is open, checking
    // is suspended, the session is away, it is off or not due, or there is
    // no connection; the updates are busy for no longer than the step.
    TUpdates& u = *w.Updates();
    TSettings& s = *w.Settings();
    u.Host = "127.0.0.1";
    u.Port = 1;  // nothing listens: the download fails at once
    u.Timeout = 5000;
    s.AutoCheckUpdates = true;
    s.LastUpdateCheck = 0;
    w.CheckForUpdates();
    EXPECT_EQ(u.Attempts, 0) << "main window open";
    SendMessageA(w.MainWindowHandle(), WM_CLOSE, 0, 0);
    Application().ProcessMessages();
    const struct {
      const char* Name;
      std::function<void(bool)> Set;
    } blocks[] = {
        {"suspended", [&](bool on) { w.Accounts()->Suspended = on; }},
        {"session away", [&](bool on) { w.SessionDisconnected = on; }},
        {"off", [&](bool on) { s.AutoCheckUpdates = !on; }},
        {"not due", [&](bool on) { s.LastUpdateCheck = on ? static_cast<int>(Platform().Now()) : 0; }},
        {"busy", [&](bool on) { u.SetBusy(on); }},
        {"no connection", [&](bool on) { SetConnectedStateProbe(on ? +[](uint32_t*) { return false; } : nullptr); }},
    };
    SetConnectedStateProbe(+[](uint32_t* flags) {
      *flags = 0x02;  // a LAN connection
      return true;
    });
    for (const auto& b : blocks) {
      b.Set(true);
      w.CheckForUpdates();
      EXPECT_EQ(u.Attempts, 0) << b.Name;
      b.Set(false);
      EXPECT_FALSE(u.IsBusy()) << b.Name;
    }
    SetConnectedStateProbe(+[](uint32_t* flags) {
      *flags = 0x02;
      return true;
    });
    w.CheckForUpdates();
    EXPECT_EQ(u.Attempts, 1);
    EXPECT_FALSE(u.IsBusy()) << "released after the failed download";
    EXPECT_EQ(s.LastUpdateCheck, 0) << "a failed check is no check";
    EXPECT_NE(w.Tray()->TopTag(), w.Images.Checking.Tag);
    SetConnectedStateProbe(nullptr);

    // While filter updates run, the tray icon's clicks and Exit wait.
    u.SetBusy(true);
    w.miPopUpClick();
    EXPECT_FALSE(w.miExit->Enabled);
    w.TrayMessage(WM_LBUTTONDBLCLK);
    EXPECT_FALSE(w.MainWindowOpen()) << "ignored while updates run";
    u.SetBusy(false);
    w.miPopUpClick();
    EXPECT_TRUE(w.miExit->Enabled);
    w.TrayMessage(WM_LBUTTONDBLCLK);
    ASSERT_TRUE(w.MainWindowOpen());
    SendMessageA(w.MainWindowHandle(), WM_CLOSE, 0, 0);
  }
  SetModalAnswerer(nullptr);
  SetAccountsRegistry(nullptr);
  SetProgramFolder(previous);
}
