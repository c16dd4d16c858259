#include "core/Filters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/Countries.h"
#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// ---- unit-level state ----

const TStringList* gOwnUserNames = nullptr;
const TStringList* gOwnDomainNames = nullptr;
TFilterList* gMainList = nullptr;
// Generations of the text pattern index; unique across all lists.
uint64_t gIndexGeneration = 0;

constexpr std::string_view kOwnUserToken = "$USER";

uint8_t ActiveTypes() {
  const TSettings* s = ProgramSettings();
  return s ? s->ActiveFilters : 254;
}

bool TypeActive(int type) { return type >= 0 && type < 8 && ((ActiveTypes() >> type) & 1); }

bool FriendsOnly() {
  const TSettings* s = ProgramSettings();
  return s && s->AcceptFriendsOnly;
}

// ---- case folding by the code page, without allocating ----

struct TFoldTable {
  unsigned char fold[256];
  bool letter[256];
  bool asciiFold = true;  // the code page folds ASCII as ASCII does
  TFoldTable() {
    for (int i = 0; i < 256; ++i) {
      fold[i] = static_cast<unsigned char>(AnsiLoCase(static_cast<char>(i)));
      letter[i] = IsLetterChar(static_cast<char>(i));
    }
    for (int i = 0; i < 128; ++i)
      if (fold[i] != static_cast<unsigned char>(LoCase(static_cast<char>(i)))) asciiFold = false;
  }
};
// Built at start-up (the code page's tables initialise on first use).
const TFoldTable gTables;
inline const TFoldTable& Tables() { return gTables; }

inline unsigned char Fold(char c) { return Tables().fold[static_cast<unsigned char>(c)]; }
inline bool Letter(char c) { return Tables().letter[static_cast<unsigned char>(c)]; }

// Out receives the code page's lower case of S, byte for byte. Blocks of
// 32 ASCII bytes are folded without the table, in loops the compiler turns
// into vector code (the code page's lower case of ASCII is that of ASCII).
void FoldInto(std::string_view s, std::string& out) {
  const size_t n = s.size();
  out.resize(n);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  const unsigned char* fold = Tables().fold;
  constexpr size_t block = 32;
  size_t i = 0;
  if (Tables().asciiFold)
    for (; i + block <= n; i += block) {
      unsigned char any = 0;
      for (size_t k = 0; k < block; ++k) any |= in[i + k];
      if (any & 0x80) {
        for (size_t k = 0; k < block; ++k) o[i + k] = fold[in[i + k]];
        continue;
      }
      for (size_t k = 0; k < block; ++k) {
        const unsigned char c = in[i + k];
        o[i + k] = static_cast<unsigned char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
      }
    }
  for (; i < n; ++i) o[i] = fold[in[i]];
}

std::string FoldedCopy(std::string_view s) {
  std::string r;
  FoldInto(s, r);
  return r;
}


bool SameFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Position of P in S at or after From, npos when absent.
size_t FindIn(std::string_view s, std::string_view p, size_t from, bool exact) {
  if (p.empty() || p.size() > s.size()) return std::string_view::npos;
  if (exact) return s.find(p, from);
  const unsigned char first = Fold(p[0]);
  for (size_t i = from; i + p.size() <= s.size(); ++i) {
    if (Fold(s[i]) != first) continue;
    size_t k = 1;
    while (k < p.size() && Fold(s[i + k]) == Fold(p[k])) ++k;
    if (k == p.size()) return i;
  }
  return std::string_view::npos;
}

// An occurrence with no letter directly before or after it; after a
// rejected occurrence the search goes on from its end.
bool HasWord(std::string_view s, std::string_view p, bool exact) {
  size_t at = 0;
  for (;;) {
    size_t hit = FindIn(s, p, at, exact);
    if (hit == std::string_view::npos) return false;
    size_t end = hit + p.size();
    if (!(hit > 0 && Letter(s[hit - 1])) && !(end < s.size() && Letter(s[end]))) return true;
    at = end;
  }
}

bool HeadEquals(std::string_view s, std::string_view p, bool exact) {
  if (p.size() > s.size()) return false;
  return exact ? s.substr(0, p.size()) == p : SameFold(s.substr(0, p.size()), p);
}

bool TailEquals(std::string_view s, std::string_view p, bool exact) {
  if (p.size() > s.size()) return false;
  return exact ? s.substr(s.size() - p.size()) == p : SameFold(s.substr(s.size() - p.size()), p);
}

bool TailEqualsAscii(std::string_view s, std::string_view p) {
  if (p.size() > s.size()) return false;
  return SameText(s.substr(s.size() - p.size()), p);
}

// The value without its last label and that label's dot (empty when it
// has no dot).
std::string_view WithoutLastLabel(std::string_view v) {
  size_t dot = v.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : v.substr(0, dot);
}

// The negative conditions must hold for every value, the others for one.
template <class Range, class Pred>
bool AnyOrEvery(const Range& values, int condition, Pred pred) {
  if (IsNegativeCondition(condition)) {
    for (const auto& v : values)
      if (!pred(v)) return false;
    return true;
  }
  for (const auto& v : values)
    if (pred(v)) return true;
  return false;
}

// ---- record fields ----

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutPattern(uint8_t* p, const std::string& pattern, const std::array<uint8_t, FilterPatternMax>& tail) {
  size_t n = std::min(pattern.size(), FilterPatternMax);
  p[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < FilterPatternMax; ++i) p[1 + i] = i < n ? static_cast<uint8_t>(pattern[i]) : tail[i];
}

void GetPattern(const uint8_t* p, std::string& pattern, std::array<uint8_t, FilterPatternMax>& tail) {
  size_t n = std::min<size_t>(p[0], FilterPatternMax);
  pattern.assign(reinterpret_cast<const char*>(p + 1), n);
  for (size_t i = 0; i < FilterPatternMax; ++i) tail[i] = p[1 + i];
}

}  // namespace

// ---- multi-pattern search over the message texts ----

