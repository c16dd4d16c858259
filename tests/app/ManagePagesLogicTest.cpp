// The rules of the Accounts, Filters and Friends pages, the Find dialog and
// the friend editor, without windows.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/PgFiltersLogic.h"
#include "app/PgFriendsLogic.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

// Adds a sender filter and returns it. The raw pointer is taken before the move so the test can
// still name the filter once the list holds it.
TFilter* AddSender(TFilterList& L, const std::string& User, const std::string& Domain, TFilterOrigin Origin,
                   int Action = faKill, uint32_t Hits = 0, bool Case = false) {
  auto f = std::make_unique<TSenderFilter>();
  // An empty user part gets no condition, so the filter matches on the domain alone.
  f->Condition1 = User.empty() ? fcNone : fcEquals;
  f->SetPattern1(User);
  f->Condition2 = fcEquals;
  f->SetPattern2(Domain);
  f->Origin = Origin;
  // The action arrives as an int so defaults and callers can pass plain constants.
  f->Action = static_cast<TFilterAction>(Action);
  f->Hits = Hits;
  f->MatchCase = Case;
  TFilter* raw = f.get();
  L.Add(std::move(f));
  return raw;
}

// Builds friends the same way the friend dialog does, so these rows match ones made by hand.
TFilter* AddFriend(TFilterList& L, const std::string& Address, bool MailingList = false) {
  auto f = std::make_unique<TFriendFilter>();
  FillFriend(*f, Address, MailingList);
  TFilter* raw = f.get();
  L.Add(std::move(f));
  return raw;
}

// The text of one column for each row, in row order.
std::vector<std::string> Column(const TFilterRows& R, int Col) {
  std::vector<std::string> v;
  for (size_t i = 0; i < R.Rows.size(); ++i) v.push_back(R.Text(static_cast<int>(i), Col));
  return v;
}

// ---- the display mask ----

TEST(FiltersPageLogic, TheTogglesShowTheirOriginsAndNeverTheBuiltInFilters) {
  // A system filter is never listed, whichever toggles are down. Soft and update filters show
  // under Standard, and user filters under Yours.
  TFilterList L;
  AddSender(L, "sys", "a.com", foSystem);
  AddSender(L, "soft", "a.com", foSoft);
  AddSender(L, "upd", "a.com", foUpdate);
  AddSender(L, "mine", "a.com", foUser);
  struct Case {
    bool Yours, Standard;
    std::set<std::string> Shown;
  } cases[] = {
      {true, true, {"Equals 'soft'", "Equals 'upd'", "Equals 'mine'"}},
      {true, false, {"Equals 'mine'"}},
      {false, true, {"Equals 'soft'", "Equals 'upd'"}},
      {false, false, {}},
  };
  // The starting mask is fixed at 14 so that "all toggles down" has one known value.
  EXPECT_EQ(DisplayMaskStart, 14);
  for (const Case& c : cases) {
    // The toggles start down; each click sets or clears its bits.
    uint8_t mask = DisplayMaskStart;
    // Each toggle sets or clears only its own bits, so the two calls can come in either order.
    mask = SetDisplayBits(mask, DisplayYours, c.Yours);
    mask = SetDisplayBits(mask, DisplayStandard, c.Standard);
    TFilterRows r;
    r.Kind = ftSender;
    r.Build(L, mask);
    // A sender row's first column reads "Equals '" plus the user part plus "'". The sets ignore
    // row order, which the sorting test checks on its own.
    const std::vector<std::string> shown = Column(r, 0);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), c.Shown) << c.Yours << c.Standard;
    // Toggling back down restores the full view whatever came before.
    EXPECT_EQ(SetDisplayBits(SetDisplayBits(mask, DisplayYours, true), DisplayStandard, true), DisplayMaskStart);
  }
}

// ---- sorting ----

