/*
 * Converts between bytes and UTF-16 for two encodings only: the Windows-1252 table, used for pages
 * 0, 1, 2, 1252 and 28591, and UTF-8. ToWide and FromWide return false for any other page, so
 * callers reach their fallback paths. ToWide relies on NextChar to split UTF-8 input, so a bad
 * lead or a missing continuation byte advances exactly one byte. Case mapping covers only ASCII
 * and Latin-1 letters.
 */
#include "tests/html/support/SimpleCodePages.h"

namespace sievra::testing {

namespace {

// 0x80..0x9F of Windows-1252; 0 where the page defines nothing.
const char16_t k1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Every page number listed here shares the one single-byte table.
bool Single(uint32_t cp) { return cp == 0 || cp == 1 || cp == 2 || cp == 1252 || cp == 28591; }

}  // namespace

bool TSimpleCodePages::ToWide(uint32_t cp, std::string_view b, std::u16string& out) {
  out.clear();
  if (Single(cp)) {
    for (char ch : b) {
      const auto c = static_cast<unsigned char>(ch);
      // Bytes 0x80..0x9F that have a table entry map through it; all other bytes map to the same
      // code unit, so 0xE9 gives U+00E9.
      out += c >= 0x80 && c < 0xA0 && k1252[c - 0x80] ? k1252[c - 0x80] : static_cast<char16_t>(c);
    }
    return true;
  }
  // For any other page the result is false and out stays empty.
  if (cp != cpUtf8) return false;
  for (size_t p = 0; p < b.size();) {
    const size_t n = NextChar(cp, b, p);
    const auto c = static_cast<unsigned char>(b[p]);
    uint32_t code = 0xFFFD;
    // A one-byte step is ASCII or a byte NextChar refused as a lead, such as a lone 0x80 or 0xC0,
    // which becomes U+FFFD.
    if (n - p == 1) {
      code = c < 0x80 ? c : 0xFFFD;
    } else {
      // The lead's mask keeps 5, 4 or 3 payload bits for 2-, 3- and 4-byte forms; C3 A9 gives
      // (0x03 << 6) | 0x29 = 0xE9.
      code = c & (n - p == 2 ? 0x1F : n - p == 3 ? 0x0F : 0x07);
      for (size_t i = p + 1; i < n; ++i) code = (code << 6) | (static_cast<unsigned char>(b[i]) & 0x3F);
      if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = 0xFFFD;
    }
    AppendUtf16(out, code);
    p = n;
  }
  return true;
}

bool TSimpleCodePages::FromWide(uint32_t cp, std::u16string_view t, std::string& out) {
  out.clear();
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t c = t[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (high && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      out += '?';
      continue;
    }
    if (cp == cpUtf8) {
      AppendUtf8(out, c);
    } else if (Single(cp)) {
      char byte = '?';
      // Code points below 0x80 or in 0xA0..0xFF are their own byte, and table characters become
      // 0x80 + k; anything else, astral code points included, stays '?'.
      if (c < 0x80 || (c >= 0xA0 && c < 0x100)) byte = static_cast<char>(c);
      for (int k = 0; k < 32; ++k)
        if (k1252[k] && k1252[k] == c) byte = static_cast<char>(0x80 + k);
      out += byte;
    } else {
      // out may already hold the bytes of earlier characters.
      return false;
    }
  }
  return true;
}

size_t TSimpleCodePages::NextChar(uint32_t cp, std::string_view b, size_t pos) {
  if (pos >= b.size()) return b.size();
  if (cp != cpUtf8) return pos + 1;
  const auto c = static_cast<unsigned char>(b[pos]);
  // F0..F4 leads take four bytes, E0..EF three and C2..DF two; C0, C1, F5..FF and stray
  // continuation bytes take one.
  size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  for (size_t i = 1; i < len; ++i)
    if (pos + i >= b.size() || (static_cast<unsigned char>(b[pos + i]) & 0xC0) != 0x80) return pos + 1;
  return pos + len;
}

void TSimpleCodePages::WideUpper(std::u16string& t) {
  for (char16_t& c : t)
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
}

void TSimpleCodePages::WideLower(std::u16string& t) {
  for (char16_t& c : t)
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
}

}  // namespace sievra::testing