// An Aho-Corasick automaton over distinct, non-empty patterns: one pass
// over a text reports every occurrence of every pattern, so the cost of
// the text filters grows with the text, not with text times filters.
class TPatternAutomaton {
public:
  void Build(const std::vector<std::string>& patterns) {
    lens_.clear();
    maxLen_ = 0;
    classes_ = 1;
    cls_.fill(0);
    for (const auto& p : patterns)
      for (char c : p) {
        uint8_t b = static_cast<uint8_t>(c);
        if (!cls_[b]) cls_[b] = static_cast<uint16_t>(classes_++);
      }
    size_t states = 1;
    for (const auto& p : patterns) states += p.size();
    std::vector<int32_t> go(states * classes_, -1);
    std::vector<int32_t> term(states, -1), dict(states, 0);
    int32_t used = 1;
    for (size_t pid = 0; pid < patterns.size(); ++pid) {
      int32_t s = 0;
      for (char c : patterns[pid]) {
        int32_t& next = go[static_cast<size_t>(s) * classes_ + cls_[static_cast<uint8_t>(c)]];
        if (next < 0) next = used++;
        s = next;
      }
      term[static_cast<size_t>(s)] = static_cast<int32_t>(pid);
      lens_.push_back(static_cast<uint32_t>(patterns[pid].size()));
      maxLen_ = std::max(maxLen_, lens_.back());
    }
    const size_t n = static_cast<size_t>(used);
    go.resize(n * classes_);
    term.resize(n);
    dict.resize(n);
    std::vector<int32_t> fail(n, 0), queue;
    queue.reserve(n);
    for (size_t c = 0; c < classes_; ++c) {
      int32_t& u = go[c];
      if (u < 0)
        u = 0;
      else
        queue.push_back(u);
    }
    for (size_t qi = 0; qi < queue.size(); ++qi) {
      const size_t r = static_cast<size_t>(queue[qi]);
      for (size_t c = 0; c < classes_; ++c) {
        int32_t& u = go[r * classes_ + c];
        const int32_t via = go[static_cast<size_t>(fail[r]) * classes_ + c];
        if (u < 0) {
          u = via;
        } else {
          fail[static_cast<size_t>(u)] = via;
          dict[static_cast<size_t>(u)] = term[static_cast<size_t>(via)] >= 0 ? via : dict[static_cast<size_t>(via)];
          queue.push_back(u);
        }
      }
    }
    // States renumbered so that those where an occurrence ends come last:
    // a transition holds the target's row offset. The first such row's
    // offset is a power of two above every other row's (unused rows fill
    // the gap), so the scan loop tells an occurrence in any of its lanes
    // from the OR of their offsets, and each byte costs one table look-up
    // on the chain of dependent steps.
    size_t plain = 0;
    for (size_t st = 0; st < n; ++st)
      if (!(term[st] >= 0 || dict[st] > 0)) ++plain;
    const uint64_t bound = std::bit_ceil(static_cast<uint64_t>(plain * classes_));
    const size_t firstOut = static_cast<size_t>((bound + classes_ - 1) / classes_);
    const size_t rows = firstOut + (n - plain);
    outStart_ = static_cast<uint32_t>(bound);
    std::vector<uint32_t> number(n);
    uint32_t next = 0;
    for (size_t st = 0; st < n; ++st)
      if (!(term[st] >= 0 || dict[st] > 0)) number[st] = next++;
    next = static_cast<uint32_t>(firstOut);
    for (size_t st = 0; st < n; ++st)
      if (term[st] >= 0 || dict[st] > 0) number[st] = next++;
    // Outputs of a state: its own pattern, then those of its dictionary
    // suffixes, one list per row.
    outFirst_.assign(rows + 1, 0);
    outList_.clear();
    std::vector<std::vector<uint32_t>> outs(rows);
    for (size_t st = 0; st < n; ++st) {
      std::vector<uint32_t>& o = outs[number[st]];
      if (term[st] >= 0) o.push_back(static_cast<uint32_t>(term[st]));
      for (int32_t d = dict[st]; d > 0; d = dict[static_cast<size_t>(d)]) o.push_back(static_cast<uint32_t>(term[static_cast<size_t>(d)]));
    }
    for (size_t r = 0; r < rows; ++r) {
      outFirst_[r] = static_cast<uint32_t>(outList_.size());
      outList_.insert(outList_.end(), outs[r].begin(), outs[r].end());
    }
    outFirst_[rows] = static_cast<uint32_t>(outList_.size());
    // A byte of the scanned text goes to the class of its lower case.
    for (size_t b = 0; b < 256; ++b) scanCls_[b] = cls_[Fold(static_cast<char>(b))];
    const bool narrow = rows * classes_ <= 0xFFFF;
    delta16_.clear();
    delta32_.clear();
    if (narrow)
      delta16_.assign(rows * classes_, 0);
    else
      delta32_.assign(rows * classes_, 0);
    for (size_t st = 0; st < n; ++st)
      for (size_t c = 0; c < classes_; ++c) {
        const uint32_t v = number[static_cast<size_t>(go[st * classes_ + c])] * static_cast<uint32_t>(classes_);
        const size_t at = number[st] * classes_ + c;
        if (narrow)
          delta16_[at] = static_cast<uint16_t>(v);
        else
          delta32_[at] = v;
      }
  }

  size_t Count() const { return lens_.size(); }
  uint32_t Length(size_t pid) const { return lens_[pid]; }
  uint32_t MaxLength() const { return maxLen_; }

  // One occurrence: the index of its last character and the pattern.
  struct Event {
    uint32_t last, pid;
  };
  // A piece [Begin, End) of a text. The scan starts at From, far enough
  // before Begin for the state at Begin to be that of a scan from the
  // start (no pattern is longer); occurrences before Begin are not
  // reported.
  struct Segment {
    const unsigned char* text;
    size_t from, begin, end;
    std::vector<Event>* out;
  };

  // Scans the segments in four lanes whose chains of dependent table
  // look-ups run side by side: lane j takes segments First[j] to
  // First[j + 1] - 1 one after the other. The events of each segment are
  // appended to its list in text order.
  void Scan(const Segment* segs, const size_t (&first)[5]) const {
    if (lens_.empty()) return;
    Cursor c[4];
    size_t next[4], active = 0;
    int lane[4];
    for (int j = 0; j < 4; ++j) {
      next[j] = first[j];
      if (Load(segs, next[j], first[j + 1], c[active])) lane[active++] = j;
    }
    while (active > 0) {
      size_t count = SIZE_MAX;
      for (size_t k = 0; k < active; ++k) count = std::min(count, c[k].len - c[k].pos);
      if (!delta16_.empty())
        RunAny(delta16_.data(), c, active, count);
      else
        RunAny(delta32_.data(), c, active, count);
      // A lane at the end of its segment goes on with its next one.
      size_t kept = 0;
      for (size_t k = 0; k < active; ++k) {
        const int j = lane[k];
        if (c[k].pos < c[k].len || Load(segs, next[j], first[j + 1], c[k])) {
          c[kept] = c[k];
          lane[kept++] = j;
        }
      }
      active = kept;
    }
  }

private:
  std::array<uint16_t, 256> cls_{};
  std::array<uint16_t, 256> scanCls_{};  // cls_ of the byte's lower case
  size_t classes_ = 1;
  uint32_t outStart_ = 0;
  uint32_t maxLen_ = 0;
  std::vector<uint16_t> delta16_;  // when every offset fits in 16 bits
  std::vector<uint32_t> delta32_;
  std::vector<uint32_t> outFirst_, outList_;
  std::vector<uint32_t> lens_;

