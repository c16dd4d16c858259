#include "html/Htmlsbs1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// Lays a paragraph out at (0, 0) in a container of the width given.
struct TLaidOut {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic indents;
  std::unique_ptr<TSection> s;
  int32_t maxWidth = 0, cursor = 0;
  TLaidOut(const std::string& d, int32_t width, bool pre = false) {
    s = MakeSection(doc, d, pre);
    Layout(width);
  }
  int32_t Layout(int32_t width, int32_t y = 0) {
    indents.ResetIndents(0, width);
    cursor = 0;
    return s->Layout(canvas, 0, y, cursor, maxWidth, indents, width, 1000, 1000, 1000);
  }
};

// The lines cover the text exactly once, in order.
void ExpectCover(const TSection& s) {
  int32_t at = 0;
  for (const LineRec& l : s.Lines) {
    EXPECT_EQ(l.Start, at);
    EXPECT_GE(l.Ln, 0);
    at += l.Ln;
  }
  EXPECT_EQ(at, int32_t(s.Text().size()));
}

}  // namespace

// Finishing cleans blanks in order: leading ones, pairs, after floats, next
// to forced breaks; non-breaking spaces become blanks that may not break.
TEST(Section, FinishCleansBlanks) {
  struct Case {
    const char* in;
    const char* text;
    const char* flags;  // with the trailing 'y'
  };
  const Case cases[] = {
      {"a  b", "a b", "yyyy"},
      {"   a", "a", "yy"},
      {"a   b", "a b", "yyyy"},
      {"a | b", "a|b", "yyyy"},
      {"a~b", "a b", "ynyy"},
      {"a~ b", "a  b", "ynyyy"},  // a marked space is no blank until the end
      {"[L10x10] x", "#x", "yyy"},
      {"[I10x10] x", "# x", "yyyy"},
      {"|  a", "|a", "yyy"},
      {"", "", "y"},
      {"  ", "", "y"},
  };
  TLayoutDocument doc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto s = MakeSection(doc, c.in);
    EXPECT_EQ(Shown(s->Text()), c.text);
    EXPECT_EQ(s->BreakFlags(), c.flags);
    EXPECT_EQ(s->Len, int32_t(std::string(c.text).size()));
  }
  // Under NOBR the first of two blanks goes (it may not break).
  auto s = std::make_unique<TSection>(&doc, TreeFont());
  s->NoBreak = true;
  s->AddText(u"a  b", {0, 1, 2, 3});
  s->FinishSection();
  EXPECT_EQ(Shown(s->Text()), "a b");
  EXPECT_EQ(s->SourcePosOf(1), 2);
  // Preformatted text keeps its blanks.
  auto pre = MakeSection(doc, "  a  b ~", true);
  EXPECT_EQ(Shown(pre->Text()), "  a  b  ");
  EXPECT_EQ(pre->BreakFlags(), "nnnnnnnny");
}

