#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "html/HtmlLimits.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {


using Rows = std::vector<std::vector<std::string>>;

// A table from rows of cells: "text" or "text/c2" (COLSPAN 2), "/r3" (ROWSPAN 3).
struct TTableFixture {
  TSectionList doc;
  TFixedCanvas canvas;
  ThtmlTable* table = nullptr;
  explicit TTableFixture(const std::vector<std::vector<std::string>>& rows,
                         std::vector<std::pair<uint8_t, std::string>> attrs = {}) {
    auto t = MakeTable(doc, rows, attrs);
    table = t.get();
    doc.Add(std::move(t));
  }
  int32_t Layout(int32_t width) {
    int32_t mw = 0;
    return doc.DoLayoutDocument(canvas, width, 1000, mw);
  }
};

}  // namespace

// Spans: a row spanning three columns then three cells; a row span cut to
// the rows there are; a covered place keeps the next cell in its column.
TEST(Table, Grid) {
  {
    TTableFixture f(Rows{{"a/c3"}, {"b", "c", "d"}});
    f.Layout(600);
    EXPECT_EQ(f.table->NumCols, 3);
  }
  {
    TTableFixture f(Rows{{"a/r5", "b"}, {"c"}, {"d"}});
    f.Layout(600);
    EXPECT_EQ(f.table->Grid()[0][0]->RowSpan, 3);
    ASSERT_EQ(f.table->Grid()[1].size(), 2u);
    EXPECT_EQ(f.table->Grid()[1][0], nullptr);  // covered by the span
    ASSERT_NE(f.table->Grid()[1][1], nullptr);  // the next cell in its own column
    EXPECT_EQ(f.table->NumCols, 2);
  }
  {
    // COLSPAN beyond all reason is cut before anything is made.
    TTableFixture f(Rows{{"a/c2000000000", "b"}});
    EXPECT_THROW(f.Layout(600), EProcessError);
  }
}

// More than 200 columns: one error, then the table lays out empty.
TEST(Table, TooManyColumns) {
  std::vector<std::string> row(201, "x");
  TTableFixture f(Rows{row});
  EXPECT_THROW(f.Layout(600), EProcessError);
  EXPECT_NO_THROW(f.Layout(600));
  EXPECT_EQ(f.table->NumCols, 0);
  EXPECT_EQ(f.table->SectionHeight, 2);  // the spacing alone
  std::vector<std::string> ok(200, "x");
  TTableFixture g(Rows{ok});
  EXPECT_NO_THROW(g.Layout(600));
  EXPECT_EQ(g.table->NumCols, 200);
}

// A document that keeps its layout errors: the table lays out empty at the
// first pass, the error is kept once, and the next pass adds nothing.
TEST(Table, TooManyColumnsKeptByTheDocument) {
  TTableFixture f(Rows{std::vector<std::string>(201, "x")});
  f.doc.KeepLayoutErrors = true;
  EXPECT_NO_THROW(f.Layout(600));
  EXPECT_EQ(f.doc.LayoutError, "Table has too many Columns");
  EXPECT_EQ(f.table->SectionHeight, 2);
  f.doc.LayoutError.clear();
  EXPECT_NO_THROW(f.Layout(600));
  EXPECT_EQ(f.doc.LayoutError, "");
}

// Column widths, cell boxes and the height of a simple table: the maxima
// fit, each cell is its content plus padding and spacing.
TEST(Table, LayoutSimple) {
  TTableFixture f(Rows{{"aa", "bbbb"}, {"c", ""}});
  const int32_t h = f.Layout(600);
  EXPECT_EQ(f.table->Widths, (std::vector<int32_t>{20, 36}));
  EXPECT_EQ(f.table->TableWidth, 58);
  const TCellObj* a = f.table->Grid()[0][0];
  EXPECT_EQ(a->X, 2);
  EXPECT_EQ(a->Y, 2);
  EXPECT_EQ(a->Width, 18);
  EXPECT_EQ(a->Height, 18);
  EXPECT_EQ(f.table->RowHeights, (std::vector<int32_t>{20, 20}));
  EXPECT_EQ(h, 42);
  // Painted where the rows put them: the second row's text 20 lower.
  f.canvas.ClearCalls();
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 600, 400});
  const std::string list = f.canvas.DisplayList();
  EXPECT_NE(list.find("text 3,16 \"aa\""), std::string::npos) << list;
  EXPECT_NE(list.find("text 3,36 \"c\""), std::string::npos) << list;
  // A width that the maxima exceed shrinks by max - min.
  TTableFixture g(Rows{{"aa aa aa", "b"}});
  g.Layout(40);
  EXPECT_EQ(g.table->TableWidth, 40);
}

