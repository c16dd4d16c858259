/*
 * Builds HTML tables and sizes, lays out, paints and searches them. The parser calls NewRow and
 * AddCell to fill a grid in which cover_ and occupied_ carry row spans down. InitializeGrid then
 * fixes the column count, trims spans, passes row and table colours down and works out each cell's
 * insets; it must run before any sizing, so WidthRange and Layout call it through PrepareGrid.
 * Column widths come from each cell's minimum and maximum, and from any percentages, through
 * ColumnMinMax or ColumnMinMaxPercent. One of the WidthsFrom functions then turns those into final
 * widths. Layout lays every cell out once at the table's top, derives the row heights and records
 * each cell's vertical shift in DY. Painting, hit testing, searching and copying then visit the
 * cells in ReadingOrder and apply that shift.
 */
#include "html/Htmlsbs1.h"

#include <algorithm>
#include <optional>

#include "html/HtmlDraw.h"
#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

using boxmath::BorderPx;
using boxmath::Clamp32;

namespace {

// Sums v over [from, to) in 64 bits. A negative to means the end of the vector.
int64_t SumOf(const std::vector<int32_t>& v, int from = 0, int to = -1) {
  if (to < 0) to = static_cast<int>(v.size());
  int64_t s = 0;
  for (int i = from; i < to; ++i) s += v[size_t(i)];
  return s;
}

// Unlike Clamp32, Sat floors at 0, so widths and percentages never go negative.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1000000000LL)); }

// Grows v[from, from + n) to sum at least need: by share of the values, or
// all to the first when they sum below 1; the rounding goes to the last.
void GrowTo(std::vector<int32_t>& v, int from, int n, int64_t need, const std::vector<int32_t>* shares = nullptr) {
  // The shortfall is shared in proportion to by: the values themselves, or the shares passed in.
  const std::vector<int32_t>& by = shares ? *shares : v;
  const int64_t sum = SumOf(v, from, from + n), bySum = SumOf(by, from, from + n);
  if (sum >= need) return;
  const int64_t gap = need - sum;
  // When the shares sum below 1 and shares were given, the gap is split equally with the remainder
  // on the last column: 10 over 3 columns gives 3, 3, 4. Without shares, all of it goes to the
  // first column.
  if (bySum < 1) {
    if (shares) {
      for (int i = 0; i < n; ++i) v[size_t(from + i)] = Sat(v[size_t(from + i)] + gap / n + (i == n - 1 ? gap % n : 0));
    } else {
      v[size_t(from)] = Sat(v[size_t(from)] + gap);
    }
    return;
  }
  int64_t given = 0;
  for (int i = 0; i < n; ++i) {
    // Proportional growth: v = {10, 30} with need 60 has a gap of 20 and adds 5 and 15, giving
    // {15, 45}. What integer division loses goes to the last column.
    const int64_t add = gap * by[size_t(from + i)] / bySum;
    v[size_t(from + i)] = Sat(v[size_t(from + i)] + add);
    given += add;
  }
  v[size_t(from + n - 1)] = Sat(v[size_t(from + n - 1)] + (gap - given));
}

void Prepare(int cols, std::vector<int32_t>& mins, std::vector<int32_t>& maxs) {
  // The column count is held to 0 through MaxSpan - 1, so a negative count gives empty vectors.
  cols = std::clamp(cols, 0, MaxSpan - 1);
  mins.assign(size_t(cols), 0);
  maxs.assign(size_t(cols), 0);
}

bool Fits(const TColumnCell& c, int cols) {
  // A cell counts only if it starts inside the table and its span ends within it. Any other cell
  // is left out of the sizing.
  return c.ColSpan >= 1 && c.Column >= 0 && c.Column < cols && c.ColSpan <= cols - c.Column;
}

int MaxColSpan(const std::vector<TColumnCell>& cells, int cols) {
  int m = 0;
  for (const TColumnCell& c : cells)
    if (Fits(c, cols)) m = std::max(m, c.ColSpan);
  return m;
}

}  // namespace

void ColumnMinMax(const std::vector<TColumnCell>& cells, int cols, std::vector<int32_t>& mins,
                  std::vector<int32_t>& maxs) {
  Prepare(cols, mins, maxs);
  cols = static_cast<int>(mins.size());
  const int top = MaxColSpan(cells, cols);
  // Spans are handled shortest first, so a spanning cell grows columns that the narrower cells
  // have already sized, in proportion to those sizes.
  for (int span = 1; span <= top; ++span)
    for (const TColumnCell& c : cells) {
      if (!Fits(c, cols) || c.ColSpan != span) continue;
      // The content minimum is never negative, and the maximum is never below it.
      int64_t cmin = std::max(0, c.CMin), cmax = std::max<int64_t>(cmin, c.CMax);
      const size_t k = size_t(c.Column);
      if (span == 1) {
        // A pixel request sets the column's wish (never below the content's
        // minimum).
        if (c.WidthPx >= 0) cmax = std::max<int64_t>(cmin, int64_t(c.WidthPx) + c.Extras);
        mins[k] = std::max(mins[k], Sat(cmin));
        maxs[k] = std::max(maxs[k], Sat(cmax));
      } else {
        if (c.WidthPx >= 0) {
          // For a spanning cell the pixel width raises both the minimum and the maximum, with no
          // extras added.
          cmin = std::max<int64_t>(cmin, c.WidthPx);
          cmax = std::max<int64_t>(cmin, c.WidthPx);
        }
        GrowTo(mins, c.Column, span, cmin);
        GrowTo(maxs, c.Column, span, cmax);
      }
    }
  // Each column's maximum is at least its minimum.
  for (size_t i = 0; i < mins.size(); ++i) maxs[i] = std::max(maxs[i], mins[i]);
}

