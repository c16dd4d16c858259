#include "html/Htmlview.h"
#include "html/HtmlForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "html/HTMLGif2.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "tests/html/GifTestSupport.h"
#include "tests/html/ImageTestSupport.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/RecordingControlHost.h"
#include "tests/html/support/TestCodePages.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// The window as the model drives it: what it was asked, recorded.
struct TStandInWindow final : IViewerWindow {
  TFixedCanvas canvas;
  int invalidates = 0, formPosts = 0, autoPosts = 0, focus = 0;
  std::vector<std::pair<int32_t, int32_t>> scrolls;
  TBarState v, h;
  int32_t panelW = 0, panelH = 0;
  TViewerCursor cursor = vcDefault;
  bool hoverTimer = false;
  ICanvas& Canvas() override { return canvas; }
  void Invalidate() override { ++invalidates; }
  void ScrollContents(int32_t dx, int32_t dy) override { scrolls.emplace_back(dx, dy); }
  void SetBars(const TBarState& vertical, const TBarState& horizontal, int32_t pw, int32_t ph) override {
    v = vertical;
    h = horizontal;
    panelW = pw;
    panelH = ph;
  }
  void SetCursor(TViewerCursor c) override { cursor = c; }
  void SetHoverTimer(bool on) override { hoverTimer = on; }
  void PostFormSubmit() override { ++formPosts; }
  void PostAutoScroll() override { ++autoPosts; }
  void TakeFocus() override { ++focus; }
  void Reset() {
    invalidates = 0;
    scrolls.clear();
  }
};

// Files by name; every question is recorded.
struct TStandInFiles final : IViewerFiles {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  static std::string Key(std::string p) {
    for (char& c : p)
      if (c == '\\' || c == '/') c = '/';
    return UpperCase(p);
  }
  void Add(const std::string& name, const std::string& data) { files[Key(name)] = data; }
  bool Exists(const std::string& path) override {
    asked.push_back(path);
    return files.count(Key(path)) != 0;
  }
  bool Read(const std::string& path, std::string& data) override {
    asked.push_back(path);
    const auto it = files.find(Key(path));
    if (it == files.end()) return false;
    data = it->second;
    return true;
  }
};

// A Windows path in this platform's delimiters, as the viewer expands it.
std::string P(std::string s) {
  for (char& c : s)
    if (c == '\\') c = PathDelim;
  return s;
}

// The test document maker stands in for the builder: one paragraph per
// source line ("pre:" a preformatted one, "#name " an ID on the paragraph,
// "!" a line that builds nothing, "raise" a parse error after what came
// before, "meta:" a META with http-equiv refresh).
void BuildLines(TSectionList& doc, const std::string& source, TParseHooks& hooks) {
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty() || line[0] == '!') continue;
    if (line == "raise") throw Exception("scanner gave up");
    if (line.rfind("meta:", 0) == 0) {
      hooks.OnMeta("Refresh", "", line.substr(5));
      continue;
    }
    if (line.rfind("title:", 0) == 0) {
      hooks.Title = line.substr(6);
      continue;
    }
    std::string id;
    if (line[0] == '#') {
      const size_t blank = line.find(' ');
      id = line.substr(1, blank - 1);
      line = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    const bool pre = line.rfind("pre:", 0) == 0;
    auto s = MakeSection(doc, pre ? line.substr(4) : line, pre);
    TSectionBase* raw = s.get();
    doc.Add(std::move(s));
    if (!id.empty()) doc.IDNameList.AddObject(id, raw);
  }
}

std::string Lines(int n, const std::string& text = "line") {
  std::string s;
  for (int i = 0; i < n; ++i) s += text + " " + std::to_string(i) + "\n";
  return s;
}

struct TClipText final : IClipboard {
  std::string text;
  bool SetText(const std::string& t) override {
    text = t;
    return true;
  }
};

struct ViewerTest : ::testing::Test {
  TStandInWindow win;
  TStandInFiles files;
  THTMLViewerModel view{win, files};
  ViewerTest() {
    view.ParseHtml = BuildLines;
    view.ParseText = BuildLines;
    view.SetControlSize(200, 150);  // 198 x 148 inside the one-pixel border
  }
};

}  // namespace

// Properties keep to their ranges.
TEST_F(ViewerTest, PropertyClamps) {
  const std::pair<int, int> fontSizes[] = {{3, 6}, {6, 6}, {12, 12}, {-4, 6}};
  for (auto [in, out] : fontSizes) {
    view.SetDefFontSize(in);
    EXPECT_EQ(view.DefFontSize(), out) << in;
  }
  const std::pair<double, double> scales[] = {{10, 4.0}, {0.1, 0.25}, {1.5, 1.5}, {4.0, 4.0}};
  for (auto [in, out] : scales) {
    view.SetPrintScale(in);
    EXPECT_DOUBLE_EQ(view.PrintScale(), out) << in;
  }
  const std::pair<int, int> caches[] = {{50, 20}, {-3, 0}, {7, 7}};
  for (auto [in, out] : caches) {
    view.SetImageCacheCount(in);
    EXPECT_EQ(view.ImageCacheCount(), out) << in;
  }
  view.SetVisitedMaxCount(-5);
  EXPECT_EQ(view.VisitedMaxCount(), 0);
  view.SetHistoryMaxCount(4);
  view.SetHistoryMaxCount(-1);
  EXPECT_EQ(view.HistoryMaxCount(), 4);
  view.SetServerRoot("  C:\\web\\ ");
  EXPECT_EQ(view.ServerRoot(), "C:\\web");
  view.SetDefPreFontName("COURIER NEW");  // the same name: kept as it was
  EXPECT_EQ(view.DefPreFontName(), "Courier New");
  // Defaults of the table.
  THTMLViewerModel fresh(win, files);
  EXPECT_EQ(fresh.DefFontSize(), 12);
  EXPECT_EQ(fresh.VisitedMaxCount(), 50);
  EXPECT_EQ(fresh.ImageCacheCount(), 5);
  EXPECT_EQ(fresh.Options(), uint32_t(htPrintTableBackground | htPrintMonochromeBlack));
  EXPECT_EQ(fresh.DefBackground(), clBtnFace);
}

