/*
 * Holds the complaint dialog's state without any window: for each domain, a list of administrator
 * entries with a 32-bit check set; the chosen recipient rows, each tagged with a data word; the
 * recently typed addresses; and the index of the recent complaint in use. A whois reply becomes
 * addresses through WhoisReplyAddresses, and ApplyWhois puts them into a domain's list and checks
 * one entry. AddAdminRows then turns the checked entries into rows at the top of Rows. WriteBack
 * rebuilds a TComplaint's parallel recipient and template lists from Rows, and gets each user
 * row's FoundIn back through its data word. FillDomains must run before any domain index is used,
 * because every per-domain access goes through at() and throws for an index out of range.
 */
#include "services/ComplainModel.h"

#include <algorithm>
#include <vector>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// The default user parts every domain list starts with, in this order: FillDomains and ApplyWhois
// both rebuild a list from them, so after a reset "abuse" is index 0.
const char* const kDefaults[] = {"abuse", "postmaster", "webmaster"};

// Case is ignored, so "Abuse" and "ABUSE" count as defaults too.
bool IsDefaultEntry(std::string_view User) {
  for (const char* d : kDefaults)
    if (SameText(User, d)) return true;
  return false;
}

std::string UserPart(const std::string& Address) {
  const size_t at = Address.rfind('@');
  return at == std::string::npos ? Address : Address.substr(0, at);
}

std::string DomainPart(const std::string& Address) {
  const size_t at = Address.rfind('@');
  return at == std::string::npos ? std::string() : Address.substr(at + 1);
}

}  // namespace

// The row is clamped to 0..MaxUserRows so the shifted value never leaves the high 16 bits; a
// negative row becomes row 0. Example: row 3 gives (3 << 16) + 1 = 196609.
uint32_t UserDataWord(int UserRow) {
  return (static_cast<uint32_t>(std::clamp(UserRow, 0, MaxUserRows)) << 16) + cwUser;
}
// Low 16 bits: 196609 gives 1 (cwUser).
uint32_t DataWordKind(uint32_t Data) { return Data & 0xFFFFu; }
// High 16 bits: 196609 gives 3.
int DataWordUserRow(uint32_t Data) { return static_cast<int>(Data >> 16); }

TStringList WhoisReplyAddresses(std::string_view Reply) {
  TStringList lines;
  // Trimmed first, so blank lines at either end of the reply give no lines.
  lines.SetText(Trim(Reply));
  std::vector<std::string> found;
  found.reserve(lines.Count());
  for (const std::string& line : lines) {
    // The address is the line's first word, or, in the "domain TAB
    // address" form some services answer with, the first word that is one.
    std::string_view rest = line;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // On the last word find_first_of gives npos; the min caps the end at the line's length.
      const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
      std::string word = LowerCase(Trim(rest.substr(0, end)));
      rest.remove_prefix(end);
      if (IsValidEmailAddress(word)) {
        found.push_back(std::move(word));
        break;
      }
    }
  }
  // Sorted once and each address kept once (its first appearance): a reply
  // of many thousand lines costs no search or insertion per line.
  const auto less = [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; };
  // A stable sort with a case-insensitive compare keeps equal addresses in their order of
  // appearance, so unique keeps the first one of each run.
  std::stable_sort(found.begin(), found.end(), less);
  found.erase(std::unique(found.begin(), found.end(),
                          [](const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }),
              found.end());
  TStringList r;
  for (std::string& a : found) r.Add(std::move(a));
  return r;
}

std::string WhoisReplyMessage(const std::string& Service, const TStringList& Addresses) {
  // The singular text only for exactly one address; an empty list gets the plural.
  std::string m = Service + (Addresses.Count() == 1 ? " reports this complaint address:" : " reports these complaint addresses:");
  m += "\r\n\r\n";
  for (const std::string& a : Addresses) m += a + "\r\n";
  return m;
}

// ---- domains ----

void TComplainModel::FillDomains(const TStringList& Domains) {
  // Replaces every domain's list; the checks start at 0 from TDomain's default.
  domains_.clear();
  for (const std::string& d : Domains) {
    TDomain x;
    x.Name = d;
    for (const char* e : kDefaults) x.Entries.Add(e);
    domains_.push_back(std::move(x));
  }
}

