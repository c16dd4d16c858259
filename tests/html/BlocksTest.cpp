#include <gtest/gtest.h>

#include <cstdio>

#include "html/HtmlLimits.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

struct TDocFixture {
  TSectionList doc;
  TFixedCanvas canvas;
  int32_t maxWidth = 0;
  int32_t Layout(int32_t width) { return doc.DoLayoutDocument(canvas, width, 1000, maxWidth); }
  TBlock* AddBlock(std::unique_ptr<TBlock> b) {
    TBlock* raw = b.get();
    EXPECT_TRUE(doc.Add(std::move(b)));
    return raw;
  }
};

class TRecordingSink : public IClipboard {
public:
  std::string Text;
  bool Refuse = false;  // as a clipboard another program holds open
  bool SetText(const std::string& t) override {
    if (Refuse) return false;
    Text = t;
    return true;
  }
};

}  // namespace

// Two boxes one after the other: the bottom and top margins merge.
TEST(Block, MarginCollapsing) {
  struct Case {
    int32_t bottom, top, gap;
  };
  const Case cases[] = {{10, 20, 20}, {-5, 20, 15}, {-5, -10, -10}, {0, 0, 0}, {30, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bottom) + "/" + std::to_string(c.top));
    TDocFixture f;
    TBlock* a = f.AddBlock(MakeTextBlock(f.doc, "margin-bottom: " + std::to_string(c.bottom) + "px", "x"));
    TBlock* b = f.AddBlock(MakeTextBlock(f.doc, "margin-top: " + std::to_string(c.top) + "px", "y"));
    f.Layout(600);
    EXPECT_EQ(b->ContentTop - a->ContentBottom, c.gap);
  }
  // A first child loses a default paragraph margin, except in the document
  // or the body.
  TDocFixture f;
  TBlock* outer = f.AddBlock(MakeBlock(f.doc, "div.", ""));
  auto inner = MakeTextBlock(f.doc, "margin-top: para; margin-bottom: para", "x", 2);
  TBlock* in = inner.get();
  outer->MyCell.Add(std::move(inner));
  EXPECT_EQ(in->MarginT, 0);
  TBlock* top = f.AddBlock(MakeTextBlock(f.doc, "margin-top: para", "y"));
  EXPECT_EQ(top->MarginT, 14);  // after a block whose bottom margin is 0: max(0, 14)
  EXPECT_TRUE(TBlock::DropTrailingMargin(outer->MyCell));
  EXPECT_EQ(in->MarginB, 0);
  EXPECT_FALSE(TBlock::DropTrailingMargin(outer->MyCell));
}

// A float adds nothing to the flow; text wraps beside it; clear both starts
// below it.
TEST(Block, FloatAndClear) {
  TDocFixture f;
  TBlock* fl = f.AddBlock(MakeTextBlock(f.doc, "float: left; width: 100px; height: 40px", "aaa"));
  auto text = MakeSection(f.doc, "bb");
  TSection* t = text.get();
  f.doc.Add(std::move(text));
  TBlock* cl = f.AddBlock(MakeTextBlock(f.doc, "clear: both", "cc"));
  const int32_t h = f.Layout(600);
  EXPECT_EQ(fl->SectionHeight, 0);
  EXPECT_EQ(fl->DrawHeight, 40);
  EXPECT_EQ(t->ContentTop, 0);
  EXPECT_EQ(t->Lines[0].LineIndent, 100);
  EXPECT_EQ(cl->ContentTop, 40);
  EXPECT_EQ(h, 56);
  // A right float with text beside it.
  TDocFixture r;
  r.AddBlock(MakeTextBlock(r.doc, "float: right; width: 50px", "z"));
  auto text2 = MakeSection(r.doc, "hello");
  TSection* t2 = text2.get();
  r.doc.Add(std::move(text2));
  r.Layout(300);
  EXPECT_EQ(t2->Lines[0].LineIndent, 0);
  EXPECT_EQ(dynamic_cast<TBlock*>(r.doc.Items[0].get())->MyRect.Left, 250);
}

