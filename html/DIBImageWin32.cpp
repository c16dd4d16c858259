/*
 * Bridges TDIBImage and GDI. MakeBitmapInfo describes an image in the same top-down,
 * four-byte-padded layout its buffer already has, so CreateDIBFromImage can copy the buffer whole.
 * ImageFromBitmap goes the other way through GetDIBits at 24 bits. ReduceBitmapColors chains the
 * two around the reducer of DitherUnit, passing it palettes read back by PaletteEntries.
 */
#include "html/DIBImageWin32.h"

#include <cstring>

#include "html/DitherUnit.h"

namespace sievra {

std::vector<uint8_t> MakeBitmapInfo(const TDIBImage& image) {
  const int bits = image.BitsPerPixel();
  // Indexed formats get a full table of 2^bits entries, and positions past the image's palette
  // stay zero, black; 24 and 32 bits get no table.
  const int colors = bits <= 8 ? 1 << bits : 0;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * colors, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = image.Width();
  h->biHeight = -image.Height();  // top row first, as the buffer holds it
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bits);
  h->biCompression = BI_RGB;
  h->biSizeImage = static_cast<DWORD>(image.RowSize() * size_t(image.Height()));
  h->biClrUsed = static_cast<DWORD>(colors);
  auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < colors && size_t(i) < image.Palette.size(); ++i) {
    const TPaletteEntry& e = image.Palette[i];
    table[i] = RGBQUAD{e.Blue, e.Green, e.Red, 0};
  }
  return info;
}

TGdiBitmap CreateDIBFromImage(const TDIBImage& image) {
  if (image.Empty()) throw GIFException(sDIBInvalidBitmap);
  std::vector<uint8_t> info = MakeBitmapInfo(image);
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h || !bits) throw GIFException(sDIBNoMemory);
  // The handle is owned from here on, so it is deleted should anything after this throw.
  TGdiBitmap result(h);
  // Finishes GDI's queued work on the section before its bits are written directly.
  GdiFlush();
  // Both sides have the same width, bits, row padding and top-first order, so one copy of RowSize
  // times Height moves every row.
  std::memcpy(bits, image.Bits().data(), image.RowSize() * size_t(image.Height()));
  return result;
}

TGdiPalette CreatePaletteFromImage(const TDIBImage& image) {
  if (image.Palette.empty()) return nullptr;
  const size_t n = std::min<size_t>(image.Palette.size(), 256);
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * n, 0);
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  // 0x300 is the LOGPALETTE version CreatePalette expects. At most 256 entries are passed, and
  // each entry's Flags go through as peFlags.
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  for (size_t i = 0; i < n; ++i) {
    const TPaletteEntry& e = image.Palette[i];
    lp->palPalEntry[i] = PALETTEENTRY{e.Red, e.Green, e.Blue, e.Flags};
  }
  return TGdiPalette(CreatePalette(lp));
}

TPalette PaletteEntries(HPALETTE palette) {
  TPalette out;
  if (!palette) return out;
  WORD count = 0;
  // For a palette, GetObject writes only the WORD count of its entries; a failure or a count of
  // zero yields an empty palette.
  if (!GetObjectA(palette, sizeof count, &count) || count == 0) return out;
  std::vector<PALETTEENTRY> entries(count);
  UINT got = GetPaletteEntries(palette, 0, count, entries.data());
  for (UINT i = 0; i < got; ++i) out.push_back({entries[i].peRed, entries[i].peGreen, entries[i].peBlue, entries[i].peFlags});
  return out;
}

TPalette StockDefaultPalette() { return PaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE))); }

TDIBImage ImageFromBitmap(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
    throw GIFException(sDIBInvalidBitmap);
  TDIBImage image;
  image.SetSize(bm.bmWidth, bm.bmHeight, 24);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(nullptr);
  // The negative height asks for top-down rows and both layouts pad rows to four bytes, so
  // GetDIBits fills the image buffer directly; any short row count is an error.
  int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), image.Bits().data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (rows != bm.bmHeight) throw GIFException(sDIBCreateFailed);
  return image;
}

TGdiBitmap ReduceBitmapColors(HBITMAP bitmap, int colorClass, HPALETTE sharedPalette) {
  if (!bitmap) return nullptr;
  DIBSECTION ds{};
  // GetObject returns sizeof(DIBSECTION) only for a DIB section. A device bitmap returns the
  // smaller BITMAP size and goes to the plain copy below.
  int got = GetObjectA(bitmap, sizeof ds, &ds);
  if (!got || ds.dsBm.bmWidth <= 0 || ds.dsBm.bmHeight <= 0) return nullptr;
  if (got != sizeof(DIBSECTION) || !ds.dsBm.bmBits) {
    // A device bitmap already has the screen's format.
    return TGdiBitmap(static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)));
  }
  // The section is read back as 24-bit pixels whatever its own format, so the reducer sees one
  // layout. The stock default palette is the system palette used for colour classes below 8.
  TDIBImage source = ImageFromBitmap(bitmap);
  std::optional<TDIBImage> reduced =
      sievra::ReduceBitmapColors(source, colorClass, PaletteEntries(sharedPalette), StockDefaultPalette());
  if (!reduced) return nullptr;
  return CreateDIBFromImage(*reduced);
}

}  // namespace sievra