void TComplainModel::RenameDomain(int D, const std::string& Name) { domains_.at(static_cast<size_t>(D)).Name = Name; }

bool TComplainModel::Checked(int D, int Entry) const {
  // Entries at 32 and beyond are never checked; the range test comes first so the shift never goes
  // beyond 31. Entry i is bit i.
  return Entry >= 0 && Entry < MaxAdminEntries && (Checks(D) >> Entry & 1u) != 0;
}

void TComplainModel::SetChecked(int D, int Entry, bool On) {
  TDomain& d = domains_.at(static_cast<size_t>(D));
  // Entries the list does not hold are ignored, so bits above the entry count stay clear.
  if (Entry < 0 || Entry >= static_cast<int>(d.Entries.Count()) || Entry >= MaxAdminEntries) return;
  const uint32_t bit = 1u << Entry;
  d.Checks = On ? d.Checks | bit : d.Checks & ~bit;
}

bool TComplainModel::InsertEntry(int D, const std::string& Entry) {
  TDomain& d = domains_.at(static_cast<size_t>(D));
  // A full list (32 entries) refuses the insert and leaves marks and entries as they were.
  if (d.Entries.Count() >= static_cast<size_t>(MaxAdminEntries)) return false;
  d.Entries.Insert(0, Entry);
  // Each mark moves with its entry to index + 1: marks 0b101 (entries 0 and 2) become 0b1010
  // (entries 1 and 3).
  d.Checks <<= 1;  // room for 32 entries, so no mark falls off
  return true;
}

std::string TComplainModel::EntryAddress(int D, int Entry) const {
  const std::string& e = Entries(D)[static_cast<size_t>(Entry)];
  // An entry holding "@" (an address inserted from whois or a recent complaint) is used as it is;
  // a default such as "abuse" becomes "abuse@" plus the domain's name.
  return e.find('@') != std::string::npos ? e : e + "@" + Domain(D);
}

int TComplainModel::ApplyWhois(int D, const TStringList& Addresses) {
  // An empty reply returns before the domain is looked up, so the list and its marks stay
  // untouched.
  if (Addresses.Empty()) return -1;
  TDomain& d = domains_.at(static_cast<size_t>(D));
  d.Entries.Clear();
  for (const char* e : kDefaults) d.Entries.Add(e);
  // The marks are cleared before the inserts, so the shifts in InsertEntry move only zeros.
  d.Checks = 0;
  std::string designated;
  for (const std::string& a : Addresses) {
    if (designated.empty() && SameText(DomainPart(a), d.Name) && IsDefaultEntry(UserPart(a))) {
      designated = LowerCase(UserPart(a));
      continue;
    }
    // The first refused insert means the list is full, so the remaining addresses are dropped.
    if (!InsertEntry(D, a)) break;
  }
  // Looked up after all the inserts, because each insert moved the default down: in the example
  // above "abuse" is at index 1, which is checked and returned.
  int pick = designated.empty() ? 0 : d.Entries.IndexOf(designated);
  if (pick < 0) pick = 0;
  SetChecked(D, pick, true);
  return pick;
}

// ---- rows ----

void TComplainModel::InsertRows(std::vector<TChosenRow> New) {
  // The new rows go above the existing ones and keep the order given.
  Rows.insert(Rows.begin(), std::make_move_iterator(New.begin()), std::make_move_iterator(New.end()));
}

int TComplainModel::AddAdminRows(int D, const std::string& Template) {
  std::vector<TChosenRow> rows;
  for (int i = 0; i < static_cast<int>(Entries(D).Count()); ++i)
    if (Checked(D, i)) rows.push_back({EntryAddress(D, i), Template, cwAdmin});
  const int n = static_cast<int>(rows.size());
  InsertRows(std::move(rows));
  return n;
}

bool TComplainModel::AddUserRow(int UserRow, const std::string& Address, const std::string& Template) {
  // A row beyond the data word's range is refused here rather than clamped, as UserDataWord would
  // clamp it.
  if (UserRow < 0 || UserRow > MaxUserRows) return false;
  InsertRows({{Address, Template, UserDataWord(UserRow)}});
  return true;
}

void TComplainModel::AddOtherRow(const std::string& Address, const std::string& Template) {
  InsertRows({{Address, Template, cwOther}});
}

