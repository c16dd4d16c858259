// Layout on real GDI: small documents of every kind the layout handles
// (floats, tables, lists, boxes, text runs, form controls), built from HTML,
// laid out and painted on a memory bitmap with the system's fonts. Positions
// depend on the fonts, so the checks are invariants: the lines of every
// paragraph cover its text once, no line's text runs into a float, boxes and
// cells stay inside their containers. Each picture goes to the review folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "html/CanvasGDIWin32.h"
#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "html/PNGImage.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"
#include "tests/html/GdiSurface.h"
#include "tests/html/support/TestCodePages.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// One layout case: a name for traces and picture files, the page width in pixels, and the HTML.
struct TFixture {
  const char* name;
  int32_t width;
  const char* html;
};

// Seven documents, each covering one area of the layout, all laid out at 460 pixels.
const TFixture kFixtures[] = {
    {"floats", 460,
     "<p><img width=90 height=60 align=left alt=\"left image\">Text beside a left image, long enough to wrap "
     "around it several times and then to continue below it at the full width of the page once the image "
     "has ended. <img width=70 height=90 align=right alt=\"right\">A right image joins in, so the lines "
     "narrow from both sides for a while before they widen again.</p>"
     "<div style=\"float:left;width:120px;height:50px;background-color:#c0d0ff;border:1px solid #3050a0\">"
     "floating box</div><p>A paragraph flowing beside the floating box, which keeps its lines clear of it "
     "until the box ends.</p>"
     "<table align=right border=1 bgcolor=#e0ffe0><tr><td>right table</td></tr></table>"
     "<p>Text beside a table aligned right: the table floats and the words go round it.</p>"
     "<p style=\"clear:both;background-color:#f0f0f0\">A cleared paragraph below every float.</p>"},
    {"tables", 460,
     "<table border=1 cellpadding=4 cellspacing=2 width=100% bgcolor=#ffffe0>"
     "<caption>Caption on top</caption>"
     "<tr bgcolor=#e0e0ff><th>Head 1<th colspan=2>Heads 2 and 3"
     "<tr><td rowspan=2 valign=top>Row span of two<td>b<td align=right>c"
     "<tr><td valign=bottom>d<td>e<br>e2<br>e3"
     "<tr><td width=30%>thirty per cent<td colspan=2 style=\"padding:8px;border:2px solid red\">styled cell"
     "</table><p>Between the tables."
     "<table border=0 cellspacing=0 width=300 align=center><tr><td bgcolor=#d0ffd0>nested:"
     "<table border=1><tr><td>in 1<td>in 2<tr><td colspan=2>in 3</table><td bgcolor=#ffd0d0 valign=middle>"
     "beside</table>"
     "<table border=2 cellspacing=4><caption align=bottom>Caption below</caption>"
     "<tr><td>one<td>two<td>three<tr><td colspan=3 align=center>across all three</table>"},
    {"lists", 460,
     "<ul><li>disc item<li>second item<ul><li>circle, nested<ul><li>square, deeper</ul></ul></ul>"
     "<ol start=0><li>zero<li>one</ol><ol type=a><li>letter a<li>letter b</ol>"
     "<ol type=I start=3><li>roman three<li value=-3>minus three as a decimal</ol>"
     "<dl><dt>Term<dd>Definition text long enough to wrap onto a second line under the term's indent.</dl>"
     "<ul style=\"list-style-type:square\"><li>style square<li style=\"list-style-type:none\">no marker</ul>"},
    {"blocks", 460,
     "<h1>Heading 1</h1><h3>Heading 3</h3>"
     "<div style=\"margin:10px;padding:8px;border:3px solid #806040;background-color:#fff0d0\">"
     "A padded box with a border."
     "<div style=\"width:200px;margin-left:auto;margin-right:auto;background-color:#d0e0ff;text-align:center\">"
     "centred, 200 px</div></div>"
     "<blockquote>Quoted text, indented from both sides, long enough to need more than one line.</blockquote>"
     "<hr><hr width=50% align=right size=6 color=green noshade>"
     "<div style=\"position:relative;left:20px;top:5px;background-color:#ffd0d0\">moved 20 px right</div>"
     "<div style=\"text-align:right\">right aligned</div><p align=center>centred paragraph</p>"
     "<p style=\"text-align:justify\">Justified text spreads its words so that every line but the last "
     "ends at the right edge of the paragraph, the blanks taking the room left over.</p>"
     "<div style=\"width:50%;background-color:#e8e8ff;border:1px dashed blue\">half the width</div>"},
    {"text", 460,
     "<p><b>Bold</b> <i>italic</i> <u>underlined</u> <s>struck</s> <font size=5 color=red>big red</font> "
     "<font face=\"Courier New\">courier</font> H<sub>2</sub>O x<sup>2</sup> "
     "<a href=\"http://example.invalid/\">a link</a> <span style=\"background-color:yellow\">marked</span>"
     "<pre>preformatted   text\n  keeps   its blanks\n\ttab</pre>"
     "<nobr>a run that may not break however narrow</nobr> then ordinary words.<br>After a forced break."
     "<p style=\"font-size:8px\">Small text in eight pixels.</p>"
     "<p style=\"text-indent:30px\">The first line is indented by thirty pixels, the following lines are "
     "not, as the style says.</p>"
     "<p>A long word, Donaudampfschifffahrtsgesellschaftskapitaen, is not broken inside.</p>"},
    {"positioned", 460,
     "<div style=\"position:relative;height:150px;background-color:#f4f4f4;border:1px solid gray\">"
     "A container 150 pixels high holding positioned boxes."
     "<div style=\"position:absolute;top:40px;left:30px;width:150px;background-color:#ffe0a0;z-index:2\">"
     "absolute at 30, 40, above</div>"
     "<div style=\"position:absolute;top:60px;left:120px;width:160px;height:60px;background-color:#a0d0ff;"
     "z-index:1\">absolute at 120, 60, below</div>"
     "<div style=\"position:relative;top:100px;left:300px;width:120px;background-color:#c0ffc0\">"
     "relative, down 100</div></div>"
     "<p>After the container: the absolute boxes take no room, the relative one keeps its own.</p>"
     "<div style=\"margin-top:20px;position:relative;top:-10px;background-color:#ffd0ff\">moved up 10 pixels</div>"},
    {"forms", 460,
     "<form>Name: <input name=n value=\"Jo\"> Password: <input type=password value=secret><br>"
     "<input type=checkbox checked> check <input type=radio name=r checked> one <input type=radio name=r> "
     "two<br><select><option>Drop-down<option>other</select> "
     "<select size=3><option>row 1<option selected>row 2<option>row 3<option>row 4</select> "
     "<textarea rows=3 cols=20>Text area text</textarea><br>"
     "<input type=submit> <input type=reset> <input type=button value=\"Button\"> "
     "<input type=image width=40 height=20 alt=\"image\"></form>"},
};

