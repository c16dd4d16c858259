/*
 * Turns a folder of messages into the rows of the Inbox and Killed pages. Free functions format
 * one message's cells, images, caption and HTML body. TMessagePageModel keeps rows_, the folder
 * indexes in display order, together with the folder's change count taken at Load. Lookups by row
 * check that count first, so once the folder changes the model answers nothing until Load runs
 * again. Sorting and column clicks reorder rows_ and carry the row selection across the reorder.
 */
#include "app/MessagePageLogic.h"

#include <algorithm>
#include <numeric>

#include "core/Emails.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

std::string Clean(std::string_view S) {
  // The text is cut to RowTextMax characters first, then every control character and DEL becomes a
  // space. The unsigned cast leaves bytes of 128 and above unchanged, since a signed char would
  // see them as negative.
  std::string r(S.substr(0, RowTextMax));
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return r;
}

// The text the text columns sort by.
std::string SortText(const TEmail& E, int Column) {
  switch (Column) {
    case 1: return AddressDisplayName(E.From);
    case 2: return E.Subject;
    default: return E.Reason;
  }
}

}  // namespace

std::string DisplayText(std::string_view Value) { return Clean(Value); }

int MarkImageOf(const TEmail& Email) {
  const bool complained = (Email.Flags & efComplained) != 0, error = (Email.Flags & efRemoveSent) != 0;
  // Both flags give 4, complained alone gives 2, the remove flag alone gives 3, and neither gives
  // -1 (no image).
  if (complained) return error ? 4 : 2;
  return error ? 3 : -1;
}

int StateImageOf(TMessagePageKind Kind, const TEmail& Email) {
  if (Kind != TMessagePageKind::Inbox) return -1;
  switch (Email.Status) {
    case esPossibleSpam: return 0;
    case esSpam: return 1;
    case esFriend: return 5;
    default: return -1;
  }
}

std::string RowText(TMessagePageKind Kind, const TEmail& Email, int Column) {
  switch (Column) {
    case 1: return Clean(AddressDisplayName(Email.From));
    case 2: return Clean(Email.Subject);
    case 3: return Clean(Email.DateText());
    case 4:
      // Column 4 is the action on the Killed page and the size on the Inbox page, where 0 shows as
      // "-". The action name is not passed through Clean.
      if (Kind == TMessagePageKind::Killed) return ActionName(Email.Action);
      return Email.Size == 0 ? std::string("-") : IntToStr(Email.Size);
    case 5: return Clean(Email.Reason);
    default: return {};
  }
}

std::string ParagraphsHtml(const std::vector<std::string>& Lines) {
  std::string html = "<html><body>";
  for (const std::string& line : Lines) {
    // Empty lines are dropped, not kept as empty paragraphs. Every other line is escaped, so "a<b"
    // becomes "<p>a&lt;b</p>".
    if (line.empty()) continue;
    html += "<p>";
    for (char c : line) {
      switch (c) {
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '&': html += "&amp;"; break;
        case '"': html += "&quot;"; break;
        default: html += c;
      }
    }
    html += "</p>";
  }
  return html + "</body></html>";
}

std::string PageCaption(TMessagePageKind Kind, size_t Count) {
  const std::string name = Kind == TMessagePageKind::Inbox ? "    Live Mail" : "    Killed Mail";
  if (Count == 0) return name;
  // Example: 12 Inbox messages give "    Live Mail  (12 messages)"; the leading spaces are part of
  // the caption.
  return name + "  (" + IntToStr(static_cast<int64_t>(Count)) + " messages)";
}

void TMessagePageModel::Load(const TEmailList* Folder) {
  folder_ = Folder;
  // A null folder leaves no rows, and with folder_ null Stale is false.
  rows_.clear();
  if (!Folder) return;
  changes_ = Folder->Changes();
  const int n = static_cast<int>(Folder->Count());
  rows_.reserve(static_cast<size_t>(n));
  // Rows start with the last folder index first. The stable sort keeps that order only among equal
  // keys.
  for (int i = n - 1; i >= 0; --i) rows_.push_back(i);
  Sort();
}

bool TMessagePageModel::Stale() const { return folder_ && folder_->Changes() != changes_; }

TEmail* TMessagePageModel::Message(int Row) const {
  // A stale model returns nullptr for every row, so Text, MarkImage, StateImage and Unread fall
  // back to empty, -1 or false.
  if (!folder_ || Stale() || Row < 0 || static_cast<size_t>(Row) >= rows_.size()) return nullptr;
  return folder_->GetItem(static_cast<size_t>(rows_[static_cast<size_t>(Row)]));
}

int TMessagePageModel::FolderIndex(int Row) const {
  if (Stale() || Row < 0 || static_cast<size_t>(Row) >= rows_.size()) return -1;
  return rows_[static_cast<size_t>(Row)];
}

