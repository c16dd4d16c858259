// Column sizing on arrays from bytes: every column gets at least its
// minimum, the widths fill W whenever the minima leave room and the rule
// must fill it, and every loop ends.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "html/Htmlsbs1.h"

using namespace sievra;

namespace {
// The sum is kept in 64 bits so that up to 200 widths of a million or more do not wrap.
int64_t Sum(const std::vector<int32_t>& v) {
  int64_t s = 0;
  for (int32_t x : v) s += x;
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t at = 0;
  // Reads four bytes, most significant first, and fills with zeros past the end of the input.
  auto next = [&]() -> uint32_t {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (at < size ? data[at++] : 0);
    return v;
  };
  // There are 1 to 210 columns, and width ranges from -1000 to 1999000, so negative widths are
  // exercised.
  const int cols = 1 + int(next() % 210);
  const int32_t width = int32_t(next() % 2000001) - 1000;
  std::vector<TColumnCell> cells;
  // Each cell takes 28 bytes; at most 2000 cells are read.
  while (at < size && cells.size() < 2000) {
    TColumnCell c;
    // Column and ColSpan range from -5 to 214, beyond cols at both ends, and CMax may fall below
    // CMin.
    c.Column = int(next() % 220) - 5;
    c.ColSpan = int(next() % 220) - 5;
    c.CMin = int32_t(next() % 1000001);
    c.CMax = int32_t(next() % 2000001) - 1000;
    c.Extras = int32_t(next() % 100);
    c.WidthPx = int32_t(next() % 100001) - 100;
    c.Percent = int32_t(next() % 2200) - 100;
    cells.push_back(c);
  }
  std::vector<int32_t> mins, maxs, pcts;
  ColumnMinMax(cells, cols, mins, maxs);
  ColumnMinMaxPercent(cells, cols, width, mins, maxs, pcts);
  const size_t n = mins.size();
  // At most 200 columns come back even when cols is up to 210.
  if (n != maxs.size() || n != pcts.size() || n > 200) std::abort();
  for (size_t i = 0; i < n; ++i)
    if (mins[i] < 0 || mins[i] > maxs[i] || pcts[i] < 0) std::abort();
  const auto a = WidthsFromMinMax(mins, maxs, width, true);
  const auto b = WidthsFromPercent(mins, maxs, pcts, width);
  const auto c = WidthsFromPercentNoRequest(mins, maxs, pcts, width);
  for (size_t i = 0; i < n; ++i)
    if (a[i] < mins[i] || b[i] < mins[i] || c[i] < mins[i]) std::abort();
  // Only the min/max and percent rules must fill the width, and only when the minima total less
  // than it.
  if (Sum(mins) < width && (Sum(a) != width || Sum(b) != width)) std::abort();
  return 0;
}