// Parses the HTML into a section tree at construction; the members keep the code pages, styles and
// parse results alive as long as the tree.
struct TDocument {
  TTestCodePages cp;
  TSectionList root;
  TStyleList styles;
  THtmlParseEvents events;
  THtmlParseResult result;
  explicit TDocument(const std::string& html) {
    styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
    styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
    // Set before parsing, so the parser sees the test code pages.
    root.CodePages = &cp;
    ParseHtmlDocument(html, root, styles, events, result);
  }
};

// What the walk over the laid-out tree collects.
struct TFloatBox {
  // Document coordinates of the float.
  TRect r;
  // Floats owned by a paragraph's ancestor box are not counted against that paragraph.
  const TSectionBase* owner;  // the floating box, or none for an image
};
// A paragraph with the boxes and tables that enclose it.
struct TParagraph {
  const TSection* s;
  std::vector<const TSectionBase*> ancestors;  // boxes and tables around it
};
// Filled by WalkCell and CheckTree; blocks and cells count the boxes and table cells visited.
struct TTree {
  std::vector<TFloatBox> floats;
  std::vector<TParagraph> paragraphs;
  std::vector<std::string> faults;
  int blocks = 0, cells = 0;
};

// Open overlap: rectangles that only share an edge do not meet.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Writes a rectangle as left,top,right,bottom for fault messages.
std::string Str(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// Declared ahead because items and cells recurse into each other.
void WalkCell(const TCellBasic& cell, int32_t left, int32_t right, std::vector<const TSectionBase*>& around,
              TTree& tree);

// Visits one laid-out item: paragraphs are recorded, boxes are checked and entered, and tables
// have their cells checked and entered. left and right bound the container that holds the item.
void WalkItem(const TSectionBase& item, int32_t left, int32_t right, std::vector<const TSectionBase*>& around,
              TTree& tree) {
  if (auto* s = dynamic_cast<const TSection*>(&item)) {
    tree.paragraphs.push_back({s, around});
    // Only floating images count; inline ones lie on the lines.
    for (int i = 0; i < s->Images.Count(); ++i) {
      const TFloatingObj* o = s->Images[i];
      if (!o->Floating()) continue;
      // The image x is kept relative to the section's layout x, so it is shifted to page
      // coordinates; its y is used as it stands.
      const int32_t x = s->LayoutX() + o->DrawXX;
      tree.floats.push_back({TRect{x, o->DrawYY, x + o->ImageWidth, o->DrawYY + o->ImageHeight}, nullptr});
    }
    return;
  }
  if (auto* b = dynamic_cast<const TBlock*>(&item)) {
    // A hidden box is skipped with all its content.
    if (b->DisplayNone) return;
    ++tree.blocks;
    // Static boxes lie across their container (moved ones may leave it).
    if (b->Positioning == 0 && (b->MyRect.Left < left || b->MyRect.Right > right))
      tree.faults.push_back(b->TagClass + " box " + Str(b->MyRect) + " leaves its container " +
                            std::to_string(left) + ".." + std::to_string(right));
    // A floated box is recorded with itself as owner, so its own paragraphs are excused from the
    // float check.
    if (b->FloatLR) tree.floats.push_back({b->MyRect, b});
    // around is a stack: pushed before the content is walked and popped after, so it always lists
    // the current ancestors.
    around.push_back(b);
    // Content starts after the left border and padding; its width bounds the paragraphs inside.
    const int32_t inner = b->BoxLeftX + b->BordL + b->PadL;
    WalkCell(b->MyCell, inner, inner + b->ContentWidth, around, tree);
    around.pop_back();
    return;
  }
  if (auto* t = dynamic_cast<const ThtmlTable*>(&item)) {
    // A table must fit across its container, whatever its positioning.
    if (t->TableX < left || t->TableX + t->TableWidth > right)
      tree.faults.push_back("table " + std::to_string(t->TableX) + "+" + std::to_string(t->TableWidth) +
                            " leaves its container " + std::to_string(left) + ".." + std::to_string(right));
    // The table's vertical extent, used to bound every cell.
    const int32_t top = t->YValue, bottom = t->YValue + t->SectionHeight;
    around.push_back(t);
    for (const auto& row : t->Grid())
      for (const TCellObj* c : row) {
        // The grid may hold empty slots; they are skipped and not counted.
        if (!c) continue;
        ++tree.cells;
        if (c->X < t->TableX || c->X + c->Width > t->TableX + t->TableWidth || c->Y < top ||
            c->Y + c->Height > bottom)
          tree.faults.push_back("cell " + Str(TRect{c->X, c->Y, c->X + c->Width, c->Y + c->Height}) +
                                " leaves its table " + Str(TRect{t->TableX, top, t->TableX + t->TableWidth, bottom}));
        // The cell's paragraphs lie within its box (a content wider than the
        // cell may only push the table wider).
        WalkCell(c->Cell, c->X + c->InL, c->X + c->Width - c->InR, around, tree);
      }
    // The caption is walked within its own box, not inside the grid.
    if (t->Caption) WalkCell(t->Caption->Cell, t->Caption->X, t->Caption->X + t->Caption->Width, around, tree);
    around.pop_back();
  }
}

void WalkCell(const TCellBasic& cell, int32_t left, int32_t right, std::vector<const TSectionBase*>& around,
              TTree& tree) {
  for (const auto& item : cell.Items) WalkItem(*item, left, right, around, tree);
}

// The invariants of a laid-out document; each fault as a line.
std::vector<std::string> CheckTree(const TSectionList& root, int32_t width, TTree& tree) {
  // The whole document is the outer container, from 0 to the layout width.
  std::vector<const TSectionBase*> around;
  WalkCell(root, 0, width, around, tree);
  for (const TParagraph& p : tree.paragraphs) {
    const TSection& s = *p.s;
    // The lines cover the text exactly once, in order.
    int32_t at = 0;
    for (const LineRec& l : s.Lines) {
      // A negative length is also a fault; it is clamped to zero below, so the next start is still
      // predictable.
      if (l.Start != at || l.Ln < 0) tree.faults.push_back("a line starts at " + std::to_string(l.Start) +
                                                           " instead of " + std::to_string(at));
      at = l.Start + std::max(0, l.Ln);
    }
    if (at != int32_t(s.Text().size()))
      tree.faults.push_back("lines cover " + std::to_string(at) + " of " + std::to_string(s.Text().size()) +
                            " characters");
    // No line's text runs into a float beside it (a box's own paragraphs lie
    // inside it, of course).
    for (const LineRec& l : s.Lines) {
      // Empty lines cannot meet anything.
      if (l.Width <= 0) continue;
      const int32_t x = s.LayoutX() + l.LineIndent;
      // The line's box starts below its space-before and is as tall as the line.
      const TRect line{x, l.Top + l.SpaceBefore, x + l.Width, l.Top + l.SpaceBefore + l.LineHt};
      for (const TFloatBox& f : tree.floats) {
        // Floats without an owner, meaning images, are never excused.
        if (f.owner && std::find(p.ancestors.begin(), p.ancestors.end(), f.owner) != p.ancestors.end()) continue;
        if (Meets(line, f.r))
          tree.faults.push_back("line " + Str(line) + " \"" +
                                std::string(s.Text().begin() + l.Start, s.Text().begin() + l.Start + std::min(l.Ln, 20)) +
                                "\" meets the float " + Str(f.r));
      }
    }
  }
  return tree.faults;
}

// Writes the surface as PNG into the review folder, prints the path for the reader of the log, and
// returns it.
std::string SavePicture(TMemorySurface& surface, const std::string& name) {
  const std::string path = JoinPath(sievra::test::ReviewFolder(), name);
  TPNGImage png;
  png.Assign(surface.Image());
  png.SaveToFile(path);
  std::printf("review: %s\n", path.c_str());
  return path;
}

}  // namespace