  // Where a lane stands in its segment (Pos counts from the segment's From).
  struct Cursor {
    const unsigned char* p;
    size_t from, begin, pos, len;
    uint32_t s;
    std::vector<Event>* out;
  };

  // The next non-empty segment of a lane, from its start.
  static bool Load(const Segment* segs, size_t& next, size_t stop, Cursor& c) {
    while (next < stop) {
      const Segment& g = segs[next++];
      if (g.end <= g.from) continue;
      c = {g.text + g.from, g.from, g.begin, 0, g.end - g.from, 0, g.out};
      return true;
    }
    return false;
  }

  void Emit(const Cursor& c, uint32_t s, size_t i) const {
    const size_t at = c.from + i;
    if (at < c.begin) return;
    const size_t state = s / classes_;
    for (uint32_t o = outFirst_[state]; o < outFirst_[state + 1]; ++o)
      c.out->push_back({static_cast<uint32_t>(at), outList_[o]});
  }

  template <class T>
  void RunAny(const T* d, Cursor* c, size_t n, size_t count) const {
    switch (n) {
      case 1: Run<1>(d, c, count); break;
      case 2: Run<2>(d, c, count); break;
      case 3: Run<3>(d, c, count); break;
      default: Run<4>(d, c, count); break;
    }
  }

  // Count bytes of each of the N lanes.
  template <size_t N, class T>
  void Run(const T* d, Cursor* c, size_t count) const {
    const uint16_t* cls = scanCls_.data();
    const uint32_t out = outStart_;
    const size_t at0 = c[0].pos, at1 = N > 1 ? c[1].pos : 0, at2 = N > 2 ? c[2].pos : 0, at3 = N > 3 ? c[3].pos : 0;
    const unsigned char* p0 = c[0].p + at0;
    const unsigned char* p1 = N > 1 ? c[1].p + at1 : p0;
    const unsigned char* p2 = N > 2 ? c[2].p + at2 : p0;
    const unsigned char* p3 = N > 3 ? c[3].p + at3 : p0;
    uint32_t s0 = c[0].s, s1 = N > 1 ? c[1].s : 0, s2 = N > 2 ? c[2].s : 0, s3 = N > 3 ? c[3].s : 0;
    for (size_t i = 0; i < count; ++i) {
      s0 = d[s0 + cls[p0[i]]];
      if (N > 1) s1 = d[s1 + cls[p1[i]]];
      if (N > 2) s2 = d[s2 + cls[p2[i]]];
      if (N > 3) s3 = d[s3 + cls[p3[i]]];
      uint32_t any = s0;
      if (N > 1) any |= s1;
      if (N > 2) any |= s2;
      if (N > 3) any |= s3;
      if (any >= out) [[unlikely]] {
        if (s0 >= out) Emit(c[0], s0, at0 + i);
        if (N > 1 && s1 >= out) Emit(c[1], s1, at1 + i);
        if (N > 2 && s2 >= out) Emit(c[2], s2, at2 + i);
        if (N > 3 && s3 >= out) Emit(c[3], s3, at3 + i);
      }
    }
    c[0].s = s0;
    c[0].pos += count;
    if (N > 1) {
      c[1].s = s1;
      c[1].pos += count;
    }
    if (N > 2) {
      c[2].s = s2;
      c[2].pos += count;
    }
    if (N > 3) {
      c[3].s = s3;
      c[3].pos += count;
    }
  }
};

// The patterns of the list's text filters, searched once per message text.
// One automaton holds every pattern in lower case and runs over the texts
// (0..2) folded to lower case as it reads them; a pattern without match
// case is found there, one with match case where the text as written holds
// it byte for byte.
class TTextPatternIndex {
public:
  uint64_t Generation = 0;

  // The text filters are still those the index was built for.
  bool Fits(const std::vector<TFilter*>& filters) const {
    if (filters.size() != entries_.size()) return false;
    for (size_t i = 0; i < filters.size(); ++i) {
      const Entry& e = entries_[i];
      const TFilter* f = filters[i];
      if (e.filter != f || e.condition != f->Condition1 || e.matchCase != f->MatchCase || e.pattern != f->Pattern1)
        return false;
    }
    return true;
  }

  void Build(const std::vector<TFilter*>& filters) {
    Generation = ++gIndexGeneration;
    entries_.clear();
    slots_.clear();
    slotsOf_.clear();
    std::vector<std::string> patterns;
    std::unordered_map<std::string, size_t> pidOf;
    std::map<std::pair<bool, std::string>, size_t> slotOf;
    for (TFilter* f : filters) {
      entries_.push_back({f, f->Condition1, f->MatchCase, f->Pattern1});
      f->indexSlot_ = -1;
      const int c = f->Condition1;
      if ((c != fcContains && c != fcContainsWord && c != fcNotContains) || f->Pattern1.empty()) continue;
      auto key = std::make_pair(f->MatchCase, f->Pattern1);
      if (!f->MatchCase) key.second = FoldedCopy(f->Pattern1);
      auto it = slotOf.find(key);
      size_t slot;
      if (it == slotOf.end()) {
        slot = slots_.size();
        slotOf.emplace(key, slot);
        std::string folded = FoldedCopy(f->Pattern1);
        auto p = pidOf.find(folded);
        size_t pid;
        if (p == pidOf.end()) {
          pid = patterns.size();
          pidOf.emplace(folded, pid);
          patterns.push_back(folded);
          slotsOf_.emplace_back();
        } else {
          pid = p->second;
        }
        slotsOf_[pid].push_back(slot);
        slots_.push_back({f->MatchCase, f->MatchCase ? f->Pattern1 : std::string(), false});
      } else {
        slot = it->second;
      }
      if (c == fcContainsWord) slots_[slot].word = true;
      f->indexSlot_ = static_cast<int>(slot);
      f->indexGeneration_ = Generation;
    }
    auto_.Build(patterns);
  }

