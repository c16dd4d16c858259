/*
 * Turns filter data into the texts, order and selection of the Filters page's lists, and keeps the
 * state of the Find dialog, all without touching a window. FilterColumns and FilterCellText lay
 * out a row: the first one or two columns come from the kind's conditions and patterns, and the
 * rest come from the filter's list sub-items. TFilterRows ties this together. Build reads the
 * filters of its Kind under a display mask and sorts them through SortFilterRows. ColumnClick
 * re-sorts the rows and moves a selection along with its filters. ListIndexesOf turns selected
 * rows back into list positions for deletion, and TFindState remembers the last hit between calls
 * to FindNext.
 */
#include "app/PgFiltersLogic.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/Filters.h"
#include "core/Globals.h"
#include "core/QStrings.h"
#include "rtl/SysUtils.h"

namespace sievra {

// Down sets the bits and up clears them, so Mask 14 with Bits 8 up gives 6, and the same bits down
// again give 14.
uint8_t SetDisplayBits(uint8_t Mask, uint8_t Bits, bool Down) {
  return static_cast<uint8_t>(Down ? (Mask | Bits) : (Mask & ~Bits));
}

// For example, with column 1 sorted descending, a click on 1 makes it ascending, and a click on 3
// sorts column 3 ascending.
void SortColumnClick(int Clicked, int& Column, bool& Descending) {
  if (Clicked == Column) {
    Descending = !Descending;
  } else {
    Column = Clicked;
    Descending = false;
  }
}

// The slot is the position in ListedKinds, so with {2, 4, 5, 7} kind 5 gives 2 and kind 3 gives
// -1.
int ListSlotOfKind(int Kind) {
  for (size_t i = 0; i < ListedKinds.size(); ++i)
    if (ListedKinds[i] == Kind) return static_cast<int>(i);
  return -1;
}

namespace {

// Columns before case, action and hits.
int CaptionColumns(int Kind) { return Kind == ftSender || Kind == ftHeader ? 2 : 1; }

// A condition with its pattern as a list shows it; "" for none.
std::string ConditionText(int Condition, const std::string& Pattern) {
  // No condition leaves the cell blank rather than showing a name.
  if (Condition == fcNone) return {};
  std::string s = ConditionName(Condition);
  // Only conditions that IsTextCondition accepts carry a pattern, which follows the condition's
  // name in single quotes.
  if (IsTextCondition(Condition)) s += " '" + Pattern + "'";
  return s;
}

// Sender builds each column from its own condition and pattern pair. Header shows Pattern1 bare in
// column 0 and joins Condition1 with Pattern2 in column 1. Every other kind has the single column
// 0.
std::string CaptionText(const TFilter& f, int Kind, int Column) {
  switch (Kind) {
    case ftSender:
      return Column == 0 ? ConditionText(f.Condition1, f.Pattern1) : ConditionText(f.Condition2, f.Pattern2);
    case ftHeader:
      return Column == 0 ? f.Pattern1 : ConditionText(f.Condition1, f.Pattern2);
    default:
      return ConditionText(f.Condition1, f.Pattern1);
  }
}

}  // namespace

std::vector<std::string> FilterColumns(int Kind) {
  std::vector<std::string> c;
  switch (Kind) {
    case ftSender: c = {"User name", "Domain"}; break;
    case ftHeader: c = {"Header", "Condition"}; break;
    default: c = {"Condition"}; break;
  }
  // The three shared columns follow the caption columns, so Sender and Header lists have five
  // columns and the others have four.
  c.insert(c.end(), {"Case", "Action", "Hits"});
  return c;
}

std::string FilterCellText(const TFilter& Filter, int Kind, int Column) {
  const int caption = CaptionColumns(Kind);
  if (Column < 0) return {};
  // Later columns index the sub-items past the captions; for Sender, column 4 is sub-item 2. A
  // column past the sub-items gives "".
  if (Column < caption) return CaptionText(Filter, Kind, Column);
  const std::vector<std::string> sub = Filter.GetListSubItems();
  const size_t i = static_cast<size_t>(Column - caption);
  return i < sub.size() ? sub[i] : std::string();
}

void SortFilterRows(std::vector<TFilter*>& Rows, int Kind, int Column, bool Descending) {
  const int caption = CaptionColumns(Kind);
  // For Sender, column 2 gives numeric 0 (case), and column 4 gives 2 (hits).
  const int numeric = Column - caption;  // 0 case, 1 action, 2 hits
  // An index permutation is sorted and applied at the end, so the keys stay aligned with the
  // original rows.
  std::vector<size_t> order(Rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The keys are made once per row, not once per comparison.
  if (Column < caption) {
    std::vector<std::string> keys(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
      const TFilter& f = *Rows[i];
      std::string k;
      if (Kind == ftSender) k = Column == 0 ? f.GetCondition1Text() : f.GetCondition2Text();
      else if (Kind == ftHeader) k = Column == 0 ? f.Pattern1 : ConditionText(f.Condition1, f.Pattern2);
      else k = f.GetCondition1Text();
      // Keys are lowercased so the string comparison ignores case.
      keys[i] = AnsiLowerCase(k);
    }
    // The comparison is flipped instead of reversing the result, so equal keys keep their list
    // order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int c = keys[a].compare(keys[b]);
      return Descending ? c > 0 : c < 0;
    });
  } else {
    std::vector<uint32_t> keys(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
      const TFilter& f = *Rows[i];
      // Match case becomes 1 or 0, so case-sensitive rows come last in ascending order. Any
      // numeric value of 2 or more sorts by Hits.
      keys[i] = numeric == 0 ? (f.MatchCase ? 1u : 0u) : numeric == 1 ? static_cast<uint32_t>(f.Action) : f.Hits;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return Descending ? keys[a] > keys[b] : keys[a] < keys[b];
    });
  }
  std::vector<TFilter*> sorted(Rows.size());
  // sorted[i] takes Rows[order[i]]; with order {2, 0, 1}, the old row 2 becomes row 0.
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = Rows[order[i]];
  Rows.swap(sorted);
}

