// The list of the user's filters, its file "Filters.dat", and the
// classification of one message.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/Countries.h"
#include "core/FilterPatterns.h"
#include "core/FilterShared.h"
#include "core/FilterText.h"
#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Exceptions.h"
#include "rtl/Platform.h"
#include "rtl/SysUtils.h"

namespace sievra {

using filtershared::GetU32;
using filtershared::kOwnUserToken;
using filtershared::PutU32;
using filtershared::TNameLess;
using filtertext::JoinInto;
using filtertext::NormaliseInto;

namespace {

// Points at the list that last loaded with countries; only that list's destructor clears it, and
// PrepareMessage falls back on its country table.
TFilterList* gMainList = nullptr;

// Bit t of the returned mask enables filter type t; with no settings the mask is 254, which has
// bits 1 to 7 set and bit 0 clear.
uint8_t ActiveTypes() {
  const TSettings* s = ProgramSettings();
  return s ? s->ActiveFilters : 254;
}

// Only types 0 to 7 fit the eight-bit mask, so any other type, or a negative one, is never active.
bool TypeActive(int type) { return type >= 0 && type < 8 && ((ActiveTypes() >> type) & 1); }

// Without settings this is false, so every sender is filtered normally.
bool FriendsOnly() {
  const TSettings* s = ProgramSettings();
  return s && s->AcceptFriendsOnly;
}

}  // namespace

// Null until a list loads with countries, and null again once that list is destroyed.
TFilterList* MainFilterList() { return gMainList; }

// ---- TFilterList ----

TFilterList::TFilterList() : deMime_(std::make_unique<TDeMIME>()), textIndex_(std::make_unique<TTextPatternIndex>()) {
  // Text filters search readable text, not markup.
  deMime_->ConvertHtml = true;
}

// The global pointer is cleared only when it is this list, so a pointer to another list survives.
TFilterList::~TFilterList() {
  if (gMainList == this) gMainList = nullptr;
}

// Searches by identity, not by contents; -1 when the filter is not owned by this list.
int TFilterList::IndexOf(const TFilter* Filter) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Filter) return static_cast<int>(i);
  return -1;
}

// The type lists hold non-owning pointers into items_; a type outside the listed range gets a
// shared empty vector, so callers can loop over the result without a range check.
const std::vector<TFilter*>& TFilterList::TypeList(int Type) const {
  static const std::vector<TFilter*> none;
  return Type >= FirstListedType && Type <= LastListedType ? typeLists_[static_cast<size_t>(Type)] : none;
}

// Must run before the owning pointer is erased from items_, or the type list keeps a pointer to a
// destroyed filter.
void TFilterList::RemoveFromTypeList(TFilter* Filter) {
  int t = Filter->FilterType;
  if (t < FirstListedType || t > LastListedType) return;
  auto& l = typeLists_[static_cast<size_t>(t)];
  l.erase(std::remove(l.begin(), l.end(), Filter), l.end());
}

// An empty list counts as ordered again, and Current is dropped because it points into items_;
// NextID is left as it is.
void TFilterList::Clear() {
  for (auto& l : typeLists_) l.clear();
  items_.clear();
  unordered_ = false;
  Current = nullptr;
}

// Used while loading: keeps file order, assigns no ID and leaves Modified alone; a type lower than
// the one before it flags the list as unordered, so Add then scans from the front.
void TFilterList::AppendLoaded(std::unique_ptr<TFilter> Filter) {
  int t = Filter->FilterType;
  if (t >= FirstListedType && t <= LastListedType) typeLists_[static_cast<size_t>(t)].push_back(Filter.get());
  if (!items_.empty() && items_.back()->FilterType > t) unordered_ = true;
  items_.push_back(std::move(Filter));
}

// Gives the filter the next ID of its type and inserts it after every filter of its type or a
// lower one, returning its index. Example: types [1,1,3,5], adding type 3: at starts at 4,
// items_[3] is 5 > 3 so at becomes 3, items_[2] is 3 so the scan stops and the filter goes in at
// 3.
int TFilterList::Add(std::unique_ptr<TFilter> Filter) {
  const int t = Filter->FilterType;
  if (t >= 0 && t < FilterTypeSlots) {
    // NextID holds the highest ID issued so far: with NextID 7 the filter gets 8 and NextID
    // becomes 8.
    Filter->ID = NextID[static_cast<size_t>(t)] + 1;
    ++NextID[static_cast<size_t>(t)];
  }
  // Before the first filter of a later type. A list in type order finds
  // the place from the end, so a filter of the last type present (a
  // friend, an update's sender filter) is appended without a scan.
  size_t at = items_.size();
  if (!unordered_) {
    while (at > 0 && items_[at - 1]->FilterType > t) --at;
  } else {
    // Unordered list: the first filter of a higher type from the front marks the place, or the end
    // when there is none.
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]->FilterType > t) {
        at = i;
        break;
      }
  }
  TFilter* raw = Filter.get();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(Filter));
  // The type list always gets the filter at its end, wherever it went in items_.
  if (t >= FirstListedType && t <= LastListedType) typeLists_[static_cast<size_t>(t)].push_back(raw);
  // Add marks the list modified but never saves, even under AutoSave.
  Modified = true;
  return static_cast<int>(at);
}

