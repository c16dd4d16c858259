// The fixed-metric canvas and the iconv code pages the native tests of the
// HTML engine stand on.
#include <gtest/gtest.h>

#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/SimpleCodePages.h"
#if !defined(_WIN32)
#include "tests/html/support/IconvCodePages.h"
#endif

using namespace sievra;
using namespace sievra::testing;

TEST(FixedCanvas, MetricsFollowTheFixedRules) {
  struct Row { int32_t em; int32_t ascent, descent, adv; };
  const Row rows[] = {{16, 13, 3, 8}, {15, 12, 3, 8}, {1, 1, 0, 1}, {10, 8, 2, 5}, {33, 26, 7, 17}};
  for (const Row& r : rows) {
    TFixedCanvas c;
    c.SelectFont(c.NewFont({"Arial", r.em, fsBold, 204}));
    TFontMetrics m = c.GetFontMetrics();
    EXPECT_EQ(m.Ascent, r.ascent) << r.em;
    EXPECT_EQ(m.Descent, r.descent) << r.em;
    EXPECT_EQ(m.Height, r.em);
    EXPECT_EQ(m.InternalLeading + m.ExternalLeading + m.Overhang, 0);
    EXPECT_EQ(m.MaxCharWidth, r.em);
    EXPECT_EQ(m.Charset, 204);
    EXPECT_EQ(c.TextExtent(u"ab", 2).cx, 2 * r.adv);
    // Each row's ascent and descent add up to em, and narrow characters advance by the row's adv,
    // for example 8 at em 15. The ideographic space U+3000 and U+65E5 each take a full em, so at
    // em 16 this text measures 8 + 2 × 16 = 40.
    EXPECT_EQ(c.TextExtent(u"a\u3000\u65e5", 3).cx, r.adv + 2 * r.em);
  }
}

TEST(FixedCanvas, FitCountsWholeCharacters) {
  TFixedCanvas c;
  c.SelectFont(c.NewFont({"Arial", 10, 0, 0}));
  struct Row { const char16_t* text; int32_t width; int count; int32_t extent; };
  const Row rows[] = {{u"abcdef", 0, 0, 0}, {u"abcdef", 4, 0, 0}, {u"abcdef", 5, 1, 5},
                      {u"abcdef", 14, 2, 10}, {u"abcdef", 1000, 6, 30}, {u"a\u3042b", 14, 1, 5},
                      {u"a\u3042b", 15, 2, 15},
                      // Longer texts, all narrow and with a full-em character inside.
                      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 123, 24, 120}, {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1000, 40, 200},
                      {u"aaaaaaaaaaaaaaaaaaaa\u3042aaaaaaaaaaaaaaaaaaa", 104, 20, 100}, {u"aaaaaaaaaaaaaaaaaaaa\u3042aaaaaaaaaaaaaaaaaaa", 112, 21, 110},
                      {u"aaaaaaaaaaaaaaaaaaaa\u3042aaaaaaaaaaaaaaaaaaa", 1000, 40, 205}};
  for (const Row& r : rows) {
    // The -1 start shows that TextFit writes the extent even when no character fits.
    int32_t extent = -1;
    const int n = static_cast<int>(std::char_traits<char16_t>::length(r.text));
    // TextFit counts only whole characters. With em 10, narrow characters take 5 and U+3042 takes
    // 10. At width 14, "a" plus U+3042 would need 15, so only "a" fits. In the long mixed text,
    // twenty "a" take 100, so width 104 stops before U+3042 and width 112 takes it, giving 110.
    EXPECT_EQ(c.TextFit(r.text, n, r.width, extent), r.count) << r.width;
    EXPECT_EQ(extent, r.extent) << r.width;
  }
}