// A tall cell and its neighbour in the middle; hits, cursors and searches
// inside cells land on the shifted lines.
TEST(Table, AlignmentHitsAndSearch) {
  TTableFixture f(Rows{{"a|b|c", "{a:x}link"}});
  f.Layout(600);
  const TCellObj* link = f.table->Grid()[0][1];
  EXPECT_EQ(link->VOffset, 16);  // (48 - 16) / 2
  THitResult hit;
  EXPECT_TRUE(f.doc.HitLink(f.canvas, link->X + 2, link->Y + 1 + 16 + 5, hit));
  EXPECT_EQ(hit.Link.Url, "x");
  THitResult miss;
  EXPECT_FALSE(f.doc.HitLink(f.canvas, link->X + 2, link->Y + 3, miss));
  const int32_t pos = f.doc.FindForward(0, u"link", false);
  ASSERT_GE(pos, 0);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(f.doc.PointOfCursor(f.canvas, pos, x, y));
  EXPECT_EQ(y, link->Y + 1 + 16);
  TCursorPlace place;
  EXPECT_EQ(f.doc.CursorAt(f.canvas, x, y, place), pos);
  EXPECT_EQ(f.doc.LineTopOfCursor(pos), y);
}

// A bordered table: raised outer frame, sunken frames only on cells with
// content; a percentage width request.
TEST(Table, BordersAndRequests) {
  TTableFixture f(Rows{{"a", ""}}, {{BorderSy, "1"}, {WidthSy, "50%"}});
  f.Layout(400);
  EXPECT_EQ(f.table->TableWidth, 200);
  EXPECT_EQ(f.table->CellSpacing, 4);
  f.canvas.ClearCalls();
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 400, 400});
  int lines = 0;
  for (const std::string& c : f.canvas.Calls) lines += c.rfind("line ", 0) == 0;
  EXPECT_EQ(lines, 8);  // one cell frame and the table's
}

// The table's colour fills the spacing alone, as one region: the grid less
// the cells drawn (a place no cell takes is spacing too); every cell fills
// its own box, the ones that took the table's colour as well. Only what
// meets the clip is filled.
TEST(Table, SpacingTakesTheTableColour) {
  TTableFixture f(Rows{{"aa", "bb"}, {"c"}}, {{CellSpacingSy, "4"}, {BGColorSy, "#0000FF"}});
  f.Layout(600);
  f.table->Grid()[0][1]->BkColor = 0x00FF00;
  // Columns 4 + 16 + 2 wide, rows 4 + 16 + 2 high, and the closing spacing:
  // cells at 4..22 and 26..44 across and down, the grid 48 square.
  ASSERT_EQ(f.table->TableWidth, 48);
  ASSERT_EQ(f.table->SectionHeight, 48);
  const std::string blue = "00ff0000", green = "0000ff00";
  struct Case {
    TRect clip;
    std::vector<std::string> fills;  // in order (a region without its number)
  };
  const Case cases[] = {
      {TRect{0, 0, 600, 400},
       {"fill-region " + blue +
            " rects 0,0,48,4 0,4,4,22 22,4,26,22 44,4,48,22 0,22,48,26 0,26,4,44 22,26,48,44 0,44,48,48",
        "fill 4,4,22,22 " + blue, "fill 26,4,44,22 " + green, "fill 4,26,22,44 " + blue}},
      {TRect{0, 0, 30, 10},
       {"fill-region " + blue + " rects 0,0,30,4 0,4,4,10 22,4,26,10", "fill 4,4,22,22 " + blue,
        "fill 26,4,44,22 " + green}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip.Bottom);
    f.canvas.ClearCalls();
    f.doc.PaintDocument(f.canvas, c.clip);
    std::vector<std::string> fills;
    for (std::string call : f.canvas.Calls) {
      if (call.rfind("fill-region ", 0) == 0) call.erase(12, call.find(' ', 12) - 11);  // the region's number
      if (call.rfind("fill", 0) == 0) fills.push_back(call);
    }
    EXPECT_EQ(fills, c.fills) << f.canvas.DisplayList();
  }
}