  void Scan(const TFilterWork& work) {
    work.hits_.assign(slots_.size(), 0);
    work.generation_ = Generation;
    if (!auto_.Count()) return;
    // The texts as written, folded by the automaton as it reads them; one
    // equal to the one before it is not scanned again (its occurrences are
    // the same).
    const std::string* scanned[3] = {&work.texts_[0], &work.texts_[1], &work.texts_[2]};
    bool same[3] = {false, false, false};
    size_t total = 0;
    for (int t = 0; t < 3; ++t) {
      same[t] = t > 0 && (work.sameLower_[t] || *scanned[t] == *scanned[t - 1]);
      if (!same[t]) total += scanned[t]->size();
    }
    // The scanned texts, one after the other, are cut into four spans of
    // equal length (at least 256 bytes), one per lane; a span may end one
    // text and begin the next.
    const size_t span = std::max<size_t>(256, (total + 3) / 4);
    const size_t warm = auto_.MaxLength() > 0 ? auto_.MaxLength() - 1 : 0;
    segments_.clear();
    size_t firstPiece[3] = {0, 0, 0}, pieceCount[3] = {0, 0, 0};
    size_t laneFirst[5] = {0, 0, 0, 0, 0};
    size_t stream = 0;  // where the current text begins in the stream
    int lane = 0;
    for (int t = 0; t < 3; ++t) {
      if (same[t]) {
        firstPiece[t] = firstPiece[t - 1];
        pieceCount[t] = pieceCount[t - 1];
        continue;
      }
      const size_t size = scanned[t]->size();
      firstPiece[t] = segments_.size();
      const auto* text = reinterpret_cast<const unsigned char*>(scanned[t]->data());
      for (size_t begin = 0; begin < size;) {
        while (lane < 3 && stream + begin >= span * static_cast<size_t>(lane + 1)) laneFirst[++lane] = segments_.size();
        const size_t laneEnd = lane < 3 ? span * static_cast<size_t>(lane + 1) - stream : size;
        const size_t end = std::min(size, laneEnd);
        segments_.push_back({text, begin > warm ? begin - warm : 0, begin, end, nullptr});
        begin = end;
      }
      pieceCount[t] = segments_.size() - firstPiece[t];
      stream += size;
    }
    while (lane < 4) laneFirst[++lane] = segments_.size();
    if (events_.size() < segments_.size()) events_.resize(segments_.size());
    for (size_t i = 0; i < segments_.size(); ++i) {
      events_[i].clear();
      segments_[i].out = &events_[i];
    }
    auto_.Scan(segments_.data(), laneFirst);
    nextStart_.assign(slots_.size() * 3, 0);
    uint16_t* hits = work.hits_.data();
    for (int t = 0; t < 3; ++t) {
      const std::string& text = *scanned[t];
      for (size_t piece = firstPiece[t]; piece < firstPiece[t] + pieceCount[t]; ++piece)
        for (const auto& ev : events_[piece]) {
          const size_t last = ev.last;
          const size_t len = auto_.Length(ev.pid);
          const size_t start = last + 1 - len;
          for (size_t slot : slotsOf_[ev.pid]) {
            const Slot& sl = slots_[slot];
            if (sl.exact && text.compare(start, len, sl.pattern) != 0) continue;
            const int bit = sl.exact ? t : 3 + t;
            uint16_t& h = hits[slot];
            h |= static_cast<uint16_t>(1u << bit);
            const uint16_t wordBit = static_cast<uint16_t>(1u << (8 + bit));
            // Contains as a word: after an occurrence that is not one, the
            // search goes on from its end.
            size_t& next = nextStart_[slot * 3 + static_cast<size_t>(t)];
            if (!sl.word || (h & wordBit) || start < next) continue;
            const bool before = start > 0 && Letter(static_cast<char>(Fold(text[start - 1])));
            const bool after = last + 1 < text.size() && Letter(static_cast<char>(Fold(text[last + 1])));
            if (!before && !after)
              h |= wordBit;
            else
              next = start + len;
          }
        }
    }
  }

private:
  struct Entry {
    const TFilter* filter;
    TFilterCondition condition;
    bool matchCase;
    std::string pattern;
  };
  // One result of the index: a pattern in lower case, or (exact) one that
  // must also match the text as written.
  struct Slot {
    bool exact;
    std::string pattern;  // exact slots only
    bool word;
  };
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::vector<std::vector<size_t>> slotsOf_;  // automaton pattern -> slots
  TPatternAutomaton auto_;
  std::vector<size_t> nextStart_;
  std::vector<TPatternAutomaton::Segment> segments_;
  std::vector<std::vector<TPatternAutomaton::Event>> events_;

};

// ---- names and condition classes ----

std::string FilterTypeName(int Type) {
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

std::string FilterOriginName(int Origin) {
  switch (Origin) {
    case foSystem: return LoadStr(sOriginSystem);
    case foSoft: return LoadStr(sOriginSoft);
    case foUpdate: return LoadStr(sOriginUpdate);
    case foUser: return LoadStr(sOriginUser);
    default: return LoadStr(sOriginUnknown);
  }
}

bool IsTextCondition(int Condition) { return Condition >= fcContains && Condition <= fcNotEndsWith; }

bool IsNegativeCondition(int Condition) {
  return Condition == fcNotContains || Condition == fcNotEquals || Condition == fcNotStartsWith ||
         Condition == fcNotEndsWith || Condition == fcNotBlank;
}

void SetOwnUserNames(const TStringList* List) { gOwnUserNames = List; }
void SetOwnDomainNames(const TStringList* List) { gOwnDomainNames = List; }
const TStringList* OwnDomainNames() { return gOwnDomainNames; }

uint8_t BitStringToByteSet(std::string_view S) {
  uint8_t set = 0;
  for (size_t i = 0; i < S.size() && i < 8; ++i)
    if (S[i] == '1') set |= static_cast<uint8_t>(1u << i);
  return set;
}

TFilterList* MainFilterList() { return gMainList; }

namespace {

const TValueList kNoValues;
const std::string kNoText;

// Stored texts larger than this are given back after a message instead of
// being kept for the next one.
constexpr size_t kKeptTextCapacity = 1 << 20;

// Header names in the order of the line index: by length, then by their
// ASCII lower case.
struct TNameLess {
  bool operator()(const TFilterWork::TLine& a, const TFilterWork::TLine& b) const {
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    return CompareText(a.Name, b.Name) < 0;
  }
};

// The address in an already normalised value: ExtractEmailAddress gives a
// bare, trimmed address back unchanged, so it is only asked for the others.
std::string_view BareAddress(std::string_view v) {
  // One table look-up per character (find_first_of searches the set anew
  // for each one).
  static const auto special = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("<>()\"\\,;:")) t[c] = true;
    return t;
  }();
  bool plain = !v.empty() && static_cast<unsigned char>(v.front()) > ' ' && static_cast<unsigned char>(v.back()) > ' ';
  for (size_t i = 0; plain && i < v.size(); ++i) plain = !special[static_cast<unsigned char>(v[i])];
  return plain ? v : ExtractEmailAddressView(v);
}

