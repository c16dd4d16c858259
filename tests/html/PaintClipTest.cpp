#include <gtest/gtest.h>

#include "html/Htmlsbs1.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// Joins without operator+ on a literal (GCC's -Wrestrict misfires on it in
// optimised builds).
std::string Cat(std::string a, const std::string& b) { return a.append(b); }

// The paragraph texts a paint drew, in order.
std::vector<std::string> Drawn(TFixedCanvas& canvas) {
  std::vector<std::string> out;
  for (const std::string& c : canvas.Calls)
    if (c.rfind("text ", 0) == 0) out.push_back(c.substr(c.find('"')));
  return out;
}

}  // namespace

// Painting a clip finds the items and lines that meet it by search: exactly
// those are drawn, also inside a body box, with a float from far above
// reaching into the clip, and with z-ordered boxes.
TEST(PaintClip, DrawsWhatMeetsTheClip) {
  struct Case {
    std::string name;
    bool body, tallFloat, zOrder;
  } cases[] = {
      {"plain", false, false, false},
      {"in a body box", true, false, false},
      {"float from above", false, true, false},
      {"z-ordered boxes", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSectionList doc;
    TCellBasic* cell = &doc;
    std::unique_ptr<TBlock> body;
    if (c.body) {
      body = MakeBlock(doc, "body.", "");
      cell = &body->MyCell;
    }
    if (c.tallFloat) cell->Add(MakeSection(doc, "[L20x3000]top"));
    for (int i = 0; i < 300; ++i) {
      if (c.zOrder && i % 50 == 0) {
        cell->Add(MakeTextBlock(doc, Cat("position: relative; z-index: ", std::to_string(i % 100 ? 1 : -1)),
                                Cat("z", std::to_string(i))));
      }
      cell->Add(MakeSection(doc, Cat("p", std::to_string(i))));
    }
    if (body) doc.Add(std::move(body));
    TFixedCanvas canvas;
    int32_t mw = 0;
    doc.DoLayoutDocument(canvas, 400, 600, mw);
    // Paragraphs are 16 high; the clip shows document rows 1600..1680.
    doc.YOff = 1600;
    canvas.ClearCalls();
    doc.PaintDocument(canvas, TRect{0, 0, 400, 80});
    const std::vector<std::string> drawn = Drawn(canvas);
    // What a linear walk would draw: every paragraph whose line meets the clip.
    std::vector<std::string> expected;
    std::function<void(TCellBasic&)> walk = [&](TCellBasic& in) {
      for (auto& item : in.Items) {
        if (auto* b = dynamic_cast<TBlock*>(item.get())) {
          if (b->ZIndex == 0) walk(b->MyCell);
          continue;
        }
        auto* s = dynamic_cast<TSection*>(item.get());
        if (!s || s->Lines.empty()) continue;
        const LineRec& l = s->Lines.back();
        if (l.Top + l.Height() < 1600 || l.Top > 1680) continue;
        const std::string shown = Shown(s->Text());
        expected.push_back(Cat(Cat("\"", shown.substr(shown.find_first_not_of('#'))), "\""));
      }
    };
    walk(doc);
    for (const std::string& e : expected) EXPECT_NE(std::find(drawn.begin(), drawn.end(), e), drawn.end()) << e;
    EXPECT_GE(drawn.size(), expected.size());
    EXPECT_LE(drawn.size(), expected.size() + 2);  // z-ordered boxes meeting the clip
    EXPECT_FALSE(expected.empty());
  }
}

// One giant paragraph: only the lines meeting the clip are drawn.
TEST(PaintClip, LinesOfOneParagraph) {
  TSectionList doc;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += Cat(Cat("w", std::to_string(i)), "|");
  doc.Add(MakeSection(doc, text));
  TFixedCanvas canvas;
  int32_t mw = 0;
  doc.DoLayoutDocument(canvas, 400, 600, mw);
  doc.YOff = 16 * 1000;
  canvas.ClearCalls();
  doc.PaintDocument(canvas, TRect{0, 0, 400, 32});
  EXPECT_EQ(Drawn(canvas), (std::vector<std::string>{"\"w999\"", "\"w1000\"", "\"w1001\"", "\"w1002\""}));
}
