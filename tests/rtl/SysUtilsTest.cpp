/*
 * Checks the date, number, text, file and string-list helpers against fixed results. The
 * atomic-write test passes CountWaitStep as the step run while the disk is waited for. The
 * file-scope counter gWaitSteps that this step bumps is reset before the one case that must not
 * call it. File tests work inside a test::TempFolder, with paths built by operator / and
 * PathDelim.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "rtl/Classes.h"

using namespace sievra;

TEST(SysUtils, DatesRoundTripAndFormat) {
  struct Case { int y, m, d, h, n, s; const char* fmt; const char* want; };
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, "yyyy-mm-dd", "1899-12-30"},
      {2004, 1, 5, 10, 0, 0, "yy-mm-dd hh:nn:ss", "04-01-05 10:00:00"},
      {2000, 2, 29, 23, 59, 59, "ddd, d mmm yyyy hh:nn:ss", "Tue, 29 Feb 2000 23:59:59"},
      {1970, 1, 1, 13, 5, 0, "h:nn am/pm", "1:05 PM"},
  };
  for (const auto& c : cases) {
    // EncodeDate gives the whole days and EncodeTime the fraction of a day, so their sum is one
    // moment.
    TDateTime dt = EncodeDate(c.y, c.m, c.d) + EncodeTime(c.h, c.n, c.s, 0);
    int y, m, d, h, n, s, ms;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
    // Packing the date as y * 10000 + m * 100 + d turns 2004-01-05 into 20040105, so one
    // comparison checks all three parts. The time becomes seconds the same way, 10:00:00 giving
    // 36000.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.want;
    EXPECT_EQ(h * 3600 + n * 60 + s, c.h * 3600 + c.n * 60 + c.s) << c.want;
    EXPECT_EQ(FormatDateTime(c.fmt, dt), c.want);
  }
  // "ddddd" is the short date of the locale, not the day's name.
  const TDateTime day = EncodeDate(2004, 1, 5);
  EXPECT_EQ(FormatDateTime("ddddd", day), FormatDateTime(FormatSettings().ShortDateFormat, day));
  EXPECT_EQ(FormatDateTime("'on' ddddd", day), "on " + FormatDateTime(FormatSettings().ShortDateFormat, day));
  EXPECT_EQ(FormatDateTime("dddd", day), "Monday");
  // 2001 is no leap year, and an invalid date encodes as 0.
  EXPECT_EQ(EncodeDate(2001, 2, 29), 0);
  // DayOfWeek counts Sunday as 1, so 5 is Thursday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 10)), 5);  // a Thursday
  // Before 1899-12-30 the time of day is counted down from the day.
  EXPECT_EQ(DayOfWeek(EncodeDate(1800, 1, 1) - EncodeTime(10, 0, 0, 0)), 4);  // a Wednesday, 10:00
}

TEST(SysUtils, IntegersAndText) {
  int v = 0;
  EXPECT_TRUE(TryStrToInt(" 42 ", v));
  EXPECT_EQ(v, 42);
  // The $ prefix reads hexadecimal: 0x232 = 2*256 + 3*16 + 2 = 562.
  EXPECT_TRUE(TryStrToInt("$0232", v));
  EXPECT_EQ(v, 562);
  EXPECT_FALSE(TryStrToInt("12a", v));
  // A number beyond the int range fails instead of wrapping.
  EXPECT_FALSE(TryStrToInt("99999999999", v));
  EXPECT_EQ(StrToIntDef("", 7), 7);
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_TRUE(SameText("Hello~", "hELLO~"));
  // Only letters fold, so "~" and "^" stay different.
  EXPECT_FALSE(SameText("~", "^"));
  EXPECT_TRUE(MatchesMask("0000000042.HDR", "*.hdr"));
  // The mask must match the whole name, so a trailing ".tmp" fails.
  EXPECT_FALSE(MatchesMask("0000000042.hdr.tmp", "*.hdr"));
}

TEST(SysUtils, FilesAndAtomicWrite) {
  test::TempFolder tmp;
  std::string f = tmp / "a.txt";
  EXPECT_FALSE(FileExists(f));
  ASSERT_TRUE(WriteFileBytes(f, "old"));
  // Eight bytes with a NUL inside, written over the existing file.
  ASSERT_TRUE(WriteFileAtomic(f, std::string("new\0data", 8)));
  std::string data;
  ASSERT_TRUE(ReadFileBytes(f, data));
  EXPECT_EQ(data, std::string("new\0data", 8));
  // No temporary ".tmp" file is left beside the target.
  EXPECT_FALSE(FileExists(f + ".tmp"));
  ASSERT_TRUE(ForceDirectories(tmp / "x" + PathDelim + "y"));
  EXPECT_TRUE(DirectoryExists(tmp / "x"));
  auto files = ListFiles(tmp.Path(), "*.txt");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "a.txt");
}

namespace {
int gWaitSteps = 0;
void CountWaitStep() { ++gWaitSteps; }
}  // namespace

TEST(SysUtils, AtomicWriteWaitingForTheDiskWritesTheSameFile) {
  // The disk is waited for on another thread while the step runs: the file
  // must come out byte for byte as without it, several chunks long.
  test::TempFolder tmp;
  std::string f = tmp / "0000000001.txt";
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // i * 31 % 251 repeats with a period of 251, which no power-of-two chunk size divides. A lost or
  // repeated chunk therefore changes the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  ASSERT_TRUE(WriteFileAtomic(f, "old text", CountWaitStep));
  ASSERT_TRUE(WriteFileAtomic(f, big, CountWaitStep));
  std::string data;
  ASSERT_TRUE(ReadFileBytes(f, data));
  // EXPECT_TRUE on the comparison avoids printing two 3 MiB strings on failure.
  EXPECT_TRUE(data == big);
  EXPECT_FALSE(FileExists(f + ".tmp"));
  // A folder that does not exist: a failure, and nothing waited for.
  gWaitSteps = 0;
  EXPECT_FALSE(WriteFileAtomic(tmp / "missing" + PathDelim + "a.txt", "x", CountWaitStep));
  // A write that fails at the missing folder never runs the step.
  EXPECT_EQ(0, gWaitSteps);
}

TEST(StringList, TextValuesAndCommaText) {
  TStringList l;
  // CRLF, a lone LF and a lone CR each end a line, and the final line end adds no empty fifth
  // line.
  l.SetText("a\r\nb\nc\rd\r\n");
  ASSERT_EQ(l.Count(), 4u);
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n");
  l.Clear();
  l.SetValue("Key", "v1");
  // Names match ignoring case, so the second SetValue replaces the first instead of adding an
  // entry.
  l.SetValue("key", "v2");
  EXPECT_EQ(l.Count(), 1u);
  EXPECT_EQ(l.Value("KEY"), "v2");
  // Setting an empty value removes the entry.
  l.SetValue("key", "");
  EXPECT_EQ(l.Count(), 0u);
  l.SetCommaText("one,\"two, three\",\"say \"\"hi\"\"\"");
  ASSERT_EQ(l.Count(), 3u);
  EXPECT_EQ(l[1], "two, three");
  EXPECT_EQ(l[2], "say \"hi\"");
  // CommaText quotes the items that hold a comma or a quote and doubles the inner quotes, giving
  // the input back.
  EXPECT_EQ(l.CommaText(), "one,\"two, three\",\"say \"\"hi\"\"\"");
}
