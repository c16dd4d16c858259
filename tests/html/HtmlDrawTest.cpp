// The drawing routines of the viewer over the fixed-metric recording canvas:
// text fitting and wrapping, frames, masked and printed images, regions from
// bitmaps, the device-independent copy, and the cursor shapes.
#include <gtest/gtest.h>

#include "html/HtmlCursors.h"
#include "html/HtmlDraw.h"
#include "html/HtmlGif1.h"
#include "tests/html/GifTestSupport.h"
#include "tests/html/support/FixedCanvas.h"

using namespace sievra;
using namespace sievra::testing;

namespace {

// A canvas whose font is em pixels high (advance ceil(em / 2)), the list cleared.
void UseFont(TFixedCanvas& c, int32_t em) {
  c.SelectFont(c.NewFont({"Arial", em, 0, 0}));
  c.ClearCalls();
}

void Put(TDIBImage& img, int x, int y, TColor c) {
  uint8_t* p = img.ScanLine(y) + 3 * x;
  p[0] = ColorBlue(c);
  p[1] = ColorGreen(c);
  p[2] = ColorRed(c);
}

void SetMaskBit(TDIBImage& mask, int x, int y) {
  mask.ScanLine(y)[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

// Counts the measurements a routine makes.
struct TCountingCanvas : TFixedCanvas {
  int Extents = 0;
  TSize TextExtent(const char16_t* text, int count) override {
    ++Extents;
    return TFixedCanvas::TextExtent(text, count);
  }
};

// Keeps the rectangles of the last region made.
struct TRegionSpy : TFixedCanvas {
  std::vector<TRect> Last;
  TRegionId CreateRegionFromRects(const std::vector<TRect>& rects) override {
    Last = rects;
    return TFixedCanvas::CreateRegionFromRects(rects);
  }
};

}  // namespace

TEST(HtmlDraw, CharsThatFitBisects) {
  TCountingCanvas c;
  UseFont(c, 10);  // 5 pixels a character
  struct Row { const char16_t* text; int max; int32_t width; int count; int32_t extent; };
  const Row rows[] = {
      {u"abcdef", 6, 0, 0, 0},      {u"abcdef", 6, 4, 0, 0},       {u"abcdef", 6, 5, 1, 5},
      {u"abcdef", 6, 14, 2, 10},    {u"abcdef", 6, 30, 6, 30},     {u"abcdef", 6, 1000, 6, 30},
      {u"abcdef", 3, 1000, 3, 15},  {u"abcdef", 0, 1000, 0, 0},    {u"abcdef", 6, -5, 0, 0},
      // a surrogate pair is not cut: a (5), high and low (a full em each), b
      {u"a\xD83D\xDE00" u"b", 4, 10, 1, 5}, {u"a\xD83D\xDE00" u"b", 4, 15, 1, 5},
      {u"a\xD83D\xDE00" u"b", 4, 25, 3, 25},
  };
  for (const Row& r : rows) {
    int32_t extent = -1;
    EXPECT_EQ(CharsThatFit(c, r.text, r.max, r.width, extent), r.count) << r.width << " " << r.max;
    EXPECT_EQ(extent, r.extent) << r.width << " " << r.max;
  }
  // Bisection: a long text takes about log2(n) measurements, not n.
  const std::u16string longText(10000, u'x');
  int32_t extent = 0;
  c.Extents = 0;
  EXPECT_EQ(CharsThatFit(c, longText.data(), 10000, 5 * 4321 + 3, extent), 4321);
  EXPECT_EQ(extent, 5 * 4321);
  EXPECT_LE(c.Extents, 16);
  EXPECT_EQ(WideTextWidth(c, u"abc"), 15);
  EXPECT_EQ(WideTextWidth(c, u""), 0);
}

// Words wrap at the right edge; a word wider than the rectangle stands alone
// on its line (clipped); a line that would pass the bottom is not begun.
TEST(HtmlDraw, DrawWrappedText) {
  TFixedCanvas c;
  UseFont(c, 10);  // advance 5, ascent 8, lines 10 high, a blank 5 wide
  DrawWrappedText(c, 0, 0, 50, 35, u"  aa bbbb\tcc dddddddddddddd e f ggggggggg hh");
  EXPECT_EQ(c.DisplayList(),
            "save 1\n"
            "clip 0,0,50,35\n"
            "text-back none\n"
            "text 0,8 \"aa\"\n"
            "text 15,8 \"bbbb\"\n"
            "text 40,8 \"cc\"\n"
            "text 0,18 \"dddddddddddddd\"\n"
            "text 0,28 \"e\"\n"
            "text 10,28 \"f\"\n"
            "restore 1");
  // The over-wide word first: drawn on the first line, the next word below.
  c.ClearCalls();
  DrawWrappedText(c, 10, 100, 30, 200, u"abcdefghij k");
  EXPECT_EQ(c.DisplayList(),
            "save 1\nclip 10,100,30,200\ntext-back none\ntext 10,108 \"abcdefghij\"\ntext 10,118 \"k\"\nrestore 1");
  // Nothing fits: too low for one line, an empty or inside-out rectangle.
  c.ClearCalls();
  DrawWrappedText(c, 0, 0, 100, 9, u"a");
  EXPECT_EQ(c.DisplayList(), "save 1\nclip 0,0,100,9\ntext-back none\nrestore 1");
  c.ClearCalls();
  DrawWrappedText(c, 0, 0, 0, 100, u"a");
  DrawWrappedText(c, 0, 50, 100, 10, u"a");
  EXPECT_EQ(c.DisplayList(), "");
}

TEST(HtmlDraw, ControlFrames) {
  struct Row { bool raised, monoBlack, printing; int bits; const char* list; };
  const Row rows[] = {
      {true, false, false, 24,
       "fill 1,2,30,40 00ffffff\nline 1,40,1,2 00c0c0c0 w2\nline 1,2,30,2 00c0c0c0 w2\n"
       "line 30,2,30,40 00808080 w2\nline 30,40,1,40 00808080 w2"},
      {false, false, false, 24,
       "fill 1,2,30,40 00ffffff\nline 1,40,1,2 00808080 w2\nline 1,2,30,2 00808080 w2\n"
       "line 30,2,30,40 00c0c0c0 w2\nline 30,40,1,40 00c0c0c0 w2"},
      {false, true, true, 1, "fill 1,2,30,40 00ffffff\nframe 1,2,30,40 00000000 w1"},
      // black only when printing on one bit
      {true, true, false, 1,
       "fill 1,2,30,40 00ffffff\nline 1,40,1,2 00c0c0c0 w2\nline 1,2,30,2 00c0c0c0 w2\n"
       "line 30,2,30,40 00808080 w2\nline 30,40,1,40 00808080 w2"},
      {true, true, true, 24,
       "fill 1,2,30,40 00ffffff\nline 1,40,1,2 00c0c0c0 w2\nline 1,2,30,2 00c0c0c0 w2\n"
       "line 30,2,30,40 00808080 w2\nline 30,40,1,40 00808080 w2"},
  };
  for (const Row& r : rows) {
    TFixedCanvas c;
    c.Printing = r.printing;
    c.Bits = r.bits;
    DrawControlFrame(c, 1, 2, 30, 40, r.raised, r.monoBlack);
    EXPECT_EQ(c.DisplayList(), r.list) << r.raised << r.monoBlack << r.printing << r.bits;
  }
}

TEST(HtmlDraw, TableFrames) {
  struct Row { TColor background, window; bool printing, raised; int bits; TColor light, dark; };
  const TColor highlight = 0x00F0F0F0, shadow = 0x00808080;
  const Row rows[] = {
      {clWhite, 0x00C8D0D4, false, true, 24, clSilver, shadow},   // white document
      {0x0000FF00, clWhite, false, true, 24, clSilver, shadow},   // white window colour
      {0x0000FF00, 0x00C8D0D4, false, true, 24, highlight, shadow},
      {0x80000005, 0x00C8D0D4, false, true, 24, highlight, shadow},  // the window colour, not white
      {0x0000FF00, 0x00C8D0D4, true, true, 24, clSilver, shadow},    // printing
      {0x0000FF00, 0x00C8D0D4, true, true, 1, clBlack, clBlack},     // printing on one bit
      {clWhite, clWhite, false, false, 24, shadow, clSilver},        // sunken: swapped
  };
  for (const Row& r : rows) {
    TFixedCanvas c;
    c.SysColors[SysWindow] = r.window;
    c.SysColors[SysBtnHighlight] = highlight;
    c.Printing = r.printing;
    c.Bits = r.bits;
    DrawTableFrame(c, 5, -1000, 50, 9000, r.raised, r.background);
    char expect[256];
    std::snprintf(expect, sizeof expect,
                  "line 5,5000,5,-200 %08x w1\nline 5,-200,50,-200 %08x w1\n"
                  "line 50,-200,50,5000 %08x w1\nline 50,5000,5,5000 %08x w1",
                  r.light, r.light, r.dark, r.dark);
    EXPECT_EQ(c.DisplayList(), expect) << std::hex << r.background << " " << r.window << " " << r.printing;
  }
}

TEST(HtmlDraw, HtBitmapsAndMaskedDrawing) {
  ThtBitmap b;
  b.Bitmap.SetSize(4, 2, 24);
  TFixedCanvas c;
  DrawHtBitmap(c, b, {0, 0, 4, 2}, {10, 20, 14, 22});
  DrawHtBitmap(c, b, {0, 0, 4, 2}, {10, 20, 18, 24});
  b.Transparent = true;  // without a mask: a plain copy
  DrawHtBitmap(c, b, {0, 0, 2, 2}, {0, 0, 2, 2});
  b.Mask = TDIBImage(4, 2, 1);
  DrawHtBitmap(c, b, {2, 0, 4, 2}, {0, 0, 6, 6});
  EXPECT_EQ(c.DisplayList(),
            "bitmap 1 4x2 24\nblit 10,20 1 0,0,4,2 00cc0020\n"
            "bitmap 2 4x2 24\nstretch 10,20,18,24 2 0,0,4,2 m4 00cc0020\n"
            "bitmap 3 4x2 24\nblit 0,0 3 0,0,2,2 00cc0020\n"
            "bitmap 4 4x2 24\nbitmap 5 4x2 1\nmasked 0,0,6,6 4 5 2,0,4,2 m4");
  // Nothing to draw: an empty picture, destination or source.
  c.ClearCalls();
  DrawHtBitmap(c, b, {0, 0, 4, 2}, {0, 0, 0, 5});
  DrawHtBitmap(c, b, {0, 0, 0, 0}, {0, 0, 5, 5});
  DrawHtBitmap(c, ThtBitmap{}, {0, 0, 4, 2}, {0, 0, 5, 5});
  EXPECT_EQ(c.DisplayList(), "");
  StretchMaskedDraw(c, {1, 2, 3, 4}, 7, 8, {0, 0, 9, 9});
  EXPECT_EQ(c.DisplayList(), "masked 1,2,3,4 7 8 0,0,9,9 m4");
}

// An animated GIF draws its current frame's slice of the strip, masked when
// it has a transparent colour.
TEST(HtmlDraw, GifFramesThroughTheCanvas) {
  sievra::test::TGifFrameSpec a, b;
  a.Width = b.Width = 2;
  a.Height = b.Height = 2;
  a.MinimumCodeSize = b.MinimumCodeSize = 2;
  a.Pixels = {0, 1, 1, 0};
  b.Pixels = {1, 1, 1, 1};
  a.Control = b.Control = true;
  a.Transparent = b.Transparent = 0;
  sievra::test::TGifSpec spec;
  spec.Width = spec.Height = 2;
  spec.GlobalTable = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  spec.Frames = {a, b};
  TGif gif;
  gif.LoadFromStream(sievra::test::BuildGif(spec));
  uint32_t now = 0;
  TGIFImage img(gif, [&] { return now; });
  ASSERT_TRUE(img.Animate());
  TFixedCanvas c;
  img.Draw(5, 6, 4, 4, CanvasBlit(c));
  img.SelectFrame(2);
  img.Draw(5, 6, 4, 4, CanvasBlit(c));
  ASSERT_EQ(c.Calls.size(), 6u) << c.DisplayList();
  EXPECT_EQ(c.Calls[0], "bitmap 1 4x2 24");
  EXPECT_EQ(c.Calls[1], "bitmap 2 4x2 1");
  EXPECT_EQ(c.Calls[2], "masked 5,6,9,10 1 2 0,0,2,2 m4");
  EXPECT_EQ(c.Calls[5], "masked 5,6,9,10 3 4 2,0,4,2 m4");
}

TEST(HtmlDraw, OpaqueRunsAndRegions) {
  const TColor key = RGBColor(255, 0, 255), ink = RGBColor(1, 2, 3);
  // Rows of a 6 x 3 picture: '#' ink, '.' the transparent colour.
  const char* rows[] = {"#..##.", "......", "######"};
  TDIBImage img(6, 3, 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) Put(img, x, y, rows[y][x] == '#' ? ink : key);
  const std::vector<TRect> want{{0, 0, 1, 1}, {3, 0, 5, 1}, {0, 2, 6, 3}};
  EXPECT_EQ(OpaqueRuns(img, key), want);
  // The high byte of a colour is no part of the comparison.
  EXPECT_EQ(OpaqueRuns(img, key | 0x02000000u), want);
  TFixedCanvas c;
  const TRegionId r = RegionFromBitmap(c, img, key);
  ASSERT_NE(r, 0u);
  EXPECT_TRUE(c.RegionContains(r, 3, 0));
  EXPECT_TRUE(c.RegionContains(r, 5, 2));
  EXPECT_FALSE(c.RegionContains(r, 1, 0));
  EXPECT_FALSE(c.RegionContains(r, 2, 1));
  // All transparent: no region; a monochrome mask by its white.
  EXPECT_EQ(RegionFromBitmap(c, TDIBImage(3, 3, 24), RGBColor(0, 0, 0)), 0u);
  TDIBImage mask(10, 1, 1);
  mask.Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
  for (int x = 3; x < 10; ++x) SetMaskBit(mask, x, 0);
  EXPECT_EQ(OpaqueRuns(mask, clWhite), (std::vector<TRect>{{0, 0, 3, 1}}));
  EXPECT_TRUE(OpaqueRuns(TDIBImage{}, key).empty());
}

TEST(HtmlDraw, PrintDibSelectsTheSharedPalette) {
  TDIBImage img(3, 2, 24);
  TFixedCanvas c;
  PrintDib(c, 10, 20, 30, 40, img, MakeHtmlScreen(24));
  EXPECT_EQ(c.DisplayList(), "bitmap 1 3x2 24\nstretch 10,20,40,60 1 0,0,3,2 m3 00cc0020");
  c.ClearCalls();
  PrintDib(c, 0, 0, 6, 4, img, MakeHtmlScreen(8));
  // palette 2, bitmap 3; the earlier selection (none) comes back
  EXPECT_EQ(c.DisplayList(),
            "select-palette 2\nrealize-palette\nbitmap 3 3x2 24\nstretch 0,0,6,4 3 0,0,3,2 m3 00cc0020\n"
            "select-palette 0");
  c.ClearCalls();
  PrintDib(c, 0, 0, 0, 4, img, MakeHtmlScreen(8));
  PrintDib(c, 0, 0, 4, 4, TDIBImage{}, MakeHtmlScreen(8));
  EXPECT_EQ(c.DisplayList(), "");
}

TEST(HtmlDraw, PrintMaskedClipsToTheOpaquePixels) {
  // A strip of two 4 x 2 frames; in the second the left half is transparent.
  TDIBImage strip(8, 2, 24), mask(8, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) Put(strip, x, y, RGBColor(200, 10, 10));
  for (int y = 0; y < 2; ++y)
    for (int x = 4; x < 6; ++x) SetMaskBit(mask, x, y);
  TRegionSpy c;
  TCanvasMapping map;  // printer: logical units twice the device's, origin moved
  map.WindowExt = {2, 2};
  map.ViewportExt = {1, 1};
  map.ViewportOrg = {100, 50};
  PrintMasked(c, 10, 20, 8, 4, strip, mask, {4, 0, 8, 2}, map, MakeHtmlScreen(24));
  // Destination 10..18 x 20..24 logical; the opaque right half 14..18.
  EXPECT_EQ(c.Last, (std::vector<TRect>{{107, 60, 109, 61}, {107, 61, 109, 62}}));
  EXPECT_EQ(c.DisplayList(),
            "save 1\nclip-region 1\nbitmap 2 4x2 24\nstretch 10,20,18,24 2 0,0,4,2 m3 00cc0020\nrestore 1");
  // A frame with no opaque pixel prints nothing; nor does a mask too small.
  c.ClearCalls();
  for (int y = 0; y < 2; ++y)
    for (int x = 6; x < 8; ++x) SetMaskBit(mask, x, y);
  PrintMasked(c, 10, 20, 8, 4, strip, mask, {4, 0, 8, 2}, map, MakeHtmlScreen(24));
  PrintMasked(c, 10, 20, 8, 4, strip, TDIBImage(4, 2, 1), {0, 0, 4, 2}, map, MakeHtmlScreen(24));
  EXPECT_EQ(c.DisplayList(), "");
  // The mapping itself, with a window origin.
  TCanvasMapping m2;
  m2.WindowOrg = {10, 10};
  m2.WindowExt = {100, 100};
  m2.ViewportExt = {300, -300};
  EXPECT_EQ(m2.ToDevice(20, 30), (TPoint{30, -60}));
  m2.WindowExt = {0, 0};  // a degenerate mapping does not divide by zero
  EXPECT_EQ(m2.ToDevice(20, 30), (TPoint{10, 20}));
}

TEST(HtmlDraw, DibLayout) {
  struct Row { int width, bits; size_t rowSize, info; int storedBits; };
  const Row rows[] = {{1, 1, 4, 48, 1},    {33, 1, 8, 48, 1},  {3, 4, 4, 104, 4},  {9, 4, 8, 104, 4},
                      {5, 8, 8, 1064, 8},  {1, 24, 4, 40, 24}, {3, 24, 12, 40, 24}, {5, 24, 16, 40, 24},
                      {3, 32, 12, 40, 24}};
  for (const Row& r : rows) {
    TDIBImage img(r.width, 3, r.bits);
    TDib d(img);
    EXPECT_EQ(d.RowSize(), r.rowSize) << r.width << "x" << r.bits;
    EXPECT_EQ(d.Info().size(), r.info) << r.width << "x" << r.bits;
    EXPECT_EQ(d.BitsPerPixel(), r.storedBits);
    EXPECT_EQ(d.Bits().size(), r.rowSize * 3);
    EXPECT_EQ(d.Info()[0], 40);
    EXPECT_EQ(d.Info()[4], r.width);
    EXPECT_EQ(d.Info()[8], 3);  // positive height: bottom row first
    EXPECT_EQ(d.Info()[14], r.storedBits);
  }
  // Rows bottom first, palette carried, a 32-bit picture kept as 24.
  TDIBImage pal(2, 2, 8);
  pal.Palette = {TPaletteEntry{10, 20, 30, 0}, TPaletteEntry{40, 50, 60, 0}};
  pal.ScanLine(0)[0] = 1;
  TDib dp(pal);
  EXPECT_EQ(dp.Bits()[4], 1);  // the top row is the second stored
  EXPECT_EQ(dp.Info()[40], 30);  // blue, green, red
  EXPECT_EQ(dp.Info()[45], 50);
  TDIBImage back = dp.ToImage();
  EXPECT_EQ(back.Pixel(0, 0), RGBColor(40, 50, 60));
  EXPECT_EQ(back.Pixel(1, 1), RGBColor(10, 20, 30));
  TDIBImage wide(2, 1, 32);
  wide.ScanLine(0)[4] = 7;  // second pixel's blue
  wide.ScanLine(0)[7] = 99;  // its fourth byte goes
  TDib dw(wide);
  EXPECT_EQ(dw.ToImage().Pixel(1, 0), RGBColor(0, 0, 7));
  EXPECT_EQ(TDib(TDIBImage{}).Bits().size(), 0u);
  EXPECT_TRUE(TDib(TDIBImage{}).ToImage().Empty());
}

TEST(HtmlDraw, CursorShapes) {
  const THtmlCursor kinds[] = {THtmlCursor::Link, THtmlCursor::Text, THtmlCursor::UpDown, THtmlCursor::UpOnly,
                               THtmlCursor::DownOnly};
  std::vector<std::vector<uint8_t>> seen;
  for (THtmlCursor k : kinds) {
    const TCursorShape& s = HtmlCursorShape(k);
    ASSERT_EQ(s.AndMask.size(), 128u);
    ASSERT_EQ(s.XorMask.size(), 128u);
    // The hot spot is on a drawn pixel; nothing inverts the screen.
    EXPECT_NE(s.PixelKind(s.HotX, s.HotY), 0) << int(k);
    int drawn = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        EXPECT_NE(s.PixelKind(x, y), 3);
        drawn += s.PixelKind(x, y) != 0;
      }
    EXPECT_GT(drawn, 20) << int(k);
    seen.push_back(s.AndMask);
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
  EXPECT_EQ(HtmlCursorShape(THtmlCursor::Link).PixelKind(-1, 0), 0);
  EXPECT_EQ(HtmlCursorShape(THtmlCursor::Link).PixelKind(0, 32), 0);
}