TEST(FixedCanvas, RecordsADisplayList) {
  TFixedCanvas c;
  TFontId f = c.NewFont({"Times New Roman", 20, fsItalic, 0});
  c.SelectFont(f);
  c.SetTextColor(0x0000FF);
  c.SetTextBackground(clNone);
  // At em 20 each of the three characters advances 10. The extra 3, recorded as extra=3/1, widens
  // the run by 3 in total, so the pen ends at 5 + 30 + 3.
  EXPECT_EQ(c.TextOutBaseline(5, 16, u"a b", 3, 3, 1), 5 + 30 + 3);
  c.FillRect({0, 0, 10, 10}, 0xFFFFFF);
  c.MaskedBlit({0, 0, 20, 20}, 7, 8, {0, 0, 10, 10}, smHalftone);
  // The expected list shows the fresh canvas numbering fonts from 1, style and blit mode written
  // as numbers, colours written as eight hex digits, and the transparent background written as
  // none.
  EXPECT_EQ(c.DisplayList(),
            "font 1 \"Times New Roman\" h20 s2 cs0\n"
            "select-font 1\n"
            "text-color 000000ff\n"
            "text-back none\n"
            "text 5,16 \"a b\" extra=3/1\n"
            "fill 0,0,10,10 00ffffff\n"
            "masked 0,0,20,20 7 8 0,0,10,10 m4");
}

TEST(FixedCanvas, RegionsHoldTheirPoints) {
  TFixedCanvas c;
  TRegionId rects = c.CreateRegionFromRects({{0, 0, 2, 1}, {5, 5, 6, 6}});
  TRegionId circle = c.CreateEllipseRegion({5, 5, 16, 16});
  TRegionId tri = c.CreatePolygonRegion({{0, 0}, {10, 0}, {0, 10}}, frWinding);
  struct Row { TRegionId r; int x, y; bool in; };
  // Right and bottom edges are exclusive. Rectangle {0,0,2,1} holds x 0 and 1 but not 2. The
  // ellipse misses its corner (5,5) and holds (15,10) but not (16,10). The triangle holds (4,4)
  // but not (8,8), where 8 + 8 passes the hypotenuse.
  const Row rows[] = {{rects, 0, 0, true}, {rects, 1, 0, true}, {rects, 2, 0, false}, {rects, 5, 5, true},
                      {rects, 4, 5, false}, {circle, 10, 10, true}, {circle, 5, 5, false},
                      {circle, 15, 10, true}, {circle, 16, 10, false}, {tri, 1, 1, true},
                      {tri, 8, 8, false}, {tri, 4, 4, true}};
  for (const Row& r : rows) EXPECT_EQ(c.RegionContains(r.r, r.x, r.y), r.in) << r.r << " " << r.x << "," << r.y;
  c.ReleaseRegion(rects);
  // A released id no longer contains any point.
  EXPECT_FALSE(c.RegionContains(rects, 0, 0));
}

TEST(FixedCanvas, StateSavesAndRestoresTheClip) {
  TFixedCanvas c;
  int s = c.SaveState();
  c.IntersectClipRect({10, 10, 50, 50});
  c.IntersectClipRect({20, 0, 100, 30});
  // The two intersections narrow the clip step by step, so {10,10,50,50} and {20,0,100,30} leave
  // {20,10,50,30}.
  EXPECT_EQ(c.ClipBox(), (TRect{20, 10, 50, 30}));
  c.RestoreState(s);
  // Restoring the saved state brings back the initial unbounded clip, whose left edge is -1000000.
  EXPECT_EQ(c.ClipBox().Left, -1000000);
}

