// Printing: the printer object of the HTML engine (TvwPrinter with its
// canvas), the page geometry worked out from a printer's capabilities, and
// the page loop that cuts a print copy of a document into pages. The
// printer the user selected is reached through IPrinterDriver: the Win32
// half (vwPrintWin32) opens real printer contexts, tests open recording
// ones. Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "html/Canvas.h"
#include "rtl/Exceptions.h"

namespace sievra {

class TSectionList;

class EPrinter : public Exception {
public:
  using Exception::Exception;
};

inline constexpr const char* SPrinterInvalid = "Printer selected is not valid";
inline constexpr const char* SPrinterPrinting = "Printing in progress";
inline constexpr const char* SPrinterNotPrinting = "Printer is not currently printing";
inline constexpr const char* SPrinterStartFailed = "The printer did not accept the print job";
inline constexpr const char* SPrinterPageFailed = "The printer stopped taking the print job: it was not printed in full";
inline constexpr const char* SPrinterEndFailed = "The printer did not finish the print job";
inline constexpr const char* SPrinterMarginsTooLarge =
    "The print margins leave less than an inch of the page to print on";

// What a printer context reports of itself, in device pixels.
struct TPrinterCaps {
  int32_t PixelsPerInchX = 0, PixelsPerInchY = 0;  // LOGPIXELSX, LOGPIXELSY
  int32_t PageWidth = 0, PageHeight = 0;            // the printable area (HORZRES, VERTRES)
  int32_t PhysicalWidth = 0, PhysicalHeight = 0;    // the whole sheet
  int32_t OffsetX = 0, OffsetY = 0;                 // of the printable area on the sheet
};

// One open context of the selected printer: an information context that
// only measures, or a device context that prints.
class IPrinterContext {
public:
  virtual ~IPrinterContext() = default;
  virtual ICanvas& Canvas() = 0;
  virtual TPrinterCaps Caps() = 0;
  // The spooler's calls; false when the spooler refused. The abort
  // procedure is asked while the job spools; false stops the job.
  virtual bool StartDoc(const std::string& title, std::function<bool()> abortProc) = 0;
  virtual bool StartPage() = 0;
  virtual bool EndPage() = 0;
  virtual bool EndDoc() = 0;
  virtual bool AbortDoc() = 0;
};

// The printer the user selected: opens its contexts (none when it cannot).
class IPrinterDriver {
public:
  virtual ~IPrinterDriver() = default;
  virtual std::unique_ptr<IPrinterContext> Open(bool deviceContext) = 0;
};

// The driver printer objects use; the Win32 half installs the real one.
// Returns the previous one (not owned).
IPrinterDriver* SetPrinterDriver(IPrinterDriver* driver);
IPrinterDriver* PrinterDriver();

class TvwPrinter;

// A canvas that hands every call on: measuring, handles, mapping and state
// to Target(), drawing to Drawing() (none: the call is dropped). It
// reports itself as printing.
class TForwardingCanvas : public ICanvas {
public:
  TFontId NewFont(const TFontSpec& spec) override { return Target().NewFont(spec); }
  void ReleaseFont(TFontId font) override { Target().ReleaseFont(font); }
  TFontId SelectFont(TFontId font) override { return Target().SelectFont(font); }
  TFontMetrics GetFontMetrics() override { return Target().GetFontMetrics(); }
  std::vector<std::string> FontFamilies() override { return Target().FontFamilies(); }
  TSize TextExtent(const char16_t* text, int count) override { return Target().TextExtent(text, count); }
  int TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) override {
    return Target().TextFit(text, count, maxWidth, extent);
  }
  void SetTextColor(TColor color) override { Target().SetTextColor(color); }
  void SetTextBackground(TColor color) override { Target().SetTextBackground(color); }
  int32_t TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                          int breakCount) override {
    if (ICanvas* c = Drawing()) return c->TextOutBaseline(x, y, text, count, extra, breakCount);
    return x + Target().TextExtent(text, count).cx + extra;
  }
  void FillRect(const TRect& r, TColor color) override {
    if (ICanvas* c = Drawing()) c->FillRect(r, color);
  }
  void FrameRect(const TRect& r, TColor color, int32_t width) override {
    if (ICanvas* c = Drawing()) c->FrameRect(r, color, width);
  }
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) override {
    if (ICanvas* c = Drawing()) c->Line(x1, y1, x2, y2, color, width);
  }
  void Ellipse(const TRect& r, TColor pen, TColor brush) override {
    if (ICanvas* c = Drawing()) c->Ellipse(r, pen, brush);
  }
  void Polygon(const std::vector<TPoint>& points, TColor pen, TColor brush) override {
    if (ICanvas* c = Drawing()) c->Polygon(points, pen, brush);
  }
  void DrawFocusRect(const TRect& r) override {
    if (ICanvas* c = Drawing()) c->DrawFocusRect(r);
  }
  TRegionId CreateRectRegion(const TRect& r) override { return Target().CreateRectRegion(r); }
  TRegionId CreateRegionFromRects(const std::vector<TRect>& rects) override {
    return Target().CreateRegionFromRects(rects);
  }
  TRegionId CreateEllipseRegion(const TRect& r) override { return Target().CreateEllipseRegion(r); }
  TRegionId CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) override {
    return Target().CreatePolygonRegion(points, rule);
  }
  void ReleaseRegion(TRegionId region) override { Target().ReleaseRegion(region); }
  void FillRegion(TRegionId region, TColor color) override {
    if (ICanvas* c = Drawing()) c->FillRegion(region, color);
  }
  bool RegionContains(TRegionId region, int32_t x, int32_t y) override {
    return Target().RegionContains(region, x, y);
  }
  TBitmapId CreateBitmap(const TDIBImage& image) override { return Target().CreateBitmap(image); }
  void ReleaseBitmap(TBitmapId bitmap) override { Target().ReleaseBitmap(bitmap); }
  void Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) override {
    if (ICanvas* c = Drawing()) c->Blit(x, y, bitmap, source, rop);
  }
  void StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                   TRasterOp rop) override {
    if (ICanvas* c = Drawing()) c->StretchBlit(dest, bitmap, source, mode, rop);
  }
  void MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                  TStretchMode mode) override {
    if (ICanvas* c = Drawing()) c->MaskedBlit(dest, image, mask, source, mode);
  }
  TPaletteId CreatePalette(const TPalette& entries) override { return Target().CreatePalette(entries); }
  void ReleasePalette(TPaletteId palette) override { Target().ReleasePalette(palette); }
  TPaletteId SelectPalette(TPaletteId palette, bool background) override {
    return Target().SelectPalette(palette, background);
  }
  int RealizePalette() override { return Target().RealizePalette(); }
  void SetViewport(TPoint origin, TSize extent) override { Target().SetViewport(origin, extent); }
  void SetWindow(TPoint origin, TSize extent) override { Target().SetWindow(origin, extent); }
  void IntersectClipRect(const TRect& r) override { Target().IntersectClipRect(r); }
  void IntersectClipRegion(TRegionId region) override { Target().IntersectClipRegion(region); }
  void SelectClipRegion(TRegionId region) override { Target().SelectClipRegion(region); }
  TRect ClipBox() override { return Target().ClipBox(); }
  int SaveState() override { return Target().SaveState(); }
  void RestoreState(int state) override { Target().RestoreState(state); }
  int ColorClass() override { return Target().ColorClass(); }
  bool IsPrinting() override { return true; }
  int ColorBits() override { return Target().ColorBits(); }
  TColor SysColor(int index) override { return Target().SysColor(index); }
  int32_t ScrollBarWidth() override { return Target().ScrollBarWidth(); }
  int32_t PixelsPerInchX() override { return Target().PixelsPerInchX(); }
  int32_t PixelsPerInchY() override { return Target().PixelsPerInchY(); }