// Width resolution: centring, fill, given widths, the narrowest content.
TEST(Block, ResolveWidth) {
  struct Case {
    const char* css;
    int32_t contentWidth, marginL, marginR;
  };
  const Case cases[] = {
      {"width: 200px; margin-left: auto; margin-right: auto; padding-left: 10px; padding-right: 10px", 200, 190, 190},
      {"margin-left: 20px; margin-right: 30px", 550, 20, 30},
      {"width: 100px; margin-left: auto", 100, 500, 0},
      {"width: 100px; margin-right: auto", 100, 0, 500},
      {"margin-left: auto; margin-right: auto", 600, 0, 0},
      {"width: 1px", 40, 0, 0},  // never narrower than "wwwww"
      {"width: 900px", 900, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    TDocFixture f;
    TBlock* b = f.AddBlock(MakeTextBlock(f.doc, c.css, "wwwww"));
    f.Layout(600);
    EXPECT_EQ(b->ContentWidth, c.contentWidth);
    EXPECT_EQ(b->MarginL, c.marginL);
    EXPECT_EQ(b->MarginR, c.marginR);
  }
}

// Items paint in z order: negative, zero in document order, positive.
TEST(Block, ZOrder) {
  TDocFixture f;
  TBlock* box = f.AddBlock(MakeBlock(f.doc, "div.", ""));
  const int z[] = {2, -1, 0, 1, 0};
  for (int i = 0; i < 5; ++i) {
    auto b = MakeTextBlock(f.doc, "position: relative; z-index: " + std::to_string(z[i]), std::string(1, char('a' + i)), 2);
    box->MyCell.Add(std::move(b));
  }
  f.Layout(600);
  std::string order;
  for (TSectionBase* item : box->DrawList)
    order += dynamic_cast<TSection*>(dynamic_cast<TBlock*>(item)->MyCell.Items[0].get())->Text()[0];
  EXPECT_EQ(order, "bceda");
}

// Ordered markers for numbers in and out of the tables' range; numbers
// below 1 are decimals.
TEST(BlockLI, MarkerTexts) {
  struct Case {
    int style;
    int32_t n;
    const char16_t* text;
  };
  const Case cases[] = {
      {lsDecimal, 3, u"3."},       {lsLowerAlpha, 1, u"a."},  {lsLowerAlpha, 27, u"z."},
      {lsUpperAlpha, 26, u"Z."},   {lsLowerRoman, 4, u"iv."}, {lsLowerRoman, 21, u"xx."},
      {lsUpperRoman, 20, u"XX."},  {lsLowerAlpha, 0, u"0."},  {lsUpperRoman, -3, u"-3."},
      {lsLowerRoman, -1, u"-1."},  {lsDecimal, 0, u"0."},
  };
  for (const Case& c : cases) EXPECT_EQ(ListMarkerText(c.style, c.n), c.text) << c.style << " " << c.n;
}

// Markers are drawn left of the content at the first line's baseline.
TEST(BlockLI, MarkersDrawn) {
  struct Case {
    TListKind kind;
    int style;
    int32_t number;
    const char* want;
  };
  // Content left 40 (margin), baseline 13.
  const Case cases[] = {
      {lkUnordered, lsDisc, 1, "ellipse 25,5,30,10 00000000 00000000"},
      {lkUnordered, lsCircle, 1, "ellipse 24,5,31,12 00000000 none"},
      {lkUnordered, lsSquare, 1, "fill 25,7,30,12 00000000"},
      {lkOrdered, lsDecimal, 7, "text 14,13 \"7.\""},
      {lkOrdered, lsLowerRoman, 0, "text 14,13 \"0.\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TDocFixture f;
    auto li = std::make_unique<TBlockLI>(&f.doc, StyleOf("margin-left: 40px"), "li.", 1, c.kind, c.style, c.number,
                                         TreeFont());
    li->MyCell.Add(MakeSection(f.doc, "item"));
    f.AddBlock(std::move(li));
    f.Layout(600);
    f.canvas.ClearCalls();
    f.doc.PaintDocument(f.canvas, TRect{0, 0, 600, 400});
    EXPECT_NE(f.canvas.DisplayList().find(c.want), std::string::npos) << f.canvas.DisplayList();
  }
  // A stray item gets a left margin of 16.
  TDocFixture f;
  auto li = std::make_unique<TBlockLI>(&f.doc, TProperties{}, "li.", 1, lkPlain, lsDisc, 1, TreeFont());
  li->MyCell.Add(MakeSection(f.doc, "x"));
  TBlock* b = f.AddBlock(std::move(li));
  f.Layout(600);
  EXPECT_EQ(b->ContentLeft, 16);
}

// A list-style-image marker: the picture with its bottom on the first
// line's baseline, 16 left of the content, in place of the disc; none while
// images are hidden, and the disc again when the picture cannot be had.
TEST(BlockLI, MarkerImage) {
  struct Case {
    bool show;
    const char* name;
    const char* want;     // in the display list
    const char* notWant;  // not in it
  } const cases[] = {
      {true, "dot", "stretch 24,6,28,13 ", "ellipse"},
      {false, "dot", "ellipse 25,5,30,10", "stretch"},
      {true, "gone", "ellipse 25,5,30,10", "stretch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.show ? " shown" : " hidden"));
    TStringBitmapList cache;  // outlives the document, as the viewer's does
    TDocFixture f;
    f.doc.Cache = &cache;
    f.doc.ShowImages = c.show;
    f.doc.OnBitmapRequest = [](const std::string& name, TDIBImage& bitmap, TColor&) {
      if (name != "dot") return false;
      bitmap.SetSize(4, 7, 24);
      return true;
    };
    auto li = std::make_unique<TBlockLI>(
        &f.doc, StyleOf(std::string("margin-left: 40px; list-style-image: url(") + c.name + ")"), "li.", 1,
        lkUnordered, lsDisc, 1, TreeFont());
    li->MyCell.Add(MakeSection(f.doc, "item"));
    f.AddBlock(std::move(li));
    f.Layout(600);
    f.canvas.ClearCalls();
    f.doc.PaintDocument(f.canvas, TRect{0, 0, 600, 400});
    const std::string list = f.canvas.DisplayList();
    EXPECT_NE(list.find(c.want), std::string::npos) << list;
    EXPECT_EQ(list.find(c.notWant), std::string::npos) << list;
  }
}

// Rules: SIZE out of range keeps 2; widths and alignment between floats.
TEST(HorzLine, SizeAndPlacement) {
  const auto attrs = AttrsOf;
  TLayoutDocument doc;
  EXPECT_EQ(THorzLine(&doc, attrs({{SizeSy, "30"}})).Thickness, 2);
  EXPECT_EQ(THorzLine(&doc, attrs({{SizeSy, "0"}})).Thickness, 2);
  EXPECT_EQ(THorzLine(&doc, attrs({{SizeSy, "20"}})).Thickness, 20);
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 400);
  ind.AddLeft(IndentRec{100, 0, 50, nullptr});
  THorzLine hr(&doc, attrs({{WidthSy, "50%"}, {AlignSy, "right"}, {ColorSy, "red"}}));
  int32_t cur = 0, mw = 0;
  hr.Layout(canvas, 0, 10, cur, mw, ind, 400, 0, 0, 0);
  EXPECT_EQ(hr.Width, 150);
  EXPECT_EQ(hr.XStart, 250);
  hr.Paint(canvas, TRect{0, 0, 400, 100}, 400, 0, 0, ind);
  EXPECT_EQ(canvas.Calls.back(), "fill 250,16,400,18 000000ff");
}

// A shaded rule's lower-right edge: silver on a white page or window, the
// button highlight on another; both edges black with NOSHADE.
TEST(HorzLine, ShadedEdges) {
  struct Case {
    TColor page, window;
    bool noShade;
    TColor light, dark;
  } const cases[] = {
      {clNone, 0xFFFFFF, false, 0xC0C0C0, 0x808080},
      {0xFFFFFF, 0x102030, false, 0xC0C0C0, 0x808080},
      {0x203040, 0x102030, false, 0xF0F0F0, 0x808080},
      {clNone, 0xFFFFFF, true, 0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TSectionList doc;
    doc.BackgroundColor = c.page;
    TFixedCanvas canvas;
    canvas.SysColors[5] = c.window;
    canvas.SysColors[16] = 0x808080;
    canvas.SysColors[20] = 0xF0F0F0;
    IndentManagerBasic ind;
    ind.ResetIndents(0, 100);
    THorzLine hr(&doc, c.noShade ? AttrsOf({{NoShadeSy, ""}}) : AttrsOf({}));
    int32_t cur = 0, mw = 0;
    hr.Layout(canvas, 0, 0, cur, mw, ind, 100, 0, 0, 0);
    canvas.ClearCalls();
    hr.Paint(canvas, TRect{0, 0, 100, 100}, 100, 0, 0, ind);
    ASSERT_EQ(canvas.Calls.size(), 4u) << canvas.DisplayList();
    char light[16], dark[16];
    std::snprintf(light, sizeof light, "%08x", unsigned(c.light));
    std::snprintf(dark, sizeof dark, "%08x", unsigned(c.dark));
    EXPECT_NE(canvas.Calls[0].find(dark), std::string::npos) << canvas.Calls[0];
    EXPECT_NE(canvas.Calls[2].find(light), std::string::npos) << canvas.Calls[2];
    EXPECT_NE(canvas.Calls[3].find(light), std::string::npos) << canvas.Calls[3];
  }
}

// The depth cap lives in the tree: blocks nested past it are refused, and
// layout, painting, searching and destruction stay safe.
TEST(Block, DepthCap) {
  TDocFixture f;
  TCellBasic* cell = &f.doc;
  int accepted = 0;
  for (int depth = 1; depth <= 150; ++depth) {
    auto b = MakeTextBlock(f.doc, "margin-left: 1px", "x", depth);
    TBlock* raw = b.get();
    if (!cell->Add(std::move(b))) break;
    ++accepted;
    cell = &raw->MyCell;
  }
  EXPECT_EQ(accepted, MaxBlockDepth);
  f.Layout(300);
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 300, 2000});
  EXPECT_GE(f.doc.FindForward(0, u"x", false), 0);
}

// The document's item budget: past it paragraphs, boxes, tables, cells and
// captions are refused (the builder then drops them), and what was kept lays
// out, paints and is found.
TEST(SectionList, ItemBudget) {
  TDocFixture f;
  auto table = MakeTable(f.doc, {{"a", "b"}});
  EXPECT_EQ(f.doc.ItemCount, 4);  // two cells and their paragraphs
  ThtmlTable* raw = table.get();
  f.doc.ItemCount = MaxDocumentItems - 2;
  EXPECT_TRUE(f.doc.Add(MakeSection(f.doc, "kept")));
  EXPECT_TRUE(f.doc.Add(std::move(table)));
  EXPECT_EQ(f.doc.ItemCount, MaxDocumentItems);
  EXPECT_FALSE(f.doc.Add(MakeSection(f.doc, "dropped")));
  EXPECT_FALSE(f.doc.Add(MakeTextBlock(f.doc, "", "box")));
  auto late = std::make_unique<ThtmlTable>(&f.doc, TAttributeList{}, 1, 1);
  late->NewRow();
  EXPECT_FALSE(late->AddCell(std::make_unique<TCellObj>(&f.doc, 2, 1, 1, 1)));
  late->SetCaption(std::make_unique<TCellObj>(&f.doc, 2, 1, 1, 1), true);
  EXPECT_EQ(late->Caption, nullptr);
  EXPECT_EQ(f.doc.ItemCount, MaxDocumentItems);
  f.Layout(300);
  EXPECT_EQ(raw->NumCols, 2);
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 300, 200});
  EXPECT_GE(f.doc.FindForward(0, u"b", false), 0);
  EXPECT_EQ(f.doc.FindForward(0, u"dropped", false), -1);
}