// Runs and objects move with the deleted characters; emptied runs go.
TEST(Section, FinishMovesRunsAndObjects) {
  TLayoutDocument doc;
  auto s = MakeSection(doc, "  {a:x}  {/a}ab  {15}[I5x5]c");
  EXPECT_EQ(Shown(s->Text()), "ab #c");
  ASSERT_EQ(s->Fonts.Count(), 2);  // the first run and the 15-point one; the emptied link is gone
  EXPECT_EQ(s->Fonts[1]->Pos, 3);
  EXPECT_TRUE(doc.LinkList.empty());
  ASSERT_EQ(s->Images.Count(), 1);
  EXPECT_EQ(s->Images[0]->Pos, 3);
  // Nothing deleted, only the end cut, or a blank in the middle.
  struct Case {
    const char* in;
    const char* text;
    int32_t runPos;
  };
  const Case cases[] = {{"ab{15}cd", "abcd", 2}, {"ab  {15}", "ab ", 3}, {"ab  cd{15}e", "ab cde", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = MakeSection(doc, c.in);
    EXPECT_EQ(Shown(t->Text()), c.text);
    ASSERT_EQ(t->Fonts.Count(), 2);
    EXPECT_EQ(t->Fonts[1]->Pos, c.runPos);
  }
}

// Source positions through the compressed index, and back.
TEST(Section, SourcePositions) {
  TLayoutDocument doc;
  auto s = MakeSection(doc, "  ab  cd");  // "ab cd" from offsets 2 3 4 6 7
  s->StartCurs = 10;
  const int32_t want[] = {2, 3, 4, 6, 7};
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(s->SourcePosOf(10 + k), want[k]);
  EXPECT_EQ(s->SourcePosOf(9), -1);
  EXPECT_EQ(s->SourcePosOf(15), -1);
  EXPECT_EQ(s->CursorPosOf(6, false), 13);
  EXPECT_EQ(s->CursorPosOf(5, false), 13);  // a deleted blank: the next character
  EXPECT_EQ(s->CursorPosOf(5, true), 12);   // or the previous one
  EXPECT_EQ(s->CursorPosOf(1, false), -1);
  EXPECT_EQ(s->CursorPosOf(8, false), -1);
}

// Line breaking (8 pixels a character): the cases of the break rules.
TEST(Section, LineBreaking) {
  struct Case {
    const char* in;
    int32_t width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 64, {"aaa bbb ", "ccc"}},           // ends on a blank
      {"aaa bbb ccc", 60, {"aaa bbb ", "ccc"}},           // the next one is a blank
      {"aaa bbb ccc", 50, {"aaa ", "bbb ", "ccc"}},       // back to a break point
      {"abcdefgh ij", 24, {"abcdefgh ", "ij"}},           // overlong word on its own line
      {"well-known", 48, {"well-", "known"}},             // after the hyphen
      {"ab|cd", 1000, {"ab|", "cd"}},
      {"|", 1000, {"|"}},
      {"a||b", 1000, {"a|", "|", "b"}},
      {"ab cd", 0, {"ab ", "cd"}},                        // no room at all still progresses
      {"ab cd", 1, {"ab ", "cd"}},
      {"a~b c", 24, {"a b ", "c"}},
      {"a~b c", 16, {"a b ", "c"}},                       // a non-breaking space never breaks
      {"aa[I20x5h0]bb", 40, {"aa#", "bb"}},               // before an inline object
      {"x?y", 16, {"x?", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " at " + std::to_string(c.width));
    TLaidOut t(c.in, c.width);
    EXPECT_EQ(LineTexts(*t.s), c.lines);
    ExpectCover(*t.s);
    EXPECT_EQ(t.s->SectionHeight, 16 * int32_t(c.lines.size()));
  }
  // CJK characters (a full em each) break between any two.
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 40);
  auto s = std::make_unique<TSection>(&doc, TreeFont());
  s->AddText(u"\u4e00\u4e01\u4e02", {0, 1, 2});
  s->FinishSection();
  int32_t cur = 0, mw = 0;
  s->Layout(canvas, 0, 0, cur, mw, ind, 40, 0, 0, 0);
  ASSERT_EQ(s->Lines.size(), 2u);
  EXPECT_EQ(s->Lines[0].Ln, 2);
  EXPECT_EQ(cur, 3);
}

// The fast fit path takes the widest character of every run in range: a
// large font later in the paragraph still wraps.
TEST(Section, FastPathSeesEveryRun) {
  // 48 points: 64 pixels, 32 a character. The first font alone would let
  // all four characters fit in 70 pixels.
  TLaidOut t("a{48}b c", 70);
  EXPECT_EQ(LineTexts(*t.s), (std::vector<std::string>{"ab ", "c"}));
  EXPECT_EQ(t.s->Lines[0].LineHt, 64);
}

