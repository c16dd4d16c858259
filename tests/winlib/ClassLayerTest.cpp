// The portable parts of the class layer: the exception boundary, timers on
// the manual clock, the answerer seam and the rules of the drawn controls.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "winlib/Answerer.h"
#include "winlib/Boundary.h"
#include "winlib/CustomLogic.h"
#include "winlib/Timers.h"

using namespace sievra;

namespace {

// Records what reaches the application's handler; restores the old one.
struct HandlerRecorder {
  // One entry per report; Typed records whether the handler received an exception object.
  std::vector<std::string> Texts;
  std::vector<bool> Typed;
  // Initialised before the constructor body runs, so it captures the handler that was in place
  // before this recorder replaces it.
  TExceptionEvent Old = ExceptionHandler();
  HandlerRecorder() {
    SetExceptionHandler([this](const std::string& text, const std::exception* e) {
      Texts.push_back(text);
      Typed.push_back(e != nullptr);
    });
  }
  ~HandlerRecorder() { SetExceptionHandler(Old); }
};

// Makes the manual clock the timers' clock for the scope. On exit, nullptr restores the default
// clock, which the last timer test shows never ticks.
struct ClockInstall {
  TManualClock Clock;
  ClockInstall() { SetTimerClock(&Clock); }
  ~ClockInstall() { SetTimerClock(nullptr); }
};

}  // namespace

// ---- exception boundary ----

TEST(Boundary, EveryKindOfExceptionReachesTheHandler) {
  // Each case throws one kind of exception and names the text and typedness the handler should
  // get. A standard exception with an empty what() reports UnknownExceptionText but still passes
  // the object; a thrown int passes none.
  struct Case {
    std::function<void()> Throw;
    std::string Text;
    bool Typed;
  } cases[] = {
      {[] { throw Exception("Could not save account settings."); }, "Could not save account settings.", true},
      {[] { throw std::runtime_error("disk full"); }, "disk full", true},
      {[] { throw std::out_of_range(""); }, UnknownExceptionText, true},
      {[] { throw 42; }, UnknownExceptionText, false},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, so each case must produce exactly one report.
    HandlerRecorder rec;
    bool after = false;
    // after stays false: the throw leaves the lambda, and Guarded absorbs it instead of letting it
    // out of the loop.
    Guarded([&] { c.Throw(); after = true; });
    EXPECT_FALSE(after);
    ASSERT_EQ(rec.Texts.size(), 1u) << c.Text;
    EXPECT_EQ(rec.Texts[0], c.Text);
    EXPECT_EQ(rec.Typed[0], c.Typed) << c.Text;
  }
}

TEST(Boundary, GivesTheFallbackResultAndNothingWhenAllIsWell) {
  HandlerRecorder rec;
  // With a fallback, Guarded returns the function's result when it succeeds (7 here) and the
  // fallback (-1) when it throws.
  EXPECT_EQ(Guarded([] { return 7; }, -1), 7);
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_EQ(Guarded([]() -> int { throw Exception("x"); }, -1), -1);
  EXPECT_EQ(rec.Texts, std::vector<std::string>{"x"});
}

TEST(Boundary, AHandlerThatThrowsGoesToTheFallbackReporter) {
  std::vector<std::string> fallback;
  SetFallbackExceptionReporter([&](const std::string& t) { fallback.push_back(t); });
  TExceptionEvent old = ExceptionHandler();
  // The handler itself throws, and the fallback reporter gets the original text "first", not
  // "again".
  SetExceptionHandler([](const std::string&, const std::exception*) { throw std::runtime_error("again"); });
  Guarded([] { throw Exception("first"); });
  SetExceptionHandler(nullptr);
  // With no handler set, the text also goes to the fallback reporter.
  Guarded([] { throw Exception("no handler"); });
  // Both hooks are restored before the check, so neither stays set for later tests.
  SetExceptionHandler(old);
  SetFallbackExceptionReporter(nullptr);
  EXPECT_EQ(fallback, (std::vector<std::string>{"first", "no handler"}));
}

// ---- timers ----

TEST(Timers, TickAtTheirIntervalsInTimeOrder) {
  ClockInstall ci;
  std::vector<std::string> ticks;
  TClockTimer fast(300), slow(700);
  fast.OnTimer = [&] { ticks.push_back("fast@" + std::to_string(ci.Clock.Now())); };
  slow.OnTimer = [&] { ticks.push_back("slow@" + std::to_string(ci.Clock.Now())); };
  fast.Start();
  slow.Start();
  // One millisecond short of the first interval, so nothing has ticked yet.
  ci.Clock.Advance(299);
  EXPECT_TRUE(ticks.empty());
  // One advance to 1300 in all. Ticks come out in time order across both timers (300, 600, 700,
  // 900, 1200), not all of one timer first.
  ci.Clock.Advance(1001);
  EXPECT_EQ(ticks, (std::vector<std::string>{"fast@300", "fast@600", "slow@700", "fast@900", "fast@1200"}));
}

