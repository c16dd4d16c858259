/*
 * Holds the window-free rules that the filter dialogs and the new-filter wizard call. Fixed
 * condition-code tables give each dialog's combo order, with conversions between codes and combo
 * indexes. Small state structs say how the case box and the complaint button look. Each Check
 * function returns a refusal naming the message and the field to focus; when it returns nullopt,
 * the matching Store function writes the values into a TFilter. The wizard helpers pull senders,
 * countries and header rows out of a TEmail and build capped patterns from them, and the wizard
 * size is kept as 8 little-endian bytes.
 */
#include "app/FilterDlgLogic.h"

#include <algorithm>
#include <cstring>

#include "core/Countries.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- conditions ----

const std::vector<int>& ConditionCodes(TConditionList List) {
  // The order of each vector is its combo's order, so a vector index is a combo index. Only the
  // sender list contains fcNone.
  static const std::vector<int> sender = {fcNone,       fcContains,         fcContainsWord, fcNotContains,
                                          fcEquals,     fcNotEquals,        fcStartsWith,   fcNotStartsWith,
                                          fcStartsWithNumber, fcEndsWith,   fcNotEndsWith,  fcBlank,
                                          fcNotBlank,   fcMostlyNumbers,    fcNumeric,      fcUppercase};
  static const std::vector<int> subject = {fcContains,   fcContainsWord,  fcNotContains, fcEquals,
                                           fcStartsWith, fcNotStartsWith, fcEndsWith,    fcNotEndsWith,
                                           fcBlank,      fcMissing,       fcUppercase};
  static const std::vector<int> text = {fcContains, fcContainsWord, fcNotContains, fcBlank, fcUppercase};
  static const std::vector<int> header = {fcContains,    fcContainsWord,     fcNotContains,   fcEquals,
                                          fcNotEquals,   fcStartsWith,       fcNotStartsWith, fcEndsWith,
                                          fcNotEndsWith, fcBlank,            fcNotBlank,      fcPresent,
                                          fcMissing,     fcStartsWithNumber, fcMostlyNumbers, fcNumeric,
                                          fcUppercase};
  switch (List) {
    case TConditionList::Sender: return sender;
    case TConditionList::Subject: return subject;
    case TConditionList::Text: return text;
    // Header leaves the switch and reaches the final return, as does any value outside the enum.
    case TConditionList::Header: break;
  }
  return header;
}

std::vector<std::string> ConditionListNames(TConditionList List) {
  std::vector<std::string> r;
  for (int c : ConditionCodes(List)) r.push_back(ConditionName(c));
  return r;
}

int ConditionIndexOf(TConditionList List, int Code) {
  const auto& codes = ConditionCodes(List);
  auto it = std::find(codes.begin(), codes.end(), Code);
  // Example: on the Text list, fcNotContains gives 2 and fcEquals, which is absent, gives -1.
  return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
}

int ConditionAt(TConditionList List, int Index) {
  const auto& codes = ConditionCodes(List);
  // An out-of-range index yields codes[0], which is fcNone for the sender list and fcContains for
  // the others.
  return Index >= 0 && static_cast<size_t>(Index) < codes.size() ? codes[static_cast<size_t>(Index)] : codes[0];
}

TCaseBoxState CaseBoxForCondition(int Code) {
  // A pattern condition enables the box and leaves its tick to the user. Otherwise the box is
  // disabled and ticked only for fcUppercase.
  if (ConditionTakesPattern(Code)) return {true, std::nullopt};
  return {false, Code == fcUppercase};
}

TCaseBoxState SenderCaseBox(int UserCode, int DomainCode, int Chosen) {
  // Unlike CaseBoxForCondition, this never clears the tick; it sets it only when the code just
  // chosen is fcUppercase.
  TCaseBoxState s{ConditionTakesPattern(UserCode) || ConditionTakesPattern(DomainCode), std::nullopt};
  if (Chosen == fcUppercase) s.Ticked = true;
  return s;
}

// ---- reaction ----

std::vector<std::string> ReactionNames() {
  std::vector<std::string> r;
  // Relies on the action codes running without gaps from faAccept to faKillErrorMessage.
  for (int a = faAccept; a <= faKillErrorMessage; ++a) r.push_back(ActionName(a));
  return r;
}

// Index equals action minus one, so action 1 gives 0 and action 5 gives 4.
int ReactionIndexOf(int Action) { return Action >= faAccept && Action <= faKillErrorMessage ? Action - 1 : -1; }