// Beside floats: text flows in the gap, moves below the float when a word
// does not fit there, and a float is never placed twice.
TEST(Section, BesideFloats) {
  {
    TLaidOut t("[L200x50h0]aaa bbb", 300);
    ASSERT_EQ(t.s->Lines.size(), 1u);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 200);
    EXPECT_EQ(t.s->SectionHeight, 16);
    EXPECT_EQ(t.s->DrawHeight, 50);
    EXPECT_EQ(t.s->Images[0]->DrawXX, 0);
  }
  {
    // A 100-pixel gap and a 128-pixel word: below the float.
    TLaidOut t("[L200x50h0]aaaaaaaaaaaaaaaa", 300);
    ASSERT_EQ(t.s->Lines.size(), 2u);
    EXPECT_EQ(t.s->Lines[0].Ln, 0);
    EXPECT_EQ(t.s->Lines[0].LineHt, 50);
    EXPECT_EQ(t.s->Lines[1].Top, 50);
    EXPECT_EQ(t.s->Lines[1].LineIndent, 0);
    EXPECT_EQ(t.s->SectionHeight, 66);
    ExpectCover(*t.s);
  }
  {
    TLaidOut t("[R100x20h0]abc", 300);
    EXPECT_EQ(t.s->Images[0]->DrawXX, 200);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 0);
  }
  {
    // A float met inside the line sits at the line's edge; the text beside it.
    TLaidOut t("abc [L50x20h0]def", 300);
    ASSERT_EQ(t.s->Lines.size(), 1u);
    EXPECT_EQ(t.s->Images[0]->DrawXX, 0);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 50);
  }
  {
    // The second float does not fit beside the first: it waits below it,
    // the first is not placed again.
    TLaidOut t("[L250x30h0][L100x10h0]abc", 300);
    EXPECT_EQ(t.indents.LeftCount(), 2u);
    EXPECT_EQ(t.s->Images[1]->DrawYY, 30);
    EXPECT_EQ(t.s->Images[1]->DrawXX, 0);
    ExpectCover(*t.s);
  }
  {
    // Widths 0, 1 and 37 with a float wider than all: the loop ends.
    for (int32_t w : {0, 1, 37}) {
      TLaidOut t("[L80x40]some words [R50x10] here", w);
      ExpectCover(*t.s);
    }
  }
}

// A line's width comes from what fitting measured less its tail (the blank
// and the start of the next word): it is the width of what is drawn, with
// wide and narrow characters and objects, at many widths.
TEST(Section, LineWidthIsWhatIsDrawn) {
  const char* texts[] = {
      "some words of text \u4e00\u4e01 wide ones\u4e02 and more words here",
      "text [I20x10] with an image [L30x30] and a float inside the words going on",
      "averylongwordthatfitsnowhere then short ones",
      "a-b-c-d hy-phen-ated words~with~no~breaks and so on",
  };
  for (const char* text : texts)
    for (int32_t width : {37, 60, 100, 151, 333}) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
      TLaidOut t(text, width);
      ExpectCover(*t.s);
      const std::u16string& u = t.s->Text();
      for (const LineRec& l : t.s->Lines) {
        int32_t vis = l.Start + l.Ln;
        while (vis > l.Start && (u[size_t(vis - 1)] == ' ' || u[size_t(vis - 1)] == BreakChar)) --vis;
        int32_t expected = 0;
        for (int32_t p = l.Start; p < vis; ++p) {
          const char16_t c = u[size_t(p)];
          if (c == ImageChar) {
            const TFloatingObj* o = t.s->Images.FindImage(p);
            if (o && !o->Floating()) expected += o->FullWidth();
            continue;
          }
          expected += TFixedCanvas::Advance(16, c);  // 12 points: a 16-pixel em
        }
        EXPECT_EQ(l.Width, expected) << "line at " << l.Start;
      }
    }
}

// A paragraph of one run and nothing but text is broken without run or
// object look-ups: its lines are those of the same text split into two runs
// of the same font, in every alignment, beside an outside float, with wide
// characters, unbreakable words and a first-line indent.
TEST(Section, PlainParagraphLikeSplitRuns) {
  const std::pair<const char*, const char*> texts[] = {
      {"some words of text \u4e00\u4e01 wide ones", "\u4e02 and more words here at the end"},
      {"averylongwordthatfitsnowhere then", " short ones and averyveryverylongone"},
      {"a-b-c-d hy-phen-ated words~with", "~no~breaks and  so  on   "},
  };
  for (const auto& [a, b] : texts)
    for (int justify = 0; justify <= 4; ++justify)
      for (int32_t width : {0, 37, 60, 151, 333}) {
        SCOPED_TRACE(std::string(a) + b + " at " + std::to_string(width) + " justify " + std::to_string(justify));
        TLayoutDocument doc;
        TFixedCanvas canvas;
        auto plain = MakeSection(doc, std::string(a) + b);
        auto split = MakeSection(doc, std::string(a) + "{12}" + b);
        ASSERT_EQ(plain->Fonts.Count(), 1);
        ASSERT_EQ(split->Fonts.Count(), 2);
        std::vector<int32_t> heights, widths;
        for (TSection* s : {plain.get(), split.get()}) {
          s->Justify = justify;
          s->TextIndent = 12;
          IndentManagerBasic ind;
          ind.ResetIndents(0, width);
          ind.AddLeft(IndentRec{30, 0, 40, nullptr});
          int32_t cur = 0, mw = 0;
          heights.push_back(s->Layout(canvas, 0, 0, cur, mw, ind, width, 1000, 1000, 1000));
          widths.push_back(mw);
        }
        EXPECT_EQ(heights[0], heights[1]);
        EXPECT_EQ(widths[0], widths[1]);
        ASSERT_EQ(plain->Lines.size(), split->Lines.size());
        for (size_t i = 0; i < plain->Lines.size(); ++i) {
          const LineRec &p = plain->Lines[i], &q = split->Lines[i];
          SCOPED_TRACE("line " + std::to_string(i));
          EXPECT_EQ(std::vector<int32_t>({p.Start, p.Ln, p.Top, p.LineHt, p.Descent, p.SpaceBefore, p.SpaceAfter,
                                          p.LineIndent, p.DrawWidth, p.Width, p.Spaces, p.Extra, p.DrawBot}),
                    std::vector<int32_t>({q.Start, q.Ln, q.Top, q.LineHt, q.Descent, q.SpaceBefore, q.SpaceAfter,
                                          q.LineIndent, q.DrawWidth, q.Width, q.Spaces, q.Extra, q.DrawBot}));
        }
      }
}

