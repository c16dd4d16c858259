// The viewer's drawing routines on real GDI: the recorder around the GDI
// canvas gives the display list the fixed canvas gives, masked and printed
// images and wrapped text read back pixel by pixel, regions of many runs,
// our own cursors and device bitmaps from a TDib. Screenshots of masked
// images, styled text and the cursors go to the review folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>

#include "html/CanvasGDIWin32.h"
#include "html/HtmlDrawWin32.h"
#include "html/PNGImage.h"
#include "tests/html/GdiSurface.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/RecordingCanvas.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using sievra::testing::TFixedCanvas;
using sievra::testing::TMemorySurface;
using sievra::testing::TRecordingCanvas;

namespace {

void Put(TDIBImage& img, int x, int y, TColor c) {
  uint8_t* p = img.ScanLine(y) + 3 * x;
  p[0] = ColorBlue(c);
  p[1] = ColorGreen(c);
  p[2] = ColorRed(c);
}

// A picture from rows of letters: '.' transparent (white in the mask), any
// other letter a colour of the table.
ThtBitmap Picture(const std::vector<std::string>& rows) {
  ThtBitmap b;
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  b.Bitmap.SetSize(w, h, 24);
  TDIBImage mask(w, h, 1);
  mask.Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor c = 0;
      switch (rows[size_t(y)][size_t(x)]) {
        case 'r': c = RGBColor(220, 30, 30); break;
        case 'g': c = RGBColor(30, 180, 30); break;
        case 'y': c = RGBColor(250, 220, 40); break;
        case 'k': c = RGBColor(0, 0, 0); break;
        case '.': mask.ScanLine(y)[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); break;
        default: c = RGBColor(255, 255, 255); break;
      }
      Put(b.Bitmap, x, y, c);
    }
  b.Mask = std::move(mask);
  b.Transparent = true;
  return b;
}

// A shaded ball of diameter d on a transparent square.
ThtBitmap Ball(int d) {
  std::vector<std::string> rows(size_t(d), std::string(size_t(d), '.'));
  ThtBitmap b = Picture(rows);
  const double r = d / 2.0;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const double dx = x + 0.5 - r, dy = y + 0.5 - r;
      if (dx * dx + dy * dy > r * r) continue;
      b.Mask->ScanLine(y)[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
      const double light = std::max(0.0, 1.0 - std::hypot(dx + r / 3, dy + r / 3) / (1.4 * r));
      Put(b.Bitmap, x, y,
          RGBColor(uint8_t(120 + 135 * light), uint8_t(20 + 200 * light * light), uint8_t(40 + 200 * light * light)));
    }
  return b;
}

// What the recorder saw around GDI must be what the fixed canvas saw: a
// scene whose calls do not depend on font metrics.
void MetricFreeScene(ICanvas& c) {
  DrawControlFrame(c, 2, 2, 40, 20, true, false);
  DrawTableFrame(c, 50, 2, 90, 30, false, clWhite);
  const ThtBitmap b = Picture({"r..r", ".rr.", ".rr.", "r..r"});
  DrawHtBitmap(c, b, {0, 0, 4, 4}, {0, 40, 16, 56});
  PrintDib(c, 20, 40, 8, 8, b.Bitmap, MakeHtmlScreen(8));
  TCanvasMapping identity;
  PrintMasked(c, 40, 40, 8, 8, b.Bitmap, *b.Mask, {0, 0, 4, 4}, identity, MakeHtmlScreen(24));
  c.FillRect({0, 60, 10, 70}, RGBColor(1, 2, 3));
}

std::string SavePng(TMemorySurface& s, const std::string& name) {
  const std::string path = JoinPath(sievra::test::ReviewFolder(), name);
  TPNGImage png;
  png.Assign(s.Image());
  png.SaveToFile(path);
  std::printf("review: %s\n", path.c_str());
  return path;
}

bool Dark(TColor c) { return ColorRed(c) + ColorGreen(c) + ColorBlue(c) < 3 * 128; }

}  // namespace

