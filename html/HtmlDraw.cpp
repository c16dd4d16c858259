/*
 * Small drawing helpers that all work through ICanvas. They fit text by bisecting measured widths,
 * wrap it word by word, and build 3-D frames from four lines. They draw bitmaps by choosing
 * between masked, plain and stretched blits, and they print images. PrintMasked chains the pieces:
 * Slice cuts out the source, OpaqueRuns finds the mask's black runs, TCanvasMapping scales them to
 * device units for a clip region, and two RAII helpers hold the shared palette and the canvas
 * bitmap only while the blit runs. TDib turns a top-down TDIBImage into a bottom-up packed DIB and
 * back.
 */
#include "html/HtmlDraw.h"

#include <algorithm>
#include <cstring>

namespace sievra {

// ---- text ----

int CharsThatFit(ICanvas& canvas, const char16_t* text, int max, int32_t width, int32_t& extent) {
  // Cleared first, so every early return reports a width of 0.
  extent = 0;
  if (!text || max <= 0 || width <= 0) return 0;
  // lo characters are known to fit (with width loExtent), hi + 1 known not to.
  int lo = 0, hi = max;
  int32_t loExtent = 0;
  while (lo < hi) {
    // Rounding mid up makes lo = mid always advance; for example lo = 3, hi = 4 gives mid = 4,
    // where rounding down would repeat 3 forever.
    const int mid = lo + (hi - lo + 1) / 2;
    const int32_t w = canvas.TextExtent(text, mid).cx;
    if (w <= width) {
      lo = mid;
      loExtent = w;
    } else {
      hi = mid - 1;
    }
  }
  // When the fitted part ends on a high surrogate (0xD800 to 0xDBFF) and text follows, one
  // character is dropped and the width measured again; for example lo = 5 with text[4] a high half
  // gives lo = 4.
  if (lo > 0 && lo < max && text[lo - 1] >= 0xD800 && text[lo - 1] < 0xDC00) {
    --lo;  // the high half of a pair stays with its low half
    loExtent = lo ? canvas.TextExtent(text, lo).cx : 0;
  }
  extent = loExtent;
  return lo;
}

int32_t WideTextWidth(ICanvas& canvas, std::u16string_view text) {
  if (text.empty()) return 0;
  return canvas.TextExtent(text.data(), static_cast<int>(text.size())).cx;
}

void DrawWrappedText(ICanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     std::u16string_view text) {
  if (right <= left || bottom <= top) return;
  // The line height is the height of "A" in the selected font; a font that reports no height draws
  // nothing.
  const int32_t lineHeight = canvas.TextExtent(u"A", 1).cy;
  if (lineHeight <= 0) return;
  const int32_t ascent = canvas.GetFontMetrics().Ascent;
  const int32_t space = canvas.TextExtent(u" ", 1).cx;
  // Saved so the clip and the transparent text background set here are undone at the end.
  const int state = canvas.SaveState();
  canvas.IntersectClipRect(TRect{left, top, right, bottom});
  canvas.SetTextBackground(clNone);
  int32_t x = left, y = top;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] <= u' ') ++i;
    size_t e = i;
    while (e < text.size() && text[e] > u' ') ++e;
    // An empty word means only blanks were left.
    if (e == i) break;
    const std::u16string_view word = text.substr(i, e - i);
    i = e;
    const int32_t w = WideTextWidth(canvas, word);
    // A word that does not fit goes to the next line, unless it starts one.
    if (x > left && int64_t(x) + w > right) {
      x = left;
      y += lineHeight;
    }
    if (int64_t(y) + lineHeight > bottom) break;
    // The ascent turns the line's top into its baseline.
    canvas.TextOutBaseline(x, y + ascent, word.data(), static_cast<int>(word.size()));
    // Advances by the word and one space width, capped so that a huge width cannot overflow x.
    x = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + w + space, INT32_MAX));
  }
  canvas.RestoreState(state);
}

// ---- frames ----

