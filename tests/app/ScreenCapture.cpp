// Screen capture for the tests that leave pictures for a person to look at.
#include "tests/app/ScreenCapture.h"

#include <zlib.h>

#include <cstdio>

namespace sievra::test {

namespace {
// Appends v as four bytes, most significant first, the byte order PNG uses for chunk lengths,
// sizes and CRCs; 0x0000010A gives the bytes 00 00 01 0A.
void PutBE32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Writes one PNG chunk: the data length, the four-letter type, the data, then a CRC computed over
// type and data together but not over the length, as the PNG format requires.
void PngChunk(std::string& png, const char* type, const std::string& data) {
  PutBE32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  PutBE32(png, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace

std::vector<uint32_t> ScreenArea(const RECT& Area) {
  const int w = Area.right - Area.left, h = Area.bottom - Area.top;
  // An empty or inverted rectangle yields an empty vector without touching GDI.
  if (w <= 0 || h <= 0) return {};
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height asks for a top-down DIB, so row 0 of bits is the top row of the area, the
  // order WritePng expects.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> pixels;
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    if (BitBlt(mem, 0, 0, w, h, screen, Area.left, Area.top, SRCCOPY)) {
      // GDI may batch the BitBlt; flushing makes sure the pixels are in bits before they are read
      // through the pointer.
      GdiFlush();
      const auto* px = static_cast<const uint32_t*>(bits);
      // In a 32-bit BI_RGB DIB each pixel read as a little-endian uint32_t is 0x00RRGGBB. A failed
      // BitBlt leaves the vector empty.
      pixels.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    // The bitmap is selected out before DeleteObject, since GDI does not delete an object still
    // selected into a DC.
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return pixels;
}

bool WritePng(const std::string& File, const std::vector<uint32_t>& Pixels, int W, int H) {
  // A size mismatch, including the empty vector of a failed ScreenArea, returns false instead of
  // reading past the end.
  if (W <= 0 || H <= 0 || Pixels.size() != static_cast<size_t>(W) * static_cast<size_t>(H)) return false;
  std::string raw;
  // Each row is one filter byte plus three bytes per pixel, the top byte being dropped; W=2, H=1
  // gives 1 + 6 = 7 bytes.
  raw.reserve(static_cast<size_t>(H) * (static_cast<size_t>(W) * 3 + 1));
  for (int y = 0; y < H; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < W; ++x) {
      const uint32_t p = Pixels[static_cast<size_t>(y) * W + x];
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  // compressBound gives room for the worst case. compress writes a zlib stream, which is the form
  // IDAT data takes, and shrinks n to the length actually written.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string z(n, '\0');
  if (compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
               static_cast<uLong>(raw.size())) != Z_OK)
    return false;
  z.resize(n);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(W));
  PutBE32(ihdr, static_cast<uint32_t>(H));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", "");
  FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The file counts as written only if every byte went out and the close succeeded too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace sievra::test