// How many layout passes at which widths: the 4000-character rule, the
// forced bar and the bar styles.
TEST_F(ViewerTest, LayoutPasses) {
  const std::string filler = "!" + std::string(4000, 'x') + "\n";
  struct Case {
    const char* name;
    std::string source;
    TScrollStyle bars;
    uint32_t options;
    std::vector<int32_t> passes;
    bool vVisible, vEnabled;
  };
  const Case cases[] = {
      {"short source, short page", Lines(3), ssBoth, 0, {198}, false, false},
      {"short source, tall page", Lines(20), ssBoth, 0, {198, 182}, true, true},
      {"long source, short page", Lines(3) + filler, ssBoth, 0, {182}, false, false},
      {"long source, tall page", Lines(20) + filler, ssBoth, 0, {182}, true, true},
      {"forced bar, short page", Lines(3), ssBoth, htShowVScroll, {182}, true, false},
      {"no bars", Lines(20), ssNone, 0, {198}, false, false},
      {"horizontal only", Lines(20), ssHorizontal, 0, {198}, false, false},
      {"vertical only", Lines(20), ssVertical, 0, {198, 182}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.ScrollBars = c.bars;
    view.SetOptions(c.options);
    view.LoadFromString(c.source);
    EXPECT_EQ(view.LayoutPasses(), c.passes);
    EXPECT_EQ(view.VBar().Visible, c.vVisible);
    if (c.vVisible) {
      EXPECT_EQ(view.VBar().Enabled, c.vEnabled);
    }
    EXPECT_EQ(win.v, view.VBar());
  }
}

// The bars' ranges after layout; an empty document hides both.
TEST_F(ViewerTest, BarRanges) {
  view.LoadFromString(Lines(20));
  EXPECT_EQ(view.DocHeight(), 320);
  EXPECT_EQ(view.PanelHeight(), 148);
  EXPECT_EQ(view.PanelWidth(), 182);
  EXPECT_EQ(view.VBar().Max, 320);
  EXPECT_EQ(view.VBar().Page, 149);
  EXPECT_EQ(view.VBar().LargeChange, 132);
  EXPECT_EQ(view.VBar().SmallChange, 16);
  EXPECT_FALSE(view.HBar().Visible);
  // A line wider than the page brings the horizontal bar.
  view.LoadFromString("pre:" + std::string(40, 'w') + "\n" + Lines(3));
  EXPECT_TRUE(view.HBar().Visible);
  EXPECT_EQ(view.HBar().Max, 320);
  EXPECT_EQ(view.HBar().Page, 198);
  EXPECT_EQ(view.HBar().LargeChange, 178);
  EXPECT_EQ(view.PanelHeight(), 132);
  // Empty: nothing to scroll, select or measure.
  view.LoadFromString("");
  EXPECT_FALSE(view.VBar().Visible);
  EXPECT_FALSE(view.HBar().Visible);
  view.SelectAll();
  EXPECT_EQ(view.GetSelLength(), 0);
  view.ScrollToY(50);
  EXPECT_EQ(view.Position(), 0);
}

// Keys, wheel and bar notifications; one small step scrolls the window
// contents, everything else repaints.
TEST_F(ViewerTest, Scrolling) {
  view.LoadFromString(Lines(20));  // 320 high in a 148 panel: at most 172
  struct Case {
    const char* name;
    int32_t from;
    std::function<void()> act;
    int32_t to;
    bool scrolled;  // by the window, else repainted
  };
  const Case cases[] = {
      {"down", 0, [&] { view.KeyDown(vk::Down); }, 16, true},
      {"up at the top", 0, [&] { view.KeyDown(vk::Up); }, 0, false},
      {"page down", 0, [&] { view.KeyDown(vk::Next); }, 132, false},
      {"end", 0, [&] { view.KeyDown(vk::End); }, 172, false},
      {"home", 100, [&] { view.KeyDown(vk::Home); }, 0, false},
      {"down near the end", 170, [&] { view.KeyDown(vk::Down); }, 172, false},
      {"wheel, 3 lines", 0, [&] { view.MouseWheel(-120, 3); }, 48, false},
      {"wheel, 1 line", 0, [&] { view.MouseWheel(-120, 1); }, 16, true},
      {"wheel up", 100, [&] { view.MouseWheel(120, 1); }, 84, true},
      {"wheel without lines", 0, [&] { view.MouseWheel(-120, 0); }, 60, false},
      {"bar line down", 0, [&] { view.VScroll(sb::LineDown, 0); }, 16, true},
      {"bar track past the end", 0, [&] { view.VScroll(sb::ThumbTrack, 1000); }, 172, true},
      {"bar page up", 150, [&] { view.VScroll(sb::PageUp, 0); }, 18, true},
      {"bar bottom", 0, [&] { view.VScroll(sb::Bottom, 0); }, 172, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.ScrollToY(c.from);
    win.Reset();
    c.act();
    EXPECT_EQ(view.Position(), c.to);
    EXPECT_EQ(win.v.Position, c.to);
    EXPECT_EQ(view.Document().YOff, c.to);
    if (c.scrolled) {
      ASSERT_EQ(win.scrolls.size(), 1u);
      EXPECT_EQ(win.scrolls[0], std::make_pair(0, c.from - c.to));
      EXPECT_EQ(win.invalidates, 0);
    } else {
      EXPECT_TRUE(win.scrolls.empty());
      EXPECT_EQ(win.invalidates, c.from == c.to ? 0 : 1);
    }
  }
  // A fixed background is repainted whole.
  view.FixedBackground = true;
  view.ScrollToY(0);
  win.Reset();
  view.KeyDown(vk::Down);
  EXPECT_TRUE(win.scrolls.empty());
  EXPECT_EQ(win.invalidates, 1);
  // ScrollToY clamps below last: never negative on a short page.
  view.LoadFromString(Lines(2));
  view.ScrollToY(500);
  EXPECT_EQ(view.Position(), 0);
  view.ScrollToY(-5);
  EXPECT_EQ(view.Position(), 0);
}

TEST_F(ViewerTest, HorizontalScrolling) {
  view.LoadFromString("pre:" + std::string(40, 'w') + "\n");  // 320 wide in 198
  ASSERT_TRUE(view.HBar().Visible);
  win.Reset();
  view.KeyDown(vk::Right);
  EXPECT_EQ(view.HPosition(), 15);
  ASSERT_EQ(win.scrolls.size(), 1u);
  EXPECT_EQ(win.scrolls[0], std::make_pair(-15, 0));
  view.HScroll(sb::ThumbTrack, 5000);
  EXPECT_EQ(view.HPosition(), 320 - 198);
  view.KeyDown(vk::Right);
  EXPECT_EQ(view.HPosition(), 320 - 198);
  view.HScroll(sb::Top, 0);
  view.KeyDown(vk::Left);
  EXPECT_EQ(view.HPosition(), 0);
}

// The remembered place survives a relayout that moves the items; an offset
// past 65,535 inside one item is kept.
TEST_F(ViewerTest, PositionMemory) {
  // Lines of 30 characters: one line at 240 wide and more, two at 196.
  view.SetControlSize(400, 150);
  view.LoadFromString(Lines(20, "aaaa bbbb cccc dddd eeee ffff"));
  view.ScrollToY(100);  // 4 pixels into the seventh paragraph
  const TViewPosition pos = view.GetPosition();
  EXPECT_EQ(pos, (TViewPosition{7, 4}));
  view.SetControlSize(200, 150);
  const auto& list = view.Document().PositionList;
  ASSERT_GT(list.size(), 6u);
  EXPECT_EQ(list[6]->ItemTop(), 6 * 32);
  EXPECT_EQ(view.Position(), 6 * 32 + 4);
  // One preformatted text of 5,000 lines, 80,000 pixels high.
  std::string pre;
  for (int i = 0; i < 5000; ++i) pre += "x|";
  view.LoadFromString("pre:" + pre + "\n");
  view.ScrollToY(70000);
  EXPECT_EQ(view.GetPosition(), (TViewPosition{1, 70000}));
  view.SetControlSize(300, 150);
  EXPECT_EQ(view.Position(), 70000);
  // A bare offset (above the first item) and an index past the list.
  view.RestorePosition({0, 300});
  EXPECT_EQ(view.Position(), 300);
  view.RestorePosition({99, 40});
  EXPECT_EQ(view.Position(), 40);
}

// Dragging selects from the anchor in either direction; the copy holds the
// selected text; a click elsewhere starts again.
TEST_F(ViewerTest, MouseSelection) {
  view.LoadFromString("hello world\nsecond line\n");
  // Characters are 8 pixels wide, lines 16 high.
  view.MouseDown(mbLeft, 0, 6 * 8, 4);
  EXPECT_EQ(view.Anchor(), 6);
  view.MouseMove(0, 6 * 8, 20, true);
  view.MouseUp(mbLeft, 0, 6 * 8, 20);
  const int32_t secondStart = view.Document().Items[1]->StartCurs;
  EXPECT_EQ(view.SelStart(), 6);
  EXPECT_EQ(view.CaretPos(), secondStart + 6);
  EXPECT_EQ(view.GetSelLength(), -(secondStart + 6 - 6));  // caret at the far end
  TClipText clip;
  ASSERT_TRUE(view.CopyToClipboard(clip));
  EXPECT_EQ(clip.text, "world\r\nsecond");
  // Backwards from the second line to the first.
  view.MouseDown(mbLeft, 0, 3 * 8, 20);
  view.MouseMove(0, 2 * 8, 4, true);
  EXPECT_EQ(view.SelStart(), 2);
  EXPECT_EQ(view.GetSelLength(), secondStart + 3 - 2);  // caret at the start
  view.MouseUp(mbLeft, 0, 2 * 8, 4);
  // NoSelect: dragging selects nothing and the old selection goes.
  view.SetNoSelect(true);
  EXPECT_EQ(view.GetSelLength(), 0);
  view.MouseDown(mbLeft, 0, 0, 4);
  view.MouseMove(0, 5 * 8, 4, true);
  view.MouseUp(mbLeft, 0, 5 * 8, 4);
  EXPECT_EQ(view.GetSelLength(), 0);
  view.SelectAll();
  EXPECT_EQ(view.GetSelLength(), 0);
  view.SetNoSelect(false);
  view.SelectAll();
  EXPECT_EQ(view.SelStart(), 0);
  EXPECT_GT(std::abs(view.GetSelLength()), 20);  // the caret stays where it was
}

// A double click takes ASCII letters and digits and everything from 192 up.
TEST_F(ViewerTest, SelectWordAt) {
  struct Case {
    const char* text;
    int at;  // character under the pointer
    const char* word;
  };
  const Case cases[] = {
      {"hello world", 8, "world"},
      {"hello world", 0, "hello"},
      {"foo,bar baz", 1, "foo"},
      {"ab12cd ef", 3, "ab12cd"},
      {"caf\xe9s here", 2, "caf\xe9s"},  // é is 233
      {"a - b", 2, ""},                  // on a dash: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    view.LoadFromString(std::string(c.text) + "\n");
    int doubles = 0;
    view.OnMouseDouble = [&](TMouseButton b, uint32_t, int32_t, int32_t) {
      EXPECT_EQ(b, mbLeft);
      ++doubles;
    };
    view.SelectWordAt(c.at * 8 + 2, 4);
    EXPECT_EQ(doubles, 1);
    TClipText clip;
    const bool copied = view.CopyToClipboard(clip);
    EXPECT_EQ(copied, *c.word != 0);
    if (copied) {
      EXPECT_EQ(clip.text.substr(0, clip.text.find('\r')), c.word);
    }
    if (*c.word) {
      EXPECT_EQ(view.CaretPos(), view.SelStart());
    }
  }
}

// Pressing into the margin above or below runs the auto-scroll loop: one
// small step near the panel, eight beyond 15 pixels; middle-button scroll
// mode steps 8 or 32 pixels by the distance from where it began.
TEST_F(ViewerTest, AutoScroll) {
  view.LoadFromString(Lines(40));  // 640 high
  view.ScrollToY(300);
  view.MouseDown(mbLeft, 0, 8, 20);
  view.MouseMove(0, 8, -5, true);
  EXPECT_EQ(win.autoPosts, 1);
  view.SetAutoScrolling(true);
  EXPECT_TRUE(view.AutoScrollStep(8, -5));
  EXPECT_EQ(view.Position(), 284);
  EXPECT_TRUE(view.AutoScrollStep(8, -40));
  EXPECT_EQ(view.Position(), 284 - 128);
  EXPECT_TRUE(view.AutoScrollStep(8, 148 + 30));
  EXPECT_EQ(view.Position(), 284);
  EXPECT_NE(view.GetSelLength(), 0);  // the selection followed
  EXPECT_FALSE(view.AutoScrollStep(8, 50));  // back inside: the loop ends
  view.MouseUp(mbLeft, 0, 8, 50);
  EXPECT_FALSE(view.AutoScrollStep(8, -5));  // button up: no loop
  // Scroll mode.
  view.ScrollToY(200);
  view.MouseDown(mbMiddle, 0, 50, 50);
  EXPECT_TRUE(view.ScrollMode());
  EXPECT_EQ(win.cursor, vcUpDown);
  view.MouseUp(mbMiddle, 0, 50, 50);  // released where it began: stays
  EXPECT_TRUE(view.ScrollMode());
  win.autoPosts = 0;
  view.MouseMove(0, 50, 60, false);  // within 20: nothing
  EXPECT_EQ(win.autoPosts, 0);
  view.MouseMove(0, 50, 100, false);
  EXPECT_EQ(win.autoPosts, 1);
  EXPECT_TRUE(view.AutoScrollStep(50, 100));
  EXPECT_EQ(view.Position(), 208);
  EXPECT_EQ(win.cursor, vcDownOnly);
  EXPECT_TRUE(view.AutoScrollStep(50, 120));  // 70 down: 32
  EXPECT_EQ(view.Position(), 240);
  EXPECT_TRUE(view.AutoScrollStep(50, 0));  // 50 up: 8
  EXPECT_EQ(view.Position(), 232);
  EXPECT_EQ(win.cursor, vcUpOnly);
  EXPECT_FALSE(view.AutoScrollStep(50, 40));
  EXPECT_EQ(win.cursor, vcUpDown);
  // A key ends the mode and moves nothing.
  EXPECT_TRUE(view.KeyDown(vk::Down));
  EXPECT_FALSE(view.ScrollMode());
  EXPECT_EQ(view.Position(), 232);
}

// The link under the pointer: hand cursor, the covered event, the hover
// timer, and the timer's tick once the pointer has left.
TEST_F(ViewerTest, HoverAndCovered) {
  view.LoadFromString("{a:page.htm}link{/a} plain text\n");
  std::vector<std::string> covered;
  view.OnHotSpotCovered = [&](const std::string& u) { covered.push_back(u); };
  view.MouseMove(0, 8, 4, false);
  EXPECT_EQ(win.cursor, vcHand);
  EXPECT_TRUE(win.hoverTimer);
  view.MouseMove(0, 10, 4, false);  // the same link: no second event
  view.MouseMove(0, 12 * 8, 4, false);
  EXPECT_EQ(win.cursor, vcText);
  EXPECT_FALSE(win.hoverTimer);
  view.MouseMove(0, 8, 4, false);
  view.HoverCheck(true);
  EXPECT_EQ(view.HoverURL(), "page.htm");
  view.HoverCheck(false);
  EXPECT_EQ(view.HoverURL(), "");
  EXPECT_FALSE(win.hoverTimer);
  EXPECT_EQ(covered, (std::vector<std::string>{"page.htm", "", "page.htm", ""}));
  view.MouseMove(0, 8, 100, false);  // below the text
  EXPECT_EQ(win.cursor, vcDefault);
}

// With htOverLinksActive the link under the pointer is drawn lit (every run
// of it) and goes back when the pointer leaves it or the panel; without the
// option nothing changes colour.
TEST_F(ViewerTest, HoverDrawsLinks) {
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "plain");
    view.SetOptions(active ? view.Options() | htOverLinksActive : view.Options() & ~uint32_t(htOverLinksActive));
    view.LoadFromString("{a:page.htm}link{/a} plain text\n");
    ASSERT_FALSE(view.Document().LinkList.empty());
    const TFontObj* run = view.Document().LinkList.front();
    win.Reset();
    view.MouseMove(0, 8, 4, false);
    EXPECT_EQ(run->Hover, active);
    EXPECT_EQ(win.invalidates, active ? 1 : 0);
    EXPECT_TRUE(win.hoverTimer);
    view.MouseMove(0, 10, 4, false);  // the same link: nothing to redraw
    EXPECT_EQ(win.invalidates, active ? 1 : 0);
    // A right click looks the link up without moving the lit run.
    view.MouseUp(mbRight, 0, 12 * 8, 4);
    EXPECT_EQ(run->Hover, active);
    view.MouseMove(0, 12 * 8, 4, false);  // off the link
    EXPECT_FALSE(run->Hover);
    EXPECT_EQ(win.invalidates, active ? 2 : 0);
    EXPECT_FALSE(win.hoverTimer);
    view.MouseMove(0, 8, 4, false);
    EXPECT_EQ(run->Hover, active);
    view.HoverCheck(false);  // the pointer left the panel
    EXPECT_FALSE(run->Hover);
    EXPECT_FALSE(win.hoverTimer);
  }
}