void TFilterRows::Build(const TFilterList& List, uint8_t Mask) {
  List.GetFiltersOfType(Kind, Mask, Rows);
  // Sorting uses the stored SortColumn and Descending, so a rebuild keeps the order the user
  // picked.
  Sort();
}

int TFilterRows::RowOf(const TFilter* Filter) const {
  auto it = std::find(Rows.begin(), Rows.end(), Filter);
  return it == Rows.end() ? -1 : static_cast<int>(it - Rows.begin());
}

std::vector<int> TFilterRows::ColumnClick(int Column, const std::vector<int>& Selected) {
  // The selection is held as filter pointers because row numbers change with the sort.
  // Out-of-range rows are dropped.
  std::unordered_set<const TFilter*> kept;
  for (int r : Selected)
    if (r >= 0 && static_cast<size_t>(r) < Rows.size()) kept.insert(Rows[static_cast<size_t>(r)]);
  SortColumnClick(Column, SortColumn, Descending);
  Sort();
  std::vector<int> rows;
  if (kept.empty()) return rows;
  // The new rows come back in ascending row order, not in the order of Selected.
  for (size_t i = 0; i < Rows.size(); ++i)
    if (kept.count(Rows[i])) rows.push_back(static_cast<int>(i));
  return rows;
}

std::string TFilterRows::Text(int Row, int Column) const {
  if (Row < 0 || static_cast<size_t>(Row) >= Rows.size()) return {};
  return FilterCellText(*Rows[static_cast<size_t>(Row)], Kind, Column);
}

std::vector<int> ListIndexesOf(const TFilterList& List, const std::vector<TFilter*>& Rows,
                               const std::vector<int>& Selected) {
  std::vector<int> indexes;
  for (int r : Selected) {
    if (r < 0 || static_cast<size_t>(r) >= Rows.size()) continue;
    // Filters the list no longer holds are skipped.
    const int i = List.IndexOf(Rows[static_cast<size_t>(r)]);
    if (i >= 0) indexes.push_back(i);
  }
  // Highest first with duplicates removed, so deleting one at a time never shifts a position still
  // to come. For example, {3, 7, 3} becomes {7, 3}.
  std::sort(indexes.begin(), indexes.end(), std::greater<int>());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

// ---- Find ----

void TFindState::TextChanged() {
  // A position of -1 makes the next FindNext start at row 0.
  position_ = -1;
  fromTop_ = true;
}

void TFindState::SetFromTop(bool On) {
  fromTop_ = On;
  // Unticking keeps the position, so the search goes on after the last hit.
  if (On) position_ = -1;
}

bool TFindState::CanFind(std::string_view Text) { return !Trim(Text).empty(); }

int TFindState::FindNext(const std::vector<TFilter*>& Rows, std::string_view Text) {
  const std::string needle = AnsiLowerCase(Trim(Text));
  if (needle.empty()) return -1;
  // position_ + 1 turns -1 into row 0.
  for (size_t i = static_cast<size_t>(position_ + 1); i < Rows.size(); ++i) {
    if (AnsiLowerCase(Rows[i]->GetKeyText()).find(needle) == std::string::npos) continue;
    position_ = static_cast<int>(i);
    fromTop_ = false;
    return position_;
  }
  // With no hit, the next call wraps to the top.
  position_ = -1;
  return -1;
}

std::string NotFoundText(std::string_view Text) { return "Could not find '" + std::string(Text) + "'."; }

// ---- the Other tab ----

std::vector<int> OtherTabActions(int SystemFilter) {
  if (SystemFilter == 2) return {faIgnore, faMark, faKill, faKillComplain};
  return {faIgnore, faMark, faKill, faKillComplain, faKillErrorMessage};
}

bool OtherPopUpEnabled(int Action) { return Action == faKillComplain; }

std::string DeleteFiltersQuestion(int Count) {
  // Only a count of exactly 1 gets the singular; every other count, 0 included, gets the plural.
  return Count == 1 ? "Are you sure that you want to delete this filter?"
                    : "Are you sure that you want to delete these filters?";
}

}  // namespace sievra
