// The filter engine: the filter kinds and how each matches a message
// (TFilter and its descendants), the list of the user's filters with its
// file "Filters.dat", and the classification of one message (TFilterList).
// Portable: the platform is reached only through the message pump of
// rtl/Platform.h and the file routines of rtl/SysUtils.h.
// The units behind it: FilterText (case folding, comparisons, the body
// texts), FilterPatterns (the text filters' search index), FilterWork (the
// per-message work data), FilterKinds (the kinds and their records) and
// FilterList (the list, its file and the classification).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Emails.h"
#include "core/Globals.h"
#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

class TDeMIME;
class TLandInfo;
class TFilterList;
class TFilterWork;
class TTextPatternIndex;

// The kinds of filter (stored as a byte).
enum TFilterType : int {
  ftNone = 0,  // only the built-in verdict of friends-only mode
  ftSender = 2,
  ftFriend = 3,
  ftSubject = 4,
  ftText = 5,
  ftCountry = 6,
  ftHeader = 7,
};
inline constexpr int FirstListedType = ftSender;  // types with a type list
inline constexpr int LastListedType = ftHeader;
inline constexpr int FilterTypeSlots = 8;         // NextID counters for 0..7

// Where a filter came from (stored as a byte).
enum TFilterOrigin : int {
  foSystem = 0,
  foSoft = 1,
  foUpdate = 2,
  foUser = 3,
};

// Bits of TFilter::Flags.
enum TFilterFlag : int {
  ffPrePass = 0,         // tried before all other filters
  ffAddressMode = 1,     // the values are e-mail addresses
  ffRegistrable = 2,     // compare the registrable domain of the compare-with value
  ffUserPart = 3,        // compare user parts
  ffOwnNames = 4,        // compare with the user's own names
  ffUpdateDelete = 7,    // marked for deletion by a filter update
};

// The one-byte set of complaint recipients (bit values 1 sender, 2 reply
// address, 4 abuse, 8 postmaster, 16 webmaster).
using TComplainSet = uint8_t;
inline constexpr TComplainSet ctAbusePostmaster = 4 | 8;

// Size of one filter record of "Filters.dat".
inline constexpr size_t FilterRecordSize = 136;
inline constexpr size_t FilterPatternMax = 50;
// The format word written into "Filters.dat", and the older one converted.
inline constexpr uint32_t FiltersFormat = 573;
inline constexpr uint32_t FiltersFormatOld = 512;
// Text of the built-in pre-pass filter that recognises replies to the
// program's own complaints.
inline constexpr std::string_view AutoReplyMarker = "X-Sievra-AutoReply";

// "Sender", "Friend" ... ; "Unknown filter type" for other values.
std::string FilterTypeName(int Type);
// "System", "Soft", "Update", "User"; "Unknown origin" for other values.
std::string FilterOriginName(int Origin);
// Conditions 3..11 use a pattern.
bool IsTextCondition(int Condition);
// Conditions 5, 7, 9, 11 and 13 must hold for every value looked at.
bool IsNegativeCondition(int Condition);

class TFilter {
public:
  TFilter();
  virtual ~TFilter() = default;
  TFilter(const TFilter&) = default;
  TFilter& operator=(const TFilter&) = default;

  // The record fields, in file order.
  TFilterType FilterType = ftNone;
  uint32_t ID = 0;
  uint8_t Flags = 0;
  TFilterOrigin Origin = foSystem;
  uint32_t UpdateNumber = 0;
  TFilterAction Action = faKill;
  TComplainSet ComplainTo = ctAbusePostmaster;
  bool MatchCase = false;
  uint32_t Hits = 0;
  std::string Pattern1;  // at most 50 characters (SetPattern1)
  TFilterCondition Condition1 = fcNone;
  std::string Pattern2;
  TFilterCondition Condition2 = fcNone;
  uint8_t CompareKind = 0;       // header kind a header filter compares with
  THeaderKinds HeaderKinds = 0;  // bit k for header kind k