TEST(Timers, StopRestartAndIntervalChangeFromTheirOwnHandler) {
  ClockInstall ci;
  TClockTimer t(1000);
  std::vector<uint64_t> at;
  // A start-up timer: the first tick after 1000 ms switches it to 7000 ms.
  t.OnTimer = [&] {
    at.push_back(ci.Clock.Now());
    t.Stop();
    t.SetInterval(7000);
    t.Start();
  };
  t.Start();
  ci.Clock.Advance(15000);
  EXPECT_EQ(at, (std::vector<uint64_t>{1000, 8000, 15000}));
  t.Stop();
  ci.Clock.Advance(100000);
  EXPECT_EQ(at.size(), 3u);
  // After Stop the clock holds no running timer.
  EXPECT_EQ(ci.Clock.RunningCount(), 0u);
}

TEST(Timers, AHandlerExceptionReachesTheHandlerAndTheTimerGoesOn) {
  ClockInstall ci;
  HandlerRecorder rec;
  TClockTimer t(100);
  int n = 0;
  // Every tick throws. All three ticks in 300 ms at a 100 ms interval are reported, and the timer
  // stays enabled.
  t.OnTimer = [&] {
    ++n;
    throw Exception("tick failed");
  };
  t.Start();
  ci.Clock.Advance(300);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(rec.Texts.size(), 3u);
  EXPECT_TRUE(t.Enabled());
}

TEST(Timers, ATimerDestroyedByAnotherTickNeverFires) {
  ClockInstall ci;
  auto victim = std::make_unique<TClockTimer>(200);
  int victimTicks = 0;
  victim->OnTimer = [&] { ++victimTicks; };
  TClockTimer killer(100);
  // The killer fires at 100, before the victim's first tick at 200. The victim is expected never
  // to fire once its object is destroyed.
  killer.OnTimer = [&] { victim.reset(); };
  victim->Start();
  killer.Start();
  ci.Clock.Advance(1000);
  EXPECT_EQ(victimTicks, 0);
}

TEST(Timers, ZeroIntervalAndTheStillDefaultClockNeverTick) {
  int n = 0;
  // Started before any clock is installed, and installing one later does not bring it to life.
  TClockTimer still(50);  // the default clock: no clock installed
  still.OnTimer = [&] { ++n; };
  still.Start();
  ClockInstall ci;
  TClockTimer zero(0);
  zero.OnTimer = [&] { ++n; };
  // An interval of 0 starts the timer but never puts it on the clock.
  zero.Start();
  ci.Clock.Advance(1000);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(ci.Clock.Running(zero));
}

// ---- answerer ----

TEST(Answerer, AnswersWhatItIsAskedAndLeavesTheRestToTheUser) {
  // With no answerer set, every question stays with the user.
  EXPECT_FALSE(AnswerModal({"TConfirmDlg", "Confirm", "Delete?"}).has_value());
  std::vector<std::string> asked;
  // Answers TConfirmDlg with 2, leaves other dialogs to the user with nullopt, and throws for
  // TBadDlg to exercise the boundary around the answerer.
  SetModalAnswerer([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Name + "|" + q.Text);
    if (q.Name == "TConfirmDlg") return 2;
    if (q.Name == "TBadDlg") throw Exception("answerer broke");
    return std::nullopt;
  });
  HandlerRecorder rec;
  EXPECT_EQ(AnswerModal({"TConfirmDlg", "Confirm", "Delete?"}), std::optional<int>(2));
  EXPECT_FALSE(AnswerModal({"TAboutDlg", "", ""}).has_value());
  // A throwing answerer counts as no answer, and its text reaches the exception handler.
  EXPECT_FALSE(AnswerModal({"TBadDlg", "", ""}).has_value());
  SetModalAnswerer(nullptr);
  EXPECT_FALSE(HasModalAnswerer());
  // Each question is recorded as Name and Text; the middle field of a question is not part of
  // Text.
  EXPECT_EQ(asked, (std::vector<std::string>{"TConfirmDlg|Delete?", "TAboutDlg|", "TBadDlg|"}));
  EXPECT_EQ(rec.Texts, std::vector<std::string>{"answerer broke"});
}

