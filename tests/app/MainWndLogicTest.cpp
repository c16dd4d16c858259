// The rules of the main window and of the Inbox and Killed pages' model,
// without windows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/MainWndLogic.h"
#include "app/MessagePageLogic.h"
#include "core/Emails.h"
#include "core/Globals.h"

namespace sievra::test {
namespace {

// Builds a TRect from its four edges in the order left, top, right, bottom, which is the order
// every case below gives them.
TRect R(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

// With no usable saved rectangle the window gets a default size set by the screen width and sits
// in the bottom right corner of the free area. On the 1024 wide screen that is 750 by 650, so the
// left edge is 1024 - 750 = 274 and the top is 738 - 650 = 88. On the 800 wide screen it is 560 by
// 410, at 240, 160. A default larger than the free area is cut to the free area.
TEST(MainWndLogic, PlacementClipsASavedRectangleAndFallsBackOnAbsurdOnes) {
  const TRect free1024 = R(0, 0, 1024, 738);  // a 1024 x 768 screen less a bottom taskbar
  struct Case {
    const char* Name;
    TRect Saved;
    TRect Free;
    int ScreenWidth;
    TRect Bounds;
    // True when the saved rectangle was rejected and the default placement was used instead.
    bool Default;
  } cases[] = {
      {"empty, wide screen", R(0, 0, 0, 0), free1024, 1024, R(274, 88, 1024, 738), true},
      {"empty, 800 wide", R(0, 0, 0, 0), R(0, 0, 800, 570), 800, R(240, 160, 800, 570), true},
      {"empty, larger than the free area", R(0, 0, 0, 0), R(0, 0, 700, 500), 1024, R(0, 0, 700, 500), true},
      {"inside", R(10, 20, 610, 520), free1024, 1024, R(10, 20, 610, 520), false},
      {"partly off to the right and below", R(900, 600, 1300, 900), free1024, 1024, R(900, 600, 1024, 738), false},
      {"partly above and left", R(-100, -50, 300, 200), free1024, 1024, R(0, 0, 300, 200), false},
      {"wholly off screen", R(3000, 3000, 3600, 3500), free1024, 1024, R(274, 88, 1024, 738), true},
      {"inverted", R(600, 500, 100, 100), free1024, 1024, R(274, 88, 1024, 738), true},
      {"absurdly large", R(0, 0, 2000000000, 2000000000), free1024, 1024, R(274, 88, 1024, 738), true},
      {"taskbar at the top", R(0, 0, 0, 0), R(0, 30, 1024, 768), 1024, R(274, 118, 1024, 768), true},
  };
  for (const Case& c : cases) {
    // A saved rectangle that overlaps the free area is clipped to it, so 900, 600 to 1300, 900
    // ends at 1024, 738. Empty, inverted, wholly outside and huge rectangles all fall back to the
    // default.
    const TMainPlacement p = MainWindowPlacement(c.Saved, c.Free, c.ScreenWidth);
    EXPECT_EQ(c.Default, p.Default) << c.Name;
    EXPECT_EQ(c.Bounds.Left, p.Bounds.Left) << c.Name;
    EXPECT_EQ(c.Bounds.Top, p.Bounds.Top) << c.Name;
    // Width and height are compared together with left and top, which pins down the right and
    // bottom edges as well.
    EXPECT_EQ(c.Bounds.Width(), p.Bounds.Width()) << c.Name;
    EXPECT_EQ(c.Bounds.Height(), p.Bounds.Height()) << c.Name;
  }
}

// An empty account list still gives one item, the "(No accounts)" text. A new-message count is
// added only when it is above zero, so "Home" with 0 has no suffix.
TEST(MainWndLogic, AccountSelectorItemsAndTheRestoredIndex) {
  EXPECT_EQ((std::vector<std::string>{"(No accounts)"}), AccountComboItems({}));
  EXPECT_EQ((std::vector<std::string>{"Work (3 new)", "Home", "Club (1 new)"}),
            AccountComboItems({{"Work", 3}, {"Home", 0}, {"Club", 1}}));
  struct Case {
    int Old, Count, Expected;
  } cases[] = {{-1, 3, 0}, {0, 3, 0}, {1, 3, 1}, {2, 3, 2}, {3, 3, 2}, {7, 3, 2}, {2, 1, 0}, {5, 0, 0}};
  // The old index is clamped into the list: 7 of 3 gives 2 and -1 gives 0. An empty list gives 0,
  // not -1.
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, RestoredAccountIndex(c.Old, c.Count)) << c.Old << " of " << c.Count;
}

// Without Ctrl the step moves one place and stays put at either end. With Ctrl, the cases agree
// with a search that starts at the current account itself and goes in the chosen direction until
// it meets an account with new mail. So next from C (2) passes D and reaches E (4), while next
// from B (1) stays on B because B has new mail.
TEST(MainWndLogic, PreviousAndNextWithAndWithoutCtrl) {
  const std::vector<TAccountEntry> a = {{"A", 0}, {"B", 2}, {"C", 0}, {"D", 0}, {"E", 5}};
  struct Case {
    int Current;
    bool Next, Ctrl;
    int Expected;  // -1: stays
  } cases[] = {
      {0, false, false, -1}, {0, true, false, 1},  {4, true, false, -1}, {2, false, false, 1},
      {2, true, true, 4},    {2, false, true, 1},  {1, true, true, 1},   {1, false, true, 1},
      {4, true, true, 4},    {0, false, true, -1}, {3, false, true, 1},  {0, true, true, 1},
  };
  for (const Case& c : cases) {
    const auto to = StepAccount(a, c.Current, c.Next, c.Ctrl);
    // A result with no value means the selection stays, and it is printed as -1 to match the
    // table.
    EXPECT_EQ(c.Expected, to ? *to : -1) << c.Current << (c.Next ? " next" : " previous") << (c.Ctrl ? " ctrl" : "");
  }
  // No account here has new mail, so the Ctrl search finds nothing and gives no value rather than
  // moving.
  EXPECT_FALSE(StepAccount({{"A", 0}, {"B", 0}}, 0, true, true)) << "the search ran off the list";
  // An empty list gives no step at all, not index 0.
  EXPECT_FALSE(StepAccount({}, 0, true, false));
}

// On each page Delete follows whether the page has a selection. Print needs a selection as well
// and is offered only on the Killed and Inbox pages.
TEST(MainWndLogic, ToolButtonsPerPage) {
  // Covers every page number from mpKilled up to, but not including, MainPageCount.
  for (int page = mpKilled; page < MainPageCount; ++page) {
    TToolInput in;
    in.Page = page;
    in.ActiveAccounts = 1;
    in.PrinterAvailable = true;
    in.PageSelection = true;
    TToolState s = ToolButtonStates(in);
    EXPECT_TRUE(s.Delete) << page;
    EXPECT_EQ(page == mpKilled || page == mpInbox, s.Print) << page;
    in.PageSelection = false;
    s = ToolButtonStates(in);
    EXPECT_FALSE(s.Delete) << page;
    EXPECT_FALSE(s.Print) << page;
  }
  TToolInput in;
  in.Page = mpInbox;
  in.PageSelection = true;
  in.PrinterAvailable = false;  // no default printer, as under Wine in CI
  in.Suspended = true;
  // Without a printer Print stays off even with a selection, and the Suspend button shows down
  // while Sievra is suspended.
  TToolState s = ToolButtonStates(in);
  EXPECT_FALSE(s.Print);
  EXPECT_TRUE(s.Delete);
  EXPECT_FALSE(s.Check);
  EXPECT_FALSE(s.CheckAll);
  EXPECT_TRUE(s.SuspendDown);
  EXPECT_FALSE(s.EmailProgram);
  in.EmailClientSet = true;
  in.ActiveAccounts = 2;
  // Suspended is still set here, so Check and Check All come on without any change to suspension.
  // The e-mail program button follows EmailClientSet.
  s = ToolButtonStates(in);
  EXPECT_TRUE(s.EmailProgram);
  EXPECT_TRUE(s.Check && s.CheckAll);
  EXPECT_EQ("Unsuspend Sievra", SuspendHint(true));
  EXPECT_EQ("Suspend Sievra", SuspendHint(false));
}

// No messages gives an empty question. One message gives the singular wording and more than one
// the plural. Only the Inbox adds a second paragraph after "\r\r" warning that the mail is removed
// for good.
TEST(MainWndLogic, DeleteQuestions) {
  EXPECT_EQ("", DeleteQuestion(mpInbox, 0));
  EXPECT_EQ("Are you sure that you want to delete this message?", DeleteQuestion(mpKilled, 1));
  EXPECT_EQ("Are you sure that you want to delete these messages?", DeleteQuestion(mpKilled, 2));
  EXPECT_EQ("Are you sure that you want to delete this message?\r\rThe message will be permanently removed from "
            "your inbox.",
            DeleteQuestion(mpInbox, 1));
  EXPECT_EQ("Are you sure that you want to delete these messages?\r\rThe messages will be permanently removed "
            "from your inbox.",
            DeleteQuestion(mpInbox, 3));
}

// Lower case letters act like upper case ones, as 'c' and 'm' show. Page is filled in only for
// page actions and is -1 otherwise. Letters with no action and digits give None.
TEST(MainWndLogic, AltShortcutsMapTheLettersAToU) {
  struct Case {
    char Key;
    TShortcut Action;
    int Page;
  } cases[] = {
      {'A', TShortcut::Page, mpAccounts}, {'c', TShortcut::Check, -1},      {'D', TShortcut::Delete, -1},
      {'E', TShortcut::EmailProgram, -1}, {'F', TShortcut::Page, mpFilters}, {'H', TShortcut::Help, -1},
      {'K', TShortcut::Page, mpKilled},   {'L', TShortcut::CheckAll, -1},   {'m', TShortcut::Page, mpInbox},
      {'N', TShortcut::Suspend, -1},      {'P', TShortcut::Print, -1},      {'R', TShortcut::Page, mpFriends},
      {'T', TShortcut::Settings, -1},     {'U', TShortcut::Page, mpUpdates}, {'B', TShortcut::None, -1},
      {'S', TShortcut::None, -1},         {'Z', TShortcut::None, -1},       {'1', TShortcut::None, -1},
  };
  for (const Case& c : cases) {
    const TShortcutAction a = AltShortcut(c.Key);
    EXPECT_EQ(c.Action, a.Action) << c.Key;
    EXPECT_EQ(c.Page, a.Page) << c.Key;
  }
}

// ---- the pages' model ----

struct TMsg {
  // One test message in the order Fill copies its fields onto a TEmail.
  const char* From;
  const char* Subject;
  double Date;
  int32_t Size;
  TEmailStatus Status;
  uint8_t Flags;
  TFilterAction Action;
  bool Read;
};

// Each test gets a fresh folder that the page models load by pointer. Fill appends messages to it,
// so the first message added is folder index 0.
class MessagePageModelTest : public ::testing::Test {
protected:
  void Fill(std::initializer_list<TMsg> Messages) {
    for (const TMsg& m : Messages) {
      auto e = std::make_unique<TEmail>();
      e->From = m.From;
      e->Subject = m.Subject;
      e->Date = m.Date;
      e->Size = m.Size;
      e->Status = m.Status;
      e->Flags = m.Flags;
      e->Action = m.Action;
      e->Read = m.Read;
      // The reason comes from the subject, so column 5 can be checked as "Reason of " plus the
      // subject.
      e->Reason = std::string("Reason of ") + m.Subject;
      folder.Add(std::move(e));
    }
  }
  // The text of column C for every row, top to bottom, so sort results can be compared as one
  // vector.
  std::vector<std::string> Column(const TMessagePageModel& M, int C) const {
    std::vector<std::string> r;
    for (size_t i = 0; i < M.Count(); ++i) r.push_back(M.Text(static_cast<int>(i), C));
    return r;
  }
  TEmailList folder{true};
};

// The model lists the newest folder position first, so row 0 is Bob at folder index 3. The sender
// column shows the display name without its quotes ("Shop") or, without a name, the bare address.
// A size of 0 shows as "-".
TEST_F(MessagePageModelTest, RowsCarryImagesAndTexts) {
  Fill({{"Alice <alice@ok.example>", "Lunch", 45000, 1200, esChecked, 0, faAccept, true},
        {"\"Shop\" <news@shop.example>", "Bargain", 45001, 0, esPossibleSpam, efComplained, faKill, false},
        {"spammer@spam.example", "Offer", 45002, 5, esSpam, efComplained | efRemoveSent, faKillComplain, false},
        {"Bob <bob@friends.example>", "Hi", 45003, 7, esFriend, efRemoveSent, faKillErrorMessage, true}});
  TMessagePageModel inbox(TMessagePageKind::Inbox), killed(TMessagePageKind::Killed);
  inbox.Load(&folder);
  killed.Load(&folder);
  // Newest on top by folder position.
  EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), inbox.FolderIndexes({0, 1, 2, 3}));
  // Mark and State are image indexes, where -1 means no image. Alice, checked and with no flags,
  // shows neither image.
  struct Row {
    int Mark, State;
    const char *Sender, *Size, *Action;
    bool Unread;
  } rows[] = {
      {3, 5, "Bob", "7", nullptr, false},
      {4, 1, "spammer@spam.example", "5", nullptr, true},
      {2, 0, "Shop", "-", nullptr, true},
      {-1, -1, "Alice", "1200", nullptr, false},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].Mark, inbox.MarkImage(i)) << i;
    EXPECT_EQ(rows[i].State, inbox.StateImage(i)) << i;
    EXPECT_EQ(-1, killed.StateImage(i)) << "the Killed list has no state images";
    EXPECT_EQ(rows[i].Sender, inbox.Text(i, 1)) << i;
    EXPECT_EQ(rows[i].Size, inbox.Text(i, 4)) << i;
    EXPECT_EQ(rows[i].Unread, inbox.Unread(i)) << i;
    // Column 0 carries only images and never text.
    EXPECT_EQ("", inbox.Text(i, 0));
  }
  // In the Killed list column 4 holds the action name, where the Inbox has the size.
  EXPECT_EQ(ActionName(faKillErrorMessage), killed.Text(0, 4));
  EXPECT_EQ(ActionName(faAccept), killed.Text(3, 4));
  EXPECT_EQ("Reason of Hi", inbox.Text(0, 5));
  EXPECT_EQ("", inbox.Text(9, 1)) << "a row past the end is empty";
  // A negative row names no message.
  EXPECT_EQ(nullptr, inbox.Message(-1));
  // Only the esSpam row (row 1, the spammer) counts as spam. The possible-spam row 2 does not.
  EXPECT_EQ((std::vector<int>{1}), inbox.SpamRows());
}

