// Colour reduction: pictures are turned into 8-bit palette images for screens
// of 256 colours or fewer, by nearest-colour look-up with or without
// Floyd-Steinberg error diffusion; also an octree quantiser that makes an
// optimised palette and the 216-colour cube.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "rtl/Exceptions.h"
#include "html/DIBImage.h"

namespace sievra {

// Failures of the bitmap and colour-reduction routines.
class GIFException : public Exception {
public:
  using Exception::Exception;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a format: 1, 4, 8 or 24; any other raises "Invalid pixel format".
int PixelFormatBits(TPixelFormat format);
// Size of a BITMAPINFO: the 40-byte header, a colour table of 4 * 2^bits bytes
// for 8 bits or fewer, 12 bytes of masks for 16 and 32 bits with bit fields.
size_t DIBInfoSize(int bitsPerPixel, bool bitFields = false);
// The image as a BMP file: the 14-byte "BM" header with the total size and
// the offset of the bits, the info header with its colour table, the rows
// (bottom row first, as a BMP stores them).
std::string BuildBitmapFile(const TDIBImage& image);

// The system's stock default palette: the 20 static colours, first ten and
// last ten.
const TPalette& DefaultPalette20();

// Reads an image's rows as 24-bit blue-green-red pixels.
class TDIBReader {
public:
  explicit TDIBReader(const TDIBImage& bitmap, TPixelFormat format = TPixelFormat::pf24bit);
  const uint8_t* ScanLine(int row);
  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }

private:
  const TDIBImage& bitmap_;
  std::vector<uint8_t> line_;
};

// Collects the rows of an 8-bit (or 1-, 4-, 24-bit) image and hands it to the
// target bitmap when finished.
class TDIBWriter {
public:
  TDIBWriter(TDIBImage& target, TPixelFormat format, int width, int height, const TPalette& palette);
  uint8_t* ScanLine(int row) { return image_.ScanLine(row); }
  void Finish();

private:
  TDIBImage& target_;
  TDIBImage image_;
};

// A palette look-up: the index of the colour to show for red, green, blue,
// and that colour.
class TColorLookup {
public:
  explicit TColorLookup(int colors) : colors_(colors) {}
  virtual ~TColorLookup() = default;
  int Colors() const { return colors_; }
  virtual uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) = 0;

protected:
  int colors_;
};

// Nearest colour of a palette, cached per 5-5-5 colour.
class TFastColorLookup final : public TColorLookup {
public:
  explicit TFastColorLookup(const TPalette& palette);
  uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    return Find(red, green, blue, r, g, b);
  }
  uint8_t Find(int red, int green, int blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    unsigned slot = (unsigned(red) >> 3) | ((unsigned(green) >> 3) << 5) | ((unsigned(blue) >> 3) << 10);
    uint16_t i = cache_[slot];
    if (i == kEmpty) i = Search(red, green, blue, slot);
    const TPaletteEntry& e = entries_[i];
    r = e.Red;
    g = e.Green;
    b = e.Blue;
    return static_cast<uint8_t>(i);
  }

private:
  static constexpr uint16_t kEmpty = 65535;
  uint16_t Search(int red, int green, int blue, unsigned slot);
  TPaletteEntry entries_[256] = {};
  // The entries again as separate channels, padded to a multiple of 16 with
  // copies of entry 0 (they tie with it and come later, so never win): the
  // search over them compiles to vector code.
  int16_t red_[256] = {}, green_[256] = {}, blue_[256] = {};
  int padded_ = 0;
  uint16_t cache_[32768];
};

// The 6 x 6 x 6 colour cube of levels 0, 51, ... 255.
class TNetscapeColorLookup final : public TColorLookup {
public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    return Find(red, green, blue, r, g, b);
  }
  static uint8_t Find(int red, int green, int blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    // (v + 3) div 51, not the nearest level: the cube as the browser makes it.
    int lr = (red + 3) / 51, lg = (green + 3) / 51, lb = (blue + 3) / 51;
    r = static_cast<uint8_t>(lr * 51);
    g = static_cast<uint8_t>(lg * 51);
    b = static_cast<uint8_t>(lb * 51);
    return static_cast<uint8_t>(lb + 6 * lg + 36 * lr);
  }
};

