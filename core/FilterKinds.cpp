// The filter kinds: the nineteen conditions, how each kind matches a
// message and describes itself, and the 136-byte record of a filter.
#include <algorithm>
#include <bit>
#include <span>
#include <string>

#include "core/Countries.h"
#include "core/FilterShared.h"
#include "core/FilterText.h"
#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace sievra {

using filtershared::GetPattern;
using filtershared::GetU32;
using filtershared::kNoValues;
using filtershared::kOneEmptyValue;
using filtershared::kOwnUserToken;
using filtershared::OwnUserNames;
using filtershared::PutPattern;
using filtershared::PutU32;
using namespace filtertext;

// ---- names and condition classes ----

std::string FilterTypeName(int Type) {
  // Gives the localized name of each of the six listed filter kinds; any other value, ftNone
  // included, gets the "unknown" name.
  switch (Type) {
    case ftSender: return LoadStr(sFilterTypeSender);
    case ftFriend: return LoadStr(sFilterTypeFriend);
    case ftSubject: return LoadStr(sFilterTypeSubject);
    case ftText: return LoadStr(sFilterTypeText);
    case ftCountry: return LoadStr(sFilterTypeCountry);
    case ftHeader: return LoadStr(sFilterTypeHeader);
    default: return LoadStr(sFilterTypeUnknown);
  }
}

// Same scheme for the origin of a filter: four known origins, and the "unknown" text for anything
// else.
std::string FilterOriginName(int Origin) {
  switch (Origin) {
    case foSystem: return LoadStr(sOriginSystem);
    case foSoft: return LoadStr(sOriginSoft);
    case foUpdate: return LoadStr(sOriginUpdate);
    case foUser: return LoadStr(sOriginUser);
    default: return LoadStr(sOriginUnknown);
  }
}

// A text condition is any value from fcContains to fcNotEndsWith, so this test depends on those
// conditions staying next to each other in the enum. Only text conditions show their pattern in
// descriptions and list columns.
bool IsTextCondition(int Condition) { return Condition >= fcContains && Condition <= fcNotEndsWith; }

// The five negations. The header filter uses this to decide the result when it has no own-name
// list to compare with.
bool IsNegativeCondition(int Condition) {
  return Condition == fcNotContains || Condition == fcNotEquals || Condition == fcNotStartsWith ||
         Condition == fcNotEndsWith || Condition == fcNotBlank;
}

namespace {

// Not owned and nullptr until set. Header filters with ffOwnNames read them while matching, so a
// list handed in must outlive every match that uses it.
const TStringList* gOwnUserNames = nullptr;
const TStringList* gOwnDomainNames = nullptr;

}  // namespace

void SetOwnUserNames(const TStringList* List) { gOwnUserNames = List; }
void SetOwnDomainNames(const TStringList* List) { gOwnDomainNames = List; }
const TStringList* OwnDomainNames() { return gOwnDomainNames; }
const TStringList* filtershared::OwnUserNames() { return gOwnUserNames; }

// Character i of S sets bit i when it is '1'; any other character leaves the bit clear, and only
// the first eight characters count. For example "101" sets bits 0 and 2, giving 5.
uint8_t BitStringToByteSet(std::string_view S) {
  uint8_t set = 0;
  for (size_t i = 0; i < S.size() && i < 8; ++i)
    if (S[i] == '1') set |= static_cast<uint8_t>(1u << i);
  return set;
}

// ---- TFilter ----

TFilter::TFilter() {
  // With settings present, the default action is StdAction when it lies within the action range
  // and faKill otherwise. Without settings, the class defaults stay.
  if (const TSettings* s = ProgramSettings()) {
    int a = s->StdAction;
    Action = a >= 0 && a < FilterActionCount ? static_cast<TFilterAction>(a) : faKill;
    ComplainTo = s->ComplainAddr;
  }
}

void TFilter::SetFlag(int Bit, bool Value) {
  // Flags is one byte, so a bit outside 0..7 is ignored instead of shifting past it.
  if (Bit < 0 || Bit >= 8) return;
  if (Value)
    Flags = static_cast<uint8_t>(Flags | (1u << Bit));
  else
    Flags = static_cast<uint8_t>(Flags & ~(1u << Bit));
}