void ColumnMinMaxPercent(const std::vector<TColumnCell>& cells, int cols, int32_t tableWidth,
                         std::vector<int32_t>& mins, std::vector<int32_t>& maxs, std::vector<int32_t>& pcts) {
  Prepare(cols, mins, maxs);
  cols = static_cast<int>(mins.size());
  pcts.assign(size_t(cols), 0);
  const int top = MaxColSpan(cells, cols);
  for (int span = 1; span <= top; ++span)
    for (const TColumnCell& c : cells) {
      if (!Fits(c, cols) || c.ColSpan != span) continue;
      int64_t cmin = std::max(0, c.CMin), cmax = std::max<int64_t>(cmin, c.CMax);
      int64_t pct = 0;
      // Percentages are in tenths, so 1000 is 100%. A pixel width becomes a share of tableWidth:
      // 200 px of 800 gives 250. A tableWidth of 0 turns this conversion off.
      if (c.Percent >= 0) pct = std::min(c.Percent, 1000);
      else if (c.WidthPx >= 0 && tableWidth > 0) pct = std::min<int64_t>(1000, int64_t(c.WidthPx) * 1000 / tableWidth);
      const int n = span, k0 = c.Column;
      const size_t k = size_t(k0);
      if (span == 1) {
        if (c.WidthPx >= 0) cmax = std::max<int64_t>(cmin, int64_t(c.WidthPx) + c.Extras);
        mins[k] = std::max(mins[k], Sat(cmin));
        maxs[k] = std::max(maxs[k], Sat(cmax));
        pcts[k] = std::max(pcts[k], Sat(pct));
        continue;
      }
      if (c.WidthPx >= 0) {
        cmin = std::max<int64_t>(cmin, c.WidthPx);
        cmax = std::max<int64_t>(cmin, c.WidthPx);
      }
      // s is the percentage the spanned columns already hold, and z counts the spanned columns
      // that hold none.
      const int64_t s = SumOf(pcts, k0, k0 + n);
      int z = 0;
      for (int i = 0; i < n; ++i) z += pcts[size_t(k0 + i)] == 0;
      // With no percentage on either the cell or its columns, the growth is the same as in
      // ColumnMinMax.
      if (pct == 0 && s == 0) {
        GrowTo(maxs, k0, n, cmax);
        GrowTo(mins, k0, n, cmin);
        continue;
      }
      std::vector<int32_t> without(mins.size(), 0);  // the columns that had no percentage
      for (int i = 0; i < n; ++i) without[size_t(k0 + i)] = pcts[size_t(k0 + i)] == 0 ? 1 : 0;
      // When every spanned column has a percentage and the cell asks for more, each is scaled up
      // in proportion. For example, pcts 100 and 200 (s 300) with pct 600 become 200 and 400;
      // rounding goes to the last column.
      if (z == 0 && pct > s && s > 0) {
        int64_t given = 0;
        for (int i = 0; i < n; ++i) {
          const int64_t v = int64_t(pcts[size_t(k0 + i)]) * pct / s;
          given += v - pcts[size_t(k0 + i)];
          pcts[size_t(k0 + i)] = Sat(v);
        }
        pcts[size_t(k0 + n - 1)] = Sat(pcts[size_t(k0 + n - 1)] + (pct - s - given));
      } else if (z > 0) {
        // The columns without a percentage share equally whatever the cell's percentage exceeds s
        // by. With pct 500, s 200 and z 2, each gets 150. When pct does not exceed s they get 0
        // and stay without one.
        const int64_t each = std::max<int64_t>(0, (pct - s) / z);
        for (int i = 0; i < n; ++i)
          if (pcts[size_t(k0 + i)] == 0) pcts[size_t(k0 + i)] = Sat(each);
      }
      // Shortfalls: the maxima by percentage share (or by minima when some
      // column had none), the minima by percentage share (or equally over
      // the columns without one).
      if (z == 0) {
        GrowTo(maxs, k0, n, cmax, &pcts);
        GrowTo(mins, k0, n, cmin, &pcts);
      } else {
        GrowTo(maxs, k0, n, cmax, &mins);
        // without was filled before the percentages changed. It weights only the columns that had
        // no percentage, so the minimum's shortfall is split equally among them.
        GrowTo(mins, k0, n, cmin, &without);
      }
    }
  for (size_t i = 0; i < mins.size(); ++i) maxs[i] = std::max(maxs[i], mins[i]);
}

// Returns the minima when they already fill w, even if their sum exceeds it. Returns the maxima
// when they fit and force is off. Otherwise it spreads the room above the minima so that the
// widths sum to w.
std::vector<int32_t> WidthsFromMinMax(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs, int32_t w,
                                      bool force) {
  const size_t n = std::min(mins.size(), maxs.size());
  std::vector<int32_t> out(mins.begin(), mins.begin() + std::ptrdiff_t(n));
  if (n == 0) return out;
  const int64_t minTotal = SumOf(out), maxTotal = SumOf(std::vector<int32_t>(maxs.begin(), maxs.begin() + std::ptrdiff_t(n)));
  if (minTotal >= w) return out;
  if (maxTotal <= w && !force) return std::vector<int32_t>(maxs.begin(), maxs.begin() + std::ptrdiff_t(n));
  const int64_t room = int64_t(w) - minTotal;
  int64_t given = 0;
  for (size_t i = 0; i < n; ++i) {
    int64_t add;
    // Room is shared by each column's slack between maximum and minimum. For example, mins {50,
    // 50}, maxs {150, 50} and w 200 give room 100, all of it to the first column: {150, 50}. With
    // no slack, room is shared by the minima; if the minima are all zero, equally.
    if (maxTotal > minTotal) add = int64_t(std::max(0, maxs[i] - mins[i])) * room / (maxTotal - minTotal);
    else if (minTotal > 0) add = int64_t(mins[i]) * room / minTotal;
    else add = room / int64_t(n);
    out[i] = Sat(int64_t(mins[i]) + add);
    given += add;
  }
  // Rounding leftovers go to the first column so that the widths sum exactly to w.
  if (force || maxTotal > w) out[0] = Sat(out[0] + (room - given));  // rounding: the sum is W
  return out;
}

std::vector<int32_t> WidthsFromPercent(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs,
                                       const std::vector<int32_t>& pcts, int32_t w) {
  // Columns with a percentage start at their share of w but never below their minimum. fixed marks
  // those held at the minimum, and the others start at their minimum.
  const size_t n = std::min({mins.size(), maxs.size(), pcts.size()});
  std::vector<int32_t> out(n);
  std::vector<char> fixed(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (pcts[i] > 0) {
      // For example, w 600 and pct 250 give 150.
      const int64_t v = int64_t(std::max(0, w)) * pcts[i] / 1000;
      out[i] = Sat(std::max<int64_t>(v, mins[i]));
      fixed[i] = v <= mins[i];
    } else {
      out[i] = mins[i];
    }
  }
  // e is how far the widths overshoot w. A negative e is room still to give out.
  int64_t e = SumOf(out) - w;
  if (e > 0) {
    // At most 4 passes. Each pass pins at its minimum every column whose proportional cut would
    // take it below that minimum. When a pass pins none, the remaining excess is cut by percentage
    // and the loop ends.
    for (int pass = 0; pass < 4 && e > 0; ++pass) {
      int64_t unfixed = 0;
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0 && !fixed[i]) unfixed += pcts[i];
      if (unfixed <= 0) break;
      bool changed = false;
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0 && !fixed[i] && out[i] - e * pcts[i] / unfixed < mins[i]) {
          fixed[i] = 1;
          e -= out[i] - mins[i];
          out[i] = mins[i];
          changed = true;
        }
      if (!changed) {
        int64_t taken = 0;
        for (size_t i = 0; i < n; ++i)
          if (pcts[i] > 0 && !fixed[i]) {
            const int64_t share = e * pcts[i] / unfixed;
            out[i] = Sat(out[i] - share);
            taken += share;
          }
        e -= taken;
        break;
      }
    }
  } else if (e < 0) {
    // Spare room goes by percentage to the unpinned percentage columns when every column has a
    // percentage. Otherwise only the columns without one receive it.
    bool anyPlain = false;
    int64_t slack = 0, unfixed = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pcts[i] <= 0) {
        anyPlain = true;
        slack += std::max(0, maxs[i] - mins[i]);
      } else if (!fixed[i]) {
        unfixed += pcts[i];
      }
    }
    const int64_t room = -e;
    if (!anyPlain) {
      if (unfixed > 0)
        for (size_t i = 0; i < n; ++i)
          if (pcts[i] > 0 && !fixed[i]) out[i] = Sat(out[i] + room * pcts[i] / unfixed);
    } else {
      int plain = 0;
      for (size_t i = 0; i < n; ++i) plain += pcts[i] <= 0;
      for (size_t i = 0; i < n; ++i) {
        if (pcts[i] > 0) continue;
        // When their slack is at least a quarter of the room, plain columns share by slack: room
        // 100 with slack 40 goes by slack. Otherwise they share equally: room 200 with slack 40 is
        // split evenly.
        if (slack > 0 && room / 4 <= slack) out[i] = Sat(out[i] + room * std::max(0, maxs[i] - mins[i]) / slack);
        else out[i] = Sat(out[i] + room / plain);
      }
    }
  }
  // Rounding: the first column takes a shortfall; an excess comes off the
  // first column above its minimum.
  if (n > 0) {
    // Any shortfall left goes to the first column. An excess comes off the earliest columns that
    // still stand above their minimum.
    int64_t diff = int64_t(w) - SumOf(out);
    if (diff > 0) out[0] = Sat(out[0] + diff);
    for (size_t i = 0; i < n && diff < 0; ++i) {
      const int64_t give = std::min<int64_t>(-diff, out[i] - mins[i]);
      if (give <= 0) continue;
      out[i] = Sat(out[i] - give);
      diff += give;
    }
  }
  return out;
}