// Header text goes through the model before it is shown: control characters become spaces and long
// text is cut.
TEST_F(MessagePageModelTest, HostileHeaderValuesAreCutAndCleaned) {
  const std::string big(100000, 'x');
  Fill({{"Evil\x01\x1b[31m <e@x.example>", "", 45000, 1, esChecked, 0, faAccept, false}});
  // The subject is set on the folder's message after Fill, so the reason was built from the empty
  // subject.
  folder[0]->Subject = "Line\r\nTwo\t" + big;
  TMessagePageModel m(TMessagePageKind::Inbox);
  m.Load(&folder);
  const std::string subject = m.Text(0, 2);
  // The 100,000 character subject comes back exactly RowTextMax long.
  EXPECT_EQ(RowTextMax, subject.size());
  // CR, LF and tab each become one space: "Line\r\nTwo\t" turns into "Line  Two ".
  EXPECT_EQ("Line  Two ", subject.substr(0, 10));
  EXPECT_EQ(std::string::npos, m.Text(0, 1).find('\x1b'));
  EXPECT_EQ(std::string::npos, m.Text(0, 1).find('\x01'));
}

TEST_F(MessagePageModelTest, SortingByEachColumnFlipsAndKeepsTheSelectedMessages) {
  Fill({{"bob <b@x>", "beta", 3, 300, esChecked, 0, faKill, false},
        {"Alice <a@x>", "Gamma", 1, 100, esChecked, 0, faAccept, false},
        {"carol <c@x>", "alpha", 2, 200, esChecked, 0, faKillComplain, false}});
  TMessagePageModel m(TMessagePageKind::Inbox);
  m.Load(&folder);
  std::vector<int> sel = {0};  // row 0: folder index 2 (carol)
  // ColumnClick takes the selection by reference and rewrites it with new row numbers for the same
  // messages. Carol starts on row 0, moves to row 2 when sorted by sender, and comes back to row 0
  // after the flip.
  m.ColumnClick(1, sel);
  // A newly clicked column starts ascending.
  EXPECT_FALSE(m.Descending());
  EXPECT_EQ((std::vector<std::string>{"Alice", "bob", "carol"}), Column(m, 1)) << "case ignored";
  EXPECT_EQ((std::vector<int>{2}), sel);
  m.ColumnClick(1, sel);
  EXPECT_TRUE(m.Descending());
  EXPECT_EQ((std::vector<std::string>{"carol", "bob", "Alice"}), Column(m, 1));
  EXPECT_EQ((std::vector<int>{0}), sel);
  // Changing columns starts ascending again even though the previous order was descending.
  m.ColumnClick(2, sel);
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "Gamma"}), Column(m, 2));
  m.ColumnClick(4, sel);
  EXPECT_EQ((std::vector<std::string>{"100", "200", "300"}), Column(m, 4));
  m.ColumnClick(3, sel);
  // The dates are Alice 1, carol 2 and bob 3, so the subjects read Gamma, alpha, beta.
  EXPECT_EQ((std::vector<std::string>{"Gamma", "alpha", "beta"}), Column(m, 2)) << "by date";
  m.ColumnClick(5, sel);
  // Sorts by the reason text, case ignored, as the sender and subject columns are.
  EXPECT_EQ((std::vector<std::string>{"Reason of alpha", "Reason of beta", "Reason of Gamma"}), Column(m, 5));
  m.ColumnClick(0, sel);
  // Column 0 orders rows by folder position, oldest first, unlike the newest-on-top order used
  // after loading.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), m.FolderIndexes({0, 1, 2})) << "by folder position";
  EXPECT_EQ((std::vector<int>{2}), sel) << "carol followed every re-sort";
  TMessagePageModel k(TMessagePageKind::Killed);
  k.Load(&folder);
  std::vector<int> none;
  k.ColumnClick(4, none);
  // The actions are faAccept at folder index 1, faKill at 0 and faKillComplain at 2, and they sort
  // by their numeric value.
  EXPECT_EQ((std::vector<int>{1, 0, 2}), k.FolderIndexes({0, 1, 2})) << "by reaction number";
  k.ColumnClick(17, none);
  EXPECT_EQ(4, k.SortColumn()) << "an unknown column changes nothing";
  // Showing the page again starts newest on top.
  k.ResetOrder();
  // ResetOrder only chooses the order. Sort is what puts the rows in it.
  k.Sort();
  EXPECT_EQ((std::vector<int>{2, 1, 0}), k.FolderIndexes({0, 1, 2}));
}