// Out receives the decoded text with each pair of blanks made one (one
// pass from the left: a run of n blanks keeps (n + 1) / 2), double quotes,
// apostrophes and hyphens removed, then trimmed. The pairs are taken from
// the text as it is: the removed characters are no blanks, so one pass
// does both.
void NormaliseInto(std::string_view s, std::string& out) {
  static const auto kind = [] {
    std::array<uint8_t, 256> k{};
    k[static_cast<unsigned char>(' ')] = 1;
    k[static_cast<unsigned char>('"')] = 2;
    k[static_cast<unsigned char>('\'')] = 2;
    k[static_cast<unsigned char>('-')] = 2;
    return k;
  }();
  const size_t n = s.size();
  out.resize(n);
  const char* p = s.data();
  char* o = out.data();
  size_t w = 0;
  unsigned odd = 0;  // the blank before was the first of a pair
  auto step = [&](char c) {
    const uint8_t k = kind[static_cast<unsigned char>(c)];
    const unsigned blank = k == 1;
    const unsigned keep = blank ? odd ^ 1 : k == 0;
    odd = blank & (odd ^ 1);
    o[w] = c;
    w += keep;
  };
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while they hold none of the removed characters
    // and no two blanks in a row, counting a blank before them that may
    // begin a pair (little-endian: the shifted word puts each byte beside
    // the one after it; the last byte has none beside it). They are all
    // kept, and a blank at their end may begin a pair.
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    constexpr uint64_t lastByte = 0xFFull << 56;
    auto hasZero = [](uint64_t v) { return ((v - ones) & ~v & high) != 0; };
    for (; i + 8 <= n; i += 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      const uint64_t y = x ^ (ones * ' ');
      if (!(odd && (x & 0xFF) == ' ') && !hasZero(y | (y >> 8) | lastByte) && !hasZero(x ^ (ones * '"')) &&
          !hasZero(x ^ (ones * '\'')) && !hasZero(x ^ (ones * '-'))) {
        std::memcpy(o + w, &x, 8);
        w += 8;
        odd = (x >> 56) == ' ';
        continue;
      }
      for (size_t k = 0; k < 8; ++k) step(p[i + k]);
    }
  }
  for (; i < n; ++i) step(p[i]);
  size_t a = 0, b = w;
  while (a < b && static_cast<unsigned char>(o[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(o[b - 1]) <= ' ') --b;
  if (a) std::memmove(o, o + a, b - a);
  out.resize(b - a);
}

// Out receives the lines joined as the text filters read them: each
// non-empty line followed by one blank; with Trimmed, each line without
// its trailing blanks and tabs first.
void JoinInto(const TStringList& lines, bool trimmed, std::string& out) {
  size_t total = 0;
  for (const std::string& l : lines) total += l.size() + 1;
  out.resize(total);
  char* o = out.data();
  size_t w = 0;
  for (const std::string& l : lines) {
    size_t n = l.size();
    if (trimmed)
      while (n > 0 && (l[n - 1] == ' ' || l[n - 1] == '\t')) --n;
    if (n == 0) continue;
    std::memcpy(o + w, l.data(), n);
    w += n;
    o[w++] = ' ';
  }
  out.resize(w);
}

}  // namespace

// ---- TFilterWork ----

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
  const THeaderKinds bit = THeaderKinds(1) << Kind;
  if (gathered_ & bit) return;
  gathered_ |= bit;
  if (!email_ || !(GatheredKinds & bit) || !(Present & bit)) return;
  const THeaders& h = email_->Headers;
  const size_t k = static_cast<size_t>(Kind);
  TValueList& values = values_[k];
  if (Kind == hkReceived) {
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
  auto range = std::equal_range(lines_.begin(), lines_.end(), TLine{Name, {}}, TNameLess());
  Count = static_cast<size_t>(range.second - range.first);
  return Count ? &*range.first : nullptr;
}

const std::string& TFilterWork::Text(int Index) const {
  if (Index < 0 || Index > 5) return kNoText;
  if (!textsDone_ && list_) list_->MakeTexts(*this);
  if (Index >= 3) MakeLower(Index - 3);
  return texts_[static_cast<size_t>(Index)];
}

void TFilterWork::MakeLower(int T) const {
  const size_t t = static_cast<size_t>(T);
  if (lowerDone_[t]) return;
  lowerDone_[t] = true;
  if (sameLower_[t]) {
    MakeLower(T - 1);
    texts_[3 + t] = texts_[2 + t];
  } else {
    FoldInto(texts_[t], texts_[3 + t]);
  }
}

bool TFilterWork::TextIsUpperCase() const {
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
  generation_ = 0;
}

void TFilterWork::Complete() const {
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
  for (auto& t : texts_) {
    if (t.capacity() > kKeptTextCapacity)
      std::string().swap(t);
    else
      t.clear();
  }
  hits_.clear();
  generation_ = 0;
}

// ---- TFilter ----

TFilter::TFilter() {
  if (const TSettings* s = ProgramSettings()) {
    int a = s->StdAction;
    Action = a >= 0 && a < FilterActionCount ? static_cast<TFilterAction>(a) : faKill;
    ComplainTo = s->ComplainAddr;
  }
}

void TFilter::SetFlag(int Bit, bool Value) {
  if (Bit < 0 || Bit >= 8) return;
  if (Value)
    Flags = static_cast<uint8_t>(Flags | (1u << Bit));
  else
    Flags = static_cast<uint8_t>(Flags & ~(1u << Bit));
}