// The index is unused; the whole list is saved when AutoSave is on.
void TFilterList::Changed(int Index) {
  (void)Index;
  Modified = true;
  if (AutoSave) Save();
}

// An out-of-range index throws before anything changes. A failing save under AutoSave is reported
// with the same error, although the filter is already gone from memory.
void TFilterList::Delete(int Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= items_.size()) throw Exception(sUnableToDeleteFilter);
  TFilter* f = items_[static_cast<size_t>(Index)].get();
  if (Current == f) Current = nullptr;
  RemoveFromTypeList(f);
  items_.erase(items_.begin() + Index);
  Modified = true;
  if (AutoSave) {
    try {
      Save();
    } catch (const std::exception&) {
      throw Exception(sUnableToDeleteFilter);
    }
  }
}

// Taken by value because it is sorted; duplicates are removed, and out-of-range indexes are
// skipped without an error.
void TFilterList::DeleteMany(std::vector<int> Indexes) {
  std::sort(Indexes.begin(), Indexes.end());
  Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
  // Each list is passed once, whatever the number of filters deleted.
  std::unordered_set<const TFilter*> doomed;
  doomed.reserve(Indexes.size());
  for (int i : Indexes) {
    if (i < 0 || static_cast<size_t>(i) >= items_.size()) continue;
    TFilter* f = items_[static_cast<size_t>(i)].get();
    if (Current == f) Current = nullptr;
    doomed.insert(f);
  }
  // No valid index: nothing is marked modified or saved.
  if (doomed.empty()) return;
  // remove_if keeps the order of the filters that stay, in the type lists and in items_.
  for (auto& l : typeLists_)
    l.erase(std::remove_if(l.begin(), l.end(), [&](const TFilter* f) { return doomed.count(f) != 0; }), l.end());
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& f) { return doomed.count(f.get()) != 0; }),
               items_.end());
  Modified = true;
  if (AutoSave) Save();
}

// Walks from the end so that erasing never shifts an index still to be visited; under AutoSave it
// saves even when no filter matched.
void TFilterList::DeleteByUpdate(uint32_t UpdateNumber) {
  bool any = false;
  for (size_t i = items_.size(); i-- > 0;) {
    TFilter* f = items_[i].get();
    if (f->UpdateNumber != UpdateNumber) continue;
    if (Current == f) Current = nullptr;
    RemoveFromTypeList(f);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    any = true;
  }
  if (any) Modified = true;
  if (AutoSave) Save();
}

// Origins is a mask with bit o for origin o; filters with an origin of 32 or more are never
// counted.
int TFilterList::CountOfType(int Type, uint32_t Origins) const {
  int n = 0;
  for (const TFilter* f : TypeList(Type))
    if (f->Origin < 32 && ((Origins >> f->Origin) & 1)) ++n;
  return n;
}

// Relies on items_ being grouped by type: only the first run of Type is searched. With fewer than
// N+1 matches it returns the index just past that run, for example the index of the first
// higher-typed filter, or Count() when none follows.
int TFilterList::IndexOfNth(int N, int Type, uint32_t Origins) const {
  int seen = 0;
  size_t i = 0;
  while (i < items_.size() && items_[i]->FilterType < Type) ++i;
  for (; i < items_.size() && items_[i]->FilterType == Type; ++i) {
    const TFilter* f = items_[i].get();
    if (f->Origin < 32 && ((Origins >> f->Origin) & 1)) {
      if (seen == N) return static_cast<int>(i);
      ++seen;
    }
  }
  return static_cast<int>(i);
}

// List is emptied first, so a type with no matches leaves it empty.
void TFilterList::GetFiltersOfType(int Type, uint32_t Origins, std::vector<TFilter*>& List) const {
  List.clear();
  for (TFilter* f : TypeList(Type))
    if (f->Origin < 32 && ((Origins >> f->Origin) & 1)) List.push_back(f);
}

// Only listed types are searched; any other type returns null.
TFilter* TFilterList::FindById(int Type, uint32_t ID) const {
  for (TFilter* f : TypeList(Type))
    if (f->ID == ID) return f;
  return nullptr;
}