// A check removes and adds messages while the rows stand: no row names a
// message any more (no text, no index, no spam row, no sort) until the
// rows are made again, which then name the messages left.
TEST_F(MessagePageModelTest, RowsOverAFolderThatChangedNameNoMessage) {
  // Fills the folder only so the next step has messages to clear; each round below starts again.
  Fill({{"a@x", "one", 1, 1, esSpam, 0, faAccept, false},
        {"b@x", "two", 2, 2, esChecked, 0, faAccept, false},
        {"c@x", "three", 3, 3, esChecked, 0, faAccept, false}});
  // Four kinds of folder change: removing two messages, removing one, adding one and clearing.
  // Each of them must leave the rows naming nothing.
  const std::vector<std::function<void()>> changes = {
      [&] { folder.DeleteMany({0, 1}, false); },
      [&] { folder.Delete(2); },
      [&] { folder.Add(std::make_unique<TEmail>()); },
      [&] { folder.Clear(); },
  };
  // The folder is shared across rounds, so each round clears it and fills it again before it
  // builds a new model.
  for (size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    folder.Clear();
    Fill({{"a@x", "one", 1, 1, esSpam, 0, faAccept, false},
          {"b@x", "two", 2, 2, esChecked, 0, faAccept, false},
          {"c@x", "three", 3, 3, esChecked, 0, faAccept, false}});
    TMessagePageModel m(TMessagePageKind::Inbox);
    m.Load(&folder);
    // Loading just now gives rows that match the folder.
    ASSERT_FALSE(m.Stale());
    changes[k]();
    EXPECT_TRUE(m.Stale());
    EXPECT_EQ(3u, m.Count()) << "the rows stay until made again";
    // Every stale row gives no message, no text, no folder index and no unread mark, even rows
    // whose message is still in the folder.
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(nullptr, m.Message(row)) << row;
      EXPECT_EQ("", m.Text(row, 1)) << row;
      EXPECT_EQ(-1, m.FolderIndex(row)) << row;
      EXPECT_FALSE(m.Unread(row));
    }
    // Folder index 0 was spam, yet a stale model reports no spam rows.
    EXPECT_TRUE(m.SpamRows().empty());
    std::vector<int> sel = {0};
    // A column click on stale rows must not reach the changed folder. Loading again makes fresh
    // rows.
    m.ColumnClick(2, sel);
    m.Load(&folder);
    EXPECT_FALSE(m.Stale());
    // The new row count follows the folder: 1 after two of three are removed, 4 after one is added
    // and 0 after a clear.
    ASSERT_EQ(folder.Count(), m.Count());
    // Every rebuilt row names a message that is still in the folder.
    for (size_t row = 0; row < m.Count(); ++row)
      EXPECT_NE(-1, folder.IndexOf(m.Message(static_cast<int>(row))));
  }
}