// Maps the pixels of a row to palette indexes, walking the columns in the
// current direction; rows alternate left-to-right and right-to-left.
class TDitherEngine {
public:
  TDitherEngine(TColorLookup& lookup, int width) : lookup_(lookup), width_(width) {}
  virtual ~TDitherEngine() = default;
  // The pixel at the current column; moves on to the next column.
  virtual uint8_t Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
  // Reverses the direction for the next row.
  virtual void NextLine();
  // One row: bgr holds Width 24-bit pixels, indexes receives Width bytes.
  virtual void ReduceRow(const uint8_t* bgr, uint8_t* indexes);
  int Direction() const { return direction_; }
  int Column() const { return column_; }

protected:
  TColorLookup& lookup_;
  int width_;
  int direction_ = 1;
  int column_ = 0;
};

// Floyd-Steinberg error diffusion in serpentine order (errors in sixteenths).
class TFloydSteinbergEngine : public TDitherEngine {
public:
  TFloydSteinbergEngine(TColorLookup& lookup, int width);
  uint8_t Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void NextLine() override;
  void ReduceRow(const uint8_t* bgr, uint8_t* indexes) override;

  // The running state of one channel: errors for the next row (width + 2
  // entries, column x at x + 1), the error carried to the next pixel and the
  // partial sums of the next row's entries below and behind.
  struct TChannel {
    std::vector<int32_t> Row;
    int32_t Carried = 0, Below = 0, Ahead = 0;
  };

private:
  template <class L>
  void Walk(L& lookup, const uint8_t* bgr, uint8_t* indexes);
  TChannel red_, green_, blue_;
};

// The octree colour quantiser.
class TColorQuantizer {
public:
  TColorQuantizer(int maxColors, int colorBits);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  void AddColor(uint8_t red, uint8_t green, uint8_t blue);
  void AddImage(const TDIBImage& image);
  int LeafCount() const { return leafCount_; }
  // Every leaf's average colour, in tree order.
  TPalette ColorTable() const;

  struct TOctreeNode {
    bool Leaf = false;
    uint64_t PixelCount = 0, RedSum = 0, GreenSum = 0, BlueSum = 0;
    TOctreeNode* Next = nullptr;  // the next reducible node of its level
    TOctreeNode* Child[8] = {};
  };

private:
  TOctreeNode* NewNode(int level);
  void FreeNode(TOctreeNode* node);
  void Reduce();
  TOctreeNode* root_ = nullptr;
  int leafCount_ = 0, maxColors_, colorBits_;
  TOctreeNode* reducible_[8] = {};
  std::deque<TOctreeNode> pool_;
  std::vector<TOctreeNode*> free_;
};

// The octree palette of an image. With the system colours: at most 236
// colours at entries 10 to 245, the 20 static colours at 0-9 and 246-255.
TPalette OctreePalette(const TDIBImage& bitmap, int colors, int colorBits, bool withSystemColors);
// The 216-colour cube, red varying slowest and blue fastest.
TPalette CubePalette216();

// A reduced copy. Mode 0: 24 bits per pixel. Other modes: 8 bits with the
// palette of the mode: 1 the stock default palette, 3 the colour cube, 4 the
// shared palette, 5 an octree palette of the image; any other mode gives an
// 8-bit image without pixels. Dither 0 maps each pixel to its nearest colour,
// 1 uses Floyd-Steinberg.
TDIBImage MakeReducedBitmap(const TDIBImage& bitmap, int mode, int dither, const TPalette& sharedPalette = {},
                            const TPalette& systemPalette = DefaultPalette20());

// What the engine shows on screens of 8 bits or fewer: nothing for an empty
// image; mode 1 when the screen's colour class is below 8, else mode 4 with
// the shared palette; always dithered.
std::optional<TDIBImage> ReduceBitmapColors(const TDIBImage& bitmap, int colorClass, const TPalette& sharedPalette,
                                            const TPalette& systemPalette = DefaultPalette20());

}  // namespace sievra