TEST(FiltersPageLogic, EachColumnSortsItsWayAndTheSameColumnFlips) {
  // The domains differ in case and the hit counts differ in digit count, so a plain text sort
  // would give a different order.
  TFilterList L;
  AddSender(L, "bob", "Zeta.com", foUser, faMark, 5, true);
  AddSender(L, "Alice", "beta.com", foUser, faKillComplain, 50, false);
  AddSender(L, "carl", "Alpha.com", foUser, faIgnore, 7, false);
  TFilterRows r;
  r.Kind = ftSender;
  r.Build(L, DisplayMaskStart);
  struct Case {
    int Column;
    std::vector<std::string> Users;  // column 0 after the click
  } cases[] = {
      {0, {"Equals 'Alice'", "Equals 'bob'", "Equals 'carl'"}},   // user part, case ignored
      {1, {"Equals 'carl'", "Equals 'Alice'", "Equals 'bob'"}},   // domain
      {2, {"Equals 'Alice'", "Equals 'carl'", "Equals 'bob'"}},   // case: N before Y, list order kept
      {3, {"Equals 'carl'", "Equals 'bob'", "Equals 'Alice'"}},   // action number 0, 2, 4
      {4, {"Equals 'bob'", "Equals 'carl'", "Equals 'Alice'"}},   // hits 5, 7, 50 (not as text)
  };
  for (const Case& c : cases) {
    // Clearing the sort column makes every first click a new column, so each case starts ascending
    // whatever the case before it left.
    r.SortColumn = -1;
    r.ColumnClick(c.Column, {});
    EXPECT_FALSE(r.Descending);
    EXPECT_EQ(Column(r, 0), c.Users) << c.Column;
    r.ColumnClick(c.Column, {});
    EXPECT_TRUE(r.Descending);
    // Column 2 has a tie between Alice and carl, both without match case. Descending puts bob's Y
    // first but keeps the tie in list order, so the result is not a plain reverse.
    if (c.Column != 2) {  // ties stay in list order both ways
      std::vector<std::string> reversed(c.Users.rbegin(), c.Users.rend());
      EXPECT_EQ(Column(r, 0), reversed) << c.Column;
    }
  }
  // Each filter type has its own headings. Text filters have one column fewer than sender and
  // header filters.
  EXPECT_EQ(FilterColumns(ftSender), (std::vector<std::string>{"User name", "Domain", "Case", "Action", "Hits"}));
  EXPECT_EQ(FilterColumns(ftText), (std::vector<std::string>{"Condition", "Case", "Action", "Hits"}));
  EXPECT_EQ(FilterColumns(ftHeader), (std::vector<std::string>{"Header", "Condition", "Case", "Action", "Hits"}));
}

// The selection is carried by filter, not by row number. After sorting by hits into b, c, a, the
// old rows 0 (a) and 2 (c) become 2 and 1, and they come back ascending as 1, 2.
TEST(FiltersPageLogic, ResortingCarriesTheSelectionByFilter) {
  TFilterList L;
  TFilter* a = AddSender(L, "a", "x.com", foUser, faKill, 3);
  TFilter* b = AddSender(L, "b", "x.com", foUser, faKill, 1);
  TFilter* c = AddSender(L, "c", "x.com", foUser, faKill, 2);
  TFilterRows r;
  r.Kind = ftSender;
  r.Build(L, DisplayMaskStart);  // by user: a, b, c
  const std::vector<int> sel = r.ColumnClick(4, {0, 2});  // a and c selected; by hits: b, c, a
  EXPECT_EQ(r.Rows, (std::vector<TFilter*>{b, c, a}));
  EXPECT_EQ(sel, (std::vector<int>{1, 2}));
  // Rows past the end are not carried.
  EXPECT_TRUE(r.ColumnClick(4, {7, -1}).empty());
}

// ---- Find ----

