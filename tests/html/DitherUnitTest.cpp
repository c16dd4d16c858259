#include "html/DitherUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

using namespace sievra;

namespace {

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

TDIBImage RandomImage(int w, int h, uint32_t seed) {
  TDIBImage img(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) img.ScanLine(y)[x] = static_cast<uint8_t>(Next(seed));
  return img;
}

TDIBImage FlatImage(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  TDIBImage img(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.ScanLine(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return img;
}

TPalette Palette(std::initializer_list<TColor> colors) {
  TPalette p;
  for (TColor c : colors) p.push_back({ColorRed(c), ColorGreen(c), ColorBlue(c), 0});
  return p;
}

// Floyd-Steinberg written the plain way: a full error image, each pixel
// handing 7/16, 3/16, 5/16 and 1/16 of its error to its neighbours in the
// direction of its row, rows alternating direction.
std::vector<uint8_t> ReferenceDither(const TDIBImage& img, TColorLookup& lookup) {
  const int w = img.Width(), h = img.Height();
  std::vector<int> err((h + 1) * (w + 2) * 3, 0);
  auto E = [&](int x, int y, int c) -> int& { return err[((y * (w + 2)) + x + 1) * 3 + c]; };
  std::vector<uint8_t> out(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    int d = (y % 2 == 0) ? 1 : -1;
    for (int n = 0; n < w; ++n) {
      int x = d > 0 ? n : w - 1 - n;
      const uint8_t* p = img.ScanLine(y) + 3 * x;
      int src[3] = {p[2], p[1], p[0]}, v[3];
      for (int c = 0; c < 3; ++c) v[c] = std::clamp(src[c] + (E(x, y, c) + 8) / 16, 0, 255);
      uint8_t chosen[3];
      out[size_t(y) * w + x] = lookup.Lookup(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                             static_cast<uint8_t>(v[2]), chosen[0], chosen[1], chosen[2]);
      for (int c = 0; c < 3; ++c) {
        int e = v[c] - chosen[c];
        if (x + d >= 0 && x + d < w) E(x + d, y, c) += 7 * e;
        E(x - d, y + 1, c) += 3 * e;
        E(x, y + 1, c) += 5 * e;
        E(x + d, y + 1, c) += 1 * e;
      }
    }
  }
  return out;
}

std::vector<uint8_t> Indexes(const TDIBImage& img) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.Height(); ++y) out.insert(out.end(), img.ScanLine(y), img.ScanLine(y) + img.Width());
  return out;
}

// A look-up of our own kind, reached only through the virtual call.
class TGreyLookup : public TColorLookup {
public:
  TGreyLookup() : TColorLookup(2) {}
  uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    uint8_t i = (red + green + blue) / 3 >= 128 ? 1 : 0;
    r = g = b = i ? 255 : 0;
    return i;
  }
};

}  // namespace