void TFilter::SetPattern1(std::string_view Value) { Pattern1 = std::string(Value.substr(0, FilterPatternMax)); }
void TFilter::SetPattern2(std::string_view Value) { Pattern2 = std::string(Value.substr(0, FilterPatternMax)); }

std::string TFilter::LowerConditionName(int Condition) { return AnsiLowerCase(ConditionName(Condition)); }

std::string TFilter::QuotedPattern(int Condition, const std::string& Pattern) {
  return IsTextCondition(Condition) ? " '" + Pattern + "'" : std::string();
}

std::string TFilter::GetDescription() const { return LowerConditionName(Condition1) + QuotedPattern(Condition1, Pattern1); }

std::string TFilter::GetKeyText() const { return Pattern1 + '\xff' + Pattern2; }

std::string TFilter::GetCondition1Text() const {
  if (IsTextCondition(Condition1)) return Pattern1;
  return std::string(1, '\0') + ConditionName(Condition1);
}

std::string TFilter::GetCondition2Text() const {
  if (IsTextCondition(Condition2)) return Pattern2;
  return std::string(1, '\0') + ConditionName(Condition2) + GetCondition1Text();
}

bool TFilter::Compare(std::string_view Value, int Condition, std::string_view Pattern) const {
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
  if (!IsTextCondition(Condition)) return false;
  // An empty pattern never matches, under any text condition.
  if (Pattern.empty()) return false;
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

std::unique_ptr<TFilter> TFilter::Create() const { return std::make_unique<TFilter>(); }

bool TFilter::Match(const TEmail&, const TFilterWork&) { return false; }

bool TFilter::Match(TEmail& Email) {
  // A list of its own only prepares the data (it holds no filter, so no
  // shared search either).
  TFilterList scratch;
  TFilterWork work;
  scratch.PrepareMessage(Email, work);
  bool r = Match(Email, work);
  work.Release();
  return r;
}

std::string TFilter::GetListCaption() const { return GetDescription(); }

std::vector<std::string> TFilter::GetListSubItems() const {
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
  auto f = std::make_unique<TFilter>();
  f->Action = Action;
  f->ComplainTo = ComplainTo;
  return f;
}

bool TFilter::ReadFromStream(const uint8_t* d) {
  const int type = d[0];
  const int c1 = d[75], c2 = d[127], action = d[16];
  if (type < FirstListedType || type > LastListedType) return false;
  if (c1 >= FilterConditionCount || c2 >= FilterConditionCount || action >= FilterActionCount) return false;
  FilterType = static_cast<TFilterType>(type);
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
  FilterType = ftSender;
  Condition1 = fcNone;
  Condition2 = fcEndsWith;
  HeaderKinds = KindBit(hkComments) | KindBit(hkErrorsTo) | KindBit(hkFrom) | KindBit(hkMessageId) |
                KindBit(hkReceived) | KindBit(hkReplyTo) | KindBit(hkReturnPath) | KindBit(hkSender);
  SetFlag(ffAddressMode, true);
}

std::unique_ptr<TFilter> TSenderFilter::Create() const { return std::make_unique<TSenderFilter>(); }

std::string TSenderFilter::GetDescription() const {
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
  for (; kinds; kinds &= kinds - 1) {
    const int k = std::countr_zero(kinds);
    const THeaderKind kind = static_cast<THeaderKind>(k);
    // To and Cc give one value per address of their last line.
    const bool list = kind == hkTo || kind == hkCc;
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
    if (AnyOrEvery(w.DomainParts(k), Condition2, domainOk)) return true;
  }
  return false;
}

// ---- TFriendFilter ----

TFriendFilter::TFriendFilter() {
  FilterType = ftFriend;
  Condition1 = fcEquals;
  Condition2 = fcEndsWith;
  SetFlag(ffAddressMode, true);
  Action = faAccept;
}

std::unique_ptr<TFilter> TFriendFilter::Create() const { return std::make_unique<TFriendFilter>(); }

std::string TFriendFilter::GetDescription() const {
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
  if (same(domain, Pattern2)) return true;
  return domain.size() > Pattern2.size() && domain[domain.size() - Pattern2.size() - 1] == '.' &&
         same(domain.substr(domain.size() - Pattern2.size()), Pattern2);
}

bool TFriendFilter::Match(const TEmail&, const TFilterWork& w) {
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
  const int first = MatchCase ? 0 : 3;
  if (c == fcContains || c == fcContainsWord || c == fcNotContains) {
    if (Pattern1.empty()) return false;
    const std::vector<uint16_t>& hits = w.PatternHits();
    const bool indexed = indexSlot_ >= 0 && indexGeneration_ == w.IndexGeneration() &&
                         static_cast<size_t>(indexSlot_) < hits.size();
    std::string lowered;
    std::string_view pattern = Pattern1;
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
  SetPattern1(i < countries->Names.Count() ? countries->Names[i] : (*countries)[i]);
  return true;
}

// ---- THeaderFilter ----

THeaderFilter::THeaderFilter() {
  FilterType = ftHeader;
  Condition1 = fcContains;
}

std::unique_ptr<TFilter> THeaderFilter::Create() const { return std::make_unique<THeaderFilter>(); }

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
  if (IsTextCondition(Condition1)) return Pattern1 + '\x02' + Pattern2;
  return Pattern1 + '\x01' + ConditionName(Condition1);
}

std::string THeaderFilter::GetCondition2Text() const {
  if (!IsTextCondition(Condition1)) return std::string(1, '\0') + ConditionName(Condition1);
  return Pattern2;
}

std::string THeaderFilter::GetListCaption() const { return GetDescription(); }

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
    names = Pattern2 == kOwnUserToken ? gOwnUserNames : gOwnDomainNames;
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
    const THeaderKind kind = HeaderKindOf(Pattern1);
    if (kind != hkNone && HasKind(GatheredKinds, kind)) {
      const bool user = HasFlag(ffUserPart);
      const bool numbers = !user && (Condition1 == fcMostlyNumbers || Condition1 == fcNumeric);
      const TValueList& values = user ? w.UserParts(kind) : w.Values(kind);
      if (values.empty()) return false;
      return AnyOrEvery(values, Condition1, [&](std::string_view v) { return holds(numbers ? WithoutLastLabel(v) : v); });
    }
    SetFlag(ffAddressMode, false);
  }
  if (indexed) {
    if (lineCount == 0) return false;
    return AnyOrEvery(std::span(lines, lineCount), Condition1,
                      [&](const TFilterWork::TLine& l) { return holds(l.Value); });
  }
  std::vector<std::string> values;
  for (int i = h.IndexOfName(Pattern1); i >= 0; i = h.IndexOfFrom(Pattern1, i - 1)) values.push_back(h.GetValue(i));
  if (values.empty()) return false;
  return AnyOrEvery(values, Condition1, holds);
}