// Longer input is cut to FilterPatternMax bytes, not refused, so a pattern always fits its fixed
// slot in the record (bytes 24 to 74, and 76 to 126).
void TFilter::SetPattern1(std::string_view Value) { Pattern1 = std::string(Value.substr(0, FilterPatternMax)); }
void TFilter::SetPattern2(std::string_view Value) { Pattern2 = std::string(Value.substr(0, FilterPatternMax)); }

std::string TFilter::LowerConditionName(int Condition) { return AnsiLowerCase(ConditionName(Condition)); }

std::string TFilter::QuotedPattern(int Condition, const std::string& Pattern) {
  // For example, fcContains with "win" gives " 'win'"; a condition without a pattern adds nothing.
  return IsTextCondition(Condition) ? " '" + Pattern + "'" : std::string();
}

std::string TFilter::GetDescription() const { return LowerConditionName(Condition1) + QuotedPattern(Condition1, Pattern1); }

// The 0xFF byte keeps the two patterns apart: "a" + "bc" and "ab" + "c" give different keys.
std::string TFilter::GetKeyText() const { return Pattern1 + '\xff' + Pattern2; }

std::string TFilter::GetCondition1Text() const {
  if (IsTextCondition(Condition1)) return Pattern1;
  // A condition without a pattern yields a NUL byte followed by its name, rather than an empty
  // string.
  return std::string(1, '\0') + ConditionName(Condition1);
}

std::string TFilter::GetCondition2Text() const {
  if (IsTextCondition(Condition2)) return Pattern2;
  // The first condition's text is appended, so two filters whose second conditions both lack a
  // pattern still differ by their first condition.
  return std::string(1, '\0') + ConditionName(Condition2) + GetCondition1Text();
}

bool TFilter::Compare(std::string_view Value, int Condition, std::string_view Pattern) const {
  // The first switch handles conditions judged without the pattern, plus fcEndsWith. fcEndsWith
  // never matches an empty pattern; when case is ignored it compares ASCII only. Blank tests
  // ignore angle brackets, so "<>" counts as blank. A blank value is never an invalid address.
  const bool exact = MatchCase;
  switch (Condition) {
    case fcNone: return true;
    case fcEndsWith:
      if (Pattern.empty()) return false;
      return exact ? TailEquals(Value, Pattern, true) : TailEqualsAscii(Value, Pattern);
    case fcBlank: return StripAngleBrackets(Value).empty();
    case fcNotBlank: return !StripAngleBrackets(Value).empty();
    case fcStartsWithNumber: return !Value.empty() && IsDigitChar(Value[0]);
    case fcMostlyNumbers: return IsMostlyDigits(Value);
    case fcNumeric: return IsAllDigits(Value);
    case fcUppercase: return IsUpperCaseText(Value);
    case fcInvalidAddress: {
      std::string t = Trim(Value);
      return !t.empty() && !IsValidEmailAddress(t);
    }
    default: break;
  }
  // Any other non-text condition matches nothing here; subclasses that use fcPresent or fcMissing
  // decide those before calling Compare.
  if (!IsTextCondition(Condition)) return false;
  // An empty pattern satisfies no text condition but the negations of the
  // two that an empty pattern never satisfies: "Equals" and "Ends with".
  if (Pattern.empty()) return Condition == fcNotEquals || Condition == fcNotEndsWith;
  // MatchCase picks exact or folded comparison. For example, fcStartsWith "Re" matches "RE: hi"
  // only when MatchCase is off.
  switch (Condition) {
    case fcContains: return FindIn(Value, Pattern, 0, exact) != std::string_view::npos;
    case fcContainsWord: return HasWord(Value, Pattern, exact);
    case fcNotContains: return FindIn(Value, Pattern, 0, exact) == std::string_view::npos;
    case fcEquals: return exact ? Value == Pattern : SameFold(Value, Pattern);
    case fcNotEquals: return !(exact ? Value == Pattern : SameFold(Value, Pattern));
    case fcStartsWith: return HeadEquals(Value, Pattern, exact);
    case fcNotStartsWith: return !HeadEquals(Value, Pattern, exact);
    case fcNotEndsWith: return !TailEquals(Value, Pattern, exact);
    default: return false;
  }
}