// N counts System filters across all types in list order; null when there are N or fewer.
TFilter* TFilterList::SystemFilter(int N) const {
  int seen = 0;
  for (const auto& f : items_)
    if (f->Origin == foSystem) {
      if (seen == N) return f.get();
      ++seen;
    }
  return nullptr;
}

int TFilterList::SystemCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& f) { return f->Origin == foSystem; }));
}

// Filter itself is skipped by address, so a filter in the list never finds itself. Only the low
// seven bits of Flags are compared, HeaderKinds only for friends, and the first match in list
// order is returned.
bool TFilterList::FindSimilar(const TFilter& Filter, int& Index) const {
  Index = -1;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TFilter& f = *items_[i];
    if (&f == &Filter || f.FilterType != Filter.FilterType) continue;
    if ((f.Flags & 0x7f) != (Filter.Flags & 0x7f) || f.MatchCase != Filter.MatchCase) continue;
    if (f.Pattern1 != Filter.Pattern1 || f.Condition1 != Filter.Condition1 || f.Pattern2 != Filter.Pattern2 ||
        f.Condition2 != Filter.Condition2 || f.CompareKind != Filter.CompareKind)
      continue;
    if (f.FilterType == ftFriend && f.HeaderKinds != Filter.HeaderKinds) continue;
    Index = static_cast<int>(i);
    return true;
  }
  return false;
}

// Keys are computed when a filter is inserted: a filter whose compared fields change must be
// erased before the change and inserted after it, or it stays under its old key.
TSimilarIndex::TSimilarIndex(const TFilterList& List) {
  map_.reserve(List.Count());
  for (size_t i = 0; i < List.Count(); ++i) Insert(List[i]);
}

std::string TSimilarIndex::Key(const TFilter& f) {
  // The fields FindSimilar compares, in a fixed layout of bytes (the first
  // pattern's length before it), so that no two lists of fields give one key.
  std::string k;
  k.reserve(f.Pattern1.size() + f.Pattern2.size() + 24);
  auto put32 = [&k](uint32_t v) {
    // Four bytes, lowest first, so every number takes a fixed width.
    for (int i = 0; i < 4; ++i) k += static_cast<char>(v >> (8 * i) & 0xff);
  };
  put32(static_cast<uint32_t>(f.FilterType));
  k += static_cast<char>(f.Flags & 0x7f);
  k += f.MatchCase ? '1' : '0';
  put32(static_cast<uint32_t>(f.Condition1));
  put32(static_cast<uint32_t>(f.Condition2));
  k += static_cast<char>(f.CompareKind);
  // Zero for every non-friend, matching FindSimilar, which compares HeaderKinds only for friends.
  put32(f.FilterType == ftFriend ? f.HeaderKinds : 0);
  // The length separates the two patterns: "ab" then "c" stores length 2, "a" then "bc" stores
  // length 1, so the keys differ.
  put32(static_cast<uint32_t>(f.Pattern1.size()));
  k += f.Pattern1;
  k += f.Pattern2;
  return k;
}

// Skips Filter itself, so looking up an indexed filter returns another one with the same key, or
// null.
TFilter* TSimilarIndex::Find(const TFilter& Filter) const {
  auto it = map_.find(Key(Filter));
  if (it == map_.end()) return nullptr;
  for (TFilter* f : it->second)
    if (f != &Filter) return f;
  return nullptr;
}

void TSimilarIndex::Insert(TFilter* Filter) { map_[Key(*Filter)].push_back(Filter); }

void TSimilarIndex::Erase(const TFilter* Filter) {
  auto it = map_.find(Key(*Filter));
  if (it == map_.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), Filter), v.end());
  // Empty buckets are removed so the map holds only keys that still have filters.
  if (v.empty()) map_.erase(it);
}

// Saves whatever AutoSave says; an exception from Save reaches the caller after the change is
// already made in memory.
void TFilterList::SetAllRecipients(TComplainSet Recipients) {
  for (auto& f : items_) f->ComplainTo = Recipients;
  Modified = true;
  Save();
}

// Indexes outside the list are skipped; only Action and ComplainTo are copied from Source.
void TFilterList::SetReactionMany(const std::vector<int>& Indexes, const TFilter& Source) {
  for (int i : Indexes)
    if (i >= 0 && static_cast<size_t>(i) < items_.size()) {
      items_[static_cast<size_t>(i)]->Action = Source.Action;
      items_[static_cast<size_t>(i)]->ComplainTo = Source.ComplainTo;
    }
  Modified = true;
  Save();
}

// Unsaved changes to the country table count as well.
bool TFilterList::IsModified() const { return Modified || (Countries && Countries->Modified); }

