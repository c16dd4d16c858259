/*
 * Converts between code-page bytes and UTF-16 through glibc iconv, with UTF-16LE always on the
 * wide side. Descriptor opens one iconv descriptor per page and direction on first use and caches
 * it, a failed open included, and the destructor closes only the ones that opened. ToWide and
 * FromWide reset the cached descriptor before use and after each error, put one substitute in
 * place of each failing byte or unit, and carry on. NextChar steps over characters by lead-byte
 * rules of its own, not by iconv, and case mapping uses a C.UTF-8 locale made once.
 */
#include "tests/html/support/IconvCodePages.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <vector>

namespace sievra::testing {

namespace {

// iconv_open reports failure as (iconv_t)-1, so this marks a page that could not be opened.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

locale_t Utf8Locale() {
  // Built on the first call and kept for the life of the process.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return loc;
}

}  // namespace

TIconvCodePages::~TIconvCodePages() {
  for (auto& [key, cd] : open_)
    if (cd != kNone) iconv_close(static_cast<iconv_t>(cd));
}

// A failed open is cached as kNone too, so an unknown page is probed once and later calls answer
// from the map.
void* TIconvCodePages::Descriptor(uint32_t cp, bool toWide) {
  auto it = open_.find({cp, toWide});
  if (it != open_.end()) return it->second;
  const std::string name = IconvName(cp);
  iconv_t cd = kNone;
  if (!name.empty()) cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
  open_[{cp, toWide}] = cd;
  return cd;
}

std::string TIconvCodePages::IconvName(uint32_t cp) {
  switch (cp) {
    case 0: return "CP1252";
    case 1: return "CP437";
    case 2: return "MACINTOSH";
    case 65001: return "UTF-8";
    case 1361: return "JOHAB";
    case 20932: return "EUC-JP";
    case 28591: return "ISO-8859-1";
    default: break;
  }
  // Other numbers are tried as "CP" plus the number, e.g. 1251 gives "CP1251", and kept only if
  // iconv can open that name.
  if (cp < 100 || cp > 99999) return {};
  std::string name = "CP" + std::to_string(cp);
  iconv_t probe = iconv_open("UTF-16LE", name.c_str());
  if (probe == kNone) return {};
  iconv_close(probe);
  return name;
}

bool TIconvCodePages::IsMultiByte(uint32_t cp) {
  return cp == 65001 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361 || cp == 20932;
}

bool TIconvCodePages::ToWide(uint32_t cp, std::string_view bytes, std::u16string& out) {
  out.clear();
  iconv_t cd = static_cast<iconv_t>(Descriptor(cp, true));
  if (cd == kNone) return false;
  // Clears shift state left on the shared descriptor by an earlier call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buf(bytes.size() * 4 + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    char* in = const_cast<char*>(bytes.data() + pos);
    size_t inLeft = bytes.size() - pos;
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // UTF-16LE puts the low byte first, e.g. bytes 0x41,0x00 give u'A'; whatever was converted is
    // kept even when iconv stopped early.
    for (char* p = buf.data(); p + 1 < o; p += 2)
      out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
    // inLeft tells how far iconv got, so pos lands on the byte it stopped at.
    pos = bytes.size() - inLeft;
    if (r == static_cast<size_t>(-1)) {
      // A byte the page does not define: a single-byte page keeps its value,
      // a multi-byte page gives the replacement character; one per byte.
      if (pos >= bytes.size()) break;
      // For example, an undefined byte 0x9D gives U+009D on a single-byte page but U+FFFD on page
      // 932.
      out += IsMultiByte(cp) ? char16_t(0xFFFD) : static_cast<char16_t>(static_cast<uint8_t>(bytes[pos]));
      ++pos;
      // Reset after the skipped byte so the next call does not continue a broken sequence.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

bool TIconvCodePages::FromWide(uint32_t cp, std::u16string_view text, std::string& out) {
  out.clear();
  iconv_t cd = static_cast<iconv_t>(Descriptor(cp, false));
  if (cd == kNone) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in16;
  in16.reserve(text.size() * 2);
  // Serialises to UTF-16LE bytes, low then high, e.g. U+00E9 gives 0xE9,0x00.
  for (char16_t c : text) {
    in16 += static_cast<char>(c & 0xFF);
    in16 += static_cast<char>(c >> 8);
  }
  std::vector<char> buf(text.size() * 6 + 8);
  size_t pos = 0;
  while (pos < in16.size()) {
    char* in = in16.data() + pos;
    size_t inLeft = in16.size() - pos;
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf.data(), o);
    pos = in16.size() - inLeft;
    if (r == static_cast<size_t>(-1)) {
      if (pos >= in16.size()) break;
      // Unmappable (or a lone surrogate, or a cut pair): "?" for the unit.
      out += '?';
      // Skips the whole two-byte unit, which keeps pos on a unit boundary.
      pos += 2;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

// Returns the offset just past the character at pos, never beyond the end of b.
size_t TIconvCodePages::NextChar(uint32_t cp, std::string_view b, size_t pos) {
  if (pos >= b.size()) return b.size();
  const auto c = static_cast<uint8_t>(b[pos]);
  size_t len = 1;
  if (cp == 65001) {
    // UTF-8 leads: F0 to F4 take 4 bytes, E0 and up 3, C2 to DF 2, anything else 1 (ASCII, stray
    // continuations, C0, C1).
    len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (c >= 0xF5) len = 1;
    // A missing or wrong continuation byte makes the lead a one-byte character, e.g. "\xE3\x81" at
    // the end steps one byte.
    for (size_t i = 1; i < len; ++i)
      if (pos + i >= b.size() || (static_cast<uint8_t>(b[pos + i]) & 0xC0) != 0x80) return pos + 1;
  } else if (cp == 932) {
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) len = 2;
  } else if (cp == 936 || cp == 949 || cp == 950 || cp == 1361) {
    if (c >= 0x81 && c <= 0xFE) len = 2;
  } else if (cp == 20932) {
    // EUC-JP: 0x8F leads three bytes, 0x8E and above two.
    if (c == 0x8F) len = 3;
    else if (c >= 0x8E) len = 2;
  }
  // A lead cut off by the end, e.g. a final 0x82 on page 932, stops at the end.
  return pos + len > b.size() ? b.size() : pos + len;
}

void TIconvCodePages::WideUpper(std::u16string& t) {
  // Surrogate halves are left as they are, since mapping a half on its own means nothing.
  for (char16_t& c : t)
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(towupper_l(c, Utf8Locale()));
}

void TIconvCodePages::WideLower(std::u16string& t) {
  for (char16_t& c : t)
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(towlower_l(c, Utf8Locale()));
}

}  // namespace sievra::testing
