/*
 * Exercises the QStrings helpers on small inputs: one-based substring search with and without case
 * folding, single-pass replacement, removing and counting characters, suffix and character-set
 * tests, code-page letter classification and case mapping, filter checks on digits and capitals,
 * and tokenising by character sets. Each table-driven case streams its inputs into the failure
 * message, so a failing row can be identified.
 */
#include "core/QStrings.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace sievra {
namespace {

// Positions are one-based and 0 means no match; from is one-based too. For example, {"b", "abcb",
// 3, 4} starts at the 'c' and finds the next 'b' at 4, while a start of 5 on a four-character
// string gives 0.
TEST(QStringsTest, FastPosExact) {
  struct {
    std::string sub, s;
    size_t from, pos;
  } cases[] = {
      {"abc", "abc", 1, 1},    {"c", "abc", 1, 3},       {"abcd", "abc", 1, 0},  {"", "abc", 1, 0},
      {"", "", 1, 0},          {"x", "", 1, 0},          {"b", "abcb", 3, 4},    {"b", "abcb", 5, 0},
      {"B", "abc", 1, 0},      {"a\0b"s, "xa\0b"s, 1, 2}, {"aab", "aaab", 1, 2}, {"ab", "abab", 2, 3},
  };
  // The "a\0b"s literals keep their embedded NUL, so that row shows the search does not stop at a
  // NUL. The "aab" in "aaab" row shows that a failed partial match at 1 still finds the match at
  // 2.
  for (const auto& c : cases) EXPECT_EQ(FastPos(c.sub, c.s, c.from), c.pos) << c.sub << " in " << c.s;
}

// Only A to Z and a to z fold. Every other byte, including the code page's accented letters, must
// match exactly.
TEST(QStringsTest, FastPosNoCaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(FastPosNoCase("HeLLo", "say hello"), 5u);
  EXPECT_EQ(FastPosNoCase("say", "SAY"), 1u);
  EXPECT_EQ(FastPosNoCase("z", "abcZ"), 4u);
  // Bit-5 folding would make these equal; they are different characters.
  EXPECT_EQ(FastPosNoCase("~", "^"), 0u);
  EXPECT_EQ(FastPosNoCase("[", "{"), 0u);
  EXPECT_EQ(FastPosNoCase("@", "`"), 0u);
  // Space and NUL, and '1' and 0x11 on the next line, also differ only in bit 5.
  EXPECT_EQ(FastPosNoCase(" ", "\0"s), 0u);
  EXPECT_EQ(FastPosNoCase("1", "\x11"), 0u);
  EXPECT_EQ(FastPosNoCase("\xe9", "\xc9"), 0u);  // accented letters compare exactly
  // An empty needle reports no match, as it does in FastPos.
  EXPECT_EQ(FastPosNoCase("", "abc"), 0u);
}

// Each row is one call. After a replacement the scan resumes after the inserted text, so runs
// shrink only once per call.
TEST(QStringsTest, FastReplace) {
  struct {
    std::string s, oldText, newText;
    bool matchCase;
    std::string out;
  } cases[] = {
      {"a  b", "  ", " ", true, "a b"},
      {"a    b", "  ", " ", true, "a  b"},  // one pass halves a run once
      {"a     b", "  ", " ", true, "a   b"},
      {"aa", "a", "aa", true, "aaaa"},       // replaced text is not searched again
      {"Hello HELLO hello", "hello", "bye", false, "bye bye bye"},
      {"Hello HELLO hello", "hello", "bye", true, "Hello HELLO bye"},
      {"aAa", "a", "", false, "A"},           // empty New: exact search
      {"text", "", "x", true, "text"},        // empty Old: unchanged
      {"text", "", "", false, "text"},
      {"", "a", "b", true, ""},
      {"~^~", "^", "-", false, "~-~"},
  };
  // The "~^~" row shows that case-insensitive replacement folds only letters, as FastPosNoCase
  // does.
  for (const auto& c : cases)
    EXPECT_EQ(FastReplace(c.s, c.oldText, c.newText, c.matchCase), c.out) << c.s << " / " << c.oldText;
}

TEST(QStringsTest, SmallHelpers) {
  EXPECT_EQ(RemoveChar("a-b-c", '-'), "abc");
  EXPECT_EQ(RemoveChars(" (555) 123-4567 ", "()-"), "555 1234567");
  EXPECT_EQ(RemoveChars("--x--", "-"), "x");
  EXPECT_EQ(CountChar("a.b.c", '.'), 2u);
  std::string s = "a/b/c";
  ReplaceCharInPlace(s, '/', '\\');
  EXPECT_EQ(s, "a\\b\\c");

  EXPECT_TRUE(EndsWith("file.txt", ".txt"));
  EXPECT_FALSE(EndsWith("file.txt", ".TXT"));
  // An empty suffix counts as no match in both the exact and the case-insensitive form.
  EXPECT_FALSE(EndsWith("file.txt", ""));
  EXPECT_FALSE(EndsWith("t", "txt"));
  EXPECT_TRUE(EndsWithNoCase("file.txt", ".TXT"));
  EXPECT_FALSE(EndsWithNoCase("file.txt", ""));
  EXPECT_FALSE(EndsWithNoCase("txt", "a.txt"));

  // An empty string passes any set, because there is no character to fail.
  EXPECT_TRUE(AllCharsInSet("", "abc"));
  EXPECT_TRUE(AllCharsInSet("cab", "abc"));
  EXPECT_FALSE(AllCharsInSet("cabd", "abc"));
  EXPECT_TRUE(AllCharsInSet("0123", CharRange('0', '9')));

  EXPECT_EQ(CapitalizeFirst("message"), "Message");
  EXPECT_EQ(CapitalizeFirst(""), "");
  // Only the first character changes, and it maps through the code page, so 0xE9 becomes 0xC9 and
  // the later 0xE9 is kept.
  EXPECT_EQ(CapitalizeFirst("\xe9t\xe9"), "\xc9t\xe9");
}

TEST(QStringsTest, CodePageClassification) {
  EXPECT_TRUE(IsLetterChar('a'));
  EXPECT_TRUE(IsLetterChar('\xdf'));   // sharp s, lower case without an upper form
  EXPECT_TRUE(IsUpperChar('\xc4'));    // A diaeresis
  EXPECT_TRUE(IsLowerChar('\xe4'));
  EXPECT_FALSE(IsLetterChar('\xd7'));  // multiplication sign
  EXPECT_FALSE(IsLetterChar('\xf7'));  // division sign
  EXPECT_FALSE(IsLetterChar('1'));
  // The mapping reaches past the 0xC0 to 0xFF block: 0x8A lowers to 0x9A, and 0xFF uppers to 0x9F
  // on the next line.
  EXPECT_EQ(AnsiLowerCase("ABC \xc4\xd6\xdc \x8a"), "abc \xe4\xf6\xfc \x9a");
  EXPECT_EQ(AnsiUpperCase("abc \xe4\xff"), "ABC \xc4\x9f");
}

TEST(QStringsTest, FilterCharacterTests) {
  // The digit count must be more than half the length: "123ab" has 3 of 5.
  EXPECT_TRUE(IsMostlyDigits("123ab"));
  EXPECT_FALSE(IsMostlyDigits("12ab"));  // exactly half is not more than half
  EXPECT_FALSE(IsMostlyDigits(""));
  EXPECT_TRUE(IsAllDigits("0042"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12 3"));
  // Non-letters are ignored, but at least one letter is needed and none may be lower case. That is
  // why the row with no letters, "123 !", and the empty string both fail.
  EXPECT_TRUE(IsUpperCaseText("FREE $$$ NOW!"));
  EXPECT_TRUE(IsUpperCaseText("\xc4\xd6"));
  EXPECT_FALSE(IsUpperCaseText("FREe"));
  EXPECT_FALSE(IsUpperCaseText("FR\xe9"));
  EXPECT_FALSE(IsUpperCaseText("123 !"));
  EXPECT_FALSE(IsUpperCaseText(""));

  struct {
    const char* s;
    const char* word;
    bool found;
  } words[] = {
      {"the cat sat", "cat", true},  {"concatenate", "cat", false}, {"cats and a cat", "cat", true},
      {"cat1", "cat", true},         {"(cat)", "cat", true},        {"cat", "cat", true},
      {"bobcat", "cat", false},      {"x", "", false},              {"caf\xe9", "caf", false},
  };
  // A match counts only when neither neighbour is a letter. So "cat1" and "(cat)" match, "bobcat"
  // does not, and "cats and a cat" matches at its later word. In "caf\xe9" the 0xE9 counts as a
  // letter, so "caf" is not a word there.
  for (const auto& w : words) EXPECT_EQ(ContainsWord(w.s, w.word), w.found) << w.s << " / " << w.word;
}

TEST(QStringsTest, Tokenising) {
  const TCharSet letters = CharRange('a', 'z');
  const std::string s = "  ab,cd;;ef";
  // In "  ab,cd;;ef" the first letter is at 3, and from 5 (the comma) the next letter is at 6.
  // With no letter left the result is the length plus one, which is 4 for "123".
  EXPECT_EQ(SkipToCharSet(s, 1, letters), 3u);
  EXPECT_EQ(SkipToCharSet(s, 5, letters), 6u);
  EXPECT_EQ(SkipToCharSet("123", 1, letters), 4u);

  // NextTokenInSet moves pos past each token it returns. Once the string is used up it keeps
  // returning "" without failing.
  size_t pos = 1;
  EXPECT_EQ(NextTokenInSet(s, pos, letters), "ab");
  EXPECT_EQ(NextTokenInSet(s, pos, letters), "cd");
  EXPECT_EQ(NextTokenInSet(s, pos, letters), "ef");
  EXPECT_EQ(NextTokenInSet(s, pos, letters), "");
  EXPECT_EQ(NextTokenInSet(s, pos, letters), "");

  // Token numbers are one-based. Zero, a number past the last token, or an empty string all give
  // "".
  EXPECT_EQ(NthTokenInSet(s, 1, letters), "ab");
  EXPECT_EQ(NthTokenInSet(s, 3, letters), "ef");
  EXPECT_EQ(NthTokenInSet(s, 4, letters), "");
  EXPECT_EQ(NthTokenInSet(s, 0, letters), "");
  EXPECT_EQ(NthTokenInSet("", 1, letters), "");

  // Alphanumeric tokens of this subject are "Re", "SPAM", "50" and "off"; the punctuation and '%'
  // only separate them.
  EXPECT_EQ(NthAlphaNumToken("Re: [SPAM] 50% off", 2), "SPAM");
  EXPECT_EQ(NthAlphaNumToken("Re: [SPAM] 50% off", 3), "50");
  EXPECT_EQ(FirstDigitToken("abc 123 456"), "123");
  EXPECT_EQ(FirstDigitToken("none"), "");
  // The '-' ends the first letter token, so only "abc" is returned.
  EXPECT_EQ(FirstLetterToken("123 abc-def"), "abc");
}

TEST(QStringsTest, JoinLines) {
  // Each non-empty line is followed by one blank and an empty line adds nothing: "a" plus "" plus
  // "b" gives "a b ".
  EXPECT_EQ(JoinLines(TStringList{"a", "", "b"}), "a b ");
  EXPECT_EQ(JoinLines(TStringList{}), "");
  // A line that ends inside a tag is parted from the next by a blank, as a
  // line end parts two attributes.
  EXPECT_EQ(JoinHtmlLines(TStringList{"<p>Hi", "<a", "href=x>link</a>"}), "<p>Hi <a href=x>link</a> ");
  // A '>' outside any tag does not change how the lines are joined.
  EXPECT_EQ(JoinHtmlLines(TStringList{"a > b", "c"}), "a > b c ");
  EXPECT_EQ(JoinHtmlLines(TStringList{"<font color=red", "size=5>x"}), "<font color=red size=5>x ");
}

}  // namespace
}  // namespace sievra
