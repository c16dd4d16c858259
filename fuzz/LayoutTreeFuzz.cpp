// Document trees from bytes: boxes with extreme lengths nested deep,
// paragraphs, rules, list items and tables in their boxes (captions, row
// values, column specifications, background images), laid out at several
// widths, painted, hit-tested, hovered, searched, copied and cloned for
// printing.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestTrees.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// The moduli used with these tables below (14, 11, 12, 5, 9 and 4) equal their sizes, so adding or
// removing an entry means changing every modulus that indexes it. The lengths mix ordinary values
// with ones near the 32-bit limits, negatives, percentages and a word that is no length.
const char* const kLengths[] = {"0",   "10px",  "-10px", "auto", "50%",  "1e9em", "-2147483000px",
                                "para", "200px", "3em",   "100%", "-50%", "99999999999px", "1px"};
const char* const kProps[] = {"margin-top", "margin-bottom", "margin-left", "margin-right", "padding-left",
                              "padding-top", "width", "height", "top", "left", "border-left-width"};
// The last flag is empty, so a box or table box can come without any flag; the list is indexed
// with byte() % 12 in both places.
const char* const kFlags[] = {"float: left", "float: right", "clear: both", "position: absolute",
                              "position: relative", "display: none", "visibility: hidden", "z-index: -3",
                              "z-index: 7", "border-style: solid", "background-color: #123456", ""};
// Only tile.gif and wide.gif have pictures in the cache FillCache builds; missing.gif has none,
// and the wide strip is placed far outside its box.
const char* const kBackgrounds[] = {"", "background-image: url(tile.gif)",
                                    ("background-image: url(tile.gif); background-repeat: no-repeat; "
                                     "background-position: right bottom"),
                                    "background-image: url(wide.gif); background-position: -99999px 1000%",
                                    "background-image: url(missing.gif)"};
const char* const kTableValues[] = {"0", "-7", "50%", "110%", "300", "2147483647", "-2147483648", "1%", "x"};
const char* const kAligns[] = {"left", "right", "center", "middle"};

// Pictures the background images come from: a spacer and a wide strip.
void FillCache(TStringBitmapList& cache) {
  // Both pictures are 8 bits per pixel, 1x1 and 300x2; the cache takes each item by move under its
  // upper-case name.
  for (auto [name, w, h] : {std::tuple{"TILE.GIF", 1, 1}, std::tuple{"WIDE.GIF", 300, 2}}) {
    auto item = std::make_unique<TBitmapItem>();
    TLoadedImage image;
    image.Bitmap.SetSize(w, h, 8);
    item->Image = std::move(image);
    cache.AddObject(name, std::move(item));
  }
}

}  // namespace

