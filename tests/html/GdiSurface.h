// A 24-bit memory bitmap with its device context, for the GDI tests of the
// HTML engine: pixels read back, the whole picture as an image.
#pragma once
#include <windows.h>

#include <cstring>

#include "html/DIBImage.h"

namespace sievra::testing {

struct TMemorySurface {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int w, h;
  TMemorySurface(int width, int height) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    old = SelectObject(dc, bmp);
  }
  ~TMemorySurface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  TMemorySurface(const TMemorySurface&) = delete;
  TMemorySurface& operator=(const TMemorySurface&) = delete;
  size_t Stride() const { return size_t((w * 3 + 3) & ~3); }
  TColor At(int x, int y) {
    GdiFlush();
    const uint8_t* px = bits + size_t(y) * Stride() + size_t(x) * 3;
    return RGBColor(px[2], px[1], px[0]);
  }
  // Copies the screen from (left, top) (a shown window's picture).
  void CopyFromScreen(int left, int top) {
    HDC screen = GetDC(nullptr);
    BitBlt(dc, 0, 0, w, h, screen, left, top, SRCCOPY);
    ReleaseDC(nullptr, screen);
  }
  // The picture as a 24-bit image, top row first.
  TDIBImage Image() {
    GdiFlush();
    TDIBImage img(w, h, 24);
    for (int y = 0; y < h; ++y) std::memcpy(img.ScanLine(y), bits + size_t(y) * Stride(), size_t(w) * 3);
    return img;
  }
};

}  // namespace sievra::testing
