#include "html/BMPImage.h"

#include <algorithm>
#include <cstring>

#include "html/HtmlLimits.h"
#include "rtl/Exceptions.h"

namespace sievra {

namespace {

[[noreturn]] void Invalid() { throw Exception(sDIBInvalidBitmap); }

uint32_t U16(std::string_view d, size_t at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t U32(std::string_view d, size_t at) { return U16(d, at) | U16(d, at + 2) << 16; }

// A colour channel described by a mask: where it sits and how wide it is.
struct TChannel {
  int Shift = 0, Bits = 0;
  explicit TChannel(uint32_t mask = 0) {
    if (!mask) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++Shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++Bits;
    }
  }
  uint8_t Get(uint32_t v) const {
    if (Bits == 0) return 0;
    uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    uint32_t x = (v >> Shift) & max;
    return static_cast<uint8_t>(uint64_t(x) * 255 / max);
  }
};

enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3, biAlphaBitFields = 6 };

void SetIndex(TDIBImage& img, int x, int y, uint8_t v) {
  if (x < 0 || x >= img.Width() || y < 0 || y >= img.Height()) return;
  uint8_t* row = img.ScanLine(y);
  if (img.BitsPerPixel() == 8) {
    row[x] = v;
  } else {  // 4 bits
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  }
}

// RLE8 or RLE4 into an index image; rows run bottom-up in the file. A
// damaged stream ends the picture where it breaks.
void DecodeRLE(std::string_view src, bool four, TDIBImage& img) {
  const int w = img.Width(), h = img.Height();
  int x = 0, y = 0;  // y counts from the bottom
  size_t i = 0;
  auto put = [&](uint8_t v) {
    SetIndex(img, x, h - 1 - y, v);
    ++x;
  };
  while (i + 1 < src.size() && y < h) {
    uint8_t n = uint8_t(src[i]), v = uint8_t(src[i + 1]);
    i += 2;
    if (n > 0) {
      // A run: n pixels, RLE4 alternating the two nibbles. Past the row's end
      // nothing more is drawn.
      for (int k = 0; k < n && x < w; ++k) put(four ? ((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta
      if (i + 1 >= src.size()) return;
      x += uint8_t(src[i]);
      y += uint8_t(src[i + 1]);
      i += 2;
    } else {  // v literal pixels, padded to a 16-bit boundary
      size_t bytes = four ? (size_t(v) + 1) / 2 : v;
      if (src.size() - i < bytes) return;
      for (int k = 0; k < v; ++k) {
        uint8_t b = uint8_t(src[i + (four ? size_t(k) / 2 : size_t(k))]);
        if (x < w) put(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

}  // namespace

TDIBImage LoadBMPImage(std::string_view d) {
  if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') Invalid();
  const uint32_t offBits = U32(d, 10);
  const uint32_t hsize = U32(d, 14);
  if (hsize < 12 || hsize > d.size() - 14) Invalid();
  int64_t width, height;
  uint32_t planes, bpp, compression = biRGB, clrUsed = 0;
  bool core = hsize < 40;
  if (core) {  // BITMAPCOREHEADER (and short OS/2 forms)
    if (hsize != 12) Invalid();
    width = U16(d, 18);
    height = int16_t(U16(d, 20));
    planes = U16(d, 22);
    bpp = U16(d, 24);
  } else {
    width = int32_t(U32(d, 18));
    height = int32_t(U32(d, 22));
    planes = U16(d, 26);
    bpp = U16(d, 28);
    compression = U32(d, 30);
    clrUsed = U32(d, 46);
    // OS/2 2.x headers (16..64 bytes, not a Windows size) number compression
    // the same for RLE; their Huffman and 24-bit RLE are refused below.
  }
  (void)planes;
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > MaxImageDimension || height > MaxImageDimension ||
      uint64_t(width) * uint64_t(height) > MaxImagePixels)
    Invalid();

  // Masks: after the info header for bit fields, or inside V2 and later.
  uint32_t rMask = 0, gMask = 0, bMask = 0;
  size_t tableAt = 14 + hsize;
  if (compression == biBitFields || compression == biAlphaBitFields) {
    if (bpp != 16 && bpp != 32) Invalid();
    if (hsize >= 52) {
      rMask = U32(d, 54);
      gMask = U32(d, 58);
      bMask = U32(d, 62);
    } else {
      size_t n = compression == biAlphaBitFields ? 16 : 12;
      if (d.size() - tableAt < n) Invalid();
      rMask = U32(d, tableAt);
      gMask = U32(d, tableAt + 4);
      bMask = U32(d, tableAt + 8);
      tableAt += n;
    }
  } else if (bpp == 16) {
    rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F;
  } else if (bpp == 32) {
    rMask = 0xFF0000, gMask = 0x00FF00, bMask = 0x0000FF;
  }
  if (compression == biRLE8 && bpp != 8) Invalid();
  if (compression == biRLE4 && bpp != 4) Invalid();
  if (compression != biRGB && compression != biRLE8 && compression != biRLE4 &&
      compression != biBitFields && compression != biAlphaBitFields)
    Invalid();
  if (compression != biRGB && compression != biBitFields && compression != biAlphaBitFields && topDown)
    Invalid();

  const int w = int(width), h = int(height);
  TDIBImage img;
  switch (bpp) {
    case 1: img.SetSize(w, h, 1); break;
    case 2:
    case 4: img.SetSize(w, h, 4); break;
    case 8: img.SetSize(w, h, 8); break;
    case 16:
    case 24:
    case 32: img.SetSize(w, h, 24); break;
    default: Invalid();
  }

  if (bpp <= 8) {
    // The palette: as many entries as the file says (2^bits at most, all of
    // them when it says 0), the rest black.
    const size_t entry = core ? 3 : 4;
    size_t count = size_t(1) << bpp;
    if (clrUsed > 0 && clrUsed < count) count = clrUsed;
    img.Palette.assign(size_t(1) << img.BitsPerPixel(), TPaletteEntry{});
    for (size_t k = 0; k < count && tableAt + (k + 1) * entry <= d.size(); ++k) {
      size_t at = tableAt + k * entry;
      img.Palette[k] = TPaletteEntry{uint8_t(d[at + 2]), uint8_t(d[at + 1]), uint8_t(d[at]), 0};
    }
    tableAt += count * entry;
  }

  // The bits start where the file header says when that lies inside the
  // file, else right after the colour table.
  size_t bitsAt = offBits >= 14 + hsize && offBits < d.size() ? offBits : tableAt;
  if (bitsAt >= d.size()) Invalid();
  std::string_view bits = d.substr(bitsAt);

  if (compression == biRLE8 || compression == biRLE4) {
    DecodeRLE(bits, compression == biRLE4, img);
    return img;
  }

  const size_t stride = size_t((uint64_t(w) * bpp + 31) / 32 * 4);
  const TChannel red(rMask), green(gMask), blue(bMask);
  for (int row = 0; row < h; ++row) {
    const size_t at = size_t(row) * stride;
    // Rows the file does not hold stay black.
    if (at >= bits.size()) break;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(bits.data()) + at;
    const size_t have = std::min(stride, bits.size() - at);
    uint8_t* out = img.ScanLine(topDown ? row : h - 1 - row);
    switch (bpp) {
      case 1:
      case 4:
      case 8:
      case 24:
        std::memcpy(out, s, std::min(have, img.RowSize()));
        break;
      case 2:
        for (int x = 0; x < w && size_t(x / 4) < have; ++x) {
          uint8_t v = (s[x / 4] >> (6 - 2 * (x & 3))) & 3;
          SetIndex(img, x, topDown ? row : h - 1 - row, v);
        }
        break;
      case 16:
        for (int x = 0; x < w && size_t(x) * 2 + 2 <= have; ++x) {
          uint32_t v = uint32_t(s[2 * x]) | uint32_t(s[2 * x + 1]) << 8;
          out[3 * x] = blue.Get(v);
          out[3 * x + 1] = green.Get(v);
          out[3 * x + 2] = red.Get(v);
        }
        break;
      case 32:
        for (int x = 0; x < w && size_t(x) * 4 + 4 <= have; ++x) {
          uint32_t v = uint32_t(s[4 * x]) | uint32_t(s[4 * x + 1]) << 8 | uint32_t(s[4 * x + 2]) << 16 |
                       uint32_t(s[4 * x + 3]) << 24;
          out[3 * x] = blue.Get(v);
          out[3 * x + 1] = green.Get(v);
          out[3 * x + 2] = red.Get(v);
        }
        break;
    }
  }
  return img;
}

}  // namespace sievra