// Sizing for a table with percentages but no width request. It looks for the narrowest width at
// which each percentage column reaches its maximum within its share and the other columns fit
// their maxima in the rest. If that width fits in w it is used; otherwise the percentages are
// shrunk to fit.
std::vector<int32_t> WidthsFromPercentNoRequest(std::vector<int32_t> mins, std::vector<int32_t> maxs,
                                                std::vector<int32_t> pcts, int32_t w) {
  const size_t n = std::min({mins.size(), maxs.size(), pcts.size()});
  mins.resize(n);
  maxs.resize(n);
  pcts.resize(n);
  // fallback ignores percentages. It returns the maxima when they fit in w or equal the minima;
  // otherwise it stretches between minima and maxima to exactly w.
  auto fallback = [&]() {
    const int64_t minTotal = SumOf(mins), maxTotal = SumOf(maxs);
    if (maxTotal > w && maxTotal != minTotal) return WidthsFromMinMax(mins, maxs, w, true);
    return maxs;
  };
  if (SumOf(mins) >= w) return mins;
  int64_t p = SumOf(pcts);
  // Percentages that sum to nothing, or to more than 100%, are dropped.
  if (p < 1 || p > 1000) return fallback();
  int64_t n1 = 0, r = 0;
  for (size_t i = 0; i < n; ++i) {
    // n1 is the width at which a column's share covers its maximum: a maximum of 150 at 250 tenths
    // needs 600.
    if (pcts[i] > 0) n1 = std::max<int64_t>(n1, int64_t(maxs[i]) * 1000 / pcts[i]);
    else r += maxs[i];
  }
  // n2 is the width whose remaining share fits the other columns' maxima: r 300 with p 500 needs
  // 600.
  const int64_t n2 = p < 1000 ? r * 1000 / (1000 - p) : (r < 1 ? 0 : 30000);
  const int64_t t = std::max(n1, n2);
  if (t <= w) {
    std::vector<int32_t> out(n, 0);
    // The remaining share is split among the plain columns by their maxima, and each column is
    // then raised to its minimum.
    const int64_t rest = t * (1000 - p) / 1000;
    for (size_t i = 0; i < n; ++i)
      out[i] = pcts[i] > 0 ? Sat(t * pcts[i] / 1000) : (r < 1 ? 0 : Sat(rest * maxs[i] / r));
    for (size_t i = 0; i < n; ++i) out[i] = std::max(out[i], mins[i]);
    return out;
  }
  // The room shrinks each pass; at most one pass per column and one more.
  for (size_t pass = 0; pass <= n; ++pass) {
    bool any = false;
    for (size_t i = 0; i < n; ++i)
      if (pcts[i] > 0 && int64_t(w) * pcts[i] / 1000 < mins[i]) pcts[i] = 0;
    int64_t kept = 0, othersMin = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pcts[i] > 0) {
        any = true;
        kept += int64_t(w) * pcts[i] / 1000;
      } else {
        othersMin += mins[i];
      }
    }
    if (!any) return fallback();
    if (kept + othersMin <= w) {
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0) mins[i] = maxs[i] = std::max(mins[i], Sat(int64_t(w) * pcts[i] / 1000));
      return fallback();
    }
    const int64_t room = int64_t(w) - othersMin;
    // With no room or no kept share left, percentages are given up altogether.
    if (room <= 0 || kept <= 0) break;
    for (size_t i = 0; i < n; ++i)
      if (pcts[i] > 0) pcts[i] = Sat(int64_t(pcts[i]) * room / kept);
  }
  for (size_t i = 0; i < n; ++i) pcts[i] = 0;
  return fallback();
}

// ---- tables ----

TCellObj::TCellObj(TLayoutDocument* document, int depth, int tableLevel, int colSpan, int rowSpan)
    : Cell(document, depth, "td"), ColSpan(std::clamp(colSpan, 1, MaxSpan)), RowSpan(std::clamp(rowSpan, 1, 100000)) {
  // Column spans are held to 1 through MaxSpan and row spans to 1 through 100000.
  Cell.TableLevel = tableLevel;
}

void TCellObj::ApplyStyle(const TProperties& props, int ppi) {
  // Percentages have no width to refer to before the columns are sized;
  // they count as unset.
  auto pad = [&](int index) {
    // Padding is resolved against a width of 0. Unset or auto gives -1, which InitializeGrid
    // replaces with the table's CellPadding.
    const int32_t v = props.LengthPx(index, 0, IntNull, ppi);
    return v == IntNull || v == AutoParagraph ? -1 : std::clamp<int32_t>(v, 0, MaxObjectPixels);
  };
  PadT = pad(Prop::PaddingTop);
  PadR = pad(Prop::PaddingRight);
  PadB = pad(Prop::PaddingBottom);
  PadL = pad(Prop::PaddingLeft);
  HasBorderStyle = props.HasBorderStyle();
  BorderColor = props.ColorValue(Prop::BorderColor);
  // Border widths count only when the style has a border style, and are capped at MaxObjectPixels.
  auto bord = [&](int index) { return HasBorderStyle ? std::min(BorderPx(props, index, ppi), MaxObjectPixels) : 0; };
  BordT = bord(Prop::BorderTopWidth);
  BordR = bord(Prop::BorderRightWidth);
  BordB = bord(Prop::BorderBottomWidth);
  BordL = bord(Prop::BorderLeftWidth);
}