namespace {
// Light edge at the left and top, dark edge at the right and bottom.
void FrameEdges(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor light, TColor dark,
                int32_t width) {
  // Left edge from bottom to top, then the top edge, both light; then the right and bottom edges,
  // dark.
  canvas.Line(x1, y2, x1, y1, light, width);
  canvas.Line(x1, y1, x2, y1, light, width);
  canvas.Line(x2, y1, x2, y2, dark, width);
  canvas.Line(x2, y2, x1, y2, dark, width);
}
}  // namespace

void DrawControlFrame(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool raised,
                      bool printMonoBlack) {
  canvas.FillRect(TRect{x1, y1, x2, y2}, clWhite);
  // On a one-bit printer the white fill stays and a single black outline replaces the 3-D edges.
  if (printMonoBlack && canvas.IsPrinting() && canvas.ColorBits() == 1) {
    canvas.FrameRect(TRect{x1, y1, x2, y2}, clBlack, 1);
    return;
  }
  TColor light = clSilver, dark = canvas.SysColor(SysBtnShadow);
  if (!raised) std::swap(light, dark);
  FrameEdges(canvas, x1, y1, x2, y2, light, dark, 2);
}

void DrawTableFrameColors(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor light,
                          TColor dark) {
  // For example, a frame from y = -1000 to 8000 is drawn from -200 to 5000.
  y1 = std::max<int32_t>(y1, -200);
  y2 = std::min<int32_t>(y2, 5000);
  FrameEdges(canvas, x1, y1, x2, y2, light, dark, 1);
}

void DrawTableFrame(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool raised,
                    TColor documentBackground) {
  const bool printing = canvas.IsPrinting();
  TColor light, dark = canvas.SysColor(SysBtnShadow);
  if (printing && canvas.ColorBits() == 1) {
    // Both edges are black so the frame still shows on a one-bit printer.
    light = dark = clBlack;
  } else if (ResolveColor(canvas, documentBackground) == clWhite || canvas.SysColor(SysWindow) == clWhite ||
             printing) {
    light = clSilver;
  } else {
    light = canvas.SysColor(SysBtnHighlight);
  }
  if (!raised) std::swap(light, dark);
  DrawTableFrameColors(canvas, x1, y1, x2, y2, light, dark);
}

// ---- images ----

void StretchMaskedDraw(ICanvas& canvas, const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source) {
  canvas.MaskedBlit(dest, image, mask, source, smHalftone);
}

void DrawHtBitmap(ICanvas& canvas, const ThtBitmap& bitmap, const TRect& source, const TRect& dest) {
  if (bitmap.Bitmap.Empty() || dest.IsEmpty() || source.IsEmpty()) return;
  const TBitmapId image = canvas.CreateBitmap(bitmap.Bitmap);
  // If the canvas cannot make the bitmap, nothing is drawn.
  if (!image) return;
  // If the mask bitmap cannot be made, nothing is drawn, but the image is still released below.
  if (bitmap.Transparent && bitmap.Mask && !bitmap.Mask->Empty()) {
    if (const TBitmapId mask = canvas.CreateBitmap(*bitmap.Mask)) {
      StretchMaskedDraw(canvas, dest, image, mask, source);
      canvas.ReleaseBitmap(mask);
    }
  } else if (dest.Width() == source.Width() && dest.Height() == source.Height()) {
    // Same size on both sides, so an unscaled blit is enough.
    canvas.Blit(dest.Left, dest.Top, image, source);
  } else {
    canvas.StretchBlit(dest, image, source, smHalftone);
  }
  canvas.ReleaseBitmap(image);
}

TStretchMode HtBitmapStretchMode(ICanvas& canvas, int bitmapBits) {
  // For example, a 24-bit picture on an 8-bit screen gets halftone, and an 8-bit picture gets
  // colour-on-colour.
  return canvas.ColorBits() <= 8 && bitmapBits >= 15 ? smHalftone : smColorOnColor;
}

void DrawHtBitmap(ICanvas& canvas, TBitmapId image, TBitmapId mask, int bitmapBits, const TRect& source,
                  const TRect& dest) {
  const TStretchMode mode = HtBitmapStretchMode(canvas, bitmapBits);
  if (mask)
    canvas.MaskedBlit(dest, image, mask, source, mode);
  else
    canvas.StretchBlit(dest, image, source, mode);
}

