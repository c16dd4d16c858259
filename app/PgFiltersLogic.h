// The rules of the Filters page that need no window: the display mask over
// the filter origins, the four owner-data lists (one per listed kind) with
// their texts, sorting and kept selection, the Find dialog's search, the
// list sort shared by the management pages and the Other tab's pop-up rule.
// Portable.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TFilter;
class TFilterList;

// ---- the display mask: a set over the filter origins ----
inline constexpr uint8_t DisplayYours = 8;         // origin 3, "Your filters"
inline constexpr uint8_t DisplayStandard = 2 | 4;  // origins 1 and 2, "Standard filters"
inline constexpr uint8_t DisplayMaskStart = DisplayYours | DisplayStandard;
// Mask with Bits set (the toggle down) or cleared.
uint8_t SetDisplayBits(uint8_t Mask, uint8_t Bits, bool Down);

// A click on a column header: the same column again flips the direction, a
// new one sorts ascending.
void SortColumnClick(int Clicked, int& Column, bool& Descending);

// The kinds with a list on the Filters page: 2, 4, 5, 7.
inline constexpr std::array<int, 4> ListedKinds = {2, 4, 5, 7};
// 0..3 for a listed kind, -1 for any other.
int ListSlotOfKind(int Kind);
// The column captions of a listed kind's list.
std::vector<std::string> FilterColumns(int Kind);
// The text of one cell of a filter's row: the kind's own caption columns
// (Sender: user name, domain; Subject and Text: condition; Header: header,
// condition) and then case ("Y", "N" or empty), action name and hits.
std::string FilterCellText(const TFilter& Filter, int Kind, int Column);

// Rows sorted by Column of Kind: texts ignoring case, match case, action
// number, hit count; Descending reverses. Equal rows keep their list order.
void SortFilterRows(std::vector<TFilter*>& Rows, int Kind, int Column, bool Descending);

// One list of the Filters page: the filters of its kind shown under the
// display mask, sorted.
struct TFilterRows {
  int Kind = 2;
  int SortColumn = 0;
  bool Descending = false;
  std::vector<TFilter*> Rows;
  // Reads the filters of Kind under Mask and sorts them.
  void Build(const TFilterList& List, uint8_t Mask);
  void Sort() { SortFilterRows(Rows, Kind, SortColumn, Descending); }
  // The row of Filter, -1 when it is not shown.
  int RowOf(const TFilter* Filter) const;
  // Column clicked: the order changes, the filters of Selected (rows) are
  // returned at their new rows.
  std::vector<int> ColumnClick(int Column, const std::vector<int>& Selected);
  std::string Text(int Row, int Column) const;
};

// The list positions of the filters of Rows at the rows of Selected,
// highest first (the order in which they can be deleted one by one).
std::vector<int> ListIndexesOf(const TFilterList& List, const std::vector<TFilter*>& Rows,
                               const std::vector<int>& Selected);

// ---- Find ----
// The search of the Find dialog: from the row after the last hit, the
// first filter whose key text contains Text ignoring case.
class TFindState {
public:
  int Position() const { return position_; }
  bool FromTop() const { return fromTop_; }
  // The text changed: from the top again (the box is ticked).
  void TextChanged();
  // The box ticked or unticked by the user; ticking starts at the top.
  void SetFromTop(bool On);
  // Searches; the hit (a row) or -1 when there is none, after which the
  // next search starts at the top. A hit unticks "from top".
  int FindNext(const std::vector<TFilter*>& Rows, std::string_view Text);
  // Whether Find is enabled for the edit's text.
  static bool CanFind(std::string_view Text);

private:
  int position_ = -1;
  bool fromTop_ = true;
};
// "Could not find '%s'."
std::string NotFoundText(std::string_view Text);

// ---- the Other tab ----
// The built-in filters the Other tab edits (TFilterList::SystemFilter).
inline constexpr std::array<int, 4> OtherTabFilters = {2, 3, 4, 5};
// The actions of the Other tab's combos: the invalid-sender combo has no
// "Kill after error message".
std::vector<int> OtherTabActions(int SystemFilter);
// The complaint pop-up serves "Kill after complaining" only.
bool OtherPopUpEnabled(int Action);

// ---- the questions of removing ----
// "Are you sure that you want to delete this filter?" / "... these filters?"
std::string DeleteFiltersQuestion(int Count);

}  // namespace sievra