ThtmlTable::ThtmlTable(TLayoutDocument* document, const TAttributeList& attributes, int depth, int tableLevel)
    : TSectionBase(document), Depth(depth), TableLevel(tableLevel) {
  // The border colours are merged after the loop, so the order of the attributes does not matter.
  TColor both = clNone, light = clNone, dark = clNone;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case BorderSy: Border = a.Value > 0; break;
      case CellPaddingSy: CellPadding = std::clamp<int32_t>(a.Value, 0, 50); break;
      case CellSpacingSy: CellSpacing = std::clamp<int32_t>(a.Value, 0, 40); break;
      case WidthSy:
        WidthPercent = a.Name.find('%') != std::string::npos;
        // Percentage widths are stored in tenths: "80%" gives 800 and the range is 10 to 1000.
        WidthReq = WidthPercent ? std::clamp<int32_t>(a.Value, 1, 100) * 10 : std::clamp<int32_t>(a.Value, 0, MaxObjectPixels);
        break;
      case BGColorSy: {
        TColor c = clNone;
        if (ParseColor(a.Name, c)) BkColor = c;
        break;
      }
      case BorderColorSy: ParseColor(a.Name, both); break;
      case BorderColorLightSy: ParseColor(a.Name, light); break;
      case BorderColorDarkSy: ParseColor(a.Name, dark); break;
      default: break;
    }
  }
  // BORDERCOLOR stands for both edges; the light and dark ones win over it.
  BorderLight = light != clNone ? light : both;
  BorderDark = dark != clNone ? dark : both;
  // A bordered table gets 2 px more spacing, and at least 1: a spacing of 2 becomes 4.
  if (Border) CellSpacing = std::max<int32_t>(1, CellSpacing + 2);
}

ThtmlTable::~ThtmlTable() {
  // Only tiles that were made hold cache entries. Each is released under its trimmed, uppercased
  // name.
  if (Document && Document->Cache)
    for (auto& [name, tile] : tiles_)
      if (tile) Document->Cache->ReleaseImage(UpperCase(Trim(name)));
}

const TBackgroundTile* ThtmlTable::CellTile(const std::string& name) {
  if (name.empty() || !Document || !Document->ShowImages) return nullptr;
  // Names are looked up one by one. Failed loads are stored as null, so each name is asked for
  // once.
  for (auto& [n, tile] : tiles_)
    if (n == name) return tile.get();
  bool pending = false;
  const TBitmapItem* item = Document->GetImage(name, pending);
  auto tile = item ? TBackgroundTile::Make(*item, TBackgroundSpec{}) : nullptr;
  if (item && !tile && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(name)));
  tiles_.emplace_back(name, std::move(tile));
  return tiles_.back().second.get();
}

void ThtmlTable::NewRow(const TRowInfo& info) {
  // Starts a new row. cover_ holds how many more rows a row span reaches in each column. A column
  // still covered is marked occupied in this row and its count drops by one. Rowspan 3 sets 2: the
  // next two rows find the column taken, and the row after that finds it free.
  grid_.emplace_back();
  Rows.push_back(info);
  occupied_.assign(cover_.size(), 0);
  for (size_t c = 0; c < cover_.size(); ++c)
    if (cover_[c] > 0) {
      occupied_[c] = 1;
      --cover_[c];
    }
  nextCol_ = 0;
}

bool ThtmlTable::AddCell(std::unique_ptr<TCellObj> cell) {
  // A cell needs a row to go into and is refused once the grid is initialised.
  if (grid_.empty() || Initialized || !cell) return false;
  if (Document) {
    if (Document->ItemCount >= MaxDocumentItems) return false;
    // When the byte budget runs out, an empty cell is refused, but a cell with content is forced
    // in.
    if (!Document->TakeBytes(int64_t(sizeof(TCellObj)))) {
      if (cell->Cell.Items.empty()) return false;
      Document->ForceBytes(int64_t(sizeof(TCellObj)));
    }
    ++Document->ItemCount;
  }
  // Columns taken by row spans from above are skipped.
  int c = nextCol_;
  while (c < int(occupied_.size()) && occupied_[size_t(c)]) ++c;
  // Past the column limit nothing more is kept: the grid will refuse itself.
  if (c + cell->ColSpan > MaxSpan) {
    tooManyColumns_ = true;
    return false;
  }
  const size_t end = size_t(c + cell->ColSpan);
  if (cover_.size() < end) {
    cover_.resize(end, 0);
    occupied_.resize(end, 0);
  }
  for (size_t k = size_t(c); k < end; ++k) {
    occupied_[k] = 1;
    // Each column keeps the longest row-span reach among the cells that cover it.
    cover_[k] = std::max(cover_[k], cell->RowSpan - 1);
  }
  // A row's height request is the least of its cells'; its cells' page
  // breaks are the row's.
  TRowInfo& info = Rows.back();
  cell->HeightReq = std::max(cell->HeightReq, info.HeightReq);
  info.BreakBefore = info.BreakBefore || cell->BreakBefore;
  info.BreakAfter = info.BreakAfter || cell->BreakAfter;
  info.BreakInsideAvoid = info.BreakInsideAvoid || cell->BreakInsideAvoid;
  std::vector<TCellObj*>& row = grid_.back();
  if (row.size() < end) row.resize(end, nullptr);
  // Only the starting column holds the cell; the other columns of its span stay null.
  row[size_t(c)] = cell.get();
  // at_ runs parallel to cells_ and gives each cell's row and starting column.
  at_.emplace_back(int(grid_.size()) - 1, c);
  nextCol_ = int(end);
  cells_.push_back(std::move(cell));
  return true;
}

void ThtmlTable::SetCaption(std::unique_ptr<TCellObj> caption, bool atTop) {
  if (!caption || Initialized) return;
  if (Document) {
    // A caption is dropped without notice when the item count or byte budget is exhausted.
    if (Document->ItemCount >= MaxDocumentItems || !Document->TakeBytes(int64_t(sizeof(TCellObj)))) return;
    ++Document->ItemCount;
  }
  Caption = std::move(caption);
  CaptionAtTop = atTop;
}