// ---- TNotAFriend ----

TNotAFriend::TNotAFriend() {
  FilterType = ftNone;
  Action = faKill;
}

std::string TNotAFriend::GetDescription() const { return LoadStr(sDescNotAFriend); }

std::unique_ptr<TFilter> TNotAFriend::Create() const { return std::make_unique<TNotAFriend>(); }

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

// ---- TFilterList ----

TFilterList::TFilterList() : deMime_(std::make_unique<TDeMIME>()), textIndex_(std::make_unique<TTextPatternIndex>()) {
  // Text filters search readable text, not markup.
  deMime_->ConvertHtml = true;
}

TFilterList::~TFilterList() {
  if (gMainList == this) gMainList = nullptr;
}

int TFilterList::IndexOf(const TFilter* Filter) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Filter) return static_cast<int>(i);
  return -1;
}

const std::vector<TFilter*>& TFilterList::TypeList(int Type) const {
  static const std::vector<TFilter*> none;
  return Type >= FirstListedType && Type <= LastListedType ? typeLists_[static_cast<size_t>(Type)] : none;
}

void TFilterList::RemoveFromTypeList(TFilter* Filter) {
  int t = Filter->FilterType;
  if (t < FirstListedType || t > LastListedType) return;
  auto& l = typeLists_[static_cast<size_t>(t)];
  l.erase(std::remove(l.begin(), l.end(), Filter), l.end());
}

void TFilterList::Clear() {
  for (auto& l : typeLists_) l.clear();
  items_.clear();
  Current = nullptr;
}

void TFilterList::AppendLoaded(std::unique_ptr<TFilter> Filter) {
  int t = Filter->FilterType;
  if (t >= FirstListedType && t <= LastListedType) typeLists_[static_cast<size_t>(t)].push_back(Filter.get());
  items_.push_back(std::move(Filter));
}

int TFilterList::Add(std::unique_ptr<TFilter> Filter) {
  const int t = Filter->FilterType;
  if (t >= 0 && t < FilterTypeSlots) {
    Filter->ID = NextID[static_cast<size_t>(t)] + 1;
    ++NextID[static_cast<size_t>(t)];
  }
  size_t at = items_.size();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->FilterType > t) {
      at = i;
      break;
    }
  TFilter* raw = Filter.get();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(Filter));
  if (t >= FirstListedType && t <= LastListedType) typeLists_[static_cast<size_t>(t)].push_back(raw);
  Modified = true;
  return static_cast<int>(at);
}

void TFilterList::Changed(int Index) {
  (void)Index;
  Modified = true;
  if (AutoSave) Save();
}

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

void TFilterList::DeleteMany(std::vector<int> Indexes) {
  std::sort(Indexes.begin(), Indexes.end());
  Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
  for (int i : Indexes) {
    if (i < 0 || static_cast<size_t>(i) >= items_.size()) continue;
    TFilter* f = items_[static_cast<size_t>(i)].get();
    if (Current == f) Current = nullptr;
    RemoveFromTypeList(f);
    items_[static_cast<size_t>(i)].reset();
  }
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
  Modified = true;
  Save();
}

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

int TFilterList::CountOfType(int Type, uint32_t Origins) const {
  int n = 0;
  for (const TFilter* f : TypeList(Type))
    if (f->Origin < 32 && ((Origins >> f->Origin) & 1)) ++n;
  return n;
}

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

void TFilterList::GetFiltersOfType(int Type, uint32_t Origins, std::vector<TFilter*>& List) const {
  List.clear();
  for (TFilter* f : TypeList(Type))
    if (f->Origin < 32 && ((Origins >> f->Origin) & 1)) List.push_back(f);
}

TFilter* TFilterList::FindById(int Type, uint32_t ID) const {
  for (TFilter* f : TypeList(Type))
    if (f->ID == ID) return f;
  return nullptr;
}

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

void TFilterList::SetAllRecipients(TComplainSet Recipients) {
  for (auto& f : items_) f->ComplainTo = Recipients;
  Modified = true;
  Save();
}

void TFilterList::SetReactionMany(const std::vector<int>& Indexes, const TFilter& Source) {
  for (int i : Indexes)
    if (i >= 0 && static_cast<size_t>(i) < items_.size()) {
      items_[static_cast<size_t>(i)]->Action = Source.Action;
      items_[static_cast<size_t>(i)]->ComplainTo = Source.ComplainTo;
    }
  Modified = true;
  Save();
}

bool TFilterList::IsModified() const { return Modified || (Countries && Countries->Modified); }

void TFilterList::SetCountryChecked(int Index, bool Value) {
  if (!Countries || Index < 0 || static_cast<size_t>(Index) >= Countries->Count()) return;
  Countries->SetChecked(static_cast<size_t>(Index), Value);
  Countries->Save();
}

void TFilterList::AddSystemFilters() {
  auto add = [&](std::unique_ptr<TFilter> f, uint32_t id) {
    f->Origin = foSystem;
    TFilter* raw = f.get();
    Add(std::move(f));
    raw->ID = id;
  };
  {
    auto f = std::make_unique<TTextFilter>();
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
  RaiseNextIds();
}

void TFilterList::RaiseNextIds() {
  // A new filter must never take an ID already in use.
  for (const auto& f : items_) {
    size_t t = static_cast<size_t>(f->FilterType);
    if (t < FilterTypeSlots && NextID[t] < f->ID) NextID[t] = f->ID;
  }
}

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
  std::string out(36, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  PutU32(p, FiltersFormat);
  for (size_t t = 0; t < FilterTypeSlots; ++t) PutU32(p + 4 + 4 * t, NextID[t]);
  uint8_t record[FilterRecordSize];
  for (const auto& f : items_) {
    int t = f->FilterType;
    if (t < 0 || t >= 32 || !((Types >> t) & 1)) continue;
    f->WriteToStream(record);
    out.append(reinterpret_cast<const char*>(record), FilterRecordSize);
  }
  return out;
}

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

void TFilterList::Save() {
  SaveToFile(254, FileName);
  Modified = false;
}

void TFilterList::SaveIfModified() {
  if (Modified) Save();
}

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
    auto f = FilterClassOfType(TFilter::RecordType(rec));
    if (!f->ReadFromStream(rec)) {
      ++damaged;
      continue;
    }
    AppendLoaded(std::move(f));
  }
  if ((Data.size() - 36) % FilterRecordSize != 0) ++damaged;
  if (WithCountries && SystemCount() < 6) {
    DeleteSystemFilters();
    AddSystemFilters();
  }
  if (format == FiltersFormatOld) ConvertOldFormat();
  RaiseNextIds();
  if (Damaged) *Damaged = damaged;
}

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
  saveRefused_ = false;
  int damaged = 0;
  try {
    LoadFromString(data, &damaged);
  } catch (const std::exception& e) {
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
  if (rewrite) SaveIfModified();
}