// Links inside the page: the anchor moves the view, is visited and goes on
// the history; a missing one does neither; a handler that takes the click
// stops it.
TEST_F(ViewerTest, AnchorsAndHistory) {
  std::string page = "{a:#far}to far{/a} and {a:#nowhere}nowhere{/a}\n" + Lines(30) + "#far the far place\n" + Lines(30);
  files.Add("C:\\mail\\a.htm", page);
  view.SetHistoryMaxCount(5);
  int changes = 0;
  view.OnHistoryChange = [&] { ++changes; };
  view.LoadFile("C:\\mail\\a.htm", vkHTML);
  EXPECT_EQ(view.CurrentFile(), P("C:\\mail\\a.htm"));
  const int32_t farTop = view.Document().IDNameList.Find("far")->YPosition();
  ASSERT_GT(farTop, 300);
  // "nowhere" starts at character 10.
  view.MouseDown(mbLeft, 0, 12 * 8, 4);
  view.MouseUp(mbLeft, 0, 12 * 8, 4);
  EXPECT_EQ(view.Position(), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(view.HistoryFiles().empty());
  // "to far" is at the start.
  view.MouseDown(mbLeft, 0, 8, 4);
  view.MouseUp(mbLeft, 0, 8, 4);
  EXPECT_EQ(view.Position(), std::min(farTop, view.DocHeight() - view.PanelHeight()));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(view.HistoryFiles().size(), 2u);
  EXPECT_EQ(view.HistoryPositions()[1].Pos, (TViewPosition{1, 0}));  // the top of the first item
  EXPECT_EQ(view.Visited().front(), P("C:\\mail\\a.htm") + "#far");
  EXPECT_TRUE(view.Document().LinkList.front()->Visited);
  // A double click right after a followed link selects nothing.
  view.SelectWordAt(8, 4);
  EXPECT_EQ(view.GetSelLength(), 0);
  // Handled by the page: no move.
  view.ScrollToY(0);
  std::vector<std::string> clicked;
  view.OnHotSpotClick = [&](const std::string& u, bool& handled) {
    clicked.push_back(u);
    handled = true;
  };
  view.MouseDown(mbLeft, 0, 8, 4);
  view.MouseUp(mbLeft, 0, 8, 4);
  EXPECT_EQ(clicked, (std::vector<std::string>{"#far"}));
  EXPECT_EQ(view.Position(), 0);
  EXPECT_EQ(changes, 1);
  // A drag that selected is no click.
  view.OnHotSpotClick = nullptr;
  view.MouseDown(mbLeft, 0, 8, 4);
  view.MouseMove(0, 5 * 8, 4, true);
  view.MouseUp(mbLeft, 0, 5 * 8, 4);
  EXPECT_EQ(view.Position(), 0);
}

// Links to other files: HTML and pictures load (with history and the
// visited mark), other kinds do nothing, missing files leave the page.
TEST_F(ViewerTest, LinksToFiles) {
  files.Add("C:\\mail\\a.htm", "title:First\n{a:b.htm#x}to b{/a}\n");
  files.Add("C:\\mail\\b.htm", "title:Second\n" + Lines(20) + "#x there\n" + Lines(20) + "{a:a.htm}back{/a}\n");
  files.Add("C:\\mail\\pic.gif", "GIF89a");
  view.SetHistoryMaxCount(10);
  view.LoadFile("C:\\mail\\a.htm", vkHTML);
  EXPECT_EQ(view.Title(), "First");
  view.FollowLink("b.htm#x");
  EXPECT_EQ(view.CurrentFile(), P("C:\\mail\\b.htm"));
  EXPECT_EQ(view.Title(), "Second");
  EXPECT_GT(view.Position(), 0);
  EXPECT_EQ(view.HistoryFiles(), (std::vector<std::string>{P("C:\\mail\\b.htm"), P("C:\\mail\\a.htm")}));
  EXPECT_EQ(view.HistoryTitles(), (std::vector<std::string>{"Second", "First"}));
  EXPECT_EQ(view.Visited().front(), P("C:\\mail\\b.htm") + "#x");
  // Back to a: its link to b#x is marked from the visited list at load.
  view.FollowLink("a.htm");
  EXPECT_TRUE(view.Document().LinkList.front()->Visited);
  EXPECT_EQ(view.HistoryFiles().size(), 3u);
  // A picture shows through a one-element document.
  std::string built;
  view.ParseHtml = [&](TSectionList& d, const std::string& s, TParseHooks& h) {
    built = s;
    BuildLines(d, "", h);
  };
  view.FollowLink("pic.gif");
  EXPECT_EQ(built, "<img src=\"" + P("C:\\mail\\pic.gif") + "\">");
  EXPECT_EQ(view.CurrentKind(), vkImage);
  view.ParseHtml = BuildLines;
  // Other kinds and missing files.
  const std::string before = view.CurrentFile();
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  view.FollowLink("notes.txt");
  view.FollowLink("missing.htm");
  EXPECT_EQ(view.CurrentFile(), before);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Can't locate file: " + P("C:\\mail\\missing.htm"));
}

// Names that would block or leave the machine are refused before any file
// call; a missing file raises and the page shown stays.
TEST_F(ViewerTest, LoadFileRefusals) {
  view.LoadFromString("kept\n");
  const char* refused[] = {"CON", "nul.htm", "C:\\x\\COM1", "lpt9.txt", "\\\\.\\pipe\\x", "\\\\?\\C:\\a.htm", ""};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    files.asked.clear();
    try {
      view.LoadFile(name, vkHTML);
      ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Can't locate file: ") + name);
    }
    EXPECT_TRUE(files.asked.empty());
  }
  EXPECT_THROW(view.LoadFile("C:\\none.htm", vkHTML), EInOutError);
  EXPECT_EQ(view.Document().Items.size(), 1u);
  const char* allowed[] = {"console.htm", "C:\\com10\\a.htm", "icon.gif"};
  for (const char* name : allowed) EXPECT_FALSE(IsDeviceName(name)) << name;
}

