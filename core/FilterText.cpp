#include "core/FilterText.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace sievra::filtertext {

const TFoldTable gFoldTables;

// Out receives the code page's lower case of S, byte for byte. Blocks of
// 32 ASCII bytes are folded without the table, in loops the compiler turns
// into vector code (the code page's lower case of ASCII is that of ASCII).
void FoldInto(std::string_view s, std::string& out) {
  const size_t n = s.size();
  out.resize(n);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  const unsigned char* fold = Tables().fold;
  constexpr size_t block = 32;
  size_t i = 0;
  if (Tables().asciiFold)
    for (; i + block <= n; i += block) {
      unsigned char any = 0;
      for (size_t k = 0; k < block; ++k) any |= in[i + k];
      if (any & 0x80) {
        for (size_t k = 0; k < block; ++k) o[i + k] = fold[in[i + k]];
        continue;
      }
      for (size_t k = 0; k < block; ++k) {
        const unsigned char c = in[i + k];
        o[i + k] = static_cast<unsigned char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
      }
    }
  for (; i < n; ++i) o[i] = fold[in[i]];
}

std::string FoldedCopy(std::string_view s) {
  std::string r;
  FoldInto(s, r);
  return r;
}

// The address in an already normalised value: ExtractEmailAddress gives a
// bare, trimmed address back unchanged, so it is only asked for the others.
std::string_view BareAddress(std::string_view v) {
  // One table look-up per character (find_first_of searches the set anew
  // for each one).
  static const auto special = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("<>()\"\\,;:")) t[c] = true;
    return t;
  }();
  bool plain = !v.empty() && static_cast<unsigned char>(v.front()) > ' ' && static_cast<unsigned char>(v.back()) > ' ';
  for (size_t i = 0; plain && i < v.size(); ++i) plain = !special[static_cast<unsigned char>(v[i])];
  return plain ? v : ExtractEmailAddressView(v);
}

// Out receives the decoded text with each pair of blanks made one (one
// pass from the left: a run of n blanks keeps (n + 1) / 2), double quotes,
// apostrophes and hyphens removed, then trimmed. The pairs are taken from
// the text as it is: the removed characters are no blanks, so one pass
// does both.
void NormaliseInto(std::string_view s, std::string& out) {
  static const auto kind = [] {
    std::array<uint8_t, 256> k{};
    k[static_cast<unsigned char>(' ')] = 1;
    k[static_cast<unsigned char>('"')] = 2;
    k[static_cast<unsigned char>('\'')] = 2;
    k[static_cast<unsigned char>('-')] = 2;
    return k;
  }();
  const size_t n = s.size();
  out.resize(n);
  const char* p = s.data();
  char* o = out.data();
  size_t w = 0;
  unsigned odd = 0;  // the blank before was the first of a pair
  auto step = [&](char c) {
    const uint8_t k = kind[static_cast<unsigned char>(c)];
    const unsigned blank = k == 1;
    const unsigned keep = blank ? odd ^ 1 : k == 0;
    odd = blank & (odd ^ 1);
    o[w] = c;
    w += keep;
  };
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while they hold none of the removed characters
    // and no two blanks in a row, counting a blank before them that may
    // begin a pair (little-endian: the shifted word puts each byte beside
    // the one after it; the last byte has none beside it). They are all
    // kept, and a blank at their end may begin a pair.
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    constexpr uint64_t lastByte = 0xFFull << 56;
    auto hasZero = [](uint64_t v) { return ((v - ones) & ~v & high) != 0; };
    for (; i + 8 <= n; i += 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      const uint64_t y = x ^ (ones * ' ');
      if (!(odd && (x & 0xFF) == ' ') && !hasZero(y | (y >> 8) | lastByte) && !hasZero(x ^ (ones * '"')) &&
          !hasZero(x ^ (ones * '\'')) && !hasZero(x ^ (ones * '-'))) {
        std::memcpy(o + w, &x, 8);
        w += 8;
        odd = (x >> 56) == ' ';
        continue;
      }
      for (size_t k = 0; k < 8; ++k) step(p[i + k]);
    }
  }
  for (; i < n; ++i) step(p[i]);
  size_t a = 0, b = w;
  while (a < b && static_cast<unsigned char>(o[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(o[b - 1]) <= ' ') --b;
  if (a) std::memmove(o, o + a, b - a);
  out.resize(b - a);
}

// Out receives the lines joined as the text filters read them: each
// non-empty line followed by one blank; with Trimmed, each line without
// its trailing blanks and tabs first.
void JoinInto(const TStringList& lines, bool trimmed, std::string& out) {
  size_t total = 0;
  for (const std::string& l : lines) total += l.size() + 1;
  out.resize(total);
  char* o = out.data();
  size_t w = 0;
  for (const std::string& l : lines) {
    size_t n = l.size();
    if (trimmed)
      while (n > 0 && (l[n - 1] == ' ' || l[n - 1] == '\t')) --n;
    if (n == 0) continue;
    std::memcpy(o + w, l.data(), n);
    w += n;
    o[w++] = ' ';
  }
  out.resize(w);
}

}  // namespace sievra::filtertext