// Indexes 0..4 give actions 1..5; any other index falls back to faAccept.
int ReactionAt(int Index) { return Index >= 0 && Index <= 4 ? Index + 1 : faAccept; }

TComplainButtonState ComplainButtonFor(int Action, bool ComplaintOnly) {
  // The caption follows the action even when the button is disabled.
  const bool enabled = Action == faKillComplain || (!ComplaintOnly && Action == faKillErrorMessage);
  return {enabled, Action == faKillErrorMessage ? "Send to..." : "Complain to..."};
}

std::optional<uint8_t> ResetComplainTicks(int Chosen, int Held, const TSettings& Settings) {
  // Reselecting the held action keeps the user's ticks; only a change to complaining or to error
  // message loads the settings' default recipients.
  if (Chosen == Held) return std::nullopt;
  if (Chosen == faKillComplain) return Settings.ComplainAddr;
  if (Chosen == faKillErrorMessage) return Settings.RemoveAddr;
  return std::nullopt;
}

// ---- sender dialog ----

const std::vector<THeaderKind>& SenderLookInKinds() {
  static const std::vector<THeaderKind> kinds = {hkCc,        hkComments,   hkErrorsTo, hkFrom,
                                                 hkMessageId, hkReceived,   hkReplyTo,  hkReturnPath,
                                                 hkSender,    hkTo,         hkXComplainTo};
  return kinds;
}

THeaderKinds UserNameKinds() { return AddressKinds; }

// Example: "From=1\nCc = 0" read over a Start holding Cc gives just From, because names and values
// are trimmed. Lines without '=', and kinds outside the look-in list, are skipped.
THeaderKinds ReadStdSenderHeaders(std::string_view Text, THeaderKinds Start) {
  THeaderKinds set = Start;
  THeaderKinds lookIn = 0;
  for (THeaderKind k : SenderLookInKinds()) lookIn |= KindBit(k);
  size_t pos = 0;
  // Using <= processes a last line that has no trailing newline. After a final newline the empty
  // segment has no '=', and pos then passes the size, which ends the loop.
  while (pos <= Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const THeaderKind kind = HeaderKindOf(Trim(line.substr(0, eq)));
    if (kind == hkNone || !HasKind(lookIn, kind)) continue;
    // Any value other than exactly "0", including an empty one, selects the header.
    if (Trim(line.substr(eq + 1)) != "0")
      set |= KindBit(kind);
    else
      set &= ~KindBit(kind);
  }
  return set;
}

std::optional<TRefusal> CheckSender(const TSenderValues& V) {
  // The order of the checks decides which refusal appears: no condition at all, then a blank user
  // pattern, then a blank domain pattern, then no header ticked.
  if (V.UserCondition == fcNone && V.DomainCondition == fcNone) return TRefusal{NothingToDoText};
  if (ConditionTakesPattern(V.UserCondition) && Trim(V.User).empty())
    return TRefusal{FieldBlankText, TDlgField::Pattern1};
  if (ConditionTakesPattern(V.DomainCondition) && Trim(V.Domain).empty())
    return TRefusal{FieldBlankText, TDlgField::Pattern2};
  if (V.Headers == 0) return TRefusal{NothingToDoText};
  return std::nullopt;
}

void StoreSender(TFilter& Filter, const TSenderValues& V) {
  Filter.Condition1 = static_cast<TFilterCondition>(V.UserCondition);
  // Patterns are stored trimmed, and a condition without a pattern clears any old pattern.
  Filter.SetPattern1(ConditionTakesPattern(V.UserCondition) ? Trim(V.User) : std::string());
  Filter.Condition2 = static_cast<TFilterCondition>(V.DomainCondition);
  Filter.SetPattern2(ConditionTakesPattern(V.DomainCondition) ? Trim(V.Domain) : std::string());
  Filter.MatchCase = V.MatchCase;
  Filter.HeaderKinds = V.Headers;
}

// ---- subject, text and header dialogs ----

std::optional<TRefusal> CheckPattern(int Condition, std::string_view Pattern) {
  // The pattern is not trimmed here, so a pattern of only blanks passes.
  if (ConditionTakesPattern(Condition) && Pattern.empty()) return TRefusal{FieldBlankText, TDlgField::Pattern1};
  return std::nullopt;
}

void StorePattern(TFilter& Filter, int Condition, std::string_view Pattern, bool MatchCase) {
  Filter.Condition1 = static_cast<TFilterCondition>(Condition);
  Filter.SetPattern1(ConditionTakesPattern(Condition) ? Pattern : std::string_view());
  Filter.MatchCase = MatchCase;
}