TEST_F(ViewerTest, ExpandName) {
  files.Add("C:\\mail\\sub\\a.htm", "a\n");
  view.LoadFile("C:\\mail\\sub\\a.htm", vkHTML);
  view.SetServerRoot("D:\\root\\");
  struct Case {
    const char* base;
    const char* name;
    std::string expanded;
  };
  const Case cases[] = {
      {"", "http://example.test/x.htm", "http://example.test/x.htm"},
      {"", "b.htm", P("C:\\mail\\sub\\b.htm")},
      {"", " ..\\b.htm ", P("C:\\mail\\b.htm")},
      {"", ".\\x\\..\\c.htm", P("C:\\mail\\sub\\c.htm")},
      {"", "E:\\other\\d.htm", "E:\\other\\d.htm"},
      {"", "\\\\host\\share\\e.htm", "\\\\host\\share\\e.htm"},
      {"", "/top.htm", "D:\\root\\top.htm"},
      {"", "file:///C:/x/f.htm", "C:\\x\\f.htm"},
      {"DosPath", "g.htm", "g.htm"},
      {"C:\\base\\", "h.htm", P("C:\\base\\h.htm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.SetBase(c.base);
    EXPECT_EQ(view.ExpandName(c.name), c.expanded);
  }
}

TEST(ViewerMeta, ParseMetaRefresh) {
  struct Case {
    const char* content;
    bool ok;
    int32_t delay;
    const char* url;
  };
  const Case cases[] = {
      {"0; url=Next.htm", true, 1, "Next.htm"},
      {"0;URL=Mixed.HTM", true, 1, "Mixed.HTM"},
      {"5", true, 5, ""},
      {" 12 ;url=a.htm ", true, 12, "a.htm"},
      {"soon; url=x.htm", false, 0, ""},
      {"", false, 0, ""},
      {"-3; url=x", true, -3, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    int32_t delay = 0;
    std::string url;
    EXPECT_EQ(ParseMetaRefresh(c.content, delay, url), c.ok);
    if (c.ok) {
      EXPECT_EQ(delay, c.delay);
      EXPECT_EQ(url, c.url);
    }
  }
}

// A refresh META is told after the load, once, only with a handler; a
// negative delay never.
TEST_F(ViewerTest, MetaRefreshAfterLoad) {
  std::vector<std::pair<int32_t, std::string>> refreshes;
  int metas = 0;
  view.OnMeta = [&](const std::string&, const std::string&, const std::string&) { ++metas; };
  view.LoadFromString("meta:0; url=Next.htm\ntext\n");
  EXPECT_EQ(metas, 1);
  view.OnMetaRefresh = [&](int32_t d, const std::string& u) {
    EXPECT_FALSE(view.Processing());
    refreshes.emplace_back(d, u);
  };
  view.LoadFromString("meta:0; url=Next.htm\ntext\n");
  view.LoadFromString("meta:-2; url=Never.htm\n");
  view.LoadFromString("meta:later\n");
  view.LoadFromString("plain\n");
  EXPECT_EQ(refreshes, (std::vector<std::pair<int32_t, std::string>>{{1, "Next.htm"}}));
}

// A load that raises shows what was built, reports once, and leaves the
// viewer ready for the next load; a load during a load is ignored.
TEST_F(ViewerTest, MessagePastTheMemoryBudgetSaysSo) {
  TTestCodePages cp;
  view.ParseHtml = [&](TSectionList& doc, const std::string& source, TParseHooks&) {
    TStyleList styles;
    styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
    doc.CodePages = &cp;
    doc.MemoryBudget = 1 << 20;
    THtmlParseEvents events;
    THtmlParseResult result;
    ParseHtmlDocument(source, doc, styles, events, result);
  };
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  std::string big = "<p>first";
  while (big.size() < (size_t(1) << 20)) big += "<p>x";
  view.LoadFromString(big);
  EXPECT_EQ(errors, (std::vector<std::string>{TooLargeToShowWhole}));
  EXPECT_TRUE(view.Document().OverBudget());
  EXPECT_GT(view.DocHeight(), 148);  // what fitted is laid out and scrolls
  // The next message has the whole budget again, and nothing to report.
  view.LoadFromString("<p>small");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(view.Document().OverBudget());
}

TEST_F(ViewerTest, RaisingLoadAndBusyState) {
  std::vector<std::string> errors;
  std::vector<bool> busy;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  view.OnProcessing = [&](bool on) { busy.push_back(on); };
  view.LoadFromString("before the fault\nraise\nafter\n");
  EXPECT_EQ(errors, (std::vector<std::string>{"scanner gave up"}));
  EXPECT_FALSE(view.Processing());
  EXPECT_FALSE(view.InLayout());
  EXPECT_EQ(view.Document().Items.size(), 1u);
  EXPECT_EQ(view.DocHeight(), 16);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  view.SetControlSize(300, 200);  // a relayout reports nothing
  EXPECT_EQ(errors.size(), 1u);
  view.LoadFromString(Lines(3));
  EXPECT_EQ(view.Document().Items.size(), 3u);
  // Re-entry from inside a load.
  int parses = 0;
  view.ParseHtml = [&](TSectionList& d, const std::string& s, TParseHooks& h) {
    ++parses;
    view.LoadFromString("nested\n");
    view.Clear();
    view.SetDefBackground(0x123456);
    BuildLines(d, s, h);
  };
  view.LoadFromString("outer\n");
  EXPECT_EQ(parses, 1);
  EXPECT_EQ(view.Document().Items.size(), 1u);
  EXPECT_EQ(view.DefBackground(), clBtnFace);
  // Progress and sound at every load.
  std::vector<std::pair<int, int>> progress;
  int sounds = 0;
  view.OnProgress = [&](TProgressStage s, int p) { progress.emplace_back(s, p); };
  view.OnSoundRequest = [&](const std::string& src, int loop, bool stop) {
    EXPECT_EQ(src, "");
    EXPECT_EQ(loop, 0);
    EXPECT_TRUE(stop);
    ++sounds;
  };
  view.ParseHtml = BuildLines;
  view.LoadFromString("x\n");
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {2, 100}}));
  view.Clear();
  EXPECT_EQ(sounds, 2);
  EXPECT_TRUE(view.Document().Items.empty());
}

TEST_F(ViewerTest, VisitedAndHistoryLimits) {
  view.SetVisitedMaxCount(2);
  view.AddVisited("a");
  view.AddVisited("b");
  view.AddVisited("c");
  EXPECT_EQ(view.Visited(), (std::vector<std::string>{"c", "b"}));
  view.AddVisited("B");  // listed already: to the front
  EXPECT_EQ(view.Visited(), (std::vector<std::string>{"b", "c"}));
  // A new name marks the links that lead there; 0 clears and un-marks.
  view.SetVisitedMaxCount(5);
  view.LoadFromString("{a:http://x.test/}x{/a}\n");
  view.AddVisited("HTTP://X.TEST/");
  EXPECT_TRUE(view.Document().LinkList.front()->Visited);
  view.SetVisitedMaxCount(0);
  EXPECT_TRUE(view.Visited().empty());
  EXPECT_FALSE(view.Document().LinkList.front()->Visited);
  view.AddVisited("d");
  EXPECT_TRUE(view.Visited().empty());
  // The history is cut to its length, and cleared when the length drops
  // below the count.
  for (const char* f : {"C:\\h\\1.htm", "C:\\h\\2.htm", "C:\\h\\3.htm", "C:\\h\\4.htm"}) files.Add(f, "x\n");
  view.SetHistoryMaxCount(3);
  view.LoadFile("C:\\h\\1.htm", vkHTML);
  for (const char* f : {"2.htm", "3.htm", "4.htm"}) view.FollowLink(f);
  EXPECT_EQ(view.HistoryFiles(),
            (std::vector<std::string>{P("C:\\h\\4.htm"), P("C:\\h\\3.htm"), P("C:\\h\\2.htm")}));
  view.SetHistoryMaxCount(2);
  EXPECT_TRUE(view.HistoryFiles().empty());
  // No history length: nothing recorded.
  view.SetHistoryMaxCount(0);
  view.FollowLink("1.htm");
  EXPECT_TRUE(view.HistoryFiles().empty());
}

// Submission is delivered later, through the posted message; a control
// that takes the focus outside the view is brought to its middle.
TEST_F(ViewerTest, FormsAndFocus) {
  view.SubmitForm("a", "t", "e", "m", {"x=1"});
  EXPECT_EQ(win.formPosts, 0);  // no handler: nothing posted
  std::vector<std::string> got;
  view.OnFormSubmit = [&](const std::string& a, const std::string& t, const std::string& e, const std::string& m,
                          const std::vector<std::string>& r) {
    got = {a, t, e, m};
    got.insert(got.end(), r.begin(), r.end());
  };
  view.SubmitForm("send.cgi", "_top", "text/plain", "POST", {"name=x", "b=2"});
  EXPECT_EQ(win.formPosts, 1);
  EXPECT_TRUE(got.empty());
  view.DeliverFormSubmit();
  EXPECT_EQ(got, (std::vector<std::string>{"send.cgi", "_top", "text/plain", "POST", "name=x", "b=2"}));

  view.LoadFromString(Lines(60));  // 960 high, panel 148
  const std::pair<int32_t, int32_t> cases[] = {
      {50, 0},             // visible
      {130, 130 - 74},     // within the last 20 pixels
      {500, 500 - 74},
      {950, 960 - 148},    // clamped at the end
  };
  for (auto [y, to] : cases) {
    view.ScrollToY(0);
    view.ControlFocused(y);
    EXPECT_EQ(view.Position(), to) << y;
  }
}

