// The product's code-page converter against the system, and the scanner on
// it: the cases the native tests run on iconv.
#include <gtest/gtest.h>

#include "html/CodePageWin32.h"
#include "html/Readhtml.h"

using namespace sievra;

// Each row must survive both directions exactly: the bytes must decode to the wide column and the
// wide column must encode back to the same bytes, so a conversion that loses or substitutes a
// character in either direction fails that row.
TEST(CodePageWin32, ConvertsBothWays) {
  TWin32CodePages cp;
  struct Row { uint32_t page; std::string bytes; std::u16string wide; };
  const Row rows[] = {
      {1252, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
      {1251, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},
      {65001, "\xe2\x82\xac\xf0\x9f\x98\x80", u"\u20ac\U0001F600"},
      {932, "\x82\xa0" "a", u"\u3042a"},
  };
  for (const Row& r : rows) {
    std::u16string w;
    ASSERT_TRUE(cp.ToWide(r.page, r.bytes, w)) << r.page;
    EXPECT_EQ(w, r.wide) << r.page;
    std::string b;
    ASSERT_TRUE(cp.FromWide(r.page, r.wide, b)) << r.page;
    EXPECT_EQ(b, r.bytes) << r.page;
  }
  std::u16string w;
  // ToWide must answer false for this page rather than hand back any text.
  EXPECT_FALSE(cp.ToWide(12345, "x", w));
  EXPECT_TRUE(cp.IsMultiByte(932));
  EXPECT_FALSE(cp.IsMultiByte(1252));
  // NextChar returns the offset just past the character that starts at the given offset; here the
  // first character is expected to span two bytes (0 to 2) and the next one byte (2 to 3).
  std::string s = "\x82\xa0z";
  EXPECT_EQ(cp.NextChar(932, s, 0), 2u);
  EXPECT_EQ(cp.NextChar(932, s, 2), 3u);
  std::u16string u = u"abc\u00e9\u0444";
  cp.WideUpper(u);
  EXPECT_EQ(u, u"ABC\u00c9\u0424");
}

// Numeric references, decimal or hex, are resolved into one text token in the scanner's code page;
// under 65001 a reference above the 16-bit range arrives as a surrogate pair, while the last row
// expects such a reference to become "?" under 1252.
TEST(CodePageWin32, ScannerReferencesThroughTheSystem) {
  TWin32CodePages cp;
  struct Row { const char* source; uint32_t page; std::u16string text; };
  const Row rows[] = {{"&#233;&#x20AC;", 1252, u"\u00e9\u20ac"},
                      {"&#233;&#x1F600;", 65001, u"\u00e9\U0001F600"},
                      {"&#12354;&#65;", 932, u"\u3042A"},
                      {"&#65536;x", 1252, u"?x"}};
  for (const Row& r : rows) {
    THtmlScanner sc(r.source, cp);
    // CodePage is set before the first Next, so the first token is already decoded with it.
    sc.CodePage = r.page;
    sc.Next();
    ASSERT_EQ(sc.Sy, TextSy) << r.source;
    EXPECT_EQ(sc.Text.S, r.text) << r.source;
  }
}