TEST(HtmlDrawWin32, RecorderAroundGdiListsWhatTheFixedCanvasLists) {
  TMemorySurface s(100, 80);
  TGdiCanvas gdi(s.dc);
  TRecordingCanvas recorder(gdi);
  TFixedCanvas fixed;
  // The system's own shadow colour (Wine's scheme is not the classic one).
  fixed.SysColors[SysBtnShadow] = gdi.SysColor(SysBtnShadow);
  MetricFreeScene(fixed);
  MetricFreeScene(recorder);
  EXPECT_EQ(recorder.DisplayList(), fixed.DisplayList());
  EXPECT_GT(recorder.Calls.size(), 15u);
  // And the drawing really reached the bitmap.
  EXPECT_EQ(s.At(5, 65), RGBColor(1, 2, 3));
}

TEST(HtmlDrawWin32, MaskedImagesKeepTheBackground) {
  TMemorySurface s(60, 20);
  TGdiCanvas c(s.dc);
  const TColor back = RGBColor(0, 0, 255), red = RGBColor(220, 30, 30);
  c.FillRect({0, 0, 60, 20}, back);
  const ThtBitmap b = Picture({"rr..", "rr..", "..rr", "..rr"});
  DrawHtBitmap(c, b, {0, 0, 4, 4}, {0, 0, 4, 4});
  DrawHtBitmap(c, b, {0, 0, 4, 4}, {10, 0, 26, 16});  // four times
  EXPECT_EQ(s.At(0, 0), red);
  EXPECT_EQ(s.At(3, 0), back);
  EXPECT_EQ(s.At(0, 3), back);
  EXPECT_EQ(s.At(3, 3), red);
  // Block centres of the stretched copy.
  EXPECT_EQ(s.At(11, 1), red);
  EXPECT_EQ(s.At(24, 2), back);
  EXPECT_EQ(s.At(12, 13), back);
  EXPECT_EQ(s.At(23, 13), red);
  EXPECT_EQ(s.At(40, 10), back);  // beyond the picture
}

TEST(HtmlDrawWin32, PrintMaskedDrawsOnlyOpaquePixelsAndRestoresTheClip) {
  TMemorySurface s(40, 20);
  TGdiCanvas c(s.dc);
  const TColor back = RGBColor(0, 128, 0), red = RGBColor(220, 30, 30);
  c.FillRect({0, 0, 40, 20}, back);
  // A strip of two frames; the second is printed, twice as large.
  const ThtBitmap b = Picture({"....r..r", "....r..r", "....rrrr", "....rrrr"});
  TCanvasMapping identity;
  PrintMasked(c, 10, 2, 8, 8, b.Bitmap, *b.Mask, {4, 0, 8, 4}, identity, MakeHtmlScreen(24));
  EXPECT_EQ(s.At(11, 3), red);    // frame pixel (0, 0)
  EXPECT_EQ(s.At(13, 3), back);   // (1, 0) transparent
  EXPECT_EQ(s.At(17, 3), red);    // (3, 0)
  EXPECT_EQ(s.At(13, 7), red);    // (1, 2)
  EXPECT_EQ(s.At(5, 5), back);    // outside
  // The clip is as before: a fill reaches everywhere.
  c.FillRect({0, 0, 40, 20}, RGBColor(9, 9, 9));
  EXPECT_EQ(s.At(13, 3), RGBColor(9, 9, 9));
  EXPECT_EQ(s.At(39, 19), RGBColor(9, 9, 9));
}

TEST(HtmlDrawWin32, RegionOfThousandsOfRuns) {
  TMemorySurface s(100, 100);
  TGdiCanvas c(s.dc);
  TDIBImage board(100, 100, 24);  // 5,000 one-pixel runs: three batches
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) Put(board, x, y, (x + y) % 2 ? RGBColor(255, 255, 255) : RGBColor(0, 0, 0));
  ASSERT_EQ(OpaqueRuns(board, RGBColor(255, 255, 255)).size(), 5000u);
  const TRegionId r = RegionFromBitmap(c, board, RGBColor(255, 255, 255));
  ASSERT_NE(r, 0u);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {99, 99}, {50, 10}, {1, 99}, {98, 2}})
    EXPECT_TRUE(c.RegionContains(r, x, y)) << x << "," << y;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {0, 99}, {51, 10}, {100, 100}})
    EXPECT_FALSE(c.RegionContains(r, x, y)) << x << "," << y;
  c.FillRect({0, 0, 100, 100}, RGBColor(255, 255, 255));
  c.FillRegion(r, RGBColor(200, 0, 0));
  EXPECT_EQ(s.At(98, 98), RGBColor(200, 0, 0));
  EXPECT_EQ(s.At(97, 98), RGBColor(255, 255, 255));
  EXPECT_EQ(RegionFromBitmap(c, TDIBImage(5, 5, 24), RGBColor(0, 0, 0)), 0u);
}