// Background tiles: placement kinds, repetition back to the clip edge, the
// fixed kind placed in the panel.
TEST(ViewerBackground, Tiles) {
  const TRect clip{0, 0, 100, 50};
  struct Case {
    const char* name;
    TBgAxis x, y;
    int32_t scrollX, scrollY;
    bool fixed;
    std::vector<TPoint> first;  // the first tiles
    size_t count;
  };
  const Case cases[] = {
      {"repeat both", {0, 0, true}, {0, 0, true}, 0, 0, false, {{0, 0}, {40, 0}}, 3 * 2},
      {"scrolled", {0, 0, true}, {0, 0, true}, 0, 30, false, {{0, -30}, {40, -30}}, 3 * 2},
      {"no repeat", {0, 0, false}, {0, 0, false}, 0, 0, false, {{0, 0}}, 1},
      {"centred, no repeat", {1, 0, false}, {1, 0, false}, 0, 0, false, {{80, 230}}, 0},
      {"far edge of a fixed page", {2, 0, false}, {2, 0, false}, 0, 500, true, {{60, 10}}, 1},
      {"pixels", {6, 15, true}, {6, 5, false}, 0, 0, false, {{-25, 5}, {15, 5}}, 4},
      {"per cent", {5, 50, false}, {0, 0, false}, 0, 0, false, {{80, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 40 x 40 image in a 200 x 500 document shown in a 100 x 50 panel.
    const auto tiles = BackgroundTiles(c.x, c.y, 40, 40, 200, 500, 100, 50, c.scrollX, c.scrollY, c.fixed, clip);
    if (c.count == 0) {
      EXPECT_TRUE(tiles.empty());
      continue;
    }
    ASSERT_EQ(tiles.size(), c.count);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(tiles[i], c.first[i]) << i;
  }
  EXPECT_TRUE(BackgroundTiles({}, {}, 0, 40, 200, 500, 100, 50, 0, 0, false, clip).empty());
}

// Painting fills the clip with the background and tiles a background
// image; the document paints only outside layout.
TEST_F(ViewerTest, PaintsBackgroundAndText) {
  view.LoadFromString("hello\n");
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 50, 20});
  view.PaintDocument(win.canvas, TRect{0, 0, 50, 20});
  const std::string list = win.canvas.DisplayList();
  EXPECT_NE(list.find("fill 0,0,50,20"), std::string::npos) << list;
  EXPECT_NE(list.find("hello"), std::string::npos) << list;
  TDIBImage tile(10, 10, 24);
  view.BackgroundImage = &tile;
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 50, 20});
  size_t blits = 0;
  for (const std::string& call : win.canvas.Calls) blits += call.rfind("blit", 0) == 0;
  EXPECT_EQ(blits, 5u * 2u);
  view.SetViewImages(false);
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 50, 20});
  EXPECT_EQ(win.canvas.Calls.size(), 1u);
  view.BackgroundImage = nullptr;
}

// A viewer over the stand-in window and files, with the test code pages.
struct ViewerBuilder : ::testing::Test {
  TStandInWindow win;
  TStandInFiles files;
  THTMLViewerModel view{win, files};
  TTestCodePages codePages;
  ViewerBuilder() { view.CodePages = &codePages; }
};

// The document builder behind the viewer: HTML with its title, refresh and
// anchors, and plain text one line a paragraph.
TEST_F(ViewerBuilder, LoadsThroughTheBuilder) {
  view.SetControlSize(300, 200);
  std::vector<std::pair<int32_t, std::string>> refreshes;
  view.OnMetaRefresh = [&](int32_t d, const std::string& u) { refreshes.emplace_back(d, u); };
  std::string page = "<html><head><title>Caf\xe9 news</title>"
                     "<meta http-equiv=\"refresh\" content=\"0; url=Next.htm\"></head><body>"
                     "<p><a href=\"#end\">to the end</a></p>";
  for (int i = 0; i < 60; ++i) page += "<p>paragraph " + std::to_string(i) + "</p>";
  page += "<p><a name=\"end\">the end</a></p></body></html>";
  view.LoadFromString(page);
  EXPECT_EQ(view.Title(), "Caf\xe9 news");
  EXPECT_EQ(refreshes, (std::vector<std::pair<int32_t, std::string>>{{1, "Next.htm"}}));
  EXPECT_TRUE(view.VBar().Visible);
  EXPECT_GT(view.DocHeight(), 1000);
  EXPECT_TRUE(view.ScrollToAnchor("#END"));
  EXPECT_EQ(view.Position(), view.DocHeight() - view.PanelHeight());
  EXPECT_FALSE(view.ScrollToAnchor("missing"));
  view.SelectAll();
  TClipText clip;
  ASSERT_TRUE(view.CopyToClipboard(clip));
  EXPECT_EQ(clip.text.substr(0, 10), "to the end");
  // Text: every line its own preformatted paragraph, blanks kept.
  view.LoadTextStrings({"first  line", "<b>not bold</b>", "", "last"});
  EXPECT_EQ(view.Title(), "");
  view.SelectAll();
  ASSERT_TRUE(view.CopyToClipboard(clip));
  EXPECT_NE(clip.text.find("first  line\r\n<b>not bold</b>"), std::string::npos) << clip.text;
  // A hostile source: an open comment at the end still shows what came
  // before, and the next load works.
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  view.LoadFromString("<p>shown</p><!-- never closed");
  EXPECT_FALSE(view.Processing());
  EXPECT_LE(errors.size(), 1u);
  // The BODY's colour is the page's, behind everything.
  view.LoadFromString("<body bgcolor=\"#102030\"><p>coloured</p></body>");
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 10, 10});
  char expected[64];
  std::snprintf(expected, sizeof expected, "fill 0,0,10,10 %08x", unsigned(RGBColor(0x10, 0x20, 0x30)));
  ASSERT_FALSE(win.canvas.Calls.empty());
  EXPECT_EQ(win.canvas.Calls[0], expected);
  view.LoadFromString("<p>next</p>");
  view.SelectAll();
  ASSERT_TRUE(view.CopyToClipboard(clip));
  EXPECT_EQ(clip.text.substr(0, 4), "next");
}

// A page's OLINK colour lights its links under the pointer without the
// option, in that colour; a page without one stays unlit.
TEST_F(ViewerBuilder, OverLinkColour) {
  view.SetControlSize(300, 200);
  for (const bool olink : {true, false}) {
    SCOPED_TRACE(olink ? "OLINK" : "plain");
    view.LoadFromString(std::string("<body") + (olink ? " olink=\"#ff0000\"" : "") +
                        "><p><a href=\"x.htm\">link</a> and text</p></body>");
    ASSERT_FALSE(view.Document().LinkList.empty());
    const TFontObj* run = view.Document().LinkList.front();
    const TColor normal = run->TheFont.Color;
    // Find the link's place by moving along the first line.
    int32_t x = 0, y = 0;
    for (int32_t yy = 0; yy < 40 && !x; yy += 2)
      for (int32_t xx = 0; xx < 100 && !x; xx += 2) {
        view.MouseMove(0, xx, yy, false);
        if (win.cursor == vcHand) x = xx, y = yy;
      }
    ASSERT_GT(x, 0);
    EXPECT_EQ(run->Hover, olink);
    if (olink) EXPECT_EQ(run->TheFont.Color & 0xFFFFFF, 0x0000FFu);  // red as the window system stores it
    else EXPECT_EQ(run->TheFont.Color, normal);
    view.MouseMove(0, x, y + 60, false);
    EXPECT_FALSE(run->Hover);
    EXPECT_EQ(run->TheFont.Color, normal);
  }
}

namespace {

// A w x h 24-bit BMP of one colour.
std::string SolidBmp(int w, int h, uint32_t bgr) {
  test::TBmpSpec spec;
  spec.Width = w;
  spec.Height = h;
  spec.Bits_ = test::BmpRows(w, h, 24, false, [&](int, int) { return bgr; });
  return test::BuildBmp(spec);
}

// Pictures drawn: plain, stretched and masked copies.
size_t Blits(const TFixedCanvas& canvas) {
  size_t n = 0;
  for (const std::string& call : canvas.Calls)
    n += call.rfind("blit ", 0) == 0 || call.rfind("stretch ", 0) == 0 || call.rfind("masked ", 0) == 0;
  return n;
}

}  // namespace

// Background images the builder hands on: the BODY's tiles the page (with
// the document, or fixed in the panel), a table's and a cell's fill their
// boxes. A file finds them beside itself; a message (a string load) reads
// nothing by name and shows the colours alone.
TEST_F(ViewerBuilder, BackgroundImages) {
  view.SetControlSize(300, 200);
  std::string page = "<body background=\"tile.bmp\" bgcolor=\"#ffffff\"%s><p>top</p>"
                     "<table background=\"table.bmp\" width=\"200\"><tr><td>one</td>"
                     "<td background=\"cell.bmp\">two</td></tr></table>";
  for (int i = 0; i < 40; ++i) page += "<p>paragraph " + std::to_string(i) + "</p>";
  const auto source = [&](bool fixed) {
    char text[2048];
    std::snprintf(text, sizeof text, page.c_str(), fixed ? " bgproperties=\"fixed\"" : "");
    return std::string(text);
  };
  files.Add(P("C:\\site\\page.htm"), source(false));
  files.Add(P("C:\\site\\fixed.htm"), source(true));
  files.Add(P("C:\\site\\tile.bmp"), SolidBmp(8, 8, 0x0000FF));
  files.Add(P("C:\\site\\table.bmp"), SolidBmp(4, 4, 0x00FF00));
  files.Add(P("C:\\site\\cell.bmp"), SolidBmp(4, 4, 0xFF0000));

  view.LoadFile(P("C:\\site\\page.htm"), vkHTML);
  EXPECT_FALSE(view.FixedBackground);
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 150, 50});
  // The 8 x 8 tile is widened to 64 x 64: three across, one down.
  EXPECT_EQ(Blits(win.canvas), 3u) << win.canvas.DisplayList();
  win.canvas.ClearCalls();
  view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
  EXPECT_GE(Blits(win.canvas), 2u) << win.canvas.DisplayList();  // the table's and the cell's
  for (const char* name : {"tile.bmp", "table.bmp", "cell.bmp"}) {
    bool asked = false;
    for (const std::string& a : files.asked) asked |= a.find(name) != std::string::npos;
    EXPECT_TRUE(asked) << name;
  }
  // Scrolled by 10: the tiles move up with the document.
  view.ScrollToY(10);
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 64, 50});
  ASSERT_EQ(Blits(win.canvas), 1u);
  EXPECT_NE(win.canvas.DisplayList().find(" 0,10,64,60 "), std::string::npos) << win.canvas.DisplayList();

  // A fixed background stays in the panel.
  view.LoadFile(P("C:\\site\\fixed.htm"), vkHTML);
  EXPECT_TRUE(view.FixedBackground);
  view.ScrollToY(10);
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 64, 50});
  ASSERT_EQ(Blits(win.canvas), 1u);
  EXPECT_NE(win.canvas.DisplayList().find(" 0,0,64,50 "), std::string::npos) << win.canvas.DisplayList();

  // A message naming images it does not carry: nothing is opened, the
  // colours show, and no tile is drawn.
  view.SetImageCacheCount(0);
  view.LoadFromString("<p>flush the cache</p>");
  files.asked.clear();
  files.Add(P("C:\\site\\other.bmp"), SolidBmp(8, 8, 0x00FFFF));
  std::string message = source(false);
  for (const char* name : {"tile.bmp", "table.bmp", "cell.bmp"}) {
    const size_t at = message.find(name);
    message.replace(at, std::strlen(name), "C:\\site\\other.bmp");
  }
  view.LoadFromString(message);
  win.canvas.ClearCalls();
  view.PaintBackground(win.canvas, TRect{0, 0, 150, 50});
  view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
  EXPECT_EQ(Blits(win.canvas), 0u) << win.canvas.DisplayList();
  EXPECT_TRUE(files.asked.empty());
}

