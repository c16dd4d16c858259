// The complaint dialog's state without windows: administrator entries and
// their 32 marks per domain, whois replies, the chosen rows and their data
// words, recently typed addresses, the recent complaint in use and the
// complaint rebuilt from the rows.
#include "services/ComplainModel.h"

#include <gtest/gtest.h>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// Copies the list into a vector so EXPECT_EQ can compare it with a vector literal and print both
// sides when they differ.
std::vector<std::string> Items(const TStringList& L) { return L.Items(); }

// Renders each row as "address / template / data word" with the word in decimal, so one comparison
// checks order, templates and kinds at once; in the expectations an administrator row prints 0, an
// other row 2 and the user row for origin 0 prints 1.
std::vector<std::string> RowTexts(const TComplainModel& M) {
  std::vector<std::string> r;
  for (const auto& row : M.Rows) r.push_back(row.Address + " / " + row.Template + " / " + IntToStr(static_cast<int>(row.Data)));
  return r;
}

// Asks Checked for each index of domain D's entry list, so the result is the checked indices in
// ascending order, empty when no mark is set.
std::vector<int> CheckedEntries(const TComplainModel& M, int D) {
  std::vector<int> r;
  for (int i = 0; i < static_cast<int>(M.Entries(D).Count()); ++i)
    if (M.Checked(D, i)) r.push_back(i);
  return r;
}

// Each test starts from the shipped domain lists and a model with two domains: index 0 is the host
// name, index 1 the dotted address, and both begin with the entries abuse, postmaster and
// webmaster that the tests below expect.
class ComplainModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    LoadDomainLists(JoinPath(test::SourceFolder(), "data"));
    m.FillDomains({"spam.example.com", "192.0.2.7"});
  }
  TComplainModel m;
};

TEST_F(ComplainModelTest, DataWordsCarryTheUserRowUpToTheirLimit) {
  // MaxUserRows itself is included to show that the highest allowed row still survives the round
  // trip through the word.
  for (int row : {0, 1, 300, MaxUserRows}) {
    EXPECT_EQ(DataWordKind(UserDataWord(row)), cwUser);
    EXPECT_EQ(DataWordUserRow(UserDataWord(row)), row);
  }
  // The row is multiplied by 65536 and 1 is added, so row 3 gives 196609 and row 0 gives 1, the
  // value RowTexts prints for a user row.
  EXPECT_EQ(UserDataWord(3), 3u * 65536u + 1u);
  // The limit is inclusive: MaxUserRows is accepted, while one more or a negative row is refused
  // and adds nothing, so exactly one row remains.
  EXPECT_TRUE(m.AddUserRow(MaxUserRows, "a@b.example.com", "T"));
  EXPECT_FALSE(m.AddUserRow(MaxUserRows + 1, "c@d.example.com", "T"));
  EXPECT_FALSE(m.AddUserRow(-1, "c@d.example.com", "T"));
  EXPECT_EQ(m.Rows.size(), 1u);
}

TEST_F(ComplainModelTest, OnlyValidAddressesOfAWhoisReplyBecomeEntries) {
  struct Case {
    const char* reply;
    std::vector<std::string> addresses;
  } cases[] = {
      {"", {}},
      {"\r\n  \r\n", {}},
      {"NOTICE: no data\r\nDomain: spam.example.com\r\n%% comment\r\n", {}},
      {"abuse@spam.example.com", {"abuse@spam.example.com"}},  // no final line break
      {"Noc@ISP.example.com (network)\r\n  abuse@spam.example.com\tprimary\r\nnoc@isp.example.com\r\nDomain: none\r\n",
       {"abuse@spam.example.com", "noc@isp.example.com"}},
      // The "domain TAB address" form: the address is taken.
      {"% Abuse contact lookup\r\nexample.com\tabuse@example.com\r\n\r\n% end of answer\r\n", {"abuse@example.com"}},
      {"zz@spam.example.com\nab@spam.example.com\n", {"ab@spam.example.com", "zz@spam.example.com"}},
      // A comment, the "domain TAB address" form and the same address again
      // in another case: one entry, no word of the comment or the domain.
      {"# abuse contact for example.com\r\nexample.com\tabuse@example.com\r\nABUSE@Example.com\r\n",
       {"abuse@example.com"}},
      // Sorted as the lists sort, without regard to case; each address once.
      {"b_x@e.example.com\nbax@e.example.com\nB_X@e.example.com\nbax@e.example.com\n",
       {"b_x@e.example.com", "bax@e.example.com"}},
  };
  // Each reply is parsed on its own; streaming the reply text identifies the failing case.
  for (const Case& c : cases) EXPECT_EQ(Items(WhoisReplyAddresses(c.reply)), c.addresses) << c.reply;
  // The wording follows the count, "this complaint address" for one and "these complaint
  // addresses" for more, then an empty line and one CR LF terminated line per address.
  EXPECT_EQ(WhoisReplyMessage("Abuse.example.com", {"a@b.example.com"}),
            "Abuse.example.com reports this complaint address:\r\n\r\na@b.example.com\r\n");
  EXPECT_EQ(WhoisReplyMessage("Abuse.example.com", {"a@b.example.com", "c@d.example.com"}),
            "Abuse.example.com reports these complaint addresses:\r\n\r\na@b.example.com\r\nc@d.example.com\r\n");
}