TEST(HtmlDrawWin32, WrappedTextStaysInsideItsRectangle) {
  TMemorySurface s(120, 80);
  TGdiCanvas gdi(s.dc);
  TRecordingCanvas c(gdi);
  c.FillRect({0, 0, 120, 80}, RGBColor(255, 255, 255));
  c.SelectFont(c.NewFont({"Arial", 16, 0, 1}));
  c.SetTextColor(RGBColor(0, 0, 0));
  const int32_t ascent = c.GetFontMetrics().Ascent;
  c.ClearCalls();
  DrawWrappedText(c, 20, 10, 80, 80, u"Incomprehensibilities go on");
  // The over-wide word first and alone, the rest on the lines below.
  ASSERT_GE(c.Calls.size(), 5u);
  EXPECT_EQ(c.Calls[3], "text 20," + std::to_string(10 + ascent) + " \"Incomprehensibilities\"");
  EXPECT_EQ(c.Calls[4].rfind("text 20,", 0), 0u) << c.Calls[4];
  int inside = 0, outside = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool dark = Dark(s.At(x, y));
      if (x >= 20 && x < 80 && y >= 10) inside += dark;
      else outside += dark;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

// The justification split: the extra pixels go to the blanks, so the words
// after them move and the first stays.
TEST(HtmlDrawWin32, JustifiedTextMovesTheWordsAfterBlanks) {
  auto inkSpan = [](int32_t extra, int breaks, int32_t& returned) {
    TMemorySurface s(300, 40);
    TGdiCanvas c(s.dc);
    c.FillRect({0, 0, 300, 40}, RGBColor(255, 255, 255));
    c.SelectFont(c.NewFont({"Arial", 20, 0, 1}));
    c.SetTextColor(RGBColor(0, 0, 0));
    c.SetTextBackground(clNone);
    returned = c.TextOutBaseline(10, 30, u"ab cd ef", 8, extra, breaks);
    int first = 300, last = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x)
        if (Dark(s.At(x, y))) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return std::pair<int, int>(first, last);
  };
  int32_t plainEnd = 0, wideEnd = 0, oddEnd = 0;
  const auto plain = inkSpan(0, 0, plainEnd);
  const auto wide = inkSpan(41, 2, wideEnd);
  const auto odd = inkSpan(-4, 2, oddEnd);
  EXPECT_EQ(wide.first, plain.first);
  EXPECT_EQ(wide.second - plain.second, 41);
  EXPECT_EQ(wideEnd - plainEnd, 41);
  EXPECT_EQ(odd.second - plain.second, -4);
  EXPECT_EQ(oddEnd - plainEnd, -4);
}

