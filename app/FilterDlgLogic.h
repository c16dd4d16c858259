// The rules of the filter dialogs and the new-filter wizard that need no
// window: the condition lists per dialog, which controls are enabled, the
// reaction's complaint recipients, the sender dialog's header rules, the
// checks made before OK, how a dialog writes its filter back, and how the
// wizard builds a filter from a message. The dialogs only move values
// between these functions and their controls. Portable.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Filters.h"

namespace sievra {

class TLandInfo;
class TSettings;

// ---- conditions ----

// The condition codes each dialog's combo lists, in order.
enum class TConditionList { Sender, Subject, Text, Header };
const std::vector<int>& ConditionCodes(TConditionList List);
// The combo names of a list (the conditions' own names).
std::vector<std::string> ConditionListNames(TConditionList List);
// The combo index of Code, -1 when the list lacks it.
int ConditionIndexOf(TConditionList List, int Code);
// The code at combo index Index, the list's first when out of range.
int ConditionAt(TConditionList List, int Index);
// Only the text conditions (3..11) take a pattern.
inline bool ConditionTakesPattern(int Code) { return IsTextCondition(Code); }
inline constexpr int FilterEditMax = 50;

// The case box: enabled while a pattern edit is; otherwise ticked exactly
// when the condition is "Is uppercase" (Ticked empty: leave as it is).
struct TCaseBoxState {
  bool Enabled;
  std::optional<bool> Ticked;
};
TCaseBoxState CaseBoxForCondition(int Code);
// The sender dialog: enabled when either part takes a pattern; choosing
// "Is uppercase" for Chosen ticks it.
TCaseBoxState SenderCaseBox(int UserCode, int DomainCode, int Chosen);

// ---- reaction ----

// The reaction combo offers the actions 1..5 at indexes 0..4; another
// action ("Ignore") has no index (-1): the combo shows none.
std::vector<std::string> ReactionNames();
int ReactionIndexOf(int Action);
int ReactionAt(int Index);
// The complaint pop-up for Action. ComplaintOnly (the header dialog): it is
// enabled for "Kill after complaining" only.
struct TComplainButtonState {
  bool Enabled;
  std::string Caption;
};
TComplainButtonState ComplainButtonFor(int Action, bool ComplaintOnly);
// The ticks after the reaction changed from Held to Chosen: the settings'
// complaint or error-message recipients when Chosen is 4 or 5 and differs;
// else the ticks stay (nullopt).
std::optional<uint8_t> ResetComplainTicks(int Chosen, int Held, const TSettings& Settings);

// ---- sender dialog ----

// The header kinds of the "Look in..." list, in order.
const std::vector<THeaderKind>& SenderLookInKinds();
// The kinds a user-name condition may look in.
THeaderKinds UserNameKinds();
inline bool UserNameAllowed(THeaderKind Kind) { return HasKind(UserNameKinds(), Kind); }
// The header set after "StdSenderHeaders.dat" (lines name=value; a value
// other than "0" selects the header, only the look-in kinds count), read
// over Start.
THeaderKinds ReadStdSenderHeaders(std::string_view Text, THeaderKinds Start);
// The header set with every kind a user-name condition may not look in
// taken out (what the list shows while a user condition is set).
inline THeaderKinds ForUserCondition(THeaderKinds Set) { return Set & UserNameKinds(); }

// A refused OK: the message and the field that takes the focus.
enum class TDlgField { None, Pattern1, Pattern2 };
struct TRefusal {
  std::string Message;
  TDlgField Focus = TDlgField::None;
};
inline constexpr const char* NothingToDoText = "This filter will not do anything.";
inline constexpr const char* FieldBlankText = "You cannot leave this field blank.";
inline constexpr const char* UserHeaderRefusedText =
    "You cannot filter on this header when you have entered a condition on the user name.";

// What the sender dialog holds when OK is pressed.
struct TSenderValues {
  int UserCondition = fcNone;
  std::string User;
  int DomainCondition = fcNone;
  std::string Domain;
  bool MatchCase = false;
  THeaderKinds Headers = 0;  // the ticked headers
};
std::optional<TRefusal> CheckSender(const TSenderValues& V);
void StoreSender(TFilter& Filter, const TSenderValues& V);

// ---- subject, text and header dialogs ----

std::optional<TRefusal> CheckPattern(int Condition, std::string_view Pattern);
// Writes the condition and the pattern as typed (empty for a condition
// that takes none) and the case.
void StorePattern(TFilter& Filter, int Condition, std::string_view Pattern, bool MatchCase);

// The header names of the header dialog's combo.
const std::vector<std::string>& HeaderComboNames();
// Whether the header named Name is filtered on its address part.
bool AddressPartHeader(std::string_view Name);
// "Filter on address part only" is enabled for a text condition and a
// header of an address-part kind.
inline bool OnAddressEnabled(int Condition, std::string_view Name) {
  return ConditionTakesPattern(Condition) && AddressPartHeader(Name);
}
struct THeaderValues {
  std::string Header;
  int Condition = fcContains;
  std::string Value;
  bool MatchCase = false;
  bool OnAddress = false;
};
std::optional<TRefusal> CheckHeader(const THeaderValues& V);
void StoreHeader(TFilter& Filter, const THeaderValues& V);

// ---- new-filter wizard ----

// A pattern from message text: carriage returns removed, line feeds turned
// into blanks, at most 50 characters.
std::string WizardPattern(std::string_view Text);
// A selection longer than 50 characters cut to its first 50.
inline void CapSelection(int& Start, int& End) {
  if (End - Start > FilterEditMax) End = Start + FilterEditMax;
}

struct TWizardSender {
  std::string Header;   // "From" ...
  std::string Address;  // the whole address, or its domain part
  std::string Line() const { return Header + ": " + Address; }
};
// The sender choices of Email: Errors-To, From, Reply-To, Return-Path and
// Sender as the message has them; with IgnoreUser the domain parts.
std::vector<TWizardSender> WizardSenders(const TEmail& Email, bool IgnoreUser);
// The names of the countries the Received hosts of Email are in (by their
// top-level domain), each once; Indexes receives their table indexes.
std::vector<std::string> WizardCountries(const TEmail& Email, const TLandInfo& Countries,
                                         std::vector<size_t>* Indexes = nullptr);
struct TWizardHeaderRow {
  std::string Name;
  std::string Value;
  std::string Line() const { return Name + ": " + Value; }
};
// One row per header line; with AddressInfo an address-part header shows
// its address information (a Received line the hosts it names).
std::vector<TWizardHeaderRow> WizardHeaderRows(const TEmail& Email, bool AddressInfo);

// The filters the wizard builds (origin user).
std::unique_ptr<TFilter> NewWizardFilter(int Type);
void BuildSenderFilter(TFilter& Filter, const TWizardSender& Sender, bool IgnoreUser);
void BuildTextFilter(TFilter& Filter, std::string_view Selected);
void BuildHeaderFilter(TFilter& Filter, const std::string& Name, std::string_view Value, bool OnAddress);

// The lines of the wizard's last page.
std::vector<std::string> WizardDoneLines();

// "NewFilterWizardSize": 8 bytes, width and height as 32-bit integers.
std::string WizardSizeBytes(int Width, int Height);
// The size a stored value gives on a work area of ScreenW x ScreenH: none
// for a value of the wrong length or an absurd size (not positive); a size
// over the work area is clamped to it.
std::optional<std::pair<int, int>> WizardSizeFromBytes(std::string_view Bytes, int ScreenW, int ScreenH,
                                                       int MinW, int MinH);

}  // namespace sievra
