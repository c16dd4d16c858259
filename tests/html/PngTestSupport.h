// Test-side PNG making: a small encoder of its own (zlib's CRC and deflate,
// every row filter, Adam7) so that fixtures can show cases PngSuite does not.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sievra::test {

// Raw samples of an image: Channels values per pixel, each below 2^Depth.
struct TSampleImage {
  uint32_t Width = 0, Height = 0;
  int ColorType = 0, Depth = 8;
  std::vector<uint16_t> Samples;
  int Channels() const;
  uint16_t& At(uint32_t x, uint32_t y, int c) { return Samples[(size_t(y) * Width + x) * Channels() + c]; }
  uint16_t At(uint32_t x, uint32_t y, int c) const { return Samples[(size_t(y) * Width + x) * Channels() + c]; }
};

// Deterministic pseudo-random samples; palette indexes stay below indexLimit.
TSampleImage MakeSamples(uint32_t w, uint32_t h, int colorType, int depth, uint32_t seed, int indexLimit = 256);

struct TRGB {
  uint8_t R, G, B;
};

std::string PngSignature();
std::string PngChunk(const std::string& type, const std::string& data);
std::string PngIHDRData(uint32_t w, uint32_t h, int depth, int colorType, int interlace);
std::string BE32Bytes(uint32_t v);

// The filtered, uncompressed image data: filter type (row number + seed) mod 5
// for each row, so every filter meets every pixel size.
std::string FilteredImageData(const TSampleImage& img, bool interlace, int filterSeed = 0);
std::string Deflate(const std::string& raw, int level = 6);

struct TPngOptions {
  bool Interlace = false;
  uint32_t Gamma = 0;             // gAMA value; 0 writes none
  std::vector<TRGB> Palette;      // PLTE, written when not empty
  std::string Transparency;       // tRNS data, written when not empty
  size_t SplitIDAT = 0;           // IDAT chunk size; 0 gives one chunk
  std::string BeforeIDAT;         // whole chunks put before the first IDAT
  std::string BetweenIDAT;        // whole chunks put after the first IDAT chunk
  bool WriteIEND = true;
};

std::string BuildPng(const TSampleImage& img, const TPngOptions& options);

// A palette of n entries, pseudo-random.
std::vector<TRGB> MakePalette(int n, uint32_t seed);

// $SIEVRA_CACHE/pngsuite as this platform opens it.
std::string PngSuiteFolder();
// Every PNG file of PngSuite, sorted by name.
std::vector<std::string> PngSuiteFiles();

}  // namespace sievra::test
