/*
 * Byte-string helpers that treat text as the Windows-1252 code page: letter and case tests come
 * from one table built on first use, search works on 0-based indices internally and is wrapped
 * into the 1-based positions (0 for none) the rest of the system uses, and tokenising walks runs
 * of bytes in a 256-bit character set. The letter, digit and letter-or-digit sets are also built
 * once, from the same case table, so changing the table changes what the token routines see as
 * words. Joining turns line lists back into one string for the filters.
 */
#include "core/QStrings.h"

#include <cstring>

#include "rtl/SysUtils.h"

namespace sievra {

TCharSet CharSetOf(std::string_view Chars) {
  TCharSet s;
  for (char c : Chars) s.set(static_cast<unsigned char>(c));
  return s;
}

TCharSet CharRange(unsigned char Lo, unsigned char Hi) {
  TCharSet s;
  for (unsigned c = Lo; c <= Hi; ++c) s.set(c);
  return s;
}

// ---- Windows-1252 classification ----

namespace {
// 1 lower, 2 upper, 3 letter without case.
struct TCaseTable {
  unsigned char kind[256] = {};
  unsigned char upper[256];
  unsigned char lower[256];
  TCaseTable() {
    // Identity first, so every byte that gets no pair below, digits and caseless letters included,
    // maps to itself in both directions.
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    // Marks both bytes as letters and links them one way each: pair('A', 'a') sets upper['a'] =
    // 'A' and lower['A'] = 'a'.
    auto pair = [this](int up, int lo) {
      kind[up] = 2;
      kind[lo] = 1;
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    pair(0x8A, 0x9A);  // S caron
    pair(0x8C, 0x9C);  // OE
    pair(0x8E, 0x9E);  // Z caron
    pair(0x9F, 0xFF);  // Y diaeresis
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 32);
    // These letters have no partner and get kind 1, so IsLetterChar and IsLowerChar are true for
    // them while AnsiUpCase leaves them unchanged.
    kind[0x83] = 1;  // f hook
    kind[0xAA] = 1;  // ordinal indicators
    kind[0xBA] = 1;
    kind[0xB5] = 1;  // micro
    kind[0xDF] = 1;  // sharp s
  }
};
const TCaseTable& Cases() {
  // Built on the first call; C++ makes the initialisation of a function-local static happen once
  // even with several threads.
  static const TCaseTable t;
  return t;
}
inline unsigned char U8(char c) { return static_cast<unsigned char>(c); }
}  // namespace

bool IsLetterChar(char C) { return Cases().kind[U8(C)] != 0; }
bool IsUpperChar(char C) { return Cases().kind[U8(C)] == 2; }
bool IsLowerChar(char C) { return Cases().kind[U8(C)] == 1; }
char AnsiUpCase(char C) { return static_cast<char>(Cases().upper[U8(C)]); }
char AnsiLoCase(char C) { return static_cast<char>(Cases().lower[U8(C)]); }

std::string AnsiUpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AnsiUpCase(c);
  return r;
}

std::string AnsiLowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AnsiLoCase(c);
  return r;
}

// ---- search and replace ----

namespace {
// Only ASCII a to z are folded, so accented letters still compare byte for byte in the no-case
// search.
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// 0-based index of the first match at or after from, npos when none.
size_t FindExact(std::string_view sub, std::string_view s, size_t from) {
  // The size check is written as a subtraction after from <= size is known, so it cannot wrap
  // around as unsigned.
  if (sub.empty() || from > s.size() || s.size() - from < sub.size()) return std::string_view::npos;
  const char first = sub[0];
  const char* base = s.data();
  const char* p = base + from;
  // With s of 10 bytes and sub of 3, last is base + 7 and the candidate starts are 0 to 7.
  const char* last = base + (s.size() - sub.size());  // last possible start
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (!p) return std::string_view::npos;
    // memchr already matched the first byte, so only the remaining size - 1 bytes are compared; on
    // a mismatch the scan resumes one byte later.
    if (std::memcmp(p + 1, sub.data() + 1, sub.size() - 1) == 0) return static_cast<size_t>(p - base);
    ++p;
  }
  return std::string_view::npos;
}

