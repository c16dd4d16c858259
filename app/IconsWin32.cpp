#include "app/IconsWin32.h"

#include <cstdint>
#include <vector>

namespace sievra {

namespace {
// Badge colours (0x00RRGGBB) per Tag: normal blue, new mail green, possible
// spam amber, suspended grey, spam red, checking white.
const uint32_t kColours[7] = {0x3060C0, 0x3060C0, 0x20A040, 0xE0A020, 0x808080, 0xD02020, 0xF0F0F0};
}  // namespace

HICON MakeTrayIcon(int Tag) {
  const int n = 16;
  const uint32_t colour = kColours[(Tag >= 1 && Tag <= 6) ? Tag : 1];
  std::vector<uint32_t> pixels(n * n, 0);
  std::vector<uint8_t> mask(n * n / 8, 0xFF);  // 1 = transparent
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int d2 = dx * dx + dy * dy;
      if (d2 > n * n) continue;
      uint32_t c = d2 > (n - 3) * (n - 3) ? 0x202020 : colour;
      // The envelope: a white card with its flap.
      if (x >= 4 && x <= 11 && y >= 5 && y <= 10) {
        c = 0xFFFFFF;
        if (y - 5 == (x <= 7 ? x - 4 : 11 - x)) c = 0x404040;
        if (x == 4 || x == 11 || y == 5 || y == 10) c = 0x404040;
      }
      pixels[y * n + x] = 0xFF000000u | c;
      mask[(y * n + x) / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = n;
  bi.bV5Height = -n;
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_RGB;
  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colourBmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!colourBmp) return LoadIcon(nullptr, IDI_APPLICATION);
  memcpy(bits, pixels.data(), pixels.size() * 4);
  // Rows of a monochrome bitmap are padded to 16 bits: two bytes per row here.
  HBITMAP maskBmp = CreateBitmap(n, n, 1, 1, mask.data());
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = colourBmp;
  ii.hbmMask = maskBmp;
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(colourBmp);
  DeleteObject(maskBmp);
  return icon ? icon : LoadIcon(nullptr, IDI_APPLICATION);
}

}  // namespace sievra