TEST(FindDialogLogic, ContinuesAfterEachHitAndStartsAgainAfterTheLast) {
  // The rows sort by user part as ham, spam, SPAMMER. Find matches part of the text with case
  // ignored, goes on after the last hit, gives -1 once it passes the last one and then starts from
  // the top.
  TFilterList L;
  AddSender(L, "spam", "one.com", foUser);
  AddSender(L, "ham", "two.com", foUser);
  AddSender(L, "SPAMMER", "three.com", foUser);
  TFilterRows r;
  r.Kind = ftSender;
  r.Build(L, DisplayMaskStart);  // ham, spam, spammer
  TFindState f;
  // Text that is only blanks cannot be searched for.
  EXPECT_FALSE(TFindState::CanFind("   "));
  EXPECT_TRUE(TFindState::CanFind(" x "));
  EXPECT_EQ(f.FindNext(r.Rows, " Spam "), 1);  // trimmed, case ignored
  EXPECT_FALSE(f.FromTop());
  EXPECT_EQ(f.FindNext(r.Rows, "spam"), 2);
  EXPECT_EQ(f.FindNext(r.Rows, "spam"), -1);  // past the last hit
  EXPECT_EQ(f.Position(), -1);
  EXPECT_EQ(f.FindNext(r.Rows, "spam"), 1);  // from the top again
  // The key text is both patterns: the domain is found too.
  f.TextChanged();
  EXPECT_TRUE(f.FromTop());
  // After TextChanged the search starts at row 0, and "two.c" is found in ham's domain.
  EXPECT_EQ(f.FindNext(r.Rows, "two.c"), 0);
  // Ticking the box starts at the top; a changed text does too.
  EXPECT_EQ(f.FindNext(r.Rows, "o"), 1);
  f.SetFromTop(true);
  EXPECT_EQ(f.FindNext(r.Rows, "o"), 0);
  f.SetFromTop(false);  // unticked by hand: the position stays
  EXPECT_EQ(f.FindNext(r.Rows, "o"), 1);
  TFindState empty;
  // An empty list finds nothing.
  EXPECT_EQ(empty.FindNext({}, "x"), -1);
  EXPECT_EQ(NotFoundText("zz"), "Could not find 'zz'.");
}

// ---- the Other tab ----

TEST(FiltersPageLogic, TheOtherTabOffersItsActionsAndThePopUpOnlyForComplaints) {
  // OtherTabActions(2) offers four actions, and 3, 4 and 5 add faKillErrorMessage. Only
  // faKillComplain turns on the pop-up.
  EXPECT_EQ(OtherTabActions(2), (std::vector<int>{faIgnore, faMark, faKill, faKillComplain}));
  for (int n : {3, 4, 5})
    EXPECT_EQ(OtherTabActions(n), (std::vector<int>{faIgnore, faMark, faKill, faKillComplain, faKillErrorMessage}));
  for (int a = 0; a < FilterActionCount; ++a) EXPECT_EQ(OtherPopUpEnabled(a), a == faKillComplain) << a;
  EXPECT_EQ(DeleteFiltersQuestion(1), "Are you sure that you want to delete this filter?");
  EXPECT_EQ(DeleteFiltersQuestion(2), "Are you sure that you want to delete these filters?");
}

// ---- the Friends page ----

TEST(FriendsPageLogic, FriendsAreListedByDescriptionEitherWay) {
  // Only friend filters become rows, so the sender filter is left out and four remain.
  TFilterList L;
  AddSender(L, "x", "y.com", foUser);  // not a friend
  TFilter* b = AddFriend(L, "bob@b.com");
  TFilter* a = AddFriend(L, "Ann@a.com");
  TFilter* d = AddFriend(L, "d.com");
  TFilter* m = AddFriend(L, "list@m.org", true);
  TFriendRows r;
  r.Build(L);
  // "Everyone at", "Mailing list", "User is" descriptions, then by address.
  ASSERT_EQ(r.Rows.size(), 4u);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) texts.push_back(r.Text(i));
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& x, const std::string& y) { return CompareText(x, y) < 0; });
  // The rows come out sorted by their text with CompareText.
  EXPECT_EQ(texts, sorted);
  EXPECT_LT(r.RowOf(a), r.RowOf(b));
  // Descending takes effect only when the rows are built again.
  r.Descending = true;
  r.Build(L);
  EXPECT_GT(r.RowOf(a), r.RowOf(b));
  // Domain and mailing-list friends are listed as well as single addresses.
  EXPECT_NE(r.RowOf(d), -1);
  EXPECT_NE(r.RowOf(m), -1);
  // A row past the end gives empty text.
  EXPECT_EQ(r.Text(9), "");
}