// The rectangles outside a set of holes: hand-worked cases, then random
// holes where every point is covered once exactly when no hole holds it.
TEST(Table, RectsOutside) {
  struct Case {
    const char* name;
    TRect outer;
    std::vector<TRect> holes, rects;
  };
  const TRect o{0, 0, 10, 10};
  const Case cases[] = {
      {"no holes", o, {}, {o}},
      {"empty outer", TRect{5, 5, 5, 9}, {}, {}},
      {"all covered", o, {TRect{-5, -5, 20, 20}}, {}},
      {"hole outside", o, {TRect{10, 0, 12, 10}, TRect{0, -3, 10, 0}}, {o}},
      {"centre", o, {TRect{3, 3, 7, 7}}, {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}}},
      {"a row of two", o, {TRect{0, 2, 3, 5}, TRect{6, 2, 10, 5}}, {{0, 0, 10, 2}, {3, 2, 6, 5}, {0, 5, 10, 10}}},
      {"stacked bands joined", o, {TRect{2, 0, 4, 3}, TRect{2, 3, 4, 6}},
       {{0, 0, 2, 6}, {4, 0, 10, 6}, {0, 6, 10, 10}}},
      {"overlapping", o, {TRect{2, 2, 6, 6}, TRect{4, 4, 8, 8}},
       {{0, 0, 10, 2}, {0, 2, 2, 4}, {6, 2, 10, 4}, {0, 4, 2, 6}, {8, 4, 10, 6}, {0, 6, 4, 8}, {8, 6, 10, 8},
        {0, 8, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RectsOutside(c.outer, c.holes), c.rects);
  }
  std::mt19937 random(7);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 300; ++round) {
    const TRect outer{pick(-2, 3), pick(-2, 3), pick(4, 20), pick(4, 20)};
    std::vector<TRect> holes;
    for (int n = pick(0, 8); n > 0; --n) {
      const int x = pick(-4, 20), y = pick(-4, 20);
      holes.push_back(TRect{x, y, x + pick(0, 9), y + pick(0, 9)});
    }
    const std::vector<TRect> rects = RectsOutside(outer, holes);
    for (int y = -5; y < 25; ++y)
      for (int x = -5; x < 25; ++x) {
        const auto in = [&](const TRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
        const bool free = in(outer) && std::none_of(holes.begin(), holes.end(), in);
        ASSERT_EQ(std::count_if(rects.begin(), rects.end(), in), free ? 1 : 0)
            << "round " << round << " at " << x << "," << y;
      }
  }
}

// Tables nest at most ten deep; the tree refuses the eleventh.
TEST(Table, NestingCap) {
  TSectionList doc;
  TCellBasic* cell = &doc;
  int made = 0;
  for (int level = 1; level <= 15; ++level) {
    auto t = std::make_unique<ThtmlTable>(&doc, TAttributeList{}, cell->Depth + 1, cell->TableLevel + 1);
    t->NewRow();
    auto c = std::make_unique<TCellObj>(&doc, cell->Depth + 2, level, 1, 1);
    TCellObj* raw = c.get();
    t->AddCell(std::move(c));
    if (!cell->Add(std::move(t))) break;
    ++made;
    cell = &raw->Cell;
  }
  EXPECT_EQ(made, MaxTableDepth);
  TFixedCanvas canvas;
  int32_t mw = 0;
  EXPECT_GT(doc.DoLayoutDocument(canvas, 800, 600, mw), 0);
  auto copy = doc.CreatePrintCopy();
  EXPECT_EQ(copy->DoLayoutDocument(canvas, 800, 600, mw), doc.DoLayoutDocument(canvas, 800, 600, mw));
}
