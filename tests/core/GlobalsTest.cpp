/*
 * Checks the shared helpers: the name tables for filter actions and conditions with their
 * case-insensitive reverse lookups, the replaceable message table that those names and
 * DurationText read through LoadStr, strict string-to-int parsing, socket error texts, three-way
 * comparisons, byte-set queries and the program folder paths. The message-table and folder tests
 * change process-wide state, so each puts it back before it ends: a destructor empties the
 * replacement table, and the folder test restores the saved folder and version.
 */
#include "core/Globals.h"

#include <gtest/gtest.h>

#include <climits>

#include "rtl/Messages.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {
namespace {

TEST(GlobalsTest, ActionNamesAndLookup) {
  const char* names[] = {"Ignore", "Accept", "Mark, but do not kill", "Kill", "Kill after complaining",
                         "Kill after error message"};
  // Action numbers 0 to 5 map one to one onto the six names, and the reverse lookup expects to
  // match a whole name whatever its case.
  for (int a = 0; a < 6; ++a) {
    EXPECT_EQ(ActionName(a), names[a]);
    EXPECT_EQ(ActionFromName(names[a]), a);
    EXPECT_EQ(ActionFromName(UpperCase(names[a])), a);
  }
  // Every number outside 0 to 5 gets the same fallback text, negatives and INT_MIN included.
  for (int bad : {-1, 6, 7, 1000, INT_MIN}) EXPECT_EQ(ActionName(bad), "Unknown action") << bad;
  EXPECT_EQ(ActionFromName("kill"), faKill);
  // Lookup matches whole names only, so a prefix, a trailing blank or the fallback text itself all
  // miss; each miss gives faIgnore, so an unknown name reads as Ignore.
  for (const char* unknown : {"", "Kil", "Kill ", "Unknown action", "Delete"})
    EXPECT_EQ(ActionFromName(unknown), faIgnore) << unknown;
}

TEST(GlobalsTest, ConditionNamesAndLookup) {
  // Conditions 0 to 17 round-trip through their names, also in lower case.
  for (int c = 0; c < 18; ++c) {
    EXPECT_EQ(ConditionOfName(ConditionName(c)), c) << c;
    EXPECT_EQ(ConditionOfName(LowerCase(ConditionName(c))), c) << c;
  }
  EXPECT_EQ(ConditionName(fcInvalidAddress), "Is not a valid address");
  // Condition 18 is never found by name.
  EXPECT_EQ(ConditionOfName("Is not a valid address"), fcNone);
  EXPECT_EQ(ConditionOfName("contains word"), fcContainsWord);
  EXPECT_EQ(ConditionOfName("no such"), fcNone);
  // Both sides of the table get the fallback text: 19 above the named conditions and -1 below
  // them.
  EXPECT_EQ(ConditionName(19), "Unknown condition");
  EXPECT_EQ(ConditionName(-1), "Unknown condition");
}

// Texts are fetched from the table when they are used: a replacement shows
// at once, also through a reference taken before it; identifiers past a short
// list keep their built-in text, and an empty list brings every one back.
TEST(GlobalsTest, ReplacingTheMessageTable) {
  // The destructor runs when the test ends, also after a failed EXPECT, so a replaced table never
  // reaches later tests; an empty list brings back every built-in text.
  struct TRestore {
    ~TRestore() { ReplaceMessageTable({}); }
  } restore;
  // held is read again after each replacement, so the test expects LoadStr to hand out a reference
  // whose text changes with the table.
  const std::string& held = LoadStr(sHours);
  std::vector<std::string> whole;
  // Brackets each built-in text, so "hours" becomes "[hours]" and every replaced text can be told
  // apart; the extra entry past sMessageCount checks that surplus entries are dropped.
  for (int id = 0; id < sMessageCount; ++id) whole.push_back("[" + LoadStr(static_cast<TMsgId>(id)) + "]");
  whole.push_back("beyond the last identifier");
  struct {
    const char* name;
    std::vector<std::string> table;
    const char* action;
    const char* condition;
    const char* duration;  // of 2 h 1 min
    const char* hours;
  } cases[] = {
      {"whole table", whole, "[Unknown action]", "[Unknown condition]", "2 [hours] 1 [minute]", "[hours]"},
      {"short list", {"Aktion?", "Bedingung?", "Stunde", "Stunden"}, "Aktion?", "Bedingung?", "2 Stunden 1 minute",
       "Stunden"},
      {"empty list", {}, "Unknown action", "Unknown condition", "2 hours 1 minute", "hours"},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole table, so ids that a short list does not cover go back to their
    // built-in text and do not keep the previous case's text.
    ReplaceMessageTable(c.table);
    EXPECT_EQ(ActionName(99), c.action) << c.name;
    EXPECT_EQ(ConditionName(-1), c.condition) << c.name;
    // 2*3600+60 = 7260 seconds; "hours" comes from the first four ids that the short list
    // replaces, while "minute" keeps its built-in text.
    EXPECT_EQ(DurationText(2 * 3600 + 60), c.duration) << c.name;
    EXPECT_EQ(held, c.hours) << c.name;
  }
  // The last identifier takes its text; what lies beyond it is ignored.
  ReplaceMessageTable(whole);
  EXPECT_EQ(LoadStr(static_cast<TMsgId>(sMessageCount - 1)), whole[sMessageCount - 1]);
  // Identifiers outside the table have no text.
  EXPECT_EQ(LoadStr(static_cast<TMsgId>(sMessageCount)), "");
  EXPECT_EQ(LoadStr(static_cast<TMsgId>(-1)), "");
}

TEST(GlobalsTest, SafeStrToInt) {
  struct {
    const char* in;
    int out;
  } cases[] = {{"42", 42},          {" 42 ", 42},        {"-7", -7},   {"+3", 3},
               {"0", 0},            {"", 0},             {"abc", 0},   {"12a", 0},
               {"1 2", 0},          {"$10", 0},          {"0x10", 0},  {"-", 0},
               {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", 0},
               {"99999999999999999999", 0}};
  // Blanks around the number and one sign are accepted. Anything else that is not all decimal
  // digits gives 0 and no exception, including hex, an inner blank, a lone sign and values outside
  // the int range. So 0 is also the failure value.
  for (const auto& c : cases) EXPECT_EQ(SafeStrToInt(c.in), c.out) << '"' << c.in << '"';
}

TEST(GlobalsTest, SocketErrorText) {
  EXPECT_EQ(SocketErrorText(-1), "The operation timed out.");
  EXPECT_EQ(SocketErrorText(-2), "The operation was aborted manually.");
  // Socket codes from 10004 upward map to fixed texts, and the negative codes -1 and -2 stand for
  // a timeout and a manual abort.
  EXPECT_EQ(SocketErrorText(10004), "Interrupted system call");
  EXPECT_EQ(SocketErrorText(10049), "Can't assign requested address");
  EXPECT_EQ(SocketErrorText(10061), "Connection refused");
  EXPECT_EQ(SocketErrorText(11004), "No Data");
  // Any unlisted code, 0 and other negatives included, gets a generic text that carries the
  // number, e.g. 10000 gives "Internal error (code 10000)".
  EXPECT_EQ(SocketErrorText(10000), "Internal error (code 10000)");
  EXPECT_EQ(SocketErrorText(0), "Internal error (code 0)");
  EXPECT_EQ(SocketErrorText(-3), "Internal error (code -3)");
}

TEST(GlobalsTest, Comparisons) {
  EXPECT_EQ(CompareIntegers(5, 3), 1);
  EXPECT_EQ(CompareIntegers(3, 5), -1);
  EXPECT_EQ(CompareIntegers(4, 4), 0);
  EXPECT_EQ(CompareIntegers(INT64_MIN, INT64_MAX), -1);  // no overflow by subtraction
  // CompareBytes covers the full 0 to 255 range, and 255 against 0 must order as greater.
  EXPECT_EQ(CompareBytes(255, 0), 1);
  EXPECT_EQ(CompareBytes(0, 255), -1);
  EXPECT_EQ(CompareBytes(7, 7), 0);
  // These values differ only after the decimal point, so the comparison must use the fractional
  // part.
  EXPECT_EQ(CompareFloats(38000.5, 38000.25), 1);
  EXPECT_EQ(CompareFloats(38000.25, 38000.5), -1);
  EXPECT_EQ(CompareFloats(1.0, 1.0), 0);
}

TEST(GlobalsTest, SetMembers) {
  TByteSet s;
  // An empty set reports -1 as its first member and a count of 0.
  EXPECT_EQ(FirstSetMember(s), -1);
  EXPECT_EQ(SetMemberCount(s), 0);
  s.set(200);
  s.set(17);
  s.set(255);
  // The lowest set position wins regardless of the order in which bits were set, and 255 is a
  // valid position.
  EXPECT_EQ(FirstSetMember(s), 17);
  EXPECT_EQ(SetMemberCount(s), 3);
  s.reset();
  s.set(0);
  // Member 0 must come back as 0, distinct from the -1 of an empty set.
  EXPECT_EQ(FirstSetMember(s), 0);
}

TEST(GlobalsTest, ProgramFolderAndSubFolders) {
  // The folder and version are process-wide, so both are saved here and restored at the end.
  const std::string savedFolder = ProgramFolder(), savedVersion = ProgramVersion();
  const std::string base = JoinPath("x", "Sievra");
  SetProgramFolder(base);
  // The program folder is stored with one trailing delimiter; the data folder equals it, and each
  // sub-folder is that root plus its name plus a delimiter.
  const std::string root = base + PathDelim;
  EXPECT_EQ(ProgramFolder(), root);
  EXPECT_EQ(DataFolder(), root);
  EXPECT_EQ(AccountsFolder(), root + "Accounts" + PathDelim);
  EXPECT_EQ(ComplaintsFolder(), root + "Complaints" + PathDelim);
  EXPECT_EQ(SoundsFolder(), root + "Sounds" + PathDelim);
  EXPECT_EQ(UpdatesFolder(), root + "Updates" + PathDelim);
  SetProgramFolder(root);  // a trailing delimiter is not doubled
  EXPECT_EQ(AccountsFolder(), root + "Accounts" + PathDelim);
  SetProgramVersion("1.0");
  EXPECT_EQ(ProgramVersion(), "1.0");
  SetProgramFolder(savedFolder);
  SetProgramVersion(savedVersion);
}

}  // namespace
}  // namespace sievra
