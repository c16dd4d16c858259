/*
 * Builds PNG byte streams for tests from seeded pseudo-random samples, so equal arguments always
 * give equal files. MakeSamples fills a TSampleImage, FilteredImageData packs each row (per Adam7
 * pass when interlaced) and applies a rotating row filter, Deflate compresses that with zlib, and
 * BuildPng wraps it in the signature, IHDR, optional gAMA, PLTE and tRNS chunks, the caller's
 * extra chunks, one or more IDAT chunks and IEND. The PngSuite helpers locate the cached suite
 * through the environment.
 */
#include "tests/html/PngTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

// PNG color types: 2 (RGB) has 3 samples, 4 (grey and alpha) 2, 6 (RGBA) 4; grey, palette and any
// other value give 1.
int TSampleImage::Channels() const {
  switch (ColorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

namespace {
// Linear congruential step modulo 2^32; the low 8 bits are dropped because they repeat with short
// periods in such a generator.
uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}
}  // namespace

TSampleImage MakeSamples(uint32_t w, uint32_t h, int colorType, int depth, uint32_t seed, int indexLimit) {
  TSampleImage img;
  img.Width = w;
  img.Height = h;
  img.ColorType = colorType;
  img.Depth = depth;
  img.Samples.resize(size_t(w) * h * img.Channels());
  uint32_t s = seed * 2654435761u + 17;
  // Samples are reduced modulo limit, so depth 2 gives 0..3; palette images also stay below
  // indexLimit, e.g. depth 8 with indexLimit 10 gives 0..9.
  uint32_t limit = depth == 16 ? 65536u : 1u << depth;
  if (colorType == 3) limit = std::min<uint32_t>(limit, uint32_t(indexLimit));
  for (auto& v : img.Samples) v = static_cast<uint16_t>(Next(s) % limit);
  return img;
}

std::vector<TRGB> MakePalette(int n, uint32_t seed) {
  std::vector<TRGB> p(n);
  uint32_t s = seed + 99;
  for (auto& e : p) e = {uint8_t(Next(s)), uint8_t(Next(s)), uint8_t(Next(s))};
  return p;
}

std::string BE32Bytes(uint32_t v) {
  std::string s(4, '\0');
  // Big-endian: 0x01020304 becomes bytes 01 02 03 04.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string PngChunk(const std::string& type, const std::string& data) {
  // The CRC covers type and data but not the length field, while the length counts only the data.
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BE32Bytes(static_cast<uint32_t>(data.size())) + body + BE32Bytes(static_cast<uint32_t>(crc));
}

// Compression and filter method are both 0, the only values PNG defines.
std::string PngIHDRData(uint32_t w, uint32_t h, int depth, int colorType, int interlace) {
  std::string d = BE32Bytes(w) + BE32Bytes(h);
  d.push_back(static_cast<char>(depth));
  d.push_back(static_cast<char>(colorType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<char>(interlace));
  return d;
}

namespace {

struct TPassDef {
  uint32_t x0, y0, dx, dy;
};
// Adam7 passes in order, as start column, start row, column step and row step.
const TPassDef kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// a is the byte one pixel left, b the byte above, c the one above-left; 3 is the floored average,
// 4 is Paeth with ties going to a, then b.
int Predict(int filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      if (pa <= pb && pa <= pc) return a;
      if (pb <= pc) return b;
      return c;
    }
    default: return 0;
  }
}

// Packs the samples of the given pixels into one row of bytes.
std::vector<uint8_t> PackRow(const TSampleImage& img, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count) {
  const int ch = img.Channels();
  // Rows round up to whole bytes: 5 one-bit grey pixels take 5 bits, so 1 byte.
  const size_t bits = size_t(count) * ch * img.Depth;
  std::vector<uint8_t> row((bits + 7) / 8, 0);
  size_t bit = 0;
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < ch; ++c) {
      uint16_t v = img.At(x0 + i * dx, y, c);
      if (img.Depth == 16) {
        row[bit / 8] = static_cast<uint8_t>(v >> 8);
        row[bit / 8 + 1] = static_cast<uint8_t>(v);
      } else if (img.Depth == 8) {
        row[bit / 8] = static_cast<uint8_t>(v);
      } else {
        // Sub-byte samples pack from the high bit down: depth 2 at bit 4 shifts left by 2.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - img.Depth - bit % 8));
      }
      bit += img.Depth;
    }
  return row;
}

}  // namespace

