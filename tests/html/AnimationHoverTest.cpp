#include <gtest/gtest.h>

#include "html/HTMLGif2.h"
#include "html/Htmlsbs1.h"
#include "tests/html/GifTestSupport.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

class TRecordingTimers : public ITimerHost {
public:
  std::vector<std::string> Calls;
  std::function<void()> Handler;
  void StartTimer(uint32_t id, uint32_t ms, std::function<void()> handler) override {
    Calls.push_back("start " + std::to_string(id) + " " + std::to_string(ms));
    Handler = std::move(handler);
  }
  void StopTimer(uint32_t id) override { Calls.push_back("stop " + std::to_string(id)); }
};

// A two-frame GIF of 2 x 2, 100 ms a frame, on a clock the test moves.
std::unique_ptr<TGIFImage> TwoFrames(uint32_t& now) {
  bool still = false;
  return MakeGifImageFromStream(still, test::BuildGif(test::TwoFrameSpec()), [&now] { return now; });
}

const std::string kId = std::to_string(TSectionList::AnimationTimerId);

// One paragraph laid out 600 wide.
struct TOneParagraph {
  TSectionList doc;
  TFixedCanvas canvas;
  explicit TOneParagraph(const std::string& text) {
    doc.Add(MakeSection(doc, text));
    int32_t mw = 0;
    doc.DoLayoutDocument(canvas, 600, 400, mw);
  }
};

}  // namespace

// The animation timer: started after a layout at 50 ms, then 40 ms; a tick
// steps only images shown since the last one; a paint stops and restarts
// it; a print copy and a document without animations start none; the
// document stops it when it goes.
TEST(Animation, Timer) {
  uint32_t now = 1000;
  auto gif = TwoFrames(now);
  ASSERT_TRUE(gif && gif->Animate());
  TRecordingTimers timers;
  TFixedCanvas canvas;
  std::vector<TRect> invalidated;
  {
    TSectionList doc;
    doc.Timers = &timers;
    doc.OnInvalidate = [&](const TRect& r) { invalidated.push_back(r); };
    doc.Add(MakeSection(doc, "text"));
    doc.AnimList.push_back(gif.get());
    gif->SelectFrame(2);
    int32_t mw = 0;
    doc.DoLayoutDocument(canvas, 400, 400, mw);
    EXPECT_EQ(gif->CurrentFrame(), 1);  // back to the first frame
    EXPECT_TRUE(gif->Animating());
    EXPECT_EQ(timers.Calls, (std::vector<std::string>{"start " + kId + " 50"}));
    ASSERT_TRUE(timers.Handler);
    // Not shown since the last tick: it stays.
    timers.Calls.clear();
    gif->Shown = false;
    now += 500;
    timers.Handler();
    EXPECT_EQ(gif->CurrentFrame(), 1);
    EXPECT_EQ(timers.Calls, (std::vector<std::string>{"stop " + kId, "start " + kId + " 40"}));
    // Shown: it steps and its rectangle is repainted.
    gif->Shown = true;
    timers.Calls.clear();
    timers.Handler();
    EXPECT_EQ(gif->CurrentFrame(), 2);
    EXPECT_EQ(invalidated.size(), 1u);
    EXPECT_TRUE(timers.Calls.empty());  // already at 40 ms
    // A paint hides every image, stops the timer and restarts it.
    doc.PaintDocument(canvas, TRect{0, 0, 400, 400});
    EXPECT_FALSE(gif->Shown);
    EXPECT_TRUE(gif->Visible);
    EXPECT_EQ(timers.Calls, (std::vector<std::string>{"stop " + kId, "start " + kId + " 40"}));
    // A print copy has no timer of its own.
    auto copy = doc.CreatePrintCopy();
    copy->Timers = &timers;
    copy->AnimList.push_back(gif.get());
    timers.Calls.clear();
    copy->DoLayoutDocument(canvas, 400, 400, mw);
    EXPECT_TRUE(timers.Calls.empty());
    copy->AnimList.clear();
    doc.AnimList.clear();
    timers.Calls.clear();
  }
  EXPECT_EQ(timers.Calls, (std::vector<std::string>{"stop " + kId}));  // stopped as the document went
  // Nothing animated: no timer.
  TSectionList still;
  still.Timers = &timers;
  timers.Calls.clear();
  int32_t mw = 0;
  still.DoLayoutDocument(canvas, 400, 400, mw);
  EXPECT_TRUE(timers.Calls.empty());
}