// Builds a fresh filter of the same class with constructor defaults; nothing of this one is
// copied.
std::unique_ptr<TFilter> TFilter::Create() const { return std::make_unique<TFilter>(); }

// The base kind matches no message; each listed kind overrides this.
bool TFilter::Match(const TEmail&, const TFilterWork&) { return false; }

bool TFilter::Match(TEmail& Email) {
  // A list of its own only prepares the data (it holds no filter, so no
  // shared search either).
  TFilterList scratch;
  // The message is prepared afresh on every call, so this form suits single checks.
  TFilterWork work;
  scratch.PrepareMessage(Email, work);
  bool r = Match(Email, work);
  work.Release();
  return r;
}

std::string TFilter::GetListCaption() const { return GetDescription(); }

std::vector<std::string> TFilter::GetListSubItems() const {
  // The match-case column is filled only when a condition uses a pattern; otherwise it stays as an
  // empty cell, so the action and hit count keep their column positions.
  std::vector<std::string> items;
  if (IsTextCondition(Condition1) || IsTextCondition(Condition2))
    items.push_back(MatchCase ? "Y" : "N");
  else
    items.emplace_back();
  items.push_back(ActionName(Action));
  items.push_back(IntToStr(Hits));
  return items;
}

std::unique_ptr<TFilter> TFilter::CloneReaction() const {
  // Only the reaction is copied (action and complaint target); type, patterns, conditions and
  // flags keep the defaults of a plain TFilter.
  auto f = std::make_unique<TFilter>();
  f->Action = Action;
  f->ComplainTo = ComplainTo;
  return f;
}

bool TFilter::ReadFromStream(const uint8_t* d) {
  // Layout of the 136-byte record: 0 type, 4 ID, 8 flags, 9 origin, 12 update number, 16 action,
  // 17 complaint target, 18 match case, 20 hits, 24 first pattern with its condition at 75, 76
  // second pattern with its condition at 127, 128 compare kind, 129 header kinds. Type, conditions
  // and action are checked before any member changes, so a refused record leaves the filter as it
  // was.
  const int type = d[0];
  const int c1 = d[75], c2 = d[127], action = d[16];
  if (type < FirstListedType || type > LastListedType) return false;
  if (c1 >= FilterConditionCount || c2 >= FilterConditionCount || action >= FilterActionCount) return false;
  FilterType = static_cast<TFilterType>(type);
  // Padding bytes and pattern tails are kept so that writing the record back reproduces them.
  std::copy(d + 1, d + 4, pad1_.begin());
  ID = GetU32(d + 4);
  Flags = d[8];
  Origin = static_cast<TFilterOrigin>(d[9]);
  std::copy(d + 10, d + 12, pad2_.begin());
  UpdateNumber = GetU32(d + 12);
  Action = static_cast<TFilterAction>(action);
  ComplainTo = d[17];
  MatchCase = d[18] != 0;
  pad3_ = d[19];
  Hits = GetU32(d + 20);
  GetPattern(d + 24, Pattern1, tail1_);
  Condition1 = static_cast<TFilterCondition>(c1);
  GetPattern(d + 76, Pattern2, tail2_);
  Condition2 = static_cast<TFilterCondition>(c2);
  CompareKind = d[128];
  HeaderKinds = GetU32(d + 129);
  std::copy(d + 133, d + 136, pad4_.begin());
  return true;
}

void TFilter::WriteToStream(uint8_t* d) const {
  // Writes the same layout ReadFromStream reads, into at least 136 bytes at d. MatchCase is stored
  // as 0 or 1.
  d[0] = static_cast<uint8_t>(FilterType);
  std::copy(pad1_.begin(), pad1_.end(), d + 1);
  PutU32(d + 4, ID);
  d[8] = Flags;
  d[9] = static_cast<uint8_t>(Origin);
  std::copy(pad2_.begin(), pad2_.end(), d + 10);
  PutU32(d + 12, UpdateNumber);
  d[16] = static_cast<uint8_t>(Action);
  d[17] = ComplainTo;
  d[18] = MatchCase ? 1 : 0;
  d[19] = pad3_;
  PutU32(d + 20, Hits);
  PutPattern(d + 24, Pattern1, tail1_);
  d[75] = static_cast<uint8_t>(Condition1);
  PutPattern(d + 76, Pattern2, tail2_);
  d[127] = static_cast<uint8_t>(Condition2);
  d[128] = CompareKind;
  PutU32(d + 129, HeaderKinds);
  std::copy(pad4_.begin(), pad4_.end(), d + 133);
}

