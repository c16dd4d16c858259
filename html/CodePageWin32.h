// The code-page converter of the product: the system's own conversions.
#pragma once
#include "html/CodePage.h"

namespace sievra {

class TWin32CodePages final : public ICodePageConverter {
public:
  bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) override;
  bool FromWide(uint32_t codePage, std::u16string_view text, std::string& out) override;
  size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) override;
  void WideUpper(std::u16string& text) override;
  void WideLower(std::u16string& text) override;
  bool IsMultiByte(uint32_t codePage) override;
};

}  // namespace sievra
