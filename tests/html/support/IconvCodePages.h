// The code-page converter of the native tests: glibc's iconv. The system
// pages 0, 1 and 2 are fixed to 1252, 437 and Macintosh Roman. A character a
// page lacks becomes "?" as on Windows, though which characters are lacking
// (and bytes undefined in a page) can differ from Windows: tests compare no
// such bytes.
#pragma once
#include "html/CodePage.h"

namespace sievra::testing {

class TIconvCodePages final : public ICodePageConverter {
public:
  bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) override;
  bool FromWide(uint32_t codePage, std::u16string_view text, std::string& out) override;
  size_t CharNext(uint32_t codePage, std::string_view bytes, size_t pos) override;
  void WideUpper(std::u16string& text) override;
  void WideLower(std::u16string& text) override;
  bool IsMultiByte(uint32_t codePage) override;
  // The iconv name of a page, or empty when not known.
  static std::string IconvName(uint32_t codePage);
};

}  // namespace sievra::testing