TEST_F(ComplainModelTest, AWhoisReplyResetsTheListDesignatesADefaultAndChecksOne) {
  // A mark set before the reply must not survive it.
  m.SetChecked(0, 1, true);
  // A default of the queried domain is designated, the rest go on top.
  EXPECT_EQ(m.ApplyWhois(0, {"abuse@spam.example.com", "noc@isp.example.com", "zz@spam.example.com"}), 2);
  EXPECT_EQ(Items(m.Entries(0)),
            (std::vector<std::string>{"zz@spam.example.com", "noc@isp.example.com", "abuse", "postmaster", "webmaster"}));
  EXPECT_EQ(CheckedEntries(m, 0), std::vector<int>{2});
  // Without a default the top entry is checked; an earlier reply's entries go.
  EXPECT_EQ(m.ApplyWhois(0, {"noc@isp.example.com", "postmaster@other.example.com"}), 0);
  EXPECT_EQ(Items(m.Entries(0)), (std::vector<std::string>{"postmaster@other.example.com", "noc@isp.example.com", "abuse",
                                                           "postmaster", "webmaster"}));
  EXPECT_EQ(CheckedEntries(m, 0), std::vector<int>{0});
  // An empty reply leaves list and marks as they were.
  m.SetChecked(0, 3, true);
  // -1 reports that nothing was applied; the marks on entries 0 and 3 are kept.
  EXPECT_EQ(m.ApplyWhois(0, {}), -1);
  EXPECT_EQ(m.Entries(0).Count(), 5u);
  EXPECT_EQ(CheckedEntries(m, 0), (std::vector<int>{0, 3}));
  // The other domain is untouched throughout.
  EXPECT_EQ(Items(m.Entries(1)), (std::vector<std::string>{"abuse", "postmaster", "webmaster"}));
  // Checks returns all marks of a domain as one value, so zero means none is set.
  EXPECT_EQ(m.Checks(1), 0u);
}

TEST_F(ComplainModelTest, ADomainOffersAtMost32EntriesAndMarksMoveWithTheirEntries) {
  m.SetChecked(0, 0, true);  // abuse
  int inserted = 0;
  // Three default entries leave room for MaxAdminEntries - 3 addresses; once the list is full
  // InsertEntry returns false, so 11 of the 40 are refused.
  for (int i = 0; i < 40; ++i) inserted += m.InsertEntry(0, "x" + IntToStr(i) + "@isp.example.com") ? 1 : 0;
  EXPECT_EQ(inserted, MaxAdminEntries - 3);
  EXPECT_EQ(m.Entries(0).Count(), static_cast<size_t>(MaxAdminEntries));
  // Each insert goes on top, so 29 inserts push abuse from 0 to 29, and its mark travels with it.
  EXPECT_EQ(m.Entries(0)[29], "abuse");
  EXPECT_EQ(CheckedEntries(m, 0), std::vector<int>{29});
  m.SetChecked(0, 31, true);
  m.SetChecked(0, 32, true);  // no such entry: ignored
  EXPECT_EQ(CheckedEntries(m, 0), (std::vector<int>{29, 31}));
  // A whois reply longer than the list keeps the first addresses only.
  TStringList many;
  for (int i = 0; i < 50; ++i) many.Add(Format("n%02d@isp.example.com", i));
  // Only the first 29 addresses fit above the three defaults; inserted one after the other on top,
  // n28 ends at index 0, and since none is a default the top entry is checked.
  EXPECT_EQ(m.ApplyWhois(0, many), 0);
  EXPECT_EQ(m.Entries(0).Count(), static_cast<size_t>(MaxAdminEntries));
  EXPECT_EQ(m.Entries(0)[0], "n28@isp.example.com");
}

