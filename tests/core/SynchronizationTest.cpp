#include "core/Synchronization.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "rtl/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sievra {
namespace {

// A message pump that runs queued handlers, as a window system would
// dispatch them from inside a wait loop.
class TScriptedPump : public TStdPlatform {
public:
  std::vector<std::function<void()>> Queue;
  int Pumps = 0;
  bool Ending = false;
  void ProcessMessages() override {
    ++Pumps;
    // A guard that waited here would spin without end; stop the test instead.
    if (Pumps > 1000) Ending = true;
    auto queue = std::move(Queue);
    Queue.clear();
    for (auto& handler : queue) handler();
  }
  bool Terminating() override { return Ending; }
  void Sleep(unsigned) override {}
};

class SynchronizationTest : public ::testing::Test {
protected:
  TScriptedPump pump;
  TSynchronization guard;
  IPlatform* saved = nullptr;
  void SetUp() override {
    saved = &Platform();
    SetPlatform(&pump);
  }
  void TearDown() override { SetPlatform(saved); }
};

TEST_F(SynchronizationTest, CountsEntriesAndFreesAtZero) {
  EXPECT_TRUE(guard.IsFree());
  guard.Enter(TSynchronization::OwnerUser);
  guard.Enter(TSynchronization::OwnerUser);
  guard.Leave();
  EXPECT_FALSE(guard.IsFree());
  EXPECT_EQ(guard.Owner(), TSynchronization::OwnerUser);
  EXPECT_EQ(guard.Count(), 1);
  guard.Leave();
  EXPECT_TRUE(guard.IsFree());
  EXPECT_EQ(guard.Owner(), 0);
  EXPECT_EQ(guard.Count(), 0);
}

TEST_F(SynchronizationTest, LeaveOnAFreeGuardStaysAtZero) {
  guard.Leave();
  guard.Leave();
  EXPECT_TRUE(guard.IsFree());
  EXPECT_EQ(guard.Count(), 0);
  // Still usable afterwards: one Enter needs exactly one Leave.
  guard.Enter(TSynchronization::OwnerTimer);
  EXPECT_FALSE(guard.IsFree());
  guard.Leave();
  EXPECT_TRUE(guard.IsFree());
}

TEST_F(SynchronizationTest, EnteringAgainByAnotherOwnerOnlyCounts) {
  guard.Enter(TSynchronization::OwnerTimer);
  guard.Enter(TSynchronization::OwnerUser);
  EXPECT_EQ(guard.Owner(), TSynchronization::OwnerTimer);
  EXPECT_EQ(guard.Count(), 2);
}

TEST_F(SynchronizationTest, ResetReleasesWhateverTheCount) {
  for (int i = 0; i < 3; ++i) guard.Enter(TSynchronization::OwnerTimer);
  guard.Reset();
  EXPECT_TRUE(guard.IsFree());
  EXPECT_EQ(guard.Count(), 0);
  EXPECT_EQ(guard.Owner(), 0);
  EXPECT_TRUE(guard.Acquire(TSynchronization::OwnerUser));
  EXPECT_EQ(guard.Owner(), TSynchronization::OwnerUser);
}

TEST_F(SynchronizationTest, TheHolderDoesNotWaitAndNests) {
  ASSERT_TRUE(guard.Acquire(TSynchronization::OwnerUser));
  EXPECT_TRUE(guard.WaitFor(TSynchronization::OwnerUser));
  EXPECT_TRUE(guard.Acquire(TSynchronization::OwnerUser));
  EXPECT_EQ(guard.Count(), 2);
  EXPECT_EQ(pump.Pumps, 0);
}

TEST_F(SynchronizationTest, TerminatingKeepsAcquireFromEntering) {
  pump.Ending = true;
  // Free guard: nothing to wait for, but a closing application takes no hold.
  EXPECT_TRUE(guard.WaitFor(TSynchronization::OwnerUser));
  EXPECT_FALSE(guard.Acquire(TSynchronization::OwnerUser));
  EXPECT_TRUE(guard.IsFree());
  // Only the termination refused it.
  pump.Ending = false;
  EXPECT_TRUE(guard.Acquire(TSynchronization::OwnerUser));
  EXPECT_EQ(guard.Owner(), TSynchronization::OwnerUser);
}

// A user command dispatched from inside a timed check's wait loop: the check
// cannot go on until the command returns, so the command is refused at once
// and the check's hold is untouched.
TEST_F(SynchronizationTest, CommandInsideTheHoldersWaitLoopIsRefusedAtOnce) {
  std::vector<bool> ran;
  auto command = [&] {
    TSynchronizationHold hold(guard, TSynchronization::OwnerUser);
    ran.push_back(hold.Held());
  };
  int nestedPumps = -1;
  // The timed check: takes the guard, then waits for its server.
  ASSERT_TRUE(guard.IsFree());
  guard.Enter(TSynchronization::OwnerTimer);
  pump.Queue.push_back([&] {
    int before = pump.Pumps;
    command();
    nestedPumps = pump.Pumps - before;
  });
  for (int i = 0; i < 3; ++i) Platform().ProcessMessages();
  EXPECT_EQ(guard.Owner(), TSynchronization::OwnerTimer);
  EXPECT_EQ(guard.Count(), 1);
  guard.Leave();

  ASSERT_EQ(ran.size(), 1u);
  EXPECT_FALSE(ran[0]);
  EXPECT_EQ(nestedPumps, 0);
  EXPECT_FALSE(pump.Ending);
  // With the check done, the same command runs.
  command();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_TRUE(ran[1]);
  EXPECT_TRUE(guard.IsFree());
}

// The other way round: a timer tick inside a user command sees a busy guard
// and skips; a nested command of the same user nests.
TEST_F(SynchronizationTest, TimerSkipsWhileACommandRuns) {
  TSynchronizationHold outer(guard, TSynchronization::OwnerUser);
  ASSERT_TRUE(outer.Held());
  bool timerRan = false, innerHeld = false;
  pump.Queue.push_back([&] {
    if (guard.IsFree()) timerRan = true;
  });
  pump.Queue.push_back([&] {
    TSynchronizationHold inner(guard, TSynchronization::OwnerUser);
    innerHeld = inner.Held();
  });
  Platform().ProcessMessages();
  EXPECT_FALSE(timerRan);
  EXPECT_TRUE(innerHeld);
  EXPECT_EQ(guard.Count(), 1);
}

#if defined(_WIN32)
// The same case with real window messages: a posted message whose handler
// runs a user command while a timed check pumps the thread's queue.
struct WindowCase {
  static TSynchronization* Guard;
  static int Refused, Taken;
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) {
      TSynchronizationHold hold(*Guard, TSynchronization::OwnerUser);
      (hold.Held() ? Taken : Refused)++;
      return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
  }
};
TSynchronization* WindowCase::Guard = nullptr;
int WindowCase::Refused = 0;
int WindowCase::Taken = 0;

TEST(SynchronizationWin32Test, PostedCommandDuringACheckDoesNotHang) {
  TSynchronization guard;
  WindowCase::Guard = &guard;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowCase::Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SievraGuardTest";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);

  guard.Enter(TSynchronization::OwnerTimer);
  PostMessageA(wnd, WM_APP, 0, 0);
  DWORD start = GetTickCount();
  while (WindowCase::Refused + WindowCase::Taken == 0 && GetTickCount() - start < 5000) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    Sleep(1);
  }
  guard.Leave();
  EXPECT_EQ(WindowCase::Refused, 1);
  EXPECT_EQ(WindowCase::Taken, 0);

  PostMessageA(wnd, WM_APP, 0, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(WindowCase::Taken, 1);
  EXPECT_TRUE(guard.IsFree());
  DestroyWindow(wnd);
}
#endif

}  // namespace
}  // namespace sievra