// LINK style sheets of a file are read beside it through the viewer's file
// calls (their "url(" values from the sheet's folder); device names are
// refused before any call. The same page as a message (a string or
// strings) reads no sheet.
TEST_F(ViewerBuilder, FileStyleSheets) {
  view.SetControlSize(300, 200);
  const std::string page = "<link rel=stylesheet href=\"css/look.css\">%s<p>styled</p>";
  const auto source = [&](const std::string& more) {
    std::string s = page;
    s.replace(s.find("%s"), 2, more);
    return s;
  };
  files.Add(P("C:\\site\\css\\look.css"), "p {\n\tcolor: #ff0000;\n\tbackground-image: url(tile.bmp) }");
  files.Add(P("C:\\site\\css\\tile.bmp"), SolidBmp(8, 8, 0x0000FF));
  const std::string red = "text-color 000000ff";
  const auto painted = [&] {
    win.canvas.ClearCalls();
    view.PaintBackground(win.canvas, TRect{0, 0, 300, 200});
    view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
    return win.canvas.DisplayList();
  };

  files.Add(P("C:\\site\\page.htm"), source(""));
  view.LoadFile(P("C:\\site\\page.htm"), vkHTML);
  std::string list = painted();
  EXPECT_NE(list.find(red), std::string::npos) << list;
  EXPECT_GE(Blits(win.canvas), 1u) << list;  // the sheet's tile, found beside the sheet
  const auto askedFor = [&](const std::string& name) {
    return std::any_of(files.asked.begin(), files.asked.end(),
                       [&](const std::string& a) { return TStandInFiles::Key(a) == TStandInFiles::Key(name); });
  };
  EXPECT_TRUE(askedFor("C:\\site\\css\\look.css"));
  EXPECT_TRUE(askedFor("C:\\site\\css\\tile.bmp")) << ::testing::PrintToString(files.asked);

  // Device names: only the page itself is asked for.
  for (const char* device : {"CON", "nul.css", "COM1", "\\\\.\\pipe\\x", "\\\\?\\C:\\site\\css\\look.css"}) {
    SCOPED_TRACE(device);
    files.Add(P("C:\\site\\dev.htm"), "<link rel=stylesheet href=\"" + std::string(device) + "\"><p>plain</p>");
    files.asked.clear();
    view.LoadFile(P("C:\\site\\dev.htm"), vkHTML);
    EXPECT_EQ(files.asked, (std::vector<std::string>{P("C:\\site\\dev.htm"), P("C:\\site\\dev.htm")}));
    EXPECT_EQ(painted().find(red), std::string::npos);
  }

  // Messages: the same LINK, also by a full path, opens nothing.
  for (const char* href : {"css/look.css", "C:\\site\\css\\look.css", "file:///C:/site/css/look.css"}) {
    SCOPED_TRACE(href);
    std::string message = source("");
    message.replace(message.find("css/look.css"), 12, href);
    for (bool strings : {false, true}) {
      view.SetImageCacheCount(0);
      files.asked.clear();
      if (strings) view.LoadStrings({message}, vkHTML);
      else view.LoadFromString(message);
      list = painted();
      EXPECT_EQ(list.find(red), std::string::npos) << list;
      EXPECT_EQ(Blits(win.canvas), 0u) << list;
      EXPECT_TRUE(files.asked.empty()) << files.asked.front();
    }
  }
}

// An animated GIF of a file is drawn at every paint (its current frame) and
// counts as shown, so the animation timer steps it.
TEST_F(ViewerBuilder, AnimatedImagesAreDrawn) {
  view.SetControlSize(300, 200);
  files.Add(P("C:\\site\\anim.htm"), "<p>moving <img src=\"two.gif\" width=\"20\" height=\"20\"></p>");
  files.Add(P("C:\\site\\two.gif"), test::BuildGif(test::TwoFrameSpec()));
  view.LoadFile(P("C:\\site\\anim.htm"), vkHTML);
  auto& anims = view.Document().AnimList;
  ASSERT_EQ(anims.size(), 1u);
  for (int paint = 0; paint < 2; ++paint) {
    win.canvas.ClearCalls();
    view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
    EXPECT_EQ(Blits(win.canvas), 1u) << win.canvas.DisplayList();
    EXPECT_TRUE(anims[0]->Shown);
  }
  // Scrolled out of the clip, it is not drawn and stays still.
  win.canvas.ClearCalls();
  view.PaintDocument(win.canvas, TRect{0, 150, 300, 200});
  EXPECT_EQ(Blits(win.canvas), 0u);
  EXPECT_FALSE(anims[0]->Shown);
}

// Scripts and includes reach the viewer's handlers only when assigned (else
// scripts are skipped and includes stay comments); a form control's click,
// focus and blur reach the object events with their script attributes.
TEST_F(ViewerBuilder, ScriptIncludeAndObjectEvents) {
  view.SetControlSize(300, 200);
  const std::string page = "<p>a<!--#echo var=x -->b</p><script language=\"js\">go()</script>"
                           "<form><input type=\"checkbox\" onclick=\"clicked()\" onfocus=\"in()\" "
                           "onblur=\"out()\"></form>";
  TClipText clip;
  const auto text = [&] {
    view.SelectAll();
    view.CopyToClipboard(clip);
    return clip.text.substr(0, clip.text.find_first_of("\r\n"));
  };
  view.LoadFromString(page);
  EXPECT_EQ(text(), "ab");
  std::vector<std::string> seen;
  view.OnScript = [&](const std::string& name, const std::string& language, const std::string& script) {
    seen.push_back("script " + name + "|" + language + "|" + script);
  };
  view.OnInclude = [&](const std::string& command, const std::vector<std::string>& params, std::string& buffer) {
    seen.push_back("include " + command + "|" + (params.empty() ? "" : params[0]));
    buffer = "<b>IN</b>";
  };
  const auto record = [&](const char* what) {
    return [&seen, what](TFormControlObj*, const std::string& attribute) { seen.push_back(what + attribute); };
  };
  view.OnObjectClick = record("click ");
  view.OnObjectFocus = record("focus ");
  view.OnObjectBlur = record("blur ");
  view.LoadFromString(page);
  EXPECT_EQ(text(), "aINb");
  TDocumentForms& forms = view.Document().Forms();
  ASSERT_EQ(forms.Controls.size(), 1u);
  forms.Controls[0]->ControlFocused();
  forms.Controls[0]->ControlClicked();
  forms.Controls[0]->ControlBlurred();
  EXPECT_EQ(seen, (std::vector<std::string>{"include echo|var=x", "script |js|go()", "focus in()", "click clicked()",
                                            "blur out()"}));
}

// A PANEL element reaches OnPanelCreate with its name, SRC and TYPE.
TEST_F(ViewerBuilder, PanelCreateEvent) {
  view.SetControlSize(300, 200);
  std::vector<std::string> created;
  view.OnPanelCreate = [&](const std::string& name, TControlId, const std::string& src, const std::string& type,
                           const std::string&) { created.push_back(name + "|" + src + "|" + type); };
  view.LoadFromString("<p>before <panel name=\"box\" src=\"inner.htm\" type=\"frame\" width=\"40\" "
                      "height=\"20\"> after</p>");
  EXPECT_EQ(created, (std::vector<std::string>{"box|inner.htm|frame"}));
}

// A form control far down the page that takes the focus is brought to the
// middle of the view.
TEST_F(ViewerBuilder, FocusedControlScrollsIntoView) {
  view.SetControlSize(300, 200);
  std::string page = "<body>";
  for (int i = 0; i < 80; ++i) page += "<p>paragraph " + std::to_string(i) + "</p>";
  page += "<form><input type=\"text\" name=\"q\"></form></body>";
  view.LoadFromString(page);
  ASSERT_EQ(view.Position(), 0);
  TDocumentForms& forms = view.Document().Forms();
  ASSERT_EQ(forms.Controls.size(), 1u);
  TFormControlObj* control = forms.Controls[0];
  // The line's top the control stands on, as layout records it.
  control->YValue = view.DocHeight() - 40;
  const int32_t y = control->YPosition();
  control->ControlFocused();
  ASSERT_GT(y, view.PanelHeight());
  EXPECT_EQ(view.Position(), std::min(y - view.PanelHeight() / 2, view.DocHeight() - view.PanelHeight()));
}