#if !defined(_WIN32)
// glibc's conversions, which the native tests stand on.
TEST(IconvCodePages, ConvertsBothWays) {
  TIconvCodePages cp;
  struct Row { uint32_t page; std::string bytes; std::u16string wide; };
  const Row rows[] = {
      {0, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
      {1252, "\x93q\x94", u"\u201cq\u201d"},
      {1251, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},
      {65001, "\xe2\x82\xac\xf0\x9f\x98\x80", u"\u20ac\U0001F600"},
      {932, "\x82\xa0" "a", u"\u3042a"},
      {936, "\xc4\xe3", u"\u4f60"},
  };
  // Each row must convert to the wide string and back to the very same bytes.
  for (const Row& r : rows) {
    std::u16string w;
    ASSERT_TRUE(cp.ToWide(r.page, r.bytes, w)) << r.page;
    EXPECT_EQ(w, r.wide) << r.page;
    std::string b;
    ASSERT_TRUE(cp.FromWide(r.page, r.wide, b)) << r.page;
    EXPECT_EQ(b, r.bytes) << r.page;
  }
  std::u16string w;
  // An unknown code page fails instead of guessing a mapping.
  EXPECT_FALSE(cp.ToWide(12345678, "x", w));
  std::string b;
  // Characters that code page 1252 cannot hold, including a lone surrogate, become '?', and the
  // conversion still succeeds.
  ASSERT_TRUE(cp.FromWide(1252, u"a\u4f60\xd800z", b));
  EXPECT_EQ(b, "a??z");
}

TEST(IconvCodePages, CharacterBoundaries) {
  TIconvCodePages cp;
  struct Row { uint32_t page; std::string bytes; std::vector<size_t> starts; };
  const Row rows[] = {
      {1252, "abc", {0, 1, 2}},
      {65001, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", {0, 1, 3, 6, 10}},
      {65001, "\xc3", {0}},          // cut sequence: one byte
      {65001, "\xe2\x82z", {0, 1, 2}},
      {932, "\x82\xa0" "a\x82", {0, 2, 3}},
  };
  for (const Row& r : rows) {
    std::vector<size_t> got;
    // The loop collects each offset at which a character starts. A cut multi-byte sequence
    // advances one byte at a time, so the loop always moves forward and ends.
    for (size_t p = 0; p < r.bytes.size(); p = cp.NextChar(r.page, r.bytes, p)) got.push_back(p);
    EXPECT_EQ(got, r.starts) << r.page;
  }
}

TEST(IconvCodePages, WideCasing) {
  TIconvCodePages cp;
  std::u16string s = u"abc\u00e9\u0444\u03b1Z";
  // Casing works in place and covers Latin-1, Cyrillic and Greek letters, not only ASCII.
  cp.WideUpper(s);
  EXPECT_EQ(s, u"ABC\u00c9\u0424\u0391Z");
  cp.WideLower(s);
  EXPECT_EQ(s, u"abc\u00e9\u0444\u03b1z");
}

TEST(SimpleCodePages, AgreesWithIconvOnItsPages) {
  TSimpleCodePages simple;
  TIconvCodePages iconvPages;
  const std::string samples[] = {"plain", "caf\xe9 \x80 \x9f\xff", "\x81\x8d"};
  // For page 1252 the simple table must match iconv byte for byte on every sample, including the
  // high bytes.
  for (const std::string& s : samples) {
    std::u16string a, b;
    ASSERT_TRUE(simple.ToWide(1252, s, a));
    ASSERT_TRUE(iconvPages.ToWide(1252, s, b));
    EXPECT_EQ(a, b) << s;
  }
  const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff" "z";
  std::u16string a, b;
  ASSERT_TRUE(simple.ToWide(65001, utf8, a));
  // An invalid UTF-8 byte decodes to U+FFFD, and decoding resumes with the next character.
  EXPECT_EQ(a, u"a\u00e9\u20ac\U0001F600\ufffdz");
  std::string back;
  ASSERT_TRUE(simple.FromWide(65001, u"a\u00e9\U0001F600", back));
  EXPECT_EQ(back, "a\xc3\xa9\xf0\x9f\x98\x80");
  // The euro sign maps into page 1252, while the ideograph and the lone low surrogate each become
  // '?'.
  ASSERT_TRUE(simple.FromWide(1252, u"\u20ac\u4f60\xdc00", back));
  EXPECT_EQ(back, "\x80??");
  std::u16string w;
  // The simple pages reject code page 932 in both directions.
  EXPECT_FALSE(simple.ToWide(932, "x", w));
  EXPECT_FALSE(simple.FromWide(932, u"x", back));
}
#endif