// ---- TSenderFilter ----

TSenderFilter::TSenderFilter() {
  // By default the user part is not tested and the domain must end with the pattern, across eight
  // sender-related header kinds, in address mode.
  FilterType = ftSender;
  Condition1 = fcNone;
  Condition2 = fcEndsWith;
  HeaderKinds = KindBit(hkComments) | KindBit(hkErrorsTo) | KindBit(hkFrom) | KindBit(hkMessageId) |
                KindBit(hkReceived) | KindBit(hkReplyTo) | KindBit(hkReturnPath) | KindBit(hkSender);
  SetFlag(ffAddressMode, true);
}

std::unique_ptr<TFilter> TSenderFilter::Create() const { return std::make_unique<TSenderFilter>(); }

std::string TSenderFilter::GetDescription() const {
  // Each half appears only when its condition is not fcNone, and "and" only when both do; with
  // both fcNone the description is empty. Any exception yields the fixed fallback text.
  try {
    std::string s;
    if (Condition1 != fcNone) s += LoadStr(sDescUserName) + LowerConditionName(Condition1) + QuotedPattern(Condition1, Pattern1);
    if (Condition1 != fcNone && Condition2 != fcNone) s += LoadStr(sDescAnd);
    if (Condition2 != fcNone)
      s += LoadStr(sDescDomain) + " " + LowerConditionName(Condition2) + QuotedPattern(Condition2, Pattern2);
    return s;
  } catch (...) {
    return LoadStr(sFallbackSender);
  }
}

std::string TSenderFilter::GetListCaption() const { return GetDescription(); }

bool TSenderFilter::Match(const TEmail&, const TFilterWork& w) {
  // For the number conditions a dotted-quad domain never matches. For "mostly numbers" and
  // "numeric" the last label is dropped before judging.
  auto domainOk = [&](std::string_view d) {
    int c = Condition2;
    if (c == fcStartsWithNumber || c == fcMostlyNumbers || c == fcNumeric) {
      if (IsDottedQuad(d)) return false;
      if (c != fcStartsWithNumber) d = WithoutLastLabel(d);
    }
    return Compare(d, c, Pattern2);
  };
  auto userOk = [&](std::string_view u) { return Compare(u, Condition1, Pattern1); };
  // The kinds looked at, present in the message, in ascending order; with
  // a user condition only the address kinds.
  constexpr THeaderKinds kinds1to20 = ((THeaderKinds(1) << (HeaderKindCount + 1)) - 1) & ~THeaderKinds(1);
  THeaderKinds kinds = HeaderKinds & w.Present & kinds1to20;
  if (Condition1 != fcNone) kinds &= AddressKinds;
  // kinds &= kinds - 1 clears the lowest set bit, and countr_zero gives its index, so kinds are
  // visited in ascending order. The first kind that satisfies the conditions ends the search with
  // true.
  for (; kinds; kinds &= kinds - 1) {
    const int k = std::countr_zero(kinds);
    const THeaderKind kind = static_cast<THeaderKind>(k);
    // To and Cc give one value per address of their last line.
    const bool list = kind == hkTo || kind == hkCc;
    // A single-valued kind is judged on its first user part, or on an empty one when it has none.
    // A user part that fails skips this kind's domain test entirely.
    if (Condition1 != fcNone) {
      const TValueList& users = w.UserParts(k);
      bool ok;
      if (list)
        ok = AnyOrEvery(users, Condition1, userOk);
      else
        ok = userOk(users.empty() ? std::string_view() : users[0]);
      if (!ok) continue;
      if (Condition2 == fcNone) return true;
    }
    // Whether any domain or every domain must satisfy the condition is left to AnyOrEvery.
    if (AnyOrEvery(w.DomainParts(k), Condition2, domainOk)) return true;
  }
  return false;
}

// ---- TFriendFilter ----