const std::vector<std::string>& HeaderComboNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> r;
    // Built once on first use: every header kind in kind order, followed by fixed extra names.
    for (int k = 1; k <= HeaderKindCount; ++k) r.push_back(HeaderKindName(k));
    for (const char* n : {"X-Advertisement", "X-Authentication-Warning", "X-BulkEmail", "X-Distribution", "X-Info",
                          "X-Mailer", "X-Removal", "X-Sender"})
      r.push_back(n);
    return r;
  }();
  return names;
}

bool AddressPartHeader(std::string_view Name) {
  const THeaderKind k = HeaderKindOf(Trim(Name));
  // An unknown name gives hkNone and so false.
  return k != hkNone && HasKind(GatheredKinds, k);
}

std::optional<TRefusal> CheckHeader(const THeaderValues& V) {
  // Only the header name is trimmed for this check; the value is checked as typed.
  if (Trim(V.Header).empty()) return TRefusal{FieldBlankText, TDlgField::Pattern1};
  if (ConditionTakesPattern(V.Condition) && V.Value.empty()) return TRefusal{FieldBlankText, TDlgField::Pattern2};
  return std::nullopt;
}

void StoreHeader(TFilter& Filter, const THeaderValues& V) {
  Filter.SetPattern1(Trim(V.Header));
  Filter.Condition1 = static_cast<TFilterCondition>(V.Condition);
  Filter.SetPattern2(ConditionTakesPattern(V.Condition) ? std::string_view(V.Value) : std::string_view());
  Filter.MatchCase = V.MatchCase;
  // Address mode is set only when it was asked for and the header's kind allows it, so a leftover
  // tick on another header is dropped.
  Filter.SetFlag(ffAddressMode, V.OnAddress && AddressPartHeader(V.Header));
}

// ---- new-filter wizard ----

std::string WizardPattern(std::string_view Text) {
  std::string r;
  for (char c : Text) {
    // The cap counts output characters, and removed carriage returns do not count. Example:
    // "a\r\nb" gives "a b".
    if (r.size() >= FilterPatternMax) break;
    if (c == '\r') continue;
    r += c == '\n' ? ' ' : c;
  }
  return r;
}

std::vector<TWizardSender> WizardSenders(const TEmail& Email, bool IgnoreUser) {
  std::vector<TWizardSender> r;
  // The five kinds are taken in this fixed order, each through IndexOfKind. A kind that is absent,
  // or whose address or domain part comes out empty, is skipped.
  for (THeaderKind k : {hkErrorsTo, hkFrom, hkReplyTo, hkReturnPath, hkSender}) {
    const int i = Email.Headers.IndexOfKind(k);
    if (i < 0) continue;
    std::string addr = ExtractEmailAddress(Email.Headers.GetValue(i));
    if (IgnoreUser) addr = AddressDomainPart(addr);
    if (addr.empty()) continue;
    r.push_back({HeaderKindName(k), addr});
  }
  return r;
}

std::vector<std::string> WizardCountries(const TEmail& Email, const TLandInfo& Countries,
                                         std::vector<size_t>* Indexes) {
  std::vector<std::string> names;
  std::vector<size_t> found;
  const THeaders& h = Email.Headers;
  // Starts at IndexOfKind's result and searches again from one before the current index, stopping
  // at a negative index.
  for (int i = h.IndexOfKind(hkReceived); i >= 0; i = h.IndexOfFrom(HeaderKindName(hkReceived), i - 1)) {
    TStringList hosts;
    h.ParseReceived(i, hosts, true);
    for (const std::string& host : hosts) {
      // The host is lower-cased and its top-level label compared with each country code; the first
      // matching country ends the search. The found list keeps each country once, in the order it
      // was first seen.
      const std::string tld = LowerCase(TopLevelLabel(LowerCase(host)));
      if (tld.empty()) continue;
      for (size_t c = 0; c < Countries.Count(); ++c) {
        if (LowerCase(Countries[c]) != tld) continue;
        if (std::find(found.begin(), found.end(), c) == found.end()) {
          found.push_back(c);
          // Falls back to the code when the Names list is shorter than the code table.
          names.push_back(c < Countries.Names.Count() ? Countries.Names[c] : Countries[c]);
        }
        break;
      }
    }
  }
  if (Indexes) *Indexes = found;
  return names;
}