// Runs once with AutoSave on and once with it off.
TEST(FriendsPageLogic, RemovingManyWritesTheResultAndKeepsAutoSave) {
  TempFolder tmp;
  for (bool autoSave : {true, false}) {
    SCOPED_TRACE(autoSave);
    TFilterList L;
    L.FileName = tmp / "Filters.dat";
    // Removes the file left by the round before, so the check that no file exists is meaningful
    // when AutoSave is off.
    RemoveFile(L.FileName);
    AddSender(L, "s", "s.com", foUser);
    std::vector<TFilter*> friends;
    for (int i = 0; i < 6; ++i) friends.push_back(AddFriend(L, "f" + std::to_string(i) + "@x.com"));
    L.AutoSave = autoSave;
    TFriendRows r;
    r.Build(L);
    // Rows 1, 3 and 4, given in any order and once twice.
    const std::vector<int> indexes = ListIndexesOf(L, r.Rows, {4, 1, 3, 1});
    ASSERT_EQ(indexes.size(), 3u);
    // The indexes come back highest first, so each removal leaves the lower indexes still pointing
    // at their filters.
    EXPECT_TRUE(std::is_sorted(indexes.rbegin(), indexes.rend()));
    // With AutoSave on the result is written and Modified is cleared. With it off nothing is
    // written and Modified stays set. Either way AutoSave ends as it began.
    DeleteFiltersOnce(L, indexes);
    EXPECT_EQ(L.AutoSave, autoSave);
    EXPECT_EQ(L.TypeList(ftFriend).size(), 3u);
    EXPECT_EQ(L.TypeList(ftSender).size(), 1u);
    if (autoSave) {
      ASSERT_TRUE(FileExists(L.FileName));
      TFilterList back;
      back.FileName = L.FileName;
      back.LoadFromFile();
      ASSERT_EQ(back.TypeList(ftFriend).size(), 3u);
      // The reloaded friends keep the same order as those in memory.
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back.TypeList(ftFriend)[i]->Pattern1, L.TypeList(ftFriend)[i]->Pattern1);
      EXPECT_FALSE(L.Modified);
    } else {
      EXPECT_FALSE(FileExists(L.FileName));
      EXPECT_TRUE(L.Modified);
    }
  }
  // A failed write raises, and AutoSave is on again afterwards.
  TFilterList L;
  // The "missing" folder is never created, so the write fails and DeleteFiltersOnce raises.
  // AutoSave is still on afterwards.
  L.FileName = JoinPath(tmp / "missing", "Filters.dat");
  AddFriend(L, "a@b.c");
  EXPECT_FALSE(Raised([&] { DeleteFiltersOnce(L, {0}); }).empty());
  EXPECT_TRUE(L.AutoSave);
}

TEST(FriendsPageLogic, TheSelectionAfterARemovalIsTheOldPositionClampedToTheEnd) {
  struct Case {
    int Old;
    size_t Count;
    int Row;
  } cases[] = {{0, 5, 0}, {3, 5, 3}, {4, 5, 4}, {5, 5, 4}, {9, 2, 1}, {0, 0, -1}, {3, 0, -1}, {-1, 3, 0}};
  // The old row is clamped to the last row: 5 of 5 gives 4, an empty list gives -1 and a negative
  // row gives 0.
  for (const Case& c : cases) EXPECT_EQ(RowAfterRemoval(c.Old, c.Count), c.Row) << c.Old << " of " << c.Count;
}

TEST(FriendsPageLogic, SaveACopyTexts) {
  EXPECT_EQ(ReplaceFileQuestion("C:\\P\\Friends.dat"),
            "The file \"C:\\P\\Friends.dat\" already exists. Are you sure that you want to replace it?");
  // The saved text names the file and starts a new paragraph with "\r\r".
  EXPECT_NE(std::string(FriendsSavedText).find("\"Friends.dat\".\r\rTo restore"), std::string::npos);
}

// ---- the Accounts page ----