// Image events: over and click with the pointer's document place, the arrow
// cursor over an image once a handler listens; right click with the word.
TEST_F(ViewerTest, ImageAndRightClickEvents) {
  view.LoadFromString("ab [I40x20] word here\n");
  std::vector<std::string> got;
  view.MouseMove(0, 4 * 8, 10, false);  // no handler: text cursor
  EXPECT_EQ(win.cursor, vcText);
  view.OnImageOver = [&](TImageObj*, uint32_t, int32_t x, int32_t) { got.push_back("over " + std::to_string(x)); };
  view.OnImageClick = [&](TImageObj*, TMouseButton b, uint32_t, int32_t, int32_t) {
    got.push_back(b == mbLeft ? "left" : "other");
  };
  view.OnRightClick = [&](const TRightClickParameters& p) {
    got.push_back("right " + std::string(p.ClickWord.begin(), p.ClickWord.end()) + (p.Image ? " image" : ""));
  };
  const int32_t imageX = 3 * 8 + 5;  // "ab " then the image
  view.MouseMove(0, imageX, 10, false);
  EXPECT_EQ(win.cursor, vcArrow);
  view.MouseDown(mbLeft, 0, imageX, 10);
  view.MouseUp(mbLeft, 0, imageX, 10);
  view.MouseUp(mbRight, 0, 3 * 8 + 40 + 8 + 8, 10);  // on "word"
  EXPECT_EQ(got, (std::vector<std::string>{"over " + std::to_string(imageX), "left", "right word"}));
}

// The request and panel events: each is called with its arguments when
// assigned, and its answer is used; unassigned, the document looks as it
// did without it (no picture, no sheet, the panel's plain look) and no file
// is asked for.
TEST(ViewerEvents, RequestAndPanelEvents) {
  struct Row {
    const char* name;
    std::string source;
    std::function<void(THTMLViewerModel&, std::vector<std::string>&)> assign;
    const char* assignedShows;  // a call of the display list only the handler's answer gives
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"bitmap request", "<img src=\"logo.gif\">",
       [](THTMLViewerModel& v, std::vector<std::string>& seen) {
         v.OnBitmapRequest = [&seen](const std::string& src, std::optional<TDIBImage>& bitmap, TColor& color) {
           seen.push_back("bitmap " + src);
           bitmap.emplace(3, 2, 24);
           color = 0;  // black pixels are transparent
         };
       },
       "masked ", {"bitmap logo.gif"}},
      {"image request", "<img src=\"cid:part1\">",
       [](THTMLViewerModel& v, std::vector<std::string>& seen) {
         v.OnImageRequest = [&seen](const std::string& src, std::optional<std::string>& stream) {
           seen.push_back("image " + src);
           stream = SolidBmp(5, 4, 0x00FF00);
         };
       },
       " 5x4 24", {"image cid:part1"}},
      {"stream request", "<link rel=stylesheet href=\"look.css\"><p>styled",
       [](THTMLViewerModel& v, std::vector<std::string>& seen) {
         v.OnhtStreamRequest = [&seen](const std::string& src, std::optional<std::string>& stream) {
           seen.push_back("stream " + src);
           stream = "p {\n\tcolor: #ff0000 }";
         };
       },
       "text-color 000000ff", {"stream look.css"}},
  };
  for (const Row& r : rows)
    for (bool assigned : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (assigned ? " assigned" : " unassigned"));
      TStandInWindow win;
      TStandInFiles files;
      THTMLViewerModel view(win, files);
      TTestCodePages codePages;
      view.CodePages = &codePages;
      view.SetControlSize(300, 200);
      std::vector<std::string> seen;
      if (assigned) r.assign(view, seen);
      view.LoadFromString(r.source);
      win.canvas.ClearCalls();
      view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
      const std::string list = win.canvas.DisplayList();
      EXPECT_EQ(list.find(r.assignedShows) != std::string::npos, assigned) << list;
      EXPECT_EQ(seen, assigned ? r.calls : std::vector<std::string>{});
      EXPECT_TRUE(files.asked.empty());
    }

  // A panel's window going, and a panel drawn into a printed page.
  for (bool assigned : {false, true}) {
    SCOPED_TRACE(assigned ? "panels assigned" : "panels unassigned");
    TStandInWindow win;
    TStandInFiles files;
    THTMLViewerModel view(win, files);
    TTestCodePages codePages;
    TRecordingControlHost host;
    view.CodePages = &codePages;
    view.Document().Host = &host;
    view.SetControlSize(300, 200);
    std::vector<std::string> seen;
    TControlId made = 0;
    view.OnPanelCreate = [&](const std::string&, TControlId window, const std::string&, const std::string&,
                             const std::string&) { made = window; };
    if (assigned) {
      view.OnPanelDestroy = [&](const std::string& name, TControlId window) {
        seen.push_back("destroy " + name + (window == made && host.Find(window) ? " live" : " gone"));
      };
      view.OnPanelPrint = [&](const std::string& name, ICanvas& canvas, const TRect& box) {
        seen.push_back("print " + name + " " + std::to_string(box.Right - box.Left) + "x" +
                       std::to_string(box.Bottom - box.Top));
        canvas.FillRect(box, 0x123456);
      };
    }
    view.LoadFromString("<p>a <panel name=\"box\" width=40 height=20> b");
    ASSERT_NE(made, 0u);
    {
      std::unique_ptr<TSectionList> copy = view.Document().CreatePrintCopy();
      TFixedCanvas page;
      page.Printing = true;
      int32_t mw = 0;
      copy->DoLayoutDocument(page, 300, 200, mw);
      copy->PaintDocument(page, TRect{0, 0, 300, 200});
      const std::string list = page.DisplayList();
      EXPECT_EQ(list.find("00123456") != std::string::npos, assigned) << list;
      EXPECT_EQ(list.find("00ffffff") != std::string::npos, !assigned) << list;
    }
    view.Clear();
    EXPECT_EQ(host.Find(made), nullptr);
    const std::vector<std::string> expected =
        assigned ? std::vector<std::string>{"print box 40x20", "destroy box live"} : std::vector<std::string>{};
    EXPECT_EQ(seen, expected);
  }
}

// ---- progress and re-entry from its handlers ----

namespace {

std::string ManyParagraphs(int n, const std::string& title = "") {
  std::string s = "<html><head><title>" + title + "</title></head><body>";
  for (int i = 0; i < n; ++i) s += "<p>Paragraph number " + std::to_string(i) + " of the long page.</p>";
  return s + "</body></html>";
}

// A model of its own, over the stand-ins, that a handler may release.
struct ReleasableViewer {
  TStandInWindow win;
  TStandInFiles files;
  TTestCodePages codePages;
  std::unique_ptr<THTMLViewerModel> owned = std::make_unique<THTMLViewerModel>(win, files);
  THTMLViewerModel* view = owned.get();
  ReleasableViewer() {
    view->CodePages = &codePages;
    view->SetControlSize(300, 200);
  }
};

using TProgressLog = std::vector<std::pair<int, int>>;

// One load's reports: starting, then rising percentages, then ending.
void ExpectOneLoad(const TProgressLog& log, size_t from, size_t to) {
  ASSERT_LT(from, to);
  ASSERT_LE(to, log.size());
  EXPECT_EQ(log[from], (std::pair<int, int>{psStarting, 0}));
  EXPECT_EQ(log[to - 1], (std::pair<int, int>{psEnding, 100}));
  int last = 0;
  for (size_t i = from + 1; i + 1 < to; ++i) {
    EXPECT_EQ(log[i].first, psRunning) << i;
    EXPECT_GT(log[i].second, last) << i;
    EXPECT_LE(log[i].second, 100) << i;
    last = log[i].second;
  }
}

}  // namespace

// Percentages rise while the scanner reads (up to 75) and while layout runs
// (75 to 100), at most once a point, for HTML and for text; a small load
// reports only its start and end, and nothing is called unassigned.
TEST_F(ViewerBuilder, ProgressRisesWhileLoading) {
  view.SetControlSize(300, 200);
  view.LoadFromString(ManyParagraphs(3000));  // nothing assigned: nothing to call
  TProgressLog log;
  view.OnProgress = [&](TProgressStage s, int p) { log.emplace_back(s, p); };
  view.LoadFromString(ManyParagraphs(3000));
  ExpectOneLoad(log, 0, log.size());
  EXPECT_LE(log.size(), 103u);
  const auto running = [&](bool parsing) {
    return std::count_if(log.begin(), log.end(),
                         [&](auto& e) { return e.first == psRunning && (e.second <= 75) == parsing; });
  };
  const auto parsing = running(true), layout = running(false);
  EXPECT_GE(parsing, 5);
  EXPECT_GE(layout, 5);
  log.clear();
  view.LoadTextStrings(std::vector<std::string>(5000, "a line of plain text"));
  ExpectOneLoad(log, 0, log.size());
  EXPECT_GT(log.size(), 10u);
  log.clear();
  view.LoadFromString("<p>small</p>");
  EXPECT_EQ(log, (TProgressLog{{psStarting, 0}, {psEnding, 100}}));
  log.clear();
  view.LoadFromString("");
  EXPECT_EQ(log, (TProgressLog{{psStarting, 0}, {psEnding, 100}}));
  // A relayout alone reports nothing.
  log.clear();
  view.LoadFromString(ManyParagraphs(3000));
  log.clear();
  view.SetControlSize(400, 200);
  EXPECT_TRUE(log.empty());
}

// A status handler that destroys the viewer (through Release, as the window
// does): the load stops there, nothing more is called, and the model and
// what its window lent it are freed when the load returns (the sanitizers
// watch the rest).
TEST(ViewerReentry, HandlerReleasesTheViewer) {
  struct Row {
    const char* name;
    TProgressStage stage;  // released at the first report of this stage
    int above;             // ... with a percentage above this
  };
  const Row rows[] = {
      {"at the start", psStarting, -1},
      {"while parsing", psRunning, 0},
      {"while laying out", psRunning, 75},
      {"at the end", psEnding, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReleasableViewer r;
    std::vector<std::string> calls;
    auto keep = std::make_shared<int>(7);
    std::weak_ptr<int> kept = keep;
    bool released = false;
    r.view->OnProgress = [&, row](TProgressStage s, int p) {
      calls.push_back("progress " + std::to_string(s) + " " + std::to_string(p));
      ASSERT_FALSE(released);
      if (s == row.stage && p > row.above) {
        released = true;
        THTMLViewerModel::Release(std::move(r.owned), std::move(keep));
        calls.push_back("released");
        EXPECT_FALSE(kept.expired());  // the load still runs on it
      }
    };
    r.view->OnProcessing = [&](bool on) { calls.push_back(on ? "busy" : "idle"); };
    r.view->OnLoadError = [&](const std::string&) { calls.push_back("error"); };
    r.view->OnParseEnd = [&] { calls.push_back("parse end"); };
    r.view->LoadFromString(ManyParagraphs(3000) + "<!-- open");
    EXPECT_TRUE(released);
    EXPECT_TRUE(kept.expired());
    EXPECT_EQ(calls.back(), "released");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "idle"), 0);
  }
  // Released from its OnProcessing handler, and outside any call (at once).
  ReleasableViewer r;
  int busy = 0;
  r.view->OnProcessing = [&](bool) {
    ++busy;
    THTMLViewerModel::Release(std::move(r.owned));
  };
  r.view->LoadFromString(ManyParagraphs(100));
  EXPECT_EQ(busy, 1);
  ReleasableViewer idle;
  idle.view->LoadFromString(ManyParagraphs(10));
  THTMLViewerModel::Release(std::move(idle.owned));
}

