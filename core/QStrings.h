// Fast byte-string search and replacement, character tests, tokenising over
// character sets and line joining. Positions are 1-based like the rest of the
// system's text routines (0 = not found). Portable.
#pragma once
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/Classes.h"

namespace sievra {

// A set of byte values.
using TCharSet = std::bitset<256>;
TCharSet CharSetOf(std::string_view Chars);
TCharSet CharRange(unsigned char Lo, unsigned char Hi);
inline bool InSet(char C, const TCharSet& Set) { return Set[static_cast<unsigned char>(C)]; }

// Character classification of the ANSI code page (Windows-1252): letters are
// the ASCII letters and the accented letters of the code page.
bool IsLetterChar(char C);
bool IsUpperChar(char C);
bool IsLowerChar(char C);
inline bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }
inline bool IsAlphaNumChar(char C) { return IsDigitChar(C) || IsLetterChar(C); }
// Upper / lower case by the code page (ASCII and accented letters).
char AnsiUpCase(char C);
char AnsiLoCase(char C);
std::string AnsiUpperCase(std::string_view S);
std::string AnsiLowerCase(std::string_view S);

// ---- search and replace ----

// Position (from 1) of the first occurrence of SubStr in S at or after
// position From, byte for byte; 0 when absent, when SubStr is empty or when
// S is shorter.
size_t FastPos(std::string_view SubStr, std::string_view S, size_t From = 1);
// The same, with ASCII letters compared regardless of case.
size_t FastPosNoCase(std::string_view SubStr, std::string_view S, size_t From = 1);
// Every occurrence of Old replaced by New in one left-to-right pass; the
// search resumes after the replaced text. Without MatchCase ASCII letters
// match regardless of case (except when New is empty: then exact). An empty
// Old leaves S unchanged.
std::string FastReplace(std::string_view S, std::string_view Old, std::string_view New,
                        bool MatchCase = true);

// S without any occurrence of Ch.
std::string RemoveChar(std::string_view S, char Ch);
// S without any of the listed characters, then trimmed.
std::string RemoveChars(std::string_view S, std::string_view Chars);
size_t CountChar(std::string_view S, char Ch);
void ReplaceCharInPlace(std::string& S, char Old, char New);
// Exact; false for an empty Suffix.
bool EndsWith(std::string_view S, std::string_view Suffix);
// Ignoring ASCII case; false for an empty or longer Suffix.
bool EndsWithNoCase(std::string_view S, std::string_view Suffix);
// True when every character of S is in Chars (also for an empty S).
bool AllCharsInSet(std::string_view S, const TCharSet& Chars);
bool AllCharsInSet(std::string_view S, std::string_view Chars);
// S with its first character upper-cased.
std::string CapitalizeFirst(std::string_view S);

// ---- character tests of the filters ----

// The share of digits "0".."9" in S is greater than 0.5 (false when empty).
bool IsMostlyDigits(std::string_view S);
// S is not empty and every character is a digit.
bool IsAllDigits(std::string_view S);
// S holds at least one letter and no lower-case letter.
bool IsUpperCaseText(std::string_view S);
// Word occurs in S with no letter directly before and none directly after
// it (exact comparison; false for an empty Word).
bool ContainsWord(std::string_view S, std::string_view Word);

// ---- tokenising over character sets ----

// Position (from 1) of the first character at or after From that is in Set;
// S.size() + 1 when none.
size_t SkipToCharSet(std::string_view S, size_t From, const TCharSet& Set);
// The next run of characters in Set at or after Pos (from 1); Pos is moved
// past it. Empty at the end.
std::string NextTokenInSet(std::string_view S, size_t& Pos, const TCharSet& Set);
// The N-th run (counting from 1) of characters in Set; empty when none.
std::string NthTokenInSet(std::string_view S, int N, const TCharSet& Set);
// The N-th run of letters and digits.
std::string NthAlphaNumToken(std::string_view S, int N);
// The first run of letters / of digits.
std::string FirstLetterToken(std::string_view S);
std::string FirstDigitToken(std::string_view S);

// ---- joining lines ----

// Every non-empty line followed by one blank.
std::string JoinLines(const TStringList& Lines);
// The lines joined without line ends, each followed by a blank (a line end
// inside a tag parts two attributes as the blank does).
std::string JoinHtmlLines(const TStringList& Lines);

}  // namespace sievra
