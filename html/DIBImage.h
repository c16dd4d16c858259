// A device-independent bitmap held in plain memory: what the image decoders
// produce and what colour reduction reads and writes. Rows run top to bottom,
// each padded to a multiple of four bytes as in a Windows DIB; 24-bit pixels
// are blue, green, red; 32-bit pixels blue, green, red, unused. The Win32
// layer (DIBImageWin32.h) turns one into a GDI bitmap and palette.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace sievra {

// A colour as GDI keeps it: 0x00BBGGRR.
using TColor = uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
inline constexpr uint8_t ColorRed(TColor c) { return static_cast<uint8_t>(c); }
inline constexpr uint8_t ColorGreen(TColor c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t ColorBlue(TColor c) { return static_cast<uint8_t>(c >> 16); }

// The flag of a palette entry that must not be matched to another entry.
inline constexpr uint8_t pcNoCollapse = 0x04;

// One palette entry, laid out like GDI's PALETTEENTRY.
struct TPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
  friend bool operator==(const TPaletteEntry& a, const TPaletteEntry& b) {
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Flags == b.Flags;
  }
};
using TPalette = std::vector<TPaletteEntry>;

// An allocator whose plain resize leaves new elements uninitialised, for
// pixel buffers that a decoder writes whole.
template <class T>
struct TDefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TDefaultInitAllocator<U>;
  };
  TDefaultInitAllocator() = default;
  template <class U>
  TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};
using TPixelBuffer = std::vector<uint8_t, TDefaultInitAllocator<uint8_t>>;

// Bytes of one DIB row: ((width * bits + 31) div 32) * 4.
size_t DIBRowSize(int width, int bitsPerPixel);

class TDIBImage {
public:
  TDIBImage() = default;
  TDIBImage(int width, int height, int bitsPerPixel) { SetSize(width, height, bitsPerPixel); }

  // A zeroed image; bits per pixel 1, 4, 8, 24 or 32 (else "Invalid pixel
  // format"). The palette is left as it is.
  void SetSize(int width, int height, int bitsPerPixel);
  // The same, the bytes left as the memory held them: for a decoder that
  // writes every row or throws the image away.
  void SetSizeUninitialized(int width, int height, int bitsPerPixel);
  void Clear();

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bpp_; }
  size_t RowSize() const { return rowSize_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  // Row y, top row 0; "Scan line index out of range" outside the image.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  TPixelBuffer& Bits() { return data_; }
  const TPixelBuffer& Bits() const { return data_; }

  // The colour at (x, y); an index beyond the palette reads as black.
  TColor Pixel(int x, int y) const;

  // The colour table: 2^bits entries are used for 8 bits or fewer.
  TPalette Palette;
  // Drawn with TransparentColor left out, as a bitmap of the class layer is.
  bool Transparent = false;
  TColor TransparentColor = clNone;

private:
  int width_ = 0, height_ = 0, bpp_ = 0;
  size_t rowSize_ = 0;
  void Size(int width, int height, int bitsPerPixel, bool zeroed);
  TPixelBuffer data_;
};

}  // namespace sievra
