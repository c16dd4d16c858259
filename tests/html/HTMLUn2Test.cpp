/*
 * Table-driven tests for the image loaders and the HTML helpers around them. BMP, PNG and GIF
 * fixtures come from the test builders, and each decoded image is compared pixel by pixel with
 * what its builder put in. JPEG output is compared byte by byte with libjpeg's own decode. The
 * remaining tests check the screen palette, image cache ageing, coordinate parsing, image-map hit
 * testing, the indent manager (also against a brute-force reference), selected-text buffers, stock
 * images, URL-to-path conversion and the wide-text helpers. SCOPED_TRACE names each case so a
 * failure points at its row of the table.
 */
#include "html/HTMLUn2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "html/BMPImage.h"
#include "html/HtmlLimits.h"
#include "html/JPEGImage.h"
#include "rtl/SysUtils.h"
#include "tests/html/ImageTestSupport.h"
#include "tests/html/PngTestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// kOdd has channels that are not multiples of 8, so the 16-bit cases show how the loader widens 5-
// and 6-bit fields back to 8 bits.
const TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0), kBlue = RGBColor(0, 0, 255),
             kWhite = RGBColor(255, 255, 255), kBlack = 0, kOdd = RGBColor(10, 120, 230);
const std::vector<TColor> kPalette = {kRed, kGreen, kBlue, kWhite};

// Collects pixels top row first, left to right, so vectors compare in picture order.
std::vector<TColor> PixelsOf(const TDIBImage& img) {
  std::vector<TColor> v;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) v.push_back(img.Pixel(x, y));
  return v;
}

// The picture every BMP case shows: palette index (x + 2y) mod n.
int Index(int x, int y, int n) { return (x + 2 * y) % n; }

}  // namespace

