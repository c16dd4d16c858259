#include "html/vwPrint.h"

#include <algorithm>
#include <cmath>

#include "html/Htmlsbs1.h"
#include "rtl/Platform.h"

namespace sievra {

// ---- the driver and the current printer ----

namespace {

IPrinterDriver* gDriver = nullptr;
TvwPrinter* gCurrent = nullptr;
// The one made on first request, freed when the program ends.
std::unique_ptr<TvwPrinter>& FirstPrinter() {
  static std::unique_ptr<TvwPrinter> first;
  return first;
}

}  // namespace

IPrinterDriver* SetPrinterDriver(IPrinterDriver* driver) {
  IPrinterDriver* old = gDriver;
  gDriver = driver;
  return old;
}

IPrinterDriver* PrinterDriver() { return gDriver; }

TvwPrinter& Printer() {
  if (gCurrent) return *gCurrent;
  auto& first = FirstPrinter();
  if (!first) first = std::make_unique<TvwPrinter>();
  return *first;
}

TvwPrinter* SetPrinter(TvwPrinter* printer) {
  TvwPrinter* old = &Printer();
  gCurrent = printer;
  return old;
}

// ---- the canvas ----

ICanvas& TPrinterCanvas::Target() {
  if (printer_.State() == psNoHandle) printer_.SetState(psHandleIC);
  return printer_.Context()->Canvas();
}

ICanvas* TPrinterCanvas::Drawing() {
  printer_.CheckPrinting(true);
  return &Target();
}

// ---- the printer object ----

TvwPrinter::TvwPrinter(IPrinterDriver* driver) : driver_(driver) {}

TvwPrinter::~TvwPrinter() {
  if (printing_ && context_) {
    // A job left open is dropped at the spooler, never sent half.
    context_->AbortDoc();
  }
  canvas_.reset();
  context_.reset();
}

TPrinterCanvas& TvwPrinter::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TPrinterCanvas>(*this);
  return *canvas_;
}

void TvwPrinter::SetState(uint8_t state) {
  if (state == state_) return;
  if (state == psNoHandle) {
    context_.reset();
    state_ = psNoHandle;
    return;
  }
  if (state == psHandleIC && state_ == psHandleDC) return;  // a device context measures too
  IPrinterDriver* driver = driver_ ? driver_ : PrinterDriver();
  context_.reset();
  state_ = psNoHandle;
  std::unique_ptr<IPrinterContext> opened = driver ? driver->Open(state == psHandleDC) : nullptr;
  if (!opened) throw EPrinter(SPrinterInvalid);
  context_ = std::move(opened);
  state_ = state;
}

void TvwPrinter::CheckPrinting(bool value) const {
  if (printing_ && !value) throw EPrinter(SPrinterPrinting);
  if (!printing_ && value) throw EPrinter(SPrinterNotPrinting);
}

void TvwPrinter::BeginDoc() {
  CheckPrinting(false);
  SetState(psHandleDC);
  printing_ = true;
  aborted_ = false;
  pageNumber_ = 1;
  const std::string title = Title.substr(0, 31);
  auto abortProc = [this] {
    Platform().ProcessMessages();
    return !aborted_;
  };
  if (!context_->StartDoc(title, abortProc)) {
    printing_ = false;
    pageNumber_ = 0;
    throw EPrinter(SPrinterStartFailed);
  }
  if (!context_->StartPage()) {
    context_->AbortDoc();
    printing_ = false;
    pageNumber_ = 0;
    throw EPrinter(SPrinterStartFailed);
  }
}

void TvwPrinter::NewPage() {
  CheckPrinting(true);
  if (!context_->EndPage() || !context_->StartPage()) Drop(SPrinterPageFailed);
  ++pageNumber_;
}

void TvwPrinter::EndDoc() {
  CheckPrinting(true);
  const bool pageEnded = context_->EndPage();
  const bool wasAborted = aborted_;
  bool ended = true;
  if (!wasAborted) ended = pageEnded && context_->EndDoc();
  if (!wasAborted && !pageEnded) context_->AbortDoc();
  printing_ = false;
  aborted_ = false;
  pageNumber_ = 0;
  // A job dropped on purpose ends quietly; one the spooler refused does not.
  if (!ended) throw EPrinter(pageEnded ? SPrinterEndFailed : SPrinterPageFailed);
}

void TvwPrinter::Drop(const char* message) {
  context_->AbortDoc();
  printing_ = false;
  aborted_ = false;
  pageNumber_ = 0;
  throw EPrinter(message);
}

void TvwPrinter::Abort() {
  CheckPrinting(true);
  context_->AbortDoc();
  aborted_ = true;
  EndDoc();
}

TPrinterCaps TvwPrinter::Caps() {
  if (state_ == psNoHandle) SetState(psHandleIC);
  return context_->Caps();
}

int32_t TvwPrinter::PageWidth() { return Caps().PageWidth; }
int32_t TvwPrinter::PageHeight() { return Caps().PageHeight; }

