/*
 * Checks the passage of decoded TDIBImage bitmaps into and out of GDI objects. Test images are
 * built as PNGs of several colour types and depths and decoded, so they carry the formats the PNG
 * decoder produces. Each becomes a DIB section that reads back pixel for pixel, and palette images
 * also give a GDI palette with the same entries. ReduceBitmapColors is then checked against a
 * 4-bit screen, an 8-bit screen with a shared palette, and a device bitmap.
 */
#include "html/DIBImageWin32.h"

#include <gtest/gtest.h>

#include <set>

#include "html/DitherUnit.h"
#include "html/PNGImage.h"
#include "tests/html/PngTestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

TDIBImage Decoded(int colorType, int depth, uint32_t w, uint32_t h) {
  TPngOptions o;
  // An indexed image needs a palette of 1 << depth entries, 16 for depth 4.
  if (colorType == 3) o.Palette = MakePalette(1 << depth, 3);
  TPNGImage png;
  png.LoadFromStream(BuildPng(MakeSamples(w, h, colorType, depth, 11), o));
  return png.Bitmap();
}

std::set<TColor> Colors(const TPalette& p) {
  std::set<TColor> s;
  for (const TPaletteEntry& e : p) s.insert(RGBColor(e.Red, e.Green, e.Blue));
  return s;
}

}  // namespace

// Decoded images become DIB sections that GDI reads back pixel for pixel.
TEST(DIBImageWin32, BitmapsRoundTripThroughGDI) {
  // Each pair is a PNG colour type and bit depth: grey at 1 and 2 bits, indexed at 4 and 8,
  // truecolour at 8 and truecolour with alpha at 16.
  const struct {
    int ct, depth;
  } kinds[] = {{0, 1}, {0, 2}, {3, 4}, {3, 8}, {2, 8}, {6, 16}};
  for (auto k : kinds) {
    SCOPED_TRACE(testing::Message() << "type " << k.ct << " depth " << k.depth);
    TDIBImage img = Decoded(k.ct, k.depth, 13, 7);
    TGdiBitmap bmp = CreateDIBFromImage(img);
    ASSERT_TRUE(bmp);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(bmp.get(), sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, img.BitsPerPixel());
    TDIBImage back = ImageFromBitmap(bmp.get());
    ASSERT_EQ(back.Width(), 13);
    ASSERT_EQ(back.Height(), 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(back.Pixel(x, y), img.Pixel(x, y)) << x << "," << y;
    // Only images of 8 bits or fewer get a GDI palette; deeper images give an empty handle.
    if (img.BitsPerPixel() <= 8) {
      TGdiPalette pal = CreatePaletteFromImage(img);
      ASSERT_TRUE(pal);
      EXPECT_EQ(PaletteEntries(pal.get()), img.Palette);
    } else {
      EXPECT_FALSE(CreatePaletteFromImage(img));
    }
  }
  EXPECT_THROW(ImageFromBitmap(nullptr), GIFException);
}

TEST(DIBImageWin32, StockPaletteIsTheTwentyStaticColours) {
  EXPECT_EQ(StockDefaultPalette(), DefaultPalette20());
}

TEST(DIBImageWin32, ReducesBitmapsForTheScreen) {
  EXPECT_FALSE(ReduceBitmapColors(nullptr, 8, nullptr));
  TDIBImage img = Decoded(2, 8, 40, 30);
  TGdiBitmap dib = CreateDIBFromImage(img);

  // A 4-bit screen: the 20 static colours.
  TGdiBitmap four = ReduceBitmapColors(dib.get(), 4, nullptr);
  ASSERT_TRUE(four);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectA(four.get(), sizeof ds, &ds), int(sizeof ds));
  // Colour class 4 still yields an 8-bit DIB, and every pixel must be one of the 20 static
  // colours.
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  std::set<TColor> statics = Colors(DefaultPalette20());
  TDIBImage back = ImageFromBitmap(four.get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_TRUE(statics.count(back.Pixel(x, y))) << x << "," << y;

  // An 8-bit screen: the shared palette.
  TDIBImage cube(1, 1, 8);
  cube.Palette = CubePalette216();
  TGdiPalette shared = CreatePaletteFromImage(cube);
  TGdiBitmap eight = ReduceBitmapColors(dib.get(), 8, shared.get());
  ASSERT_TRUE(eight);
  std::set<TColor> cubeColors = Colors(cube.Palette);
  back = ImageFromBitmap(eight.get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_TRUE(cubeColors.count(back.Pixel(x, y))) << x << "," << y;
  // Same indexes as the portable reduction of the same pixels.
  TDIBImage portable = MakeReducedBitmap(ImageFromBitmap(dib.get()), 4, 1, cube.Palette);
  // The GDI path must pick exactly the indexes of MakeReducedBitmap in mode 4 with dithering on
  // the same pixels.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(back.Pixel(x, y), portable.Pixel(x, y));

  // A device bitmap is copied as it is.
  HDC screen = GetDC(nullptr);
  // A screen-compatible bitmap is not a DIB section, so ReduceBitmapColors returns a new bitmap of
  // the same size instead of reducing it.
  TGdiBitmap ddb(CreateCompatibleBitmap(screen, 12, 9));
  ReleaseDC(nullptr, screen);
  TGdiBitmap copy = ReduceBitmapColors(ddb.get(), 8, shared.get());
  ASSERT_TRUE(copy);
  BITMAP bm{};
  ASSERT_TRUE(GetObjectA(copy.get(), sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 9);
  EXPECT_NE(copy.get(), ddb.get());
}