TEST_F(ComplainModelTest, RowsGoOnTopAndEntriesWithAnAtSignStayAsTheyAre) {
  // The new entry goes on top, so abuse is now 1 and postmaster 2; the two marks then pick noc and
  // postmaster.
  m.InsertEntry(0, "noc@isp.example.com");
  m.SetChecked(0, 0, true);
  m.SetChecked(0, 2, true);  // postmaster
  EXPECT_EQ(m.AddAdminRows(0, "Admin"), 2);
  m.AddOtherRow("me@else.example.com", "Other");
  EXPECT_EQ(m.AddAdminRows(0, "Admin"), 2);  // the same twice gives two rows each
  m.SetChecked(1, 0, true);
  m.AddAdminRows(1, "Admin");
  EXPECT_EQ(RowTexts(m), (std::vector<std::string>{"abuse@192.0.2.7 / Admin / 0", "noc@isp.example.com / Admin / 0",
                                                   "postmaster@spam.example.com / Admin / 0", "me@else.example.com / Other / 2",
                                                   "noc@isp.example.com / Admin / 0", "postmaster@spam.example.com / Admin / 0"}));
  struct Case {
    int remove;
    int next;
    size_t left;
  } cases[] = {{5, 4, 5}, {0, 0, 4}, {9, -1, 4}, {2, 2, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.RemoveRow(c.remove), c.next) << c.remove;
    EXPECT_EQ(m.Rows.size(), c.left);
  }
  while (!m.Rows.empty()) m.RemoveRow(0);
  // An empty list has nothing to remove and gives -1.
  EXPECT_EQ(m.RemoveRow(0), -1);
}

TEST_F(ComplainModelTest, RecentlyTypedAddressesAreUniqueIgnoringCaseNewestFirstAndFifteen) {
  for (int i = 0; i < 20; ++i) m.AddRecentAddress("a" + IntToStr(i) + "@x.example.com");
  // With 20 additions newest first and a cap of 15, a19 stands first and a5 last; a0 to a4 were
  // dropped.
  EXPECT_EQ(m.RecentAddresses.Count(), 15u);
  EXPECT_EQ(m.RecentAddresses[0], "a19@x.example.com");
  EXPECT_EQ(m.RecentAddresses[14], "a5@x.example.com");
  m.AddRecentAddress("A10@X.Example.com");
  EXPECT_EQ(m.RecentAddresses.Count(), 15u);
  EXPECT_EQ(m.RecentAddresses[0], "A10@X.Example.com");
  // IndexOf with the lower-case form finds index 0, so the list's look-up ignores case as well.
  EXPECT_EQ(m.RecentAddresses.IndexOf("a10@x.example.com"), 0);  // one entry, in the new form
}

TEST_F(ComplainModelTest, RemovingARecentComplaintKeepsTheIndexOnTheOneInUse) {
  struct Case {
    int index, removed, after;
  } cases[] = {{3, 1, 2}, {3, 3, -1}, {3, 5, 3}, {0, 0, -1}, {-1, 0, -1}, {2, -1, 2}};
  for (const Case& c : cases) {
    m.RecentIndex = c.index;
    m.RecentRemoved(c.removed);
    EXPECT_EQ(m.RecentIndex, c.after) << c.index << " " << c.removed;
  }
}