void ThtmlTable::InitializeGrid() {
  if (Initialized) return;
  Initialized = true;  // done even when it raises: no second raise
  NumCols = 0;
  // The column count is that of the widest row.
  for (const auto& row : grid_) NumCols = std::max(NumCols, int(row.size()));
  if (tooManyColumns_ || NumCols > MaxSpan - 1) {
    // The grid is emptied before throwing, so the table lays out with no cells.
    grid_.clear();
    cells_.clear();
    at_.clear();
    NumCols = 0;
    throw EProcessError("Table has too many Columns");
  }
  const int rows = int(grid_.size());
  for (auto& row : grid_) row.resize(size_t(NumCols), nullptr);
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    // For example, with 3 rows, a cell in row 1 with RowSpan 5 keeps 2.
    cell.RowSpan = std::min(cell.RowSpan, rows - at_[i].first);  // cut to the rows there are
    cell.ColSpan = std::min(cell.ColSpan, NumCols - at_[i].second);
    if (size_t(at_[i].first) < Rows.size()) {
      const TRowInfo& row = Rows[size_t(at_[i].first)];
      // A cell without its own colour or image takes the row's, and failing that the table's
      // colour.
      if (cell.BkColor == clNone) cell.BkColor = row.BkColor;
      if (cell.BkImage.empty()) cell.BkImage = row.BkImage;
    }
    if (cell.BkColor == clNone) cell.BkColor = BkColor;
    // Any cell with a pixel width makes the sizing plain.
    if (cell.WidthPx >= 0) plainSizing_ = true;
    const int32_t frame = Border ? 1 : 0;
    auto in = [&](int32_t padding, int32_t border) {
      // The inset is the cell's padding, or the table's CellPadding, plus its own border when
      // styled, or else a 1 px frame in a bordered table. CellPadding 2 in a bordered table gives
      // 3.
      return Clamp32(int64_t(padding < 0 ? CellPadding : padding) + (cell.HasBorderStyle ? border : frame));
    };
    cell.InT = in(cell.PadT, cell.BordT);
    cell.InR = in(cell.PadR, cell.BordR);
    cell.InB = in(cell.PadB, cell.BordB);
    cell.InL = in(cell.PadL, cell.BordL);
  }
  // Column specifications give the cells of their columns a width; then the
  // sizing is plain unless every cell asks for a percentage.
  if (!ColSpecs.empty()) {
    for (size_t i = 0; i < cells_.size(); ++i) {
      const size_t c = size_t(at_[i].second);
      if (c >= ColSpecs.size() || ColSpecs[c].Width <= 0) continue;
      TCellObj& cell = *cells_[i];
      if (ColSpecs[c].Percent) {
        // A column specification replaces the cell's own width or percentage.
        cell.Percent = std::clamp<int32_t>(ColSpecs[c].Width, 1, 1000);
        cell.WidthPx = -1;
      } else {
        cell.WidthPx = std::min(ColSpecs[c].Width, MaxObjectPixels);
        cell.Percent = -1;
      }
    }
    plainSizing_ = std::any_of(cells_.begin(), cells_.end(), [](const auto& c) { return c->Percent < 0; });
    ColSpecs.clear();
  }
  Widths.assign(size_t(NumCols), 0);
  RowHeights.assign(size_t(rows), 0);
}

std::vector<TColumnCell> ThtmlTable::SizingCells(ICanvas& canvas) {
  std::vector<TColumnCell> out;
  out.reserve(cells_.size());
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    // Spacing and insets are added to the content widths, so each column width includes its cell's
    // insets and one spacing.
    const int32_t extras = Clamp32(int64_t(CellSpacing) + cell.InL + cell.InR);
    TColumnCell c;
    c.Column = at_[i].second;
    c.ColSpan = cell.ColSpan;
    int32_t mn = 0, mx = 0;
    cell.Cell.MinMaxWidth(canvas, mn, mx);
    c.CMin = Clamp32(int64_t(mn) + extras);
    c.CMax = Clamp32(int64_t(std::max(mn, mx)) + extras);
    c.Extras = extras;
    c.WidthPx = cell.WidthPx;
    c.Percent = cell.Percent;
    out.push_back(c);
  }
  return out;
}

void ThtmlTable::PrepareGrid() {
  // Normally InitializeGrid's exception propagates. With KeepLayoutErrors set, the first message
  // is kept and the table goes on with an empty grid.
  if (!Document || !Document->KeepLayoutErrors) {
    InitializeGrid();
    return;
  }
  try {
    InitializeGrid();
  } catch (const EProcessError& e) {
    if (Document->LayoutError.empty()) Document->LayoutError = e.what();
  }
}

void ThtmlTable::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  PrepareGrid();
  std::vector<int32_t> mins, maxs, pcts;
  const auto cells = SizingCells(canvas);
  // A percentage request passes tableWidth 0, so pixel widths are not turned into shares of an
  // unknown width.
  if (!plainSizing_ || WidthReq > 0) ColumnMinMaxPercent(cells, NumCols, WidthPercent ? 0 : WidthReq, mins, maxs, pcts);
  else ColumnMinMax(cells, NumCols, mins, maxs);
  // The spacing is counted once more for the leading gap, since each column already carries one
  // spacing.
  int64_t mn = CellSpacing, mx = CellSpacing;
  for (int32_t v : mins) mn += v;
  for (int32_t v : maxs) mx += v;
  if (WidthReq > 0 && !WidthPercent) {
    mn = std::max<int64_t>(mn, WidthReq);
    mx = std::max<int64_t>(mx, WidthReq);
  }
  if (Caption) {
    int32_t cmin = 0, cmax = 0;
    Caption->Cell.MinMaxWidth(canvas, cmin, cmax);
    mn = std::max<int64_t>(mn, cmin);
    // The caption's minimum raises both bounds.
    mx = std::max<int64_t>(mx, cmin);
  }
  min = Clamp32(mn);
  max = Clamp32(std::max(mn, mx));
}

