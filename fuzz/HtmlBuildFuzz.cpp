// Bytes to a document: the first byte picks HTML or plain text, the
// default charset and font size; the builder makes the tree, which is laid
// out at widths 0, 1, 37, 800 and 32000, painted, hit-tested, searched,
// selected and copied, copied again for printing and paginated on a
// printer of random, also tiny, page heights and scales: page tops strictly
// increase, the loop ends and the job is always ended.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "html/vwPrint.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/IconvCodePages.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// A printer whose pages are only counted; the spooler's calls must pair.
struct TFuzzPrinter final : IPrinterDriver {
  TPrinterCaps caps;
  int started = 0, ended = 0;
  struct Context final : IPrinterContext {
    TFuzzPrinter& p;
    TFixedCanvas canvas;
    // Measures at the printer's resolution, as a printer's context does.
    explicit Context(TFuzzPrinter& printer) : p(printer) {
      canvas.Printing = true;
      canvas.PixelsPerInch = p.caps.PixelsPerInchY;
    }
    ICanvas& Canvas() override { return canvas; }
    TPrinterCaps Caps() override { return p.caps; }
    bool StartDoc(const std::string&, std::function<bool()>) override { return ++p.started > 0; }
    bool StartPage() override {
      canvas.ClearCalls();
      return true;
    }
    bool EndPage() override { return true; }
    bool EndDoc() override { return ++p.ended > 0; }
    bool AbortDoc() override { return ++p.ended > 0; }
  };
  std::unique_ptr<IPrinterContext> Open(bool) override { return std::make_unique<Context>(*this); }
};

void Paginate(const TSectionList& doc, uint8_t a, uint8_t b) {
  static TFuzzPrinter printer;
  SetPrinterDriver(&printer);
  const int32_t dpi = (a & 1) ? 600 : 96;
  // From one inch to twenty: at a scale of 0.25 an inch is 24 logical pixels.
  const int32_t inches = 1 + (a >> 1) % 20;
  printer.caps = TPrinterCaps{dpi, dpi, dpi * 8, dpi * inches + (b & 7), dpi * 9, dpi * inches + 60, b & 31, b & 15};
  TPrintJob job;
  job.Scale = 0.25 + (b >> 4) * 0.25;
  job.MarginLeft = job.MarginRight = (b & 8) ? 1.0 : 0.0;
  job.MarginTop = job.MarginBottom = 0.0;
  const int32_t from = 1 + (a >> 6), to = 120;
  const int before = printer.ended;
  int32_t last = 0;
  try {
    last = PrintDocument(doc, job, from, to);
  } catch (const EProcessError&) {
    return;  // the table's column limit
  } catch (const EPrinter&) {
    return;  // a page refused before any job began
  }
  if (printer.ended != before + 1 || last > to) std::abort();
  for (size_t i = 1; i < job.PageTops.size(); ++i)
    if (job.PageTops[i] <= job.PageTops[i - 1]) std::abort();
  if (!job.PageTops.empty() && job.PageTops.back() >= std::max(1, job.DocumentHeight)) std::abort();
}

}  // namespace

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
    // Each refused table is laid out empty from then on: the layout is
    // tried again until none is left to refuse.
    for (int64_t refused = 0;; ++refused) {
      try {
        h = doc.DoLayoutDocument(canvas, width, 600, maxWidth);
        break;
      } catch (const EProcessError&) {
        if (refused > doc.ItemCount + 1) std::abort();  // no table was set aside
      }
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
  Paginate(doc, size > 1 ? data[size - 1] : 0, size > 2 ? data[size - 2] : 0);
  return 0;
}
