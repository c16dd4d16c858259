#include "core/FilterPatterns.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/FilterText.h"

namespace sievra {

using filtertext::Fold;
using filtertext::FoldedCopy;
using filtertext::Letter;

namespace {

// Generations of the text pattern index; unique across all lists.
uint64_t gIndexGeneration = 0;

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

}  // namespace

// The patterns of the list's text filters, searched once per message text.
// One automaton holds every pattern in lower case and runs over the texts
// (0..2) folded to lower case as it reads them; a pattern without match
// case is found there, one with match case where the text as written holds
// it byte for byte.
class TTextPatternIndex::TState {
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

TTextPatternIndex::TTextPatternIndex() : state_(std::make_unique<TState>()) {}
TTextPatternIndex::~TTextPatternIndex() = default;
uint64_t TTextPatternIndex::Generation() const { return state_->Generation; }
bool TTextPatternIndex::Fits(const std::vector<TFilter*>& Filters) const { return state_->Fits(Filters); }
void TTextPatternIndex::Build(const std::vector<TFilter*>& Filters) { state_->Build(Filters); }
void TTextPatternIndex::Scan(const TFilterWork& Work) { state_->Scan(Work); }

}  // namespace sievra
