// A canvas of fixed metrics that records every call as a line of text (the
// recorder of RecordingCanvas.h around it), so layout and painting are tested natively with positions worked out by hand:
// 96 pixels per inch; a font of height em has ascent round(0.8 em), descent
// em minus that, no leading, no overhang, maximum width em; a character
// advances ceil(em / 2), or a full em from U+3000 up; the realised charset
// is the one asked for.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "html/Canvas.h"
#include "tests/html/support/RecordingCanvas.h"

namespace sievra::testing {

// The metrics, handles, regions, clip and saved states, recording nothing.
class TFixedMetricsCanvas : public ICanvas {
public:
  TFixedMetricsCanvas();

  // Settable traits.
  int Class = 24;
  bool Printing = false;
  int Bits = 24;
  std::vector<std::string> Families{"Arial", "Courier New", "MS Sans Serif", "Times New Roman"};
  // System colours that differ from the classic scheme.
  std::map<int, TColor> SysColors;

  static int32_t Advance(int32_t em, char16_t c) { return c >= 0x3000 ? em : (em + 1) / 2; }

  TFontId NewFont(const TFontSpec& spec) override;
  void ReleaseFont(TFontId font) override;
  TFontId SelectFont(TFontId font) override;
  TFontMetrics GetFontMetrics() override;
  std::vector<std::string> FontFamilies() override;
  TSize TextExtent(const char16_t* text, int count) override;
  int TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) override;
  void SetTextColor(TColor color) override;
  void SetTextBackground(TColor color) override;
  int32_t TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                          int breakCount) override;
  void FillRect(const TRect& r, TColor color) override;
  void FrameRect(const TRect& r, TColor color, int32_t width) override;
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) override;
  void Ellipse(const TRect& r, TColor pen, TColor brush) override;
  void Polygon(const std::vector<TPoint>& points, TColor pen, TColor brush) override;
  void DrawFocusRect(const TRect& r) override;
  TRegionId CreateRectRegion(const TRect& r) override;
  TRegionId CreateRegionFromRects(const std::vector<TRect>& rects) override;
  TRegionId CreateEllipseRegion(const TRect& r) override;
  TRegionId CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) override;
  void ReleaseRegion(TRegionId region) override;
  void FillRegion(TRegionId region, TColor color) override;
  bool RegionContains(TRegionId region, int32_t x, int32_t y) override;
  TBitmapId CreateBitmap(const TDIBImage& image) override;
  void ReleaseBitmap(TBitmapId bitmap) override;
  void Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) override;
  void StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                   TRasterOp rop) override;
  void MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                  TStretchMode mode) override;
  TPaletteId CreatePalette(const TPalette& entries) override;
  void ReleasePalette(TPaletteId palette) override;
  TPaletteId SelectPalette(TPaletteId palette, bool background) override;
  int RealizePalette() override;
  void SetViewport(TPoint origin, TSize extent) override;
  void SetWindow(TPoint origin, TSize extent) override;
  void IntersectClipRect(const TRect& r) override;
  void IntersectClipRegion(TRegionId region) override;
  void SelectClipRegion(TRegionId region) override;
  TRect ClipBox() override;
  int SaveState() override;
  void RestoreState(int state) override;
  int ColorClass() override { return Class; }
  bool IsPrinting() override { return Printing; }
  int ColorBits() override { return Bits; }
  TColor SysColor(int index) override;
  int32_t ScrollBarWidth() override { return 16; }
  int32_t PixelsPerInchX() override { return PixelsPerInch; }
  int32_t PixelsPerInchY() override { return PixelsPerInch; }
  int32_t PixelsPerInch = 96;  // a printer's context reports the printer's

private:
  struct Region {
    enum Kind { Rects, Ellipse, Poly } kind = Rects;
    std::vector<TRect> rects;
    std::vector<TPoint> points;
    TFillRule rule = frAlternate;
  };
  struct State {
    TFontId font = 0;
    TColor text = 0, back = clNone;
    TPaletteId palette = 0;
    TRect clip;
  };
  int32_t Em() const;

  std::map<TFontId, TFontSpec> fonts_;
  std::map<TRegionId, Region> regions_;
  std::map<TBitmapId, std::pair<int, int>> bitmaps_;
  std::map<TPaletteId, size_t> palettes_;
  uint32_t nextId_ = 1;
  State state_;
  std::vector<State> saved_;
};

// The fixed metrics behind a recorder: what the native tests draw on.
struct TFixedMetricsHolder {
  TFixedMetricsCanvas Metrics;
};

class TFixedCanvas : private TFixedMetricsHolder, public TRecordingCanvas {
public:
  TFixedCanvas() : TRecordingCanvas(Metrics) {}
  TFixedCanvas(const TFixedCanvas&) = delete;
  TFixedCanvas& operator=(const TFixedCanvas&) = delete;

  static int32_t Advance(int32_t em, char16_t c) { return TFixedMetricsCanvas::Advance(em, c); }

  // Settable traits.
  int& Class = Metrics.Class;
  bool& Printing = Metrics.Printing;
  int& Bits = Metrics.Bits;
  std::vector<std::string>& Families = Metrics.Families;
  std::map<int, TColor>& SysColors = Metrics.SysColors;
  int32_t& PixelsPerInch = Metrics.PixelsPerInch;
};

}  // namespace sievra::testing
