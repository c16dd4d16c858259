// The rules of the Friends and Accounts pages and of the friend editor that
// need no window: the Friends list in display order, removing many friends
// with one write of the filter file, the row selected after a removal, the
// Accounts list's order, and the friend editor's texts, checks and the
// friend it fills. Portable.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TFilter;
class TFilterList;
class TFriendFilter;

// ---- the Friends page ----
// The friend filters (all origins) in list order, sorted by their
// descriptions ignoring case (reversed when Descending).
struct TFriendRows {
  bool Descending = false;
  std::vector<TFilter*> Rows;
  void Build(const TFilterList& List);
  int RowOf(const TFilter* Filter) const;
  std::string Text(int Row) const;
};

// Deletes the filters at list positions Indexes from the highest down.
// With AutoSave the file is written once at the end, not once per filter;
// a failure leaves AutoSave as it was and raises.
void DeleteFiltersOnce(TFilterList& List, std::vector<int> Indexes);

// The row selected after a removal: the old position clamped to the last
// row; -1 when none is left.
int RowAfterRemoval(int OldRow, size_t Count);

// "The file "%s" already exists. Are you sure that you want to replace it?"
std::string ReplaceFileQuestion(const std::string& Path);
extern const char* const FriendsSavedText;

// ---- the Accounts page ----
struct TAccountRow {
  int Position = 0;  // in the account list
  std::string Description, Type, Connection;
};
// Column 0 by list position, 1 description, 2 type, 3 connection (ignoring
// case); Descending reverses. The rows' order as indexes into Rows.
std::vector<size_t> SortAccountRows(const std::vector<TAccountRow>& Rows, int Column, bool Descending);

// ---- the friend editor ----
enum TAddressType : int { atSingle = 0, atDomain = 1, atMailingList = 2 };

enum class TFriendCheck { Ok, Blank, InvalidAddress, InvalidDomain, Similar, OwnAddress };
// The message of a refusal ("" for Ok).
std::string FriendCheckText(TFriendCheck Check);

class TFriendEditor {
public:
  // The texts remembered per address type, the current type.
  std::array<std::string, 3> Texts;
  int Type = atSingle;
  bool EditExisting = false;

  // From a message: its From address, its domain and the first To address.
  void OpenFromMessage(std::string_view FromAddress, std::string_view FirstToAddress);
  // On an existing friend (edit mode).
  void OpenOnFriend(const TFriendFilter& Friend);
  // What the edit shows when the dialog opens.
  std::string EditText() const { return editText_; }
  // A radio button picked: the edit's trimmed text is kept for the old
  // type; the new type's text is returned for the edit.
  std::string Switch(int NewType, std::string_view Edit);

  // The checks of OK in their order, on the trimmed edit text: blank, a
  // blank inside, a single address without exactly one "@", a domain with
  // "@"; then a temporary friend is filled and, when not editing, checked
  // against the list's similar filters (List may be null) and the user's
  // own addresses (OwnAddress may be empty). On Ok Edited is filled.
  TFriendCheck Check(std::string_view Edit, const TFilterList* List,
                     const std::function<bool(const std::string&)>& OwnAddress, TFriendFilter& Edited) const;

private:
  std::string editText_;
};

// The address checks alone (Ok, Blank, InvalidAddress, InvalidDomain).
TFriendCheck CheckFriendAddress(std::string_view Text, int Type);
// Fills Friend from an edit text: origin user, user and domain parts (cut
// to 50 characters), the user condition Equals or none, the mailing-list
// option.
void FillFriend(TFriendFilter& Friend, std::string_view Text, bool MailingList);

}  // namespace sievra