size_t FindNoCase(std::string_view sub, std::string_view s, size_t from) {
  if (sub.empty() || from > s.size() || s.size() - from < sub.size()) return std::string_view::npos;
  // The pattern is folded once here; the text is folded byte by byte as it is compared.
  std::string pat(sub.size(), '\0');
  for (size_t i = 0; i < sub.size(); ++i) pat[i] = Fold(sub[i]);
  const char first = pat[0];
  const bool firstIsLetter = first >= 'A' && first <= 'Z';
  const char firstLower = static_cast<char>(first + 32);
  const size_t last = s.size() - pat.size();
  for (size_t i = from; i <= last; ++i) {
    char c = s[i];
    // Without a letter first byte only the exact byte is accepted, so firstLower is never used for
    // it.
    if (c != first && !(firstIsLetter && c == firstLower)) continue;
    size_t k = 1;
    while (k < pat.size() && Fold(s[i + k]) == pat[k]) ++k;
    if (k == pat.size()) return i;
  }
  return std::string_view::npos;
}

// FastPos("b", "abc") gets index 1 from FindExact and returns 2; From 0 and From 1 both start at
// index 0.
inline size_t ToPos(size_t idx) { return idx == std::string_view::npos ? 0 : idx + 1; }
inline size_t FromIndex(size_t From) { return From == 0 ? 0 : From - 1; }
}  // namespace

size_t FastPos(std::string_view SubStr, std::string_view S, size_t From) {
  return ToPos(FindExact(SubStr, S, FromIndex(From)));
}

size_t FastPosNoCase(std::string_view SubStr, std::string_view S, size_t From) {
  return ToPos(FindNoCase(SubStr, S, FromIndex(From)));
}

std::string FastReplace(std::string_view S, std::string_view Old, std::string_view New,
                        bool MatchCase) {
  if (Old.empty()) return std::string(S);
  const bool exact = MatchCase || New.empty();
  std::string out;
  out.reserve(S.size());
  size_t at = 0;
  for (;;) {
    // Searching resumes after the replaced text, so New is never rescanned and matches do not
    // overlap: "aaa" with Old "aa" and New "x" gives "xa".
    size_t hit = exact ? FindExact(Old, S, at) : FindNoCase(Old, S, at);
    if (hit == std::string_view::npos) break;
    out.append(S.substr(at, hit - at));
    out.append(New);
    at = hit + Old.size();
  }
  out.append(S.substr(at));
  return out;
}

std::string RemoveChar(std::string_view S, char Ch) {
  std::string r;
  r.reserve(S.size());
  for (char c : S)
    if (c != Ch) r += c;
  return r;
}

std::string RemoveChars(std::string_view S, std::string_view Chars) {
  TCharSet set = CharSetOf(Chars);
  std::string r;
  r.reserve(S.size());
  for (char c : S)
    if (!InSet(c, set)) r += c;
  return Trim(r);
}

size_t CountChar(std::string_view S, char Ch) {
  size_t n = 0;
  for (char c : S) n += c == Ch;
  return n;
}

void ReplaceCharInPlace(std::string& S, char Old, char New) {
  for (char& c : S)
    if (c == Old) c = New;
}

bool EndsWith(std::string_view S, std::string_view Suffix) {
  return !Suffix.empty() && Suffix.size() <= S.size() && S.substr(S.size() - Suffix.size()) == Suffix;
}