// A Killed page's current message while the purge of old copies frees
// them: the page asks the model for it each time and gets none, and reads
// no freed memory (ASan would tell) through what it showed before.
TEST_F(MessagePageModelTest, TheCurrentMessageIsNoneOnceItsFolderFreedIt) {
  Fill({{"a@x", "one", 1, 1, esSpam, 0, faKill, false},
        {"b@x", "two", 2, 2, esSpam, 0, faKill, false}});
  TMessagePageModel m(TMessagePageKind::Killed);
  m.Load(&folder);
  // Current takes the focused row and the number of selected rows. With none selected there is no
  // current message.
  EXPECT_EQ(nullptr, m.Current(0, 0)) << "nothing selected";
  // Killed rows are newest first, so row 1 holds folder index 0, the message "one".
  TEmail* shown = m.Current(1, 1);
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ("one", shown->Subject);
  EXPECT_EQ(m.Message(0), m.Current(0, 2)) << "several selected: the focused row's";
  // The purge frees both copies.
  folder.DeleteMany({0, 1}, false);
  // After the purge, each row and each selection count gives no message, whatever the page showed
  // before.
  for (int row = 0; row < 2; ++row)
    for (int selected : {1, 2}) EXPECT_EQ(nullptr, m.Current(row, selected)) << row << " " << selected;
  // A negative focused row gives no message.
  EXPECT_EQ(nullptr, m.Current(-1, 1));
  m.Load(&folder);
  EXPECT_EQ(nullptr, m.Current(0, 1)) << "no rows left";
}

