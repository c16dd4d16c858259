/*
 * Draws the tray and status icons pixel by pixel into a 16 x 16 colour array and a one-bit mask,
 * then turns the pair into an icon through IconFromPixels. Each painted pixel is written fully
 * opaque and has its mask bit cleared, and every other pixel stays transparent. FillStatusImages
 * adds the nine status pictures to an image list in index order.
 */
#include "app/IconsWin32.h"

#include <cstdint>
#include <vector>

namespace sievra {

namespace {
// Badge colours (0x00RRGGBB) per Tag: normal blue, new mail green, possible
// spam amber, suspended grey, spam red, checking white.
const uint32_t kColours[7] = {0x3060C0, 0x3060C0, 0x20A040, 0xE0A020, 0x808080, 0xD02020, 0xF0F0F0};
}  // namespace

namespace {
HICON IconFromPixels(const std::vector<uint32_t>& pixels, const std::vector<uint8_t>& mask, int n);
}  // namespace

HICON MakeTrayIcon(int Tag) {
  const int n = 16;
  // A Tag outside 1 to 6 falls back to Tag 1's colour.
  const uint32_t colour = kColours[(Tag >= 1 && Tag <= 6) ? Tag : 1];
  std::vector<uint32_t> pixels(n * n, 0);
  std::vector<uint8_t> mask(n * n / 8, 0xFF);  // 1 = transparent
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // dx and dy are twice the offset of the pixel's centre from the icon's centre, so d2 <= n*n
      // keeps a disc of radius 8; x = 0, y = 7 gives 225 + 1 = 226, inside. Past (n-3)^2 = 169 the
      // pixel belongs to the dark rim.
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int d2 = dx * dx + dy * dy;
      if (d2 > n * n) continue;
      uint32_t c = d2 > (n - 3) * (n - 3) ? 0x202020 : colour;
      // The envelope: a white card with its flap.
      if (x >= 4 && x <= 11 && y >= 5 && y <= 10) {
        c = 0xFFFFFF;
        // The flap is a V of single pixels from (4,5) down to (7,8), then from (8,8) back up to
        // (11,5).
        if (y - 5 == (x <= 7 ? x - 4 : 11 - x)) c = 0x404040;
        if (x == 4 || x == 11 || y == 5 || y == 10) c = 0x404040;
      }
      pixels[y * n + x] = 0xFF000000u | c;
      // Mask bits run from the high bit of each byte, and a 16-pixel row takes two bytes, so (y*16
      // + x)/8 is the pixel's byte.
      mask[(y * n + x) / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  return IconFromPixels(pixels, mask, n);
}

HICON MakeStatusIcon(int Index) {
  const int n = 16;
  std::vector<uint32_t> pixels(n * n, 0);
  std::vector<uint8_t> mask(n * n / 8, 0xFF);
  auto put = [&](int x, int y, uint32_t c) {
    pixels[y * n + x] = 0xFF000000u | c;
    mask[(y * n + x) / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  };
  // Handled before the 1 to 8 range, so the envelope below never draws index 7.
  if (Index == siAccountImage) {
    // The account: the tray badge.
    HICON badge = MakeTrayIcon(1);
    return badge;
  }
  // Index 0 and any index past 8 stay fully transparent.
  if (Index >= 1 && Index <= 8) {
    // A message: an envelope, tinted by its state.
    const uint32_t tint[9] = {0, 0xFFFFFF, 0xE8E8E8, 0xF0B0B0, 0xF0D0A0, 0xC8F0C8, 0xFFFFFF, 0, 0xF8E0A0};
    for (int y = 3; y <= 12; ++y)
      for (int x = 1; x <= 14; ++x) {
        uint32_t c = tint[Index];
        if (x == 1 || x == 14 || y == 3 || y == 12) c = 0x404040;
        else if (y - 3 == (x <= 7 ? x - 1 : 14 - x) && y <= 9) c = 0x606060;
        put(x, y, c);
      }
    if (Index == 1) {  // killed: a red cross over it
      // Each arm is two pixels wide: the diagonal from (6,6) to (14,14), or from (14,6) to (6,14),
      // plus a neighbour one column over for the first eight steps.
      for (int i = 0; i < 9; ++i) {
        put(6 + i, 6 + i, 0xD02020);
        put(14 - i, 6 + i, 0xD02020);
        if (i < 8) put(7 + i, 6 + i, 0xD02020), put(13 - i, 6 + i, 0xD02020);
      }
    } else if (Index == 5) {  // friend: a green dot
      for (int y = 9; y <= 14; ++y)
        for (int x = 9; x <= 14; ++x)
          if ((2 * x - 23) * (2 * x - 23) + (2 * y - 23) * (2 * y - 23) <= 36) put(x, y, 0x20A040);
    }
  }
  return IconFromPixels(pixels, mask, n);
}

void FillStatusImages(TImageList& Images) {
  // Nine icons, 0 to siAccountImage + 1. AddIcon must keep its own copy, because each icon is
  // destroyed right after it is added.
  for (int i = 0; i <= siAccountImage + 1; ++i) {
    HICON icon = MakeStatusIcon(i);
    Images.AddIcon(icon);
    DestroyIcon(icon);
  }
}

namespace {
HICON IconFromPixels(const std::vector<uint32_t>& pixels, const std::vector<uint8_t>& mask, int n) {
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = n;
  // A negative height makes the DIB top-down, so row 0 of pixels is the icon's top row.
  bi.bV5Height = -n;
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_RGB;
  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colourBmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  // On failure the stock application icon is returned instead of nullptr.
  if (!colourBmp) return LoadIcon(nullptr, IDI_APPLICATION);
  memcpy(bits, pixels.data(), pixels.size() * 4);
  // Rows of a monochrome bitmap are padded to 16 bits: two bytes per row here.
  HBITMAP maskBmp = CreateBitmap(n, n, 1, 1, mask.data());
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = colourBmp;
  ii.hbmMask = maskBmp;
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it succeeded.
  DeleteObject(colourBmp);
  DeleteObject(maskBmp);
  return icon ? icon : LoadIcon(nullptr, IDI_APPLICATION);
}
}  // namespace

}  // namespace sievra