// ---- geometry ----

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = int64_t(a) * b;
  const int64_t half = std::abs(int64_t(c)) / 2;
  const bool negative = (p < 0) != (c < 0);
  const int64_t q = (std::abs(p) + half) / std::abs(int64_t(c));
  const int64_t r = negative ? -q : q;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return int32_t(r);
}

namespace {

// A margin in device pixels less the border the printer cannot print on,
// never below 0.
int32_t MarginPixels(double cm, int32_t perInch, int32_t border) {
  const double px = std::trunc(std::clamp(cm, 0.0, 1000.0) / 2.54 * perInch);
  return std::max<int32_t>(0, int32_t(std::min(px, 1e9)) - border);
}

}  // namespace

TPrintGeometry PrintGeometry(const TPrinterCaps& caps, int32_t screenPixelsPerInch, double scale,
                             double marginLeft, double marginTop, double marginRight, double marginBottom) {
  TPrintGeometry g;
  g.LPX = caps.PixelsPerInchX;
  g.LPY = caps.PixelsPerInchY;
  if (g.LPX <= 0 || g.LPY <= 0 || caps.PageWidth <= 0 || caps.PageHeight <= 0) throw EPrinter(SPrinterInvalid);
  g.S = int32_t(std::lround(std::max(1, screenPixelsPerInch) * std::clamp(scale, 0.25, 4.0)));
  g.PageW = caps.PageWidth;
  g.PageH = caps.PageHeight;
  const int32_t borderL = std::max(0, caps.OffsetX), borderT = std::max(0, caps.OffsetY);
  const int32_t borderR = std::max(0, caps.PhysicalWidth - caps.PageWidth - caps.OffsetX);
  const int32_t borderB = std::max(0, caps.PhysicalHeight - caps.PageHeight - caps.OffsetY);
  g.L = MarginPixels(marginLeft, g.LPX, borderL);
  g.R = MarginPixels(marginRight, g.LPX, borderR);
  g.T = MarginPixels(marginTop, g.LPY, borderT);
  g.B = MarginPixels(marginBottom, g.LPY, borderB);
  g.XL = MulDiv(g.L, g.S, g.LPX);
  g.PW = int32_t(std::clamp<int64_t>(int64_t(g.PageW) - g.L - g.R, INT32_MIN, INT32_MAX));
  g.YT = MulDiv(g.T, g.S, g.LPY);
  g.PH = int32_t(std::clamp<int64_t>(int64_t(g.PageH) - g.T - g.B, INT32_MIN, INT32_MAX));
  // Less than an inch would cut the document into thousands of slivers.
  if (g.PW < g.LPX || g.PH < g.LPY) throw EPrinter(SPrinterMarginsTooLarge);
  g.W = MulDiv(g.PW, g.S, g.LPX);
  g.H = MulDiv(g.PH, g.S, g.LPY);
  g.PHL = MulDiv(g.PageH, g.S, g.LPY);
  g.PWL = MulDiv(g.PageW, g.S, g.LPX);
  if (g.W <= 0 || g.H <= 0) throw EPrinter(SPrinterMarginsTooLarge);
  return g;
}

int32_t NextPageTop(int32_t y, int32_t breakAt, int32_t pageHeight) {
  const int64_t full = int64_t(y) + std::max(1, pageHeight);
  if (breakAt > y && breakAt <= full) return breakAt;
  return int32_t(std::min<int64_t>(full, INT32_MAX));
}

// ---- the page loop ----

namespace {

constexpr TColor White = 0xFFFFFF;

// Puts the previous printer object back and, when the job is still open
// (something raised), drops it at the spooler.
struct TJobGuard {
  TvwPrinter& printer;
  TvwPrinter* previous;
  ~TJobGuard() {
    if (printer.Printing()) {
      try {
        printer.Abort();
      } catch (...) {
      }
    }
    SetPrinter(previous);
  }
};

void Map(ICanvas& canvas, const TPrintGeometry& g, TPoint origin, TLayoutDocument* painted = nullptr) {
  canvas.SetWindow(origin, TSize{g.S, g.S});
  canvas.SetViewport(TPoint{0, 0}, TSize{g.LPX, g.LPY});
  if (painted) painted->PrintMapping = TCanvasMapping{origin, TSize{g.S, g.S}, TPoint{0, 0}, TSize{g.LPX, g.LPY}};
}

// Whether the page from document position y would put anything on paper.
bool PageHasInk(TSectionList& copy, ICanvas& canvas, const TPrintGeometry& g, TRegionId clip, int32_t y) {
  TInkProbeCanvas probe(canvas);
  const int state = canvas.SaveState();
  copy.YOff = y;
  Map(canvas, g, TPoint{-g.XL, -g.YT}, &copy);
  canvas.SelectClipRegion(clip);
  copy.PaintDocument(probe, TRect{0, 0, g.W, g.H});
  copy.ReleaseCanvasResources();  // made through the probe, which goes now
  canvas.RestoreState(state);
  return probe.Ink;
}

}  // namespace