// An open block edge is no float: a preformatted line beside it keeps its
// own height instead of reaching the edge's placeholder bottom.
TEST(Section, PreformattedBesideOpenEdge) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 300);
  int block = 0;
  ind.CurrentID = &block;
  ind.AddLeftIndent(0, 10);
  auto s = MakeSection(doc, "ab  c|d", true);
  int32_t cur = 0, mw = 0;
  EXPECT_EQ(s->Layout(canvas, 10, 0, cur, mw, ind, 290, 0, 0, 0), 32);
  EXPECT_EQ(LineTexts(*s), (std::vector<std::string>{"ab  c|", "d"}));
  // Beside a real float it goes below.
  ind.AddLeft(IndentRec{100, 0, 40, nullptr});
  EXPECT_EQ(s->Layout(canvas, 10, 0, cur, mw, ind, 290, 0, 0, 0), 40 + 32);
  auto empty = MakeSection(doc, "", true);
  EXPECT_EQ(empty->Layout(canvas, 0, 0, cur, mw, ind, 290, 0, 0, 0), 12);  // its point size
}

// A print copy wraps a preformatted line wider than its room (8 pixels a
// character): at the last blank that fits, else inside the word; blanks stay
// in the text. Elsewhere the line never wraps.
TEST(Section, PreformattedWrapsInAPrintCopy) {
  struct Case {
    const char* in;
    int32_t width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 1000, {"aaa bbb ccc"}},
      {"aaa bbb ccc", 64, {"aaa bbb ", "ccc"}},             // ends on a blank
      {"aaa bbb ccc", 60, {"aaa bbb ", "ccc"}},             // the next one is a blank
      {"aaa bbb ccc", 50, {"aaa ", "bbb ", "ccc"}},         // back to the last blank
      {"abcdefghij", 24, {"abc", "def", "ghi", "j"}},       // no blank: inside the word
      {"  abcdef", 32, {"  ab", "cdef"}},                   // not after the indentation alone
      {"a    b", 16, {"a    ", "b"}},                      // a run of blanks ends the line whole
      {"ab|cdefgh", 32, {"ab|", "cdef", "gh"}},
      {"abcd|ef", 32, {"abcd|", "ef"}},                     // an exact fit keeps its break
      {"abc  |d", 24, {"abc  |", "d"}},
      {"aa[I20x5h0]bb", 40, {"aa#", "bb"}},
      {"ab", 0, {"a", "b"}},                                // no room still progresses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " at " + std::to_string(c.width));
    TLaidOut t(c.in, c.width, true);
    // On screen: one line per forced break, whatever the width.
    const std::vector<std::string> screen = LineTexts(*t.s);
    EXPECT_EQ(screen.size(), size_t(std::count(c.in, c.in + std::strlen(c.in), '|') + 1));
    t.doc.WrapPreformatted = true;
    t.Layout(c.width);
    EXPECT_EQ(LineTexts(*t.s), c.lines);
    ExpectCover(*t.s);
    EXPECT_EQ(t.s->SectionHeight, 16 * int32_t(c.lines.size()));
    for (const LineRec& l : t.s->Lines) EXPECT_LE(l.Width, std::max(c.width, 8));
  }
  // Wrapping, the line asks no more room than its widest character (16
  // pixels at most in this font), so that its box stays within the page.
  TLaidOut t("abcdefghij", 1000, true);
  int32_t mn = 0, mx = 0;
  t.s->WidthRange(t.canvas, mn, mx);
  EXPECT_EQ(mn, 80);
  EXPECT_EQ(mx, 80);
  TLaidOut w("abcdefghij", 1000, true);
  w.doc.WrapPreformatted = true;
  w.s->WidthRange(w.canvas, mn, mx);
  EXPECT_EQ(mn, 16);
  EXPECT_EQ(mx, 80);
}