// A load asked for from the running load's status handler replaces it: the
// running one stops, the new one runs after it and is what shows; asked for
// from another handler during a load it is ignored.
TEST_F(ViewerBuilder, NewLoadFromAHandlerWins) {
  view.SetControlSize(300, 200);
  TProgressLog log;
  std::vector<bool> busy;
  int asked = 0;
  view.OnProcessing = [&](bool on) { busy.push_back(on); };
  view.OnProgress = [&](TProgressStage s, int p) {
    log.emplace_back(s, p);
    if (s == psRunning && p > 20 && asked == 0) {
      ++asked;
      view.LoadFromString(ManyParagraphs(2, "second"));
      view.LoadFromString(ManyParagraphs(3, "third"));  // the last one asked for wins
    }
  };
  view.LoadFromString(ManyParagraphs(3000, "first"));
  EXPECT_EQ(view.Title(), "third");
  EXPECT_EQ(view.Document().SectionCount, 3);
  EXPECT_FALSE(view.Processing());
  EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
  // The first load stopped at its first report above 20; the third ran whole.
  const auto second = std::find(log.begin() + 1, log.end(), std::pair<int, int>{psStarting, 0});
  ASSERT_NE(second, log.end());
  EXPECT_GT((second - 1)->second, 20);
  EXPECT_LE((second - 2)->second, 20);
  ExpectOneLoad(log, size_t(second - log.begin()), log.size());
  EXPECT_EQ(std::count(log.begin(), log.end(), std::pair<int, int>{psEnding, 100}), 1);
  // From the end of a load, and a clear, and a file that is not there.
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  view.OnProgress = [&](TProgressStage s, int) {
    if (s == psEnding) {
      view.OnProgress = nullptr;
      view.Clear();
    }
  };
  view.LoadFromString(ManyParagraphs(300, "fourth"));
  EXPECT_TRUE(view.Document().Items.empty());
  EXPECT_EQ(view.Title(), "");
  view.OnProgress = [&](TProgressStage s, int) {
    if (s == psRunning) view.LoadFile("missing.htm", vkHTML);
  };
  view.LoadFromString(ManyParagraphs(3000, "fifth"));
  EXPECT_EQ(errors, (std::vector<std::string>{"Can't locate file: missing.htm"}));
  // What the stopped load had built is not left half-made.
  EXPECT_TRUE(view.Document().Items.empty());
  EXPECT_EQ(view.DocHeight(), 0);
  // Elsewhere during a load (here the parse-end handler) a load is ignored.
  view.OnProgress = nullptr;
  view.OnParseEnd = [&] { view.LoadFromString(ManyParagraphs(1, "ignored")); };
  view.LoadFromString(ManyParagraphs(4, "sixth"));
  EXPECT_EQ(view.Title(), "sixth");
}

// Input, painting and relayout that a handler lets through during a load
// are refused while the document is half-built; after the load the viewer
// answers again.
TEST_F(ViewerBuilder, InputDuringALoadIsRefused) {
  view.SetControlSize(300, 200);
  view.LoadFromString(ManyParagraphs(200));
  view.ScrollToY(100);
  int tries = 0;
  TClipText clip;
  view.OnProgress = [&](TProgressStage s, int) {
    if (s != psRunning) return;
    ++tries;
    EXPECT_TRUE(view.Processing());
    EXPECT_FALSE(view.KeyDown(vk::Next));
    view.MouseWheel(-120, 3);
    view.VScroll(sb::PageDown, 0);
    view.HScroll(sb::LineDown, 0);
    view.MouseDown(mbLeft, 0, 20, 20);
    view.MouseMove(0, 60, 400, true);
    view.MouseUp(mbLeft, 0, 60, 400);
    view.SelectWordAt(20, 20);
    view.SelectAll();
    EXPECT_FALSE(view.AutoScrollStep(20, 500));
    EXPECT_FALSE(view.CopyToClipboard(clip));
    EXPECT_FALSE(view.ScrollToAnchor("#anything"));
    view.HoverCheck(false);
    view.SetViewImages(false);
    const size_t passes = view.LayoutPasses().size();
    view.SetControlSize(250, 180);  // only the bars
    EXPECT_EQ(view.LayoutPasses().size(), passes);
    win.canvas.ClearCalls();
    view.PaintBackground(win.canvas, TRect{0, 0, 50, 50});
    view.PaintDocument(win.canvas, TRect{0, 0, 50, 50});
    // Nothing, in layout; else the plain colour.
    EXPECT_EQ(win.canvas.Calls.size(), view.InLayout() ? 0u : 1u);
    for (const std::string& call : win.canvas.Calls) EXPECT_EQ(call.substr(0, 5), "fill ");
    EXPECT_EQ(view.GetSelLength(), 0);
  };
  view.LoadFromString(ManyParagraphs(3000));
  EXPECT_GT(tries, 5);
  EXPECT_FALSE(view.Processing());
  EXPECT_EQ(view.Position(), 0);
  EXPECT_EQ(view.GetSelLength(), 0);
  EXPECT_TRUE(view.ViewImages());
  view.OnProgress = nullptr;
  EXPECT_TRUE(view.KeyDown(vk::Next));
  EXPECT_GT(view.Position(), 0);
  view.SelectAll();
  EXPECT_TRUE(view.CopyToClipboard(clip));
  EXPECT_EQ(clip.text.substr(0, 18), "Paragraph number 0");
}

// A table of more columns than the grid allows, inside a stray list item:
// the layout error leaves no pointer into the freed item behind, so the next
// message, laid out in the same document, writes nowhere it should not.
TEST_F(ViewerBuilder, LayoutErrorInAListItemThenAnotherMessage) {
  view.SetControlSize(300, 200);
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  std::string wide = "<li><table><tr>";
  for (int i = 0; i < 201; ++i) wide += "<td>x";
  wide += "</table>";
  view.LoadFromString(wide);
  EXPECT_EQ(view.Document().ListItemBaseline, nullptr);
  EXPECT_EQ(errors.size(), 1u);
  view.LoadFromString("<p>next message</p>");
  EXPECT_EQ(view.Document().ListItemBaseline, nullptr);
  TClipText clip;
  view.SelectAll();
  ASSERT_TRUE(view.CopyToClipboard(clip));
  EXPECT_EQ(clip.text.substr(0, 12), "next message");
  EXPECT_EQ(errors.size(), 1u);
}

// A table over the column limit shows empty; what follows it is laid out and
// painted, the height and bars are this message's own, and the error is
// reported once, at the load.
TEST_F(ViewerBuilder, LayoutErrorLeavesTheRestShown) {
  view.SetControlSize(300, 200);
  view.LoadFromString(ManyParagraphs(200));  // a tall message before
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  std::string page = "<p>before the table</p><table><tr>";
  for (int i = 0; i < 201; ++i) page += "<td>x";
  page += "</table><p>after the table</p>";
  view.LoadFromString(page);
  EXPECT_EQ(errors, (std::vector<std::string>{"Table has too many Columns"}));
  EXPECT_GT(view.DocHeight(), 30);
  EXPECT_LT(view.DocHeight(), 100);
  EXPECT_FALSE(view.VBar().Visible);
  win.canvas.ClearCalls();
  view.PaintDocument(win.canvas, TRect{0, 0, 300, 200});
  const std::string list = win.canvas.DisplayList();
  EXPECT_NE(list.find("before the table"), std::string::npos) << list;
  EXPECT_NE(list.find("after the table"), std::string::npos) << list;
  EXPECT_EQ(list.find("\"x\""), std::string::npos) << list;
  view.SetControlSize(280, 200);  // a relayout reports nothing more
  EXPECT_EQ(errors.size(), 1u);
  view.LoadFromString("<p>next</p>");
  EXPECT_EQ(errors.size(), 1u);
}

// A control character ends an HTML message with an error the viewer reports;
// the same message as text lines shows every line, up to a NUL or character 26.
TEST_F(ViewerBuilder, ControlCharactersInHtmlAndText) {
  view.SetControlSize(300, 200);
  std::vector<std::string> errors;
  view.OnLoadError = [&](const std::string& e) { errors.push_back(e); };
  view.LoadFromString("<p>first part \x01 second part<p>third");
  EXPECT_EQ(errors, (std::vector<std::string>{"Not an HTML or Text document"}));
  errors.clear();
  TClipText clip;
  struct {
    std::vector<std::string> lines;
    std::string shown;
  } const cases[] = {
      {{"first part \x01 second part", "third"}, "first part \x01 second part\r\nthird"},
      {{"one", std::string("two\0 hidden", 11), "three"}, "one\r\ntwo"},
      {{"one", "two\x1a hidden", "three"}, "one\r\ntwo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    view.LoadTextStrings(c.lines);
    view.SelectAll();
    ASSERT_TRUE(view.CopyToClipboard(clip));
    EXPECT_EQ(clip.text.substr(0, clip.text.find_last_not_of("\r\n") + 1), c.shown);
  }
  EXPECT_TRUE(errors.empty());
}
