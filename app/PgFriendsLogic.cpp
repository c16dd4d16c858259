/*
 * Holds the window-free logic of the Friends and Accounts pages and of the friend editor.
 * TFriendRows puts the friend filters in description order. DeleteFiltersOnce removes many
 * positions with AutoSave held off and saves once. SortAccountRows returns a permutation instead
 * of moving rows. TFriendEditor keeps one text per address type, so switching radio buttons does
 * not lose what was typed. Its Check runs CheckFriendAddress and fills a temporary friend through
 * FillFriend to test for similar filters and own addresses. Only when every test passes does it
 * fill the friend being edited.
 */
#include "app/PgFriendsLogic.h"

#include <algorithm>
#include <numeric>

#include "app/MessagePageLogic.h"
#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- the Friends page ----

void TFriendRows::Build(const TFilterList& List) {
  // Rows point into the list's own friend filters; nothing is copied.
  const std::vector<TFilter*>& friends = List.TypeList(ftFriend);
  // Keys are made once per filter and lowercased, so the order ignores case.
  std::vector<std::string> keys(friends.size());
  for (size_t i = 0; i < friends.size(); ++i) keys[i] = AnsiLowerCase(friends[i]->GetDescription());
  std::vector<size_t> order(friends.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The stable sort with a flipped comparison keeps equal descriptions in list order in both
  // directions.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = keys[a].compare(keys[b]);
    return Descending ? c > 0 : c < 0;
  });
  // Every slot is overwritten below, so resizing is enough to drop the old rows.
  Rows.resize(friends.size());
  for (size_t i = 0; i < order.size(); ++i) Rows[i] = friends[order[i]];
}

int TFriendRows::RowOf(const TFilter* Filter) const {
  auto it = std::find(Rows.begin(), Rows.end(), Filter);
  return it == Rows.end() ? -1 : static_cast<int>(it - Rows.begin());
}

std::string TFriendRows::Text(int Row) const {
  if (Row < 0 || static_cast<size_t>(Row) >= Rows.size()) return {};
  return Rows[static_cast<size_t>(Row)]->GetDescription();
}

void DeleteFiltersOnce(TFilterList& List, std::vector<int> Indexes) {
  // Highest first without duplicates, so each Delete leaves the lower positions unmoved; {1, 4, 4}
  // becomes {4, 1}.
  std::sort(Indexes.begin(), Indexes.end(), std::greater<int>());
  Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
  const bool autoSave = List.AutoSave;
  List.AutoSave = false;
  // The restorer's destructor puts AutoSave back on every exit, including an exception from Delete
  // or Save.
  struct TRestore {
    TFilterList& l;
    bool on;
    ~TRestore() { l.AutoSave = on; }
  } restore{List, autoSave};
  for (int i : Indexes) List.Delete(i);
  // The single Save runs while AutoSave is still off, and only if it was on and something was
  // deleted.
  if (autoSave && !Indexes.empty()) List.Save();
}

int RowAfterRemoval(int OldRow, size_t Count) { return RowAfterDelete(OldRow, Count); }

std::string ReplaceFileQuestion(const std::string& Path) {
  return "The file \"" + Path + "\" already exists. Are you sure that you want to replace it?";
}

const char* const FriendsSavedText =
    "Your Friends list has been saved in the file \"Friends.dat\".\r\rTo restore this list, select:\r"
    "    Friends, \r    Import addresses,\r    Saved Friends list.";

// ---- the Accounts page ----

std::vector<size_t> SortAccountRows(const std::vector<TAccountRow>& Rows, int Column, bool Descending) {
  std::vector<size_t> order(Rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Column 1 reads Description, 2 reads Type, and 3 reads Connection; the lambda is only used for
  // columns 1 to 3.
  auto text = [&](const TAccountRow& r) -> const std::string& {
    return Column == 1 ? r.Description : Column == 2 ? r.Type : r.Connection;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Other columns compare by Position difference; positions 2 and 5 give -3, so position 2 comes
    // first when ascending.
    const int c = Column <= 0 || Column > 3 ? Rows[a].Position - Rows[b].Position
                                           : CompareText(text(Rows[a]), text(Rows[b]));
    return Descending ? c > 0 : c < 0;
  });
  return order;
}

// ---- the friend editor ----

