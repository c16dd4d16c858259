#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "html/Htmlsbs1.h"

using namespace sievra;

namespace {

TColumnCell Cell(int column, int span, int32_t cmin, int32_t cmax, int32_t widthPx = -1, int32_t percent = -1) {
  TColumnCell c;
  c.Column = column;
  c.ColSpan = span;
  c.CMin = cmin;
  c.CMax = cmax;
  c.WidthPx = widthPx;
  c.Percent = percent;
  return c;
}

int64_t Sum(const std::vector<int32_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t(0)); }

}  // namespace

// Column minima and maxima: single cells, pixel requests, spans spread by
// share or all to the first column when nothing is there yet.
TEST(TableSizing, ColumnMinMax) {
  std::vector<int32_t> mins, maxs;
  ColumnMinMax({Cell(0, 1, 10, 50), Cell(1, 1, 20, 30), Cell(0, 1, 15, 40)}, 2, mins, maxs);
  EXPECT_EQ(mins, (std::vector<int32_t>{15, 20}));
  EXPECT_EQ(maxs, (std::vector<int32_t>{50, 30}));
  // A pixel request sets the wish, never below the minimum.
  ColumnMinMax({Cell(0, 1, 10, 50, 20), Cell(1, 1, 30, 40, 5)}, 2, mins, maxs);
  EXPECT_EQ(maxs, (std::vector<int32_t>{20, 30}));
  // A span over two columns wider than both: the shortfall by share.
  ColumnMinMax({Cell(0, 1, 10, 10), Cell(1, 1, 30, 30), Cell(0, 2, 80, 120)}, 2, mins, maxs);
  EXPECT_EQ(mins, (std::vector<int32_t>{20, 60}));
  EXPECT_EQ(maxs, (std::vector<int32_t>{30, 90}));
  // Nothing in the spanned columns: the first takes it all.
  ColumnMinMax({Cell(0, 3, 90, 90)}, 3, mins, maxs);
  EXPECT_EQ(mins, (std::vector<int32_t>{90, 0, 0}));
  // Cells outside the grid and silly spans are ignored.
  ColumnMinMax({Cell(5, 1, 9, 9), Cell(0, 0, 9, 9), Cell(1, 5, 9, 9), Cell(-1, 1, 9, 9)}, 2, mins, maxs);
  EXPECT_EQ(Sum(mins), 0);
}

// Widths from minima and maxima.
TEST(TableSizing, WidthsFromMinMax) {
  const std::vector<int32_t> mins{10, 20}, maxs{30, 60};
  EXPECT_EQ(WidthsFromMinMax(mins, maxs, 20, false), mins);   // below the minima
  EXPECT_EQ(WidthsFromMinMax(mins, maxs, 200, false), maxs);  // the maxima fit
  EXPECT_EQ(WidthsFromMinMax(mins, maxs, 70, false), (std::vector<int32_t>{24, 46}));  // by max - min, rounding to the first
  EXPECT_EQ(Sum(WidthsFromMinMax(mins, maxs, 200, true)), 200);
  EXPECT_EQ(WidthsFromMinMax({10, 10}, {10, 10}, 40, true), (std::vector<int32_t>{20, 20}));
  EXPECT_EQ(Sum(WidthsFromMinMax({0, 0, 0}, {0, 0, 0}, 31, true)), 31);  // no division by zero
  EXPECT_TRUE(WidthsFromMinMax({}, {}, 100, true).empty());
}

// Widths of a table of requested width.
TEST(TableSizing, WidthsFromPercent) {
  // 50 % and 50 % of 400 are 200 each when their minima allow.
  EXPECT_EQ(WidthsFromPercent({10, 10}, {50, 50}, {500, 500}, 400), (std::vector<int32_t>{200, 200}));
  // A 30 % column that needs more keeps its minimum; the other takes the rest.
  EXPECT_EQ(WidthsFromPercent({200, 10}, {200, 300}, {300, 0}, 400), (std::vector<int32_t>{200, 200}));
  // Over-committed percentages shrink to fit.
  const auto over = WidthsFromPercent({10, 10, 10}, {10, 10, 10}, {600, 600, 600}, 300);
  EXPECT_EQ(Sum(over), 300);
  // All percentages with room left share it.
  EXPECT_EQ(Sum(WidthsFromPercent({0, 0}, {0, 0}, {100, 100}, 500)), 500);
  // No slack in the plain columns: an equal share.
  EXPECT_EQ(WidthsFromPercent({10, 10, 10}, {10, 10, 10}, {100, 0, 0}, 100), (std::vector<int32_t>{10, 45, 45}));
}

// A table without a request: percentage columns ask for their share, a
// column whose share is below its minimum loses its percentage.
TEST(TableSizing, NoRequest) {
  // 25 % with max 50 asks for T = 200; the other column gets the rest by max.
  EXPECT_EQ(WidthsFromPercentNoRequest({10, 10}, {50, 60}, {250, 0}, 400), (std::vector<int32_t>{50, 150}));
  // T too wide: the 30 % column needs 200 of 400: it loses its percentage.
  const auto w = WidthsFromPercentNoRequest({200, 10}, {300, 400}, {300, 0}, 400);
  EXPECT_EQ(Sum(w), 400);
  EXPECT_GE(w[0], 200);
  // Percentages summing above 100 % fall back to the min/max rule.
  EXPECT_EQ(Sum(WidthsFromPercentNoRequest({10, 10}, {900, 900}, {800, 800}, 500)), 500);
}

// Random arrays: every column at least its minimum, the sum W whenever the
// minima leave room and the widths must fill it, and the loops end.
TEST(TableSizing, RandomInvariants) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const int cols = 1 + int(rng() % 12);
    std::vector<TColumnCell> cells;
    for (int i = 0; i < 20; ++i) {
      const int col = int(rng() % cols), span = 1 + int(rng() % (cols - col));
      const int32_t a = int32_t(rng() % 500), b = a + int32_t(rng() % 500);
      cells.push_back(Cell(col, span, a, b, rng() % 4 == 0 ? int32_t(rng() % 800) : -1,
                           rng() % 3 == 0 ? int32_t(rng() % 1000) : -1));
    }
    const int32_t width = int32_t(rng() % 3000);
    std::vector<int32_t> mins, maxs, pcts;
    ColumnMinMaxPercent(cells, cols, width, mins, maxs, pcts);
    for (const TColumnCell& c : cells) {
      int64_t s = 0;
      for (int i = 0; i < c.ColSpan; ++i) s += mins[size_t(c.Column + i)];
      ASSERT_GE(s, c.CMin);
    }
    for (int i = 0; i < cols; ++i) ASSERT_LE(mins[size_t(i)], maxs[size_t(i)]);
    const bool room = Sum(mins) < width;
    const auto a = WidthsFromMinMax(mins, maxs, width, true);
    const auto b = WidthsFromPercent(mins, maxs, pcts, width);
    const auto c = WidthsFromPercentNoRequest(mins, maxs, pcts, width);
    for (int i = 0; i < cols; ++i) {
      ASSERT_GE(a[size_t(i)], mins[size_t(i)]);
      ASSERT_GE(b[size_t(i)], mins[size_t(i)]);
      ASSERT_GE(c[size_t(i)], mins[size_t(i)]);
    }
    if (room) {
      ASSERT_EQ(Sum(a), width);
      ASSERT_EQ(Sum(b), width);
    }
  }
}