int32_t PrintDocument(const TSectionList& doc, TPrintJob& job, int32_t fromPage, int32_t toPage) {
  job.PageTops.clear();
  job.DocumentHeight = 0;
  fromPage = std::max(1, fromPage);
  bool cancel = false;
  if (job.OnPageEvent) job.OnPageEvent(cancel);
  if (doc.Items.empty()) return 0;

  auto printer = std::make_unique<TvwPrinter>();
  TJobGuard guard{*printer, SetPrinter(printer.get())};
  // Goes before the guard: nothing of it outlives the job's canvas.
  std::unique_ptr<TSectionList> copy = doc.CreatePrintCopy();
  copy->PrintBackground = job.PrintBackground;
  copy->PrintMonochromeBlack = job.PrintMonochromeBlack;
  copy->YOff = 0;
  int32_t page = 1;

  // The geometry comes from an information context so that a job that
  // cannot be printed is refused before it starts.
  const TPrintGeometry g = PrintGeometry(printer->Caps(), job.ScreenPixelsPerInch, job.Scale, job.MarginLeft,
                                         job.MarginTop, job.MarginRight, job.MarginBottom);
  printer->Title = job.Title;
  printer->BeginDoc();
  // The mapping makes a logical unit a screen pixel: fonts are sized in them.
  printer->Canvas().LogicalPixelsPerInch = std::max(1, job.ScreenPixelsPerInch);
  ICanvas& canvas = printer->Canvas();
  const int saved = canvas.SaveState();
  Map(canvas, g, TPoint{0, 0});

  int32_t maxWidth = 0;
  const int32_t d = copy->DoLayoutDocument(canvas, g.W, g.H, maxWidth);
  job.DocumentHeight = d;
  copy->PageHeight = g.H;
  const TRegionId clip = canvas.CreateRectRegion(TRect{0, g.T - 1, g.PW + g.L + 2, g.T + g.PH + 2});
  Platform().ProcessMessages();
  if (job.OnPageEvent) job.OnPageEvent(cancel);

  bool printedAny = false;
  int32_t y = 0;
  while (page <= toPage && !cancel) {
    const bool printed = page >= fromPage;
    job.PageTops.push_back(y);
    const int state = canvas.SaveState();
    copy->YOff = y;
    // The document's canvas coordinates are the page's: its left edge at XL
    // (three widths further for a page that is only cut, outside the clip),
    // its top at YT.
    Map(canvas, g, TPoint{-(printed ? g.XL : 3 * g.W + g.XL), -g.YT}, copy.get());
    canvas.SelectClipRegion(clip);
    if (printed) {
      copy->PaintDocument(canvas, TRect{0, 0, g.W, g.H});
    } else {
      // A page before the range is only measured for its break: painted
      // through a probe, none of its drawing reaches the spooler (a clip
      // hides it on paper, but the job, a file or a PDF would carry the
      // text of pages the user did not ask for).
      TInkProbeCanvas probe(canvas);
      copy->PaintDocument(probe, TRect{0, 0, g.W, g.H});
      copy->ReleaseCanvasResources();  // made through the probe, which goes now
    }
    const int32_t breakAt = copy->PageBottom;
    canvas.RestoreState(state);
    if (printed) {
      printedAny = true;
      canvas.SelectClipRegion(0);
      Map(canvas, g, TPoint{0, 0});
      canvas.FillRect(TRect{g.XL, 0, g.XL + g.W + 1, g.YT - 1}, White);
      const int32_t cut = int32_t(std::clamp<int64_t>(int64_t(g.YT) + breakAt - y, g.YT, int64_t(g.YT) + g.H));
      if (cut < g.YT + g.H) canvas.FillRect(TRect{g.XL, cut, g.XL + g.W + 1, g.YT + g.H + 1}, White);
      if (job.OnPrintHeader) {
        const int s = canvas.SaveState();
        job.OnPrintHeader(canvas, page, g.PWL, g.YT, cancel);
        canvas.RestoreState(s);
      }
      if (job.OnPrintFooter) {
        const int s = canvas.SaveState();
        Map(canvas, g, TPoint{0, -(g.YT + g.H)});
        job.OnPrintFooter(canvas, page, g.PWL, g.PHL - (g.YT + g.H), cancel);
        canvas.RestoreState(s);
      }
    }
    y = NextPageTop(y, breakAt, g.H);
    Platform().ProcessMessages();
    if (job.OnPageEvent) job.OnPageEvent(cancel);
    // The document ends at its height, or before a last page that would
    // hold nothing but its bottom margin.
    if (d <= y || (!cancel && int64_t(d) - y <= g.H && !PageHasInk(*copy, canvas, g, clip, y))) cancel = true;
    if (!cancel && fromPage <= page && page < toPage) printer->NewPage();
    ++page;
  }
  canvas.SelectClipRegion(0);
  canvas.ReleaseRegion(clip);
  canvas.RestoreState(saved);
  copy->ReleaseCanvasResources();
  // Nothing printed (the document ended before fromPage, or the job was
  // cancelled first): the job is dropped rather than sent as a blank page.
  if (!printedAny) printer->Abort();
  else printer->EndDoc();
  return page - 1;
}

}  // namespace sievra
