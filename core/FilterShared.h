// What the filter units share among themselves and with no one else: the
// user's own names, the token that stands for them, the order of the
// header-line index, and the fields of the 136-byte record. Portable.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Filters.h"
#include "rtl/SysUtils.h"

namespace sievra::filtershared {

// Pattern 2 of a header filter comparing with the user's own user names
// (any other pattern: the own domain names).
inline constexpr std::string_view kOwnUserToken = "$USER";

// The user names handed over by SetOwnUserNames (nullptr: none).
const TStringList* OwnUserNames();

// Value lists given for no value, and for the one empty value of an absent
// single-valued header.
inline const TValueList kNoValues;
inline const TValueList kOneEmptyValue{std::string_view()};

// Header names in the order of the line index: by length, then by their
// ASCII lower case.
struct TNameLess {
  bool operator()(const TFilterWork::TLine& a, const TFilterWork::TLine& b) const {
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    return CompareText(a.Name, b.Name) < 0;
  }
};

// The record fields, little-endian; a pattern is a length byte and 50
// characters, those after the pattern kept as read.
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutPattern(uint8_t* p, const std::string& pattern, const std::array<uint8_t, FilterPatternMax>& tail) {
  size_t n = std::min(pattern.size(), FilterPatternMax);
  p[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < FilterPatternMax; ++i) p[1 + i] = i < n ? static_cast<uint8_t>(pattern[i]) : tail[i];
}

inline void GetPattern(const uint8_t* p, std::string& pattern, std::array<uint8_t, FilterPatternMax>& tail) {
  size_t n = std::min<size_t>(p[0], FilterPatternMax);
  pattern.assign(reinterpret_cast<const char*>(p + 1), n);
  for (size_t i = 0; i < FilterPatternMax; ++i) tail[i] = p[1 + i];
}

}  // namespace sievra::filtershared