// ---- drawn controls ----

TEST(Gradient, BandsFollowExtentDirectionAndColour) {
  const uint32_t black = 0x000000, white = 0xFFFFFF;
  // Each case gives the expected bands as From, To and colour. Each channel steps by (To - From) /
  // bands: black to white in 2 bands steps by 255 / 2 = 127, giving 0x7F7F7F; 0x0000FF to 0x00FF00
  // in 3 bands steps by 85, giving 0x0055AA and 0x00AA55. Directions 1 and 3 start from To and
  // step back, e.g. 255 - 127 = 128, giving 0x808080.
  struct Case {
    int W, H, Dir;
    uint32_t From, To;
    std::vector<TGradientBand> Bands;
  } cases[] = {
      // 10 pixels high, banding along the height: 2 bands.
      {150, 10, 0, black, white, {{0, 5, 0x000000}, {5, 10, 0x7F7F7F}}},
      {150, 10, 1, black, white, {{0, 5, 0xFFFFFF}, {5, 10, 0x808080}}},
      // along the width, 12 pixels: 3 bands, each channel on its own
      {12, 99, 2, 0x0000FF, 0x00FF00, {{0, 4, 0x0000FF}, {4, 8, 0x0055AA}, {8, 12, 0x00AA55}}},
      {12, 99, 3, 0x0000FF, 0x00FF00, {{0, 4, 0x00FF00}, {4, 8, 0x00AA55}, {8, 12, 0x0055AA}}},
      // below 4 pixels one band in the start colour; none at 0
      {3, 50, 2, 0x123456, white, {{0, 3, 0x123456}}},
      {0, 50, 2, black, white, {}},
      {50, -5, 0, black, white, {}},
      // a direction out of range is the default, along the width
      {8, 100, 9, black, white, {{0, 4, 0x000000}, {4, 8, 0x7F7F7F}}},
  };
  for (const auto& c : cases) {
    auto bands = GradientBands(c.W, c.H, c.From, c.To, c.Dir);
    ASSERT_EQ(bands.size(), c.Bands.size()) << c.W << "x" << c.H << " dir " << c.Dir;
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].From, c.Bands[i].From) << i;
      EXPECT_EQ(bands[i].To, c.Bands[i].To) << i;
      EXPECT_EQ(bands[i].Color, c.Bands[i].Color) << std::hex << bands[i].Color << " band " << i;
    }
  }
}

TEST(Gradient, BandsCoverTheWholeExtentWithoutGaps) {
  // One band per 4 pixels, rounded down, with no gaps. At 1001 pixels there are 250 bands and the
  // last still ends at 1001, so it takes the leftover pixel.
  for (int extent : {4, 5, 31, 32, 270, 1001}) {
    auto bands = GradientBands(extent, 18, 0x102030, 0xF0E0D0, 2);
    ASSERT_EQ(static_cast<int>(bands.size()), extent / 4);
    EXPECT_EQ(bands.front().From, 0);
    EXPECT_EQ(bands.back().To, extent);
    for (size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].From, bands[i - 1].To);
  }
}

// Disabled shows image 3 whatever else holds. Pressed and hot shows image 2, sunken and shifted by
// 1; hot alone shows image 1, raised. Otherwise the button shows image 0 with no edge, except in
// design mode, where it is raised.
TEST(HotButton, LookPerState) {
  struct Case {
    bool Enabled, Hot, Pressed, Designing;
    int Image;
    TEdgeKind Edge;
    int Shift;
  } cases[] = {
      {false, true, true, false, 3, TEdgeKind::None, 0},
      {true, true, true, false, 2, TEdgeKind::Sunken, 1},
      {true, true, false, false, 1, TEdgeKind::Raised, 0},
      {true, false, true, false, 0, TEdgeKind::None, 0},  // pressed, then dragged off
      {true, false, false, false, 0, TEdgeKind::None, 0},
      {true, false, false, true, 0, TEdgeKind::Raised, 0},
  };
  for (const auto& c : cases) {
    auto l = HotButtonLook(c.Enabled, c.Hot, c.Pressed, c.Designing);
    EXPECT_EQ(l.Image, c.Image);
    EXPECT_EQ(l.Edge, c.Edge);
    EXPECT_EQ(l.Shift, c.Shift);
  }
}

