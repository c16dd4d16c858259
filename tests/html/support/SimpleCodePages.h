// A second, self-contained code-page converter for the native tests and
// fuzzing: Windows-1252 (also for the system pages 0, 1 and 2) and UTF-8;
// every other page is unknown, so callers' fallbacks are exercised.
#pragma once
#include "html/CodePage.h"

namespace sievra::testing {

class TSimpleCodePages final : public ICodePageConverter {
public:
  bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) override;
  bool FromWide(uint32_t codePage, std::u16string_view text, std::string& out) override;
  size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) override;
  void WideUpper(std::u16string& text) override;
  void WideLower(std::u16string& text) override;
  bool IsMultiByte(uint32_t codePage) override { return codePage == cpUtf8; }
};

}  // namespace sievra::testing