TFriendFilter::TFriendFilter() {
  // A friend is matched by exact user and domain, or by domain alone, and is accepted by default.
  FilterType = ftFriend;
  Condition1 = fcEquals;
  Condition2 = fcEndsWith;
  SetFlag(ffAddressMode, true);
  Action = faAccept;
}

std::unique_ptr<TFilter> TFriendFilter::Create() const { return std::make_unique<TFriendFilter>(); }

std::string TFriendFilter::GetDescription() const {
  // A mailing list shows user@domain when a user is set, otherwise the domain alone. Failures fall
  // back to a fixed text.
  try {
    if (IsMailingList())
      return LoadStr(sDescMailingList) + (Condition1 != fcNone ? Pattern1 + "@" + Pattern2 : Pattern2) + "'";
    if (Condition1 != fcNone) return LoadStr(sDescUserIs) + Pattern1 + "@" + Pattern2 + "'";
    return LoadStr(sDescDomainIs) + Pattern2 + "'";
  } catch (...) {
    return LoadStr(sFallbackFriend);
  }
}

std::string TFriendFilter::GetListCaption() const {
  std::string head = IsMailingList()           ? LoadStr(sCaptionMailingList)
                     : Condition1 != fcNone     ? LoadStr(sCaptionUser)
                                                : LoadStr(sCaptionEveryoneAt);
  return head + " '" + (Condition1 != fcNone ? Pattern1 + "@" + Pattern2 : Pattern2) + "'";
}

bool TFriendFilter::MatchesAddress(std::string_view Address) const {
  if (Address.empty() || Pattern2.empty()) return false;
  auto same = [&](std::string_view a, std::string_view b) { return MatchCase ? a == b : SameText(a, b); };
  if (Condition1 != fcNone) {
    // The address is Pattern1 + "@" + Pattern2.
    const size_t user = Pattern1.size();
    if (user == 0 || Address.size() != user + 1 + Pattern2.size() || Address[user] != '@') return false;
    return same(Address.substr(0, user), Pattern1) && same(Address.substr(user + 1), Pattern2);
  }
  // The same domain or a sub-domain of it: "evilbank.com" is no friend of
  // "bank.com".
  std::string_view domain = AddressDomainPartView(Address);
  // For "mail.bank.com" (13 characters) against "bank.com" (8), the character at 13 − 8 − 1 = 4 is
  // '.', so it matches. "evilbank.com" has 'l' at index 3 and does not.
  if (same(domain, Pattern2)) return true;
  return domain.size() > Pattern2.size() && domain[domain.size() - Pattern2.size() - 1] == '.' &&
         same(domain.substr(domain.size() - Pattern2.size()), Pattern2);
}

bool TFriendFilter::Match(const TEmail&, const TFilterWork& w) {
  // The sender is checked first; only a mailing-list filter also accepts a message by its To
  // address.
  if (MatchesAddress(w.FromAddress())) return true;
  return IsMailingList() && MatchesAddress(w.ToAddress());
}

// ---- TSubjectFilter ----

TSubjectFilter::TSubjectFilter() {
  FilterType = ftSubject;
  Condition1 = fcContains;
}

std::unique_ptr<TFilter> TSubjectFilter::Create() const { return std::make_unique<TSubjectFilter>(); }

std::string TSubjectFilter::GetDescription() const {
  try {
    return LoadStr(sDescSubject) + TFilter::GetDescription();
  } catch (...) {
    return LoadStr(sFallbackSubject);
  }
}

std::string TSubjectFilter::GetKeyText() const { return Pattern1; }

std::string TSubjectFilter::GetListCaption() const {
  return ConditionName(Condition1) + (IsTextCondition(Condition1) ? " '" + Pattern1 + "'" : std::string());
}

bool TSubjectFilter::Match(const TEmail&, const TFilterWork& w) {
  // Present and missing depend only on whether there is a Subject. Every other condition needs
  // one, so a message without a subject matches no "Does not contain" either.
  if (Condition1 == fcPresent) return w.HasSubject;
  if (Condition1 == fcMissing) return !w.HasSubject;
  return w.HasSubject && Compare(w.Subject, Condition1, Pattern1);
}

// ---- TTextFilter ----

TTextFilter::TTextFilter() {
  FilterType = ftText;
  Condition1 = fcContainsWord;
}

