// Paragraphs from bytes: text, break flags, placeholders, font changes and
// floating images, laid out beside random floats at widths 0, 1, 37 and a
// million. The lines cover the text exactly once, nothing crashes or hangs,
// and painting, hit tests, cursor positions and copying stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// Width and height go in both as value and as text; an empty align string adds no align attribute.
TAttributeList ImageAttrs(int w, int h, const char* align) {
  TAttributeList a;
  auto add = [&](Symb s, int v, const std::string& text) {
    TAttribute at;
    at.Which = s;
    at.Value = v;
    at.Name = text;
    a.Add(at);
  };
  add(WidthSy, w, std::to_string(w));
  add(HeightSy, h, std::to_string(h));
  if (*align) add(AlignSy, 0, align);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs outside 2 to 4096 bytes are skipped.
  if (size < 2 || size > 4096) return 0;
  // Bits of mode: 0 picks preformatted text, 1 and 2 give Justify 1 to 4, 3 and 4 give ClearAttr 0
  // to 3, 5 an indent of 95 percent and 6 a line height of 3 pixels.
  const uint8_t mode = data[0];
  TLayoutDocument doc;
  std::unique_ptr<TSection> s = (mode & 1) ? std::make_unique<TPreFormated>(&doc, TreeFont())
                                           : std::make_unique<TSection>(&doc, TreeFont());
  s->Justify = 1 + (mode >> 1) % 4;
  s->ClearAttr = (mode >> 3) % 4;
  s->TextIndentPercent = (mode & 0x20) ? 95 : 0;
  s->LineHeightPx = (mode & 0x40) ? 3 : -1;
  static const char16_t letters[] = u"abcdefghij-?.,";
  // Each byte adds one item at its own index as position; cases 5 and 6 also consume the following
  // byte.
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    const int32_t pos = static_cast<int32_t>(i);
    const uint8_t next = i + 1 < size ? data[i + 1] : 0;
    switch (b % 16) {
      case 0: s->AddChar(BreakChar, pos); break;
      case 1: case 2: s->AddChar(' ', pos); break;
      case 3: s->AddChar(NbspChar, pos); break;
      // Since b % 16 is 4 here, the characters run from 0x3004 to 0x30F4.
      case 4: s->AddChar(char16_t(0x3000 + b), pos); break;
      case 5: {
        static const char* aligns[] = {"left", "right", "", "top", "middle"};
        // The image width is up to 255 * 7 = 1785 and the height 0 to 49.
        s->AddObject(std::make_unique<TImageObj>(&doc, 0, ImageAttrs(next * 7, next % 50, aligns[next % 5])), pos);
        ++i;
        break;
      }
      case 6: {
        TMyFont f = TreeFont(1 + next % 60);
        s->ChangeFont(f, nullptr, nullptr, next % 3 == 0 ? ASub : next % 3 == 1 ? ASuper : ANone);
        ++i;
        break;
      }
      case 7: s->NoBreak = !s->NoBreak; break;
      default: s->AddChar(letters[b % 14], pos); break;
    }
  }
  s->FinishSection();
  TFixedCanvas canvas;
  int32_t mn = 0, mx = 0;
  s->WidthRange(canvas, mn, mx);
  if (mn > mx) std::abort();
  for (int32_t width : {0, 1, 37, 1000000}) {
    IndentManagerBasic ind;
    ind.ResetIndents(0, width);
    // Floats already there: a left and a right one of sizes from the input.
    ind.AddLeft(IndentRec{data[1] % 64, 0, 5 + data[size - 1] % 100, nullptr});
    ind.AddRight(IndentRec{width - data[size / 2] % 64, 10, 10 + data[size / 3] % 80, nullptr});
    int32_t cursor = 0, maxWidth = 0;
    s->Layout(canvas, 0, 0, cursor, maxWidth, ind, width, 1000, 1000, 1000);
    int32_t at = 0;
    // The lines must start at 0, follow each other without gaps or overlaps, have no negative
    // length and together cover the whole text.
    for (const LineRec& l : s->Lines) {
      if (l.Start != at || l.Ln < 0) std::abort();
      at += l.Ln;
    }
    if (at != int32_t(s->Text().size()) || cursor != s->Len) std::abort();
    if (s->SectionHeight < 0 || s->DrawHeight < s->SectionHeight) std::abort();
    doc.SelB = 1;
    doc.SelE = s->Len;
    s->Paint(canvas, TRect{0, 0, 800, 100000}, 800, 0, 0, ind);
    doc.DrawDeferred(canvas);
    canvas.ClearCalls();
    SelTextBuf buf(1000);
    s->CopySelection(buf);
    // Only the first 64 positions are checked, and a position with no point is skipped before the
    // cursor and hit tests.
    for (int32_t k = 0; k < s->Len && k < 64; ++k) {
      int32_t x = 0, y = 0;
      if (!s->PointOfCursor(canvas, k, x, y)) continue;
      TCursorPlace place;
      const int32_t c = s->CursorAt(canvas, x, y, place);
      if (c < 0 || c > s->Len) std::abort();
      THitResult hit;
      s->HitLink(canvas, x + 1, y + 1, hit);
    }
  }
  return 0;
}