  // The reason stored with a decided message.
  virtual std::string GetDescription() const;
  // Texts that tell filters apart on the filter pages.
  virtual std::string GetKeyText() const;
  virtual std::string GetCondition1Text() const;
  virtual std::string GetCondition2Text() const;
  // Compares one value under Condition (see the kinds for their own rules).
  virtual bool Compare(std::string_view Value, int Condition, std::string_view Pattern) const;
  // A new, default filter of the same class.
  virtual std::unique_ptr<TFilter> Create() const;
  // Whether Email matches, judged on Work, the data prepared for it by
  // TFilterList::PrepareMessage. The base never matches.
  virtual bool Match(const TEmail& Email, const TFilterWork& Work);
  // The same, preparing the work data for this one call.
  bool Match(TEmail& Email);
  // The list caption and the sub-items (match case, action, hits) of the
  // filter pages.
  virtual std::string GetListCaption() const;
  std::vector<std::string> GetListSubItems() const;

  // A plain filter carrying only this filter's action and complaint
  // recipients (a template for changing many filters at once).
  std::unique_ptr<TFilter> CloneReaction() const;

  bool HasFlag(int Bit) const { return Bit >= 0 && Bit < 8 && (Flags >> Bit) & 1; }
  void SetFlag(int Bit, bool Value);
  // Keep the first 50 characters of Value.
  void SetPattern1(std::string_view Value);
  void SetPattern2(std::string_view Value);

  // The 136-byte record, written and read field by field (little-endian).
  // ReadFromStream reads the record at Data (at least 136 bytes) into this
  // filter; false when the record is not usable (its type or a condition
  // is unknown). A pattern length over 50 is clamped.
  bool ReadFromStream(const uint8_t* Data);
  void WriteToStream(uint8_t* Data) const;
  // The type byte of a record.
  static int RecordType(const uint8_t* Data) { return Data[0]; }

protected:
  // Description parts: "cond N" and the quoted pattern appended for a text
  // condition.
  static std::string LowerConditionName(int Condition);
  static std::string QuotedPattern(int Condition, const std::string& Pattern);
  // Bytes of the record that carry no field (padding and the characters
  // after each pattern), kept so that a record reads back byte for byte.
  std::array<uint8_t, 3> pad1_{};
  std::array<uint8_t, 2> pad2_{};
  uint8_t pad3_ = 0;
  std::array<uint8_t, FilterPatternMax> tail1_{};
  std::array<uint8_t, FilterPatternMax> tail2_{};
  std::array<uint8_t, 3> pad4_{};

  friend class TFilterList;
  friend class TTextPatternIndex;
  // Slot of the text pattern in the list's search index (text filters).
  mutable int indexSlot_ = -1;
  mutable uint64_t indexGeneration_ = 0;
};

class TSenderFilter : public TFilter {
public:
  TSenderFilter();
  std::string GetDescription() const override;
  std::unique_ptr<TFilter> Create() const override;
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
};

class TFriendFilter : public TFilter {
public:
  TFriendFilter();
  std::string GetDescription() const override;
  std::unique_ptr<TFilter> Create() const override;
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
  // The mailing-list option: the To address is tested too.
  bool IsMailingList() const { return (HeaderKinds & KindBit(hkTo)) != 0; }
  // Whether one address is this friend's.
  bool MatchesAddress(std::string_view Address) const;
};

class TSubjectFilter : public TFilter {
public:
  TSubjectFilter();
  std::string GetDescription() const override;
  std::string GetKeyText() const override;
  std::unique_ptr<TFilter> Create() const override;
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
};

class TTextFilter : public TFilter {
public:
  TTextFilter();
  std::string GetDescription() const override;
  std::string GetKeyText() const override;
  // Only Contains, Contains word, Does not contain (exact: the caller gives
  // both in the case it wants), Is blank and Is uppercase.
  bool Compare(std::string_view Value, int Condition, std::string_view Pattern) const override;
  std::unique_ptr<TFilter> Create() const override;
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
};