// Hover: a link split by other markup lights up whole under the mouse and
// goes dark when the mouse moves off it or leaves; with hover display off
// the fonts stay.
TEST(Hover, Links) {
  TOneParagraph p("{a:x}li{12b}nk{/a} plain");
  TSectionList& doc = p.doc;
  TFixedCanvas& canvas = p.canvas;
  ASSERT_EQ(doc.LinkList.size(), 2u);
  auto lit = [&] { return doc.LinkList[0]->Hover && doc.LinkList[1]->Hover; };
  auto dark = [&] { return !doc.LinkList[0]->Hover && !doc.LinkList[1]->Hover; };
  struct Step {
    int32_t x;     // -1: the mouse leaves
    bool changed, on;
  } steps[] = {
      {2, true, true},    // onto the link
      {20, false, true},  // still on it (its second run)
      {60, true, false},  // off it, onto plain text
      {60, false, false},
      {2, true, true},
      {-1, true, false},  // leaves the document
      {-1, false, false},
  };
  for (const Step& s : steps) {
    THitResult hit;
    const bool changed = s.x < 0 ? doc.MouseLeave() : doc.MouseHover(canvas, s.x, 5, hit);
    SCOPED_TRACE(s.x);
    EXPECT_EQ(changed, s.changed);
    EXPECT_TRUE(s.on ? lit() : dark());
    if (s.x >= 0) {
      EXPECT_EQ(hit.LinkFound, s.on);
    }
  }
  doc.ShowHover = false;
  THitResult hit;
  EXPECT_FALSE(doc.MouseHover(canvas, 2, 5, hit));
  EXPECT_TRUE(hit.LinkFound);
  EXPECT_TRUE(dark());
}

// Objects under the mouse: hovered, pressed while the button is down, back
// to normal when the mouse moves off or leaves.
TEST(Hover, Objects) {
  TOneParagraph p("[I20x20][I20x20]");
  TSectionList& doc = p.doc;
  TFixedCanvas& canvas = p.canvas;
  auto& images = dynamic_cast<TSection&>(*doc.Items[0]).Images;
  ASSERT_EQ(images.Count(), 2);
  TFloatingObj* a = images[0];
  TFloatingObj* b = images[1];
  THitResult hit;
  EXPECT_TRUE(doc.MouseHover(canvas, a->DrawXX + 5, a->DrawYY + 5, hit));
  EXPECT_EQ(hit.Object, a);
  EXPECT_EQ(a->HoverState, 1);
  EXPECT_FALSE(doc.MouseHover(canvas, a->DrawXX + 6, a->DrawYY + 5, hit));
  EXPECT_TRUE(doc.MouseButton(true));
  EXPECT_EQ(a->HoverState, 2);
  EXPECT_FALSE(doc.MouseButton(true));
  EXPECT_TRUE(doc.MouseButton(false));
  EXPECT_EQ(a->HoverState, 1);
  // Onto the other one with the button held: the first goes back, the new one is pressed.
  THitResult next;
  EXPECT_TRUE(doc.MouseHover(canvas, b->DrawXX + 5, b->DrawYY + 5, next, true));
  EXPECT_EQ(a->HoverState, 0);
  EXPECT_EQ(b->HoverState, 2);
  EXPECT_TRUE(doc.MouseLeave());
  EXPECT_EQ(b->HoverState, 0);
  EXPECT_FALSE(doc.MouseButton(true));  // nothing hovered
}