TEST(HtmlDrawWin32, OurCursors) {
  const THtmlCursor kinds[] = {THtmlCursor::Link, THtmlCursor::Text, THtmlCursor::UpDown, THtmlCursor::UpOnly,
                               THtmlCursor::DownOnly};
  TMemorySurface s(5 * 40, 40);
  TGdiCanvas c(s.dc);
  c.FillRect({0, 0, 200, 40}, RGBColor(128, 128, 128));
  int i = 0;
  for (THtmlCursor k : kinds) {
    HCURSOR h = HtmlCursor(k);
    ASSERT_NE(h, nullptr) << int(k);
    EXPECT_EQ(HtmlCursor(k), h);  // made once
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(h, &info));
    const TCursorShape& shape = HtmlCursorShape(k);
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(int(info.xHotspot), shape.HotX);
    EXPECT_EQ(int(info.yHotspot), shape.HotY);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    const int left = 4 + 40 * i++;
    ASSERT_TRUE(DrawIconEx(s.dc, left, 4, h, 32, 32, 0, nullptr, DI_NORMAL));
    // Every pixel as the shape says: transparent keeps the grey.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int kind = shape.PixelKind(x, y);
        const TColor want = kind == 0 ? RGBColor(128, 128, 128) : kind == 1 ? RGBColor(0, 0, 0) : RGBColor(255, 255, 255);
        ASSERT_EQ(s.At(left + x, 4 + y), want) << int(k) << " at " << x << "," << y;
      }
  }
  // Four times as large, for a person to look at.
  TMemorySurface big(800, 160);
  StretchBlt(big.dc, 0, 0, 800, 160, s.dc, 0, 0, 200, 40, SRCCOPY);
  SavePng(big, "html-cursors.png");
}

TEST(HtmlDrawWin32, DeviceBitmapFromADib) {
  TMemorySurface s(4, 4);
  TDIBImage pal(3, 2, 8);
  pal.Palette.assign(256, TPaletteEntry{});
  pal.Palette[1] = TPaletteEntry{10, 200, 30, 0};
  pal.Palette[2] = TPaletteEntry{250, 0, 90, 0};
  pal.ScanLine(0)[0] = 1;
  pal.ScanLine(1)[2] = 2;
  TDIBImage deep(2, 2, 32);
  deep.ScanLine(1)[4] = 77;
  for (const TDIBImage* img : {&pal, &deep}) {
    TGdiBitmap b = CreateDeviceBitmap(s.dc, TDib(*img), nullptr);
    ASSERT_TRUE(b);
    TDIBImage back = ImageFromBitmap(b.get());
    ASSERT_EQ(back.Width(), img->Width());
    ASSERT_EQ(back.Height(), img->Height());
    for (int y = 0; y < img->Height(); ++y)
      for (int x = 0; x < img->Width(); ++x) EXPECT_EQ(back.Pixel(x, y), img->Pixel(x, y)) << x << "," << y;
  }
  EXPECT_FALSE(CreateDeviceBitmap(s.dc, TDib(TDIBImage{}), nullptr));
}