std::unique_ptr<TFilter> TTextFilter::Create() const { return std::make_unique<TTextFilter>(); }

std::string TTextFilter::GetDescription() const {
  try {
    return LoadStr(sDescMessageText) + TFilter::GetDescription();
  } catch (...) {
    return LoadStr(sFallbackText);
  }
}

std::string TTextFilter::GetKeyText() const { return Pattern1; }

std::string TTextFilter::GetListCaption() const {
  return ConditionName(Condition1) + (IsTextCondition(Condition1) ? " '" + Pattern1 + "'" : std::string());
}

// Always compares exactly. Match passes the lower-case texts and a folded pattern when case is
// ignored. An empty pattern never satisfies "Does not contain", and conditions other than these
// five match nothing.
bool TTextFilter::Compare(std::string_view Value, int Condition, std::string_view Pattern) const {
  switch (Condition) {
    case fcContains: return FindIn(Value, Pattern, 0, true) != std::string_view::npos;
    case fcContainsWord: return HasWord(Value, Pattern, true);
    case fcNotContains: return !Pattern.empty() && FindIn(Value, Pattern, 0, true) == std::string_view::npos;
    case fcBlank: return Value.empty();
    case fcUppercase: return IsUpperCaseText(Value);
    default: return false;
  }
}

bool TTextFilter::Match(const TEmail&, const TFilterWork& w) {
  // A body that was not fetched is not judged at all: an empty text must
  // not satisfy "Does not contain" or "Is blank".
  if (!w.HasTexts) return false;
  const int c = Condition1;
  // Texts 0 to 2 are used when case matters, and texts 3 to 5 (their lower-case forms) when it is
  // ignored.
  const int first = MatchCase ? 0 : 3;
  if (c == fcContains || c == fcContainsWord || c == fcNotContains) {
    if (Pattern1.empty()) return false;
    const std::vector<uint16_t>& hits = w.PatternHits();
    // The shared hit table is used only when this filter was given a slot in the current index
    // generation and the slot is in range. Bit t means text t contains the pattern, and bit 8 + t
    // that it contains it as a word. For example, 0x0201 means text 0 contains it and text 1 has
    // it as a word.
    const bool indexed = indexSlot_ >= 0 && indexGeneration_ == w.IndexGeneration() &&
                         static_cast<size_t>(indexSlot_) < hits.size();
    std::string lowered;
    std::string_view pattern = Pattern1;
    // The pattern is folded once per call; lowered holds the storage, so the view stays valid
    // inside the lambdas.
    if (!indexed && !MatchCase) pattern = lowered = FoldedCopy(Pattern1);
    auto contains = [&](int t) {
      if (indexed) return ((hits[static_cast<size_t>(indexSlot_)] >> t) & 1) != 0;
      return Compare(w.Text(t), fcContains, pattern);
    };
    auto word = [&](int t) {
      if (indexed) return ((hits[static_cast<size_t>(indexSlot_)] >> (8 + t)) & 1) != 0;
      return Compare(w.Text(t), fcContainsWord, pattern);
    };
    if (c == fcNotContains) {
      // Only when none of the texts holds the pattern: the raw text of an
      // encoded body never does.
      for (int t = first; t < first + 3; ++t)
        if (contains(t)) return false;
      return true;
    }
    for (int t = first; t < first + 3; ++t)
      if (c == fcContains ? contains(t) : word(t)) return true;
    return false;
  }
  if (c == fcBlank) {
    // Any one of the three texts being empty is enough.
    for (int t = first; t < first + 3; ++t)
      if (w.Text(t).empty()) return true;
    return false;
  }
  // Judged on the texts as written: their lower-case forms never are.
  if (c == fcUppercase) return w.TextIsUpperCase();
  return false;
}

// ---- TCountryFilter ----

TCountryFilter::TCountryFilter() {
  FilterType = ftCountry;
  // A country filter kills by default.
  Action = faKill;
}

std::unique_ptr<TFilter> TCountryFilter::Create() const { return std::make_unique<TCountryFilter>(); }

std::string TCountryFilter::GetDescription() const { return LoadStr(sDescSentFrom) + Pattern1; }

std::string TCountryFilter::GetListCaption() const { return GetDescription(); }