// Alignment, justification (not on the last line), the text indent, the
// line height and tall inline objects.
TEST(Section, LinePlacement) {
  {
    TLaidOut t("ab", 100);
    t.s->Justify = 2;
    t.Layout(100);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 42);
    t.s->Justify = 3;
    t.Layout(100);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 84);
  }
  {
    TLaidOut t("aa bb cc dd", 72);
    t.s->Justify = 4;
    t.Layout(72);
    ASSERT_EQ(t.s->Lines.size(), 2u);
    EXPECT_EQ(t.s->Lines[0].Spaces, 2);
    EXPECT_EQ(t.s->Lines[0].Extra, 8);
    EXPECT_EQ(t.s->Lines[1].Extra, 0);  // the last line is left-aligned
    t.canvas.ClearCalls();
    t.s->Paint(t.canvas, TRect{0, 0, 72, 100}, 72, 0, 0, t.indents);
    EXPECT_NE(t.canvas.DisplayList().find("text 0,13 \"aa bb cc\" extra=8/2"), std::string::npos)
        << t.canvas.DisplayList();
  }
  {
    TLaidOut t("abc def", 500);
    t.s->TextIndentPercent = 20;
    t.Layout(500);
    EXPECT_EQ(t.s->Lines[0].LineIndent, 100);
  }
  {
    TLaidOut t("ab", 100);
    t.s->LineHeightPx = 31;
    t.Layout(100);
    EXPECT_EQ(t.s->Lines[0].SpaceBefore, 7);
    EXPECT_EQ(t.s->Lines[0].SpaceAfter, 8);
    EXPECT_EQ(t.s->SectionHeight, 31);
  }
  {
    // Bottom-aligned 40 pixels on a 13-pixel ascent: 27 above the text.
    TLaidOut t("a[I10x40h0]b", 100);
    EXPECT_EQ(t.s->Lines[0].SpaceBefore, 27);
    EXPECT_EQ(t.s->SectionHeight, 43);
    EXPECT_EQ(t.s->Images[0]->DrawYY, 0);
    EXPECT_EQ(t.s->Images[0]->DrawXX, 8);
    TLaidOut top("a[T10x40h0]b", 100);
    EXPECT_EQ(top.s->Lines[0].SpaceAfter, 24);
    EXPECT_EQ(top.s->Images[0]->DrawYY, 0);
    TLaidOut mid("a[M10x40h0]b", 100);
    EXPECT_EQ(mid.s->Lines[0].SpaceBefore, 12);
    EXPECT_EQ(mid.s->Lines[0].SpaceAfter, 12);
  }
}

// Painting: runs in their fonts and colours, sub- and superscript, floats
// deferred, the selection inverted, lines outside the clip skipped.
TEST(Section, Paint) {
  TLaidOut t("ab {sub}c{/s}{a:u}d{/a} [R8x8h0]", 1000);
  t.canvas.ClearCalls();
  t.doc.SelB = 0;
  t.doc.SelE = 1;
  t.s->Paint(t.canvas, TRect{0, 0, 1000, 100}, 1000, 0, 0, t.indents);
  EXPECT_EQ(t.canvas.DisplayList(),
            "select-font 1\n"
            "text-back 00000000\n"
            "text-color 00ffffff\n"
            "text 0,13 \"a\"\n"
            "text-back none\n"
            "text-color 00000000\n"
            "text 8,13 \"b \"\n"
            "text 24,15 \"c\"\n"
            "select-font 2\n"
            "text-color 00ff0000\n"
            "text 32,13 \"d\"\n"
            "select-font 1\n"
            "text-color 00000000\n"
            "text 40,13 \" \"");
  ASSERT_EQ(t.doc.DrawList.size(), 1u);
  EXPECT_EQ(t.doc.DrawList[0].X, 992);
  t.doc.DrawDeferred(t.canvas);
  EXPECT_TRUE(t.doc.DrawList.empty());
  t.canvas.ClearCalls();
  t.doc.YOff = 100;
  t.s->Paint(t.canvas, TRect{0, 0, 1000, 100}, 1000, 0, 0, t.indents);
  EXPECT_TRUE(t.canvas.Calls.empty());
}

