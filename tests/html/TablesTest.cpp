#include <gtest/gtest.h>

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