bool TCountryFilter::Match(const TEmail&, const TFilterWork& w) {
  const TLandInfo* countries = w.Countries;
  if (!countries) return false;
  // Every country filter gives the same answer for one message: it is
  // looked up once.
  if (w.CountryIndex == -2) {
    w.CountryIndex = -1;
    std::vector<size_t> blocked;
    for (size_t i = 0; i < countries->Count(); ++i)
      if (countries->GetChecked(i) && !(*countries)[i].empty()) blocked.push_back(i);
    for (int k : {int(hkReceived), int(hkFrom)}) {
      for (std::string_view domain : w.DomainParts(k)) {
        for (size_t i : blocked) {
          const std::string& code = (*countries)[i];
          if (domain.size() <= code.size()) continue;
          if (domain[domain.size() - code.size() - 1] != '.' || !TailEqualsAscii(domain, code)) continue;
          w.CountryIndex = static_cast<int>(i);
          break;
        }
        if (w.CountryIndex >= 0) break;
      }
      if (w.CountryIndex >= 0) break;
    }
  }
  if (w.CountryIndex < 0) return false;
  const size_t i = static_cast<size_t>(w.CountryIndex);
  // On a match the filter's own Pattern1 becomes the country's name, or its code when no name is
  // listed, so the description reports the country found.
  SetPattern1(i < countries->Names.Count() ? countries->Names[i] : (*countries)[i]);
  return true;
}

// ---- THeaderFilter ----

THeaderFilter::THeaderFilter() {
  FilterType = ftHeader;
  Condition1 = fcContains;
}

std::unique_ptr<TFilter> THeaderFilter::Create() const { return std::make_unique<THeaderFilter>(); }

// The compared value is shown as another header kind's name, as the own-names wording, or as the
// quoted second pattern, in that order of precedence. Failures fall back to a fixed text.
std::string THeaderFilter::GetDescription() const {
  try {
    std::string s = "'" + Pattern1 + "' " + LowerConditionName(Condition1);
    if (IsTextCondition(Condition1)) {
      if (CompareKind != 0)
        s += " '" + HeaderKindName(CompareKind) + "'";
      else if (HasFlag(ffOwnNames))
        s += " " + LoadStr(Pattern2 == kOwnUserToken ? sDescAnyUserName : sDescAnyDomainName);
      else
        s += QuotedPattern(Condition1, Pattern2);
    }
    return s;
  } catch (...) {
    return LoadStr(sFallbackHeader);
  }
}

std::string THeaderFilter::GetKeyText() const { return Pattern2; }

std::string THeaderFilter::GetCondition1Text() const {
  // Control bytes 0x02 and 0x01 mark whether a pattern or a condition name follows the header
  // name.
  if (IsTextCondition(Condition1)) return Pattern1 + '\x02' + Pattern2;
  return Pattern1 + '\x01' + ConditionName(Condition1);
}

std::string THeaderFilter::GetCondition2Text() const {
  if (!IsTextCondition(Condition1)) return std::string(1, '\0') + ConditionName(Condition1);
  return Pattern2;
}

std::string THeaderFilter::GetListCaption() const { return GetDescription(); }