protected:
  virtual ICanvas& Target() = 0;
  virtual ICanvas* Drawing() = 0;
};

// The printer's canvas: everything goes to the open context's canvas.
// Measuring opens at least an information context; drawing while the
// printer is not printing raises EPrinter.
class TPrinterCanvas final : public TForwardingCanvas {
public:
  explicit TPrinterCanvas(TvwPrinter& printer) : printer_(printer) {}
  // The pixels per inch font heights are figured at: the device's, unless
  // a job maps screen pixels onto the paper; then the screen's, so that
  // text keeps its size beside the rest of the document.
  int32_t LogicalPixelsPerInch = 0;
  int32_t PixelsPerInchX() override {
    return LogicalPixelsPerInch > 0 ? LogicalPixelsPerInch : TForwardingCanvas::PixelsPerInchX();
  }
  int32_t PixelsPerInchY() override {
    return LogicalPixelsPerInch > 0 ? LogicalPixelsPerInch : TForwardingCanvas::PixelsPerInchY();
  }

protected:
  ICanvas& Target() override;   // the open context's canvas (an information context at least)
  ICanvas* Drawing() override;  // the same, only while printing

private:
  TvwPrinter& printer_;
};

// Paints nothing and tells whether anything but white would have reached
// the page; measuring and mapping go to the canvas it probes for.
class TInkProbeCanvas final : public TForwardingCanvas {
public:
  explicit TInkProbeCanvas(ICanvas& target) : target_(target) {}
  bool Ink = false;
  void FillRect(const TRect& r, TColor color) override {
    if (!r.IsEmpty() && ResolveColor(target_, color) != 0xFFFFFF) Ink = true;
  }

protected:
  ICanvas& Target() override { return target_; }
  ICanvas* Drawing() override {
    Ink = true;
    return nullptr;
  }

private:
  ICanvas& target_;
};

