#include <gtest/gtest.h>

#include "html/HtmlTables.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Attrs = std::vector<std::pair<uint8_t, std::string>>;

// Two columns: "aa aa aa" (min 20, max 68 with padding and spacing) and "b"
// (12): the table's minimum is 34, its maximum 82.
const Rows kNarrowWide{{"aa aa aa", "b"}};

// A document of optional leading items and one table box.
struct TBoxFixture {
  TSectionList doc;
  TFixedCanvas canvas;
  TTableBlock* box = nullptr;
  ThtmlTable* table = nullptr;
  TBoxFixture(const Rows& rows, const Attrs& attrs, const std::string& css = "", const std::string& before = "",
              const std::string& after = "") {
    if (!before.empty()) doc.Add(MakeSection(doc, before));
    auto t = MakeTable(doc, rows, attrs, 3);
    table = t.get();
    auto b = std::make_unique<TTableBlock>(&doc, AttrsOf(attrs), StyleOf(css), std::move(t), "table.", 2);
    box = b.get();
    EXPECT_EQ(box->Table, table);
    doc.Add(std::move(b));
    if (!after.empty()) doc.Add(MakeSection(doc, after));
  }
  int32_t Layout(int32_t width) {
    int32_t mw = 0;
    return doc.DoLayoutDocument(canvas, width, 1000, mw);
  }
  std::string Paint(int32_t bottom = 1000) {
    canvas.ClearCalls();
    doc.PaintDocument(canvas, TRect{0, 0, 800, bottom});
    return canvas.DisplayList();
  }
};

}  // namespace

// The box's width and where the grid sits: the style's width wins over
// WIDTH, a WIDTH percentage is of the room, no width clamps the room to the
// table's minimum and maximum; CENTER centres in the room.
TEST(TableBlock, WidthAndCentring) {
  struct Case {
    Attrs attrs;
    std::string css;
    int32_t room, width, x;
  } cases[] = {
      {{}, "", 600, 82, 0},                                          // the maxima fit
      {{}, "", 50, 50, 0},                                           // between minimum and maximum
      {{}, "", 20, 34, 0},                                           // never below the minimum
      {{{WidthSy, "300"}}, "", 600, 300, 0},
      {{{WidthSy, "50%"}}, "", 600, 300, 0},
      {{{WidthSy, "10"}}, "", 600, 34, 0},                           // the minimum wins
      {{{WidthSy, "300"}}, "width: 200px", 600, 200, 0},             // the style wins
      {{{AlignSy, "center"}}, "", 600, 82, 259},                     // (600 - 82) / 2
      {{{AlignSy, "CENTER"}, {WidthSy, "200"}}, "", 600, 200, 200},
      {{{AlignSy, "center"}}, "margin-left: 10px", 600, 82, 10},    // a margin stops centring
      {{{WidthSy, "2000000000"}}, "", 600, 32767, 0},                // a hostile width is capped
  };
  for (const Case& c : cases) {
    TBoxFixture f(kNarrowWide, c.attrs, c.css);
    f.Layout(c.room);
    SCOPED_TRACE(c.css + " room " + std::to_string(c.room));
    EXPECT_EQ(f.box->ContentWidth, c.width);
    EXPECT_EQ(f.table->TableWidth, c.width);
    EXPECT_EQ(f.table->TableX, c.x);
  }
}

// ALIGN floats the table with HSPACE beside it and VSPACE above and below;
// the text after it wraps beside it; a style float is not overridden.
TEST(TableBlock, Floats) {
  struct Case {
    Attrs attrs;
    std::string css;
    int32_t tableX, tableY, textX;
  } cases[] = {
      // Left: margin 5, grid 5..87, text from 87 + 5.
      {{{AlignSy, "left"}, {HSpaceSy, "5"}, {VSpaceSy, "3"}}, "", 5, 3, 92},
      // HSPACE is taken as its absolute value, at most 40; VSPACE at most 200.
      {{{AlignSy, "left"}, {HSpaceSy, "-70"}, {VSpaceSy, "999"}}, "", 40, 200, 162},
      // Right: 600 - 5 - 82; the text stays at the left.
      {{{AlignSy, "right"}, {HSpaceSy, "5"}}, "", 513, 0, 0},
      // A style float stays; a style margin replaces HSPACE.
      {{{AlignSy, "left"}, {HSpaceSy, "5"}}, "float: right; margin-right: 0px", 518, 0, 0},
  };
  for (const Case& c : cases) {
    TBoxFixture f(kNarrowWide, c.attrs, c.css, "", "text");
    SCOPED_TRACE(c.css + " " + std::to_string(c.tableX));
    f.Layout(600);
    EXPECT_EQ(f.table->TableX, c.tableX);
    EXPECT_EQ(f.table->ContentTop, c.tableY);
    EXPECT_EQ(f.box->SectionHeight, 0);  // a float takes no room in the flow
    const auto* text = dynamic_cast<const TSection*>(f.doc.Items.back().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ContentTop, 0);
    EXPECT_NE(f.Paint().find("text " + std::to_string(c.textX) + ",13 \"text\""), std::string::npos)
        << f.canvas.DisplayList();
  }
}

