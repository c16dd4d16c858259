/*
 * Encodes and decodes Base64 with one alphabet string for encoding and a 256-entry table, built at
 * compile time, for decoding. Encode turns each three input bytes into four characters and pads a
 * last group of one or two bytes with "=". Decode gathers six-bit values into groups of four,
 * takes a fast path for whole clean groups, and hands a short group to a flush step that emits
 * only its whole bytes. The string forms size a buffer by the header's length functions, call the
 * raw coder, then trim to the count it reports.
 */
#include "core/Base64.h"

#include <array>
#include <cstdint>

namespace sievra {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both marks sit above bit 5, so no alphabet value (0 to 63) carries either and one mask test
// tells them apart from data.
constexpr uint8_t kSkip = 0x80;  // not in the alphabet
constexpr uint8_t kPad = 0x40;   // "="

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> t{};
  // Every byte starts as kSkip; only the 64 alphabet characters and "=" get other values.
  for (auto& v : t) v = kSkip;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['='] = kPad;
  return t;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

}  // namespace

void TBase64::Encode(const void* source, size_t count, size_t& outCount, char* dest) const {
  const auto* s = static_cast<const uint8_t*>(source);
  char* d = dest;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Packs three bytes into 24 bits; each six-bit slice then picks one character.
    uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i + 2];
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = kAlphabet[(v >> 6) & 63];
    d[3] = kAlphabet[v & 63];
    d += 4;
  }
  size_t rest = count - i;
  if (rest) {
    // A missing second byte counts as zero bits. For the single byte 65: v >> 18 is 16 and (v >>
    // 12) & 63 is 16, giving "QQ==".
    uint32_t v = uint32_t(s[i]) << 16;
    if (rest == 2) v |= uint32_t(s[i + 1]) << 8;
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    d[3] = '=';
    d += 4;
  }
  *d = 0;
  outCount = static_cast<size_t>(d - dest);
}

void TBase64::Decode(const char* source, size_t count, size_t& outCount, char* dest) const {
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  char* d = dest;
  size_t i = 0;
  uint32_t acc = 0;
  int held = 0;  // characters of the current group gathered so far
  auto flush = [&] {
    // A group of k characters holds k*6 bits: k-1 whole bytes (k = 2, 3).
    if (held >= 2) *d++ = static_cast<char>(acc >> (held * 6 - 8));
    if (held == 3) *d++ = static_cast<char>(acc >> 2);
    acc = 0;
    held = 0;
  };
  while (i < count) {
    // Fast path: four alphabet characters at a group boundary.
    if (held == 0 && i + 4 <= count) {
      uint8_t a = kTable[s[i]], b = kTable[s[i + 1]], c = kTable[s[i + 2]], e = kTable[s[i + 3]];
      // Any skipped character or "=" in the four drops to the slow path, which handles them one at
      // a time.
      if (((a | b | c | e) & (kSkip | kPad)) == 0) {
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | e;
        d[0] = static_cast<char>(v >> 16);
        d[1] = static_cast<char>(v >> 8);
        d[2] = static_cast<char>(v);
        d += 3;
        i += 4;
        continue;
      }
    }
    uint8_t v = kTable[s[i++]];
    if (v & kSkip) continue;
    if (v & kPad) {
      flush();
      continue;
    }
    acc = (acc << 6) | v;
    if (++held == 4) {
      d[0] = static_cast<char>(acc >> 16);
      d[1] = static_cast<char>(acc >> 8);
      d[2] = static_cast<char>(acc);
      d += 3;
      acc = 0;
      held = 0;
    }
  }
  // Input that ends mid-group still yields its whole bytes; a lone leftover character yields none.
  flush();
  outCount = static_cast<size_t>(d - dest);
}

std::string TBase64::EncodeString(std::string_view s) const {
  // The extra byte takes Encode's terminating zero, and resize then drops it.
  std::string r(EncodedLength(s.size()) + 1, '\0');
  size_t n = 0;
  Encode(s.data(), s.size(), n, r.data());
  r.resize(n);
  return r;
}

std::string TBase64::DecodeString(std::string_view s) const {
  std::string r(DecodedMaxLength(s.size()), '\0');
  size_t n = 0;
  Decode(s.data(), s.size(), n, r.data());
  r.resize(n);
  return r;
}

}  // namespace sievra