int32_t ThtmlTable::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                           IndentManagerBasic& indents, int32_t, int32_t availableHeight, int32_t, int32_t) {
  YValue = ContentTop = DrawTop = y;
  StartCurs = cursor;
  SectionHeight = DrawHeight = 0;
  ContentBot = DrawBot = y;
  maxWidth = 0;
  PrepareGrid();
  // A table sits between the floats at its top.
  const int32_t left = std::max(x, indents.LeftEdgeAt(y));
  const int32_t room = std::max(0, indents.RightEdgeAt(y) - left);
  const bool requested = ForcedWidth > 0 || WidthReq > 0;
  // For example, room 800 with a request of 500 tenths gives 400, and a spacing of 4 leaves w 396.
  const int64_t req = ForcedWidth > 0 ? ForcedWidth
                      : WidthReq <= 0 ? room
                      : WidthPercent  ? int64_t(room) * WidthReq / 1000
                                      : WidthReq;
  const int32_t w = Clamp32(std::max<int64_t>(0, req - CellSpacing));
  std::vector<int32_t> mins, maxs, pcts;
  const auto sizing = SizingCells(canvas);
  if (!plainSizing_ || requested) ColumnMinMaxPercent(sizing, NumCols, w, mins, maxs, pcts);
  else ColumnMinMax(sizing, NumCols, mins, maxs);
  int64_t minTotal = 0;
  for (int32_t v : mins) minTotal += v;
  // When the minima alone fill w they are used as they are, even if wider than w.
  if (minTotal >= w) Widths = mins;
  else if (requested) Widths = WidthsFromPercent(mins, maxs, pcts, w);
  else if (!plainSizing_) Widths = WidthsFromPercentNoRequest(mins, maxs, pcts, w);
  else Widths = WidthsFromMinMax(mins, maxs, w, false);
  int64_t tw = CellSpacing;
  // colX holds the running sums of the column widths. A cell starts one spacing past its column's
  // offset and ends at the next column's offset.
  std::vector<int32_t> colX(size_t(NumCols) + 1, 0);
  for (int c = 0; c < NumCols; ++c) {
    colX[size_t(c) + 1] = Clamp32(int64_t(colX[size_t(c)]) + Widths[size_t(c)]);
    tw += Widths[size_t(c)];
  }
  TableWidth = Clamp32(tw);
  // A caption wider than the grid centres the grid under it.
  CaptionMin = 0;
  if (Caption) {
    int32_t cmax = 0;
    Caption->Cell.MinMaxWidth(canvas, CaptionMin, cmax);
  }
  OuterWidth = std::max(TableWidth, CaptionMin);
  // A wider caption centres the grid under it: OuterWidth 500 and TableWidth 400 put TableX at
  // left + 50.
  TableX = left + (OuterWidth - TableWidth) / 2;
  captionX_ = left;
  // The cells' lines are not the list item's first line: the table's bottom
  // is, set below once the table is laid out.
  std::optional<TListBaselineScope> cellsOwnLines(std::in_place, Document, nullptr);
  // Holds the list item's baseline slot, if any, that the scope has set aside.
  int32_t* const baseline = cellsOwnLines->Saved();
  CaptionHeight = 0;
  int32_t gridTop = y;
  if (Caption && CaptionAtTop) {
    int32_t mw = 0;
    CaptionY = y;
    CaptionHeight = Caption->Cell.DoLayout(canvas, left, y, OuterWidth, availableHeight, cursor, mw, indents);
    PlaceCaption();
    gridTop = Clamp32(int64_t(y) + CaptionHeight);
  }
  // Every cell is laid out once, at the table's top; rows shift it later.
  const int rows = int(grid_.size());
  RowHeights.assign(size_t(rows), 0);
  int maxRowSpan = 1;
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    const int c = at_[i].second;
    cell.X = Clamp32(int64_t(TableX) + CellSpacing + colX[size_t(c)]);
    cell.Width = std::max(0, colX[size_t(c + cell.ColSpan)] - colX[size_t(c)] - CellSpacing);
    int32_t mw = 0;
    // Every cell is laid out at the table's top y. DY, set below, moves it to its row.
    cell.ContentHeight =
        cell.Cell.DoLayout(canvas, Clamp32(int64_t(cell.X) + cell.InL), y,
                           Clamp32(std::max<int64_t>(0, int64_t(cell.Width) - cell.InL - cell.InR)), availableHeight,
                           cursor, mw, indents);
    maxRowSpan = std::max(maxRowSpan, cell.RowSpan);
  }
  // Row heights: single rows first, then each span's shortfall spread.
  for (int span = 1; span <= maxRowSpan; ++span)
    for (size_t i = 0; i < cells_.size(); ++i) {
      TCellObj& cell = *cells_[i];
      if (cell.RowSpan != span) continue;
      const int r = at_[i].first;
      // The need includes the insets, the height request and one spacing.
      const int64_t h = std::max<int64_t>(int64_t(cell.ContentHeight) + cell.InT + cell.InB, cell.HeightReq) + CellSpacing;
      int64_t sum = 0;
      for (int k = r; k < r + span; ++k) sum += RowHeights[size_t(k)];
      if (h <= sum) continue;
      const int64_t add = (h - sum) / span;
      for (int k = r; k < r + span; ++k) RowHeights[size_t(k)] = Clamp32(RowHeights[size_t(k)] + add);
      RowHeights[size_t(r + span - 1)] = Clamp32(RowHeights[size_t(r + span - 1)] + (h - sum) - add * span);
    }
  // A height request beyond the rows is shared out equally, the last row
  // taking what the division leaves.
  if (rows > 0) {
    int64_t sum = CellSpacing;
    for (int32_t h : RowHeights) sum += h;
    // The comparison counts the leading spacing together with the rows.
    if (HeightReq > sum) {
      const int64_t extra = HeightReq - sum, each = extra / rows;
      for (int r = 0; r < rows; ++r) RowHeights[size_t(r)] = Clamp32(RowHeights[size_t(r)] + each);
      RowHeights[size_t(rows - 1)] = Clamp32(RowHeights[size_t(rows - 1)] + extra - each * rows);
    }
  }
  std::vector<int32_t> rowY(size_t(rows) + 1, gridTop);
  rowTops_.assign(size_t(rows) + 1, gridTop);
  for (int r = 0; r < rows; ++r) rowY[size_t(r) + 1] = Clamp32(int64_t(rowY[size_t(r)]) + RowHeights[size_t(r)]);
  int32_t drawBot = rowY[size_t(rows)];
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    const int r = at_[i].first;
    cell.Y = rowY[size_t(r)] + CellSpacing;
    cell.Height = std::max(0, rowY[size_t(r + cell.RowSpan)] - rowY[size_t(r)] - CellSpacing);
    const int32_t free = Clamp32(std::max<int64_t>(0, int64_t(cell.Height) - cell.InT - cell.InB - cell.ContentHeight));
    // Top adds nothing, middle adds half the free height, and any other alignment adds all of it.
    cell.VOffset = cell.VAlign == ATop ? 0 : cell.VAlign == AMiddle ? free / 2 : free;
    // DY is the distance from the height the cell was laid out at to where its content finally
    // sits.
    cell.DY = Clamp32(int64_t(cell.Y) + cell.InT + cell.VOffset - y);
    // Content reaching below its cell still extends the drawn bottom.
    drawBot = std::max(drawBot, Clamp32(int64_t(cell.Cell.tcDrawBot) + cell.DY));
  }
  rowTops_ = rowY;
  // One spacing follows the last row.
  int32_t bottom = Clamp32(int64_t(rowY[size_t(rows)]) + CellSpacing);
  if (Caption && !CaptionAtTop) {
    int32_t mw = 0;
    CaptionY = bottom;
    CaptionHeight = Caption->Cell.DoLayout(canvas, left, bottom, OuterWidth, availableHeight, cursor, mw, indents);
    PlaceCaption();
    bottom = Clamp32(int64_t(bottom) + CaptionHeight);
  }
  if (Caption) drawBot = std::max({drawBot, bottom, Caption->Cell.tcDrawBot});
  Len = cursor - StartCurs;
  SectionHeight = bottom - y;
  DrawHeight = std::max(SectionHeight, drawBot - y);
  ContentBot = y + SectionHeight;
  DrawBot = y + DrawHeight;
  maxWidth = OuterWidth;
  // Ending the scope first gives the document back its baseline slot. The table's bottom then
  // becomes the waiting list item's baseline, and the document's wait is cleared.
  cellsOwnLines.reset();
  if (baseline) {
    *baseline = ContentBot;
    Document->ListItemBaseline = nullptr;
  }
  return SectionHeight;
}

void ThtmlTable::PlaceCaption() {
  // The caption spans the whole outer width with no vertical offset.
  Caption->X = captionX_;
  Caption->Y = CaptionY;
  Caption->Width = OuterWidth;
  Caption->Height = CaptionHeight;
  Caption->ContentHeight = CaptionHeight;
  Caption->VOffset = Caption->DY = 0;
}

// A top caption comes first, then the cells in the order they were added, then a bottom caption.
std::vector<TCellObj*> ThtmlTable::ReadingOrder() const {
  std::vector<TCellObj*> out;
  out.reserve(cells_.size() + 1);
  if (Caption && CaptionAtTop) out.push_back(Caption.get());
  for (const auto& cp : cells_) out.push_back(cp.get());
  if (Caption && !CaptionAtTop) out.push_back(Caption.get());
  return out;
}