// Every header kind and depth gives back the picture it was made from.
TEST(BMPImage, HeaderKindsAndDepths) {
  // A width of 5 leaves rows that need padding at 1, 4, 8 and 24 bits, so the loader's row stride
  // is exercised.
  const int w = 5, h = 3;
  struct Case {
    const char* name;
    TBmpSpec spec;
    int wantBits;
    std::vector<TColor> want;
  };
  // Each pixel stores its palette index from Index; colors says how many palette entries the
  // picture uses.
  auto indexed = [&](int header, int bits, bool topDown, int colors, uint32_t used = 0) {
    TBmpSpec s;
    s.HeaderSize = header;
    s.Width = w;
    s.Height = h;
    s.TopDown = topDown;
    s.Bits = bits;
    s.ColorsUsed = used;
    s.Palette.assign(kPalette.begin(), kPalette.begin() + colors);
    // With ColorsUsed at 0, the 4- and 8-bit palettes are padded with black to their full size;
    // with it set, the palette stays short and must match it.
    if (bits == 8 && !used) s.Palette.resize(256, kBlack);
    if (bits == 4 && !used) s.Palette.resize(16, kBlack);
    s.Bits_ = BmpRows(w, h, bits, topDown, [&](int x, int y) { return uint32_t(Index(x, y, colors)); });
    return s;
  };
  // Expected colours, top row first, in the same index pattern.
  auto wantIndexed = [&](int colors) {
    std::vector<TColor> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(kPalette[size_t(Index(x, y, colors))]);
    return v;
  };
  // Direct colours: red, green, blue, white, black, and (10, 120, 230) where
  // the depth holds it.
  const std::vector<TColor> direct = {kRed, kGreen, kBlue, kWhite, kBlack, kOdd};
  // Direct-colour cases cycle through six colours; slot 5 takes whatever the depth makes of kOdd.
  // Example: x = 1, y = 2 gives (1 + 4) % 6 = 5, the odd colour.
  auto want6 = [&](TColor odd) {
    std::vector<TColor> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        size_t i = size_t(x + 2 * y) % 6;
        v.push_back(i == 5 ? odd : direct[i]);
      }
    return v;
  };
  // comp 3 with masks is used for the bit-field cases; 0 with zero masks for the default layouts.
  auto directBmp = [&](int header, int bits, uint32_t comp, uint32_t rm, uint32_t gm, uint32_t bm, bool topDown,
                       auto pack) {
    TBmpSpec s;
    s.HeaderSize = header;
    s.Width = w;
    s.Height = h;
    s.Bits = bits;
    s.Compression = comp;
    s.RedMask = rm;
    s.GreenMask = gm;
    s.BlueMask = bm;
    s.TopDown = topDown;
    s.Bits_ = BmpRows(w, h, bits, topDown, [&](int x, int y) { return pack(direct[size_t(x + 2 * y) % 6]); });
    return s;
  };
  // Keeps the top 5 bits of each channel, red at bit 10. Example: red 255 gives 31 << 10 = 0x7C00.
  auto pack555 = [](TColor c) {
    return uint32_t(ColorRed(c) >> 3) << 10 | uint32_t(ColorGreen(c) >> 3) << 5 | uint32_t(ColorBlue(c) >> 3);
  };
  // As pack555, but with 6 green bits and red at bit 11.
  auto pack565 = [](TColor c) {
    return uint32_t(ColorRed(c) >> 3) << 11 | uint32_t(ColorGreen(c) >> 2) << 5 | uint32_t(ColorBlue(c) >> 3);
  };
  // Red in bits 16 to 23, blue lowest.
  auto pack888 = [](TColor c) {
    return uint32_t(ColorRed(c)) << 16 | uint32_t(ColorGreen(c)) << 8 | uint32_t(ColorBlue(c));
  };
  // Masks in the high bytes, red lowest: 0x0000FF00 red, 0x00FF0000 green, 0xFF000000 blue.
  auto packOdd = [](TColor c) {
    return uint32_t(ColorRed(c)) << 8 | uint32_t(ColorGreen(c)) << 16 | uint32_t(ColorBlue(c)) << 24;
  };
  // 5-bit 1, 15, 28 -> 8, 123, 230; 6-bit green 30 -> 121.
  const TColor odd555 = RGBColor(8, 123, 230), odd565 = RGBColor(8, 121, 230);
  // wantBits shows the rule: indexed depths keep their own depth except 2-bit, which comes back as
  // 4, while 16- and 32-bit come back as 24.
  const Case cases[] = {
      {"core 1-bit", indexed(12, 1, false, 2), 1, wantIndexed(2)},
      {"core 8-bit", indexed(12, 8, false, 4), 8, wantIndexed(4)},
      {"info 1-bit", indexed(40, 1, false, 2), 1, wantIndexed(2)},
      {"info 2-bit widened to 4", indexed(40, 2, false, 4), 4, wantIndexed(4)},
      {"info 4-bit", indexed(40, 4, false, 4), 4, wantIndexed(4)},
      {"info 4-bit short palette", indexed(40, 4, false, 3, 3), 4, wantIndexed(3)},
      {"info 8-bit", indexed(40, 8, false, 4), 8, wantIndexed(4)},
      {"info 8-bit top-down", indexed(40, 8, true, 4), 8, wantIndexed(4)},
      {"V4 8-bit used 4", indexed(108, 8, false, 4, 4), 8, wantIndexed(4)},
      {"V5 4-bit", indexed(124, 4, false, 4), 4, wantIndexed(4)},
      {"info 24-bit", directBmp(40, 24, 0, 0, 0, 0, false, pack888), 24, want6(kOdd)},
      {"info 24-bit top-down", directBmp(40, 24, 0, 0, 0, 0, true, pack888), 24, want6(kOdd)},
      {"core 24-bit", directBmp(12, 24, 0, 0, 0, 0, false, pack888), 24, want6(kOdd)},
      {"16-bit 555 default", directBmp(40, 16, 0, 0, 0, 0, false, pack555), 24, want6(odd555)},
      {"16-bit 565 bit fields", directBmp(40, 16, 3, 0xF800, 0x07E0, 0x001F, false, pack565), 24, want6(odd565)},
      {"V4 16-bit 565 in header", directBmp(108, 16, 3, 0xF800, 0x07E0, 0x001F, true, pack565), 24, want6(odd565)},
      {"32-bit default", directBmp(40, 32, 0, 0, 0, 0, false, pack888), 24, want6(kOdd)},
      {"V5 32-bit odd masks", directBmp(124, 32, 3, 0xFF00, 0xFF0000, 0xFF000000, false, packOdd), 24, want6(kOdd)},
      {"info 32-bit bit fields", directBmp(40, 32, 3, 0xFF00, 0xFF0000, 0xFF000000, false, packOdd), 24, want6(kOdd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDIBImage img = LoadBMPImage(BuildBmp(c.spec));
    EXPECT_EQ(img.Width(), w);
    EXPECT_EQ(img.Height(), h);
    EXPECT_EQ(img.BitsPerPixel(), c.wantBits);
    EXPECT_EQ(PixelsOf(img), c.want);
  }
}

// RLE8 and RLE4: runs, literals with their padding, delta, end of line and of
// bitmap; what is not drawn stays index 0.
TEST(BMPImage, RunLengthEncoded) {
  // Index 0 is black, so anything the RLE data never draws reads as black.
  const TColor p0 = kBlack;
  const std::vector<TColor> pal = {p0, kRed, kGreen, kBlue};
  struct Case {
    const char* name;
    int bits;
    uint32_t comp;
    std::string data;
    std::vector<int> want;  // 4 x 3 indexes, top row first
  };
  // want lists rows top first while RLE data starts at the bottom row; in the RLE8 case the bottom
  // run of three red shows as the last row, 1, 1, 1, 0.
  const Case cases[] = {
      // Bottom row: run of 3 red, EOL; middle row: literal 3 (green blue red)
      // padded, EOL; top row: delta (1,0), run 2 blue, end of bitmap.
      {"RLE8", 8, 1,
       std::string("\x03\x01\x00\x00\x00\x03\x02\x03\x01\x00\x00\x00\x00\x02\x01\x00\x02\x03\x00\x01", 20),
       {0, 3, 3, 0, 2, 3, 1, 0, 1, 1, 1, 0}},
      // RLE4: bottom row a run of 4 alternating red/green; middle a literal of
      // 3 nibbles (blue red green) padded to a word; top: end of bitmap at once
      // after a delta.
      {"RLE4", 4, 2,
       std::string("\x04\x12\x00\x00\x00\x03\x31\x20\x00\x00\x00\x02\x02\x00\x00\x01", 16),
       {0, 0, 0, 0, 3, 1, 2, 0, 1, 2, 1, 2}},
      // A run longer than the row is cut at its end; a delta past the picture ends it.
      {"RLE8 overlong run", 8, 1, std::string("\xFF\x02\x00\x02\x00\x09", 6), {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpSpec s;
    s.Width = 4;
    s.Height = 3;
    s.Bits = c.bits;
    s.Compression = c.comp;
    s.Palette = pal;
    // The palette is padded to the full 256 or 16 entries so every index in the data is defined.
    s.Palette.resize(size_t(1) << c.bits, kBlack);
    // Bits_ carries the compressed stream itself in place of plain rows.
    s.Bits_ = c.data;
    TDIBImage img = LoadBMPImage(BuildBmp(s));
    std::vector<TColor> want;
    for (int i : c.want) want.push_back(pal[size_t(i)]);
    EXPECT_EQ(PixelsOf(img), want);
  }
}

// Each malformed file must throw Exception; none may return a picture.
TEST(BMPImage, BrokenFilesAreRefused) {
  auto base = [] {
    TBmpSpec s;
    s.Width = 2;
    s.Height = 2;
    s.Bits = 24;
    // 16 bytes are two 24-bit rows of 2 pixels, each padded from 6 to 8 bytes.
    s.Bits_ = std::string(16, '\x7F');
    return s;
  };
  struct Case {
    const char* name;
    std::string file;
  };
  TBmpSpec zeroWide = base();
  zeroWide.Width = 0;
  TBmpSpec huge = base();
  // 30000 x 30000 is 900 million pixels, which is expected to exceed the loader's pixel limit.
  huge.Width = 30000;
  huge.Height = 30000;
  TBmpSpec jpegInside = base();
  jpegInside.Compression = 4;
  TBmpSpec rle24 = base();
  rle24.Compression = 1;
  TBmpSpec fields24 = base();
  fields24.Compression = 3;
  TBmpSpec badBits = base();
  badBits.Bits = 7;
  TBmpSpec rleTopDown = base();
  rleTopDown.Bits = 8;
  rleTopDown.Compression = 1;
  rleTopDown.TopDown = true;
  // A full palette makes top-down order the only fault in this RLE case.
  rleTopDown.Palette.resize(256);
  std::string badHeader = BuildBmp(base());
  // Offset 14 is the low byte of the info header's size field, right after the 14-byte file
  // header.
  badHeader[14] = 20;  // no such header size
  std::string headerPastEnd = BuildBmp(base());
  // Setting the second byte of the header size adds 0x1000 to it, far past the end of this small
  // file.
  headerPastEnd[15] = 0x10;
  // "not BM" swaps only the first two bytes of a valid file.
  const Case cases[] = {
      {"not BM", "XM" + BuildBmp(base()).substr(2)},
      {"too short", "BM" + std::string(20, '\0')},
      {"zero width", BuildBmp(zeroWide)},
      {"over the pixel limit", BuildBmp(huge)},
      {"JPEG compression", BuildBmp(jpegInside)},
      {"RLE8 at 24 bits", BuildBmp(rle24)},
      {"bit fields at 24 bits", BuildBmp(fields24)},
      {"7 bits per pixel", BuildBmp(badBits)},
      {"RLE top-down", BuildBmp(rleTopDown)},
      {"header size 20", badHeader},
      {"header past the end", headerPastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(LoadBMPImage(c.file), Exception);
  }
  // Rows the file does not hold stay black: a safe picture, not a read past the end.
  TBmpSpec cut = base();
  // Bottom-up storage puts these 8 bytes in picture row 1; row 0 has no data.
  cut.Bits_ = std::string(8, '\x7F');  // the bottom row only
  TDIBImage img = LoadBMPImage(BuildBmp(cut));
  EXPECT_EQ(img.Pixel(0, 1), RGBColor(0x7F, 0x7F, 0x7F));
  EXPECT_EQ(img.Pixel(0, 0), kBlack);
}

TEST(HTMLUn2, SniffImageType) {
  // "GIF8" alone is taken as GIF87; a lone 0xFF byte is too short for JPEG, and empty input
  // matches nothing.
  const std::pair<std::string, TImageType> cases[] = {
      {"BM", TImageType::Bmp},
      {"GIF89a", TImageType::Gif89},
      {"GIF87a", TImageType::Gif87},
      {"GIF8", TImageType::Gif87},
      {"GIF7", TImageType::None},
      {"\x89PNG", TImageType::Png},
      {"\xFF\xD8\xFF", TImageType::Jpeg},
      {"\xFF", TImageType::None},
      {"", TImageType::None},
      {"<html>", TImageType::None},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(SniffImageType(bytes), want) << bytes;
}

TEST(HTMLUn2, ColourClassAndSharedPalette) {
  // Depths of 1 to 4 map to class 4, 5 to 8 to class 8, and anything above to 24.
  const std::pair<int, int> cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {15, 24}, {16, 24}, {24, 24}, {32, 24}};
  for (auto [bits, want] : cases) EXPECT_EQ(ColorClassOf(bits), want) << bits;
  // Only an 8-bit screen gets a shared palette.
  EXPECT_TRUE(MakeHtmlScreen(4).SharedPalette.empty());
  EXPECT_TRUE(MakeHtmlScreen(16).SharedPalette.empty());
  TPalette p = MakeHtmlScreen(8).SharedPalette;
  ASSERT_EQ(p.size(), 256u);
  const TPalette& sys = DefaultPalette20();
  // The twenty static colours are split: the first ten sit at 0 to 9, the last ten at 246 to 255.
  EXPECT_EQ(p[0], sys[0]);
  EXPECT_EQ(p[9], sys[9]);
  EXPECT_EQ(p[246], sys[10]);
  EXPECT_EQ(p[255], sys[19]);
  auto rgb = [](const TPaletteEntry& e) { return RGBColor(e.Red, e.Green, e.Blue); };
  // Sample points only: index 10 is (55, 55, 55), and 11, 16 and 46 each raise one channel by 60;
  // 225 to 245 are greys.
  const std::pair<int, TColor> entries[] = {
      {10, RGBColor(55, 55, 55)},    {11, RGBColor(115, 55, 55)},  {16, RGBColor(55, 115, 55)},
      {46, RGBColor(55, 55, 115)},   {224, RGBColor(235, 255, 255)}, {225, RGBColor(135, 135, 135)},
      {230, RGBColor(160, 160, 160)}, {231, RGBColor(170, 170, 170)}, {245, RGBColor(250, 250, 250)},
  };
  for (auto [i, c] : entries) EXPECT_EQ(rgb(p[size_t(i)]), c) << i;
}

// Loading through the screen: too short, GIF and unknown give nothing; the
// bitmap's own colour or the PNG's transparency make a mask and black pixels.
TEST(HTMLUn2, LoadImageStream) {
  // NotTransp makes no mask; the loader is expected to report through this variable.
  uint8_t transp = NotTransp;
  TBmpSpec s;
  s.Width = 4;
  s.Height = 2;
  s.Bits = 24;
  // Bottom-left red (the transparent colour), one more red at the top right.
  s.Bits_ = BmpRows(4, 2, 24, false, [](int x, int y) {
    // y counts from the top here, so (0, 1) is the lower-left pixel; 0xFF0000 is red in the 24-bit
    // layout.
    return (x == 0 && y == 1) || (x == 3 && y == 0) ? 0xFF0000u : 0x00FF00u;
  });
  const std::string bmp = BuildBmp(s);
  // 19 bytes are too few for the headers; GIF and unknown data also give nothing here.
  EXPECT_FALSE(LoadImageStream(bmp.substr(0, 19), transp));
  EXPECT_FALSE(LoadImageStream("GIF89a" + std::string(30, '\0'), transp));
  EXPECT_FALSE(LoadImageStream(std::string(30, 'x'), transp));

  auto plain = LoadImageStream(bmp, transp);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->Mask);
  EXPECT_EQ(plain->Bitmap.Pixel(0, 1), kRed);

  // With LLCorner, every pixel of the lower-left colour becomes transparent: both reds get a white
  // mask and a black bitmap pixel, and the rest keep their colour under a black mask.
  transp = LLCorner;
  auto masked = LoadImageStream(bmp, transp);
  ASSERT_TRUE(masked && masked->Mask);
  EXPECT_EQ(masked->Transp, LLCorner);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      bool clear = (x == 0 && y == 1) || (x == 3 && y == 0);
      EXPECT_EQ(masked->Mask->Pixel(x, y), clear ? kWhite : kBlack) << x << "," << y;
      EXPECT_EQ(masked->Bitmap.Pixel(x, y), clear ? kBlack : kGreen);
    }
}

TEST(HTMLUn2, PngTransparency) {
  TSampleImage pal = MakeSamples(3, 2, 3, 8, 5, 3);
  // All samples are cleared, then index 1 goes at two pixels and index 2 at one, so only (0, 0)
  // and (2, 1) can become clear.
  for (auto& v : pal.Samples) v = 0;
  pal.At(0, 0, 0) = 1;
  pal.At(2, 1, 0) = 1;
  pal.At(1, 0, 0) = 2;
  TPngOptions withTrns;
  withTrns.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  withTrns.Transparency = std::string("\xFF\x00", 2);  // index 1 fully transparent
  TPngOptions partial = withTrns;
  // Every alpha is 0x80; no entry is fully transparent, so no mask is expected.
  partial.Transparency = std::string("\x80\x80\x80", 3);
  TPngOptions none = withTrns;
  none.Transparency.clear();
  TSampleImage grey = MakeSamples(3, 2, 0, 8, 5);
  TPngOptions greyTrns;
  greyTrns.Transparency = std::string("\x00\x10", 2);
  TSampleImage rgb = MakeSamples(3, 2, 2, 8, 9);
  rgb.At(1, 1, 0) = 9, rgb.At(1, 1, 1) = 8, rgb.At(1, 1, 2) = 7;
  TPngOptions rgbTrns;
  // Two bytes per channel, 9, 8 and 7, matching the pixel at (1, 1) set just above.
  rgbTrns.Transparency = std::string("\x00\x09\x00\x08\x00\x07", 6);

  struct Case {
    const char* name;
    std::string file;
    bool mask;
    std::vector<std::pair<int, int>> clear;
  };
  const Case cases[] = {
      {"palette, tRNS after PLTE", BuildPng(pal, withTrns), true, {{0, 0}, {2, 1}}},
      {"palette, only partial alpha", BuildPng(pal, partial), false, {}},
      {"palette without tRNS", BuildPng(pal, none), false, {}},
      {"grey with tRNS", BuildPng(grey, greyTrns), false, {}},
      {"RGB with tRNS", BuildPng(rgb, rgbTrns), true, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file would mean the builder failed, not the loader.
    ASSERT_FALSE(c.file.empty());
    uint8_t transp = NotTransp;
    auto img = LoadImageStream(c.file, transp);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Mask.has_value(), c.mask);
    // Transp reads TrPng exactly when a mask was made.
    EXPECT_EQ(img->Transp, c.mask ? TrPng : NotTransp);
    if (!img->Mask) continue;
    int clearCount = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        if (img->Mask->Pixel(x, y) == kWhite) {
          ++clearCount;
          EXPECT_EQ(img->Bitmap.Pixel(x, y), kBlack);
        }
    // The count must equal the listed pixels, so no other pixel is cleared.
    EXPECT_EQ(clearCount, int(c.clear.size()));
    for (auto [x, y] : c.clear) EXPECT_EQ(img->Mask->Pixel(x, y), kWhite) << x << "," << y;
  }
  // The pre-scan walks in 64 bits: a chunk length near 2^32 ends it.
  std::string wrap = BuildPng(pal, withTrns);
  // Offset 33 is the length field of the chunk after IHDR (8 signature bytes plus the 25-byte IHDR
  // chunk); a length near 2^32 would wrap a 32-bit sum.
  wrap.replace(33, 4, "\xFF\xFF\xFF\xF0");
  EXPECT_FALSE(ScanPngTransparency(wrap).Transparent);
}

// On 8- and 4-bit screens the picture is reduced to the shared or the stock
// palette.
TEST(HTMLUn2, FittedToTheScreen) {
  TBmpSpec s;
  s.Width = 3;
  s.Height = 3;
  s.Bits = 24;
  // Red is x * 100 and blue y * 100, giving nine different colours.
  s.Bits_ = BmpRows(3, 3, 24, false, [](int x, int y) { return uint32_t(x * 100) << 16 | uint32_t(y * 100); });
  const std::string bmp = BuildBmp(s);
  struct Case {
    int bits, wantBits;
    size_t wantPalette;
  };
  // 32- and 16-bit screens keep a 24-bit picture with no palette; an 8-bit screen gets the
  // 256-entry shared palette; a 4-bit screen gets an 8-bit picture with 20 entries.
  const Case cases[] = {{32, 24, 0}, {16, 24, 0}, {8, 8, 256}, {4, 8, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    THtmlScreen screen = MakeHtmlScreen(c.bits);
    uint8_t transp = NotTransp;
    auto img = LoadImageStream(bmp, transp, screen);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Bitmap.BitsPerPixel(), c.wantBits);
    EXPECT_EQ(img->Bitmap.Palette.size(), c.wantPalette);
    if (c.bits == 4) {
      // Only the twenty static colours.
      const TPalette& sys = DefaultPalette20();
      for (TColor px : PixelsOf(img->Bitmap)) {
        bool found = false;
        for (const auto& e : sys) found |= RGBColor(e.Red, e.Green, e.Blue) == px;
        EXPECT_TRUE(found);
      }
    }
  }
}

namespace {
// Finds the first 0xFF, marker pair after the two start bytes and writes v big-endian at offset
// bytes past the 0xFF; if there is no match, the file is returned unchanged. For 0xC2, offset 5 is
// the height and 7 the width.
std::string Patch16(std::string file, uint8_t marker, size_t offset, uint16_t v) {
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (uint8_t(file[i]) == 0xFF && uint8_t(file[i + 1]) == marker) {
      file[i + offset] = char(v >> 8);
      file[i + offset + 1] = char(v & 0xFF);
      return file;
    }
  return file;
}
}  // namespace

// JPEG pictures decode as libjpeg alone decodes them, in every variant.
TEST(JPEGImage, MatchesLibjpeg) {
  struct Case {
    const char* name;
    TJpegSpec spec;
  };
  auto spec = [](int w, int h, int comps, bool prog, int restart) {
    TJpegSpec s;
    s.Width = w;
    s.Height = h;
    s.Components = comps;
    s.Progressive = prog;
    s.RestartRows = restart;
    return s;
  };
  const Case cases[] = {
      {"baseline", spec(33, 17, 3, false, 0)},   {"progressive", spec(64, 48, 3, true, 0)},
      {"grey", spec(20, 9, 1, false, 0)},        {"grey progressive", spec(20, 9, 1, true, 0)},
      {"restarts", spec(40, 40, 3, false, 1)},   {"one pixel", spec(1, 1, 3, false, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The oracle gives tight BGR rows of w * 3 bytes, so each ScanLine must hold the same bytes in
    // the same order.
    std::string file = BuildJpeg(c.spec, JpegSamples(c.spec));
    ASSERT_FALSE(file.empty());
    int w = 0, h = 0;
    std::vector<uint8_t> oracle = LibjpegDecodeBGR(file, w, h);
    TDIBImage img = LoadJPEGImage(file);
    ASSERT_EQ(img.Width(), w);
    ASSERT_EQ(img.Height(), h);
    ASSERT_EQ(img.BitsPerPixel(), 24);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(img.ScanLine(y), oracle.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3), 0) << y;
  }
  // libjpeg-turbo's own test images, where the set-up fetched them.
  const char* cache = std::getenv("SIEVRA_CACHE");
  // Test images are skipped silently when SIEVRA_CACHE is unset or a file cannot be read, so the
  // test passes without them.
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg"}) {
    std::string file;
    if (!cache || !ReadFileBytes(std::string(cache) + "/jpeg-testimages/" + name, file)) continue;
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    std::vector<uint8_t> oracle = LibjpegDecodeBGR(file, w, h);
    TDIBImage img = LoadJPEGImage(file);
    ASSERT_EQ(img.Width(), w);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(img.ScanLine(y), oracle.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3), 0) << y;
  }
}

// CMYK and YCCK come out as the colours the inks make (lossy: within a
// tolerance of the source).
TEST(JPEGImage, CmykAndYcckConverted) {
  struct Case {
    const char* name;
    bool ycck, adobe;
  };
  const Case cases[] = {{"CMYK Adobe", false, true}, {"YCCK Adobe", true, true}, {"CMYK plain", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJpegSpec s;
    s.Width = 16;
    s.Height = 16;
    s.Components = 4;
    s.Ycck = c.ycck;
    s.Adobe = c.adobe;
    s.Quality = 100;
    // Flat patches: Adobe's inverted inks (255 none) in the samples.
    std::vector<uint8_t> samples;
    // Four bytes per pixel, C, M, Y and K: the left half 255, 255, 0, 200 and the right half 0,
    // 255, 255, 200.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        bool left = x < 8;
        samples.insert(samples.end(), {uint8_t(left ? 255 : 0), uint8_t(255), uint8_t(left ? 0 : 255), uint8_t(200)});
      }
    std::string file = BuildJpeg(s, samples);
    ASSERT_FALSE(file.empty());
    TDIBImage img = LoadJPEGImage(file);
    // Adobe inverted: left C=255 (no cyan), M none, Y=0 (full yellow), K=200/255.
    // Without the marker the samples are plain inks.
    TColor left = img.Pixel(2, 8), right = img.Pixel(13, 8);
    // Samples are taken away from the column-8 boundary, where compression blurs the edge; the
    // tolerance is 6 per channel.
    auto near = [](TColor a, TColor b) {
      return std::abs(ColorRed(a) - ColorRed(b)) <= 6 && std::abs(ColorGreen(a) - ColorGreen(b)) <= 6 &&
             std::abs(ColorBlue(a) - ColorBlue(b)) <= 6;
    };
    if (c.adobe) {
      EXPECT_TRUE(near(left, RGBColor(200, 200, 0))) << std::hex << left;
      EXPECT_TRUE(near(right, RGBColor(0, 200, 200))) << std::hex << right;
    } else {
      // Plain inks multiply out as (255 - ink) * (255 - K) / 255: the left half gives red 0, green
      // 0 and blue 255 * 55 / 255 = 55.
      EXPECT_TRUE(near(left, RGBColor(0, 0, 55))) << std::hex << left;
      EXPECT_TRUE(near(right, RGBColor(55, 0, 0))) << std::hex << right;
    }
  }
}

TEST(JPEGImage, HostileFiles) {
  TJpegSpec s;
  s.Width = 64;
  s.Height = 64;
  s.Progressive = true;
  const std::string good = BuildJpeg(s, JpegSamples(s));
  ASSERT_FALSE(good.empty());
  // Dimensions over the limit are refused before any row is decoded.
  EXPECT_THROW(LoadJPEGImage(Patch16(Patch16(good, 0xC2, 5, 60000), 0xC2, 7, 60000)), EJPEGImageException);
  // Height 4097 with width 4096 is refused as well as 60000 on both sides.
  EXPECT_THROW(LoadJPEGImage(Patch16(Patch16(good, 0xC2, 5, 4097), 0xC2, 7, 4096)), EJPEGImageException);
  // Scans past the limit: the last scan repeated (libjpeg only warns of the
  // odd progression, so without the cap it would decode them all).
  size_t lastScan = good.rfind("\xFF\xDA");
  ASSERT_NE(lastScan, std::string::npos);
  // The copied scan excludes the closing two-byte end marker, which is added once after the
  // repeats.
  std::string scan = good.substr(lastScan, good.size() - 2 - lastScan);
  std::string many = good.substr(0, good.size() - 2);
  // MaxJPEGScans copies on top of the file's own scans pass the cap; 20 copies below stay under it
  // and still decode.
  for (int i = 0; i < MaxJPEGScans; ++i) many += scan;
  many += "\xFF\xD9";
  EXPECT_THROW(LoadJPEGImage(many), EJPEGImageException);
  std::string some = good.substr(0, good.size() - 2);
  for (int i = 0; i < 20; ++i) some += scan;
  some += "\xFF\xD9";
  EXPECT_EQ(LoadJPEGImage(some).Width(), 64);
  // A truncated file gives the picture as far as it goes, or a clear error.
  for (size_t cut : {good.size() / 2, good.size() - 10, size_t(300), size_t(40), size_t(3)}) {
    // Either outcome is accepted, but an error must carry a message; any other exception type
    // fails the test.
    try {
      TDIBImage img = LoadJPEGImage(good.substr(0, cut));
      EXPECT_EQ(img.Width(), 64);
    } catch (const EJPEGImageException& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  EXPECT_THROW(LoadJPEGImage("\xFF\xD8garbage"), EJPEGImageException);
  EXPECT_THROW(LoadJPEGImage(""), EJPEGImageException);
}

// The cache: entries age at every load; an unused entry idle for more than
// the limit goes; a used one stays; names compare without regard to case.
TEST(HTMLUn2, ImageCache) {
  struct Case {
    int limit, loads;
    bool released, survives;
  };
  // Each row gives the limit, the number of AgeEntries calls, whether the entry was released
  // first, and whether it should remain. Example: limit 5, released, 5 ages stays; a sixth age
  // removes it. An entry still in use stays even with limit 0.
  const Case cases[] = {{0, 1, true, false}, {5, 5, true, true}, {5, 6, true, false},
                        {0, 10, false, true}, {4, 4, true, true}, {4, 5, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " loads " << c.loads);
    TStringBitmapList cache;
    EXPECT_EQ(cache.CacheLimit(), 4);
    cache.SetCacheLimit(c.limit);
    cache.AddObject("Pic.GIF", std::make_unique<TBitmapItem>());
    EXPECT_EQ(cache.Item(0).UsageCount, 1);
    // The name differs in case from the one added.
    if (c.released) cache.ReleaseImage("pic.gif");
    for (int i = 0; i < c.loads; ++i) cache.AgeEntries();
    EXPECT_EQ(cache.IndexOf("PIC.gif") >= 0, c.survives);
  }
  TStringBitmapList cache;
  cache.AddObject("b", std::make_unique<TBitmapItem>());
  cache.AddObject("a", std::make_unique<TBitmapItem>());
  cache.ReleaseImage("a");
  cache.ReleaseImage("b");
  // "a" is at index 0 though it was added second, so entries are kept in name order.
  EXPECT_EQ(cache.Name(0), "a");
  for (int i = 0; i < 3; ++i) cache.AgeEntries();
  // Taking an image resets its idle count and counts a user.
  TBitmapItem& b = cache.TakeImage(cache.IndexOf("b"));
  EXPECT_EQ(b.AccessCount, 0);
  EXPECT_EQ(b.UsageCount, 1);
  cache.ReleaseImage("b");
  cache.SetCacheLimit(2);  // "a" (idle 3) goes, "b" (idle 0) stays
  EXPECT_EQ(cache.IndexOf("a"), -1);
  EXPECT_EQ(cache.IndexOf("b"), 0);
  cache.ReleaseImage("b");
  EXPECT_EQ(cache.Item(0).UsageCount, 0);  // never below 0
}

TEST(HTMLUn2, ParseCoords) {
  // Runs of commas and spaces count as one separator, trailing letters after a number are ignored,
  // a bare "x" gives 0, and an oversized value is clamped to 1000000000.
  const std::pair<std::string, std::vector<int32_t>> cases[] = {
      {"1,2,3,4", {1, 2, 3, 4}},
      {" 1 , 2  3,,4 ", {1, 2, 3, 4}},
      {"10px,-5,+7,x", {10, -5, 7, 0}},
      {"99999999999999999999999999,1", {1000000000, 1}},
      {"", {}},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(ParseCoords(s), want) << s;
  std::string many;
  for (int i = 0; i < 400; ++i) many += std::to_string(i) + ",";
  auto v = ParseCoords(many);
  // Of 400 numbers only the first 300 are kept.
  ASSERT_EQ(v.size(), 300u);
  EXPECT_EQ(v.back(), 299);
}

TEST(HTMLUn2, ImageMaps) {
  struct Probe {
    int x, y;
    const char* want;  // "" for none
  };
  struct Case {
    const char* name;
    const char* shape;
    const char* coords;
    std::vector<Probe> probes;
  };
  // From (10, 10, 5) the probes show the box is half-open: 15 is inside and 16 outside; (13, 13)
  // is inside and (14, 14) outside.
  const Case cases[] = {
      // The ellipse in (5,5) to (16,16).
      {"circle", "circle", "10,10,5",
       {{10, 10, "u"}, {5, 10, "u"}, {15, 10, "u"}, {10, 5, "u"}, {10, 15, "u"}, {4, 10, ""}, {16, 10, ""},
        {10, 16, ""}, {5, 5, ""}, {13, 13, "u"}, {14, 14, ""}}},
      {"circle, too few numbers", "CIRC", "10,10", {{10, 10, ""}}},
      {"rectangle (x2 + 1, y2 + 1)", "rect", "2,3,9,9", {{2, 3, "u"}, {9, 9, "u"}, {10, 9, ""}, {9, 10, ""}, {1, 5, ""}}},
      {"rectangle corners swapped", "rectangle", "9,9,2,3", {{2, 3, "u"}, {9, 9, "u"}, {10, 9, ""}}},
      {"unknown shape is a rectangle", "blob", "0 0 1 1", {{1, 1, "u"}, {2, 1, ""}}},
      {"rectangle, three numbers", "rect", "0,0,5", {{1, 1, ""}}},
      {"triangle", "polygon", "0,0 20,0 0,20", {{1, 1, "u"}, {9, 9, "u"}, {12, 12, ""}, {25, 1, ""}}},
      // A pentagram: its centre is inside under the winding rule.
      {"pentagram", "poly", "50,0 79,90 2,35 97,35 21,90",
       {{50, 50, "u"}, {50, 5, "u"}, {0, 0, ""}, {90, 80, ""}}},
      {"polygon, five numbers", "poly", "0,0,20,0,0", {{1, 1, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMapItem map;
    map.AddMapArea(true, "u", "t", c.shape, c.coords);
    for (const Probe& p : c.probes) {
      auto hit = map.MapUrlAt(p.x, p.y);
      // A miss is compared as an empty URL.
      EXPECT_EQ(hit ? hit->Url : "", p.want) << p.x << "," << p.y;
      if (hit) {
        EXPECT_EQ(hit->Target, "t");
      }
    }
  }
  // The first area in order decides; a NOHREF area hides those under it;
  // two results for one URL are told apart by their serial.
  TMapItem map;
  // The first area has no link and covers (2, 2), so that point gives nothing though both later
  // areas cover it.
  map.AddMapArea(false, "", "", "rect", "0,0,4,4");
  map.AddMapArea(true, "a", "", "rect", "0,0,9,9");
  map.AddMapArea(true, "b", "", "rect", "0,0,9,9");
  EXPECT_FALSE(map.MapUrlAt(2, 2));
  // (7, 7) is outside the first area; "a" wins because it comes before "b", and the same query
  // twice gets two different IDs.
  auto one = map.MapUrlAt(7, 7), two = map.MapUrlAt(7, 7);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->Url, "a");
  EXPECT_NE(one->ID, two->ID);
}

TEST(HTMLUn2, IndentManager) {
  IndentManagerBasic im;
  // Edges are measured from the left margin 10, so a record's X shows as 10 + X from either side.
  im.ResetIndents(10, 500);
  int blockA = 0, blockB = 0;
  EXPECT_EQ(im.LeftEdgeAt(0), 10);
  EXPECT_EQ(im.RightEdgeAt(0), 500);
  // Two floats on the left (unowned, closed), one open left record of block
  // A, one right float.
  im.AddLeft(IndentRec{40, 0, 100, nullptr});
  // Worked case: at y 55 with block B current, A's records are ignored, the left floats give
  // max(40, 70) + 10 = 80, and the right float gives 300 + 10 = 310.
  im.AddLeft(IndentRec{70, 50, 80, nullptr});
  im.CurrentID = &blockA;
  im.AddLeftIndent(20, 90);
  im.AddRight(IndentRec{300, 10, 60, nullptr});
  im.AddRightIndent(0, 450);
  struct Case {
    int y;
    const void* current;
    int left, right;
  };
  // A bottom is exclusive: at y 100 the first float no longer counts, so the edge returns to 10;
  // at y -1 nothing applies.
  const Case cases[] = {
      {0, &blockA, 50, 460},    {10, &blockA, 50, 310},  {20, &blockA, 100, 310}, {55, &blockA, 100, 310},
      {60, &blockA, 100, 460},  {100, &blockA, 100, 460}, {55, &blockB, 80, 310}, {99, &blockB, 50, 500},
      {100, &blockB, 10, 500},  {-1, &blockB, 10, 500},
  };
  for (const Case& c : cases) {
    im.CurrentID = c.current;
    EXPECT_EQ(im.LeftEdgeAt(c.y), c.left) << c.y;
    EXPECT_EQ(im.RightEdgeAt(c.y), c.right) << c.y;
  }
  // Only unowned records count here, so the open indents of block A are left out.
  EXPECT_EQ(im.LowestIndentBottom(), 100);
  int cl = 0, cr = 0;
  // Each side gives its lowest unowned bottom plus one: 100 + 1 on the left, 60 + 1 on the right.
  im.ClearBelowIndents(cl, cr);
  EXPECT_EQ(cl, 101);
  EXPECT_EQ(cr, 61);
  // The next closed bottom below y; open records never count.
  const std::pair<int, int> next[] = {{0, 60}, {59, 60}, {60, 80}, {80, 100}, {100, 100}, {5000, 5000}};
  // With no closed bottom below y, y itself is returned.
  for (auto [y, want] : next) EXPECT_EQ(im.NextIndentEnd(y), want) << y;
  // Block A's edges go when it is done; the floats stay.
  im.RemoveOwned(&blockA);
  // A's open left and right indents are gone; the two left floats and the right float remain.
  EXPECT_EQ(im.LeftCount(), 2u);
  EXPECT_EQ(im.RightCount(), 1u);
  im.CurrentID = &blockA;
  EXPECT_EQ(im.LeftEdgeAt(20), 50);
  EXPECT_EQ(im.RightEdgeAt(20), 310);
  EXPECT_EQ(im.LowestIndentBottom(), 100);
  IndentManagerBasic empty;
  empty.ResetIndents(0, 100);
  // With no records at all, both results are 0.
  empty.ClearBelowIndents(cl, cr);
  EXPECT_EQ(cl, 0);
  EXPECT_EQ(cr, 0);
}

// The records are kept sorted by bottom and a query looks only at those
// ending below y: whatever order floats and edges come in, and whatever y is
// asked, the answers are those of a scan over every record.
TEST(HTMLUn2, IndentManagerAgreesWithAFullScan) {
  // Brute-force reference: a record applies when YT <= y < YB and it is unowned or owned by the
  // current block; the left side takes the largest X, the right the smallest, and both are offset
  // by the margin 10.
  struct TRef {
    std::vector<IndentRec> l, r;
    const void* current = nullptr;
    int32_t Edge(const std::vector<IndentRec>& list, int32_t y, int32_t none, bool left) const {
      bool any = false;
      int32_t best = 0;
      for (const IndentRec& e : list)
        if (y >= e.YT && y < e.YB && (!e.ID || e.ID == current) && (!any || (left ? e.X > best : e.X < best))) {
          best = e.X;
          any = true;
        }
      return any ? 10 + best : none;
    }
  };
  int owners[3];
  uint32_t seed = 7;
  // A fixed-seed linear congruential generator, so a failing round replays exactly; the upper bits
  // are used modulo n.
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return int32_t((seed >> 8) % n);
  };
  for (int round = 0; round < 50; ++round) {
    IndentManagerBasic im;
    im.ResetIndents(10, 500);
    TRef ref;
    for (int i = 0; i < 40; ++i) {
      const bool left = next(2) == 0;
      const int kind = next(4);
      IndentRec rec;
      rec.X = next(400);
      rec.YT = next(300);
      // kind 0 (one in four) adds an open edge of a block, kind 1 an owned closed record, and
      // kinds 2 and 3 unowned floats.
      if (kind == 0) {
        // An open edge of one of three blocks.
        im.CurrentID = &owners[next(3)];
        (left ? im.AddLeftIndent(rec.YT, rec.X) : im.AddRightIndent(rec.YT, rec.X));
        rec.YB = IndentOpenBottom;
        rec.ID = im.CurrentID;
      } else {
        // YB may equal YT, giving a record that covers no y.
        rec.YB = rec.YT + next(200);
        rec.ID = kind == 1 ? &owners[next(3)] : nullptr;  // an owned closed record too
        (left ? im.AddLeft(rec) : im.AddRight(rec));
      }
      (left ? ref.l : ref.r).push_back(rec);
      // About one add in ten also removes a whole block's records from both the manager and the
      // reference.
      if (next(10) == 0) {
        // A block is done: its records go.
        const void* gone = &owners[next(3)];
        im.RemoveOwned(gone);
        std::erase_if(ref.l, [&](const IndentRec& e) { return e.ID == gone; });
        std::erase_if(ref.r, [&](const IndentRec& e) { return e.ID == gone; });
      }
      ASSERT_EQ(im.LeftCount(), ref.l.size());
      ASSERT_EQ(im.RightCount(), ref.r.size());
      for (int q = 0; q < 8; ++q) {
        // y runs from -10 to 509, reaching above and below every record.
        const int32_t y = next(520) - 10;
        // Queries 0 to 5 cycle through the three owners; 6 and 7 have no block current.
        ref.current = im.CurrentID = q < 6 ? &owners[q % 3] : nullptr;
        ASSERT_EQ(im.LeftEdgeAt(y), ref.Edge(ref.l, y, 10, true)) << round << " " << i << " " << y;
        ASSERT_EQ(im.RightEdgeAt(y), ref.Edge(ref.r, y, 500, false)) << round << " " << i << " " << y;
        int32_t end = IndentOpenBottom;
        // Every closed record counts here whatever its owner; only open bottoms are skipped.
        for (const auto* list : {&ref.l, &ref.r})
          for (const IndentRec& e : *list)
            if (e.YB > y && e.YB != IndentOpenBottom) end = std::min(end, e.YB);
        ASSERT_EQ(im.NextIndentEnd(y), end == IndentOpenBottom ? y : end);
      }
      // Lines ask downwards with one block current (the answers are
      // remembered between records), then upwards.
      ref.current = im.CurrentID = &owners[i % 3];
      // A downward sweep followed by an upward one checks that remembered answers are not reused
      // after y moves back.
      for (int32_t y = -10; y < 520; y += 1 + next(9)) {
        ASSERT_EQ(im.LeftEdgeAt(y), ref.Edge(ref.l, y, 10, true)) << round << " " << i << " " << y;
        ASSERT_EQ(im.RightEdgeAt(y), ref.Edge(ref.r, y, 500, false)) << round << " " << i << " " << y;
      }
      for (int32_t y = 510; y > -10; y -= 1 + next(30))
        ASSERT_EQ(im.LeftEdgeAt(y), ref.Edge(ref.l, y, 10, true)) << round << " " << i << " " << y;
      int32_t lowest = 0, cl = 0, cr = 0;
      bool anyL = false, anyR = false;
      int32_t bl = 0, br = 0;
      // bl and br hold the lowest unowned bottom on each side; a side without unowned records must
      // give 0, not 1.
      for (const IndentRec& e : ref.l)
        if (!e.ID) lowest = std::max(lowest, e.YB), bl = anyL ? std::max(bl, e.YB) : e.YB, anyL = true;
      for (const IndentRec& e : ref.r)
        if (!e.ID) lowest = std::max(lowest, e.YB), br = anyR ? std::max(br, e.YB) : e.YB, anyR = true;
      ASSERT_EQ(im.LowestIndentBottom(), lowest);
      im.ClearBelowIndents(cl, cr);
      ASSERT_EQ(cl, anyL ? bl + 1 : 0);
      ASSERT_EQ(cr, anyR ? br + 1 : 0);
    }
  }
}

namespace {
// Records the last text and counts SetText calls, so the test can see how often the buffer writes.
struct TFakeClipboard : IClipboard {
  std::string Text;
  int Calls = 0;
  bool SetText(const std::string& t) override {
    Text = t;
    ++Calls;
    return true;
  }
};
}  // namespace

TEST(HTMLUn2, SelectedText) {
  // Letters separated by the characters 2, 4 and 8.
  const std::u16string mixed = u"a\x02" u"b\x04" u"c\x08" u"d";
  SelTextCount count;
  count.AddText(mixed);
  count.AddTextCR(u"e");
  EXPECT_EQ(count.Terminate(), 4 + 1 + 1 + 2);  // 8 is counted, 2 and 4 are not

  // Room for 6 gives 5 characters: only letters are kept, and "yz" does not fit.
  SelTextBuf buf(6);
  buf.AddText(mixed);
  buf.AddTextCR(u"xyz");
  EXPECT_EQ(buf.Terminate(), 5);
  EXPECT_EQ(buf.Text(), u"abcdx");

  TFakeClipboard clip;
  {
    ClipBuffer cb(clip);
    cb.AddTextCR(u"caf\u00E9 \u20AC");
    cb.Terminate();
  }
  // é comes out as the single byte 0xE9 and € as "?", and AddTextCR appends CR LF.
  EXPECT_EQ(clip.Text, "caf\xE9 ?\r\n");
  // A longer selection is cut at 32499 characters.
  ClipBuffer big(clip);
  big.AddText(std::u16string(40000, u'z'));
  big.Terminate();
  EXPECT_EQ(clip.Text.size(), 32499u);
  // One SetText per Terminate; the first buffer going out of scope adds no call.
  EXPECT_EQ(clip.Calls, 2);
}

TEST(HTMLUn2, StockImages) {
  const TDIBImage& broken = StockImage(TStockImage::Broken);
  const TDIBImage& missing = StockImage(TStockImage::Missing);
  const TDIBImage& unloaded = StockImage(TStockImage::Unloaded);
  // All three stock pictures are 16 x 16 and each differs from the other two.
  for (const TDIBImage* i : {&broken, &missing, &unloaded}) {
    EXPECT_EQ(i->Width(), 16);
    EXPECT_EQ(i->Height(), 16);
  }
  EXPECT_NE(PixelsOf(broken), PixelsOf(missing));
  EXPECT_NE(PixelsOf(broken), PixelsOf(unloaded));
  EXPECT_NE(PixelsOf(missing), PixelsOf(unloaded));
}

TEST(HTMLUn2, UrlToFilePath) {
  // A file URL loses its prefix, "|" after a drive letter becomes ":", slashes become backslashes,
  // and escapes are decoded once; invalid or cut-off escapes stay as they are, and text without
  // "/" only has its escapes decoded.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///C|/mail/a%20b.gif", "C:\\mail\\a b.gif"},
      {"FILE:///c:/x.png", "c:\\x.png"},
      {"file://server/share/x.png", "server\\share\\x.png"},
      {"images/logo.gif", "images\\logo.gif"},
      {"plain%41name", "plainAname"},  // no "/": escapes only
      {"a|b", "a|b"},
      {"%2541", "%41"},                // decoded once
      {"bad%zz%4", "bad%zz%4"},
      {"x/%", "x\\%"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(UrlToFilePath(in), want) << in;
  // The input is trimmed first; a leading "/" is joined to the root, "//" becomes a UNC path, a
  // drive letter is kept, and an empty root leaves a leading backslash.
  const std::tuple<const char*, const char*, const char*> server[] = {
      {" /img/a.gif ", "C:\\root", "C:\\root\\img\\a.gif"},
      {"//host/a.gif", "C:\\root", "\\\\host\\a.gif"},
      {"c:/a.gif", "C:\\root", "c:\\a.gif"},
      {"/a.gif", "", "\\a.gif"},
  };
  for (auto [in, root, want] : server) EXPECT_EQ(UrlToServerPath(in, root), want) << in;
}

TEST(HTMLUn2, WideTextRoutines) {
  // Control characters and whitespace go from both ends.
  EXPECT_EQ(WideTrim(u"\x01 \tab c\r\n "), u"ab c");
  EXPECT_EQ(WideTrim(u"  "), u"");
  // Positions are 1-based; 0 means not found and is also returned for an empty needle.
  EXPECT_EQ(WidePos(u"bc", u"abcbc"), 2);
  EXPECT_EQ(WidePos(u"x", u"abc"), 0);
  EXPECT_EQ(WidePos(u"", u"abc"), 0);
}