// Inputs outside 1 to 8192 bytes are skipped, which bounds the size of the tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  TStringBitmapList cache;
  FillCache(cache);
  TSectionList doc;
  doc.Cache = &cache;
  // The cells that new items go into. The document is at the bottom and is never popped, because
  // closing needs more than one entry.
  std::vector<TCellBasic*> stack{&doc};
  size_t at = 0;
  // Once the data is used up every read gives 0, so choices made at the end fall on the first
  // table entries.
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = byte();
    TCellBasic* cell = stack.back();
    const int depth = cell->Depth + 1;
    // op % 9: 0 and 1 open a box, 2 closes one, 3 adds a paragraph, 4 opens a list item, 5 a rule,
    // 6 a page, and 7 and 8 a table.
    switch (op % 9) {
      case 0:
      case 1: {  // a box, opened
        std::string css;
        const int n = byte() % 4;
        for (int i = 0; i < n; ++i)
          css += std::string(kProps[byte() % 11]) + ": " + kLengths[byte() % 14] + "; ";
        css += kFlags[byte() % 12];
        css += std::string("; ") + kBackgrounds[byte() % 5];
        // An odd op makes a "p." box, an even one a "div." box.
        auto b = MakeBlock(doc, op % 2 ? "p." : "div.", css, depth);
        TBlock* raw = b.get();
        // The raw pointer is taken before the move empties b; the box's cell becomes current only
        // when Add accepts it.
        if (cell->Add(std::move(b))) stack.push_back(&raw->MyCell);
        break;
      }
      case 2:
        if (stack.size() > 1) {
          // A closing box first drops its trailing margin, then its parent becomes current again.
          TBlock::DropTrailingMargin(*stack.back());
          stack.pop_back();
        }
        break;
      case 3: {  // a paragraph of the test tree language
        const size_t len = byte() % 40;
        std::string text;
        static const char alphabet[] = "ab cd|~-?[L9x9][R30x5][I4x40]{24}{a:u}{/a}";
        // sizeof alphabet - 1 leaves out the terminating nul, so every index lands on a real
        // character.
        for (size_t i = 0; i < len; ++i) text += alphabet[byte() % (sizeof alphabet - 1)];
        // Keep the descriptions well formed: brackets come whole from the
        // fixed pieces below.
        std::string safe;
        for (char c : text)
          if (c != '[' && c != ']' && c != '{' && c != '}') safe += c;
        static const char* const pieces[] = {"", "[L20x30]", "[R500x9]", "[I7x7]", "{36}", "{a:x}", "{/a}"};
        safe += pieces[byte() % 7];
        cell->Add(MakeSection(doc, safe, byte() % 5 == 0));
        break;
      }
      case 4: {
        // The int8_t cast turns the byte into a signed value from -128 to 127.
        auto li = std::make_unique<TBlockLI>(&doc, StyleOf(""), "li.", depth, TListKind(byte() % 4), byte() % 10,
                                             int32_t(int8_t(byte())), TreeFont());
        TBlockLI* raw = li.get();
        if (cell->Add(std::move(li))) stack.push_back(&raw->MyCell);
        break;
      }
      case 5: cell->Add(std::make_unique<THorzLine>(&doc, TAttributeList{})); break;
      case 6: cell->Add(std::make_unique<TPage>(&doc)); break;
      default: {  // a table whose cells may be opened in turn
        TAttributeList attrs;
        TAttribute a;
        a.Which = BorderSy;
        a.Value = byte() % 2;
        attrs.Add(a);
        auto t = std::make_unique<ThtmlTable>(&doc, attrs, depth, cell->TableLevel + 1);
        ThtmlTable* raw = t.get();
        TCellObj* last = nullptr;
        // Bits of extras: 0 and 1 give 0 to 3 column specifications, bit 2 scales their widths by
        // 4 rather than 40, bit 3 sets their flag, bit 4 adds a caption, bit 5 is passed with it,
        // bit 6 wraps the table in a box and bit 7 sets HonourPercentHeight.
        const uint8_t extras = byte();
        for (int k = 0; k < (extras & 3); ++k)
          raw->ColSpecs.push_back(TColObj{int32_t(byte()) * (extras & 4 ? 4 : 40), (extras & 8) != 0});
        const int rows = 1 + byte() % 4;
        for (int r = 0; r < rows; ++r) {
          TRowInfo info;
          const uint8_t rb = byte();
          // Row byte bits: 0 a height request of up to 1275, 1 a green background, 2 a tile image,
          // and 3 to 5 the three break flags.
          info.HeightReq = (rb & 1) ? int32_t(byte()) * 5 : 0;
          info.BkColor = (rb & 2) ? TColor(0x00FF00) : clNone;
          info.BkImage = (rb & 4) ? "tile.gif" : "";
          info.BreakBefore = rb & 8;
          info.BreakInsideAvoid = rb & 16;
          info.BreakAfter = rb & 32;
          raw->NewRow(info);
          const int n = byte() % 5;
          for (int k = 0; k < n; ++k) {
            const uint8_t span = byte();
            // From span 53 (0x35) the arguments are 1 + 53 % 4 = 2 and 1 + 3 % 4 = 4; a span of
            // 250 or more gives 2000000000 as the second argument.
            auto c = std::make_unique<TCellObj>(&doc, depth + 1, cell->TableLevel + 1, 1 + span % 4,
                                                span >= 250 ? 2000000000 : 1 + (span >> 4) % 4);
            // Bit 0 picks top, else bit 1 bottom, else middle; bits 2 and 3 set a pixel width of
            // up to 765 and a percent of up to 1275, otherwise -1.
            c->VAlign = (span & 1) ? ATop : (span & 2) ? ABottom : AMiddle;
            c->WidthPx = (span & 4) ? int32_t(byte()) * 3 : -1;
            c->Percent = (span & 8) ? int32_t(byte()) * 5 : -1;
            c->Cell.Add(MakeSection(doc, "cell text " + std::to_string(k)));
            TCellObj* cr = c.get();
            // last is the most recently accepted cell, the one that may become current once the
            // table is in.
            if (raw->AddCell(std::move(c))) last = cr;
          }
        }
        if (extras & 16) {
          auto caption = std::make_unique<TCellObj>(&doc, depth + 1, cell->TableLevel + 1, 1, 1);
          caption->Cell.Add(MakeSection(doc, "a caption wider than most of the grid"));
          raw->SetCaption(std::move(caption), extras & 32);
        }
        bool added = false;
        if (extras & 64) {
          // The table in its box, with attributes of every kind.
          std::vector<std::pair<uint8_t, std::string>> list;
          // Each attribute is present or not by one byte; values come from kTableValues, including
          // the 32-bit extremes and "x".
          for (uint8_t sym : {WidthSy, HeightSy, HSpaceSy, VSpaceSy})
            if (byte() & 1) list.emplace_back(sym, kTableValues[byte() % 9]);
          if (byte() & 1) list.emplace_back(AlignSy, kAligns[byte() % 4]);
          if (byte() & 1) list.emplace_back(BGColorSy, "#FF00FF");
          if (byte() & 1) list.emplace_back(BackgroundSy, "tile.gif");
          std::string css = byte() & 1 ? kFlags[byte() % 12] : "";
          if (byte() & 1) css += std::string("; width: ") + kLengths[byte() % 14];
          auto box = std::make_unique<TTableBlock>(&doc, AttrsOf(list), StyleOf(css), std::move(t), "table.", depth);
          box->HonourPercentHeight = extras & 128;
          const bool held = box->Table != nullptr;  // else the table went with the refusal
          added = cell->Add(std::move(box)) && held;
        } else {
          added = cell->Add(std::move(t));
        }
        // The items that follow go into the last accepted cell, but only if the table itself,
        // boxed or not, was added.
        if (added && last) stack.push_back(&last->Cell);
        break;
      }
    }
  }
  TFixedCanvas canvas;
  for (int32_t width : {0, 1, 37, 800, 32000}) {
    int32_t maxWidth = 0;
    int32_t h = 0;
    // The retry stands outside the try, so a second EProcessError escapes and fails the run.
    try {
      h = doc.DoLayoutDocument(canvas, width, 600, maxWidth);
    } catch (const EProcessError&) {
      h = doc.DoLayoutDocument(canvas, width, 600, maxWidth);  // raised once, then empty
    }
    if (h < 0) std::abort();
    // Scrolling a third of the way down makes painting work with an offset document.
    doc.SetYOffset(h / 3);
    doc.PaintDocument(canvas, TRect{0, 0, 800, 600});
    canvas.ClearCalls();
    // The step is at least 1 and covers points above and below the document; for h = 70 it is 11,
    // giving y = -10, 1, 12 and so on up to 78.
    for (int32_t y = -10; y < h + 10; y += std::max(1, h / 7 + 1)) {
      THitResult hit;
      doc.HitLink(canvas, width / 2, y, hit);
      TCursorPlace place;
      doc.CursorAt(canvas, 5, y, place);
      THitResult hover;
      doc.MouseHover(canvas, width / 3, y, hover);
    }
    doc.MouseLeave();
    doc.FindForward(0, u"cd", false);
    doc.FindBackward(1000000, u"ab", false);
  }
  // The selection runs far past any text the tree can hold.
  doc.SelB = 1;
  doc.SelE = 1000000;
  // A clipboard that accepts any text.
  struct : IClipboard {
    bool SetText(const std::string&) override { return true; }
  } sink;
  doc.CopyToClipboard(sink);
  auto copy = doc.CreatePrintCopy();
  int32_t mw = 0;
  // Printing is set before the copy's layout, so the copy is laid out and painted for print.
  canvas.Printing = true;
  try {
    copy->DoLayoutDocument(canvas, 500, 700, mw);
  } catch (const EProcessError&) {
    std::abort();  // the source raised already; its copy never does
  }
  // The page height matches the 700 passed to the layout.
  copy->PageHeight = 700;
  copy->PaintDocument(canvas, TRect{0, 0, 500, 700});
  return 0;
}