TEST(HotButton, GlyphPartOfAStripOrTheWholeBitmap) {
  // A strip of four glyphs 128 pixels wide: each glyph is 32 wide and glyph n starts at 32 * n.
  // Passing true takes the whole bitmap.
  EXPECT_EQ(HotButtonGlyphPart(128, 0, false).Left, 0);
  EXPECT_EQ(HotButtonGlyphPart(128, 2, false).Left, 64);
  EXPECT_EQ(HotButtonGlyphPart(128, 3, false).Width, 32);
  EXPECT_EQ(HotButtonGlyphPart(128, 3, true).Left, 0);
  EXPECT_EQ(HotButtonGlyphPart(128, 3, true).Width, 128);
  EXPECT_EQ(HotButtonGlyphPart(128, 9, false).Left, 96);  // clamped to the strip
}

TEST(ButtonBar, StepBelowTenIsRefused) {
  // A step under 10 keeps the current step (10 or 20 here); a step of 10 or more replaces it.
  EXPECT_EQ(AcceptButtonBarStep(10, 5), 10);
  EXPECT_EQ(AcceptButtonBarStep(10, 9), 10);
  EXPECT_EQ(AcceptButtonBarStep(10, 10), 10);
  EXPECT_EQ(AcceptButtonBarStep(10, 40), 40);
  EXPECT_EQ(AcceptButtonBarStep(20, -1), 20);
}

TEST(ButtonBar, LayoutRangePositionAndArrows) {
  // The inner width is Width less 4, here 96, and the inner height is the larger of Available and
  // PanelMin. Range is PanelMin - Available (e.g. 500 - 200 = 300), and Position is clamped to
  // 0..Range. The back arrow is on above 0 and the forward arrow below Range.
  struct Case {
    int Width, Available, PanelMin, Position;
    int InnerHeight, Range, Pos;
    bool Back, On;
  } cases[] = {
      {100, 300, 200, 0, 300, 0, 0, false, false},   // the buttons fit: both arrows off
      {100, 300, 200, 50, 300, 0, 0, false, false},  // a stale position is clamped
      {100, 200, 500, 0, 500, 300, 0, false, true},
      {100, 200, 500, 150, 500, 300, 150, true, true},
      {100, 200, 500, 999, 500, 300, 300, true, false},
      {100, 200, 500, -5, 500, 300, 0, false, true},
  };
  for (const auto& c : cases) {
    auto l = ButtonBarLayout(c.Width, c.Available, c.PanelMin, c.Position);
    EXPECT_EQ(l.InnerWidth, 96);
    EXPECT_EQ(l.InnerHeight, c.InnerHeight);
    EXPECT_EQ(l.Range, c.Range);
    EXPECT_EQ(l.Position, c.Pos);
    EXPECT_EQ(l.BackEnabled, c.Back);
    EXPECT_EQ(l.OnEnabled, c.On);
  }
}

TEST(ButtonBar, ScrollMovesTenTimesAndStopsAtTheLimit) {
  // Each call gives ten positions, each Step / 10 further on: Step 50 moves by 5 and Step 10 by 1.
  // The list stops at the limit, so 290 gives 295 then 300, and backwards from 12 gives 7, 2, 0.
  // At the limit the list is empty.
  EXPECT_EQ(ButtonBarScroll(0, 300, 10, false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ButtonBarScroll(0, 300, 50, false), (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
  EXPECT_EQ(ButtonBarScroll(290, 300, 50, false), (std::vector<int>{295, 300}));
  EXPECT_EQ(ButtonBarScroll(12, 300, 50, true), (std::vector<int>{7, 2, 0}));
  EXPECT_TRUE(ButtonBarScroll(0, 300, 50, true).empty());
  EXPECT_TRUE(ButtonBarScroll(0, 0, 50, false).empty());
}

TEST(SpeedPopUp, TickSetFollowsTheItems) {
  uint32_t set = 0;
  // Items map to bits: ticking 0 and 2 gives 1 + 4 = 5, and flipping 0 again leaves 4. Items
  // outside 0..31 change nothing and never read as ticked.
  set = TickSetFlip(set, 0);
  set = TickSetFlip(set, 2);
  EXPECT_EQ(set, 5u);
  EXPECT_TRUE(TickSetHas(set, 2));
  EXPECT_FALSE(TickSetHas(set, 1));
  set = TickSetFlip(set, 0);
  EXPECT_EQ(set, 4u);
  EXPECT_EQ(TickSetFlip(set, 32), set);
  EXPECT_EQ(TickSetFlip(set, -1), set);
  EXPECT_FALSE(TickSetHas(0xFFFFFFFFu, 40));
  EXPECT_TRUE(TickSetHas(0x80000000u, 31));
}
