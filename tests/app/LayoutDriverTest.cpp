// How the real Sievra.exe lays out and paints what a user looks at, driven
// from outside under Wine and read from the screen: the sender filter
// dialog's buttons clear its reaction group, the status bar's size grip
// follows the right edge when the main window is maximised, and the grey
// explanation in place of a message too large to fetch wraps to the view.
// Each leaves screenshots in the review folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/app/Driver.h"
#include "tests/app/ProgramTest.h"
#include "tests/app/ScreenCapture.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// Rect of a window of another process in the client coordinates of To.
RECT RectIn(HWND To, HWND W) {
  RECT r{};
  GetWindowRect(W, &r);
  MapWindowPoints(HWND_DESKTOP, To, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Show(const RECT& R) {
  std::ostringstream s;
  s << "(" << R.left << "," << R.top << ")-(" << R.right << "," << R.bottom << ")";
  return s.str();
}

// The pixels of a window's client area as the screen shows them, Area in
// its client coordinates.
struct TPixels {
  std::vector<uint32_t> Data;
  int W = 0, H = 0;
  uint32_t At(int X, int Y) const { return Data[static_cast<size_t>(Y) * static_cast<size_t>(W) + static_cast<size_t>(X)]; }
  bool Empty() const { return Data.empty(); }
};
TPixels ClientPixels(HWND W, RECT Area) {
  MapWindowPoints(W, HWND_DESKTOP, reinterpret_cast<POINT*>(&Area), 2);
  TPixels p;
  p.Data = ScreenArea(Area);
  p.W = Area.right - Area.left;
  p.H = Area.bottom - Area.top;
  if (p.Data.size() != static_cast<size_t>(p.W) * static_cast<size_t>(p.H)) p.Data.clear();
  return p;
}

// Rows of Pixels whose pixels are not all of one colour: a plain bar shows
// each row (face, or a line of a panel's edge) in one colour; the diagonal
// marks of a size grip break that.
int MixedRows(const TPixels& P) {
  int mixed = 0;
  for (int y = 0; y < P.H; ++y)
    for (int x = 1; x < P.W; ++x)
      if (P.At(x, y) != P.At(0, y)) {
        ++mixed;
        break;
      }
  return mixed;
}

class Layout : public TProgramTest {};

// The "Sender filter" dialog opened by Properties on the Filters page: More
// >>, OK and Cancel lie wholly below the "then..." group and inside the
// dialog, folded and unfolded (then above the "Look in..." group); the
// unfolded dialog stays on the screen.
TEST_F(Layout, TheSenderFilterButtonsClearTheReactionGroup) {
  Seed();
  SeedIdleAccount();
  SetProgramFolder(app.Folder());
  {
    TFilterList l;
    l.FileName = app.File("Filters.dat");
    auto s = std::make_unique<TSenderFilter>();
    s->Condition2 = fcEquals;
    s->SetPattern2("junk.example");
    s->Origin = foUser;
    l.Add(std::move(s));
    l.Save();
  }
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  ASSERT_TRUE(TSievra::ShowPage(main, 'F', "    Filters"));
  HWND senders = ShownChildOfClass(main, "SysListView32");
  ASSERT_TRUE(senders);
  ASSERT_TRUE(TSievra::SelectRow(main, senders));
  HWND properties = ShownChild(main, "Properties");
  ASSERT_TRUE(properties);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(properties) != 0; }, 5000));
  PostMessageA(properties, BM_CLICK, 0, 0);
  HWND dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = ShownWindow(pid, "Sender filter")) != nullptr; }, 10000));
  Pump(500);

  auto check = [&](const char* State, const char* More) {
    SCOPED_TRACE(State);
    RECT client{};
    GetClientRect(dlg, &client);
    HWND group = ShownChild(dlg, "then...");
    ASSERT_TRUE(group);
    const RECT g = RectIn(dlg, group);
    HWND lookIn = ShownChild(dlg, "Look in...");
    for (const char* text : {More, "OK", "Cancel"}) {
      HWND b = ShownChild(dlg, text);
      ASSERT_TRUE(b) << text;
      const RECT r = RectIn(dlg, b);
      EXPECT_GE(r.top, g.bottom) << text << " " << Show(r) << " overlaps the group " << Show(g);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << text << " " << Show(r) << " is not wholly inside the client area " << Show(client);
      if (lookIn) {
        const RECT l = RectIn(dlg, lookIn);
        EXPECT_LE(r.bottom, l.top) << text << " " << Show(r) << " overlaps \"Look in...\" " << Show(l);
      }
    }
  };
  EXPECT_TRUE(SaveShot(dlg, "sender-filter-folded"));
  check("folded", "&More >>");
  PostMessageA(ShownChild(dlg, "&More >>"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return ShownChild(dlg, "<< &Less") && ShownChild(dlg, "Look in..."); }, 5000));
  Pump(500);
  EXPECT_TRUE(SaveShot(dlg, "sender-filter-unfolded"));
  check("unfolded", "<< &Less");
  // Grown, the dialog stays on the screen's work area.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &mi));
  RECT unfolded{}, inside{};
  GetWindowRect(dlg, &unfolded);
  IntersectRect(&inside, &unfolded, &mi.rcWork);
  EXPECT_TRUE(EqualRect(&inside, &unfolded)) << "the unfolded dialog " << Show(unfolded)
                                             << " leaves the work area " << Show(mi.rcWork);
  PostMessageA(ShownChild(dlg, "Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, 5000));
  End(pid);
}

// The main window at its normal size shows the size grip at the status
// bar's right end; maximised by the system menu's command, the place of
// the old grip is the bar's plain face, as the rest of its last panel, and
// restored the grip is at the right end again.
TEST_F(Layout, TheSizeGripFollowsTheStatusBarsRightEndWhenMaximised) {
  Seed();
  SeedIdleAccount();
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  if (IsZoomed(main)) {
    PostMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(main); }, 5000));
  }
  SetForegroundWindow(main);
  HWND bar = ShownChildOfClass(main, STATUSCLASSNAMEA);
  ASSERT_TRUE(bar);
  Pump(1000);
  RECT before{};
  GetClientRect(bar, &before);
  const int h = before.bottom;
  ASSERT_GT(h, 8);
  // The grip's square at the bar's right end.
  const RECT grip{before.right - h, 0, before.right, h};
  const TPixels oldGrip = ClientPixels(bar, grip);
  ASSERT_FALSE(oldGrip.Empty());
  EXPECT_TRUE(SaveShot(main, "status-bar-normal"));
  EXPECT_GE(MixedRows(oldGrip), h / 3) << "no grip drawn at the right end " << Show(grip);

  PostMessageA(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(PumpUntil([&] { return IsZoomed(main) != 0; }, 5000));
  Pump(1500);
  RECT after{};
  GetClientRect(bar, &after);
  ASSERT_GE(after.right, before.right + 2 * h) << "the bar did not grow";
  EXPECT_TRUE(SaveShot(main, "status-bar-maximised"));
  // Where the old grip was: each row one colour, as the same rows of the
  // panel further left.
  const TPixels stale = ClientPixels(bar, grip);
  ASSERT_FALSE(stale.Empty());
  const TPixels plain = ClientPixels(bar, RECT{grip.left - 2 * h, 0, grip.left - h, h});
  ASSERT_FALSE(plain.Empty());
  EXPECT_EQ(0, MixedRows(plain)) << "the panel left of the old grip is not plain";
  EXPECT_EQ(0, MixedRows(stale)) << "grip marks stay where the old right end was " << Show(grip);
  int differ = 0;
  for (int y = 0; y < h; ++y) differ += stale.At(0, y) != plain.At(0, y);
  EXPECT_EQ(0, differ) << "the rows of the old grip's place differ from the panel's";
  // A maximised window cannot be sized: the bar shows no grip then (as the
  // system's own bars do). Restored, the grip is at the right end again.
  PostMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(main); }, 5000));
  Pump(1500);
  RECT restored{};
  GetClientRect(bar, &restored);
  EXPECT_EQ(before.right, restored.right);
  EXPECT_TRUE(SaveShot(main, "status-bar-restored"));
  const TPixels back = ClientPixels(bar, RECT{restored.right - h, 0, restored.right, h});
  ASSERT_FALSE(back.Empty());
  EXPECT_GE(MixedRows(back), h / 3) << "no grip at the right end after the restore";
  End(pid);
}