std::string FriendCheckText(TFriendCheck Check) {
  switch (Check) {
    case TFriendCheck::Ok: return {};
    case TFriendCheck::Blank: return "You cannot leave this field blank.";
    case TFriendCheck::InvalidAddress: return "This is not a valid e-mail address.";
    case TFriendCheck::InvalidDomain: return "This is not a valid domain name.";
    case TFriendCheck::Similar: return "You already have a similar filter.";
    case TFriendCheck::OwnAddress: return "You cannot add your own e-mail address to the Friends list.";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

void TFriendEditor::OpenFromMessage(std::string_view FromAddress, std::string_view FirstToAddress) {
  Texts[atSingle] = Trim(FromAddress);
  // The domain is taken from the trimmed From address.
  Texts[atDomain] = AddressDomainPart(Texts[atSingle]);
  Texts[atMailingList] = Trim(FirstToAddress);
  Type = atSingle;
  EditExisting = false;
  editText_ = Texts[atSingle];
}

void TFriendEditor::OpenOnFriend(const TFriendFilter& Friend) {
  // Both address types start from the whole address, and the domain type starts from Pattern2
  // alone.
  const std::string joined = JoinAddress(Friend.Pattern1, Friend.Pattern2);
  Texts[atSingle] = joined;
  Texts[atMailingList] = joined;
  Texts[atDomain] = Friend.Pattern2;
  // A friend with no user condition is a domain friend, matching FillFriend, which sets fcNone
  // when the user part is empty.
  if (Friend.Condition1 == fcNone) Type = atDomain;
  else if (Friend.IsMailingList()) Type = atMailingList;
  else Type = atSingle;
  EditExisting = true;
  editText_ = Friend.Condition1 == fcNone || Friend.Pattern1.empty() ? Friend.Pattern2 : joined;
}

std::string TFriendEditor::Switch(int NewType, std::string_view Edit) {
  // The current text is stored only for a valid Type. An invalid NewType returns Edit unchanged
  // and keeps the type.
  if (Type >= 0 && Type < 3) Texts[static_cast<size_t>(Type)] = Trim(Edit);
  if (NewType < 0 || NewType > 2) return std::string(Edit);
  Type = NewType;
  editText_ = Texts[static_cast<size_t>(NewType)];
  return editText_;
}

TFriendCheck CheckFriendAddress(std::string_view Text, int Type) {
  const std::string t = Trim(Text);
  if (t.empty()) return TFriendCheck::Blank;
  // Any character at or below space, control characters included, counts as a blank inside.
  if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    return TFriendCheck::InvalidAddress;
  const auto ats = std::count(t.begin(), t.end(), '@');
  // A single address needs exactly one "@" and a domain needs none; a mailing list takes any
  // count.
  if (Type == atSingle && ats != 1) return TFriendCheck::InvalidAddress;
  if (Type == atDomain && ats != 0) return TFriendCheck::InvalidDomain;
  return TFriendCheck::Ok;
}

void FillFriend(TFriendFilter& Friend, std::string_view Text, bool MailingList) {
  const std::string t = Trim(Text);
  Friend.Origin = foUser;
  const std::string user = AddressUserPart(t);
  Friend.SetPattern1(user);
  Friend.SetPattern2(AddressDomainPart(t));
  // An empty user part yields no user condition, which makes this a domain friend.
  Friend.Condition1 = Friend.Pattern1.empty() ? fcNone : fcEquals;
  // Only the To bit changes; the other header kinds are kept.
  if (MailingList) Friend.HeaderKinds = static_cast<THeaderKinds>(Friend.HeaderKinds | KindBit(hkTo));
  else Friend.HeaderKinds = static_cast<THeaderKinds>(Friend.HeaderKinds & ~KindBit(hkTo));
}

TFriendCheck TFriendEditor::Check(std::string_view Edit, const TFilterList* List,
                                  const std::function<bool(const std::string&)>& OwnAddress,
                                  TFriendFilter& Edited) const {
  const TFriendCheck c = CheckFriendAddress(Edit, Type);
  if (c != TFriendCheck::Ok) return c;
  const std::string t = Trim(Edit);
  // A temporary friend is used so that Edited stays untouched when a later check refuses.
  TFriendFilter temp;
  FillFriend(temp, t, Type == atMailingList);
  int at = -1;
  // Similar filters are looked for only when adding. The own-address test below applies when
  // editing too.
  if (!EditExisting && List && List->FindSimilar(temp, at)) return TFriendCheck::Similar;
  if (OwnAddress && OwnAddress(t)) return TFriendCheck::OwnAddress;
  FillFriend(Edited, t, Type == atMailingList);
  return TFriendCheck::Ok;
}

}  // namespace sievra
