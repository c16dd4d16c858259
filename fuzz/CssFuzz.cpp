// Arbitrary bytes as a style sheet (read to its end across "<" signs, as an
// external sheet, and as a STYLE element cut at the first "<") and as a STYLE
// attribute; the records are then queried as layout would.
#include <cstdint>
#include <string>

#include "html/StylePars.h"
#include "html/StyleUn.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TStyleList styles;
  ParseStyleSheetText(styles, text, size % 2 ? "http://h.invalid/a/b/" : "c:\\mail\\");
  TStringStyleReader reader(text);
  char ch = reader.ReadStyleChar();
  ParseStyleSheet(styles, reader, ch, "");
  if (ch != EofChar && ch != '<') __builtin_trap();
  TProperties p;
  ParseStyleAttribute(p, text);
  bool flag = false;
  for (int i = Prop::MarginTop; i <= Prop::BorderLeftWidth; ++i) {
    const int32_t v = p.LengthPx(i, 1000, 0, 96, &flag);
    if (v != IntNull && v != AutoParagraph && (v < -100000 || v > 100000)) __builtin_trap();
  }
  p.SizeValue(Prop::Width, 1000, 96, flag);
  p.LineHeightPx(16, 96);
  p.TextIndentValue(1000, 96, flag);
  (void)p.GetFont(styles);
  TColor c;
  ParseColor(text, c);
  const double pts = FontSizeToPoints(text, 12, 12, 96);
  if (!(pts >= 1 && pts <= 1000)) __builtin_trap();
  return 0;
}
