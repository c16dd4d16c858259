// The application window on real windows, before its start-up has run:
// power and session notices, requests that arrive too early, the end of a
// session with nothing made, and the single-copy mutex.
#include <gtest/gtest.h>

#include <windows.h>

#include "access/Account.h"
#include "access/AccountList.h"
#include "app/FmApplication.h"
#include "core/Globals.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"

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
TEST(AppWindow, TheMainWindowOpensOnlyWhenTheGuardLetsIt) {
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
  std::vector<std::string> boxes;
  int wizards = 0;
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    // The first run offers the new-account wizard; the user cancels it.
    if (q.Name == "TNewAccountDlg") {
      ++wizards;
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
    EXPECT_EQ(wizards, 1);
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
    w.Guard.Enter(TSynchronization::OwnerTimer);
    w.miOpenClick();
    EXPECT_FALSE(w.MainWindowOpen()) << "refused by the guard";
    EXPECT_EQ(w.Guard.Owner(), TSynchronization::OwnerTimer);
    w.Guard.Leave();
    w.miOpenClick();
    EXPECT_TRUE(w.MainWindowOpen());
    EXPECT_TRUE(w.Guard.IsFree()) << "the open leaves the guard";
    SendMessageA(w.MainWindowHandle(), WM_CLOSE, 0, 0);
  }
  SetModalAnswerer(nullptr);
  SetAccountsRegistry(nullptr);
  SetProgramFolder(previous);
}
