// What the complaint dialog keeps besides its controls, without windows:
// the administrator entries offered per domain with their check marks,
// the chosen recipients with their data words, the whois reply turned into
// administrator entries, the recently typed addresses and the recent
// complaint in use. The dialog shows this state; the rules live here.
// Portable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "services/Templates.h"

namespace sievra {

// The kinds of chosen row, the low half of its data word; a user row
// carries the index of its row of found addresses in the high half.
inline constexpr uint32_t cwAdmin = 0;
inline constexpr uint32_t cwUser = 1;
inline constexpr uint32_t cwOther = 2;
// The high half holds 16 bits: user rows beyond this index cannot be chosen.
inline constexpr int MaxUserRows = 65535;
// A domain's check set has 32 bits: it offers at most 32 entries.
inline constexpr int MaxAdminEntries = 32;
// Recently typed addresses kept.
inline constexpr int MaxRecentAddresses = 15;

uint32_t UserDataWord(int UserRow);
// The kind of a data word (its low half) and the user row it names.
uint32_t DataWordKind(uint32_t Data);
int DataWordUserRow(uint32_t Data);

// A whois reply as administrator addresses: of each line the first word
// that is a valid address (so not "Domain:" or "NOTICE"), lower-cased, each
// once, sorted; a line without one gives none.
TStringList WhoisReplyAddresses(std::string_view Reply);
// The message shown after a whois reply: Service + " reports this
// complaint address:" (or "these complaint addresses:"), two line breaks,
// each address with a line break.
std::string WhoisReplyMessage(const std::string& Service, const TStringList& Addresses);

struct TChosenRow {
  std::string Address;
  std::string Template;
  uint32_t Data = cwAdmin;
};

class TComplainModel {
public:
  // ---- the domains' administrator entries ----
  // One list per domain of the complaint: "abuse", "postmaster",
  // "webmaster", none checked.
  void FillDomains(const TStringList& Domains);
  int DomainCount() const { return static_cast<int>(domains_.size()); }
  const std::string& Domain(int D) const { return domains_.at(static_cast<size_t>(D)).Name; }
  // Replaces domain D's name (a dotted address looked up by name).
  void RenameDomain(int D, const std::string& Name);
  const TStringList& Entries(int D) const { return domains_.at(static_cast<size_t>(D)).Entries; }
  bool Checked(int D, int Entry) const;
  void SetChecked(int D, int Entry, bool On);
  uint32_t Checks(int D) const { return domains_.at(static_cast<size_t>(D)).Checks; }
  bool AnyChecked(int D) const { return Checks(D) != 0; }
  // Inserts Entry at the top of domain D's list; the marks move with their
  // entries. False (nothing changes) when the list already holds
  // MaxAdminEntries.
  bool InsertEntry(int D, const std::string& Entry);
  // The address of an entry: as it is when it holds "@", else entry "@" domain.
  std::string EntryAddress(int D, int Entry) const;
  // The whois addresses applied to domain D: the list reset to the three
  // defaults; an address of this domain whose user part is a default
  // designates that entry (the first such), every other address is
  // inserted at the top (while there is room); the marks cleared and one
  // entry checked: the designated default, else the top one. Returns that
  // entry's index, or -1 when Addresses is empty (the list is left alone).
  int ApplyWhois(int D, const TStringList& Addresses);

  // ---- the chosen recipients (the rows of the list, top first) ----
  std::vector<TChosenRow> Rows;
  // Inserts rows at the top in the order given; returns how many.
  int AddAdminRows(int D, const std::string& Template);
  // False when UserRow cannot be carried by a data word.
  bool AddUserRow(int UserRow, const std::string& Address, const std::string& Template);
  void AddOtherRow(const std::string& Address, const std::string& Template);
  // Removes row Index; returns the row now at that index (-1 none).
  int RemoveRow(int Index);

  // ---- recently typed addresses ----
  TStringList RecentAddresses;
  // To the top; an equal entry (case ignored) removed first; at most 15.
  void AddRecentAddress(const std::string& Address);

  // ---- the recent complaint in use ----
  int RecentIndex = -1;
  // Recent entry Index was removed: the one in use keeps pointing at itself.
  void RecentRemoved(int Index);

  // ---- the complaint ----
  // The complaint's recipient and template lists rebuilt from the rows in
  // row order (FoundIn through each user row's data word).
  void WriteBack(TComplaint& Complaint) const;
  // The rows and marks of a recent complaint: each administrator address
  // checked in its domain's list (inserted at its top when its user part is
  // no default), and every recipient as a row with its template; a
  // template Exists does not know becomes the default of its kind. Returns
  // whether one was replaced.
  template <class TExists>
  bool ApplyRecent(const TComplaint& Recent, TExists Exists, const std::string& AdminDefault,
                   const std::string& UserDefault, const std::string& OtherDefault);

private:
  struct TDomain {
    std::string Name;
    TStringList Entries;
    uint32_t Checks = 0;
  };
  std::vector<TDomain> domains_;
  void InsertRows(std::vector<TChosenRow> New);
  void ApplyRecentAdmin(const std::string& Address);
};

template <class TExists>
bool TComplainModel::ApplyRecent(const TComplaint& Recent, TExists Exists, const std::string& AdminDefault,
                                 const std::string& UserDefault, const std::string& OtherDefault) {
  bool replaced = false;
  auto pick = [&](const TStringList& Templates, size_t i, const std::string& Default) {
    std::string t = i < Templates.Count() ? Templates[i] : std::string();
    if (!Exists(t)) {
      replaced = true;
      return Default;
    }
    return t;
  };
  std::vector<TChosenRow> rows;
  for (size_t i = 0; i < Recent.AdminRecipients.Count(); ++i) {
    ApplyRecentAdmin(Recent.AdminRecipients[i]);
    rows.push_back({Recent.AdminRecipients[i], pick(Recent.AdminTemplates, i, AdminDefault), cwAdmin});
  }
  for (size_t i = 0; i < Recent.UserRecipients.Count(); ++i) {
    const int row = static_cast<int>(i);
    rows.push_back({Recent.UserRecipients[i], pick(Recent.UserTemplates, i, UserDefault),
                    row <= MaxUserRows ? UserDataWord(row) : cwOther});
  }
  for (size_t i = 0; i < Recent.OtherRecipients.Count(); ++i)
    rows.push_back({Recent.OtherRecipients[i], pick(Recent.OtherTemplates, i, OtherDefault), cwOther});
  Rows = std::move(rows);
  return replaced;
}

}  // namespace sievra