// Covers outer less the holes with rectangles, one horizontal band at a time. Returns nothing for
// an empty outer rectangle.
std::vector<TRect> RectsOutside(const TRect& outer, std::vector<TRect> holes) {
  std::vector<TRect> out;
  if (outer.IsEmpty()) return out;
  // Holes cut to the outer rectangle, by top; the band edges are every top
  // and bottom.
  std::vector<int32_t> edges{outer.Top, outer.Bottom};
  // The holes are compacted in place to their nonempty parts inside outer.
  size_t n = 0;
  for (const TRect& h : holes) {
    const TRect c{std::max(h.Left, outer.Left), std::max(h.Top, outer.Top), std::min(h.Right, outer.Right),
                  std::min(h.Bottom, outer.Bottom)};
    if (c.IsEmpty()) continue;
    holes[n++] = c;
    edges.push_back(c.Top);
    edges.push_back(c.Bottom);
  }
  holes.resize(n);
  std::sort(holes.begin(), holes.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // A sweep down the bands: the holes across a band are those begun and
  // not yet ended; the spans between them are the band's rectangles.
  std::vector<TRect> active;
  std::vector<std::pair<int32_t, int32_t>> spans, last;
  size_t next = 0, lastFirst = 0;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int32_t top = edges[e], bottom = edges[e + 1];
    // Holes that end at or above the band's top leave; holes that begin at or above it join.
    std::erase_if(active, [top](const TRect& h) { return h.Bottom <= top; });
    while (next < holes.size() && holes[next].Top <= top) active.push_back(holes[next++]);
    std::sort(active.begin(), active.end(), [](const TRect& a, const TRect& b) { return a.Left < b.Left; });
    spans.clear();
    int32_t x = outer.Left;
    for (const TRect& h : active) {
      if (h.Left > x) spans.emplace_back(x, h.Left);
      // x jumps past each hole, so overlapping holes do not leave gaps.
      x = std::max(x, h.Right);
    }
    if (x < outer.Right) spans.emplace_back(x, outer.Right);
    // A band with the same spans as the one just above, and touching it, lengthens those
    // rectangles instead of adding new ones.
    if (!spans.empty() && spans == last && out.back().Bottom == top) {
      for (size_t i = lastFirst; i < out.size(); ++i) out[i].Bottom = bottom;
      continue;
    }
    lastFirst = out.size();
    for (const auto& [l, r] : spans) out.push_back(TRect{l, top, r, bottom});
    last = spans;
  }
  return out;
}

int32_t ThtmlTable::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t, int32_t,
                          IndentManagerBasic& indents) {
  const int32_t result = YValue + SectionHeight;
  if (!Document) return result;
  const int32_t off = Document->YOff;
  const bool printing = canvas.IsPrinting();
  const int rows = int(grid_.size());
  if (printing) {
    // A table or row starting low on the page that would be cut, and that
    // fits on a page, starts the next one; rows keep their break flags.
    const int64_t height = Document->PageHeight;
    // The page's top is derived from its bottom and the page height.
    auto pageTop = [&] { return int64_t(Document->PageBottom) - height; };
    auto breakAt = [&](int32_t at) {
      Document->PageBottom = at;
      Document->PageBreakFound = true;
    };
    auto moves = [&](int32_t top, int32_t bot) {
      // A part moves to the next page when it starts in the page's lowest third, crosses the
      // bottom and fits on one page. With height 900 and a page at 0 to 900, a part from 700 to
      // 1000 breaks at 700.
      return top > pageTop() + height * 2 / 3 && top < Document->PageBottom && bot > Document->PageBottom &&
             int64_t(bot) - top <= height;
    };
    if (moves(YValue, YValue + SectionHeight)) breakAt(YValue);
    // Rows are checked from the top until one starts below the page bottom. Each break lowers
    // PageBottom for the rows after it.
    for (int r = 0; r < rows && size_t(r) + 1 < rowTops_.size(); ++r) {
      const int32_t top = rowTops_[size_t(r)], bot = rowTops_[size_t(r) + 1];
      if (top >= Document->PageBottom) break;
      const TRowInfo* info = size_t(r) < Rows.size() ? &Rows[size_t(r)] : nullptr;
      if (info && info->BreakBefore && top > pageTop() && top < Document->PageBottom) breakAt(top);
      else if (info && info->BreakInsideAvoid && top >= pageTop() && bot > Document->PageBottom && int64_t(bot) - top <= height)
        breakAt(top);
      else if (moves(top, bot)) breakAt(top);
      else if (info && info->BreakAfter && bot <= Document->PageBottom && bot > pageTop()) breakAt(bot);
    }
  }
  if (DrawBot - off < clip.Top || YValue - off > clip.Bottom) return result;
  const bool backgrounds = !printing || Document->PrintBackground;
  auto paintCell = [&](TCellObj& cell, int32_t pad) {
    // YOff is shifted by the cell's DY so content laid out at the table's top paints in its row.
    // The old offset is restored after.
    Document->YOff = off - cell.DY;
    cell.Cell.DoPaint(canvas, clip, clipWidth, cell.X + pad, 0, indents);
    Document->YOff = off;
  };
  if (Caption && CaptionAtTop && CaptionY < Document->PageBottom) paintCell(*Caption, 0);
  const int32_t gridTop = rowTops_.empty() ? YValue : rowTops_.front();
  const int32_t gridBot = rowTops_.empty() ? YValue : Clamp32(int64_t(rowTops_.back()) + CellSpacing);
  const TRect outer{TableX, gridTop - off, TableX + TableWidth, gridBot - off};
  // The cells drawn at this paint: in the clip, and not left to the next page.
  auto drawn = [&](const TCellObj& cell, TRect& box) {
    box = TRect{cell.X, cell.Y - off, cell.X + cell.Width, cell.Y + cell.Height - off};
    // While printing, cells starting at or below the page bottom wait for the next page.
    return !(printing && cell.Y >= Document->PageBottom) && box.Bottom >= clip.Top && box.Top <= clip.Bottom;
  };
  if (BkColor != clNone && backgrounds && rows > 0) {
    // The table's colour fills the spacing: the grid within the clip less
    // the cells, which paint their own colours.
    const TRect area{std::max(outer.Left, clip.Left), std::max(outer.Top, clip.Top), std::min(outer.Right, clip.Right),
                     std::min(outer.Bottom, clip.Bottom)};
    std::vector<TRect> cellBoxes;
    TRect box;
    for (const auto& cp : cells_)
      if (drawn(*cp, box)) cellBoxes.push_back(box);
    // The spacing rectangles are filled as one region.
    const std::vector<TRect> spacing = RectsOutside(area, std::move(cellBoxes));
    if (!spacing.empty())
      if (const TRegionId region = canvas.CreateRegionFromRects(spacing)) {
        canvas.FillRegion(region, ResolveColor(canvas, BkColor));
        canvas.ReleaseRegion(region);
      }
  }
  // Frames: silver highlights on a white page (they would vanish in the
  // button highlight), black ones on a one-bit printer.
  const auto* list = dynamic_cast<const TSectionList*>(Document);
  const TColor page = list ? list->BackgroundColor : clNone;
  auto frame = [&](const TRect& r, bool raised) {
    DrawTableFrame(canvas, r.Left, r.Top, r.Right - 1, r.Bottom - 1, raised, page);
  };
  for (auto& cp : cells_) {
    TCellObj& cell = *cp;
    TRect box;
    if (!drawn(cell, box)) continue;
    if (cell.BkColor != clNone && backgrounds) canvas.FillRect(box, ResolveColor(canvas, cell.BkColor));
    if (backgrounds && !cell.BkImage.empty())
      if (const TBackgroundTile* tile = CellTile(cell.BkImage)) tile->Paint(canvas, *Document, box, clip, TBackgroundSpec{});
    paintCell(cell, cell.InL);
    if (cell.HasBorderStyle && (cell.BordT || cell.BordR || cell.BordB || cell.BordL)) {
      // The ring between the cell's box and its padding box.
      const TColor c = ResolveColor(canvas, cell.BorderColor != clNone ? cell.BorderColor : 0);
      const TRect in{Clamp32(int64_t(box.Left) + cell.BordL), Clamp32(int64_t(box.Top) + cell.BordT),
                     Clamp32(int64_t(box.Right) - cell.BordR), Clamp32(int64_t(box.Bottom) - cell.BordB)};
      // The inner rectangle is kept within the box, so borders wider than the cell cannot turn it
      // inside out.
      const TRect inner{std::min(in.Left, box.Right), std::min(in.Top, box.Bottom), std::max(in.Right, box.Left),
                        std::max(in.Bottom, box.Top)};
      for (const TRect& r : {TRect{box.Left, box.Top, box.Right, inner.Top}, TRect{box.Left, inner.Bottom, box.Right, box.Bottom},
                             TRect{box.Left, inner.Top, inner.Left, inner.Bottom},
                             TRect{inner.Right, inner.Top, box.Right, inner.Bottom}})
        if (!r.IsEmpty()) canvas.FillRect(r, c);
    } else if (Border && !cell.Cell.Items.empty()) {
      frame(box, false);  // sunken
    }
  }
  if (Border && rows > 0) {
    // Custom edge colours replace the 3D ones; an edge not given keeps its own.
    const bool custom = BorderLight != clNone || BorderDark != clNone;
    if (custom) {
      const TColor l = BorderLight != clNone ? ResolveColor(canvas, BorderLight) : canvas.SysColor(SysBtnHighlight);
      const TColor d = BorderDark != clNone ? ResolveColor(canvas, BorderDark) : canvas.SysColor(SysBtnShadow);
      DrawTableFrameColors(canvas, outer.Left, outer.Top, outer.Right - 1, outer.Bottom - 1, l, d);
    } else {
      frame(outer, true);  // raised
    }
  }
  // While printing, a bottom caption is painted only if it starts above the page bottom.
  if (Caption && !CaptionAtTop && (!printing || CaptionY < Document->PageBottom)) paintCell(*Caption, 0);
  return result;
}