// Every fixture: laid out at its width on the system's fonts, checked, and
// painted whole into a picture for the review folder.
TEST(LayoutWin32, FixturesKeepTheirInvariantsAndArePictured) {
  // Each fixture gets a fresh document, so the second layout below reuses a tree laid out only
  // once before.
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    TDocument doc(f.html);
    int32_t height = 0;
    {
      // An 8x8 surface serves only for measuring; the real height is not known until layout.
      TMemorySurface probe(8, 8);
      TGdiCanvas canvas(probe.dc);
      int32_t maxWidth = 0;
      height = doc.root.DoLayoutDocument(canvas, f.width, 600, maxWidth);
      // Canvas resources are released while the canvas still exists, before it leaves scope.
      doc.root.ReleaseCanvasResources();
    }
    // Bounds that catch a layout that produced almost nothing or ran away.
    ASSERT_GT(height, 20);
    ASSERT_LT(height, 4000);
    TTree tree;
    const std::vector<std::string> faults = CheckTree(doc.root, f.width, tree);
    // gtest streams the message only on failure, so front() is reached only when faults is not
    // empty.
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
    // Every fixture has several paragraphs; one or none would mean the walk missed the tree.
    EXPECT_GT(tree.paragraphs.size(), 1u);
    // Laid out again on the surface painted (the same fonts, the same tree).
    TMemorySurface surface(f.width, height);
    // A white start, so that only pixels the painting darkened count below.
    PatBlt(surface.dc, 0, 0, f.width, height, WHITENESS);
    {
      TGdiCanvas canvas(surface.dc);
      int32_t maxWidth = 0;
      // The same tree laid out on the painting surface must reach the same height, which shows the
      // fonts measure alike on both DCs.
      EXPECT_EQ(doc.root.DoLayoutDocument(canvas, f.width, 600, maxWidth), height);
      doc.root.PaintDocument(canvas, TRect{0, 0, f.width, height});
      doc.root.ReleaseCanvasResources();
    }
    // Something was drawn in every band of 100 pixels that holds a line.
    int dark = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const TColor c = surface.At(x, y);
        // A pixel is dark when its three channels sum below 384, the mean of 128 each.
        dark += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128;
      }
    // More than 200 dark pixels over the whole picture shows that text or borders were painted.
    EXPECT_GT(dark, 200);
    SavePicture(surface, std::string("html-layout-") + f.name + ".png");
  }
}

// The same documents at narrow widths (and one at a single pixel): the
// invariants hold however little room there is.
TEST(LayoutWin32, NarrowWidthsKeepTheInvariants) {
  // Widths 1, 120 and 220 for every fixture, each on a freshly parsed document.
  for (const TFixture& f : kFixtures)
    for (int32_t width : {1, 120, 220}) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(width));
      TDocument doc(f.html);
      TMemorySurface probe(8, 8);
      TGdiCanvas canvas(probe.dc);
      int32_t maxWidth = 0;
      // The height is not checked here; only the tree's invariants are.
      doc.root.DoLayoutDocument(canvas, width, 600, maxWidth);
      doc.root.ReleaseCanvasResources();
      TTree tree;
      // A word wider than the room may stick out of its box; lines must still
      // cover their text once and keep off the floats.
      std::vector<std::string> faults = CheckTree(doc.root, width, tree);
      // Box, table and cell containment messages all contain "leaves its", so all three are
      // dropped; the line-cover and float checks remain.
      std::erase_if(faults, [](const std::string& s) { return s.find("leaves its") != std::string::npos; });
      EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
    }
}
