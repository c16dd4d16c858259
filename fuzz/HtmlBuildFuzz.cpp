// Bytes to a document: the first byte picks HTML or plain text, the
// default charset and font size; the builder makes the tree, which is laid
// out at widths 0, 1, 37, 800 and 32000, painted, hit-tested, searched,
// selected and copied, and copied again for printing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/IconvCodePages.h"

using namespace sievra;
using namespace sievra::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static TIconvCodePages cp;
  const uint8_t mode = data[0];
  const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  TSectionList doc;
  doc.CodePages = &cp;
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  styles.Initialize("Times New Roman", "Courier New", (mode & 8) ? 9 : 12, 0, 0xFF0000, 0x800080, 0x0000FF, true,
                    (mode & 4) ? 128 : 0, 10, 10);
  THtmlParseEvents events;
  events.OnScript = [](const std::string&, const std::string&, const std::string&) {};
  events.OnSheetRequest = [](const std::string& href, std::string& text, std::string& base) {
    text = href + " { color: red; margin: 1e9px } p { font-size: 300% }";
    base = "http://x/";
    return true;
  };
  THtmlParseResult result;
  try {
    if (mode & 1) ParsePlainText(source, doc, styles);
    else ParseHtmlDocument(source, doc, styles, events, result);
  } catch (const EParseError&) {
    // the scanner's two errors: what was built stays
  }
  if (doc.Items.size() != 1) std::abort();
  TFixedCanvas canvas;
  for (int32_t width : {0, 1, 37, 800, 32000}) {
    int32_t maxWidth = 0;
    int32_t h = 0;
    try {
      h = doc.DoLayoutDocument(canvas, width, 600, maxWidth);
    } catch (const EProcessError&) {
      h = doc.DoLayoutDocument(canvas, width, 600, maxWidth);
    }
    if (h < 0) std::abort();
    doc.SetYOffset(h / 3);
    doc.PaintDocument(canvas, TRect{0, 0, 800, 600});
    canvas.ClearCalls();
    for (int32_t y = -10; y < h + 10; y += std::max(1, h / 5 + 1)) {
      THitResult hit;
      doc.HitLink(canvas, width / 2, y, hit);
      TCursorPlace place;
      const int32_t cursor = doc.CursorAt(canvas, 5, y, place);
      int32_t px = 0, py = 0;
      if (cursor >= 0) doc.PointOfCursor(canvas, cursor, px, py);
    }
    doc.FindForward(0, u"a", false);
  }
  doc.SelB = 0;
  doc.SelE = 1000000;
  struct : IClipboard {
    bool SetText(const std::string&) override { return true; }
  } sink;
  doc.CopyToClipboard(sink);
  auto copy = doc.CreatePrintCopy();
  int32_t mw = 0;
  canvas.Printing = true;
  try {
    copy->DoLayoutDocument(canvas, 500, 700, mw);
  } catch (const EProcessError&) {
  }
  copy->PageHeight = 700;
  copy->PaintDocument(canvas, TRect{0, 0, 500, 700});
  return 0;
}