TEST(DitherUnit, CubeLookup) {
  struct Case {
    uint8_t r, g, b;
    int index;
    uint8_t cr, cg, cb;
  };
  const Case cases[] = {
      {255, 255, 255, 215, 255, 255, 255}, {50, 50, 50, 43, 51, 51, 51}, {0, 0, 0, 0, 0, 0, 0},
      {47, 48, 0, 6, 0, 51, 0},  // (v + 3) div 51: 48 is level 1, 47 level 0
      {255, 0, 0, 180, 255, 0, 0}, {0, 0, 255, 5, 0, 0, 255},
  };
  TNetscapeColorLookup cube;
  TPalette palette = CubePalette216();
  ASSERT_EQ(palette.size(), 216u);
  for (const Case& c : cases) {
    uint8_t r, g, b;
    EXPECT_EQ(cube.Lookup(c.r, c.g, c.b, r, g, b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(RGBColor(r, g, b), RGBColor(c.cr, c.cg, c.cb));
    const TPaletteEntry& e = palette[c.index];  // red slowest, blue fastest
    EXPECT_EQ(RGBColor(e.Red, e.Green, e.Blue), RGBColor(c.cr, c.cg, c.cb));
  }
}

TEST(DitherUnit, FastLookupNearestAndCache) {
  // The first entry wins a shared 5-5-5 slot, also for the colours near it.
  TFastColorLookup shared(Palette({RGBColor(0, 0, 0), RGBColor(1, 1, 1), RGBColor(200, 0, 0)}));
  uint8_t r, g, b;
  EXPECT_EQ(shared.Lookup(1, 1, 1, r, g, b), 0);
  EXPECT_EQ(shared.Lookup(200, 0, 0, r, g, b), 2);
  // Equal distances: the first entry wins; the slot then answers for its
  // whole 8 x 8 x 8 block.
  EXPECT_EQ(shared.Lookup(100, 0, 0, r, g, b), 0);
  EXPECT_EQ(shared.Lookup(103, 7, 7, r, g, b), 0);
  EXPECT_EQ(shared.Lookup(150, 0, 0, r, g, b), 2);
  EXPECT_EQ(RGBColor(r, g, b), RGBColor(200, 0, 0));
  // The sum of absolute differences decides, not the squared distance.
  TFastColorLookup manhattan(Palette({RGBColor(60, 60, 0), RGBColor(0, 0, 100)}));
  EXPECT_EQ(manhattan.Lookup(0, 0, 0, r, g, b), 1);
  // An empty palette answers black.
  TFastColorLookup none(TPalette{});
  EXPECT_EQ(none.Lookup(12, 34, 56, r, g, b), 0);
  EXPECT_EQ(RGBColor(r, g, b), 0u);
}

// A hand-worked row: grey 100 on a black and white palette.
TEST(DitherUnit, FloydSteinbergByHand) {
  TFastColorLookup bw(Palette({RGBColor(0, 0, 0), RGBColor(255, 255, 255)}));
  TFloydSteinbergEngine fs(bw, 4);
  const uint8_t row[12] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  uint8_t out[4];
  fs.ReduceRow(row, out);
  // 100 -> black (e 100); 100 + 44 = 144 -> white (e -111);
  // 100 + (-777 + 8) / 16 = 52 -> black; 100 + (364 + 8) / 16 = 123 -> black.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 0, 0}));
  fs.NextLine();
  EXPECT_EQ(fs.Direction(), -1);
  EXPECT_EQ(fs.Column(), 3);
}

// Against the plain formulation, exactly, for look-ups of every kind and
// sizes down to one pixel wide or high.
TEST(DitherUnit, FloydSteinbergMatchesReference) {
  TPalette random;
  uint32_t seed = 5;
  for (int i = 0; i < 37; ++i)
    random.push_back({uint8_t(Next(seed)), uint8_t(Next(seed)), uint8_t(Next(seed)), 0});
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {31, 17}, {64, 3}};
  for (auto [w, h] : sizes) {
    TDIBImage img = RandomImage(w, h, w * 100 + h);
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " look-up " << kind);
      TFastColorLookup fast(random);
      TNetscapeColorLookup cube;
      TGreyLookup grey;
      TColorLookup& lookup = kind == 0 ? static_cast<TColorLookup&>(fast) : kind == 1 ? static_cast<TColorLookup&>(cube) : grey;
      TFastColorLookup fastRef(random);
      TNetscapeColorLookup cubeRef;
      TGreyLookup greyRef;
      TColorLookup& ref = kind == 0 ? static_cast<TColorLookup&>(fastRef) : kind == 1 ? static_cast<TColorLookup&>(cubeRef) : greyRef;
      std::vector<uint8_t> want = ReferenceDither(img, ref);
      TFloydSteinbergEngine fs(lookup, w);
      TDIBImage out(w, h, 8);
      for (int y = 0; y < h; ++y) {
        fs.ReduceRow(img.ScanLine(y), out.ScanLine(y));
        fs.NextLine();
      }
      EXPECT_EQ(Indexes(out), want);
      // The pixel-at-a-time path gives the same.
      TFloydSteinbergEngine one(lookup, w);
      std::vector<uint8_t> got(size_t(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int n = 0; n < w; ++n) {
          int x = one.Column();
          const uint8_t* p = img.ScanLine(y) + 3 * x;
          uint8_t r, g, b;
          got[size_t(y) * w + x] = one.Dither(p[2], p[1], p[0], r, g, b);
        }
        one.NextLine();
      }
      EXPECT_EQ(got, want);
    }
  }
}

TEST(DitherUnit, DitheringKeepsTheAverage) {
  TDIBImage grey = FlatImage(64, 64, 128, 128, 128);
  TDIBImage bw = MakeReducedBitmap(grey, 4, 1, Palette({RGBColor(0, 0, 0), RGBColor(255, 255, 255)}));
  int white = 0;
  for (uint8_t i : Indexes(bw)) white += i;
  EXPECT_NEAR(white / 4096.0, 128 / 255.0, 0.01);
  // Without dithering every pixel takes the nearest colour.
  TDIBImage plain = MakeReducedBitmap(grey, 4, 0, Palette({RGBColor(0, 0, 0), RGBColor(255, 255, 255)}));
  for (uint8_t i : Indexes(plain)) ASSERT_EQ(i, 1);
}