// A table that does not float lies between the floats at its top: beside a
// 100-pixel left image (3 pixels of space on each side) its room is what
// the image leaves.
TEST(TableBlock, BetweenFloats) {
  TBoxFixture f(kNarrowWide, {{WidthSy, "100%"}}, "", "[L100x50]x");
  f.Layout(600);
  EXPECT_EQ(f.table->TableX, 106);
  EXPECT_EQ(f.table->TableWidth, 494);
  TBoxFixture g(kNarrowWide, {{AlignSy, "center"}}, "", "[L100x50]x");
  g.Layout(600);
  EXPECT_EQ(g.table->TableX, 106 + (494 - 82) / 2);
}

// The caption above or below the grid, in the wider of the two; a wider
// caption centres the grid; captions are searched in reading order.
TEST(TableBlock, Captions) {
  for (const bool top : {true, false}) {
    TBoxFixture f(Rows{{"aa", "bbbb"}, {"c", ""}}, {});
    auto cap = std::make_unique<TCellObj>(&f.doc, 3, 1, 1, 1);
    cap->Cell.Add(MakeSection(f.doc, "Captionwordlong"));  // 120 pixels
    f.table->SetCaption(std::move(cap), top);
    const int32_t h = f.Layout(600);
    SCOPED_TRACE(top ? "top" : "bottom");
    EXPECT_EQ(h, 42 + 16);
    EXPECT_EQ(f.table->OuterWidth, 120);
    EXPECT_EQ(f.table->TableX, (120 - 58) / 2);
    EXPECT_EQ(f.table->Grid()[0][0]->Y, top ? 16 + 2 : 2);
    EXPECT_EQ(f.table->CaptionY, top ? 0 : 42);
    int32_t mn = 0, mx = 0;
    f.box->WidthRange(f.canvas, mn, mx);
    EXPECT_EQ(mn, 120);
    const std::string list = f.Paint();
    EXPECT_NE(list.find("text 0," + std::to_string(top ? 13 : 55) + " \"Captionwordlong\""), std::string::npos) << list;
    // Reading order: the caption's text before or after the cells'.
    const int32_t capPos = f.doc.FindForward(0, u"captionword", false);
    const int32_t cellPos = f.doc.FindForward(0, u"bbbb", false);
    ASSERT_GE(capPos, 0);
    ASSERT_GE(cellPos, 0);
    EXPECT_EQ(capPos < cellPos, top);
    TCursorPlace place;
    EXPECT_EQ(f.doc.CursorAt(f.canvas, 0, f.table->CaptionY + 4, place), capPos);
  }
}

// Heights: HEIGHT beyond the rows is shared out, the last row taking the
// remainder; a row's height request raises its cells'; a style height wins;
// a percentage counts only when asked for.
TEST(TableBlock, Heights) {
  struct Case {
    Attrs attrs;
    std::string css;
    bool honour;
    std::vector<int32_t> rows;
    int32_t height;
  } cases[] = {
      {{}, "", false, {20, 20}, 42},
      {{{HeightSy, "101"}}, "", false, {49, 50}, 101},
      {{{HeightSy, "10"}}, "", false, {20, 20}, 42},                    // below the rows: no change
      {{{HeightSy, "101"}}, "height: 62px", false, {30, 30}, 62},
      {{{HeightSy, "50%"}}, "", false, {20, 20}, 42},
      {{{HeightSy, "50%"}}, "", true, {249, 249}, 500},                 // of 1000
      {{{HeightSy, "99999999"}}, "", false, {16382, 16383}, 32767},    // capped
  };
  for (const Case& c : cases) {
    TBoxFixture f(Rows{{"aa", "bbbb"}, {"c", ""}}, c.attrs, c.css);
    f.box->HonourPercentHeight = c.honour;
    f.Layout(600);
    SCOPED_TRACE(c.css + " " + std::to_string(c.height));
    EXPECT_EQ(f.table->RowHeights, c.rows);
    EXPECT_EQ(f.table->SectionHeight, c.height);
  }
  // A row's HEIGHT: its cells are at least that tall.
  TSectionList doc;
  auto t = std::make_unique<ThtmlTable>(&doc, TAttributeList{}, 1, 1);
  TRowInfo tall;
  tall.HeightReq = 40;
  t->NewRow(tall);
  auto cell = std::make_unique<TCellObj>(&doc, 2, 1, 1, 1);
  cell->Cell.Add(MakeSection(doc, "x"));
  cell->BreakAfter = true;  // and the row's page break
  TCellObj* raw = cell.get();
  t->AddCell(std::move(cell));
  ThtmlTable* table = t.get();
  doc.Add(std::move(t));
  TFixedCanvas canvas;
  int32_t mw = 0;
  doc.DoLayoutDocument(canvas, 600, 1000, mw);
  EXPECT_EQ(raw->HeightReq, 40);
  EXPECT_TRUE(table->Rows[0].BreakAfter);
  EXPECT_FALSE(table->Rows[0].BreakBefore);
  EXPECT_EQ(table->RowHeights, (std::vector<int32_t>{42}));
  EXPECT_EQ(raw->VOffset, (38 - 16) / 2);
}