class TCountryFilter : public TFilter {
public:
  TCountryFilter();
  std::string GetDescription() const override;
  std::unique_ptr<TFilter> Create() const override;
  // Sets Pattern1 to the name of the country found.
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
};

class THeaderFilter : public TFilter {
public:
  THeaderFilter();
  std::string GetDescription() const override;
  std::string GetKeyText() const override;
  std::string GetCondition1Text() const override;
  std::string GetCondition2Text() const override;
  std::unique_ptr<TFilter> Create() const override;
  bool Match(const TEmail& Email, const TFilterWork& Work) override;
  using TFilter::Match;
  std::string GetListCaption() const override;
};

// The verdict of friends-only mode; it is never asked to match.
class TNotAFriend : public TFilter {
public:
  TNotAFriend();
  std::string GetDescription() const override;
  std::unique_ptr<TFilter> Create() const override;
};

// A new filter of the kind for Type (2..7), a plain TFilter for any other.
std::unique_ptr<TFilter> FilterClassOfType(int Type);

// The user's own user names and domain names, handed over by the account
// list; header filters with the own-names flag compare with them. The lists
// are not copied: the caller keeps them alive (nullptr: none).
void SetOwnUserNames(const TStringList* List);
void SetOwnDomainNames(const TStringList* List);
// The domain names handed over (nullptr: none); complaints never go to them.
const TStringList* OwnDomainNames();

// A one-byte set with element i-1 for every character i of S that is "1".
uint8_t BitStringToByteSet(std::string_view S);

// The values of one header kind as the filters compare them.
using TValueList = std::vector<std::string_view>;

// The per-message data every filter reads, prepared once per message by
// TFilterList::PrepareMessage. Each part is computed when a filter first
// asks for it (Complete computes what is left), once for all filters. The
// header values are views into the message's header lines: the message
// must not change while its work data is in use.
class TFilterWork {
public:
  // The header kinds present in the message.
  THeaderKinds Present = 0;
  // Per header kind 1..20 (only the gathered kinds are filled): the values
  // (addresses, hosts of Received lines, domains), and the user part and
  // domain part of each, index for index.
  const TValueList& Values(int Kind) const;
  const TValueList& UserParts(int Kind) const;
  const TValueList& DomainParts(int Kind) const;
  // The addresses of the last From and To lines.
  std::string_view FromAddress() const;
  std::string_view ToAddress() const;
  // One header line: the name before its first colon, the trimmed value.
  struct TLine {
    std::string_view Name, Value;
  };
  // The lines named Name (ASCII case ignored), from the last to the first;
  // Count receives their number (0: no such line).
  const TLine* LinesNamed(std::string_view Name, size_t& Count) const;
  // The index of the last header line of Kind, -1 when there is none.
  int LastLineOfKind(int Kind) const {
    return Kind >= 1 && Kind <= HeaderKindCount ? lastOfKind_[static_cast<size_t>(Kind)] : -1;
  }
  // The value of the last Subject line.
  bool HasSubject = false;
  std::string_view Subject;
  // The body texts exist only when text filters are active and the text is
  // loaded: 0 raw, 1 decoded, 2 normalised, 3..5 their lower-case forms.
  bool HasTexts = false;
  const std::string& Text(int Index) const;
  // Whether one of texts 0..2 (as written) is in upper case; judged once
  // per message for all "Is uppercase" text filters.
  bool TextIsUpperCase() const;
  // Results of the text patterns of the list's search index for these
  // texts: per slot, bit t (0..5) "text t contains the pattern", bit 8 + t
  // "text t contains it as a word"; valid for the index generation given.
  const std::vector<uint16_t>& PatternHits() const;
  uint64_t IndexGeneration() const;
  // Leaves the shared search's results unused: each text filter searches
  // the texts itself.
  void ForgetPatternHits();
  // The country table the country filter looks at, and the country found
  // for this message (-2 not yet looked up, -1 none).
  const TLandInfo* Countries = nullptr;
  mutable int CountryIndex = -2;