// The document: heights, positions, the item under a Y, hit tests through
// boxes, the clipboard, and a print copy that lays out the same.
TEST(SectionList, LayoutPaintCopy) {
  TDocFixture f;
  f.doc.Add(MakeSection(f.doc, "first line"));
  f.AddBlock(MakeTextBlock(f.doc, "margin-left: 20px; background-color: #ff0000", "{a:http://x/}link{/a} text"));
  f.AddBlock(MakeTextBlock(f.doc, "display: none", "gone"));
  f.AddBlock(MakeTextBlock(f.doc, "visibility: hidden", "hidden"));
  f.doc.Add(MakeSection(f.doc, "last"));
  EXPECT_EQ(f.Layout(400), 64);
  ASSERT_EQ(f.doc.PositionList.size(), 4u);  // the boxes register their paragraphs
  int index = 0;
  EXPECT_EQ(f.doc.ItemAtY(20, index), f.doc.PositionList[1]);
  EXPECT_EQ(f.doc.ItemAtY(-1, index), nullptr);
  THitResult hit;
  EXPECT_TRUE(f.doc.HitLink(f.canvas, 25, 20, hit));
  EXPECT_EQ(hit.Link.Url, "http://x/");
  f.canvas.ClearCalls();
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 400, 200});
  const std::string list = f.canvas.DisplayList();
  EXPECT_NE(list.find("fill 20,16,400,32 000000ff"), std::string::npos) << list;
  EXPECT_EQ(list.find("gone"), std::string::npos);
  EXPECT_EQ(list.find("hidden"), std::string::npos);
  EXPECT_EQ(f.doc.FindForward(0, u"gone", false), -1);
  EXPECT_NE(list.find("text 0,61 \"last\""), std::string::npos) << list;

  f.doc.SelB = 6;
  f.doc.SelE = 1000;
  TRecordingSink sink;
  EXPECT_TRUE(f.doc.CopyToClipboard(sink));
  EXPECT_EQ(sink.Text, "line\r\nlink text\r\nlast\r\n");
  TRecordingSink held;
  held.Refuse = true;
  EXPECT_FALSE(f.doc.CopyToClipboard(held)) << "a copy the clipboard refused is no success";
  f.doc.SelE = f.doc.SelB;
  EXPECT_FALSE(f.doc.CopyToClipboard(sink));

  auto copy = f.doc.CreatePrintCopy();
  int32_t mw = 0;
  EXPECT_EQ(copy->DoLayoutDocument(f.canvas, 400, 1000, mw), 64);
  EXPECT_TRUE(copy->PositionList.empty());
  int32_t top = -1;
  EXPECT_EQ(f.doc.LineTopOfCursor(f.doc.FindForward(0, u"last", false)), 48);
  (void)top;
}

