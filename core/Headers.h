// The header lines of one message and the questions the filters, the
// account layer and the complaint builder ask of them, with the numbered
// header names the filters know. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/SvcString.h"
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

// Splits an address list at the commas that separate addresses: commas
// inside double quotes, parentheses and angle brackets do not ("Doe, John"
// <j@x> is one address). Each trimmed, non-empty piece goes to OnPiece, as
// a view into Value.
template <class F>
void SplitAddressList(std::string_view value, F&& onPiece) {
  bool quoted = false;
  int parens = 0;
  bool angle = false;
  size_t start = 0;
  auto piece = [&](size_t end) {
    std::string_view p = TrimView(value.substr(start, end - start));
    if (!p.empty()) onPiece(p);
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '\\' && i + 1 < value.size()) ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    switch (c) {
      case '"': quoted = true; break;
      case '\\': if (i + 1 < value.size()) ++i; break;
      case '(': ++parens; break;
      case ')': if (parens > 0) --parens; break;
      case '<': if (parens == 0) angle = true; break;
      case '>': if (parens == 0) angle = false; break;
      case ',':
        if (parens == 0 && !angle) {
          piece(i);
          start = i + 1;
        }
        break;
      default: break;
    }
  }
  piece(value.size());
}

// Header lines ("Name: value"), unfolded by whoever fills them. Look-ups
// compare names ignoring ASCII case and find the LAST matching line. The
// lines are a string list of its own; the list's name-value look-ups
// ("Name=Value") are no header look-ups and are reached only through
// Lines().
class THeaders {
public:
  // The lines as a list (for the routines that take one).
  const TStringList& Lines() const { return lines_; }
  TStringList& Lines() { return lines_; }
  operator const TStringList&() const { return lines_; }

  size_t Count() const { return lines_.Count(); }
  bool Empty() const { return lines_.Empty(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  std::string& operator[](size_t i) { return lines_[i]; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }
  auto begin() { return lines_.begin(); }
  auto end() { return lines_.end(); }
  std::vector<std::string>& Items() { return lines_.Items(); }
  const std::vector<std::string>& Items() const { return lines_.Items(); }
  void Insert(size_t index, std::string s) { lines_.Insert(index, std::move(s)); }
  void Delete(size_t index) { lines_.Delete(index); }
  void Clear() { lines_.Clear(); }
  // The index of the line equal to S (ASCII case ignored), -1 when none.
  int IndexOf(std::string_view s) const { return lines_.IndexOf(s); }
  // The lines, each ending in CR LF; SetText replaces them.
  std::string Text() const { return lines_.Text(); }
  void SetText(std::string_view text) { lines_.SetText(text); }
  // Appends every line of Other.
  void AddStrings(const TStringList& other) { lines_.AddStrings(other); }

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

private:
  TStringList lines_;
};

}  // namespace sievra