// Backgrounds: a cell's own colour, else its row's, else the table's
// (BGCOLOR, or the style's that wins over it); with a background image the
// box paints the colour and the table does not.
TEST(TableBlock, Backgrounds) {
  TBoxFixture f(Rows{{"a", "b"}, {"c"}}, {{BGColorSy, "#0000FF"}});
  const TColor blue = 0x02FF0000;  // palette-relative BGR
  EXPECT_EQ(f.table->BkColor, blue);
  EXPECT_EQ(f.box->BkColor, clNone);
  // Rows made by the fixture carry no colour; give the first one its own.
  f.table->Rows[0].BkColor = 0x00FF00;
  TCellObj* own = f.table->Grid()[0][1];
  own->BkColor = 0x0000FF;
  f.Layout(600);
  EXPECT_EQ(f.table->Grid()[0][0]->BkColor, TColor(0x00FF00));
  EXPECT_EQ(own->BkColor, TColor(0x0000FF));
  EXPECT_EQ(f.table->Grid()[1][0]->BkColor, blue);
  const std::string list = f.Paint();
  EXPECT_NE(list.find(" 00ff0000 rects 0,0,"), std::string::npos) << list;  // the spacing, in the table's colour

  TBoxFixture g(kNarrowWide, {{BGColorSy, "#0000FF"}}, "background-color: #FF0000");
  EXPECT_EQ(g.table->BkColor, TColor(0x020000FF));
  TBoxFixture h(kNarrowWide, {{BGColorSy, "#0000FF"}, {BackgroundSy, " tile.gif "}});
  EXPECT_EQ(h.box->BkImageName, "tile.gif");
  EXPECT_EQ(h.table->BkColor, clNone);
  EXPECT_EQ(h.box->BkColor, blue);
}

// COL and COLGROUP widths: pixels make the sizing plain and raise the
// column's maximum; percentages on every column share a requested width.
TEST(TableBlock, ColumnSpecifications) {
  {
    TBoxFixture f(Rows{{"a", "b"}}, {});
    f.table->ColSpecs = {TColObj{100, false}, TColObj{}};
    f.Layout(600);
    EXPECT_EQ(f.table->Widths, (std::vector<int32_t>{104, 12}));
    EXPECT_TRUE(f.table->ColSpecs.empty());  // freed once applied
  }
  {
    TBoxFixture f(Rows{{"a", "b"}}, {{WidthSy, "400"}});
    f.table->ColSpecs = {TColObj{250, true}, TColObj{750, true}};
    f.Layout(600);
    EXPECT_EQ(f.table->Widths, (std::vector<int32_t>{100, 298}));
  }
}

// Frames: BORDERCOLORLIGHT replaces the raised frame's light edges only.
TEST(TableBlock, BorderColours) {
  TBoxFixture f(Rows{{"a"}}, {{BorderSy, "1"}, {BorderColorLightSy, "#FF0000"}});
  f.Layout(600);
  const std::string list = f.Paint();
  const int32_t w = f.table->TableWidth, h = f.table->SectionHeight;
  EXPECT_NE(list.find("line 0,0," + std::to_string(w - 1) + ",0 000000ff w1"), std::string::npos) << list;
  EXPECT_NE(list.find("line " + std::to_string(w - 1) + "," + std::to_string(h - 1) + ",0," + std::to_string(h - 1) + " 00808080"),
            std::string::npos)
      << list;
}

