// The per-message work data of the filters, each part computed when a
// filter first asks for it.
#include <algorithm>
#include <string>

#include "core/FilterShared.h"
#include "core/FilterText.h"
#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/SvcString.h"

namespace sievra {

using filtershared::kNoValues;
using filtershared::TNameLess;
using filtertext::BareAddress;
using filtertext::FoldInto;

namespace {

// The shared empty text that Text returns for an index outside 0..5, so callers always get a
// reference.
const std::string kNoText;

// Stored texts larger than this are given back after a message instead of
// being kept for the next one.
constexpr size_t kKeptTextCapacity = 1 << 20;

}  // namespace

// Values, UserParts and DomainParts share one Gather per kind, so the three lists of a kind stay
// index-aligned: the user and domain parts at i belong to the value at i.
const TValueList& TFilterWork::Values(int Kind) const {
  if (Kind < 1 || Kind > HeaderKindCount) return kNoValues;
  Gather(Kind);
  return values_[static_cast<size_t>(Kind)];
}

const TValueList& TFilterWork::UserParts(int Kind) const {
  if (Kind < 1 || Kind > HeaderKindCount) return kNoValues;
  Gather(Kind);
  return users_[static_cast<size_t>(Kind)];
}

const TValueList& TFilterWork::DomainParts(int Kind) const {
  if (Kind < 1 || Kind > HeaderKindCount) return kNoValues;
  Gather(Kind);
  return domains_[static_cast<size_t>(Kind)];
}

void TFilterWork::Gather(int Kind) const {
  // The kind is marked gathered before the checks below, so a kind that is absent or not wanted is
  // not looked at again for this message.
  const THeaderKinds bit = THeaderKinds(1) << Kind;
  if (gathered_ & bit) return;
  gathered_ |= bit;
  // With no message, a kind outside GatheredKinds, or a kind absent from the message, the three
  // lists stay empty.
  if (!email_ || !(GatheredKinds & bit) || !(Present & bit)) return;
  const THeaders& h = email_->Headers;
  const size_t k = static_cast<size_t>(Kind);
  TValueList& values = values_[k];
  if (Kind == hkReceived) {
    // Received takes values from every Received line, in the order of received_; the other kinds
    // read only the last line of their kind.
    for (int i : received_) h.ParseReceivedViews(i, values, true);
  } else {
    h.AddKindValueViews(static_cast<THeaderKind>(Kind), lastOfKind_[k], values, true);
  }
  for (std::string_view v : values) {
    std::string_view a = BareAddress(v);
    users_[k].push_back(AddressUserPartView(a));
    domains_[k].push_back(AddressDomainPartView(a));
  }
}

std::string_view TFilterWork::FromAddress() const {
  if (!HasKind(Present, hkFrom)) return {};
  const TValueList& v = Values(hkFrom);
  // The first value gathered for From, or empty when it yields none.
  return v.empty() ? std::string_view() : v[0];
}

std::string_view TFilterWork::ToAddress() const {
  if (!toDone_) {
    toDone_ = true;
    if (email_ && HasKind(Present, hkTo)) to_ = ExtractEmailAddressView(email_->Headers.ValueView(lastOfKind_[hkTo]));
  }
  return to_;
}

const TFilterWork::TLine* TFilterWork::LinesNamed(std::string_view Name, size_t& Count) const {
  // equal_range needs lines_ sorted by TNameLess (length, then case-insensitive). Count receives
  // the number of lines with that name, and the result is null when there are none.
  auto range = std::equal_range(lines_.begin(), lines_.end(), TLine{Name, {}}, TNameLess());
  Count = static_cast<size_t>(range.second - range.first);
  return Count ? &*range.first : nullptr;
}

const std::string& TFilterWork::Text(int Index) const {
  // Indexes 0..2 are the texts as made and 3..5 their lower case; the first request for any of
  // them makes all three texts.
  if (Index < 0 || Index > 5) return kNoText;
  if (!textsDone_ && list_) list_->MakeTexts(*this);
  if (Index >= 3) MakeLower(Index - 3);
  return texts_[static_cast<size_t>(Index)];
}

void TFilterWork::MakeLower(int T) const {
  const size_t t = static_cast<size_t>(T);
  if (lowerDone_[t]) return;
  lowerDone_[t] = true;
  // A text known to equal the one before it copies that text's lower case, made first by the
  // recursion, instead of folding its own. This requires sameLower_[0] to be false.
  if (sameLower_[t]) {
    MakeLower(T - 1);
    texts_[3 + t] = texts_[2 + t];
  } else {
    FoldInto(texts_[t], texts_[3 + t]);
  }
}

bool TFilterWork::TextIsUpperCase() const {
  // upperCase_ is -1 for not yet known, 0 for no and 1 for yes; the loop stops at the first
  // upper-case text.
  if (upperCase_ < 0) {
    upperCase_ = 0;
    for (int t = 0; t < 3 && !upperCase_; ++t)
      if (IsUpperCaseText(Text(t))) upperCase_ = 1;
  }
  return upperCase_ == 1;
}

const std::vector<uint16_t>& TFilterWork::PatternHits() const {
  if (!textsDone_ && list_) list_->MakeTexts(*this);
  return hits_;
}

uint64_t TFilterWork::IndexGeneration() const {
  if (!textsDone_ && list_) list_->MakeTexts(*this);
  return generation_;
}

void TFilterWork::ForgetPatternHits() {
  if (!textsDone_ && list_) list_->MakeTexts(*this);
  // Index generations start at 1, so 0 matches no filter's, and the filters then compare the texts
  // directly.
  generation_ = 0;
}

void TFilterWork::Complete() const {
  // Computes every lazy part now, so nothing is left to compute while something else runs.
  for (int k = 1; k <= HeaderKindCount; ++k) Gather(k);
  ToAddress();
  if (!textsDone_ && list_) list_->MakeTexts(*this);
}

void TFilterWork::Release() {
  Present = 0;
  HasSubject = false;
  Subject = {};
  HasTexts = false;
  Countries = nullptr;
  CountryIndex = -2;
  email_ = nullptr;
  list_ = nullptr;
  lines_.clear();
  lastOfKind_.fill(-1);
  received_.clear();
  // Kinds never gathered were left empty, so only the gathered ones need clearing.
  for (int k = 0; k <= HeaderKindCount; ++k)
    if (gathered_ & (THeaderKinds(1) << k)) {
      values_[static_cast<size_t>(k)].clear();
      users_[static_cast<size_t>(k)].clear();
      domains_[static_cast<size_t>(k)].clear();
    }
  gathered_ = 0;
  toDone_ = false;
  to_ = {};
  textsDone_ = false;
  sameLower_ = {false, false, false};
  lowerDone_ = {false, false, false};
  upperCase_ = -1;
  // Text buffers are kept for the next message, except those above kKeptTextCapacity, which are
  // freed.
  for (auto& t : texts_) {
    if (t.capacity() > kKeptTextCapacity)
      std::string().swap(t);
    else
      t.clear();
  }
  hits_.clear();
  generation_ = 0;
}

}  // namespace sievra
