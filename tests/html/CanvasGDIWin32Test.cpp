// The GDI canvas on a 24-bit memory bitmap: fills, the masked blit, regions,
// fonts and measuring, read back pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include "html/CanvasGDIWin32.h"
#include "tests/html/GdiSurface.h"

using namespace sievra;
using sievra::testing::TMemorySurface;

namespace {

TDIBImage Solid(int w, int h, TColor c) {
  TDIBImage img;
  img.SetSize(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.ScanLine(y) + x * 3;
      p[0] = ColorBlue(c);
      p[1] = ColorGreen(c);
      p[2] = ColorRed(c);
    }
  return img;
}

}  // namespace

TEST(CanvasGDIWin32, FillsAndMaskedBlit) {
  TMemorySurface s(40, 20);
  {
    TGdiCanvas c(s.dc);
    c.FillRect({0, 0, 40, 20}, RGBColor(0, 0, 255));
    EXPECT_EQ(s.At(5, 5), RGBColor(0, 0, 255));
    TBitmapId img = c.CreateBitmap(Solid(2, 1, RGBColor(255, 0, 0)));
    // Mask: left pixel black (image shows), right white (background stays).
    TDIBImage maskImage = Solid(2, 1, RGBColor(255, 255, 255));
    uint8_t* m = maskImage.ScanLine(0);
    m[0] = m[1] = m[2] = 0;
    TBitmapId mask = c.CreateBitmap(maskImage);
    ASSERT_NE(img, 0u);
    ASSERT_NE(mask, 0u);
    c.MaskedBlit({0, 0, 20, 10}, img, mask, {0, 0, 2, 1}, smColorOnColor);
    EXPECT_EQ(s.At(2, 2), RGBColor(255, 0, 0));
    EXPECT_EQ(s.At(15, 2), RGBColor(0, 0, 255));
    TRegionId r = c.CreateEllipseRegion({20, 0, 40, 20});
    EXPECT_TRUE(c.RegionContains(r, 30, 10));
    EXPECT_FALSE(c.RegionContains(r, 20, 0));
    c.FillRegion(r, RGBColor(0, 255, 0));
    EXPECT_EQ(s.At(30, 10), RGBColor(0, 255, 0));
    EXPECT_EQ(c.ColorClass(), 24);
  }
}

TEST(CanvasGDIWin32, FontsAndMeasuring) {
  TMemorySurface s(10, 10);
  TGdiCanvas c(s.dc);
  TFontId f = c.NewFont({"Arial", 16, fsBold, 0});
  ASSERT_NE(f, 0u);
  c.SelectFont(f);
  TFontMetrics m = c.GetFontMetrics();
  EXPECT_EQ(m.Height, m.Ascent + m.Descent);
  // The em height asked for, within the rounding of the face the system substitutes.
  EXPECT_NEAR(m.Height - m.InternalLeading, 16, 1);
  const std::u16string text = u"Hello world";
  const int32_t full = c.TextExtent(text.data(), int(text.size())).cx;
  EXPECT_GT(full, 0);
  int32_t extent = -1;
  EXPECT_EQ(c.TextFit(text.data(), int(text.size()), full, extent), int(text.size()));
  EXPECT_EQ(extent, full);
  EXPECT_LT(c.TextFit(text.data(), int(text.size()), full - 1, extent), int(text.size()));
  EXPECT_LT(extent, full);
  EXPECT_FALSE(c.FontFamilies().empty());
}
