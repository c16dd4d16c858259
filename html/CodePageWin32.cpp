/*
 * Implements the converter with the system's own calls. Each conversion first asks for the output
 * length, then fills a buffer of exactly that size. NextChar measures UTF-8 from the lead byte and
 * checks that the continuation bytes follow, and for other pages asks the system whether the byte
 * leads a double-byte character.
 */
#include "html/CodePageWin32.h"

#include <windows.h>

#include <climits>

namespace sievra {

namespace {

// The Win32 length parameters are int, so a longer input is cut to INT_MAX units rather than
// wrapping to a negative length.
int Clamp(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

}  // namespace

bool TWin32CodePages::ToWide(uint32_t cp, std::string_view b, std::u16string& out) {
  out.clear();
  // Empty input converts to nothing; it succeeds when the page is valid or is one of the pseudo
  // pages 0 to 2 (ANSI, OEM, Macintosh).
  if (b.empty()) return IsValidCodePage(cp) || cp <= 2;
  const int n = MultiByteToWideChar(cp, 0, b.data(), Clamp(b.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  // The second call must write exactly the length the first call measured; anything else counts as
  // failure.
  return MultiByteToWideChar(cp, 0, b.data(), Clamp(b.size()), reinterpret_cast<wchar_t*>(out.data()), n) == n;
}

bool TWin32CodePages::FromWide(uint32_t cp, std::u16string_view t, std::string& out) {
  out.clear();
  if (t.empty()) return IsValidCodePage(cp) || cp <= 2;
  const auto* w = reinterpret_cast<const wchar_t*>(t.data());
  // UTF-8 takes no default character.
  const char* def = cp == 65001 ? nullptr : "?";
  const int n = WideCharToMultiByte(cp, 0, w, Clamp(t.size()), nullptr, 0, def, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return WideCharToMultiByte(cp, 0, w, Clamp(t.size()), out.data(), n, def, nullptr) == n;
}

size_t TWin32CodePages::NextChar(uint32_t cp, std::string_view b, size_t pos) {
  if (pos >= b.size()) return b.size();
  const auto c = static_cast<unsigned char>(b[pos]);
  size_t len = 1;
  if (cp == 65001) {
    // A lead byte of F0 to F4 starts four bytes, E0 to EF three, and C2 to DF two; any other byte
    // counts as one. For example, "é" as C3 A9 at pos 0 gives 2.
    len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    // A sequence cut short by the end or by a byte outside 80 to BF advances one byte only, so the
    // caller always moves forward.
    for (size_t i = 1; i < len; ++i)
      if (pos + i >= b.size() || (static_cast<unsigned char>(b[pos + i]) & 0xC0) != 0x80) return pos + 1;
  } else if (IsDBCSLeadByteEx(cp, c)) {
    len = 2;
  }
  // A double-byte lead in the last position would point past the end, so the result is clamped to
  // the size.
  return pos + len > b.size() ? b.size() : pos + len;
}

void TWin32CodePages::WideUpper(std::u16string& t) {
  if (!t.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(t.data()), static_cast<DWORD>(t.size()));
}

void TWin32CodePages::WideLower(std::u16string& t) {
  if (!t.empty()) CharLowerBuffW(reinterpret_cast<wchar_t*>(t.data()), static_cast<DWORD>(t.size()));
}

bool TWin32CodePages::IsMultiByte(uint32_t cp) {
  CPINFO info{};
  // A page that GetCPInfo rejects counts as single-byte.
  return GetCPInfo(cp, &info) && info.MaxCharSize > 1;
}

}  // namespace sievra