// Context states.
enum TPrinterState : uint8_t { psNoHandle = 0, psHandleIC = 1, psHandleDC = 2 };

class TvwPrinter {
public:
  // Opens contexts through driver; none: the process's PrinterDriver().
  explicit TvwPrinter(IPrinterDriver* driver = nullptr);
  ~TvwPrinter();
  TvwPrinter(const TvwPrinter&) = delete;
  TvwPrinter& operator=(const TvwPrinter&) = delete;

  TPrinterCanvas& Canvas();
  // The job's name; the spooler gets at most 31 characters of it.
  std::string Title;
  int32_t PageNumber() const { return pageNumber_; }
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  uint8_t State() const { return state_; }
  // The open context (none in state 0).
  IPrinterContext* Context() const { return context_.get(); }

  void SetState(uint8_t state);
  void CheckPrinting(bool value) const;
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  // NewPage and EndDoc raise EPrinter when the spooler refuses a page or the
  // end of the job (a failing driver, a full disk, a job cancelled at the
  // spooler): the job is dropped and the printer is idle again.
  // The printable area in device pixels (an information context is opened
  // when needed), and all the capabilities.
  int32_t PageWidth();
  int32_t PageHeight();
  TPrinterCaps Caps();

private:
  // Drops the job at the spooler, leaves the printer idle and raises message.
  [[noreturn]] void Drop(const char* message);
  IPrinterDriver* driver_;
  std::unique_ptr<IPrinterContext> context_;
  std::unique_ptr<TPrinterCanvas> canvas_;
  uint8_t state_ = psNoHandle;
  bool printing_ = false, aborted_ = false;
  int32_t pageNumber_ = 0;
};

// The current printer object, made on first request.
TvwPrinter& Printer();
// Installs printer (not owned; none goes back to the one made on first
// request) and returns the previous one.
TvwPrinter* SetPrinter(TvwPrinter* printer);

// Windows' MulDiv: a * b / c rounded half away from zero, in 64 bits (c = 0
// gives -1 as the system's does).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The page geometry of a print job. Device values are in printer pixels,
// logical ones in screen pixels scaled by the print scale (S logical units
// to the printer's inch).
struct TPrintGeometry {
  int32_t S = 0, LPX = 0, LPY = 0;
  int32_t L = 0, T = 0, R = 0, B = 0;  // margins in device pixels, less the unprintable borders
  int32_t PW = 0, PH = 0;               // printable width and height (device)
  int32_t XL = 0, YT = 0, W = 0, H = 0; // left, top, width and height (logical)
  int32_t PageW = 0, PageH = 0;         // the printer's printable area (device)
  int32_t PWL = 0, PHL = 0;             // the printable area (logical)
};

// Works the geometry out; margins in centimetres. Raises EPrinter when the
// margins leave less than an inch (or no logical unit) to print on.
TPrintGeometry PrintGeometry(const TPrinterCaps& caps, int32_t screenPixelsPerInch, double scale,
                             double marginLeft, double marginTop, double marginRight, double marginBottom);

// Where the next page starts: the break the copy chose when it lies below
// the page top y, else the page's full height (so the loop always advances).
int32_t NextPageTop(int32_t y, int32_t breakAt, int32_t pageHeight);

// A print job of a document: what THTMLViewer.Print hands the page loop.
struct TPrintJob {
  std::string Title;
  int32_t ScreenPixelsPerInch = 96;
  double Scale = 1.0;
  double MarginLeft = 2.0, MarginTop = 2.0, MarginRight = 2.0, MarginBottom = 2.0;
  bool PrintBackground = false;
  bool PrintMonochromeBlack = true;
  std::function<void(ICanvas&, int32_t page, int32_t width, int32_t height, bool& cancel)> OnPrintHeader,
      OnPrintFooter;
  std::function<void(bool& cancel)> OnPageEvent;
  // Each page's top in the document as it was cut, in order (also the
  // pages laid out off-paper before the first printed one).
  std::vector<int32_t> PageTops;
  int32_t DocumentHeight = 0;
};

// Prints pages from..to of a copy of doc on the current printer (a new
// printer object is installed for the job and the previous one put back);
// returns the last page handled. The job is aborted when no page was
// printed and always ended, also when something raises.
int32_t PrintDocument(const TSectionList& doc, TPrintJob& job, int32_t fromPage, int32_t toPage);

}  // namespace sievra
