#pragma once

// Length arithmetic shared by the layout units of Htmlsbs1.h (paragraphs,
// cells, blocks, rules, tables): lengths saturate at +-10^9 px.

#include <algorithm>
#include <cstdint>

#include "html/StyleUn.h"

namespace sievra::boxmath {

inline int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -1000000000LL, 1000000000LL));
}

inline int32_t Add64(int64_t a, int64_t b) { return Clamp32(a + b); }

// A resolved length: not given is 0, auto stays auto.
inline int32_t Px(const TProperties& p, int index, int32_t width, int ppi, bool* para = nullptr) {
  const int32_t v = p.LengthPx(index, width, IntNull, ppi, para);
  return v == IntNull ? 0 : v;
}

inline int32_t BorderPx(const TProperties& p, int index, int ppi) {
  const int32_t v = p.BorderWidthPx(index, ppi);
  return v == IntNull || v == AutoParagraph ? 0 : std::max(0, v);
}

}  // namespace sievra::boxmath
