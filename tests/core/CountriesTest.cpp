// The country table and its file.
#include "core/Countries.h"

#include <gtest/gtest.h>

#include <set>

#include "rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// One table row as the tests compare it: the country code, its name and whether it is blocked. The
// defaulted == lets whole vectors of rows be checked with a single EXPECT_EQ.
struct Entry {
  std::string code, name;
  bool blocked;
  bool operator==(const Entry&) const = default;
};

// Reads the table in index order: the code comes from operator[], the name from Names and the
// blocked mark from GetChecked.
std::vector<Entry> Entries(const TLandInfo& t) {
  std::vector<Entry> out;
  for (size_t i = 0; i < t.Count(); ++i) out.push_back({t[i], t.Names[i], t.GetChecked(i)});
  return out;
}

// Each line is loaded on its own. The flag is the text after the last "=", with blanks trimmed
// around every field, and only "1" blocks: "2" or an empty flag leave the country unblocked. A
// line with no comma, no "=" after the comma, or an empty code gives no entry at all. For example,
// "xx,Name=with=equals=0" splits at its last "=", so the name is "Name=with=equals".
TEST(CountriesTest, ReadsLinesWithoutEverBlockingOnADamagedFlag) {
  struct Case {
    const char* line;
    std::vector<Entry> expected;
  } cases[] = {
      {"de,Germany=0", {{"de", "Germany", false}}},
      {"ru,Russia=1", {{"ru", "Russia", true}}},
      {"ru,Russia=1\r", {{"ru", "Russia", true}}},
      {"fr,France=0 ", {{"fr", "France", false}}},          // a trailing blank must not block
      {"fr,France=0\t\r", {{"fr", "France", false}}},
      {" uk , United Kingdom = 1 ", {{"uk", "United Kingdom", true}}},
      {"kr,Korea, Republic of=1", {{"kr", "Korea, Republic of", true}}},
      {"xx,Name=with=equals=0", {{"xx", "Name=with=equals", false}}},
      {"yy,Odd flag=2", {{"yy", "Odd flag", false}}},
      {"yy,Empty flag=", {{"yy", "Empty flag", false}}},
      {"zz,=1", {{"zz", "", true}}},
      {"no comma=1", {}},
      {"ab,no equals", {}},
      {"=1,x", {}},                                         // "=" before the comma
      {",Nameless=1", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    TLandInfo t;
    t.LoadFromText(c.line);
    EXPECT_EQ(Entries(t), c.expected) << "line: \"" << c.line << "\"";
    // Loading never counts as a change, so a freshly loaded table is never Modified.
    EXPECT_FALSE(t.Modified);
  }
}

TEST(CountriesTest, ReadsAWholeFileInOrderSkippingBadLines) {
  test::TempFolder folder;
  std::string path = folder / "Countries.dat";
  // The file mixes CRLF and bare LF endings and holds an empty line and a line without a comma.
  // Only the three good lines become entries, in file order.
  ASSERT_TRUE(WriteFileBytes(path, "at,Austria=0\r\n\r\ngarbage\r\nbe,Belgium=1\nch,Switzerland=0"));
  TLandInfo t;
  t.LoadFromFile(path);
  EXPECT_EQ(t.FileName, path);
  EXPECT_EQ(Entries(t), (std::vector<Entry>{{"at", "Austria", false}, {"be", "Belgium", true},
                                            {"ch", "Switzerland", false}}));
  // Loading again replaces the table.
  ASSERT_TRUE(WriteFileBytes(path, "dk,Denmark=1\r\n"));
  t.LoadFromFile(path);
  EXPECT_EQ(Entries(t), (std::vector<Entry>{{"dk", "Denmark", true}}));
}

TEST(CountriesTest, AMissingFileRaises) {
  test::TempFolder folder;
  TLandInfo t;
  EXPECT_THROW(t.LoadFromFile(folder / "Countries.dat"), Exception);
}

TEST(CountriesTest, SavesOnlyWhenModified) {
  test::TempFolder folder;
  std::string path = folder / "Countries.dat";
  // The first line has a trailing blank and the second is not an entry. An unmodified Save must
  // leave these bytes alone. After a change, Save writes every entry as "code,Name=flag\r\n" and
  // drops both oddities.
  const std::string original = "at,Austria=0 \r\nbad line\r\nbe,Belgium=1\r\n";
  ASSERT_TRUE(WriteFileBytes(path, original));
  TLandInfo t;
  t.LoadFromFile(path);
  t.Save();
  std::string data;
  ASSERT_TRUE(ReadFileBytes(path, data));
  EXPECT_EQ(data, original) << "an unmodified table writes nothing";

  t.SetChecked(0, true);
  EXPECT_TRUE(t.Modified);
  t.Save();
  EXPECT_FALSE(t.Modified);
  ASSERT_TRUE(ReadFileBytes(path, data));
  EXPECT_EQ(data, "at,Austria=1\r\nbe,Belgium=1\r\n");

  TLandInfo again;
  again.LoadFromFile(path);
  EXPECT_EQ(Entries(again), Entries(t));
}

TEST(CountriesTest, ASaveThatCannotWriteRaisesAndStaysModified) {
  test::TempFolder folder;
  TLandInfo t;
  t.LoadFromText("at,Austria=0");
  // The parent folder does not exist, so the write fails. Modified must stay set so that the
  // change is not lost.
  t.FileName = JoinPath(folder / "missing-folder", "Countries.dat");
  t.SetChecked(0, true);
  EXPECT_THROW(t.Save(), Exception);
  EXPECT_TRUE(t.Modified);
}

TEST(CountriesTest, TwoTogglesBlockEveryCountryThenClearEveryMark) {
  TLandInfo t;
  t.LoadFromText("at,Austria=0\r\nbe,Belgium=1\r\nch,Switzerland=0\r\n");
  EXPECT_FALSE(t.ToggleState);
  // Each toggle flips ToggleState and gives every entry that state, whatever its own mark was.
  // Belgium, already blocked, stays blocked, and then all three are cleared.
  t.ToggleAll();
  EXPECT_TRUE(t.ToggleState);
  EXPECT_TRUE(t.Modified);
  for (size_t i = 0; i < t.Count(); ++i) EXPECT_TRUE(t.GetChecked(i)) << i;
  t.ToggleAll();
  EXPECT_FALSE(t.ToggleState);
  for (size_t i = 0; i < t.Count(); ++i) EXPECT_FALSE(t.GetChecked(i)) << i;
}

TEST(CountriesTest, MarksOutsideTheTableAreIgnored) {
  TLandInfo t;
  t.LoadFromText("at,Austria=1");
  // Index 5 is past the single entry. Reading it gives false, and setting it changes nothing, not
  // even Modified.
  EXPECT_FALSE(t.GetChecked(5));
  t.SetChecked(5, true);
  EXPECT_FALSE(t.Modified);
  EXPECT_EQ(t.Count(), 1u);
}

// The table the program ships with: every line well formed, nothing blocked.
TEST(CountriesTest, TheShippedTableLoadsWholeAndUnblocked) {
  std::string path = JoinPath(test::SourceFolder(), "data/Countries.dat");
  std::string data;
  ASSERT_TRUE(ReadFileBytes(path, data)) << path;
  TLandInfo t;
  t.LoadFromFile(path);
  TStringList lines;
  lines.SetText(data);
  // The entry count must match the file's line count, so no line was skipped. SavedText matching
  // the raw bytes shows the file is already in the written form.
  EXPECT_EQ(t.Count(), lines.Count()) << "every line is an entry";
  EXPECT_GT(t.Count(), 200u);
  EXPECT_EQ(t.SavedText(), data) << "the file is in the form the program writes";
  std::set<std::string> codes;
  for (size_t i = 0; i < t.Count(); ++i) {
    EXPECT_FALSE(t.GetChecked(i)) << t[i];
    EXPECT_FALSE(t.Names[i].empty()) << t[i];
    EXPECT_EQ(t[i], LowerCase(t[i]));
    EXPECT_TRUE(codes.insert(t[i]).second) << "duplicate " << t[i];
  }
  // IndexOf gives a negative value for a code that is not in the table.
  for (const char* code : {"de", "uk", "jp", "br", "us"}) EXPECT_EQ(t.IndexOf(code) >= 0, true) << code;
}

}  // namespace
}  // namespace sievra