TEST(DitherUnit, ReducedBitmapModes) {
  TDIBImage img = RandomImage(23, 11, 3);
  // Mode 0: a 24-bit copy, also of a palette image.
  TDIBImage pal(5, 2, 4);
  pal.Palette = Palette({RGBColor(1, 2, 3), RGBColor(40, 50, 60)});
  pal.ScanLine(1)[1] = 0x01;  // pixel (3, 1) is entry 1
  TDIBImage copy = MakeReducedBitmap(pal, 0, 0);
  EXPECT_EQ(copy.BitsPerPixel(), 24);
  EXPECT_EQ(copy.Pixel(3, 1), RGBColor(40, 50, 60));
  EXPECT_EQ(copy.Pixel(2, 1), RGBColor(1, 2, 3));
  // Mode 1: only the 20 static colours.
  for (int dither = 0; dither < 2; ++dither) {
    TDIBImage m1 = MakeReducedBitmap(img, 1, dither);
    EXPECT_EQ(m1.BitsPerPixel(), 8);
    EXPECT_EQ(m1.Palette, DefaultPalette20());
    for (uint8_t i : Indexes(m1)) ASSERT_LT(i, 20);
  }
  // Mode 3: the cube with its own look-up.
  TDIBImage white = MakeReducedBitmap(FlatImage(3, 3, 255, 255, 255), 3, 1);
  EXPECT_EQ(white.Palette.size(), 216u);
  for (uint8_t i : Indexes(white)) EXPECT_EQ(i, 215);
  // Mode 4: the shared palette as given.
  TPalette shared = Palette({RGBColor(9, 9, 9), RGBColor(250, 0, 0)});
  TDIBImage m4 = MakeReducedBitmap(FlatImage(2, 2, 255, 0, 0), 4, 0, shared);
  EXPECT_EQ(m4.Palette, shared);
  EXPECT_EQ(m4.Pixel(1, 1), RGBColor(250, 0, 0));
  // Mode 5: an octree palette with the system colours around it.
  TDIBImage m5 = MakeReducedBitmap(FlatImage(4, 4, 10, 200, 30), 5, 1);
  ASSERT_EQ(m5.Palette.size(), 256u);
  EXPECT_EQ(m5.Pixel(0, 0), RGBColor(10, 200, 30));
  // Any other mode: an 8-bit image without pixels.
  TDIBImage other = MakeReducedBitmap(img, 2, 1);
  EXPECT_EQ(other.BitsPerPixel(), 8);
  EXPECT_EQ(other.Width(), 23);
  EXPECT_TRUE(other.Palette.empty());
  for (uint8_t i : Indexes(other)) ASSERT_EQ(i, 0);
}

TEST(DitherUnit, ReduceBitmapColorsByColourClass) {
  EXPECT_FALSE(ReduceBitmapColors(TDIBImage(), 8, {}).has_value());
  TDIBImage img = RandomImage(8, 8, 9);
  TPalette shared = CubePalette216();
  auto four = ReduceBitmapColors(img, 4, shared);
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->Palette, DefaultPalette20());
  auto eight = ReduceBitmapColors(img, 8, shared);
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->Palette, shared);
  EXPECT_EQ(Indexes(*eight), Indexes(MakeReducedBitmap(img, 4, 1, shared)));
}