// Screenshots: masked images over a busy background, at 1:1 and stretched,
// and styled text (faces, styles, colours, wrapping, frames).
TEST(HtmlDrawWin32, ScreenshotsOfMaskedImagesAndStyledText) {
  {
    TMemorySurface s(400, 220);
    TGdiCanvas c(s.dc);
    for (int x = 0; x < 400; x += 20)
      c.FillRect({x, 0, x + 20, 220}, RGBColor(uint8_t(60 + x / 3), uint8_t(140 + x / 8), uint8_t(230 - x / 2)));
    for (int y = 0; y < 220; y += 40) c.FillRect({0, y, 400, y + 6}, RGBColor(40, 40, 40));
    const ThtBitmap ball = Ball(24);
    DrawHtBitmap(c, ball, {0, 0, 24, 24}, {10, 12, 34, 36});
    DrawHtBitmap(c, ball, {0, 0, 24, 24}, {50, 12, 98, 60});
    DrawHtBitmap(c, ball, {0, 0, 24, 24}, {110, 12, 206, 108});
    const ThtBitmap smile = Picture({"..yyyy..", ".yyyyyy.", "yykyykyy", "yyyyyyyy", "ykyyyyky", "yykkkkyy",
                                     ".yyyyyy.", "..yyyy.."});
    DrawHtBitmap(c, smile, {0, 0, 8, 8}, {220, 12, 252, 44});
    DrawHtBitmap(c, smile, {0, 0, 8, 8}, {260, 12, 324, 76});
    // Printing's path: the opaque pixels' clip, with a scaled mapping.
    TCanvasMapping identity;
    PrintMasked(c, 220, 120, 64, 64, smile.Bitmap, *smile.Mask, {0, 0, 8, 8}, identity, MakeHtmlScreen(24));
    PrintMasked(c, 300, 120, 80, 80, ball.Bitmap, *ball.Mask, {0, 0, 24, 24}, identity, MakeHtmlScreen(24));
    // The stock pictures, plain.
    ThtBitmap stock;
    stock.Bitmap = StockImage(TStockImage::Broken);
    DrawHtBitmap(c, stock, {0, 0, 16, 16}, {10, 130, 26, 146});
    stock.Bitmap = StockImage(TStockImage::Missing);
    DrawHtBitmap(c, stock, {0, 0, 16, 16}, {40, 130, 72, 162});
    stock.Bitmap = StockImage(TStockImage::Unloaded);
    DrawHtBitmap(c, stock, {0, 0, 16, 16}, {90, 130, 138, 178});
    // The background shows through the masks.
    EXPECT_EQ(s.At(11, 13), RGBColor(60, 140, 230));
    EXPECT_NE(s.At(22, 24), RGBColor(60, 140, 230));
    SavePng(s, "html-masked-images.png");
  }
  {
    TMemorySurface s(440, 300);
    TGdiCanvas gdi(s.dc);
    TRecordingCanvas c(gdi);
    c.FillRect({0, 0, 440, 300}, RGBColor(255, 255, 255));
    struct Line { const char* face; int32_t height; uint8_t style; TColor color; const char16_t* text; };
    const Line lines[] = {
        {"Times New Roman", 22, 0, RGBColor(0, 0, 0), u"Times New Roman, plain"},
        {"Times New Roman", 22, fsBold, RGBColor(128, 0, 0), u"Times New Roman, bold"},
        {"Times New Roman", 22, fsItalic, RGBColor(0, 0, 160), u"Times New Roman, italic"},
        {"Arial", 18, fsUnderline, RGBColor(0, 110, 0), u"Arial, underlined, caf\u00E9 \u20AC"},
        {"Arial", 18, fsBold | fsItalic | fsStrikeOut, RGBColor(90, 0, 120), u"Arial, bold italic struck"},
        {"Courier New", 16, 0, RGBColor(0, 0, 0), u"Courier New: <p class=x>"},
        {"MS Sans Serif", 11, 0, RGBColor(0, 0, 0), u"MS Sans Serif, the forms' face"},
    };
    int32_t y = 6;
    for (const Line& l : lines) {
      const TFontId f = c.NewFont({l.face, l.height, l.style, 1});
      c.SelectFont(f);
      c.SetTextColor(l.color);
      c.SetTextBackground(clNone);
      const TFontMetrics m = c.GetFontMetrics();
      const std::u16string t(l.text);
      c.TextOutBaseline(10, y + m.Ascent, t.data(), static_cast<int>(t.size()), 0, 0);
      y += m.Height + 4;
    }
    // Justified: 60 extra pixels spread over the blanks.
    c.SelectFont(c.NewFont({"Arial", 14, 0, 1}));
    c.SetTextColor(RGBColor(0, 0, 0));
    const std::u16string just = u"justified text with blanks";
    const int32_t justY = y + c.GetFontMetrics().Ascent;
    c.TextOutBaseline(10, justY, just.data(), static_cast<int>(just.size()), 60, 3);
    c.Line(10, justY + 4, 10 + WideTextWidth(c, just) + 60, justY + 4, RGBColor(200, 0, 0), 1);
    // Wrapped in a control frame, the over-wide word clipped; table frames.
    DrawControlFrame(c, 250, 200, 430, 290, false, false);
    c.SelectFont(c.NewFont({"Times New Roman", 16, 0, 1}));
    c.SetTextColor(RGBColor(0, 0, 100));
    DrawWrappedText(c, 254, 204, 426, 286, u"Wrapped words: Pneumonoultramicroscopicsilicovolcanoconiosis stands alone, "
                                           u"clipped, and the rest wrap below it");
    DrawTableFrame(c, 10, 230, 120, 290, true, RGBColor(255, 255, 255));
    DrawTableFrame(c, 130, 230, 240, 290, false, RGBColor(255, 255, 255));
    EXPECT_GT(c.Calls.size(), 30u);
    SavePng(s, "html-styled-text.png");
  }
}
