// The drawing surface of the HTML engine. Layout and painting reach fonts,
// text measuring, drawing, bitmaps, palettes, clipping and the device's
// traits only through this interface: GDI fills it in the product
// (CanvasGDIWin32.cpp), a fixed-metric canvas that records every call fills it
// in the native tests. Portable.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/DIBImage.h"
#include "rtl/Types.h"

namespace sievra {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TSize&) const = default;
};

// Font style bits.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// What is asked of a font. Height is in pixels, as the character height
// without internal leading (GDI's negative lfHeight); Charset a Windows font
// charset.
struct TFontSpec {
  std::string Name;
  int32_t Height = 16;
  uint8_t Style = 0;
  uint8_t Charset = 1;
  bool operator==(const TFontSpec&) const = default;
};

// A realised font's metrics, all in pixels; Charset is what the device gave.
struct TFontMetrics {
  int32_t Height = 0;  // ascent + descent
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;
  int32_t MaxCharWidth = 0;
  int32_t Overhang = 0;
  uint8_t Charset = 0;
};

// Handles the canvas gives out; 0 is none. A handle lives until released or
// until the canvas goes.
using TFontId = uint32_t;
using TBitmapId = uint32_t;
using TRegionId = uint32_t;
using TPaletteId = uint32_t;

// Stretch modes as GDI numbers them.
enum TStretchMode : int32_t { smBlackOnWhite = 1, smColorOnColor = 3, smHalftone = 4 };

// Raster operations a plain blit takes.
enum TRasterOp : uint32_t {
  ropSrcCopy = 0x00CC0020,
  ropSrcAnd = 0x008800C6,
  ropSrcInvert = 0x00660046,
  ropSrcPaint = 0x00EE0086,
};

// Fill rule of polygon regions.
enum TFillRule : int32_t { frAlternate = 1, frWinding = 2 };

class ICanvas {
public:
  virtual ~ICanvas() = default;

  // Tells canvases apart, also one made where another was before (a paint
  // handler's canvas on the stack): the handles of one mean nothing on
  // another.
  uint64_t Serial() const { return serial_; }

  // ---- Fonts ----
  virtual TFontId NewFont(const TFontSpec& spec) = 0;
  virtual void ReleaseFont(TFontId font) = 0;
  // Selects a font for measuring and drawing; returns the previous one.
  virtual TFontId SelectFont(TFontId font) = 0;
  virtual TFontMetrics GetFontMetrics() = 0;
  // The face names of the fonts the device offers.
  virtual std::vector<std::string> FontFamilies() = 0;

  // ---- Measuring (selected font; text in UTF-16) ----
  virtual TSize TextExtent(const char16_t* text, int count) = 0;
  // How many characters from the start fit in maxWidth, and the width of
  // that many (GetTextExtentExPoint's answer).
  virtual int TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) = 0;

  // ---- Text drawing ----
  virtual void SetTextColor(TColor color) = 0;
  // Opaque text fills its cell with the background colour; clNone draws
  // transparently.
  virtual void SetTextBackground(TColor color) = 0;
  // Draws text with its baseline at y. extra pixels are spread over the
  // breakCount blanks of the text (the justification split); returns the x
  // after the text.
  virtual int32_t TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count,
                                  int32_t extra = 0, int breakCount = 0) = 0;

  // ---- Fills, frames and shapes ----
  virtual void FillRect(const TRect& r, TColor color) = 0;
  virtual void FrameRect(const TRect& r, TColor color, int32_t width = 1) = 0;
  virtual void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width = 1) = 0;
  virtual void Ellipse(const TRect& r, TColor pen, TColor brush) = 0;
  virtual void Polygon(const std::vector<TPoint>& points, TColor pen, TColor brush) = 0;
  virtual void DrawFocusRect(const TRect& r) = 0;

  // ---- Regions ----
  virtual TRegionId CreateRectRegion(const TRect& r) = 0;
  virtual TRegionId CreateRegionFromRects(const std::vector<TRect>& rects) = 0;
  virtual TRegionId CreateEllipseRegion(const TRect& r) = 0;
  virtual TRegionId CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) = 0;
  virtual void ReleaseRegion(TRegionId region) = 0;
  virtual void FillRegion(TRegionId region, TColor color) = 0;
  virtual bool RegionContains(TRegionId region, int32_t x, int32_t y) = 0;

  // ---- Bitmaps ----
  // A device copy of a bitmap (its palette, if any, goes with it).
  virtual TBitmapId CreateBitmap(const TDIBImage& image) = 0;
  virtual void ReleaseBitmap(TBitmapId bitmap) = 0;
  virtual void Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source,
                    TRasterOp rop = ropSrcCopy) = 0;
  virtual void StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source,
                           TStretchMode mode, TRasterOp rop = ropSrcCopy) = 0;
  // Draws image where mask is black and keeps the background where mask is
  // white: the background is read back and the three steps XOR image, AND
  // mask, XOR image run as one call, stretched from source to dest.
  virtual void MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                          TStretchMode mode) = 0;

  // ---- Palettes ----
  virtual TPaletteId CreatePalette(const TPalette& entries) = 0;
  virtual void ReleasePalette(TPaletteId palette) = 0;
  virtual TPaletteId SelectPalette(TPaletteId palette, bool background) = 0;
  virtual int RealizePalette() = 0;

  // ---- Mapping and clipping ----
  virtual void SetViewport(TPoint origin, TSize extent) = 0;
  virtual void SetWindow(TPoint origin, TSize extent) = 0;
  virtual void IntersectClipRect(const TRect& r) = 0;
  // Intersects the clip with a region (in device units); none clears the clip.
  virtual void IntersectClipRegion(TRegionId region) = 0;
  virtual void SelectClipRegion(TRegionId region) = 0;
  virtual TRect ClipBox() = 0;
  // Saves and restores the selections, colours, mapping and clip.
  virtual int SaveState() = 0;
  virtual void RestoreState(int state) = 0;

  // ---- Device traits ----
  // Colour class of the device: 4, 8 or 24.
  virtual int ColorClass() = 0;
  virtual bool IsPrinting() = 0;
  // Bits per pixel times planes (1 for a monochrome printer).
  virtual int ColorBits() = 0;
  // GetSysColor's value of a system colour index.
  virtual TColor SysColor(int index) = 0;
  virtual int32_t ScrollBarWidth() = 0;
  virtual int32_t PixelsPerInchX() = 0;
  virtual int32_t PixelsPerInchY() = 0;

private:
  static uint64_t NextSerial() {
    static std::atomic<uint64_t> next{0};
    return ++next;
  }
  uint64_t serial_ = NextSerial();
};

// A system colour value (0x800000nn) turned into a plain colour on a canvas;
// other colours pass unchanged.
inline TColor ResolveColor(ICanvas& canvas, TColor c) {
  if ((c & 0xFF000000u) == 0x80000000u) return canvas.SysColor(static_cast<int>(c & 0xFF));
  return c & 0x00FFFFFFu;
}

}  // namespace sievra
