// A canvas that records every drawing call as a line of text and hands each
// call on to another canvas: around the fixed-metric canvas in the native
// tests, around GDI under Wine, so both give the same kind of display list.
// Measuring, handle making and releasing, and the traits are not recorded;
// a fill of a region made of rectangles lists them.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "html/Canvas.h"

namespace sievra::testing {

class TRecordingCanvas : public ICanvas {
public:
  explicit TRecordingCanvas(ICanvas& inner) : inner_(inner) {}

  // The display list: one line per call, in call order.
  std::vector<std::string> Calls;
  std::string DisplayList() const;  // the lines joined with "\n"
  void ClearCalls() { Calls.clear(); }
  // Off: nothing is logged (benchmarks time the inner canvas's work only).
  bool Recording = true;
  ICanvas& Inner() { return inner_; }

  TFontId NewFont(const TFontSpec& spec) override;
  void ReleaseFont(TFontId font) override { inner_.ReleaseFont(font); }
  TFontId SelectFont(TFontId font) override;
  TFontMetrics GetFontMetrics() override { return inner_.GetFontMetrics(); }
  std::vector<std::string> FontFamilies() override { return inner_.FontFamilies(); }
  TSize TextExtent(const char16_t* text, int count) override { return inner_.TextExtent(text, count); }
  int TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) override {
    return inner_.TextFit(text, count, maxWidth, extent);
  }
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
  TRegionId CreateEllipseRegion(const TRect& r) override { return inner_.CreateEllipseRegion(r); }
  TRegionId CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) override {
    return inner_.CreatePolygonRegion(points, rule);
  }
  void ReleaseRegion(TRegionId region) override;
  void FillRegion(TRegionId region, TColor color) override;
  bool RegionContains(TRegionId region, int32_t x, int32_t y) override {
    return inner_.RegionContains(region, x, y);
  }
  TBitmapId CreateBitmap(const TDIBImage& image) override;
  void ReleaseBitmap(TBitmapId bitmap) override { inner_.ReleaseBitmap(bitmap); }
  void Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) override;
  void StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                   TRasterOp rop) override;
  void MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                  TStretchMode mode) override;
  TPaletteId CreatePalette(const TPalette& entries) override { return inner_.CreatePalette(entries); }
  void ReleasePalette(TPaletteId palette) override { inner_.ReleasePalette(palette); }
  TPaletteId SelectPalette(TPaletteId palette, bool background) override;
  int RealizePalette() override;
  void SetViewport(TPoint origin, TSize extent) override;
  void SetWindow(TPoint origin, TSize extent) override;
  void IntersectClipRect(const TRect& r) override;
  void IntersectClipRegion(TRegionId region) override;
  void SelectClipRegion(TRegionId region) override;
  TRect ClipBox() override { return inner_.ClipBox(); }
  int SaveState() override;
  void RestoreState(int state) override;
  int ColorClass() override { return inner_.ColorClass(); }
  bool IsPrinting() override { return inner_.IsPrinting(); }
  int ColorBits() override { return inner_.ColorBits(); }
  TColor SysColor(int index) override { return inner_.SysColor(index); }
  int32_t ScrollBarWidth() override { return inner_.ScrollBarWidth(); }
  int32_t PixelsPerInchX() override { return inner_.PixelsPerInchX(); }
  int32_t PixelsPerInchY() override { return inner_.PixelsPerInchY(); }

private:
  void Log(std::string line) {
    if (Recording) Calls.push_back(std::move(line));
  }
  ICanvas& inner_;
  // The rectangles of each live region made of them, written out when the
  // region is filled.
  std::map<TRegionId, std::vector<TRect>> rectRegions_;
};

// Text of a UTF-16 run as UTF-8, for display lists and messages.
std::string Utf8Of(const char16_t* text, int count);
std::string Utf8Of(const std::u16string& text);

}  // namespace sievra::testing