TEST(AccountsPageLogic, ColumnsSortByPositionOrTextIgnoringCase) {
  // Each row holds its position, name, protocol and connection. Column 0 sorts by position and the
  // other columns by text with case ignored.
  const std::vector<TAccountRow> rows = {
      {0, "work", "POP3", "Direct connection"},
      {1, "Home", "HTTPMail", "dial B"},
      {2, "alpha", "pop3", "Dial a"},
  };
  struct Case {
    int Column;
    bool Descending;
    std::vector<size_t> Order;
  } cases[] = {
      {0, false, {0, 1, 2}}, {0, true, {2, 1, 0}}, {1, false, {2, 1, 0}}, {1, true, {0, 1, 2}},
      {2, false, {1, 0, 2}},  // HTTPMail, then POP3 and pop3 in list order
      {3, false, {2, 1, 0}},  {3, true, {0, 1, 2}},
  };
  // By connection, "Dial a" comes before "dial B", which comes before "Direct connection". Equal
  // texts such as POP3 and pop3 stay in list order.
  for (const Case& c : cases) EXPECT_EQ(SortAccountRows(rows, c.Column, c.Descending), c.Order) << c.Column;
  int col = 1;
  bool desc = false;
  // Clicking the current column flips it to descending. Clicking another column switches to it and
  // starts ascending.
  SortColumnClick(1, col, desc);
  EXPECT_TRUE(desc);
  SortColumnClick(2, col, desc);
  EXPECT_EQ(col, 2);
  EXPECT_FALSE(desc);
}

// ---- the friend editor ----

TEST(FriendEditorLogic, TheChecksOfOkInTheirOrder) {
  // The checks run in order: blank text, blanks inside, a wrong number of "@", an existing similar
  // friend, then the own address. A failed check leaves the friend unchanged.
  TFilterList L;
  AddFriend(L, "known@x.com");
  AddFriend(L, "d.org");
  auto own = [](const std::string& a) { return SameText(a, "me@home.net"); };
  struct Case {
    const char* Text;
    int Type;
    bool Editing;
    TFriendCheck Result;
  } cases[] = {
      {"", atSingle, false, TFriendCheck::Blank},
      {"   ", atDomain, false, TFriendCheck::Blank},
      {"a b@x.com", atSingle, false, TFriendCheck::InvalidAddress},
      {"a\tb.com", atDomain, false, TFriendCheck::InvalidAddress},  // a blank inside comes first
      {"nobody", atSingle, false, TFriendCheck::InvalidAddress},     // no "@"
      {"a@b@c.com", atSingle, false, TFriendCheck::InvalidAddress},  // two
      {"a@b.com", atDomain, false, TFriendCheck::InvalidDomain},
      {"@b.com", atDomain, false, TFriendCheck::InvalidDomain},
      {"a@b@c.com", atMailingList, false, TFriendCheck::Ok},  // the list address is not checked for "@"
      {" known@x.com ", atSingle, false, TFriendCheck::Similar},
      {"known@x.com", atSingle, true, TFriendCheck::Ok},  // editing: no similar check
      {"known@x.com", atMailingList, false, TFriendCheck::Ok},  // the list option differs
      {"d.org", atDomain, false, TFriendCheck::Similar},
      {"ME@home.net", atSingle, false, TFriendCheck::OwnAddress},  // no similar filter, still refused
      {"me@home.net", atSingle, true, TFriendCheck::OwnAddress},
      {"new@x.com", atSingle, false, TFriendCheck::Ok},
      {"home.net", atDomain, false, TFriendCheck::Ok},
  };
  for (const Case& c : cases) {
    TFriendEditor e;
    e.Type = c.Type;
    e.EditExisting = c.Editing;
    TFriendFilter edited;
    // A known pattern that shows whether Check wrote to the friend.
    edited.SetPattern1("untouched");
    EXPECT_EQ(e.Check(c.Text, &L, own, edited), c.Result) << c.Text << " type " << c.Type;
    if (c.Result != TFriendCheck::Ok) {
      EXPECT_EQ(edited.Pattern1, "untouched") << c.Text;
    }
  }
  EXPECT_EQ(FriendCheckText(TFriendCheck::InvalidDomain), "This is not a valid domain name.");
  EXPECT_EQ(FriendCheckText(TFriendCheck::OwnAddress), "You cannot add your own e-mail address to the Friends list.");
}