void TFilterList::Load(bool WithCountriesValue, const std::string& CountriesFolder) {
  WithCountries = WithCountriesValue;
  try {
    LoadFromFile();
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
      std::string folder = CountriesFolder.empty() ? DataFolder() : CountriesFolder;
      table->LoadFromFile(JoinPath(folder, "Countries.dat"));
    } catch (const std::exception&) {
      throw Exception(LoadStr(sErrorDuringStartup) + LoadStr(sNoCountrySettings));
    }
    Countries = std::move(table);
    gMainList = this;
  }
}

// ---- classification ----

void TFilterList::UpdateTextIndex() {
  const auto& texts = TypeList(ftText);
  if (!textIndex_->Fits(texts) || textIndex_->Generation == 0) textIndex_->Build(texts);
}

void TFilterList::PrepareMessage(TEmail& Email, TFilterWork& Work) {
  Work.Release();
  THeaders& h = Email.Headers;
  // One pass over the header lines: the kinds present (as UpdateKinds
  // finds them), the last line of each kind, the Received lines and the
  // index of the lines by name; the rest is computed on first use.
  THeaderKinds present = 0;
  for (size_t i = h.Count(); i-- > 0;) {
    // The name is short: a plain loop finds its colon sooner than memchr.
    std::string_view line = h[i];
    const char* d = line.data();
    const size_t n = line.size();
    size_t colon = 0;
    while (colon < n && d[colon] != ':') ++colon;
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
  std::stable_sort(Work.lines_.begin(), Work.lines_.end(), TNameLess());
  h.Kinds = present;
  Work.Present = present;
  Work.email_ = &Email;
  Work.list_ = this;
  size_t subjects = 0;
  const TFilterWork::TLine* subject = Work.LinesNamed("subject", subjects);
  Work.HasSubject = subjects != 0;
  if (subject) Work.Subject = subject->Value;
  Work.HasTexts = TypeActive(ftText) && Email.TextLoaded;
  Work.Countries = Countries ? Countries.get() : (gMainList && gMainList->Countries ? gMainList->Countries.get() : nullptr);
}

void TFilterList::MakeTexts(const TFilterWork& Work) {
  Work.textsDone_ = true;
  if (!Work.HasTexts || !Work.email_) return;
  const TEmail& e = *Work.email_;
  auto& texts = Work.texts_;
  JoinInto(e.Text, false, texts[0]);
  // Texts 1 and 2 are known to equal the one before them (and so their
  // lower-case forms too), which then is copied, not folded or searched.
  bool same[3] = {false, false, false};
  if (deMime_->OnlyTrimsLines(e.Headers)) {
    // Plain text: decoding would only trim the lines, so it is done while
    // joining them, on no copy; with no line to trim it is the raw text.
    deMime_->IsHtml = false;
    same[1] = true;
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
    if (workLines_.Count() > 4096)
      workLines_.Clear();
    else
      for (std::string& l : workLines_) l.clear();
  }
  NormaliseInto(texts[1], texts[2]);
  // Normalising only takes characters out: the same length is the same text.
  same[2] = texts[2].size() == texts[1].size();
  for (int t = 0; t < 3; ++t) Work.sameLower_[t] = same[t];
  UpdateTextIndex();
  textIndex_->Scan(Work);
}

namespace {

bool IsKillAction(int a) { return a == faKill || a == faKillComplain || a == faKillErrorMessage; }

}  // namespace

// Steps of one classification; false when the message is an automatic
// reply to one of the program's own mails (Result 4, nothing more to do).
bool TFilterList::Decide(TEmail& Email, TFilter* Single, TEmailStatus& Result, bool& Decided, TFilterWork& Work) {
  bool complete = false;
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
  auto pass = [&](auto wanted) {
    for (size_t i = 0; i < items_.size(); ++i) {
      TFilter* f = items_[i].get();
      const int type = f->FilterType;
      if (!wanted(f->Action) || type < 0 || type >= 8 || !((active >> type) & 1)) continue;
      if (tryFilter(f, true)) return true;
    }
    return false;
  };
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
    if (TypeActive(Single->FilterType)) Decided = Single->Match(Email, Work);
  } else {
    // Pre-pass.
    bool marker = false;
    for (size_t i = 0; i < items_.size() && !Decided; ++i) {
      TFilter* f = items_[i].get();
      if (!f->HasFlag(ffPrePass)) continue;
      Current = f;
      Decided = f->Match(Email, Work);
    }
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
      if (!friendPass()) {
        Current = &NotAFriend;
        Decided = true;
      }
    } else {
      if (!pass(accept) && !pass([](int a) { return IsKillAction(a); })) pass([](int a) { return a == faMark; });
    }
  }
  if (Decided) {
    const int a = Current->Action;
    if (a == faAccept)
      Result = Current->FilterType == ftFriend ? esFriend : esChecked;
    else if (a == faMark)
      Result = esPossibleSpam;
    else if (IsKillAction(a))
      Result = esSpam;
    const int t = Current->FilterType;
    if (Current != &NotAFriend && (t == ftSender || t == ftSubject || t == ftText || t == ftHeader)) {
      ++Current->Hits;
      Modified = true;
    }
  } else {
    Current = nullptr;
  }
  return true;
}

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
    TFilterWork& work = spareBusy_ ? own.emplace() : spareWork_;
    struct TRelease {
      TFilterWork& w;
      bool& busy;
      bool wasBusy;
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
  std::string where = Email.Owner ? IntToStr(Email.Owner->IndexOf(&Email) + 1) : std::string("No owner");
  LogFile().Add("Filtering result (" + where + ") '" + EmailStatusName(Result) + "'");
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
