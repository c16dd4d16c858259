// The RTF-to-text conversion of MAPI bodies: a table of RTF texts and the
// text each gives, the HTML mark, and hostile RTF that must end safely.
#include <gtest/gtest.h>

#include <string>

#include "access/RTFParser.h"

namespace sievra {
namespace {

// Each row pairs an RTF input with the exact text Convert must return and the value FromHTML must
// hold afterwards; name becomes the test's suffix.
struct RtfCase {
  const char* name;
  std::string rtf;
  std::string text;
  bool fromHtml;
};

class RTFParserCases : public ::testing::TestWithParam<RtfCase> {};

// A fresh parser per row, so each row's FromHTML result comes from its own input alone.
TEST_P(RTFParserCases, Converts) {
  const RtfCase& c = GetParam();
  TRTFParser p;
  EXPECT_EQ(p.Convert(c.rtf), c.text);
  EXPECT_EQ(p.FromHTML, c.fromHtml);
}

// Examples traced by the rows: "Hello\\par World" gives "Hello\r\nWorld"; "caf\\'e9" gives the
// byte E9; an invalid or cut-off hex escape such as "a\\'4zb" leaves a single blank ("a b"); tabs
// and line feeds are dropped; skipped groups vanish up to their own closing brace.
const RtfCase kCases[] = {
    {"FontTableSkipped", "{\\rtf1{\\fonttbl\\f0 Arial;}Hello\\par World}", "Hello\r\nWorld", false},
    {"FontTableWithInnerGroups", "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}Hi}", "Hi", false},
    {"SkippedGroupEndedByItsBrace", "{\\rtf1{\\info}Text}", "Text", false},
    {"SkippedGroupsOfEveryKind",
     "{{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}{\\field{\\fldinst x}}{\\pn\\pnlvl}"
     "{\\background{\\shp}}{\\info{\\author A}}Body}",
     "Body", false},
    {"EscapedBraceInSkippedGroup", "{{\\fonttbl\\f0 Odd\\}Name;}After}", "After", false},
    {"HexEscape", "caf\\'e9", "caf\xE9", false},
    {"HexEscapeUpperCase", "\\'C4x", "\xC4x", false},
    {"HexEscapeInvalid", "a\\'zzb", "a b", false},
    {"HexEscapeHalfInvalid", "a\\'4zb", "a b", false},
    {"HexEscapeAtEnd", "a\\'", "a ", false},
    {"HexEscapeOneCharAtEnd", "a\\'4", "a ", false},
    {"UpperCaseWordLowered", "\\PAR x", "\r\nx", false},
    {"WordEndedByBlankConsumed", "\\b bold\\b0  x", "bold x", false},
    {"WordEndedByOtherCharReadAgain", "\\b0;x", ";x", false},
    {"WordWithDigitsAndSigns", "\\li-360\\*x", "", false},
    {"WordEndedByBrace", "\\b{x}", "x", false},
    {"EmptyWord", "\\ x", "x", false},
    {"BackslashAtEnd", "x\\", "x", false},
    {"TabsAndLineFeedsDropped", "a\tb\nc\rd", "abcd", false},
    {"FromHtmlParAddsNothing", "{\\rtf1\\fromhtml1 <p>Hi</p>\\par x}", "<p>Hi</p>\r\nx", true},
    {"FromHtmlCarriageReturnBlank", "\\fromhtml1 a\rb", "a b", true},
    {"FromHtmlCarriageReturnAtStart", "\\fromhtml1\r\rb", "b", true},
    {"ClosingTagBreak", "{\\*\\htmltag84 <br>}{\\*\\htmltag88 </td>}x", "<br></td>\r\nx", false},
    {"TagEndedByBackslash", "<b\\par c", "<b\r\nc", false},
    {"TagUnclosedAtEnd", "x</p", "x</p", false},
    {"Braces dropped", "{{{a}}}b}", "ab", false},
};

// Test names may hold only letters, digits and underscores, so a blank such as the one in "Braces
// dropped" is turned into an underscore.
INSTANTIATE_TEST_SUITE_P(Table, RTFParserCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RtfCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// The same parser converts twice: the second input has no \fromhtml1, so FromHTML must drop back
// to false.
TEST(RTFParser, ConvertResetsTheHtmlMark) {
  TRTFParser p;
  p.Convert("\\fromhtml1 x");
  ASSERT_TRUE(p.FromHTML);
  EXPECT_EQ(p.Convert("\\par"), "\r\n");
  EXPECT_FALSE(p.FromHTML);
}

// Each input must end in a plain result: stray braces are dropped, a control word of 2^20 letters
// is skipped whole, an unclosed skipped group swallows the rest, and an unclosed tag passes
// through as text.
TEST(RTFParser, HostileInputEndsSafely) {
  TRTFParser p;
  // Unclosed groups, deep nesting, a huge word, an unclosed skipped group.
  EXPECT_EQ(p.Convert(std::string(200000, '{') + "x"), "x");
  EXPECT_EQ(p.Convert(std::string(200000, '}') + "y"), "y");
  EXPECT_EQ(p.Convert("\\" + std::string(1 << 20, 'a') + " z"), "z");
  EXPECT_EQ(p.Convert("{\\fonttbl" + std::string(100000, '{') + "never closed"), "");
  EXPECT_EQ(p.Convert("<" + std::string(100000, 'q')), "<" + std::string(100000, 'q'));
  // The length argument keeps the NUL in the string; the NUL must come back as an ordinary byte.
  std::string nul("a\0b", 3);
  EXPECT_EQ(p.Convert(nul), nul);
}

}  // namespace
}  // namespace sievra
