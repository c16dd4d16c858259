// Arbitrary bytes as an HTML document under both converters and several
// code pages, with includes and the STYLE hand-over: the scanner ends (the
// token count is bounded by the source), raises only its two errors, and
// keeps text positions inside the source.
#include <cstdint>
#include <string>

#include "html/Readhtml.h"
#include "tests/html/support/IconvCodePages.h"
#include "tests/html/support/SimpleCodePages.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static testing::TIconvCodePages iconvPages;
  static testing::TSimpleCodePages simple;
  static const uint32_t pages[] = {0, 65001, 932, 1251, 1253, 950};
  const uint8_t mode = data[0];
  const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  ICodePageConverter& cp = mode & 1 ? static_cast<ICodePageConverter&>(simple) : iconvPages;
  THtmlScanner sc(source, cp);
  sc.CodePage = pages[(mode >> 1) % 6];
  if (mode & 0x10) {
    sc.OnInclude = [](const std::string& c, const std::vector<std::string>& p, std::string& buffer) {
      buffer = c + (p.empty() ? std::string("<b>x</b>") : p[0]);
    };
  }
  TStyleList styles;
  try {
    for (size_t tokens = 0;; ++tokens) {
      sc.Next();
      if (tokens > 4 * sc.Source().size() + 4 + (mode & 0x10 ? 100000 : 0)) __builtin_trap();
      if (sc.Sy == EofSy) break;
      if (sc.Sy == TextSy) {
        if (sc.Text.S.empty() || sc.Text.S.size() != sc.Text.I.size()) __builtin_trap();
        for (int32_t i : sc.Text.I)
          if (i < 0 || i > static_cast<int32_t>(sc.Source().size())) __builtin_trap();
        for (char16_t c : sc.Text.S)
          if (c == 0) __builtin_trap();
      }
      if (sc.Sy == StyleSy && (mode & 0x20)) ParseStyleSheet(styles, sc, sc.Ch, "");
      if (sc.Sy == MetaSy && (mode & 0x40)) sc.CodePage = 65001;  // a charset switch midway
    }
  } catch (const EParseError&) {
  }
  (void)Iso2022JpToShiftJis(source);
  (void)EucJpToShiftJis(source);
  (void)CharsetFromName(source);
  return 0;
}
