/*
 * Checks TLogFile, an in-memory list of timestamped lines that is mirrored to a file. Each test
 * installs a fixed-clock platform, so stamps are predictable, and removes it afterwards. The tests
 * follow the log through its states: naming it deletes an old file, enabling it lets Add write
 * through, AddLine waits for Save, switching it off saves and clears, and destruction saves. Write
 * errors are swallowed, and the list is capped at 10000 lines.
 */
#include "core/LogFile.h"

#include <gtest/gtest.h>

#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// Platform whose Now returns a settable time, 2004-01-05 09:08:07, so a test can move the clock
// forward.
class FixedClock : public TStdPlatform {
public:
  TDateTime now = EncodeDate(2004, 1, 5) + EncodeTime(9, 8, 7, 0);
  TDateTime Now() override { return now; }
};

class LogFileTest : public ::testing::Test {
protected:
  // Installs the fixture's clock; TearDown resets it to nullptr so nothing calls the clock after
  // the fixture is gone.
  void SetUp() override { SetPlatform(&clock); }
  void TearDown() override { SetPlatform(nullptr); }

  static TStringList FileLines(const std::string& path) {
    TStringList l;
    l.LoadFromFile(path);
    return l;
  }

  FixedClock clock;
  test::TempFolder dir;
};

TEST_F(LogFileTest, LineFormat) {
  // The stamp is yy-mm-dd hh:nn:ss followed by the text in square brackets; milliseconds are
  // dropped, not rounded, so 23:59:59.999 stays 23:59:59.
  EXPECT_EQ(TLogFile::FormatLine(clock.now, "hello"), "04-01-05 09:08:07 [hello]");
  EXPECT_EQ(TLogFile::FormatLine(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999), "x"),
            "99-12-31 23:59:59 [x]");
  // Bytes below 32 become their decimal code in angle brackets, e.g. CR LF gives <13><10>, while a
  // blank, 127 and 255 pass through.
  EXPECT_EQ(TLogFile::FormatLine(clock.now, "a\r\nb"), "04-01-05 09:08:07 [a<13><10>b]");
  EXPECT_EQ(TLogFile::FormatLine(clock.now, std::string("\0\x01\x1f\x20\x7f\xff", 6)),
            "04-01-05 09:08:07 [<0><1><31> \x7f\xff]");
  EXPECT_EQ(TLogFile::FormatLine(clock.now, ""), "04-01-05 09:08:07 []");
}

TEST_F(LogFileTest, DisabledLogDoesNothing) {
  TLogFile log;
  log.SetFileName(dir / "Sievra.log");
  EXPECT_FALSE(log.Enabled());
  // A disabled log returns -1 from Add and keeps nothing, so Save fails and no file appears.
  EXPECT_EQ(log.Add("line"), -1);
  log.AddStrings(TStringList{"a", "b"});
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_FALSE(log.Save());
  EXPECT_FALSE(FileExists(dir / "Sievra.log"));
}

TEST_F(LogFileTest, EnabledLogRewritesTheFileAfterEveryLine) {
  const std::string path = dir / "Sievra.log";
  TLogFile log;
  log.SetFileName(path);
  log.SetEnabled(true);
  EXPECT_EQ(log.Add("first"), 0);
  EXPECT_EQ(FileLines(path).Items(), (std::vector<std::string>{"04-01-05 09:08:07 [first]"}));
  // One second is 1/86400 of a day in TDateTime, so the next line is stamped 09:08:08.
  clock.now += 1.0 / 86400;
  EXPECT_EQ(log.Add("two\rlines"), 1);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes));
  // Every line in the file ends with CRLF, the last one included.
  EXPECT_EQ(bytes, "04-01-05 09:08:07 [first]\r\n04-01-05 09:08:08 [two<13>lines]\r\n");

  log.AddStrings(TStringList{"x", "y"});
  EXPECT_EQ(FileLines(path).Count(), 4u);
  EXPECT_EQ(log[3], "04-01-05 09:08:08 [y]");

  // AddLine only stores the line; the file keeps 4 lines until Save writes the fifth.
  log.AddLine("not saved yet");
  EXPECT_EQ(FileLines(path).Count(), 4u);
  EXPECT_TRUE(log.Save());
  EXPECT_EQ(FileLines(path).Count(), 5u);
}