// Printing moves a line that crosses the page bottom to the next page once.
TEST(Section, PrintPageBreak) {
  TLaidOut t("aa bb cc", 24);
  t.canvas.Printing = true;
  t.doc.PageBottom = 20;
  t.doc.PageHeight = 20;
  t.canvas.ClearCalls();
  t.s->Paint(t.canvas, TRect{0, 0, 24, 100}, 24, 0, 0, t.indents);
  EXPECT_EQ(t.doc.PageBottom, 16);
  EXPECT_TRUE(t.doc.PageBreakFound);
  EXPECT_EQ(t.canvas.Calls.back(), "text 0,13 \"aa\"");
}

// Hit tests over text and images; the cursor under a point and its point
// again (the midpoint rule).
TEST(Section, HitsAndCursor) {
  TLaidOut t("ab {a:http://x/}cd{/a} ef", 1000);
  THitResult hit;
  EXPECT_FALSE(t.s->HitLink(t.canvas, 4, 5, hit));
  EXPECT_TRUE(t.s->HitLink(t.canvas, 3 * 8 + 1, 5, hit));
  EXPECT_EQ(hit.Link.Url, "http://x/");
  EXPECT_EQ(t.doc.LinkHover, t.s->Fonts.FontObjAt(3));
  THitResult miss;
  EXPECT_FALSE(t.s->HitLink(t.canvas, 500, 5, miss));
  EXPECT_FALSE(t.s->HitLink(t.canvas, 20, 16, miss));  // below the paragraph
  TCursorPlace place;
  EXPECT_EQ(t.s->CursorAt(t.canvas, 11, 3, place), 1);
  EXPECT_EQ(t.s->CursorAt(t.canvas, 13, 3, place), 2);
  EXPECT_EQ(place.X, 16);
  EXPECT_EQ(place.LineHeight, 16);
  for (int32_t k = 0; k < t.s->Len; ++k) {
    int32_t x = 0, y = 0;
    ASSERT_TRUE(t.s->PointOfCursor(t.canvas, k, x, y));
    EXPECT_EQ(t.s->CursorAt(t.canvas, x, y, place), k);
  }
  int32_t x = 0, y = 0;
  EXPECT_FALSE(t.s->PointOfCursor(t.canvas, t.s->Len, x, y));

  // An image in a link with ISMAP reports the point inside it.
  TLaidOut m("{a:map}x[I20x10h0]", 1000);
  auto* img = dynamic_cast<TImageObj*>(m.s->Images[0]);
  ASSERT_NE(img, nullptr);
  img->IsMap = true;
  THitResult ih;
  EXPECT_TRUE(m.s->HitLink(m.canvas, img->DrawXX + 3, img->DrawYY + 4, ih));
  EXPECT_EQ(ih.Link.Url, "map?3,4");
  TFloatingObj* obj = nullptr;
  EXPECT_TRUE(m.s->HitObject(img->DrawXX, img->DrawYY, obj));
  EXPECT_EQ(obj, img);
}

// Searching, characters at positions and copying the selection.
TEST(Section, SearchAndCopy) {
  TLaidOut t("Abc ABC|abc", 1000);
  t.s->StartCurs = 100;
  EXPECT_EQ(t.s->FindForward(100, u"abc", false), 100);
  EXPECT_EQ(t.s->FindForward(101, u"abc", false), 104);
  EXPECT_EQ(t.s->FindForward(101, u"abc", true), 108);
  EXPECT_EQ(t.s->FindBackward(108, u"abc", false), 104);
  EXPECT_EQ(t.s->FindBackward(100, u"abc", false), -1);
  EXPECT_EQ(t.s->FindForward(200, u"abc", false), -1);
  char16_t ch = 0;
  TFloatingObj* o = nullptr;
  EXPECT_TRUE(t.s->CharAt(107, ch, o));
  EXPECT_EQ(ch, BreakChar);
  EXPECT_FALSE(t.s->CharAt(111, ch, o));

  t.Layout(1000);  // StartCurs back to 0
  SelTextBuf buf(100);
  t.doc.SelB = 2;
  t.doc.SelE = 100;
  t.s->CopySelection(buf);
  buf.Terminate();
  EXPECT_EQ(buf.Text(), u"c ABC\r\nabc\r\n");
  SelTextBuf part(100);
  t.doc.SelE = 5;
  t.s->CopySelection(part);
  EXPECT_EQ(part.Text(), u"c A");
}

