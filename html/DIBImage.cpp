/*
 * Sizes, reads and clears the in-memory DIB. SetSize and SetSizeUninitialized share one sizing
 * step that checks the format and the byte count before it replaces the buffer. ScanLine is the
 * one place rows are addressed, so Pixel's bounds checks rest on it.
 */
#include "html/DIBImage.h"

#include "rtl/Exceptions.h"

namespace sievra {

// The bits of a row are rounded up to whole 32-bit words, and 64-bit arithmetic keeps the product
// from overflowing int. For width 3 at 24 bits: (72 + 31) / 32 * 4 = 12 bytes.
size_t DIBRowSize(int width, int bitsPerPixel) {
  if (width <= 0 || bitsPerPixel <= 0) return 0;
  return static_cast<size_t>((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4);
}

void TDIBImage::SetSize(int width, int height, int bitsPerPixel) { Size(width, height, bitsPerPixel, true); }

void TDIBImage::SetSizeUninitialized(int width, int height, int bitsPerPixel) {
  Size(width, height, bitsPerPixel, false);
}

void TDIBImage::Size(int width, int height, int bitsPerPixel, bool zeroed) {
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 &&
      bitsPerPixel != 32)
    throw Exception(sDIBInvalidPixelFormat);
  if (width < 0 || height < 0) throw Exception(sDIBInvalidBitmap);
  size_t row = DIBRowSize(width, bitsPerPixel);
  uint64_t total = static_cast<uint64_t>(row) * static_cast<uint64_t>(height);
  // A buffer of more than half the address space is refused as out of memory before any allocation
  // is tried.
  if (total > SIZE_MAX / 2) throw Exception(sDIBNoMemory);
  if (zeroed) {
    data_.assign(static_cast<size_t>(total), 0);
  } else {
    // Clearing first makes resize create every element afresh, and the default-init allocator
    // leaves those bytes unwritten.
    data_.clear();
    data_.resize(static_cast<size_t>(total));
  }
  // The dimensions change only after the buffer is made, so a throw above leaves the old width,
  // height and format in place.
  width_ = width;
  height_ = height;
  bpp_ = bitsPerPixel;
  rowSize_ = row;
}

void TDIBImage::Clear() {
  width_ = height_ = bpp_ = 0;
  rowSize_ = 0;
  data_.clear();
  Palette.clear();
  Transparent = false;
  TransparentColor = clNone;
}

uint8_t* TDIBImage::ScanLine(int y) {
  if (y < 0 || y >= height_) throw Exception(sDIBScanLineRange);
  return data_.data() + static_cast<size_t>(y) * rowSize_;
}

const uint8_t* TDIBImage::ScanLine(int y) const {
  if (y < 0 || y >= height_) throw Exception(sDIBScanLineRange);
  return data_.data() + static_cast<size_t>(y) * rowSize_;
}

TColor TDIBImage::Pixel(int x, int y) const {
  if (x < 0 || x >= width_) throw Exception(sDIBScanLineRange);
  const uint8_t* row = ScanLine(y);
  unsigned index;
  switch (bpp_) {
    // At one bit per pixel the leftmost pixel is the high bit, so x = 10 reads byte 1, bit 5. At
    // four bits the even pixel is the high nibble.
    case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
    case 4: index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
    case 8: index = row[x]; break;
    case 24: return RGBColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    default: return RGBColor(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
  }
  if (index >= Palette.size()) return 0;
  const TPaletteEntry& e = Palette[index];
  return RGBColor(e.Red, e.Green, e.Blue);
}

}  // namespace sievra