// Ignored with no table or an out-of-range index; otherwise the table is saved at once.
void TFilterList::SetCountryChecked(int Index, bool Value) {
  if (!Countries || Index < 0 || static_cast<size_t>(Index) >= Countries->Count()) return;
  Countries->SetChecked(static_cast<size_t>(Index), Value);
  Countries->Save();
}

// Adds the six System filters: the automatic-reply marker, the country filter and four header
// filters. Each is given a fixed ID after Add, which still advances NextID of its type.
void TFilterList::AddSystemFilters() {
  auto add = [&](std::unique_ptr<TFilter> f, uint32_t id) {
    f->Origin = foSystem;
    TFilter* raw = f.get();
    Add(std::move(f));
    raw->ID = id;
  };
  {
    auto f = std::make_unique<TTextFilter>();
    // Pre-pass filters run in Decide before any reaction pass; a match on this marker makes the
    // message an automatic reply.
    f->SetFlag(ffPrePass, true);
    f->Condition1 = fcContains;
    f->SetPattern1(AutoReplyMarker);
    add(std::move(f), 1);
  }
  add(std::make_unique<TCountryFilter>(), 1);
  {
    auto f = std::make_unique<THeaderFilter>();
    f->SetPattern1("From");
    f->Condition1 = fcInvalidAddress;
    f->SetFlag(ffAddressMode, true);
    add(std::move(f), 1);
  }
  {
    auto f = std::make_unique<THeaderFilter>();
    f->SetPattern1("From");
    f->CompareKind = hkReplyTo;
    f->Condition1 = fcNotEquals;
    f->SetFlag(ffAddressMode, true);
    f->Action = faMark;
    add(std::move(f), 2);
  }
  {
    auto f = std::make_unique<THeaderFilter>();
    f->SetPattern1("From");
    f->CompareKind = hkTo;
    f->Condition1 = fcEquals;
    f->SetFlag(ffAddressMode, true);
    f->Action = faMark;
    add(std::move(f), 3);
  }
  {
    auto f = std::make_unique<THeaderFilter>();
    f->SetPattern1("To");
    f->Condition1 = fcNotEquals;
    f->SetPattern2(kOwnUserToken);
    f->SetFlag(ffAddressMode, true);
    f->SetFlag(ffUserPart, true);
    f->SetFlag(ffOwnNames, true);
    f->Action = faMark;
    add(std::move(f), 4);
  }
  // Keeps the counters at or above the fixed IDs just set.
  RaiseNextIds();
}

// Counters are only ever raised, never lowered.
void TFilterList::RaiseNextIds() {
  // A new filter must never take an ID already in use.
  for (const auto& f : items_) {
    size_t t = static_cast<size_t>(f->FilterType);
    if (t < FilterTypeSlots && NextID[t] < f->ID) NextID[t] = f->ID;
  }
}

// AutoSave is turned off so that the deletions save nothing, and it is restored even when Delete
// throws. The walk runs from the end so the remaining indexes stay valid.
void TFilterList::DeleteSystemFilters() {
  bool saved = AutoSave;
  AutoSave = false;
  try {
    for (size_t i = items_.size(); i-- > 0;)
      if (items_[i]->Origin == foSystem) Delete(static_cast<int>(i));
  } catch (...) {
    AutoSave = saved;
    throw;
  }
  AutoSave = saved;
}

// ---- Filters.dat ----