// Frames without custom colours: on a white page the highlight edges are
// silver, elsewhere the button highlight; a cell's sunken frame swaps them.
TEST(TableBlock, FramesOnWhite) {
  for (const TColor window : {TColor(0xFFFFFF), TColor(0x102030)}) {
    SCOPED_TRACE(window);
    TBoxFixture f(Rows{{"a"}}, {{BorderSy, "1"}});
    f.canvas.SysColors[5] = window;
    f.canvas.SysColors[20] = 0xF0F0F0;
    f.doc.BackgroundColor = window;
    f.Layout(600);
    const std::string list = f.Paint();
    const std::string light = window == 0xFFFFFF ? "00c0c0c0" : "00f0f0f0";
    const size_t top = list.find("line 0,0,");
    ASSERT_NE(top, std::string::npos) << list;
    EXPECT_EQ(list.substr(list.find(' ', top + 5) + 1, 8), light) << list;
    size_t cellLight = 0;
    for (size_t at = list.find(light); at != std::string::npos; at = list.find(light, at + 1)) ++cellLight;
    EXPECT_EQ(cellLight, 4u) << list;  // the table's top and left, the cell's right and bottom
  }
}

// Printing: a table starting below two thirds of the page that would be cut
// starts the next one; a row's break flags move the page bottom; nothing
// past the page bottom is drawn.
TEST(TableBlock, PageBreaks) {
  const Rows five{{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}};            // rows 20 high
  const Rows tall{{"r0"}, {"r1"}, {"r2|x|x"}, {"r3"}, {"r4"}};        // row 2 is 52 high
  struct Case {
    const Rows& rows;
    std::string before;  // lines of 16 pixels above the table
    int row;             // the row given the flag, -1 none
    int flag;            // 1 before, 2 inside avoid, 3 after
    int32_t pageHeight, bottom;
  } cases[] = {
      // At 128, above two thirds of 200: it stays; its row at 188 is cut and moves.
      {five, "a|a|a|a|a|a|a|a", -1, 0, 200, 188},
      // At 144, below two thirds: the whole table moves.
      {five, "a|a|a|a|a|a|a|a|a", -1, 0, 200, 144},
      {five, "", 2, 1, 1000, 40},  // break before row 2 (40..60)
      {five, "", 1, 3, 1000, 40},  // break after row 1 (20..40)
      // Row 2 (40..92) starts above two thirds of 80: cut unless it avoids it.
      {tall, "", -1, 0, 80, 80},
      {tall, "", 2, 2, 80, 40},
  };
  for (const Case& c : cases) {
    TBoxFixture f(c.rows, {}, "", c.before);
    if (c.row >= 0) {
      TRowInfo& r = f.table->Rows[size_t(c.row)];
      (c.flag == 1 ? r.BreakBefore : c.flag == 2 ? r.BreakInsideAvoid : r.BreakAfter) = true;
    }
    f.Layout(600);
    f.canvas.Printing = true;
    f.doc.PageHeight = c.pageHeight;
    SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.flag) + " page " + std::to_string(c.pageHeight));
    const std::string list = f.Paint(c.pageHeight);
    EXPECT_EQ(f.doc.PageBottom, c.bottom);
    // Rows whose top lies at or past the page bottom are not drawn.
    for (int r = 0; r < 5; ++r) {
      const bool drawn = list.find("\"r" + std::to_string(r) + "\"") != std::string::npos;
      EXPECT_EQ(drawn, f.table->Grid()[size_t(r)][0]->Y < f.doc.PageBottom) << r << "\n" << list;
    }
  }
}

// A print copy keeps the box, its table and sizes, and drops the
// background unless backgrounds are printed.
TEST(TableBlock, PrintCopy) {
  TBoxFixture f(kNarrowWide, {{BGColorSy, "#0000FF"}, {AlignSy, "center"}, {WidthSy, "300"}});
  const int32_t h = f.Layout(600);
  auto copy = f.doc.CreatePrintCopy();
  ASSERT_EQ(copy->Items.size(), 1u);
  auto* box = dynamic_cast<TTableBlock*>(copy->Items[0].get());
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->Table, nullptr);
  EXPECT_NE(box->Table, f.table);
  EXPECT_TRUE(box->IsTableBlock);
  EXPECT_EQ(box->Table->BkColor, clNone);
  TFixedCanvas canvas;
  int32_t mw = 0;
  EXPECT_EQ(copy->DoLayoutDocument(canvas, 600, 1000, mw), h);
  EXPECT_EQ(box->Table->TableX, f.table->TableX);
}

// Refused tables: the box holds none and lays out as an empty box.
TEST(TableBlock, NoTable) {
  TSectionList doc;
  auto b = std::make_unique<TTableBlock>(&doc, AttrsOf({{WidthSy, "300"}}), StyleOf(""), nullptr, "table.", 2);
  EXPECT_EQ(b->Table, nullptr);
  doc.Add(std::move(b));
  TFixedCanvas canvas;
  int32_t mw = 0;
  EXPECT_EQ(doc.DoLayoutDocument(canvas, 600, 1000, mw), 0);
}