  // Computes every part not asked for yet.
  void Complete() const;
  // Clears everything (the texts of one message never reach the next).
  void Release();

private:
  friend class TFilterList;
  friend class TTextPatternIndex;
  const TEmail* email_ = nullptr;
  TFilterList* list_ = nullptr;
  std::vector<TLine> lines_;  // by name, each name's lines last first
  std::array<int, 21> lastOfKind_ = MakeNoLines();
  std::vector<int> received_;  // the Received lines, last first
  mutable THeaderKinds gathered_ = 0;
  mutable std::array<TValueList, 21> values_, users_, domains_;
  mutable bool toDone_ = false;
  mutable std::string_view to_;
  mutable bool textsDone_ = false;
  mutable std::array<std::string, 6> texts_;
  // Text t (0..2), and so its lower-case form, is known to equal the one
  // before it.
  mutable std::array<bool, 3> sameLower_{};
  // The lower-case texts (3..5) are made on first use: the text filters'
  // search folds the texts as it reads them.
  mutable std::array<bool, 3> lowerDone_{};
  mutable int upperCase_ = -1;  // -1 not judged yet, else 0 or 1
  mutable std::vector<uint16_t> hits_;
  mutable uint64_t generation_ = 0;

  void Gather(int Kind) const;
  void MakeLower(int T) const;
  static std::array<int, 21> MakeNoLines() {
    std::array<int, 21> a;
    a.fill(-1);
    return a;
  }
};

class TFilterList {
public:
  TFilterList();
  ~TFilterList();
  TFilterList(const TFilterList&) = delete;
  TFilterList& operator=(const TFilterList&) = delete;

  // Fields of the list.
  std::array<uint32_t, FilterTypeSlots> NextID{};
  std::string FileName;
  bool WithCountries = false;
  bool AutoSave = true;
  bool Modified = false;
  // The filter that decided the last classification; nullptr when none.
  TFilter* Current = nullptr;
  // The country table (owned), loaded with the list when WithCountries.
  std::unique_ptr<TLandInfo> Countries;
  // The verdict of friends-only mode.
  TNotAFriend NotAFriend;

  size_t Count() const { return items_.size(); }
  TFilter* GetItem(size_t Index) const { return items_.at(Index).get(); }
  TFilter* operator[](size_t Index) const { return GetItem(Index); }
  int IndexOf(const TFilter* Filter) const;

  // Loads FileName (and with WithCountries the built-ins and the country
  // table from Countries.dat in CountriesFolder, default the data folder).
  void Load(bool WithCountries, const std::string& CountriesFolder = {});
  // Reads FileName. A missing file raises; so does an unreadable one, after
  // which saving is refused so that it is never overwritten. A damaged
  // file (short header, a partial or unusable record) is renamed aside
  // (".bak") and logged; the usable records are kept and saved at once as
  // the new file. A file that cannot be renamed aside is not overwritten.
  void LoadFromFile();
  // Writes every filter (types 1..7) to FileName; clears Modified.
  void Save();
  void SaveIfModified();
  // Writes the filters whose type is in Types (bit n = type n) to FileName,
  // through a temporary file renamed over the old one. Raises "Unable to
  // save the filters." on failure.
  void SaveToFile(uint32_t Types, const std::string& FileName);
  // The file image SaveToFile would write.
  std::string SaveToString(uint32_t Types) const;
  // Reads a file image (as LoadFromFile does with the file's bytes); the
  // number of records skipped or cut short is returned in Damaged.
  void LoadFromString(std::string_view Data, int* Damaged = nullptr);

  // Takes ownership; gives the filter its type's next ID and puts it after
  // the last filter of its type. Does not save. Returns the list index.
  int Add(std::unique_ptr<TFilter> Filter);
  // Saves when AutoSave (after a filter was edited in place).
  void Changed(int Index);
  void Delete(int Index);
  void DeleteMany(std::vector<int> Indexes);
  void DeleteByUpdate(uint32_t UpdateNumber);
  void Clear();