TGIFImage::TBlit CanvasBlit(ICanvas& canvas) {
  // The blit keeps a reference to canvas, so the canvas must outlive it.
  return [&canvas](const ThtBitmap& strip, const TRect& source, const TRect& dest) {
    DrawHtBitmap(canvas, strip, source, dest);
  };
}

std::vector<TRect> OpaqueRuns(const TDIBImage& bitmap, TColor transparentColor) {
  std::vector<TRect> runs;
  // Only the RGB bytes are compared; the top byte is ignored on both sides.
  const TColor clear = transparentColor & 0x00FFFFFFu;
  for (int y = 0; y < bitmap.Height(); ++y) {
    int x = 0;
    while (x < bitmap.Width()) {
      while (x < bitmap.Width() && (bitmap.Pixel(x, y) & 0x00FFFFFFu) == clear) ++x;
      const int start = x;
      while (x < bitmap.Width() && (bitmap.Pixel(x, y) & 0x00FFFFFFu) != clear) ++x;
      if (x > start) runs.push_back(TRect{start, y, x, y + 1});
    }
  }
  return runs;
}

TRegionId RegionFromBitmap(ICanvas& canvas, const TDIBImage& bitmap, TColor transparentColor) {
  std::vector<TRect> runs = OpaqueRuns(bitmap, transparentColor);
  // With no opaque pixel no region is made, and 0 is returned.
  if (runs.empty()) return 0;
  return canvas.CreateRegionFromRects(runs);
}