bool ThtmlTable::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) return cp->Cell.HitLink(canvas, x, y - cp->DY, hit);
  return false;
}

bool ThtmlTable::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) return cp->Cell.HitObject(x, y - cp->DY, object);
  return false;
}

int32_t ThtmlTable::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) {
      const int32_t c = cp->Cell.CursorAt(canvas, x, y - cp->DY, place);
      // The line's top is moved back into table coordinates, but only when the cell found a
      // position.
      if (c >= 0) place.LineTop += cp->DY;
      return c;
    }
  return -1;
}

int32_t ThtmlTable::FindForward(int32_t from, const std::u16string& text, bool matchCase) {
  for (TCellObj* cp : ReadingOrder())
    if (const int32_t c = cp->Cell.FindForward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t ThtmlTable::FindBackward(int32_t from, const std::u16string& text, bool matchCase) {
  const auto order = ReadingOrder();
  for (size_t i = order.size(); i-- > 0;)
    if (const int32_t c = order[i]->Cell.FindBackward(from, text, matchCase); c >= 0) return c;
  return -1;
}

bool ThtmlTable::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.PointOfCursor(canvas, cursor, x, y)) {
      y += cp->DY;
      return true;
    }
  return false;
}

bool ThtmlTable::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.CharAt(pos, ch, object)) return true;
  return false;
}

bool ThtmlTable::LineTopOf(int32_t cursor, int32_t& top) const {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.LineTopOf(cursor, top)) {
      top += cp->DY;
      return true;
    }
  return false;
}

void ThtmlTable::CopySelection(SelTextCount& out) {
  for (TCellObj* cp : ReadingOrder()) cp->Cell.CopySelection(out);
}

std::unique_ptr<TSectionBase> ThtmlTable::CreateClone(TLayoutDocument* document) const {
  auto t = std::make_unique<ThtmlTable>(document, TAttributeList{}, Depth, TableLevel);
  t->Border = Border;
  t->CellPadding = CellPadding;
  t->CellSpacing = CellSpacing;
  t->WidthReq = WidthReq;
  t->WidthPercent = WidthPercent;
  // A print copy that does not print backgrounds drops the table's colour; the cells' colours are
  // still copied.
  t->BkColor = document && document->PrintCopy && !document->PrintBackground ? clNone : BkColor;
  t->ZIndex = ZIndex;
  t->ForcedWidth = ForcedWidth;
  t->HeightReq = HeightReq;
  t->BorderLight = BorderLight;
  t->BorderDark = BorderDark;
  t->ColSpecs = ColSpecs;
  t->Rows = Rows;
  // The row information is trimmed or padded to the number of grid rows.
  t->Rows.resize(grid_.size());
  auto cloneCell = [document](const TCellObj& s) {
    auto c = std::make_unique<TCellObj>(document, s.Cell.Depth, s.Cell.TableLevel, s.ColSpan, s.RowSpan);
    c->VAlign = s.VAlign;
    c->WidthPx = s.WidthPx;
    c->Percent = s.Percent;
    c->HeightReq = s.HeightReq;
    c->BkColor = s.BkColor;
    c->BkImage = s.BkImage;
    c->BreakBefore = s.BreakBefore;
    c->BreakAfter = s.BreakAfter;
    c->BreakInsideAvoid = s.BreakInsideAvoid;
    c->PadT = s.PadT, c->PadR = s.PadR, c->PadB = s.PadB, c->PadL = s.PadL;
    c->BordT = s.BordT, c->BordR = s.BordR, c->BordB = s.BordB, c->BordL = s.BordL;
    c->InT = s.InT, c->InR = s.InR, c->InB = s.InB, c->InL = s.InL;
    c->BorderColor = s.BorderColor;
    c->HasBorderStyle = s.HasBorderStyle;
    c->Cell.CloneItems(s.Cell, document);
    return c;
  };
  if (Caption) {
    t->Caption = cloneCell(*Caption);
    t->CaptionAtTop = CaptionAtTop;
  }
  for (size_t r = 0; r < grid_.size(); ++r) t->grid_.emplace_back(grid_[r].size(), nullptr);
  for (size_t i = 0; i < cells_.size(); ++i) {
    auto c = cloneCell(*cells_[i]);
    // The new grid's slots are rebuilt from at_ and point at the cloned cells.
    t->grid_[size_t(at_[i].first)][size_t(at_[i].second)] = c.get();
    t->cells_.push_back(std::move(c));
  }
  t->at_ = at_;
  t->NumCols = NumCols;
  // Initialized is copied, so the clone never runs InitializeGrid again. Widths and row heights
  // are not copied, so the clone needs its own layout.
  t->Initialized = Initialized;
  t->plainSizing_ = plainSizing_;
  t->tooManyColumns_ = tooManyColumns_;
  return t;
}

}  // namespace sievra
