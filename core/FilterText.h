// Text routines of the filters: case folding by the code page and the
// comparisons built on it, the normalised and joined body texts the text
// filters read, and the any/every rule of the negative conditions.
// Portable; shared by the filter units only.
#pragma once
#include <string>
#include <string_view>

#include "core/Filters.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace sievra::filtertext {

// Case folding by the code page, without allocating.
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
extern const TFoldTable gFoldTables;
inline const TFoldTable& Tables() { return gFoldTables; }

inline unsigned char Fold(char c) { return Tables().fold[static_cast<unsigned char>(c)]; }
inline bool Letter(char c) { return Tables().letter[static_cast<unsigned char>(c)]; }

// Out receives the code page's lower case of S, byte for byte.
void FoldInto(std::string_view s, std::string& out);
std::string FoldedCopy(std::string_view s);

inline bool SameFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Position of P in S at or after From, npos when absent.
inline size_t FindIn(std::string_view s, std::string_view p, size_t from, bool exact) {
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
inline bool HasWord(std::string_view s, std::string_view p, bool exact) {
  size_t at = 0;
  for (;;) {
    size_t hit = FindIn(s, p, at, exact);
    if (hit == std::string_view::npos) return false;
    size_t end = hit + p.size();
    if (!(hit > 0 && Letter(s[hit - 1])) && !(end < s.size() && Letter(s[end]))) return true;
    at = end;
  }
}

inline bool HeadEquals(std::string_view s, std::string_view p, bool exact) {
  if (p.size() > s.size()) return false;
  return exact ? s.substr(0, p.size()) == p : SameFold(s.substr(0, p.size()), p);
}

inline bool TailEquals(std::string_view s, std::string_view p, bool exact) {
  if (p.size() > s.size()) return false;
  return exact ? s.substr(s.size() - p.size()) == p : SameFold(s.substr(s.size() - p.size()), p);
}

inline bool TailEqualsAscii(std::string_view s, std::string_view p) {
  if (p.size() > s.size()) return false;
  return SameText(s.substr(s.size() - p.size()), p);
}

// The value without its last label and that label's dot (empty when it
// has no dot).
inline std::string_view WithoutLastLabel(std::string_view v) {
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

// The address in an already normalised value: ExtractEmailAddress gives a
// bare, trimmed address back unchanged, so it is only asked for the others.
std::string_view BareAddress(std::string_view v);

// Out receives the decoded text with each pair of blanks made one (one
// pass from the left: a run of n blanks keeps (n + 1) / 2), double quotes,
// apostrophes and hyphens removed, then trimmed. The pairs are taken from
// the text as it is: the removed characters are no blanks, so one pass
// does both.
void NormaliseInto(std::string_view s, std::string& out);

// Out receives the lines joined as the text filters read them: each
// non-empty line followed by one blank; with Trimmed, each line without
// its trailing blanks and tabs first.
void JoinInto(const TStringList& lines, bool trimmed, std::string& out);

}  // namespace sievra::filtertext
