// The Win32 side of the image buffers: GDI bitmaps and palettes made from a
// TDIBImage, bitmaps read back into one, and colour reduction of GDI bitmaps.
#pragma once
#include <windows.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "html/DIBImage.h"

namespace sievra {

struct TGdiObjectDeleter {
  void operator()(void* h) const {
    if (h) DeleteObject(static_cast<HGDIOBJ>(h));
  }
};
using TGdiBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, TGdiObjectDeleter>;
using TGdiPalette = std::unique_ptr<std::remove_pointer_t<HPALETTE>, TGdiObjectDeleter>;

// A BITMAPINFO for the image (top row first) with its colour table: 2^bits
// entries for 8 bits or fewer.
std::vector<uint8_t> MakeBitmapInfo(const TDIBImage& image);
// A DIB section holding a copy of the image's pixels.
TGdiBitmap CreateDIBFromImage(const TDIBImage& image);
// A logical palette of the image's palette entries; none for an image without.
TGdiPalette CreatePaletteFromImage(const TDIBImage& image);
// The bitmap read as 24-bit rows (GetDIBits); "Bitmap image is not valid"
// when it cannot be read, "Failed to create DIB from Bitmap" when its bits
// cannot be had.
TDIBImage ImageFromBitmap(HBITMAP bitmap);
// The entries of a GDI palette.
TPalette PaletteEntries(HPALETTE palette);
// The system's stock default palette (20 colours).
TPalette StockDefaultPalette();

// A new bitmap for a screen of the given colour class: nothing for no bitmap
// or an empty one; a DIB section is reduced to 8 bits (ReduceBitmapColors of
// DitherUnit.h) with the shared palette; a device bitmap is copied as it is.
TGdiBitmap ReduceBitmapColors(HBITMAP bitmap, int colorClass, HPALETTE sharedPalette);

}  // namespace sievra