namespace {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A zero denominator leaves the value unscaled instead of dividing by zero.
int64_t Scale(int64_t v, int32_t num, int32_t den) { return den ? v * num / den : v; }

// Selects the shared palette of an 8-bit screen for the life of the object.
class TSharedPaletteSelection {
public:
  TSharedPaletteSelection(ICanvas& canvas, const THtmlScreen& screen) : canvas_(canvas) {
    // Only for 8-bit screens that have a shared palette; otherwise the object does nothing.
    if (screen.ColorClass != 8 || screen.SharedPalette.empty()) return;
    palette_ = canvas.CreatePalette(screen.SharedPalette);
    if (!palette_) return;
    // The previous palette is kept so the destructor can select it again before releasing this
    // one.
    old_ = canvas.SelectPalette(palette_, false);
    canvas.RealizePalette();
  }
  ~TSharedPaletteSelection() {
    if (!palette_) return;
    canvas_.SelectPalette(old_, false);
    canvas_.ReleasePalette(palette_);
  }
  TSharedPaletteSelection(const TSharedPaletteSelection&) = delete;
  TSharedPaletteSelection& operator=(const TSharedPaletteSelection&) = delete;

private:
  ICanvas& canvas_;
  TPaletteId palette_ = 0, old_ = 0;
};

// A canvas bitmap released when the object goes.
class TCanvasBitmap {
public:
  // The id is 0 when the canvas cannot make the bitmap; callers check Id() before use.
  TCanvasBitmap(ICanvas& canvas, const TDIBImage& image) : canvas_(canvas), id_(canvas.CreateBitmap(image)) {}
  ~TCanvasBitmap() {
    if (id_) canvas_.ReleaseBitmap(id_);
  }
  TCanvasBitmap(const TCanvasBitmap&) = delete;
  TCanvasBitmap& operator=(const TCanvasBitmap&) = delete;
  TBitmapId Id() const { return id_; }

private:
  ICanvas& canvas_;
  TBitmapId id_;
};

// The part of an image inside r (clipped to the image), at 24 bits.
TDIBImage Slice(const TDIBImage& image, const TRect& r) {
  // Right and bottom are clamped to at least left and top, so the size is never negative; r = (-5,
  // 0, 10, 4) on an image 8 wide gives x0 = 0, x1 = 8.
  const int x0 = std::clamp(r.Left, 0, image.Width()), x1 = std::clamp(r.Right, x0, image.Width());
  const int y0 = std::clamp(r.Top, 0, image.Height()), y1 = std::clamp(r.Bottom, y0, image.Height());
  TDIBImage out(x1 - x0, y1 - y0, image.BitsPerPixel());
  out.Palette = image.Palette;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = image.ScanLine(y);
    uint8_t* dst = out.ScanLine(y - y0);
    if (image.BitsPerPixel() >= 8) {
      const int bytes = image.BitsPerPixel() / 8;
      // Whole-byte pixels: one memcpy per row, offset by x0 pixels.
      std::memcpy(dst, src + size_t(x0) * bytes, size_t(x1 - x0) * bytes);
    } else {
      const int bpp = image.BitsPerPixel(), perByte = 8 / bpp, maskBits = (1 << bpp) - 1;
      for (int x = x0; x < x1; ++x) {
        // Sub-byte pixels are packed high bits first; at 4 bits per pixel, x = 3 sits in byte 1
        // with shift 0, the low nibble.
        const int v = (src[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & maskBits;
        const int o = x - x0;
        dst[o / perByte] |= static_cast<uint8_t>(v << ((perByte - 1 - o % perByte) * bpp));
      }
    }
  }
  return out;
}

}  // namespace

TPoint TCanvasMapping::ToDevice(int64_t x, int64_t y) const {
  // Example: window origin 100, window extent 100, viewport extent 600, viewport origin 0 maps x =
  // 150 to (50 * 600 / 100) + 0 = 300.
  return TPoint{Clamp32(Scale(x - WindowOrg.X, ViewportExt.cx, WindowExt.cx) + ViewportOrg.X),
                Clamp32(Scale(y - WindowOrg.Y, ViewportExt.cy, WindowExt.cy) + ViewportOrg.Y)};
}

void PrintDib(ICanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const TDIBImage& bitmap,
              const THtmlScreen& screen) {
  if (bitmap.Empty() || w <= 0 || h <= 0) return;
  // Destroyed in reverse order, so the bitmap is released before the old palette is selected
  // again.
  TSharedPaletteSelection palette(canvas, screen);
  TCanvasBitmap b(canvas, bitmap);
  if (!b.Id()) return;
  canvas.StretchBlit(TRect{x, y, Clamp32(int64_t(x) + w), Clamp32(int64_t(y) + h)}, b.Id(),
                     TRect{0, 0, bitmap.Width(), bitmap.Height()}, smColorOnColor, ropSrcCopy);
}

void PrintMasked(ICanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const TDIBImage& image,
                 const TDIBImage& mask, const TRect& source, const TCanvasMapping& mapping,
                 const THtmlScreen& screen) {
  // Nothing is printed unless the mask is one bit per pixel and at least as large as the image.
  if (image.Empty() || w <= 0 || h <= 0 || mask.BitsPerPixel() != 1 || mask.Width() < image.Width() ||
      mask.Height() < image.Height())
    return;
  const TDIBImage picture = Slice(image, source);
  if (picture.Empty()) return;
  TDIBImage pictureMask = Slice(mask, source);
  // A one-bit mask without two palette entries gets black (0) and white (1), so its pixels read
  // correctly against clWhite in OpaqueRuns.
  if (pictureMask.BitsPerPixel() == 1 && pictureMask.Palette.size() < 2)
    pictureMask.Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
  const TDIBImage black = BlackenMasked(picture, pictureMask);
  // The opaque pixels are the mask's black ones.
  std::vector<TRect> runs = OpaqueRuns(pictureMask, clWhite);
  if (runs.empty()) return;
  const int sw = picture.Width(), sh = picture.Height();
  for (TRect& r : runs) {
    // Runs are in source pixels; they are scaled into (x, y, w, h) and then to device units. With
    // sw = 10 and w = 40, a run starting at 2 starts at x + 8.
    const TPoint a = mapping.ToDevice(x + int64_t(r.Left) * w / sw, y + int64_t(r.Top) * h / sh);
    const TPoint b = mapping.ToDevice(x + int64_t(r.Right) * w / sw, y + int64_t(r.Bottom) * h / sh);
    // min and max keep the rectangle ordered when the mapping flips an axis.
    r = TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
  }
  // Runs that shrink to nothing after scaling are dropped before the region is made.
  std::erase_if(runs, [](const TRect& r) { return r.IsEmpty(); });
  if (runs.empty()) return;
  const TRegionId region = canvas.CreateRegionFromRects(runs);
  if (!region) return;
  const int state = canvas.SaveState();
  // The clip is narrowed within the clip already set; the inner block releases the bitmap and
  // palette before the state is restored.
  canvas.IntersectClipRegion(region);
  {
    TSharedPaletteSelection palette(canvas, screen);
    TCanvasBitmap b(canvas, black);
    if (b.Id())
      canvas.StretchBlit(TRect{x, y, Clamp32(int64_t(x) + w), Clamp32(int64_t(y) + h)}, b.Id(),
                         TRect{0, 0, sw, sh}, smColorOnColor, ropSrcCopy);
  }
  canvas.RestoreState(state);
  // The region is released only after the clip that used it has been restored.
  canvas.ReleaseRegion(region);
}

// ---- TDib ----

namespace {
void PutLE(std::vector<uint8_t>& v, size_t at, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + size_t(i)] = static_cast<uint8_t>(x >> (8 * i));
}
}  // namespace

