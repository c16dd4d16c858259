#include <gtest/gtest.h>

#include "html/HtmlBackground.h"
#include "html/HTMLUn2.h"
#include "html/HtmlTables.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

using K = TBackgroundSpec::TKind;

// A cache holding one still picture of w x h under "TILE.GIF".
struct TTileCache {
  TStringBitmapList cache;
  explicit TTileCache(int w, int h, bool mask = false) {
    auto item = std::make_unique<TBitmapItem>();
    TLoadedImage image;
    image.Bitmap.SetSize(w, h, 24);
    if (mask) image.Mask = TDIBImage(w, h, 1);
    item->Image = std::move(image);
    cache.AddObject("TILE.GIF", std::move(item));
    cache.ReleaseImage("TILE.GIF");  // no user yet
  }
  int32_t Users() { return cache.Item(cache.IndexOf("TILE.GIF")).UsageCount; }
};

int Count(const std::string& list, const std::string& what) {
  int n = 0;
  for (size_t at = list.find(what); at != std::string::npos; at = list.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// background-position and background-repeat as the style writes them.
TEST(Background, Spec) {
  struct Case {
    std::string position, repeat;
    K x, y;
    int32_t vx, vy;
    bool rx, ry;
  } cases[] = {
      {"", "", K::Start, K::Start, 0, 0, true, true},
      {"center", "no-repeat", K::Centre, K::Centre, 0, 0, false, false},
      {"top left", "repeat-x", K::Start, K::Start, 0, 0, true, false},
      {"RIGHT bottom", "repeat-y", K::End, K::End, 0, 0, false, true},
      {"bottom", "", K::Centre, K::End, 0, 0, true, true},
      {"right", "", K::End, K::Centre, 0, 0, true, true},
      {"50% 20px", "", K::Percent, K::Pixels, 50, 20, true, true},
      {"-99999999px 7%", "sideways", K::Pixels, K::Percent, -100000, 7, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position + " / " + c.repeat);
    const TBackgroundSpec s = ParseBackgroundSpec(c.position, c.repeat);
    EXPECT_EQ(s.Kind[0], c.x);
    EXPECT_EQ(s.Kind[1], c.y);
    EXPECT_EQ(s.Value[0], c.vx);
    EXPECT_EQ(s.Value[1], c.vy);
    EXPECT_EQ(s.Repeat[0], c.rx);
    EXPECT_EQ(s.Repeat[1], c.ry);
  }
  const std::pair<std::string, std::string> names[] = {
      {"url(a.gif)", "a.gif"}, {" URL( \"b c.gif\" ) ", "b c.gif"}, {"url('x.png')", "x.png"},
      {"none", ""},            {"", ""},                            {"plain.gif", "plain.gif"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(BackgroundImageName(in), out) << in;
}

// The first tile of an axis: a box of 100 and an image of 30.
TEST(Background, TileStart) {
  struct Case {
    K kind;
    int32_t value;
    bool repeat;
    int32_t start;
  } cases[] = {
      {K::Start, 0, false, 0},      {K::Centre, 0, false, 35},   {K::Centre, 0, true, -25},
      {K::End, 0, false, 70},       {K::End, 0, true, -20},      {K::Percent, 50, false, 35},
      {K::Pixels, 500, false, 100}, {K::Pixels, -100, false, -30}, {K::Pixels, 95, true, -25},
  };
  for (const Case& c : cases) {
    TBackgroundSpec s;
    s.Kind[0] = c.kind;
    s.Value[0] = c.value;
    s.Repeat[0] = c.repeat;
    EXPECT_EQ(TileStart(s, 0, 100, 30), c.start) << int(c.kind) << " " << c.value << " " << c.repeat;
  }
  TBackgroundSpec s;
  EXPECT_EQ(TileStart(s, 0, 100, 0), 0);  // a zero image ends at once
}

// Tiles: a 1 x 1 spacer is widened to 64 x 64 so a 200 x 100 box takes 8
// blits, not 20,000; a small clip takes only the tiles it meets; no repeat
// draws one copy; a picture under 1 x 1 gives no tile at all.
TEST(Background, Tiling) {
  TTileCache t(1, 1);
  TSectionList doc;
  doc.Cache = &t.cache;
  TFixedCanvas canvas;
  const TBitmapItem& item = t.cache.Item(0);
  auto tile = TBackgroundTile::Make(item, TBackgroundSpec{});
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->Width(), 64);
  EXPECT_EQ(tile->Height(), 64);
  tile->Paint(canvas, doc, TRect{0, 0, 200, 100}, TRect{0, 0, 800, 600}, TBackgroundSpec{});
  EXPECT_EQ(tile->LastBlits, 8);
  tile->Paint(canvas, doc, TRect{0, 0, 200, 100}, TRect{130, 70, 140, 80}, TBackgroundSpec{});
  EXPECT_EQ(tile->LastBlits, 1);
  canvas.ClearCalls();
  tile->Paint(canvas, doc, TRect{0, 0, 200, 100}, TRect{130, 70, 140, 80}, TBackgroundSpec{});
  EXPECT_NE(canvas.DisplayList().find("blit 130,70 1 2,6,12,16"), std::string::npos) << canvas.DisplayList();

  const TBackgroundSpec once = ParseBackgroundSpec("center", "no-repeat");
  auto single = TBackgroundTile::Make(item, once);
  EXPECT_EQ(single->Width(), 1);
  single->Paint(canvas, doc, TRect{0, 0, 200, 100}, TRect{0, 0, 800, 600}, once);
  EXPECT_EQ(single->LastBlits, 1);
  single->Paint(canvas, doc, TRect{0, 0, 200, 100}, TRect{0, 0, 50, 50}, once);
  EXPECT_EQ(single->LastBlits, 0);  // the copy lies outside the clip

  TBitmapItem empty;
  empty.Image = TLoadedImage{};
  EXPECT_EQ(TBackgroundTile::Make(empty, TBackgroundSpec{}), nullptr);
  // A huge box costs only what the clip shows.
  tile->Paint(canvas, doc, TRect{0, -1000000000, 800, 1000000000}, TRect{0, 0, 800, 600}, TBackgroundSpec{});
  EXPECT_EQ(tile->LastBlits, 13 * 10);
}

// Printing: a printer cannot read back the page under a tile, so plain
// tiles go as device-independent copies with the shared palette, clipped to
// the visible part of the box, and masked ones are clipped to their opaque
// pixels through the page's mapping; neither takes a screen blit.
TEST(Background, PrintedTiles) {
  struct TCase {
    bool mask;
    std::vector<std::string> want;
  } cases[] = {
      {false, {"select-palette", "clip 0,0,100,50", "stretch 0,0,70,70 ", "stretch 70,0,140,70 "}},
      {true, {"select-palette", "clip-region", "stretch 0,0,70,50 ", "stretch 70,0,100,50 "}},
  };
  const THtmlScreen before = HtmlScreen();
  SetHtmlScreen(MakeHtmlScreen(8));
  for (const TCase& c : cases) {
    TTileCache t(70, 70, c.mask);
    TSectionList doc;
    doc.Cache = &t.cache;
    doc.PrintMapping = TCanvasMapping{{0, 0}, {1, 1}, {0, 0}, {2, 2}};
    TFixedCanvas canvas;
    canvas.Printing = true;
    auto tile = TBackgroundTile::Make(t.cache.Item(0), TBackgroundSpec{});
    ASSERT_NE(tile, nullptr);
    canvas.ClearCalls();
    tile->Paint(canvas, doc, TRect{0, 0, 100, 50}, TRect{0, 0, 800, 600}, TBackgroundSpec{});
    const std::string list = canvas.DisplayList();
    EXPECT_EQ(Count(list, "stretch "), 2) << list;
    EXPECT_EQ(Count(list, "blit "), 0) << list;
    EXPECT_EQ(Count(list, "masked "), 0) << list;
    for (const std::string& w : c.want) EXPECT_NE(list.find(w), std::string::npos) << c.mask << " " << w << "\n" << list;
    EXPECT_EQ(tile->LastBlits, 2);
  }
  SetHtmlScreen(before);
}

// A box with a background image tiles its padding box, masked when the
// image has a mask; it holds one use of the cache entry while it lives; an
// image that cannot be had leaves the background out.
TEST(Background, Boxes) {
  TTileCache t(50, 50, true);
  {
    TSectionList doc;
    doc.Cache = &t.cache;
    doc.Add(MakeBlock(doc, "div.", "background-image: url(tile.gif); height: 60px"));
    doc.Add(MakeBlock(doc, "div.", "background-image: url(missing.gif); height: 60px"));
    TFixedCanvas canvas;
    int32_t mw = 0;
    doc.DoLayoutDocument(canvas, 250, 600, mw);
    EXPECT_EQ(t.Users(), 1);
    canvas.ClearCalls();
    doc.PaintDocument(canvas, TRect{0, 0, 250, 600});
    const std::string list = canvas.DisplayList();
    // The 50-pixel tile widened to 100: three copies across the 250 x 60 box,
    // the last cut at the box's edge.
    EXPECT_EQ(Count(list, "masked "), 3) << list;
    EXPECT_NE(list.find("masked 200,0,250,60 1 2 0,0,50,60"), std::string::npos) << list;
  }
  EXPECT_EQ(t.Users(), 0);
  TSectionList hidden;
  hidden.Cache = &t.cache;
  hidden.ShowImages = false;
  hidden.Add(MakeBlock(hidden, "div.", "background-image: url(tile.gif); height: 60px"));
  TFixedCanvas canvas;
  int32_t mw = 0;
  hidden.DoLayoutDocument(canvas, 100, 600, mw);
  EXPECT_EQ(t.Users(), 0);
}

// Table cells take their row's image; each name is asked for once per table.
TEST(Background, Cells) {
  TTileCache t(8, 8);
  TSectionList doc;
  doc.Cache = &t.cache;
  auto table = MakeTable(doc, {{"a", "b"}, {"c", "d"}});
  table->Rows[0].BkImage = "tile.gif";
  ThtmlTable* raw = table.get();
  doc.Add(std::make_unique<TTableBlock>(&doc, TAttributeList{}, StyleOf(""), std::move(table), "table.", 1));
  TFixedCanvas canvas;
  int32_t mw = 0;
  doc.DoLayoutDocument(canvas, 600, 600, mw);
  EXPECT_EQ(raw->Grid()[0][1]->BkImage, "tile.gif");
  EXPECT_TRUE(raw->Grid()[1][0]->BkImage.empty());
  canvas.ClearCalls();
  doc.PaintDocument(canvas, TRect{0, 0, 600, 600});
  EXPECT_EQ(Count(canvas.DisplayList(), "blit "), 2) << canvas.DisplayList();  // one widened tile per cell
  EXPECT_EQ(t.Users(), 1);
}

// The BODY's colour and image are the document's: the viewer is told of the
// colour, the box paints neither, the document's background scrolls with it.
TEST(Background, Document) {
  TTileCache t(100, 100);
  TSectionList doc;
  doc.Cache = &t.cache;
  TColor told = clNone;
  doc.OnBackgroundChange = [&](TColor c) { told = c; };
  auto body = std::make_unique<TBodyBlock>(&doc, StyleOf("background-color: #00FF00; background-image: url(tile.gif)"),
                                           "body.", 1);
  EXPECT_EQ(body->BkColor, clNone);
  EXPECT_TRUE(body->BkImageName.empty());
  doc.Add(std::move(body));
  EXPECT_EQ(told & 0xFFFFFF, TColor(0x00FF00));
  EXPECT_EQ(doc.BackgroundImage, "tile.gif");
  TFixedCanvas canvas;
  doc.YOff = 30;
  doc.PaintBackground(canvas, TRect{0, 0, 150, 150}, 150, 1000);
  const std::string list = canvas.DisplayList();
  EXPECT_NE(list.find("fill 0,0,150,150"), std::string::npos) << list;
  EXPECT_NE(list.find("blit 0,0 1 0,30,100,100"), std::string::npos) << list;  // scrolled by 30
  EXPECT_EQ(Count(list, "blit "), 4);
  auto copy = doc.CreatePrintCopy();
  EXPECT_EQ(copy->BackgroundImage, "tile.gif");
  EXPECT_EQ(t.Users(), 1);
  doc.Clear();
  EXPECT_EQ(t.Users(), 0);  // the copy holds none until it paints
  copy->PaintBackground(canvas, TRect{0, 0, 150, 150}, 150, 1000);
  EXPECT_EQ(t.Users(), 1);
  copy.reset();
  EXPECT_EQ(t.Users(), 0);
}

// A run's own background: its text is drawn opaque on it; selected, the
// run's background becomes the text colour (plain runs invert theirs).
TEST(Background, Runs) {
  TSectionList doc;
  auto section = MakeSection(doc, "ab{12}cd");
  ASSERT_EQ(section->Fonts.Count(), 2);
  section->Fonts[1]->BkColor = 0x0000FF;
  doc.Add(std::move(section));
  TFixedCanvas canvas;
  int32_t mw = 0;
  doc.DoLayoutDocument(canvas, 400, 400, mw);
  struct Case {
    int32_t selB, selE;
    std::string expected;
  } cases[] = {
      {0, 0, "text-back none|text-color 00000000|text 0,13 \"ab\"|text-back 000000ff|text 16,13 \"cd\""},
      {0, 4, "text-back 00000000|text-color 00ffffff|text 0,13 \"ab\"|text-color 000000ff|text 16,13 \"cd\""},
  };
  for (const Case& c : cases) {
    doc.SelB = c.selB;
    doc.SelE = c.selE;
    canvas.ClearCalls();
    doc.PaintDocument(canvas, TRect{0, 0, 400, 400});
    std::string got;
    for (const std::string& call : canvas.Calls)
      if (call.rfind("text", 0) == 0) got += (got.empty() ? "" : "|") + call;
    EXPECT_EQ(got, c.expected) << c.selE;
  }
}
