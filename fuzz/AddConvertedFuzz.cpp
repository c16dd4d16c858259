// Arbitrary bytes converted into a token buffer under several code pages and
// both converters: one index per wide character, each an index of the run.
#include <cstdint>
#include <string>

#include "html/HtmlTokens.h"
#include "tests/html/support/IconvCodePages.h"
#include "tests/html/support/SimpleCodePages.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static testing::TIconvCodePages iconvPages;
  static testing::TSimpleCodePages simple;
  static const uint32_t pages[] = {0, 1252, 65001, 932, 936, 949, 950, 1251, 20932, 12345};
  const uint32_t page = pages[data[0] % (sizeof pages / sizeof pages[0])];
  TCharCollection c;
  for (size_t i = 1; i < size; ++i) c.Add(static_cast<char>(data[i]), static_cast<int32_t>(i * 3));
  for (ICodePageConverter* cp : {static_cast<ICodePageConverter*>(&iconvPages), static_cast<ICodePageConverter*>(&simple)}) {
    TokenObj t;
    t.AddConverted(c, page, *cp);
    if (t.S.size() != t.I.size()) __builtin_trap();
    for (int32_t idx : t.I)
      if (idx < 3 || idx > static_cast<int32_t>((size - 1) * 3) || idx % 3) __builtin_trap();
    cp->WideUpper(t.S);
    cp->WideLower(t.S);
  }
  return 0;
}
