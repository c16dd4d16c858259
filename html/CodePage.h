// Code-page conversion for the HTML engine: 8-bit document text to UTF-16 and
// back, character boundaries of multi-byte pages, and wide casing. The
// product fills it with MultiByteToWideChar, WideCharToMultiByte, IsDBCSLeadByteEx
// and CharUpperBuffW (CodePageWin32.cpp); native tests with glibc's iconv.
// Portable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sievra {

// Code page numbers with a meaning of their own.
inline constexpr uint32_t cpAnsi = 0;   // the system's ANSI page
inline constexpr uint32_t cpOem = 1;    // the system's OEM page
inline constexpr uint32_t cpMac = 2;    // the system's Macintosh page
inline constexpr uint32_t cpUtf8 = 65001;

class ICodePageConverter {
public:
  virtual ~ICodePageConverter() = default;
  // Decodes bytes of a code page; false when the page is not known or the
  // bytes are not valid in it (out then holds nothing useful).
  virtual bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) = 0;
  // Encodes UTF-16 text; a character the page lacks becomes "?". False when
  // the page is not known.
  virtual bool FromWide(uint32_t codePage, std::u16string_view text, std::string& out) = 0;
  // The index of the byte after the character that starts at pos (at most
  // bytes.size(); always more than pos while pos < size).
  virtual size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) = 0;
  virtual void WideUpper(std::u16string& text) = 0;
  virtual void WideLower(std::u16string& text) = 0;
  // Whether the page has characters of more than one byte.
  virtual bool IsMultiByte(uint32_t codePage) = 0;
};

// Appends the UTF-8 form of a code point (up to 0x10FFFF) to out.
void AppendUtf8(std::string& out, uint32_t code);
// Appends the UTF-16 form of a code point (up to 0x10FFFF) to out.
void AppendUtf16(std::u16string& out, uint32_t code);

}  // namespace sievra