// A message over the account's size limit is listed without its text; the
// grey explanation shown for it in the view wraps to the view's width: no
// ink at the view's right edge, and more lines than its four paragraphs
// (its first sentence is longer than the view is wide).
TEST_F(Layout, TheExplanationOfAMessageTooLargeWrapsToTheView) {
  std::vector<std::string> message = {"From: Ann <ann@example.com>", "To: home@home.example",
                                      "Subject: Holiday pictures", "Date: Sun, 13 Dec 2026 10:00:00 +0000",
                                      "MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii", ""};
  for (int i = 0; i < 100; ++i) message.push_back("The pictures of our holiday by the sea, line " + std::to_string(i));
  TScriptedMailServer pop("pop3_scripted.py");
  pop.Start();
  pop.SetScenario(JObj({{"messages", JMessages({{"uid-1", Lines(message)}})}}));
  Seed([](TSettings& s) {
    s.Skip = true;
    s.SkipSize = 1000;  // bytes: the message is some 5,000
    s.ActiveFilters = 254;
  });
  TSeedAccount a;
  a.Port = pop.Port();
  a.CheckTypes = 0;
  AddPOP3Account(app.Folder(), a);
  const DWORD pid = app.StartRunning("/OPEN");
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main) << app.Log();
  if (IsZoomed(main)) {
    PostMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(main); }, 5000));
  }
  Pump(500);
  TSievra::Alt(main, 'C');
  ASSERT_TRUE(PumpUntil([&] { return pop.Process().Log().find("QUIT") != std::string::npos; }, 20000));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) != 0; }, 20000));
  EXPECT_EQ(std::string::npos, pop.Process().Log().find("RETR")) << "the text was fetched";
  ASSERT_TRUE(TSievra::ShowPage(main, 'M', "    Live Mail  (1 messages)"));
  HWND list = ShownChildOfClass(main, "SysListView32");
  ASSERT_TRUE(list);
  ASSERT_TRUE(TSievra::SelectRow(main, list));
  HWND view = ShownChildOfClass(main, "THTMLViewer");
  ASSERT_TRUE(view);
  HWND panel = FindWindowExA(view, nullptr, "TPaintPanel", nullptr);
  ASSERT_TRUE(panel);
  Pump(1500);
  EXPECT_TRUE(SaveShot(main, "too-large-explanation"));

  RECT area{};
  GetClientRect(panel, &area);
  const TPixels p = ClientPixels(panel, area);
  ASSERT_FALSE(p.Empty());
  // The view's background: its most frequent colour.
  std::vector<uint32_t> sorted = p.Data;
  std::sort(sorted.begin(), sorted.end());
  uint32_t back = sorted[0];
  size_t best = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (j - i > best) best = j - i, back = sorted[i];
    i = j;
  }
  // Lines of text: runs of rows with ink; the ink's right-most column.
  int lines = 0, right = -1;
  bool inLine = false;
  for (int y = 0; y < p.H; ++y) {
    bool ink = false;
    for (int x = 0; x < p.W; ++x)
      if (p.At(x, y) != back) {
        ink = true;
        right = std::max(right, x);
      }
    if (ink && !inLine) ++lines;
    inLine = ink;
  }
  EXPECT_GT(lines, 4) << "the paragraphs do not wrap";
  EXPECT_LT(right, p.W - 4) << "ink at the view's right edge: the text is cut (view " << p.W << " wide)";
  End(pid);
}

}  // namespace
