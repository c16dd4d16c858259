// The model of the Inbox and Killed pages: the rows over a message folder,
// their texts and images, the sort order and its flips, the mapping
// between rows and folder indexes, the selection kept across a reload and
// after a delete, the caption and the spam selection. The pages' lists are
// owner-data views over these rows. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TEmail;
class TEmailList;

enum class TMessagePageKind { Inbox, Killed };

// Images of ilStatus the rows use (-1: none).
int MarkImageOf(const TEmail& Email);                          // 2 complained, 4 both, 3 error message
int StateImageOf(TMessagePageKind Kind, const TEmail& Email);  // Inbox: 0 possible spam, 1 spam, 5 friend
// The text a row shows in Column (0 is the icon column, empty): control
// characters as blanks, cut to RowTextMax characters.
std::string RowText(TMessagePageKind Kind, const TEmail& Email, int Column);
inline constexpr size_t RowTextMax = 260;
// A header value as a label shows it: cleaned and cut as a row's text.
std::string DisplayText(std::string_view Value);
// Lines of running text (the program's explanation in place of a text that
// was not fetched) as an HTML document of paragraphs, so that the view
// wraps them to its width; "<", "&" and the like shown as written.
std::string ParagraphsHtml(const std::vector<std::string>& Lines);
// "    Live Mail", "    Killed Mail  (3 messages)".
std::string PageCaption(TMessagePageKind Kind, size_t Count);

inline constexpr int PageColumnCount = 6;

class TMessagePageModel {
public:
  explicit TMessagePageModel(TMessagePageKind Kind) : kind_(Kind) {}

  TMessagePageKind Kind() const { return kind_; }
  // Rows for every message of Folder (nullptr: none), from the last to the
  // first, sorted by the current column and direction.
  void Load(const TEmailList* Folder);
  void Clear() { rows_.clear(); }
  size_t Count() const { return rows_.size(); }
  // The row's message; nullptr once the folder changed after Load (the
  // rows then name folder positions that may hold other messages).
  TEmail* Message(int Row) const;
  bool Stale() const;
  // The page's current message: the message of the list's selected row
  // when SelCount rows are selected (at least one), else nullptr; nullptr
  // too once the folder changed, so that a page never holds a message that
  // others may have freed.
  TEmail* Current(int SelectedRow, int SelCount) const { return SelCount >= 1 ? Message(SelectedRow) : nullptr; }
  int FolderIndex(int Row) const;
  int RowOfFolderIndex(int Index) const;  // -1 when no row shows it
  std::string Text(int Row, int Column) const;
  int MarkImage(int Row) const;
  int StateImage(int Row) const;
  bool Unread(int Row) const;

  // ---- sorting ----
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }
  // The page is shown: newest on top by folder position.
  void ResetOrder() {
    sortColumn_ = 0;
    descending_ = true;
  }
  // A click on Column: the sort column again flips the direction, another
  // becomes the sort column, ascending. Sorts; Selected rows (in) are
  // mapped to the rows their messages have after the sort (out).
  void ColumnClick(int Column, std::vector<int>& Selected);
  void Sort();

  // The folder indexes of the selected rows, in row order.
  std::vector<int> FolderIndexes(const std::vector<int>& Rows) const;
  // The rows whose message has the spam status.
  std::vector<int> SpamRows() const;

private:
  TMessagePageKind kind_;
  const TEmailList* folder_ = nullptr;
  uint32_t changes_ = 0;  // the folder's change count at Load
  std::vector<int> rows_;  // folder index of each row
  int sortColumn_ = 0;
  bool descending_ = true;
  int Compare(int A, int B) const;
};

// The rows selected after a reload that keeps the selection: the old rows
// that still exist.
std::vector<int> KeptRows(const std::vector<int>& OldRows, size_t Count);
// The row selected after a delete: the old position of the first selected
// row, clamped to the last row; -1 when no row is left.
int RowAfterDelete(int OldRow, size_t Count);

}  // namespace sievra
