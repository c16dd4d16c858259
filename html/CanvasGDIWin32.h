// The canvas of the product: GDI on a device context (a window's, a memory
// bitmap's or a printer's). The canvas owns the fonts, regions, bitmaps and
// palettes it hands out and puts the context's own selections back when it
// goes.
#pragma once
#include <windows.h>

#include <map>

#include "html/Canvas.h"
#include "html/DIBImageWin32.h"

namespace sievra {

// Every font, region, bitmap and palette handle goes into one of the four maps below under an id,
// and the canvas keeps ownership of it; callers hold only the id.
class TGdiCanvas final : public ICanvas {
public:
  explicit TGdiCanvas(HDC dc, bool printing = false);
  ~TGdiCanvas() override;
  // Copying is deleted because two canvases would then own, and later release, the same GDI
  // handles and the same context selections.
  TGdiCanvas(const TGdiCanvas&) = delete;
  TGdiCanvas& operator=(const TGdiCanvas&) = delete;
  // Gives back the device context passed to the constructor, for calls the interface does not
  // cover.
  HDC Handle() const { return dc_; }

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
  int ColorClass() override;
  bool IsPrinting() override { return printing_; }
  int ColorBits() override;
  TColor SysColor(int index) override;
  int32_t ScrollBarWidth() override;
  int32_t PixelsPerInchX() override;
  int32_t PixelsPerInchY() override;

private:
  COLORREF Ref(TColor c);
  HBITMAP BitmapOf(TBitmapId id) const;
  void StretchFrom(const TRect& dest, HBITMAP bmp, const TRect& source, DWORD rop);

  HDC dc_;
  bool printing_;
  // Null until the canvas first puts a font of its own into the context.
  HGDIOBJ oldFont_ = nullptr;
  HPALETTE oldPalette_ = nullptr;
  bool mapped_ = false;
  // Starts at 1, while selectedFont_ and selectedPalette_ start at 0, the value they hold before
  // anything is selected.
  uint32_t nextId_ = 1;
  // The id given to the last SelectFont, or 0 before one.
  TFontId selectedFont_ = 0;
  TPaletteId selectedPalette_ = 0;
  // Each HFONT stays owned by the canvas until ReleaseFont, or until the canvas goes.
  std::map<TFontId, HFONT> fonts_;
  // Each HRGN stays owned by the canvas until ReleaseRegion, or until the canvas goes.
  std::map<TRegionId, HRGN> regions_;
  // Each bitmap is held as a TGdiBitmap value under its id until ReleaseBitmap, or until the
  // canvas goes.
  std::map<TBitmapId, TGdiBitmap> bitmaps_;
  // Each HPALETTE stays owned by the canvas until ReleasePalette, or until the canvas goes.
  std::map<TPaletteId, HPALETTE> palettes_;
};

// The number of colours a device shows as the engine counts them: 4, 8 or 24.
int ColorClassOfBits(int bitsTimesPlanes);

}  // namespace sievra
