// The application window on real windows, before its start-up has run:
// power and session notices, requests that arrive too early, the end of a
// session with nothing made, and the single-copy mutex.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/FmApplication.h"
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