// FillFriend trims the text, splits it at the "@" and always sets the origin to foUser, even over
// foUpdate.
TEST(FriendEditorLogic, TheFriendFilledFromTheDialog) {
  struct Case {
    const char* Text;
    bool List;
    const char* User;
    const char* Domain;
    int Condition;
  } cases[] = {
      {" ann@x.com ", false, "ann", "x.com", fcEquals},
      {"x.com", false, "", "x.com", fcNone},  // a domain: no condition on the user part
      {"list@lists.org", true, "list", "lists.org", fcEquals},
  };
  for (const Case& c : cases) {
    TFriendFilter f;
    f.Origin = foUpdate;
    FillFriend(f, c.Text, c.List);
    EXPECT_EQ(f.Origin, foUser);
    EXPECT_EQ(f.Pattern1, c.User);
    EXPECT_EQ(f.Pattern2, c.Domain);
    EXPECT_EQ(f.Condition1, c.Condition) << c.Text;
    EXPECT_EQ(f.IsMailingList(), c.List);
  }
  TFriendFilter longOne;
  // Each part is cut to FilterPatternMax.
  FillFriend(longOne, std::string(70, 'u') + "@" + std::string(70, 'd') + ".com", false);
  EXPECT_EQ(longOne.Pattern1.size(), FilterPatternMax);
  EXPECT_EQ(longOne.Pattern2.size(), FilterPatternMax);
  // A friend that was a list becomes a single address again.
  TFriendFilter was;
  FillFriend(was, "a@b.c", true);
  // Filling again as a single address clears the mailing-list option.
  FillFriend(was, "a@b.c", false);
  EXPECT_FALSE(was.IsMailingList());
}

TEST(FriendEditorLogic, OpeningAndSwitchingTypesRemembersEachText) {
  TFriendEditor e;
  // The second text is the list address. The edit box starts with the sender, trimmed.
  e.OpenFromMessage(" joe@mail.example.com ", "list@lists.org");
  EXPECT_EQ(e.EditText(), "joe@mail.example.com");
  // Switching stores the trimmed text under the old type and returns the text for the new one. A
  // domain not yet typed is taken from the sender: "mail.example.com".
  EXPECT_EQ(e.Switch(atDomain, "joe2@mail.example.com  "), "mail.example.com");
  EXPECT_EQ(e.Texts[atSingle], "joe2@mail.example.com");  // trimmed and kept
  EXPECT_EQ(e.Switch(atMailingList, "example.com"), "list@lists.org");
  // Going back to Domain gives "example.com", the text left there when the user switched away, not
  // the derived domain.
  EXPECT_EQ(e.Switch(atDomain, "list@lists.org"), "example.com");
  EXPECT_FALSE(e.EditExisting);

  struct Case {
    const char* Address;
    bool List;
    int Type;
    const char* Edit;
  } cases[] = {
      {"ann@x.com", false, atSingle, "ann@x.com"},
      {"x.com", false, atDomain, "x.com"},
      {"l@lists.org", true, atMailingList, "l@lists.org"},
      {"lists.org", true, atDomain, "lists.org"},  // no user condition: a domain first
  };
  for (const Case& c : cases) {
    TFriendFilter f;
    FillFriend(f, c.Address, c.List);
    TFriendEditor o;
    // Opening on a friend picks the type from the filter. A friend with no user part opens as
    // Domain even when it is a mailing list. The Domain text is always the address's domain part.
    o.OpenOnFriend(f);
    EXPECT_TRUE(o.EditExisting);
    EXPECT_EQ(o.Type, c.Type) << c.Address;
    EXPECT_EQ(o.EditText(), c.Edit);
    EXPECT_EQ(o.Texts[atDomain], AddressDomainPart(c.Address));
  }
}

}  // namespace
}  // namespace sievra::test