std::string TFilterList::SaveToString(uint32_t Types) const {
  std::string out;
  // One allocation for the whole image: a large list would else be copied
  // over and over as it grows.
  out.reserve(36 + items_.size() * FilterRecordSize);
  // A 36-byte header: the format number, then NextID of each type slot as four bytes at 4 + 4 ×
  // slot; fixed-size records follow.
  out.assign(36, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  PutU32(p, FiltersFormat);
  for (size_t t = 0; t < FilterTypeSlots; ++t) PutU32(p + 4 + 4 * t, NextID[t]);
  // One record buffer is reused for every filter.
  uint8_t record[FilterRecordSize];
  for (const auto& f : items_) {
    int t = f->FilterType;
    // Types is a mask with bit t for type t; types outside 0 to 31 are never written.
    if (t < 0 || t >= 32 || !((Types >> t) & 1)) continue;
    f->WriteToStream(record);
    out.append(reinterpret_cast<const char*>(record), FilterRecordSize);
  }
  return out;
}

// Only FileName itself is protected by the refusal; saving under another name still works. The
// country table is saved only when its type is in the mask and the list holds a country filter.
void TFilterList::SaveToFile(uint32_t Types, const std::string& Name) {
  if (saveRefused_ && Name == FileName) {
    LogFile().Add("Filters: not saving over " + Name + ", which could not be read");
    throw Exception(sUnableToSaveFilters);
  }
  if (!WriteFileAtomic(Name, SaveToString(Types))) throw Exception(sUnableToSaveFilters);
  if (Countries && ((Types >> ftCountry) & 1) && !TypeList(ftCountry).empty()) {
    try {
      Countries->Save();
    } catch (const std::exception&) {
      throw Exception(sUnableToSaveFilters);
    }
  }
}

// Modified is cleared only after a save that did not throw.
void TFilterList::Save() {
  SaveToFile(254, FileName);
  Modified = false;
}

void TFilterList::SaveIfModified() {
  if (Modified) Save();
}

// Clear runs first, so a failure leaves an empty list. Data under 36 bytes throws and reports one
// damaged record.
void TFilterList::LoadFromString(std::string_view Data, int* Damaged) {
  int damaged = 0;
  Clear();
  if (Data.size() < 36) {
    if (Damaged) *Damaged = 1;
    throw Exception(Format(LoadStr(sFiltersFileDamaged).c_str(), FileName.c_str()));
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Data.data());
  const uint32_t format = GetU32(p);
  lastFormat_ = format;
  Modified = false;
  for (size_t t = 0; t < FilterTypeSlots; ++t) NextID[t] = GetU32(p + 4 + 4 * t);
  const size_t count = (Data.size() - 32) / FilterRecordSize;
  for (size_t r = 0; r < count; ++r) {
    const size_t at = 36 + r * FilterRecordSize;
    if (at + FilterRecordSize > Data.size()) break;  // the partial record at the end
    const uint8_t* rec = p + at;
    // An object of the record's type reads it; a record it rejects is counted as damaged and
    // dropped.
    auto f = FilterClassOfType(TFilter::RecordType(rec));
    if (!f->ReadFromStream(rec)) {
      ++damaged;
      continue;
    }
    AppendLoaded(std::move(f));
  }
  // A tail shorter than one record counts as one more damaged record: 36 + 2 × record size + 5
  // bytes loads two records and reports one damaged.
  if ((Data.size() - 36) % FilterRecordSize != 0) ++damaged;
  // The older format's System friends are the user's: they are converted
  // before the System filters are counted and renewed, which would delete
  // them.
  if (format == FiltersFormatOld) ConvertOldFormat();
  // Fewer than six System filters: all of them are deleted and the six are added again.
  if (WithCountries && SystemCount() < 6) {
    DeleteSystemFilters();
    AddSystemFilters();
  }
  // The counters read from the header can lag behind the IDs in the records.
  RaiseNextIds();
  if (Damaged) *Damaged = damaged;
}

// Friend filters of System origin become the user's; Modified is set only when one is converted.
void TFilterList::ConvertOldFormat() {
  bool saved = AutoSave;
  AutoSave = false;
  for (TFilter* f : TypeList(ftFriend))
    if (f->Origin == foSystem) {
      f->Origin = foUser;
      Modified = true;
    }
  AutoSave = saved;
}

// Renames the file to the first unused name of ".bak", ".1.bak" up to ".999.bak" and returns true.
// If every name is taken or the rename fails, later saves over FileName are refused.
bool TFilterList::KeepDamagedFile(const std::string& Why) {
  std::string bak = FileName + ".bak";
  for (int n = 1; FileExists(bak) && n < 1000; ++n) bak = FileName + "." + IntToStr(n) + ".bak";
  if (!FileExists(bak) && RenameFile(FileName, bak)) {
    LogFile().Add("Filters: " + Why + "; the file was kept as " + bak);
    return true;
  }
  saveRefused_ = true;
  LogFile().Add("Filters: " + Why + "; the file could not be kept aside and will not be overwritten");
  return false;
}

// A missing file leaves an empty list and throws; Load then writes a fresh file.
void TFilterList::LoadFromFile() {
  for (auto& l : typeLists_) l.clear();
  if (!FileExists(FileName)) {
    Clear();
    throw Exception(Format(LoadStr(sFiltersFileMissing).c_str(), FileName.c_str()));
  }
  std::string data;
  if (!ReadFileBytes(FileName, data)) {
    // Locked or unreadable: whatever it holds must survive this run.
    Clear();
    saveRefused_ = true;
    LogFile().Add("Filters: unable to read " + FileName);
    throw Exception(Format(LoadStr(sFiltersFileUnreadable).c_str(), FileName.c_str()));
  }
  // A readable file lifts any earlier refusal to save.
  saveRefused_ = false;
  int damaged = 0;
  try {
    LoadFromString(data, &damaged);
  } catch (const std::exception& e) {
    // The rejected file is set aside if possible and the error rethrown; if it could not be moved,
    // the refusal makes Load's save throw instead of overwriting it.
    KeepDamagedFile(e.what());
    throw;
  }
  // Files of the older format are rewritten at once in the current one.
  bool rewrite = lastFormat_ == FiltersFormatOld;
  // A damaged file, once kept aside, is replaced at once by the usable
  // records: otherwise the next start finds no file and the user's filters
  // live on only in the ".bak" file.
  if (damaged && KeepDamagedFile(Format(LoadStr(sFiltersFileDamaged).c_str(), FileName.c_str()) + " (" +
                                 IntToStr(damaged) + " records unusable or cut short)")) {
    Modified = true;
    rewrite = true;
  }
  // An old-format file is rewritten only when loading changed something, through conversion or
  // renewed System filters.
  if (rewrite) SaveIfModified();
}

// Any load failure is logged, the System filters are renewed and a new file is saved; only a
// failing save, or a country table that cannot be read, stops startup.
void TFilterList::Load(bool WithCountriesValue, const std::string& CountriesFolder) {
  WithCountries = WithCountriesValue;
  try {
    LoadFromFile();
    // Here exactly six are expected: more or fewer renews them.
    if (WithCountries && SystemCount() != 6) {
      DeleteSystemFilters();
      AddSystemFilters();
    }
  } catch (const std::exception& e) {
    LogFile().Add(std::string("Filters: ") + e.what());
    if (WithCountries && SystemCount() != 6) {
      DeleteSystemFilters();
      AddSystemFilters();
    }
    try {
      Save();
    } catch (const std::exception&) {
      throw Exception(LoadStr(sErrorDuringStartup) + LoadStr(sUnableToInitFilters));
    }
  }
  if (WithCountries) {
    auto table = std::make_unique<TLandInfo>();
    try {
      // An empty folder means the program's data folder.
      std::string folder = CountriesFolder.empty() ? DataFolder() : CountriesFolder;
      table->LoadFromFile(JoinPath(folder, "Countries.dat"));
    } catch (const std::exception&) {
      throw Exception(LoadStr(sErrorDuringStartup) + LoadStr(sNoCountrySettings));
    }
    // The table replaces the old one only after it has loaded, and only then does this become the
    // main list.
    Countries = std::move(table);
    gMainList = this;
  }
}

// ---- classification ----

void TFilterList::UpdateTextIndex() {
  // Rebuilt when the index no longer fits the current text filters, or has never been built
  // (generation 0).
  const auto& texts = TypeList(ftText);
  if (!textIndex_->Fits(texts) || textIndex_->Generation() == 0) textIndex_->Build(texts);
}

// Work keeps string_views into the header lines and a pointer to Email, so Email must stay
// unchanged while Work is used; Filter releases Work afterwards.
void TFilterList::PrepareMessage(TEmail& Email, TFilterWork& Work) {
  Work.Release();
  THeaders& h = Email.Headers;
  // One pass over the header lines: the kinds present (as UpdateKinds
  // finds them), the last line of each kind, the Received lines and the
  // index of the lines by name; the rest is computed on first use.
  THeaderKinds present = 0;
  // Walking from the last line, the first line seen of a kind is its last one, which lastOfKind_
  // keeps; Received indexes are stored last line first.
  for (size_t i = h.Count(); i-- > 0;) {
    // The name is short: a plain loop finds its colon sooner than memchr.
    std::string_view line = h[i];
    const char* d = line.data();
    const size_t n = line.size();
    size_t colon = 0;
    while (colon < n && d[colon] != ':') ++colon;
    // A line with no colon is left out of every index.
    if (colon == n) continue;
    std::string_view name(d, colon);
    size_t a = colon + 1, b = n;
    while (a < b && static_cast<unsigned char>(d[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(d[b - 1]) <= ' ') --b;
    Work.lines_.push_back({name, std::string_view(d + a, b - a)});
    const THeaderKind kind = HeaderKindOf(name);
    if (kind == hkNone) continue;
    if (!HasKind(present, kind)) Work.lastOfKind_[kind] = static_cast<int>(i);
    present |= KindBit(kind);
    if (kind == hkReceived) Work.received_.push_back(static_cast<int>(i));
  }
  // Stable, so lines of one name keep the order they were pushed in: last header line first.
  std::stable_sort(Work.lines_.begin(), Work.lines_.end(), TNameLess());
  h.Kinds = present;
  Work.Present = present;
  Work.email_ = &Email;
  Work.list_ = this;
  size_t subjects = 0;
  const TFilterWork::TLine* subject = Work.LinesNamed("subject", subjects);
  Work.HasSubject = subjects != 0;
  if (subject) Work.Subject = subject->Value;
  // Texts are made only when text filters are active and the body is loaded.
  Work.HasTexts = TypeActive(ftText) && Email.TextLoaded;
  // With no table of its own, the list uses the main list's table, or none.
  Work.Countries = Countries ? Countries.get() : (gMainList && gMainList->Countries ? gMainList->Countries.get() : nullptr);
}

// Builds three texts: 0 the joined raw body, 1 the decoded body, 2 its normalised form. The flag
// is set first so the work runs once per message, even when no texts are wanted.
void TFilterList::MakeTexts(const TFilterWork& Work) {
  Work.textsDone_ = true;
  if (!Work.HasTexts || !Work.email_) return;
  const TEmail& e = *Work.email_;
  auto& texts = Work.texts_;
  JoinInto(e.Text, false, texts[0]);
  // Texts 1 and 2 are known to equal the one before them (and so their
  // lower-case forms too), which then is copied, not folded or searched.
  bool same[3] = {false, false, false};
  // same[0] always stays false: text 0 has no text before it.
  if (deMime_->OnlyTrimsLines(e.Headers)) {
    // Plain text: decoding would only trim the lines, so it is done while
    // joining them, on no copy; with no line to trim it is the raw text.
    deMime_->IsHtml = false;
    same[1] = true;
    // One line ending in a space or tab means text 1 must be joined with trimming.
    for (const std::string& l : e.Text)
      if (!l.empty() && (l.back() == ' ' || l.back() == '\t')) {
        same[1] = false;
        break;
      }
    if (same[1])
      texts[1] = texts[0];
    else
      JoinInto(e.Text, true, texts[1]);
  } else {
    // The copy is written over the lines of the last message, whose
    // buffers it reuses.
    std::vector<std::string>& copy = workLines_.Items();
    const std::vector<std::string>& body = e.Text.Items();
    copy.resize(body.size());
    for (size_t i = 0; i < body.size(); ++i) copy[i].assign(body[i]);
    deMime_->Decode(e.Headers, workLines_);
    JoinInto(workLines_, false, texts[1]);
    // Past 4096 lines the buffers are freed; otherwise the strings keep their capacity for the
    // next message.
    if (workLines_.Count() > 4096)
      workLines_.Clear();
    else
      for (std::string& l : workLines_) l.clear();
  }
  NormaliseInto(texts[1], texts[2]);
  // Normalising only takes characters out: the same length is the same text.
  same[2] = texts[2].size() == texts[1].size();
  for (int t = 0; t < 3; ++t) Work.sameLower_[t] = same[t];
  // The index must fit the current text filters before it scans the new texts.
  UpdateTextIndex();
  textIndex_->Scan(Work);
}

namespace {

// The three actions that count as a kill.
bool IsKillAction(int a) { return a == faKill || a == faKillComplain || a == faKillErrorMessage; }

}  // namespace

// Steps of one classification; false when the message is an automatic
// reply to one of the program's own mails (Result 4, nothing more to do).
bool TFilterList::Decide(TEmail& Email, TFilter* Single, TEmailStatus& Result, bool& Decided, TFilterWork& Work) {
  bool complete = false;
  // Records the filter as Current and matches it. With pump, Work.Complete runs once before the
  // first ProcessMessages, since a nested classification may run during the pump.
  auto tryFilter = [&](TFilter* f, bool pump) {
    Current = f;
    Decided = f->Match(Email, Work);
    if (pump) {
      // What the filters may still ask for is computed before anything
      // else can run.
      if (!complete) {
        Work.Complete();
        complete = true;
      }
      Platform().ProcessMessages();
      // A classification run meanwhile has set Current to its own filter.
      Current = f;
    }
    return Decided;
  };
  // Runs the filters of one reaction pass over the whole list.
  const uint8_t active = ActiveTypes();
  // Only actions wanted and types enabled in the mask take part; the first match in list order
  // ends the pass.
  auto pass = [&](auto wanted) {
    for (size_t i = 0; i < items_.size(); ++i) {
      TFilter* f = items_[i].get();
      const int type = f->FilterType;
      if (!wanted(f->Action) || type < 0 || type >= 8 || !((active >> type) & 1)) continue;
      if (tryFilter(f, true)) return true;
    }
    return false;
  };
  // Friend filters are tried whatever the active mask says, and the message pump is never run.
  auto friendPass = [&]() {
    for (size_t i = 0; i < items_.size(); ++i) {
      TFilter* f = items_[i].get();
      if (f->FilterType == ftFriend && tryFilter(f, false)) return true;
    }
    return false;
  };
  const auto accept = [](int a) { return a == faAccept; };

  if (Single) {
    Current = Single;
    // A single filter is matched only when its type is active, with no pre-pass.
    if (TypeActive(Single->FilterType)) Decided = Single->Match(Email, Work);
  } else {
    // Pre-pass.
    bool marker = false;
    // Stops at the first pre-pass filter that matches.
    for (size_t i = 0; i < items_.size() && !Decided; ++i) {
      TFilter* f = items_[i].get();
      if (!f->HasFlag(ffPrePass)) continue;
      Current = f;
      Decided = f->Match(Email, Work);
    }
    // Only the marker filter counts; any other pre-pass match is discarded when Decided is reset.
    if (Decided) marker = Current->Pattern1 == AutoReplyMarker;
    Decided = false;
    Current = nullptr;
    const bool friendsOnly = FriendsOnly();
    if (marker) {
      // Anyone can write the marker into a body: a friend's message, or one
      // an Accept filter accepts, is never taken for an automatic reply.
      if (!(friendsOnly ? friendPass() : pass(accept))) {
        Current = nullptr;
        Result = esBounce;
        return false;
      }
    } else if (friendsOnly) {
      // No friend matched: the NotAFriend filter stands as the deciding one, and its Action sets
      // Result.
      if (!friendPass()) {
        Current = &NotAFriend;
        Decided = true;
      }
    } else {
      // Accept filters win over kill filters, and both win over mark filters.
      if (!pass(accept) && !pass([](int a) { return IsKillAction(a); })) pass([](int a) { return a == faMark; });
    }
  }
  // A decided filter with any other action leaves Result as Filter set it, esChecked.
  if (Decided) {
    const int a = Current->Action;
    if (a == faAccept)
      Result = Current->FilterType == ftFriend ? esFriend : esChecked;
    else if (a == faMark)
      Result = esPossibleSpam;
    else if (IsKillAction(a))
      Result = esSpam;
    const int t = Current->FilterType;
    // Hits are counted only for these four types, and Modified is set so the counts are saved.
    if (Current != &NotAFriend && (t == ftSender || t == ftSubject || t == ftText || t == ftHeader)) {
      ++Current->Hits;
      Modified = true;
    }
  } else {
    Current = nullptr;
  }
  return true;
}

// Returns whether a filter decided, and true for an automatic reply. An exception is logged and
// whatever was decided so far is returned.
bool TFilterList::Filter(TEmail& Email, TFilter* Single, TEmailStatus& Result) {
  Result = esChecked;
  bool decided = false;
  Current = nullptr;
  bool goOn = true;
  {
    // A classification re-entered through the message pump gets work data
    // of its own, so it never sees another message's data; released on
    // every path.
    std::optional<TFilterWork> own;
    // The outermost call reuses spareWork_; a call nested through the message pump gets its own.
    TFilterWork& work = spareBusy_ ? own.emplace() : spareWork_;
    struct TRelease {
      TFilterWork& w;
      bool& busy;
      bool wasBusy;
      // Restores the busy flag as it was on entry, so a nested call leaves the outer call's flag
      // set.
      ~TRelease() {
        w.Release();
        busy = wasBusy;
      }
    } release{work, spareBusy_, spareBusy_};
    spareBusy_ = true;
    try {
      PrepareMessage(Email, work);
      goOn = Decide(Email, Single, Result, decided, work);
    } catch (...) {
      if (LogFile().Enabled()) LogFile().Add("An error occurred during filtering.");
      return decided;
    }
  }
  if (!goOn) return true;
  if (LogFile().Enabled()) LogResult(Email, Result);
  return decided;
}

void TFilterList::LogResult(const TEmail& Email, TEmailStatus Result) {
  // The message's position in its owner counts from 1.
  std::string where = Email.Owner ? IntToStr(Email.Owner->IndexOf(&Email) + 1) : std::string("No owner");
  LogFile().Add("Filtering result (" + where + ") '" + EmailStatusName(Result) + "'");
  // Results up to esChecked log only the first line; filter details are logged only for mark and
  // kill actions.
  if (Result <= esChecked) return;
  if (!Current) {
    LogFile().Add("No filter applied.");
    return;
  }
  const int a = Current->Action;
  if (a != faMark && !IsKillAction(a)) return;
  try {
    LogFile().Add("ID    : " + IntToStr(Current->ID));
    LogFile().Add("Type  : " + FilterTypeName(Current->FilterType));
    LogFile().Add("Action: " + ActionName(a));
    LogFile().Add("Origin: " + FilterOriginName(Current->Origin));
    LogFile().Add("Reason: " + Current->GetDescription());
  } catch (...) {
    LogFile().Add("Unable to log filter details.");
  }
}

}  // namespace sievra