std::string FilteredImageData(const TSampleImage& img, bool interlace, int filterSeed) {
  std::string out;
  // Distance to the left neighbour in bytes; pixels under a byte still count as 1.
  const int bpp = std::max(1, img.Channels() * img.Depth / 8);
  const int passes = interlace ? 7 : 1;
  // The row counter runs on across passes, so filters keep rotating through all five.
  int rowNumber = filterSeed;
  for (int p = 0; p < passes; ++p) {
    TPassDef ps = interlace ? kPasses[p] : TPassDef{0, 0, 1, 1};
    // Pass width is ceil((Width - x0) / dx): width 5 in pass 2 gives 1, width 4 gives 0 and the
    // pass writes no rows, as PNG requires.
    uint32_t w = img.Width > ps.x0 ? (img.Width - ps.x0 + ps.dx - 1) / ps.dx : 0;
    uint32_t h = img.Height > ps.y0 ? (img.Height - ps.y0 + ps.dy - 1) / ps.dy : 0;
    if (w == 0 || h == 0) continue;
    std::vector<uint8_t> prev;
    for (uint32_t j = 0; j < h; ++j) {
      std::vector<uint8_t> row = PackRow(img, ps.y0 + j * ps.dy, ps.x0, ps.dx, w);
      // Each pass starts with an all-zero row above, as a decoder assumes.
      if (prev.empty()) prev.assign(row.size(), 0);
      int filter = rowNumber++ % 5;
      out.push_back(static_cast<char>(filter));
      for (size_t i = 0; i < row.size(); ++i) {
        int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = prev[i], c = i >= size_t(bpp) ? prev[i - bpp] : 0;
        // The difference wraps modulo 256 through the char cast.
        out.push_back(static_cast<char>(row[i] - Predict(filter, a, b, c)));
      }
      prev = row;
    }
  }
  return out;
}

std::string Deflate(const std::string& raw, int level) {
  // compressBound gives the worst case; compress2 sets size to the real length, and the buffer is
  // trimmed to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

std::string BuildPng(const TSampleImage& img, const TPngOptions& o) {
  std::string png = PngSignature();
  png += PngChunk("IHDR", PngIHDRData(img.Width, img.Height, img.Depth, img.ColorType, o.Interlace ? 1 : 0));
  if (o.Gamma) png += PngChunk("gAMA", BE32Bytes(o.Gamma));
  if (!o.Palette.empty()) {
    std::string d;
    for (const TRGB& e : o.Palette) {
      d.push_back(static_cast<char>(e.R));
      d.push_back(static_cast<char>(e.G));
      d.push_back(static_cast<char>(e.B));
    }
    png += PngChunk("PLTE", d);
  }
  if (!o.Transparency.empty()) png += PngChunk("tRNS", o.Transparency);
  png += o.BeforeIDAT;
  std::string z = Deflate(FilteredImageData(img, o.Interlace, static_cast<int>(img.Width + img.Height)));
  // With SplitIDAT 0 the whole stream goes in one chunk; the n == 0 test still writes one IDAT for
  // an empty stream, and BetweenIDAT follows only the first.
  size_t piece = o.SplitIDAT ? o.SplitIDAT : z.size();
  for (size_t at = 0, n = 0; at < z.size() || n == 0; at += piece, ++n) {
    png += PngChunk("IDAT", z.substr(at, piece));
    if (n == 0) png += o.BetweenIDAT;
  }
  if (o.WriteIEND) png += PngChunk("IEND", "");
  return png;
}

std::string PngSuiteFolder() {
  std::string p = EnvOr("SIEVRA_CACHE", "/work/main/.cache") + "/pngsuite";
#if defined(_WIN32)
  // On Windows a POSIX absolute path gets drive Z: and backslashes.
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
#endif
  return p;
}

std::vector<std::string> PngSuiteFiles() {
  std::vector<std::string> files = ListFiles(PngSuiteFolder(), "*.png");
  // Sorted so test order does not depend on the directory listing.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace sievra::test