// An absolutely positioned box takes no room in the flow.
TEST(Block, AbsoluteTakesNoRoom) {
  TDocFixture f;
  TBlock* abs = f.AddBlock(MakeTextBlock(f.doc, "position: absolute; top: 100px; left: 50px", "abs"));
  auto after = MakeSection(f.doc, "after");
  TSection* a = after.get();
  f.doc.Add(std::move(after));
  f.Layout(400);
  EXPECT_EQ(a->ContentTop, 0);
  EXPECT_EQ(abs->ContentTop, 100);
  EXPECT_EQ(abs->MyRect.Left, 50);
}

// A relative box keeps its room in the flow and is drawn moved, the whole
// of it: background, border and text at the same offset.
TEST(Block, RelativeMovesTheWholeBox) {
  TDocFixture f;
  TBlock* rel =
      f.AddBlock(MakeTextBlock(f.doc, "position: relative; left: 20px; top: 5px; background-color: #ff0000", "rel"));
  auto after = MakeSection(f.doc, "after");
  TSection* a = after.get();
  f.doc.Add(std::move(after));
  f.Layout(400);
  EXPECT_EQ(rel->MyRect.Left, 20);
  EXPECT_EQ(rel->MyRect.Top, 5);
  EXPECT_EQ(rel->MyRect.Right, 420);
  EXPECT_EQ(rel->MyRect.Bottom, 21);
  EXPECT_EQ(a->ContentTop, 16);  // the flow keeps the unmoved box's room
  f.canvas.ClearCalls();
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 400, 200});
  const std::string list = f.canvas.DisplayList();
  EXPECT_NE(list.find("fill 20,5,420,21 000000ff"), std::string::npos) << list;
  EXPECT_NE(list.find("text 20,18 \"rel\""), std::string::npos) << list;
  EXPECT_NE(list.find("text 0,29 \"after\""), std::string::npos) << list;
  int32_t x = 0, y = 0;
  ASSERT_TRUE(f.doc.PointOfCursor(f.canvas, 0, x, y));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 5);
  // Moved up and left past its container, it still paints whole.
  TDocFixture g;
  TBlock* up = g.AddBlock(MakeTextBlock(g.doc, "margin-top: 30px; position: relative; top: -30px", "up"));
  g.Layout(400);
  EXPECT_EQ(up->MyRect.Top, 0);
  EXPECT_LE(up->DrawTop, 0);
  g.canvas.ClearCalls();
  g.doc.PaintDocument(g.canvas, TRect{0, 0, 400, 10});
  EXPECT_NE(g.canvas.DisplayList().find("\"up\""), std::string::npos) << g.canvas.DisplayList();
}

// Lengths at the extremes are clamped and summed without overflow.
TEST(Block, ExtremeLengths) {
  TDocFixture f;
  f.AddBlock(MakeTextBlock(f.doc, "margin-top: 1e9em; padding-left: 2147483000px; width: 99999999px", "x"));
  f.AddBlock(MakeTextBlock(f.doc, "margin-top: -2147483000px; border-style: solid; border-width: 1e30px", "y"));
  const int32_t h = f.Layout(500);
  EXPECT_GE(h, 0);
  f.doc.PaintDocument(f.canvas, TRect{0, 0, 500, 500});
}