TEST_F(ComplainModelTest, TheComplaintIsRebuiltFromTheRowsInRowOrder) {
  TComplaint c;
  c.FoundIn = {"From", "Reply-To", "Text"};
  c.UserRecipients = {"a@one.example.com", "b@two.example.com", "c@three.example.com"};
  // The data word gives each row's kind; for a user row it also carries the index into the
  // complaint's former user recipients, which WriteBack uses to look up FoundIn.
  m.Rows = {{"abuse@spam.example.com", "Admin", cwAdmin},
            {"c@three.example.com", "User", UserDataWord(2)},
            {"me@else.example.com", "Other", cwOther},
            {"postmaster@spam.example.com", "Admin2", cwAdmin},
            {"noc@isp.example.com", "Admin", cwAdmin},
            {"a@one.example.com", "User", UserDataWord(0)},
            {"ghost@x.example.com", "User", UserDataWord(9)}};
  // Rows are sorted into the three recipient lists in row order. The user row for origin 2 takes
  // "Text" from FoundIn and origin 0 takes "From"; origin 9 is past the three entries and gets an
  // empty origin.
  m.WriteBack(c);
  EXPECT_EQ(Items(c.AdminRecipients),
            (std::vector<std::string>{"abuse@spam.example.com", "postmaster@spam.example.com", "noc@isp.example.com"}));
  EXPECT_EQ(Items(c.AdminTemplates), (std::vector<std::string>{"Admin", "Admin2", "Admin"}));
  // Domains are rebuilt from the administrator recipients after the at sign, each once:
  // spam.example.com from two rows, then isp.example.com.
  EXPECT_EQ(Items(c.Domains), (std::vector<std::string>{"spam.example.com", "isp.example.com"}));
  EXPECT_EQ(Items(c.UserRecipients), (std::vector<std::string>{"c@three.example.com", "a@one.example.com", "ghost@x.example.com"}));
  EXPECT_EQ(Items(c.FoundIn), (std::vector<std::string>{"Text", "From", ""}));
  EXPECT_EQ(Items(c.UserTemplates), (std::vector<std::string>{"User", "User", "User"}));
  EXPECT_EQ(Items(c.OtherRecipients), std::vector<std::string>{"me@else.example.com"});
  EXPECT_EQ(Items(c.OtherTemplates), std::vector<std::string>{"Other"});
}

TEST_F(ComplainModelTest, ARecentComplaintChecksItsEntriesAndReplacesLostTemplates) {
  TComplaint recent;
  recent.AdminRecipients = {"postmaster@spam.example.com", "noc@spam.example.com", "abuse@192.0.2.7"};
  recent.AdminTemplates = {"Admin", "Gone", "Admin"};
  recent.UserRecipients = {"a@one.example.com"};
  recent.UserTemplates = {"User"};
  recent.OtherRecipients = {"me@else.example.com"};
  recent.OtherTemplates = {""};
  // Only "Admin" and "User" count as existing templates here; "Gone" and the empty name do not.
  auto exists = [](const std::string& t) { return t == "Admin" || t == "User"; };
  // true reports that at least one missing template was replaced by the given default; the second
  // call, with only existing names, returns false.
  EXPECT_TRUE(m.ApplyRecent(recent, exists, "DefAdmin", "DefUser", "DefOther"));
  EXPECT_EQ(Items(m.Entries(0)), (std::vector<std::string>{"noc@spam.example.com", "abuse", "postmaster", "webmaster"}));
  EXPECT_EQ(CheckedEntries(m, 0), (std::vector<int>{0, 2}));
  EXPECT_EQ(CheckedEntries(m, 1), std::vector<int>{0});
  // Rows follow the recent complaint's order of administrators, users and others; "Gone" becomes
  // DefAdmin, the empty name DefOther, and the user row carries origin 0, printed as 1.
  EXPECT_EQ(RowTexts(m), (std::vector<std::string>{"postmaster@spam.example.com / Admin / 0", "noc@spam.example.com / DefAdmin / 0",
                                                   "abuse@192.0.2.7 / Admin / 0", "a@one.example.com / User / 1",
                                                   "me@else.example.com / DefOther / 2"}));
  recent.AdminTemplates = {"Admin", "Admin", "Admin"};
  recent.OtherTemplates = {"User"};
  EXPECT_FALSE(m.ApplyRecent(recent, exists, "DefAdmin", "DefUser", "DefOther"));
}

}  // namespace
}  // namespace sievra
