// The header lines of one message and the questions the filters, the
// account layer and the complaint builder ask of them, with the numbered
// header names the filters know. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace sievra {

// The header names the filters know. The numbers are stored in "Filters.dat":
// never reorder.
enum THeaderKind : uint8_t {
  hkNone = 0,
  hkCc = 1,
  hkComments = 2,
  hkContentType = 3,
  hkContentTransferEncoding = 4,
  hkDate = 5,
  hkDeliveredTo = 6,
  hkErrorsTo = 7,
  hkFrom = 8,
  hkInReplyTo = 9,
  hkMessageId = 10,
  hkMimeVersion = 11,
  hkOrganization = 12,
  hkPriority = 13,
  hkReceived = 14,
  hkReplyTo = 15,
  hkReturnPath = 16,
  hkSender = 17,
  hkSubject = 18,
  hkTo = 19,
  hkXComplainTo = 20,
};
inline constexpr int HeaderKindCount = 20;  // kinds 1..20

// A set of header kinds: bit k for kind k.
using THeaderKinds = uint32_t;
constexpr THeaderKinds KindBit(THeaderKind k) { return THeaderKinds(1) << k; }
inline bool HasKind(THeaderKinds set, THeaderKind k) { return (set & KindBit(k)) != 0; }

// Kinds whose values are e-mail addresses.
inline constexpr THeaderKinds AddressKinds =
    KindBit(hkCc) | KindBit(hkDeliveredTo) | KindBit(hkErrorsTo) | KindBit(hkFrom) | KindBit(hkReplyTo) |
    KindBit(hkReturnPath) | KindBit(hkSender) | KindBit(hkTo) | KindBit(hkXComplainTo);
// Kinds prepared per message for the filters.
inline constexpr THeaderKinds GatheredKinds = AddressKinds | KindBit(hkComments) | KindBit(hkMessageId) |
                                              KindBit(hkReceived);

// The name of Kind ("Content-Type"); empty for 0 and unknown numbers.
std::string HeaderKindName(int kind);
// The kind named Name (ASCII case ignored), else hkNone.
THeaderKind HeaderKindOf(std::string_view name);
// Clears Strings and adds the names of the kinds in the set, in kind order.
void AddHeaderKindNames(TStringList& strings, THeaderKinds kinds);
// Checks each item of a check-list box whose text names a kind in the set;
// the other items keep their state. Any list with Count, Item and SetChecked
// will do (the class layer's TCheckListBox in the dialogs), so this unit
// needs no window classes.
template <typename TCheckList>
void CheckHeaderKinds(TCheckList& checkList, THeaderKinds kinds) {
  for (int i = 0, n = checkList.Count(); i < n; ++i) {
    const THeaderKind kind = HeaderKindOf(checkList.Item(i));
    if (kind != hkNone && HasKind(kinds, kind)) checkList.SetChecked(i, true);
  }
}

// Header lines ("Name: value"), unfolded by whoever fills them. Look-ups
// compare names ignoring ASCII case and find the LAST matching line.
class THeaders : public TStringList {
public:
  // Appends S; an empty S is not stored (-1).
  int Add(std::string s);

  // From line Start backwards, the first line that begins with Name directly
  // followed by ":"; -1 when none.
  int IndexOfFrom(std::string_view name, int start) const;
  int IndexOfName(std::string_view name) const { return IndexOfFrom(name, static_cast<int>(Count()) - 1); }
  bool Exists(std::string_view name) const { return IndexOfName(name) >= 0; }
  int IndexOfKind(THeaderKind kind) const;

  // The text before the first ":" (empty when there is none).
  std::string GetName(int index) const;
  // The text after the first ":", trimmed (empty when there is none).
  std::string GetValue(int index) const;
  std::string ValueOf(std::string_view name) const;
  std::string ValueOfKind(THeaderKind kind) const;

  // Iterate over the lines of one name, from the last to the first; each call
  // gives the next earlier index, -1 at the end.
  int FindFirst(std::string_view name);
  int FindNext();

  // Replaces the last line of Kind by its name + ": " + Value; nothing when
  // there is none.
  void SetValueOfKind(THeaderKind kind, std::string_view value);
  // Deletes every line of Name.
  void RemoveAll(std::string_view name);
  // The value of the last line of Name, which is deleted; empty when none.
  std::string Extract(std::string_view name);
  // The header text (lines each ending in CR LF) without the last "Status"
  // and the last "X-UIDL" line; the object is unchanged.
  std::string TextWithoutStatus() const;

  // Fills Kinds with the kind of every line once (only while it is empty).
  void UpdateKinds();

  // The value of line Index as the filters compare it: the bare address for
  // address kinds, the domain of the address in it for "Comments" and
  // "Message-Id", else the value itself. Empty for -1.
  std::string NormalizedValue(int index, THeaderKind kind) const;
  // Clears List and fills it with the values of Kind; true when List is not
  // empty. To and Cc: the addresses of the last such line (split only at
  // commas outside quotes, comments and angle brackets). Received: the hosts
  // of every Received line, the last line first. Any other kind: one entry,
  // the NormalizedValue of the last such line (empty when there is none).
  bool GetKindValues(THeaderKind kind, TStringList& list, bool validOnly) const;
  // Appends the hosts of Received line Index to List: the words before "by"
  // (reduced to their domain part unless they are dotted quads, comments
  // included) and the first one after it; with ValidOnly only valid domains
  // and dotted quads.
  void ParseReceived(int index, TStringList& list, bool validOnly) const;

  // The same values as views into the lines (valid while the lines are not
  // changed), appended to List. AddKindValueViews reads line Index (the
  // last line of Kind, -1 when there is none) for any kind but Received,
  // whose lines are read one by one by ParseReceivedViews.
  void AddKindValueViews(THeaderKind kind, int index, std::vector<std::string_view>& list, bool validOnly) const;
  void ParseReceivedViews(int index, std::vector<std::string_view>& list, bool validOnly) const;
  // GetValue as a view into the line.
  std::string_view ValueView(int index) const;

  std::string SearchName;  // name + ":" of the running FindFirst search
  int SearchIndex = -1;    // where that search stands
  int SearchLength = 0;    // length of SearchName
  THeaderKinds Kinds = 0;  // the known kinds present (UpdateKinds)
};

}  // namespace sievra
