// The code-page converter of the native tests: glibc's iconv. The system
// pages 0, 1 and 2 are fixed to 1252, 437 and Macintosh Roman. A character a
// page lacks becomes "?" as on Windows, though which characters are lacking
// (and bytes undefined in a page) can differ from Windows: tests compare no
// such bytes.
#pragma once
#include <map>
#include <string>

#include "html/CodePage.h"

namespace sievra::testing {

class TIconvCodePages final : public ICodePageConverter {
public:
  TIconvCodePages() = default;
  TIconvCodePages(const TIconvCodePages&) = delete;
  TIconvCodePages& operator=(const TIconvCodePages&) = delete;
  ~TIconvCodePages() override;
  bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) override;
  bool FromWide(uint32_t codePage, std::u16string_view text, std::string& out) override;
  size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) override;
  void WideUpper(std::u16string& text) override;
  void WideLower(std::u16string& text) override;
  bool IsMultiByte(uint32_t codePage) override;
  // The iconv name of a page, or empty when not known.
  static std::string IconvName(uint32_t codePage);

private:
  // Open descriptors by (page, direction); none when the page is unknown.
  void* Descriptor(uint32_t codePage, bool toWide);
  std::map<std::pair<uint32_t, bool>, void*> open_;
};

}  // namespace sievra::testing