int TComplainModel::RemoveRow(int Index) {
  // An index out of range returns -1 and changes nothing.
  if (Index < 0 || Index >= static_cast<int>(Rows.size())) return -1;
  Rows.erase(Rows.begin() + Index);
  if (Rows.empty()) return -1;
  // The row below the removed one moves up into its index; when the last row was removed, the new
  // last row is returned. Example: three rows, remove index 2, returns 1.
  return std::min(Index, static_cast<int>(Rows.size()) - 1);
}

// ---- recent ----

void TComplainModel::AddRecentAddress(const std::string& Address) {
  // Walks backwards so that deleting does not skip the next entry; every equal copy is removed,
  // not just the first.
  for (int i = static_cast<int>(RecentAddresses.Count()) - 1; i >= 0; --i)
    if (SameText(RecentAddresses[static_cast<size_t>(i)], Address)) RecentAddresses.Delete(static_cast<size_t>(i));
  RecentAddresses.Insert(0, Address);
  while (RecentAddresses.Count() > static_cast<size_t>(MaxRecentAddresses)) RecentAddresses.Delete(RecentAddresses.Count() - 1);
}

void TComplainModel::RecentRemoved(int Index) {
  // Nothing is in use, or the index is invalid: nothing to adjust.
  if (RecentIndex < 0 || Index < 0) return;
  // Example with RecentIndex 4: removing 2 gives 3, removing 4 gives -1, removing 6 leaves 4.
  if (Index == RecentIndex)
    RecentIndex = -1;
  else if (Index < RecentIndex)
    --RecentIndex;
}

void TComplainModel::ApplyRecentAdmin(const std::string& Address) {
  const std::string domain = DomainPart(Address), user = UserPart(Address);
  // Only the first domain whose name matches (case ignored) is changed.
  for (int d = 0; d < DomainCount(); ++d) {
    if (!SameText(Domain(d), domain)) continue;
    int entry = -1;
    if (IsDefaultEntry(user)) {
      // A default user part is found by its lower-cased name and is never inserted; when it is not
      // listed, nothing is checked.
      entry = Entries(d).IndexOf(LowerCase(user));
    } else {
      entry = Entries(d).IndexOf(Address);
      // An address not yet listed is inserted at the top and checked there; if the list is full,
      // nothing is checked.
      if (entry < 0 && InsertEntry(d, Address)) entry = 0;
    }
    if (entry >= 0) SetChecked(d, entry, true);
    // Returns after the first matching domain even when nothing was checked; an address of an
    // unlisted domain changes nothing.
    return;
  }
}

// ---- the complaint ----

void TComplainModel::WriteBack(TComplaint& C) const {
  // Copied before the clears, because each user row looks up its FoundIn by its old row index.
  const TStringList oldFoundIn = C.FoundIn;
  C.Domains.Clear();
  C.AdminRecipients.Clear();
  C.AdminTemplates.Clear();
  C.UserRecipients.Clear();
  C.UserTemplates.Clear();
  C.FoundIn.Clear();
  C.OtherRecipients.Clear();
  C.OtherTemplates.Clear();
  for (const TChosenRow& r : Rows) {
    // The kind is taken from the low half of the data word; any kind other than administrator or
    // user, including an unknown one, lands among the other recipients.
    switch (DataWordKind(r.Data)) {
      case cwAdmin: {
        C.AdminRecipients.Add(r.Address);
        C.AdminTemplates.Add(r.Template);
        const std::string d = DomainPart(r.Address);
        // Domains is rebuilt from the administrator rows only, each domain once; an address
        // without "@" adds no domain.
        if (!d.empty() && C.Domains.IndexOf(d) < 0) C.Domains.Add(d);
        break;
      }
      case cwUser: {
        C.UserRecipients.Add(r.Address);
        C.UserTemplates.Add(r.Template);
        const size_t row = static_cast<size_t>(DataWordUserRow(r.Data));
        // The lists stay parallel even for a row the old list does not have.
        C.FoundIn.Add(row < oldFoundIn.Count() ? oldFoundIn[row] : std::string());
        break;
      }
      default:
        C.OtherRecipients.Add(r.Address);
        C.OtherTemplates.Add(r.Template);
        break;
    }
  }
}

}  // namespace sievra