// Each non-empty string becomes one paragraph with <, > and & escaped. An empty string adds no
// paragraph, and no strings leave just the html and body tags.
TEST(MessagePageLogic, RunningTextBecomesParagraphs) {
  EXPECT_EQ("<html><body><p>Too large &lt;100 KB&gt; &amp; not fetched.</p><p>Retrieve it now.</p></body></html>",
            ParagraphsHtml({"Too large <100 KB> & not fetched.", "", "Retrieve it now."}));
  EXPECT_EQ("<html><body></body></html>", ParagraphsHtml({}));
}

TEST(MessagePageLogic, SelectionKeptAndClampedAfterADelete) {
  // Selected rows at or past the new count are dropped, so of 1, 3 and 5 only 1 and 3 fit in 4
  // rows.
  EXPECT_EQ((std::vector<int>{1, 3}), KeptRows({1, 3, 5}, 4));
  EXPECT_EQ((std::vector<int>{}), KeptRows({0, 1}, 0));
  struct Case {
    int Old;
    size_t Count;
    int Expected;
  } cases[] = {{2, 5, 2}, {4, 4, 3}, {9, 2, 1}, {0, 0, -1}, {-1, 3, 0}, {3, 1, 0}};
  // The old row is clamped into the new count: 4 of 4 becomes 3, and a negative row becomes 0. An
  // empty page gives -1.
  for (const Case& c : cases) EXPECT_EQ(c.Expected, RowAfterDelete(c.Old, c.Count)) << c.Old << "/" << c.Count;
  // The caption is indented by four spaces. The message count is added only when it is above zero,
  // and it keeps the plural even for 1.
  EXPECT_EQ("    Live Mail", PageCaption(TMessagePageKind::Inbox, 0));
  EXPECT_EQ("    Killed Mail  (3 messages)", PageCaption(TMessagePageKind::Killed, 3));
  EXPECT_EQ("    Live Mail  (1 messages)", PageCaption(TMessagePageKind::Inbox, 1));
}

}  // namespace
}  // namespace sievra::test
