// Test-side BMP and JPEG making: BMP files of every header kind and depth
// written byte by byte, JPEG files written by libjpeg itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "html/DIBImage.h"

namespace sievra::test {

struct TBmpSpec {
  int HeaderSize = 40;      // 12, 40, 52, 56, 108, 124
  int Width = 1, Height = 1;
  bool TopDown = false;
  int Bits = 24;
  uint32_t Compression = 0;
  std::vector<TColor> Palette;  // written as given
  uint32_t ColorsUsed = 0;
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;  // written for bit fields
  std::string Bits_;        // pixel data as stored (rows bottom-up unless TopDown)
};
std::string BuildBmp(const TBmpSpec& spec);

// Rows of packed pixels for uncompressed depths: value(x, y) gives the index
// or the packed pixel of each picture row y (top row 0), bottom-up as BMP
// stores them unless topDown.
template <typename F>
std::string BmpRows(int w, int h, int bits, bool topDown, F value) {
  std::string s;
  const size_t stride = size_t((uint64_t(w) * bits + 31) / 32 * 4);
  for (int k = 0; k < h; ++k) {
    int y = topDown ? k : h - 1 - k;
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      uint32_t v = value(x, y);
      if (bits < 8) {
        int per = 8 / bits;
        row[size_t(x / per)] = char(uint8_t(row[size_t(x / per)]) | (v << (8 - bits * (x % per + 1))));
      } else {
        for (int b = 0; b < bits / 8; ++b) row[size_t(x * (bits / 8) + b)] = char((v >> (8 * b)) & 0xFF);
      }
    }
    s += row;
  }
  return s;
}

struct TJpegSpec {
  int Width = 16, Height = 16;
  int Components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool Ycck = false;   // store four components as YCCK
  bool Progressive = false;
  int RestartRows = 0;
  int Quality = 90;
  bool Adobe = true;   // an Adobe marker (inverted CMYK as Adobe writes it)
};
// The picture: as many samples per pixel as the fixture's Components.
std::vector<uint8_t> JpegSamples(const TJpegSpec& spec);
std::string BuildJpeg(const TJpegSpec& spec, const std::vector<uint8_t>& samples);
// libjpeg alone: the decoded picture as blue, green, red rows (no padding).
// Empty when libjpeg fails.
std::vector<uint8_t> LibjpegDecodeBGR(const std::string& file, int& width, int& height);

}  // namespace sievra::test