// Present and missing are decided before anything else. Every other condition compares the line
// values of header Pattern1 with one value or with the user's own names.
bool THeaderFilter::Match(const TEmail& Email, const TFilterWork& w) {
  const THeaders& h = Email.Headers;
  // A name with a colon in it can only be found by the header list itself.
  const bool indexed = Pattern1.find(':') == std::string::npos;
  size_t lineCount = 0;
  const TFilterWork::TLine* lines = indexed ? w.LinesNamed(Pattern1, lineCount) : nullptr;
  if (Condition1 == fcPresent) return indexed ? lineCount != 0 : h.Exists(Pattern1);
  if (Condition1 == fcMissing) return indexed ? lineCount == 0 : !h.Exists(Pattern1);
  // The values compared with: one, or the user's own names.
  std::string_view withOne;
  std::string registrable;
  bool ownNames = false;
  const TStringList* names = nullptr;
  if (CompareKind != 0) {
    // The value compared with is the last line of CompareKind, optionally reduced to its address,
    // then to its registrable domain or user part. With no such line the filter does not match.
    int i = w.LastLineOfKind(CompareKind);
    if (i < 0) return false;
    withOne = h.ValueView(i);
    if (HasFlag(ffAddressMode)) withOne = ExtractEmailAddressView(withOne);
    if (HasFlag(ffRegistrable)) {
      registrable = RegistrableDomain(withOne);
      withOne = registrable;
    } else if (HasFlag(ffUserPart)) {
      withOne = AddressUserPartView(withOne);
    }
  } else if (HasFlag(ffOwnNames)) {
    ownNames = true;
    // Pattern2 chooses which list of own names is used: the user token selects user names,
    // anything else domain names.
    names = Pattern2 == kOwnUserToken ? OwnUserNames() : OwnDomainNames();
  } else {
    withOne = Pattern2;
  }
  auto holds = [&](std::string_view v) {
    if (!ownNames) return Compare(v, Condition1, withOne);
    // With no names, a condition that must hold for every one holds.
    if (!names) return IsNegativeCondition(Condition1);
    return AnyOrEvery(*names, Condition1, [&](std::string_view p) { return Compare(v, Condition1, p); });
  };
  // The line values.
  if (HasFlag(ffAddressMode)) {
    // A header name of no gathered kind clears ffAddressMode on the filter itself, so later calls
    // go straight to the line values.
    const THeaderKind kind = HeaderKindOf(Pattern1);
    if (kind != hkNone && HasKind(GatheredKinds, kind)) {
      const bool user = HasFlag(ffUserPart);
      // For the number conditions on whole values, the last label is dropped before judging, as
      // the sender filter does.
      const bool numbers = !user && (Condition1 == fcMostlyNumbers || Condition1 == fcNumeric);
      // The values GetKindValues gives: an absent header of a single-valued
      // kind is one empty value (so "From" "Does not equal" "Reply-To"
      // holds for a message with a Reply-To and no From); To, Cc and
      // Received give none.
      const bool listKind = kind == hkTo || kind == hkCc || kind == hkReceived;
      const TValueList& values = !HasKind(w.Present, kind) ? (listKind ? kNoValues : kOneEmptyValue)
                                 : user                    ? w.UserParts(kind)
                                                           : w.Values(kind);
      if (values.empty()) return false;
      return AnyOrEvery(values, Condition1, [&](std::string_view v) { return holds(numbers ? WithoutLastLabel(v) : v); });
    }
    SetFlag(ffAddressMode, false);
  }
  // Lines from the work's name index are judged directly; no lines means no match, even for a
  // negative condition.
  if (indexed) {
    if (lineCount == 0) return false;
    return AnyOrEvery(std::span(lines, lineCount), Condition1,
                      [&](const TFilterWork::TLine& l) { return holds(l.Value); });
  }
  std::vector<std::string> values;
  // A name containing a colon is looked up through the header list, and its values are copied
  // before being judged.
  for (int i = h.IndexOfName(Pattern1); i >= 0; i = h.IndexOfFrom(Pattern1, i - 1)) values.push_back(h.GetValue(i));
  if (values.empty()) return false;
  return AnyOrEvery(values, Condition1, holds);
}

// ---- TNotAFriend ----

TNotAFriend::TNotAFriend() {
  // This type has no listed kind and kills by default.
  FilterType = ftNone;
  Action = faKill;
}

std::string TNotAFriend::GetDescription() const { return LoadStr(sDescNotAFriend); }

std::unique_ptr<TFilter> TNotAFriend::Create() const { return std::make_unique<TNotAFriend>(); }

// Gives a fresh filter for a record's type byte; an unknown type gives the base TFilter, whose
// Match never succeeds.
std::unique_ptr<TFilter> FilterClassOfType(int Type) {
  switch (Type) {
    case ftSender: return std::make_unique<TSenderFilter>();
    case ftFriend: return std::make_unique<TFriendFilter>();
    case ftSubject: return std::make_unique<TSubjectFilter>();
    case ftText: return std::make_unique<TTextFilter>();
    case ftCountry: return std::make_unique<TCountryFilter>();
    case ftHeader: return std::make_unique<THeaderFilter>();
    default: return std::make_unique<TFilter>();
  }
}

}  // namespace sievra