int TMessagePageModel::RowOfFolderIndex(int Index) const {
  // A linear search over rows_ that does not check Stale.
  auto it = std::find(rows_.begin(), rows_.end(), Index);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

std::string TMessagePageModel::Text(int Row, int Column) const {
  const TEmail* e = Message(Row);
  return e ? RowText(kind_, *e, Column) : std::string();
}

int TMessagePageModel::MarkImage(int Row) const {
  const TEmail* e = Message(Row);
  return e ? MarkImageOf(*e) : -1;
}

int TMessagePageModel::StateImage(int Row) const {
  const TEmail* e = Message(Row);
  return e ? StateImageOf(kind_, *e) : -1;
}

bool TMessagePageModel::Unread(int Row) const {
  const TEmail* e = Message(Row);
  return e && !e->Read;
}

void TMessagePageModel::Sort() {
  if (!folder_ || rows_.empty() || Stale()) return;
  const int col = sortColumn_;
  auto sign = [this](int c) { return descending_ ? -c : c; };
  if (col == 1 || col == 2 || col == 5) {
    // Each key is made once: the display name is parsed from the From line.
    std::vector<std::string> keys(folder_->Count());
    for (int r : rows_) keys[static_cast<size_t>(r)] = SortText(*folder_->GetItem(static_cast<size_t>(r)), col);
    // Descending negates the comparison, and because the sort is stable, ties keep their previous
    // order in either direction.
    std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
      return sign(CompareText(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)])) < 0;
    });
    return;
  }
  std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) { return sign(Compare(a, b)) < 0; });
}

int TMessagePageModel::Compare(int A, int B) const {
  const TEmail& a = *folder_->GetItem(static_cast<size_t>(A));
  const TEmail& b = *folder_->GetItem(static_cast<size_t>(B));
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (sortColumn_) {
    case 3: return cmp(a.Date, b.Date);
    case 4:
      return kind_ == TMessagePageKind::Inbox ? cmp(a.Size, b.Size)
                                              : cmp(static_cast<int>(a.Action), static_cast<int>(b.Action));
    // Column 0 and any unlisted column sort by folder index.
    default: return cmp(A, B);
  }
}

void TMessagePageModel::ColumnClick(int Column, std::vector<int>& Selected) {
  if (Column < 0 || Column >= PageColumnCount || Stale()) return;
  // The selection becomes folder indexes before sorting, because the rows it names are about to
  // move.
  std::vector<int> folderSel = FolderIndexes(Selected);
  if (Column == sortColumn_) {
    // Clicking the sort column again reverses it; a new column starts ascending.
    descending_ = !descending_;
  } else {
    sortColumn_ = Column;
    descending_ = false;
  }
  Sort();
  // Map each selected message to its new row through an inverse index.
  std::vector<int> rowOf(folder_ ? folder_->Count() : 0, -1);
  // Example: rows_ {4,3,2} with row 0 selected is folder index 4. After sorting to {2,3,4},
  // rowOf[4] is 2, so Selected becomes {2}.
  for (size_t r = 0; r < rows_.size(); ++r) rowOf[static_cast<size_t>(rows_[r])] = static_cast<int>(r);
  Selected.clear();
  for (int f : folderSel)
    if (f >= 0 && static_cast<size_t>(f) < rowOf.size() && rowOf[static_cast<size_t>(f)] >= 0)
      Selected.push_back(rowOf[static_cast<size_t>(f)]);
  std::sort(Selected.begin(), Selected.end());
}

std::vector<int> TMessagePageModel::FolderIndexes(const std::vector<int>& Rows) const {
  std::vector<int> r;
  for (int row : Rows) {
    const int f = FolderIndex(row);
    if (f >= 0) r.push_back(f);
  }
  return r;
}

std::vector<int> TMessagePageModel::SpamRows() const {
  std::vector<int> r;
  if (Stale()) return r;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (folder_->GetItem(static_cast<size_t>(rows_[i]))->Status == esSpam) r.push_back(static_cast<int>(i));
  return r;
}

std::vector<int> KeptRows(const std::vector<int>& OldRows, size_t Count) {
  std::vector<int> r;
  for (int row : OldRows)
    if (row >= 0 && static_cast<size_t>(row) < Count) r.push_back(row);
  return r;
}

int RowAfterDelete(int OldRow, size_t Count) {
  if (Count == 0) return -1;
  if (OldRow < 0) return 0;
  // The row is kept but clamped to the last one: row 7 with 5 left gives 4. No rows gives -1, and
  // no previous row gives 0.
  return std::min(OldRow, static_cast<int>(Count) - 1);
}

}  // namespace sievra