TEST_F(LogFileTest, KeepsTheLastTenThousandLines) {
  const std::string path = dir / "Sievra.log";
  TLogFile log;
  log.SetFileName(path);
  log.SetEnabled(true);
  TStringList many;
  // Fills the log exactly to the cap; the next Add drops the oldest line both in memory and in the
  // file.
  for (int i = 1; i <= 10000; ++i) many.Add("line " + std::to_string(i));
  log.AddStrings(many);
  EXPECT_EQ(log.Count(), 10000u);
  EXPECT_EQ(log[0], "04-01-05 09:08:07 [line 1]");
  log.Add("line 10001");
  EXPECT_EQ(log.Count(), 10000u);
  EXPECT_EQ(log[0], "04-01-05 09:08:07 [line 2]");
  TStringList file = FileLines(path);
  ASSERT_EQ(file.Count(), 10000u);
  EXPECT_EQ(file[0], "04-01-05 09:08:07 [line 2]");
  EXPECT_EQ(file[9999], "04-01-05 09:08:07 [line 10001]");
}

TEST_F(LogFileTest, NamingTheLogDeletesTheOldFile) {
  const std::string path = dir / "Sievra.log";
  ASSERT_TRUE(WriteFileBytes(path, "old run\r\n"));
  TLogFile log;
  log.SetFileName(path);
  // Setting a new name deletes any existing file of that name at once.
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(log.FileName(), path);

  // The same name again leaves the file alone.
  ASSERT_TRUE(WriteFileBytes(path, "kept\r\n"));
  log.SetFileName(path);
  EXPECT_TRUE(FileExists(path));
}

TEST_F(LogFileTest, SwitchingOffSavesAndClears) {
  const std::string path = dir / "Sievra.log";
  TLogFile log;
  log.SetFileName(path);
  log.SetEnabled(true);
  log.AddLine("pending");
  // Turning the log off saves the pending line and then empties the list; turning it on again
  // starts empty.
  log.SetEnabled(false);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(FileLines(path).Count(), 1u);
  log.SetEnabled(true);
  EXPECT_EQ(log.Count(), 0u);
  log.SetEnabled(true);  // no change: nothing happens
  log.Add("again");
  EXPECT_EQ(log.Count(), 1u);
}

TEST_F(LogFileTest, LoadReadsLinesUnchanged) {
  const std::string path = dir / "Other.log";
  TLogFile log;
  log.SetFileName(path);
  ASSERT_TRUE(WriteFileBytes(path, "04-01-01 00:00:00 [old]\r\nplain\r\n"));
  // Load reads lines as stored, adds no stamps, and Loading is false again once it returns.
  EXPECT_TRUE(log.Load());
  EXPECT_FALSE(log.Loading());
  EXPECT_EQ(log.Items(), (std::vector<std::string>{"04-01-01 00:00:00 [old]", "plain"}));
}

TEST_F(LogFileTest, WriteFailuresNeverReachTheCaller) {
  TLogFile log;
  // A folder of that name: the file cannot be written.
  const std::string blocked = dir / "blocked";
  ASSERT_TRUE(ForceDirectories(blocked));
  log.SetFileName(blocked);
  log.SetEnabled(true);
  int index = -2;
  // Add still returns the new line's index and throws nothing when the write fails.
  EXPECT_NO_THROW(index = log.Add("during a check"));
  EXPECT_EQ(index, 0);
  EXPECT_NO_THROW(log.AddStrings(TStringList{"more"}));
  EXPECT_FALSE(log.Save());
  EXPECT_EQ(log.Count(), 2u);  // lines are kept for the next save

  log.SetFileName(JoinPath(dir / "missing-folder", "Sievra.log"));
  EXPECT_NO_THROW(log.Add("still fine"));
  log.SetFileName(dir / "Sievra.log");
  EXPECT_NO_THROW(log.Add("written"));
  // Once a writable name is set, the file receives all four lines held in memory, including those
  // added while writing failed.
  EXPECT_EQ(FileLines(dir / "Sievra.log").Count(), 4u);
}

TEST_F(LogFileTest, DestructionSavesAnEnabledLog) {
  const std::string path = dir / "Sievra.log";
  {
    TLogFile log;
    log.SetFileName(path);
    log.SetEnabled(true);
    log.AddLine("unsaved");
  }
  // The destructor saved the line that AddLine had only stored.
  EXPECT_EQ(FileLines(path).Count(), 1u);
}

TEST_F(LogFileTest, GlobalLogStartsDisabled) {
  EXPECT_FALSE(LogFile().Enabled());
  EXPECT_EQ(LogFile().Add("nothing"), -1);
  // Every call returns the same object.
  EXPECT_EQ(&LogFile(), &LogFile());
}

}  // namespace
}  // namespace sievra
