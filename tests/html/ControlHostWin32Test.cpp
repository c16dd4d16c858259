// The viewer's control host, timers, clock and clipboard on real windows.
#include "html/ControlHostWin32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "html/HTMLUn2Win32.h"

using namespace sievra;

namespace {

// A hidden top-level window to hold child controls.
class TParentWindow {
public:
  // Without WS_VISIBLE the window stays hidden; the STATIC class is predefined, so no class needs
  // registering, and a failed creation leaves the handle null, which the test checks.
  TParentWindow() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  // Destroying the parent also destroys any child window still on it.
  ~TParentWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND Handle() const { return hwnd_; }

private:
  HWND hwnd_ = nullptr;
};

// Runs the thread's messages until done() or the time runs out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps the elapsed time right even if GetTickCount wraps during the
    // wait.
    if (GetTickCount() - start > timeoutMs) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Sleeps up to 10 ms or until any message arrives, so the loop neither spins nor lets timer
    // messages wait long.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Opens the clipboard from a window of another thread and holds it until
// told to let go.
struct THoldArgs {
  // opened is signalled once the holder has tried OpenClipboard; release tells it to close the
  // clipboard and quit.
  HANDLE opened, release;
};
// The exit code is 0 only if the thread really opened the clipboard, so the test can tell that a
// failing SetText met a held clipboard.
DWORD WINAPI HoldClipboard(LPVOID p) {
  auto* a = static_cast<THoldArgs*>(p);
  HWND w = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const BOOL ok = OpenClipboard(w);
  SetEvent(a->opened);
  // The 10 s bound ends the thread even if the test stops before signalling release.
  WaitForSingleObject(a->release, 10000);
  if (ok) CloseClipboard();
  DestroyWindow(w);
  return ok ? 0 : 1;
}

}  // namespace

TEST(ControlHostWin32, ChildControlsLiveAndGo) {
  TParentWindow parent;
  ASSERT_NE(parent.Handle(), nullptr);
  HWND edit = nullptr;
  {
    TWin32ControlHost host(parent.Handle());
    const TControlId a = host.CreateControl("EDIT", WS_BORDER, {10, 20, 110, 45}, u"caf\u00E9 \u20AC");
    const TControlId b = host.CreateControl("BUTTON", 0, {0, 0, 50, 20}, u"OK");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    edit = host.Handle(a);
    EXPECT_EQ(GetParent(edit), parent.Handle());
    // The id returned by CreateControl is also the control's dialog ID.
    EXPECT_EQ(GetDlgCtrlID(edit), static_cast<int>(a));
    EXPECT_EQ(host.ControlText(a), u"caf\u00E9 \u20AC");
    host.SetControlText(a, u"\u65E5\u672C");
    EXPECT_EQ(host.ControlText(a), u"\u65E5\u672C");

    // The rectangle is left, top, right, bottom: {30, 40, 90, 60} gives a width of 60 and a height
    // of 20.
    host.MoveControl(a, {30, 40, 90, 60});
    RECT r;
    GetWindowRect(edit, &r);
    // Maps the two corners of the RECT from screen to parent client coordinates, where MoveControl
    // places the control.
    MapWindowPoints(nullptr, parent.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 60);
    EXPECT_EQ(r.bottom - r.top, 20);

    // Controls start hidden until ShowControl.
    EXPECT_FALSE(GetWindowLongW(edit, GWL_STYLE) & WS_VISIBLE);
    host.ShowControl(a, true);
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & WS_VISIBLE);
    host.ShowControl(a, false);
    EXPECT_FALSE(GetWindowLongW(edit, GWL_STYLE) & WS_VISIBLE);

    // A control gone, or never made, answers plainly.
    HWND button = host.Handle(b);
    // After this, id b is unknown; the calls below must return without error and without touching
    // the remaining edit control.
    host.DestroyControl(b);
    EXPECT_FALSE(IsWindow(button));
    EXPECT_EQ(host.ControlText(b), u"");
    host.SetControlText(b, u"x");
    host.MoveControl(999, {0, 0, 1, 1});
    host.FocusControl(999);
    // A class that is not registered gives id 0, and the existing edit control is unaffected.
    EXPECT_EQ(host.CreateControl("NoSuchWindowClass", 0, {0, 0, 1, 1}, u""), 0u);
    EXPECT_TRUE(IsWindow(edit));
  }
  // The host's controls go with it.
  EXPECT_FALSE(IsWindow(edit));
}

TEST(ControlHostWin32, TimersTickStopAndSurviveErrors) {
  std::vector<std::string> errors;
  // The callback receives the what() text of each exception a timer handler throws.
  TWin32TimerHost timers([&](const std::string& e) { errors.push_back(e); });
  ASSERT_NE(timers.Window(), nullptr);
  int ticks = 0, throwing = 0;
  timers.StartTimer(1, 10, [&] { ++ticks; });
  timers.StartTimer(2, 10, [&] {
    ++throwing;
    throw std::runtime_error("bad tick");
  });
  // The raising handler goes on ticking; its error is reported each time.
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3 && throwing >= 3; }, 5000));
  // Every throw is reported, so three or more ticks of timer 2 give at least three errors.
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors[0], "bad tick");
  timers.StopTimer(2);
  timers.StopTimer(1);
  // Once both timers are stopped, 100 ms of pumping must not add a tick.
  const int stoppedAt = ticks;
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, stoppedAt);
  // A handler that stops its own timer.
  int once = 0;
  // A stop made from inside the handler must take effect at once, so the handler runs exactly
  // once.
  timers.StartTimer(3, 10, [&] {
    ++once;
    timers.StopTimer(3);
  });
  ASSERT_TRUE(PumpUntil([&] { return once > 0; }, 5000));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(once, 1);
}

TEST(ControlHostWin32, ClockAndClipboard) {
  TWin32Clock clock;
  const uint32_t a = clock.Milliseconds();
  Sleep(50);
  const uint32_t b = clock.Milliseconds();
  // 40 rather than 50 leaves room for the clock's granularity; the unsigned difference stays valid
  // across a wrap.
  EXPECT_GE(b - a, 40u);
  EXPECT_LT(b - a, 5000u);

  TWin32Clipboard clip;
  IClipboard& c = clip;
  // The bytes are read back raw as CF_TEXT, so SetText must store them unchanged.
  ASSERT_TRUE(c.SetText("plain \xE9"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "plain \xE9");
  GlobalUnlock(h);
  CloseClipboard();

  // Held open by another thread: the text cannot go, and the answer says so;
  // what was there stays.
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  THoldArgs args{opened, release};
  HANDLE holder = CreateThread(nullptr, 0, HoldClipboard, &args, 0, nullptr);
  ASSERT_NE(holder, nullptr);
  // Waiting here ensures the holder has tried to open the clipboard before SetText runs.
  ASSERT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(c.SetText("other"));
  SetEvent(release);
  WaitForSingleObject(holder, 10000);
  // Starts at 1 so that a failed GetExitCodeThread reads as a failed hold.
  DWORD held = 1;
  GetExitCodeThread(holder, &held);
  EXPECT_EQ(held, 0u);
  CloseHandle(holder);
  CloseHandle(opened);
  CloseHandle(release);
  // The earlier text must still be there: a failed SetText must not empty the clipboard.
  ASSERT_TRUE(OpenClipboard(nullptr));
  h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "plain \xE9");
  GlobalUnlock(h);
  CloseClipboard();
}