// Narrowest and widest widths: words, forced-break pieces, inline objects,
// floats and the indent; cached until the paragraph changes.
TEST(Section, WidthRange) {
  struct Case {
    const char* in;
    int32_t min, max;
  };
  const Case cases[] = {
      {"aaa bbbbb", 40, 72},
      {"aaa|bbbbbbb c", 56, 72},
      {"well-known", 40, 80},
      {"a~b c", 24, 40},
      {"ab[I30x5h0]", 30, 46},
      {"ab [L30x5h0]cd", 30, 70},
      {"", 0, 0},
  };
  TLayoutDocument doc;
  TFixedCanvas canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto s = MakeSection(doc, c.in);
    int32_t mn = -1, mx = -1;
    s->WidthRange(canvas, mn, mx);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
  }
  auto s = MakeSection(doc, "abcd");
  s->TextIndent = 10;
  int32_t mn = 0, mx = 0;
  s->WidthRange(canvas, mn, mx);
  EXPECT_EQ(mx, 42);
  canvas.ClearCalls();
  s->WidthRange(canvas, mn, mx);
  EXPECT_TRUE(canvas.Calls.empty());
  auto pct = MakeSection(doc, "abcd");
  pct->TextIndentPercent = 50;
  pct->WidthRange(canvas, mn, mx);
  EXPECT_EQ(mx, 64);
  auto pre = MakeSection(doc, "ab   cdef|x", true);
  pre->WidthRange(canvas, mn, mx);
  EXPECT_EQ(mx, 72);
  EXPECT_EQ(mn, 72);
}

// The progress report may measure (paint) the paragraph just laid out with
// another font selected: the paragraph selects its own again.
TEST(Section, ProgressMayMeasure) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 100);
  std::vector<std::unique_ptr<TSection>> sections;
  for (int i = 0; i < 50; ++i) sections.push_back(MakeSection(doc, "xx"));
  const TFontId big = canvas.NewFont(TFontSpec{"Arial", 40, 0, 1});
  int32_t mn = -1, mx = -1;
  doc.OnProgress = [&] {
    canvas.SelectFont(big);
    sections.back()->WidthRange(canvas, mn, mx);
  };
  int32_t cur = 0, mw = 0;
  for (auto& s : sections) s->Layout(canvas, 0, 0, cur, mw, ind, 100, 0, 0, 0);
  EXPECT_EQ(mx, 16);
}

// Progress every 50 paragraphs, once per layout; the list item's baseline;
// a clone lays out as its source.
TEST(Section, ProgressBaselineClone) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 100);
  int calls = 0;
  doc.OnProgress = [&] { ++calls; };
  std::vector<std::unique_ptr<TSection>> sections;
  for (int i = 0; i < 120; ++i) sections.push_back(MakeSection(doc, "x"));
  int32_t cur = 0, mw = 0;
  auto layoutAll = [&] {
    for (auto& s : sections) s->Layout(canvas, 0, 0, cur, mw, ind, 100, 0, 0, 0);
  };
  layoutAll();
  EXPECT_EQ(calls, 2);
  layoutAll();
  EXPECT_EQ(calls, 2);
  ++doc.LayoutCount;
  layoutAll();
  EXPECT_EQ(calls, 4);

  int32_t baseline = 0;
  doc.ListItemBaseline = &baseline;
  auto s = MakeSection(doc, "ab cd ef", false);
  s->ClearAttr = 0;
  s->Layout(canvas, 0, 30, cur, mw, ind, 100, 0, 0, 0);
  EXPECT_EQ(baseline, 30 + 13);
  EXPECT_EQ(doc.ListItemBaseline, nullptr);

  TLayoutDocument copyDoc;
  copyDoc.PrintCopy = true;
  auto src = MakeSection(doc, "{a:u}aa{/a} bb [L10x10] cc");
  auto clone = src->CreateClone(&copyDoc);
  auto* c = dynamic_cast<TSection*>(clone.get());
  ASSERT_NE(c, nullptr);
  int32_t c1 = 0, c2 = 0;
  IndentManagerBasic i1, i2;
  i1.ResetIndents(0, 40);
  i2.ResetIndents(0, 40);
  src->Layout(canvas, 0, 0, c1, mw, i1, 40, 0, 0, 0);
  c->Layout(canvas, 0, 0, c2, mw, i2, 40, 0, 0, 0);
  EXPECT_EQ(LineTexts(*c), LineTexts(*src));
  EXPECT_EQ(c->SectionHeight, src->SectionHeight);
  EXPECT_EQ(copyDoc.LinkList.size(), 1u);
}