TEST(DitherUnit, Octree) {
  // One colour: one leaf.
  TPalette one = OctreePalette(FlatImage(5, 7, 12, 34, 56), 256, 8, false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(RGBColor(one[0].Red, one[0].Green, one[0].Blue), RGBColor(12, 34, 56));
  TPalette withSystem = OctreePalette(FlatImage(5, 7, 12, 34, 56), 256, 8, true);
  ASSERT_EQ(withSystem.size(), 256u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(withSystem[i], DefaultPalette20()[i]);
    EXPECT_EQ(withSystem[246 + i], DefaultPalette20()[10 + i]);
  }
  EXPECT_EQ(RGBColor(withSystem[10].Red, withSystem[10].Green, withSystem[10].Blue), RGBColor(12, 34, 56));

  // 300 colours into 256 leaves or fewer; each colour stays near a leaf.
  TDIBImage many(300, 1, 24);
  uint32_t seed = 1;
  for (int x = 0; x < 300; ++x)
    for (int c = 0; c < 3; ++c) many.ScanLine(0)[3 * x + c] = static_cast<uint8_t>(Next(seed));
  TPalette p = OctreePalette(many, 256, 8, false);
  EXPECT_LE(p.size(), 256u);
  EXPECT_GT(p.size(), 100u);
  TFastColorLookup nearest(p);
  for (int x = 0; x < 300; ++x) {
    const uint8_t* s = many.ScanLine(0) + 3 * x;
    uint8_t r, g, b;
    nearest.Lookup(s[2], s[1], s[0], r, g, b);
    EXPECT_LT(std::abs(r - s[2]) + std::abs(g - s[1]) + std::abs(b - s[0]), 200) << x;
  }

  // Every 5-5-5 colour into a handful: the reduction always ends.
  TColorQuantizer few(5, 8);
  for (int i = 0; i < 32768; ++i) few.AddColor(uint8_t((i & 31) << 3), uint8_t(((i >> 5) & 31) << 3), uint8_t((i >> 10) << 3));
  EXPECT_LE(few.LeafCount(), 5);
  EXPECT_EQ(few.ColorTable().size(), size_t(few.LeafCount()));
  TColorQuantizer single(1, 8);
  for (int i = 0; i < 1000; ++i) single.AddColor(uint8_t(i), uint8_t(i * 3), uint8_t(i * 7));
  EXPECT_EQ(single.LeafCount(), 1);

  // 17 million white pixels: each colour sum passes 2^32, where a 32-bit
  // sum would wrap and average to nearly black.
  constexpr int kWhitePixels = 17'000'000;
  static_assert(255ull * kWhitePixels > UINT32_MAX);
  TColorQuantizer white(256, 8);
  for (int i = 0; i < kWhitePixels; ++i) white.AddColor(255, 255, 255);
  ASSERT_EQ(white.ColorTable().size(), 1u);
  EXPECT_EQ(white.ColorTable()[0], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(DitherUnit, ReadersWritersAndHeaders) {
  // 1-, 4- and 8-bit images read as 24-bit rows through their palette.
  TDIBImage mono(10, 1, 1);
  mono.Palette = Palette({RGBColor(0, 0, 0), RGBColor(255, 0, 0)});
  mono.ScanLine(0)[1] = 0x40;  // pixel 9
  TDIBReader reader(mono);
  const uint8_t* row = reader.ScanLine(0);
  EXPECT_EQ(row[3 * 9 + 2], 255);
  EXPECT_EQ(row[3 * 8 + 2], 0);
  EXPECT_THROW(TDIBReader(mono, TPixelFormat::pf8bit), GIFException);
  EXPECT_THROW(reader.ScanLine(1), Exception);

  EXPECT_EQ(DIBInfoSize(8), 40u + 1024u);
  EXPECT_EQ(DIBInfoSize(1), 48u);
  EXPECT_EQ(DIBInfoSize(24), 40u);
  EXPECT_EQ(DIBInfoSize(32, true), 52u);
  EXPECT_EQ(DIBInfoSize(16, true), 52u);
  EXPECT_EQ(PixelFormatBits(TPixelFormat::pf4bit), 4);
  try {
    PixelFormatBits(TPixelFormat::pf16bit);
    ADD_FAILURE() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Invalid pixel format");
  }

  TDIBImage target;
  TDIBWriter writer(target, TPixelFormat::pf8bit, 3, 2, Palette({RGBColor(1, 1, 1)}));
  writer.ScanLine(1)[2] = 7;
  writer.Finish();
  EXPECT_EQ(target.BitsPerPixel(), 8);
  EXPECT_EQ(target.ScanLine(1)[2], 7);

  // The BMP file: header, info with the colour table, rows bottom first.
  std::string bmp = BuildBitmapFile(target);
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(2), bmp.size());
  EXPECT_EQ(le32(10), 14u + 40u + 1024u);
  EXPECT_EQ(bmp.size(), 14u + 40u + 1024u + 2 * 4u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(bmp[14 + 40], 1);  // entry 0, blue
  EXPECT_EQ(bmp[14 + 40 + 1024 + 2], 7);  // the bottom row comes first
}