TDib::TDib(const TDIBImage& image)
    : width_(image.Width()), height_(image.Height()), bpp_(image.BitsPerPixel() == 32 ? 24 : image.BitsPerPixel()) {
  // An empty image gives a 0 x 0, 24-bit DIB with a header and no rows.
  if (image.Empty()) {
    width_ = height_ = 0;
    bpp_ = 24;
  }
  // Each row is rounded up to whole 32-bit words; 24 bits by 5 pixels is 120 bits, so (120 + 31) /
  // 32 = 4 words = 16 bytes.
  rowSize_ = ((size_t(bpp_) * size_t(width_) + 31) / 32) * 4;
  // A colour table only at 8 bits or fewer: 1 << bpp entries, for example 256 at 8 bits.
  const size_t colors = bpp_ <= 8 ? size_t(1) << bpp_ : 0;
  info_.assign(40 + 4 * colors, 0);
  // Header fields: size 40, width, height, 1 plane, bit count, image size at offset 20 and colours
  // used at offset 32; compression at offset 16 stays 0.
  PutLE(info_, 0, 40, 4);
  PutLE(info_, 4, uint32_t(width_), 4);
  PutLE(info_, 8, uint32_t(height_), 4);  // positive: bottom row first
  PutLE(info_, 12, 1, 2);
  PutLE(info_, 14, uint32_t(bpp_), 2);
  PutLE(info_, 20, uint32_t(rowSize_ * size_t(height_)), 4);
  PutLE(info_, 32, uint32_t(colors), 4);
  palette_ = image.Palette;
  // Padded with default entries, or cut, to exactly the table's size.
  palette_.resize(colors);
  for (size_t i = 0; i < colors; ++i) {
    // Table entries are stored blue, green, red, with the fourth byte left 0.
    info_[40 + 4 * i] = palette_[i].Blue;
    info_[41 + 4 * i] = palette_[i].Green;
    info_[42 + 4 * i] = palette_[i].Red;
  }
  bits_.assign(rowSize_ * size_t(height_), 0);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = image.ScanLine(y);
    // Image row y goes to DIB row height - 1 - y, because the DIB stores the bottom row first.
    uint8_t* dst = bits_.data() + rowSize_ * size_t(height_ - 1 - y);
    if (image.BitsPerPixel() == 32) {
      // The fourth byte of each 32-bit pixel is dropped.
      for (int x = 0; x < width_; ++x) std::memcpy(dst + 3 * size_t(x), src + 4 * size_t(x), 3);
    } else {
      // Only the shorter of the two row sizes is copied.
      std::memcpy(dst, src, std::min(rowSize_, image.RowSize()));
    }
  }
}

TDIBImage TDib::ToImage() const {
  TDIBImage out;
  // An empty DIB gives back an empty image.
  if (width_ <= 0 || height_ <= 0) return out;
  out.SetSize(width_, height_, bpp_);
  out.Palette = palette_;
  for (int y = 0; y < height_; ++y)
    std::memcpy(out.ScanLine(y), bits_.data() + rowSize_ * size_t(height_ - 1 - y),
                std::min(rowSize_, out.RowSize()));
  return out;
}

}  // namespace sievra