// Clearing: an empty paragraph with clear takes the distance to the float's
// bottom; a paragraph with text starts below it.
TEST(Section, Clear) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  IndentManagerBasic ind;
  ind.ResetIndents(0, 300);
  ind.AddLeft(IndentRec{100, 0, 40, nullptr});
  int32_t cur = 0, mw = 0;
  auto empty = MakeSection(doc, "");
  empty->ClearAttr = 3;
  EXPECT_EQ(empty->Layout(canvas, 0, 10, cur, mw, ind, 300, 0, 0, 0), 30);
  auto text = MakeSection(doc, "ab");
  text->ClearAttr = 1;
  EXPECT_EQ(text->Layout(canvas, 0, 10, cur, mw, ind, 300, 0, 0, 0), 30 + 16);
  EXPECT_EQ(text->Lines[1].Top, 40);
  EXPECT_EQ(text->Lines[1].LineIndent, 0);
  text->ClearAttr = 2;  // nothing on the right
  EXPECT_EQ(text->Layout(canvas, 0, 10, cur, mw, ind, 300, 0, 0, 0), 16);
}

// A lone zero-sized float in a justified, indented, clearing paragraph.
TEST(Section, LoneZeroFloat) {
  TLayoutDocument doc;
  TFixedCanvas canvas;
  auto s = MakeSection(doc, "  [L0x0]");
  s->Justify = 4;
  s->ClearAttr = 2;
  s->TextIndentPercent = 95;
  for (int32_t width : {0, 1, 37, 1000000}) {
    IndentManagerBasic ind;
    ind.ResetIndents(0, width);
    int32_t cur = 0, mw = 0;
    s->Layout(canvas, 0, 0, cur, mw, ind, width, 1000, 1000, 1000);
    ExpectCover(*s);
    s->Paint(canvas, TRect{0, 0, 800, 100000}, 800, 0, 0, ind);
    doc.DrawDeferred(canvas);
  }
}

// A justified line of several runs, its spare pixels not a multiple of its
// blanks: the runs share them as one line, so the last run ends at the right
// margin where the cursor after the line's last character stands.
TEST(Section, JustifiedRunsEndAtTheMargin) {
  for (const int32_t width : {101, 103, 107}) {
    SCOPED_TRACE(width);
    TLaidOut t("aa b {12b}cc{12} d e ff gg hh ii jj kk", width);
    t.s->Justify = 4;
    t.Layout(width);
    ASSERT_GE(t.s->Lines.size(), 2u);
    const LineRec& line = t.s->Lines[0];
    ASSERT_GE(line.Spaces, 3);
    ASSERT_NE(line.Extra % line.Spaces, 0);
    t.canvas.ClearCalls();
    t.s->Paint(t.canvas, TRect{0, 0, width, 100}, width, 0, 0, t.indents);
    // The last piece of text on the first line: where it ends.
    int32_t lastEnd = -1;
    for (const std::string& call : t.canvas.Calls) {
      int x = 0, y = 0, extra = 0, breaks = 0;
      char text[128] = {};
      if (std::sscanf(call.c_str(), "text %d,%d \"%127[^\"]\" extra=%d/%d", &x, &y, text, &extra, &breaks) < 3) continue;
      if (y != line.Baseline()) continue;
      std::u16string w(text, text + std::strlen(text));
      lastEnd = x + t.canvas.TextExtent(w.data(), int(w.size())).cx + extra;
    }
    int32_t px = 0, py = 0;
    int32_t endOfLine = line.Start + line.Ln;
    while (endOfLine > line.Start && t.s->Text()[size_t(endOfLine - 1)] == u' ') --endOfLine;
    ASSERT_TRUE(t.s->PointOfCursor(t.canvas, t.s->StartCurs + endOfLine, px, py));
    EXPECT_EQ(lastEnd, width) << t.canvas.DisplayList();
    EXPECT_EQ(px, width);
  }
}