  // Origins as a set: bit n = origin n.
  int CountOfType(int Type, uint32_t Origins) const;
  int IndexOfNth(int N, int Type, uint32_t Origins) const;
  void GetFiltersOfType(int Type, uint32_t Origins, std::vector<TFilter*>& List) const;
  const std::vector<TFilter*>& TypeList(int Type) const;
  TFilter* FindById(int Type, uint32_t ID) const;
  TFilter* SystemFilter(int N) const;
  int SystemCount() const;
  bool FindSimilar(const TFilter& Filter, int& Index) const;

  void SetAllRecipients(TComplainSet Recipients);
  void SetReactionMany(const std::vector<int>& Indexes, const TFilter& Source);
  bool IsModified() const;
  void SetCountryChecked(int Index, bool Value);
  void AddSystemFilters();
  void DeleteSystemFilters();

  // Classifies Email: Result receives the status (1 checked, 2 possible
  // spam, 3 spam, 4 bounce, 5 friend); true when a filter decided (Current).
  // With Single, only that filter is tried. Never raises.
  bool Filter(TEmail& Email, TFilter* Single, TEmailStatus& Result);
  // Prepares the per-message data in Work (its parts are computed when
  // first used); ReleaseMessage clears it. Work must not outlive the list.
  void PrepareMessage(TEmail& Email, TFilterWork& Work);
  static void ReleaseMessage(TFilterWork& Work) { Work.Release(); }

  // True when a save is refused because the file on disk could not be read.
  bool SaveRefused() const { return saveRefused_; }

private:
  friend class TFilterWork;
  std::vector<std::unique_ptr<TFilter>> items_;
  bool unordered_ = false;  // a file loaded with its types out of order
  std::array<std::vector<TFilter*>, LastListedType + 1> typeLists_;
  std::unique_ptr<TDeMIME> deMime_;
  TStringList workLines_;
  std::unique_ptr<TTextPatternIndex> textIndex_;
  // The work data of a classification, kept for the next one (its buffers
  // are reused); a classification re-entered meanwhile uses its own.
  TFilterWork spareWork_;
  bool spareBusy_ = false;
  bool saveRefused_ = false;
  uint32_t lastFormat_ = 0;

  void RemoveFromTypeList(TFilter* Filter);
  void RaiseNextIds();
  void AppendLoaded(std::unique_ptr<TFilter> Filter);
  void ConvertOldFormat();
  // Renames FileName aside; false (and saving refused) when it cannot.
  bool KeepDamagedFile(const std::string& Why);
  void UpdateTextIndex();
  // Builds the body texts of Work and searches them.
  void MakeTexts(const TFilterWork& Work);
  bool Decide(TEmail& Email, TFilter* Single, TEmailStatus& Result, bool& Decided, TFilterWork& Work);
  void LogResult(const TEmail& Email, TEmailStatus Result);
};

// The filters of a list by what FindSimilar compares, for a batch that adds
// and deletes many filters: a look-up is a hash probe, not a scan of the
// list. It holds pointers, so the caller keeps it in step (Insert after
// Add, Erase before Delete) and drops it when the batch ends.
class TSimilarIndex {
public:
  explicit TSimilarIndex(const TFilterList& List);
  // The first filter of the list similar to Filter (as FindSimilar finds
  // it), or null.
  TFilter* Find(const TFilter& Filter) const;
  void Insert(TFilter* Filter);
  void Erase(const TFilter* Filter);

private:
  static std::string Key(const TFilter& Filter);
  std::unordered_map<std::string, std::vector<TFilter*>> map_;
};

// The list loaded with the country table at start-up (the country filter
// of any list looks at its table); set by Load(true), cleared when it goes.
TFilterList* MainFilterList();

}  // namespace sievra