std::vector<TWizardHeaderRow> WizardHeaderRows(const TEmail& Email, bool AddressInfo) {
  std::vector<TWizardHeaderRow> rows;
  const THeaders& h = Email.Headers;
  for (size_t i = 0; i < h.Count(); ++i) {
    const int index = static_cast<int>(i);
    std::string name = h.GetName(index);
    // Lines with a blank name are skipped, and names are shown trimmed.
    if (Trim(name).empty()) continue;
    std::string value = h.GetValue(index);
    const THeaderKind kind = HeaderKindOf(Trim(name));
    // A Received row shows its parsed hosts joined by single spaces; other gathered kinds show the
    // normalized value.
    if (AddressInfo && kind != hkNone && HasKind(GatheredKinds, kind)) {
      if (kind == hkReceived) {
        TStringList hosts;
        h.ParseReceived(index, hosts, true);
        std::string joined;
        for (const std::string& s : hosts) joined += (joined.empty() ? "" : " ") + s;
        value = joined;
      } else {
        value = h.NormalizedValue(index, kind);
      }
    }
    rows.push_back({Trim(name), value});
  }
  return rows;
}

std::unique_ptr<TFilter> NewWizardFilter(int Type) {
  auto f = FilterClassOfType(Type);
  // The new filter is marked with origin foUser.
  f->Origin = foUser;
  return f;
}

void BuildSenderFilter(TFilter& Filter, const TWizardSender& Sender, bool IgnoreUser) {
  // A filter built before (Back, then Next again) keeps nothing of that.
  if (IgnoreUser) {
    // Condition1 is cleared and pattern 1 emptied so that only the domain pattern matches;
    // Condition2 is left unchanged.
    Filter.Condition1 = fcNone;
    Filter.SetPattern1("");
    Filter.SetPattern2(WizardPattern(Sender.Address));
    return;
  }
  // Otherwise the user part must match exactly, and each part is capped by WizardPattern.
  Filter.Condition1 = fcEquals;
  Filter.SetPattern1(WizardPattern(AddressUserPart(Sender.Address)));
  Filter.SetPattern2(WizardPattern(AddressDomainPart(Sender.Address)));
}

void BuildTextFilter(TFilter& Filter, std::string_view Selected) { Filter.SetPattern1(WizardPattern(Selected)); }

void BuildHeaderFilter(TFilter& Filter, const std::string& Name, std::string_view Value, bool OnAddress) {
  Filter.SetPattern1(WizardPattern(Name));
  Filter.SetPattern2(WizardPattern(Value));
  Filter.SetFlag(ffAddressMode, OnAddress);
}

std::vector<std::string> WizardDoneLines() {
  return {"Your new filter is finished.", "", "Click on 'Finish' to save the filter, or on 'Advanced...' to ",
          "display the advanced editing dialog box."};
}

std::string WizardSizeBytes(int Width, int Height) {
  // Little-endian: width fills bytes 0..3 and height bytes 4..7. Example: a width of 640 (0x280)
  // gives bytes 80 02 00 00.
  std::string s(8, '\0');
  const int32_t v[2] = {Width, Height};
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b)
      s[static_cast<size_t>(4 * k + b)] = static_cast<char>((static_cast<uint32_t>(v[k]) >> (8 * b)) & 0xFF);
  return s;
}

std::optional<std::pair<int, int>> WizardSizeFromBytes(std::string_view Bytes, int ScreenW, int ScreenH,
                                                       int MinW, int MinH) {
  if (Bytes.size() != 8) return std::nullopt;
  int32_t v[2];
  for (int k = 0; k < 2; ++k) {
    uint32_t u = 0;
    // Reassembles the bytes in the same order. The memcpy turns the unsigned value back into a
    // signed one, so a stored negative size is rejected below.
    for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[static_cast<size_t>(4 * k + b)])) << (8 * b);
    std::memcpy(&v[k], &u, 4);
  }
  if (v[0] <= 0 || v[1] <= 0) return std::nullopt;
  // The upper bound max(MinW, ScreenW) keeps the low bound at or below the high one, as std::clamp
  // requires. Example: 3000x500 on 1920x1080 with a minimum of 400x300 gives 1920x500.
  const int w = std::clamp<int>(v[0], MinW, std::max(MinW, ScreenW));
  const int h = std::clamp<int>(v[1], MinH, std::max(MinH, ScreenH));
  return std::make_pair(w, h);
}

}  // namespace sievra