bool EndsWithNoCase(std::string_view S, std::string_view Suffix) {
  return !Suffix.empty() && Suffix.size() <= S.size() &&
         SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

bool AllCharsInSet(std::string_view S, const TCharSet& Chars) {
  for (char c : S)
    if (!InSet(c, Chars)) return false;
  return true;
}

bool AllCharsInSet(std::string_view S, std::string_view Chars) { return AllCharsInSet(S, CharSetOf(Chars)); }

std::string CapitalizeFirst(std::string_view S) {
  std::string r(S);
  if (!r.empty()) r[0] = AnsiUpCase(r[0]);
  return r;
}

// ---- character tests ----

bool IsMostlyDigits(std::string_view S) {
  if (S.empty()) return false;
  size_t digits = 0;
  for (char c : S) digits += IsDigitChar(c);
  // "12a" has 2 digits and 4 > 3 holds; "1a" gives 2 > 2, false, so exactly half is not enough.
  return digits * 2 > S.size();
}

bool IsAllDigits(std::string_view S) {
  if (S.empty()) return false;
  for (char c : S)
    if (!IsDigitChar(c)) return false;
  return true;
}

bool IsUpperCaseText(std::string_view S) {
  bool letter = false;
  for (char c : S) {
    if (IsLowerChar(c)) return false;
    // The scan continues after a letter is found because a later lower-case letter must still fail
    // the test.
    letter = letter || IsLetterChar(c);
  }
  return letter;
}

bool ContainsWord(std::string_view S, std::string_view Word) {
  if (Word.empty()) return false;
  size_t at = 0;
  for (;;) {
    size_t hit = FindExact(Word, S, at);
    if (hit == std::string_view::npos) return false;
    size_t end = hit + Word.size();
    // Only letters block a match, so digits and punctuation count as boundaries: "cat" is rejected
    // in "cats" but found in "2cat".
    bool before = hit > 0 && IsLetterChar(S[hit - 1]);
    bool after = end < S.size() && IsLetterChar(S[end]);
    if (!before && !after) return true;
    // A rejected occurrence: go on after it.
    at = end;
  }
}

// ---- tokenising ----

size_t SkipToCharSet(std::string_view S, size_t From, const TCharSet& Set) {
  // Returns i + 1 to turn the 0-based index back into a position: S "ab1" with a digit set gives
  // 3.
  for (size_t i = FromIndex(From); i < S.size(); ++i)
    if (InSet(S[i], Set)) return i + 1;
  return S.size() + 1;
}

std::string NextTokenInSet(std::string_view S, size_t& Pos, const TCharSet& Set) {
  // When no byte of Set is found, start becomes S.size(), the token is empty and Pos ends at
  // S.size() + 1, so further calls keep returning empty.
  size_t start = SkipToCharSet(S, Pos, Set) - 1;
  size_t end = start;
  while (end < S.size() && InSet(S[end], Set)) ++end;
  Pos = end + 1;
  return std::string(S.substr(start < S.size() ? start : S.size(), end - start));
}

std::string NthTokenInSet(std::string_view S, int N, const TCharSet& Set) {
  if (N < 1) return {};
  size_t pos = 1;
  std::string t;
  for (int i = 0; i < N; ++i) {
    t = NextTokenInSet(S, pos, Set);
    // Each call moves pos past one run; an empty token means S holds fewer than N runs.
    if (t.empty()) return {};
  }
  return t;
}

namespace {
const TCharSet& LetterSet() {
  static const TCharSet s = [] {
    TCharSet r;
    for (int c = 0; c < 256; ++c)
      if (IsLetterChar(static_cast<char>(c))) r.set(c);
    return r;
  }();
  return s;
}
const TCharSet& DigitSet() {
  static const TCharSet s = CharRange('0', '9');
  return s;
}
const TCharSet& AlphaNumSet() {
  static const TCharSet s = LetterSet() | DigitSet();
  return s;
}
}  // namespace

std::string NthAlphaNumToken(std::string_view S, int N) { return NthTokenInSet(S, N, AlphaNumSet()); }
std::string FirstLetterToken(std::string_view S) { return NthTokenInSet(S, 1, LetterSet()); }
std::string FirstDigitToken(std::string_view S) { return NthTokenInSet(S, 1, DigitSet()); }

// ---- joining ----

std::string JoinLines(const TStringList& Lines) {
  std::string r;
  for (const auto& l : Lines) {
    // Empty lines add nothing, not even a blank; any non-empty result ends in one blank.
    if (l.empty()) continue;
    r += l;
    r += ' ';
  }
  return r;
}

std::string JoinHtmlLines(const TStringList& Lines) {
  // A line end is white space in HTML, inside a tag too: it parts two
  // attributes written on two lines.
  std::string r;
  // Unlike JoinLines, empty lines are kept, each still adding its blank.
  for (const auto& l : Lines) {
    r += l;
    r += ' ';
  }
  return r;
}

}  // namespace sievra
