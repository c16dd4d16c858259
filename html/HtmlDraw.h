// The viewer's small drawing routines on the canvas: fitting and wrapping
// text, 3-D frames, masked and printed images, regions made from bitmaps and
// the device-independent copy of a bitmap. Portable: everything goes through
// ICanvas.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "html/Canvas.h"
#include "html/DIBImage.h"
#include "html/HTMLGif2.h"
#include "html/HTMLUn2.h"

namespace sievra {

// ---- text ----

// The number of characters of text (at most max) whose width on the canvas
// is at most width, found by bisection on the measured width of the first n
// characters; extent is the width of that many. A surrogate pair is never cut.
int CharsThatFit(ICanvas& canvas, const char16_t* text, int max, int32_t width, int32_t& extent);
// The width of a text in the selected font.
int32_t WideTextWidth(ICanvas& canvas, std::u16string_view text);

// Draws text word by word (words separated by blanks) inside the rectangle,
// transparently, breaking a line when the next word would pass the right
// edge, lines as high as "A", and stops before a line that would pass the
// bottom. A word wider than the rectangle is drawn alone on its line; the
// drawing is clipped to the rectangle.
void DrawWrappedText(ICanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     std::u16string_view text);

// ---- frames ----

inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// System colour indexes the frames read.
inline constexpr int SysWindow = 5, SysBtnShadow = 16, SysBtnHighlight = 20;

// A form control's sunken (raised) frame: the rectangle filled white, a
// 2-pixel frame light silver at the top and left and the button shadow at the
// bottom and right (swapped when sunken); printMonoBlack on a printer of one
// bit per pixel draws a 1-pixel black frame instead.
void DrawControlFrame(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool raised,
                      bool printMonoBlack);
// A table's frame in two colours: light at the top and left, dark at the
// bottom and right, one pixel wide, top and bottom clamped to -200 and 5000.
void DrawTableFrameColors(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor light,
                          TColor dark);
// A table's raised (or sunken, the colours swapped) frame: the light edge is
// silver on a white document (or white window colour, or when printing), else
// the button highlight; the dark edge the button shadow; both black when
// printing to a device of one bit per pixel.
void DrawTableFrame(ICanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool raised,
                    TColor documentBackground);

// ---- images ----

// The masked image stretched from source to dest: the mask with colour-on-
// colour stretching, the image with halftone stretching.
void StretchMaskedDraw(ICanvas& canvas, const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source);
// Draws a slice of a GIF strip or any masked picture: masked when it is
// transparent and has a mask, else a plain (stretched when scaled) copy.
void DrawHtBitmap(ICanvas& canvas, const ThtBitmap& bitmap, const TRect& source, const TRect& dest);
// The stretch mode a picture of bitmapBits per pixel is drawn with on this
// canvas: halftone for a picture of 15 bits or more on a device of 8 bits or
// fewer, where colour-on-colour would band its colours; colour-on-colour
// otherwise.
TStretchMode HtBitmapStretchMode(ICanvas& canvas, int bitmapBits);
// Draws a picture already made on the canvas from source to dest in that
// mode: through mask when it is not 0, else a plain stretched copy.
void DrawHtBitmap(ICanvas& canvas, TBitmapId image, TBitmapId mask, int bitmapBits, const TRect& source,
                  const TRect& dest);
// The blit a TGIFImage draws its frames with on this canvas.
TGIFImage::TBlit CanvasBlit(ICanvas& canvas);

// The runs of pixels whose colour is not transparentColor, one rectangle of
// one pixel's height each, row by row.
std::vector<TRect> OpaqueRuns(const TDIBImage& bitmap, TColor transparentColor);
// The region of those runs; none (0) for a bitmap with no opaque pixel.
TRegionId RegionFromBitmap(ICanvas& canvas, const TDIBImage& bitmap, TColor transparentColor);

// The canvas's mapping from logical to device units, as the printing code
// set it: device = (logical - window origin) * viewport extent / window
// extent + viewport origin.
struct TCanvasMapping {
  TPoint WindowOrg;
  TSize WindowExt{1, 1};
  TPoint ViewportOrg;
  TSize ViewportExt{1, 1};
  TPoint ToDevice(int64_t x, int64_t y) const;
};

// Prints a bitmap stretched to (x, y, w, h), a plain copy, with the shared
// palette of an 8-bit screen selected.
void PrintDib(ICanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const TDIBImage& bitmap,
              const THtmlScreen& screen = HtmlScreen());
// Prints the slice source of a masked image to (x, y, w, h): the masked
// pixels blackened, the clip narrowed to the opaque pixels (scaled to the
// destination in device units through mapping, within the clip already
// set), the picture stretched with the shared palette, the clip restored.
void PrintMasked(ICanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const TDIBImage& image,
                 const TDIBImage& mask, const TRect& source, const TCanvasMapping& mapping,
                 const THtmlScreen& screen = HtmlScreen());

// ---- the device-independent copy of a bitmap ----

// A packed DIB: a 40-byte info header, a colour table of 2^bits entries of
// four bytes for 8 bits or fewer, and the rows bottom row first, each
// ((bits * width + 31) div 32) * 4 bytes. 32-bit pictures are kept as 24.
class TDib {
public:
  explicit TDib(const TDIBImage& image);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bpp_; }
  size_t RowSize() const { return rowSize_; }
  // The header and colour table (a BITMAPINFO).
  const std::vector<uint8_t>& Info() const { return info_; }
  const std::vector<uint8_t>& Bits() const { return bits_; }
  // The picture back as an image (top row first).
  TDIBImage ToImage() const;

private:
  int width_ = 0, height_ = 0, bpp_ = 0;
  size_t rowSize_ = 0;
  TPalette palette_;
  std::vector<uint8_t> info_, bits_;
};

}  // namespace sievra
