// The main window and its Inbox and Killed pages on real windows under
// Wine, over the scripted account kind: opening idle or during a run with
// the suspension, the close refused while the guard is held, the account
// selector, the rows after a check, deleting with and without the
// question, sorting, the read timer, the keys, the complaint without
// templates and every corpus message shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "app/DlgVenner.h"
#include "app/FmMain.h"
#include "app/PgAccounts.h"
#include "app/PgFilters.h"
#include "app/PgFriends.h"
#include "app/HTMLViewer2.h"
#include "app/IconsWin32.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "core/Synchronization.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "tests/support/Clipboard.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"
#include "winlib/BarCtrls.h"
#include "winlib/Timers.h"

namespace sievra::test {
namespace {

struct TAnswererScope {
  explicit TAnswererScope(TModalAnswerer A) { SetModalAnswerer(std::move(A)); }
  ~TAnswererScope() { SetModalAnswerer(nullptr); }
};

std::string Cell(const TListView& Lv, int Row, int Column) {
  char buf[512] = {};
  LVITEMA it{};
  it.iSubItem = Column;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  SendMessageA(Lv.Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&it));
  return buf;
}

// What a viewer shows as text: its whole document as select all and copy
// would give it, the selection left as it was.
class TTextCapture final : public IClipboard {
public:
  bool SetText(const std::string& AnsiText) override {
    Text = AnsiText;
    return true;
  }
  std::string Text;
};
std::string ShownText(THTMLViewer2& V) {
  TSectionList& doc = V.Model().Document();
  const int32_t b = doc.SelB, e = doc.SelE;
  V.SelectAll();
  TTextCapture capture;
  V.Model().CopyToClipboard(capture);
  doc.SelB = b;
  doc.SelE = e;
  return capture.Text;
}

// The height (LOGFONT) of the font a control uses.
int FontHeightOf(HWND Control) {
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (!f || !GetObjectA(f, sizeof lf, &lf)) return 0;
  return lf.lfHeight;
}

// The width of Text in the font a control uses.
int TextWidthIn(HWND Control, const std::string& Text) {
  HDC dc = GetDC(Control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0)));
  SIZE sz{};
  GetTextExtentPoint32A(dc, Text.c_str(), static_cast<int>(Text.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(Control, dc);
  return sz.cx;
}

class MainWindowTest : public ::testing::Test {
protected:
  MainWindowTest() {
    SetTimerClock(&clock);
    kinds.Register(atPOP3, [this] {
      servers.emplace_back();
      return std::make_unique<TScriptedAccount>(servers.back());
    });
    list.Initialize(&world.filters);
    FillStatusImages(status);
    host.Guard = &guard;
    host.Settings = &world.Settings();
    host.Accounts = &list;
    host.Filters = &world.filters;
    host.Registry = &world.Registry();
    host.ilStatus = &status;
    host.ToggleSuspend = [this] {
      list.Suspended = !list.Suspended;
      ++toggles;
    };
    host.ShowCheckProgress = [this](HWND Over) { progressOver = Over; };
    host.Closed = [this] { ++closed; };
    host.PrinterAvailable = [] { return false; };
  }
  ~MainWindowTest() override {
    window.reset();
    SetModalAnswerer(nullptr);
    SetTimerClock(nullptr);
  }

  TScriptedAccount& Add(const std::string& Description, const std::string& Mailbox) {
    servers.emplace_back();
    auto a = std::make_unique<TScriptedAccount>(servers.back());
    a->AccountType = atPOP3;
    a->Description = Description;
    a->Email = LowerCase(Description) + "@home.example";
    servers.back().Messages = MakeMailbox(Mailbox);
    serverOf.push_back(&servers.back());
    TScriptedAccount& r = *a;
    list.AddAccount(std::move(a));
    return r;
  }
  TScriptedServer& ServerOf(int Index) { return *serverOf[static_cast<size_t>(Index)]; }
  void CheckAll() { list.CheckSelected({}, 1 << crManual); }

  TMainWindow& Open() {
    window = std::make_unique<TMainWindow>(host);
    window->FormShow();
    window->Show();
    Application().ProcessMessages();
    return *window;
  }
  std::vector<std::string> Column(const TMessagePg& Page, int C) const {
    std::vector<std::string> r;
    for (int i = 0; i < static_cast<int>(const_cast<TMessagePg&>(Page).Model().Count()); ++i)
      r.push_back(Cell(*Page.lvMessages, i, C));
    return r;
  }

  TScenarioWorld world;
  TManualClock clock;
  TAccountKinds kinds;
  std::deque<TScriptedServer> servers;
  std::vector<TScriptedServer*> serverOf;
  TAccountList list{kinds};
  TImageList status;
  TSynchronization guard;
  TMainWindowHost host;
  std::unique_ptr<TMainWindow> window;
  int toggles = 0, closed = 0;
  HWND progressOver = nullptr;
};

TEST_F(MainWindowTest, OpeningSuspendsUnlessARunGoesOnAndClosingResumesOnlyItsOwnSuspension) {
  Add("Work", "G");
  struct Case {
    const char* Name;
    bool SuspendedBefore, Running;
    bool SuspendedOpen, ByWindow, ProgressShown, SuspendedAfterClose;
  } cases[] = {
      {"idle", false, false, true, true, false, false},
      {"suspended by the user before", true, false, true, false, false, true},
      {"during a run", false, true, false, false, true, false},
  };
  for (const Case& c : cases) {
    list.Suspended = c.SuspendedBefore;
    list.Running = c.Running;
    progressOver = nullptr;
    TMainWindow& w = Open();
    EXPECT_EQ(c.SuspendedOpen, list.Suspended) << c.Name;
    EXPECT_EQ(c.ByWindow, w.SuspendedByThisWindow()) << c.Name;
    EXPECT_EQ(c.ProgressShown, progressOver == w.Handle()) << c.Name;
    EXPECT_EQ(mpKilled, w.PageIndex()) << c.Name << ": the Killed page either way";
    EXPECT_EQ(c.SuspendedOpen, w.tbMain->Down(w.tbtSuspend)) << c.Name;
    EXPECT_EQ(SuspendHint(c.SuspendedOpen), w.tbMain->Hint(w.tbtSuspend)) << c.Name;
    list.Running = false;
    const int before = closed;
    SendMessageA(w.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(w.Closed()) << c.Name;
    EXPECT_EQ(before + 1, closed) << c.Name;
    EXPECT_FALSE(IsWindowVisible(w.Handle())) << c.Name;
    EXPECT_EQ(c.SuspendedAfterClose, list.Suspended) << c.Name;
    EXPECT_FALSE(guard.IsFree()) << c.Name << ": the closed window holds the guard until it is freed";
    window.reset();
    EXPECT_TRUE(guard.IsFree()) << c.Name;
  }
}

TEST_F(MainWindowTest, TheSuspendButtonTogglesAndClearsTheWindowsOwnSuspension) {
  Add("Work", "G");
  TMainWindow& w = Open();
  ASSERT_TRUE(w.SuspendedByThisWindow());
  w.tbMain->Click(w.tbtSuspend);  // the user resumes
  EXPECT_FALSE(list.Suspended);
  EXPECT_FALSE(w.SuspendedByThisWindow());
  EXPECT_EQ("Suspend Sievra", w.tbMain->Hint(w.tbtSuspend));
  w.tbMain->Click(w.tbtSuspend);  // and suspends again: it is the user's now
  EXPECT_TRUE(list.Suspended);
  EXPECT_EQ("Unsuspend Sievra", w.tbMain->Hint(w.tbtSuspend));
  ASSERT_TRUE(w.TryClose());
  EXPECT_TRUE(list.Suspended) << "the user's suspension survives the close";
}

TEST_F(MainWindowTest, CloseIsRefusedWhileTheGuardIsHeldAndTheLayoutIsSavedAtClose) {
  Add("Work", "GG");
  Add("Home", "G");
  TMainWindow& w = Open();
  guard.Enter(TSynchronization::OwnerTimer);
  SendMessageA(w.Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(w.Closed());
  EXPECT_TRUE(IsWindowVisible(w.Handle()));
  EXPECT_EQ(0, closed);
  // A command refused by the guard does nothing.
  w.hbClick(mpInbox);
  EXPECT_EQ(mpKilled, w.PageIndex());
  guard.Leave();
  w.cbAccounts->SetItemIndex(1);
  w.cbAccountsChange();
  SetWindowPos(w.Handle(), nullptr, 20, 30, 600, 450, SWP_NOZORDER);
  SendMessageA(w.Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(w.Closed());
  EXPECT_EQ(1, world.Settings().LastAcct);
  EXPECT_EQ(20, world.Settings().Window.Left);
  EXPECT_EQ(600, world.Settings().Window.Width());
  EXPECT_NE(0, world.Settings().ColsInbox[1]) << "column widths saved";
  window.reset();
  // The next window opens where this one was, on the account it showed.
  TMainWindow& again = Open();
  EXPECT_EQ(20, again.Left());
  EXPECT_EQ(450, again.Height());
  EXPECT_EQ(1, again.cbAccounts->ItemIndex());
  EXPECT_EQ(&list[1], again.CurrentAccount());
}

TEST_F(MainWindowTest, TheSelectorShowsActiveAccountsAndCtrlNextLooksForNewMail) {
  Add("Work", "G");
  Add("Off", "G");
  Add("Home", "G");
  Add("Club", "G");
  list[1].Active = false;
  list[3].NewCount = 2;
  TMainWindow& w = Open();
  ASSERT_EQ(3, w.cbAccounts->Count());
  EXPECT_EQ("Work", w.cbAccounts->Item(0));
  EXPECT_EQ("Club (2 new)", w.cbAccounts->Item(2));
  EXPECT_TRUE(w.cbAccounts->Enabled());
  EXPECT_FALSE(w.sbPreviousAcct->Enabled());
  EXPECT_TRUE(w.sbNextAcct->Enabled());
  w.StepAccount(true, true);  // Ctrl+next: from Work on, the first with new mail
  EXPECT_EQ(2, w.cbAccounts->ItemIndex());
  EXPECT_EQ(&list[3], w.CurrentAccount());
  EXPECT_FALSE(w.sbNextAcct->Enabled());
  w.StepAccount(true, true);  // the current one itself has new mail: it stays
  EXPECT_EQ(2, w.cbAccounts->ItemIndex());
  w.StepAccount(false, false);
  EXPECT_EQ(&list[2], w.CurrentAccount());
  w.StepAccount(false, true);  // no new mail down to the top: the selection stays
  EXPECT_EQ(1, w.cbAccounts->ItemIndex());
  // No active account: "(No accounts)", disabled, and no current account.
  for (int i = 0; i < list.Count(); ++i) list[i].Active = false;
  w.FillAccountsCombo();
  ASSERT_EQ(1, w.cbAccounts->Count());
  EXPECT_EQ("(No accounts)", w.cbAccounts->Item(0));
  EXPECT_FALSE(w.cbAccounts->Enabled());
  EXPECT_EQ(nullptr, w.CurrentAccount());
  EXPECT_EQ(0u, w.InboxPg().Model().Count());
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtCheck));
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtDelete));
  w.tbtDeleteClick(true);  // does nothing for messages
}

TEST_F(MainWindowTest, ThePagesShowTheFoldersOfACheckedAccount) {
  Add("Work", "GMSF");
  CheckAll();
  TMainWindow& w = Open();
  TMessagePg& inbox = w.InboxPg();
  TMessagePg& killed = w.KilledPg();
  EXPECT_EQ("    Live Mail  (3 messages)", inbox.pnlCaption->Text());
  EXPECT_EQ("    Killed Mail  (1 messages)", killed.pnlCaption->Text());
  ASSERT_EQ(3, inbox.lvMessages->Count());
  // Newest on top: the friend, the possible spam, the good message.
  EXPECT_EQ((std::vector<std::string>{"Bob", "Shop", "Alice"}), Column(inbox, 1));
  EXPECT_EQ("Lunch G1", Cell(*inbox.lvMessages, 2, 2));
  EXPECT_EQ(5, inbox.Model().StateImage(0));
  EXPECT_EQ(0, inbox.Model().StateImage(1));
  EXPECT_EQ("Spammer", Cell(*killed.lvMessages, 0, 1));
  EXPECT_EQ("Kill", Cell(*killed.lvMessages, 0, 4));
  // The Killed page opens with its first message shown.
  EXPECT_EQ(1, killed.SelCount());
  EXPECT_NE(std::string::npos, ShownText(*killed.htmlView).find("Buy now."));
  EXPECT_EQ("Me <me@home.example>", killed.lblToAddress->Text());
  EXPECT_TRUE(w.tbMain->ButtonEnabled(w.tbtDelete));
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtPrint)) << "no printer";
  EXPECT_TRUE(killed.sbRescue->Enabled());
  // Details: the raw header lines above the text.
  killed.sbDetails->SetChecked(true);
  killed.ShowCurrentMessage();
  EXPECT_EQ(0u, ShownText(*killed.htmlView).find("Message-ID: <S3@test>"));
  EXPECT_EQ(10, killed.htmlView->DefFontSize());
  EXPECT_FALSE(killed.htmlView->IsHtml());
  // Several selected: the one-message buttons go off.
  w.hbClick(mpInbox);
  ASSERT_EQ(mpInbox, w.PageIndex());
  inbox.SelectRows({0, 2});
  Application().ProcessMessages();
  EXPECT_FALSE(inbox.sbAddFilter->Enabled());
  EXPECT_TRUE(inbox.sbComplain->Enabled());
  EXPECT_EQ((std::vector<int>{2, 0}), inbox.SelectedIndexes());
}

TEST_F(MainWindowTest, DeletingAsksOnTheInboxDeletesOnTheServerAndKeepsThePosition) {
  Add("Work", "GGGG");
  CheckAll();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(4, inbox.lvMessages->Count());
  std::vector<std::string> asked;
  int answer = 2;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Text);
    return answer;
  });
  inbox.SelectRows({3});  // the oldest, G1
  w.tbtDeleteClick(false);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("Are you sure that you want to delete this message?\r\rThe message will be permanently removed from "
            "your inbox.",
            asked[0]);
  EXPECT_EQ(4u, ServerOf(0).Messages.size()) << "No deletes nothing";
  answer = 1;
  w.tbtDeleteClick(false);
  EXPECT_EQ(3u, ServerOf(0).Messages.size());
  EXPECT_EQ((std::vector<std::string>{"<G2@test>", "<G3@test>", "<G4@test>"}), ServerOf(0).MessageIds());
  ASSERT_EQ(3, inbox.lvMessages->Count());
  EXPECT_EQ((std::vector<int>{2}), inbox.SelectedRows()) << "the old position clamped to the last row";
  // Two at once, Shift held: no question.
  asked.clear();
  inbox.SelectRows({0, 1});
  w.tbtDeleteClick(true);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ((std::vector<std::string>{"<G2@test>"}), ServerOf(0).MessageIds());
  EXPECT_EQ("    Live Mail  (1 messages)", inbox.pnlCaption->Text());
  // The Delete key asks on the Inbox page, in the plural for several.
  inbox.SelectAllMessages();
  EXPECT_TRUE(w.FormKeyDown(VK_DELETE, false, false, false));
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(0u, asked[0].find("Are you sure that you want to delete this message?"));
  EXPECT_TRUE(ServerOf(0).Messages.empty());
  EXPECT_EQ("    Live Mail", inbox.pnlCaption->Text());
  EXPECT_EQ("", ShownText(*inbox.htmlView));
  EXPECT_FALSE(inbox.sbComplain->Enabled());
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtDelete));
}

TEST_F(MainWindowTest, DeletingOnTheKilledPageRemovesTheLocalCopiesOnly) {
  Add("Work", "SSG");
  CheckAll();
  TMainWindow& w = Open();
  TMessagePg& killed = w.KilledPg();
  ASSERT_EQ(2, killed.lvMessages->Count());
  const std::string folder = list[0].Killed.Folder();
  EXPECT_EQ(2u, ListFiles(folder, "*.hdr").size());
  std::vector<std::string> asked;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Text);
    return 1;
  });
  killed.SelectAllMessages();
  w.tbtDeleteClick(false);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("Are you sure that you want to delete these messages?", asked[0]);
  EXPECT_EQ(0, killed.lvMessages->Count());
  EXPECT_TRUE(ListFiles(folder, "*.hdr").empty());
  EXPECT_EQ("    Killed Mail", killed.pnlCaption->Text());
  EXPECT_EQ(nullptr, killed.Current());
  EXPECT_EQ(1u, ServerOf(0).Messages.size()) << "the server is not asked";
}

TEST_F(MainWindowTest, SortingByAColumnFlipsAndTheSelectionFollowsItsMessages) {
  Add("Work", "GMF");
  CheckAll();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  inbox.SelectRows({2});  // Alice
  auto click = [&](int Column) {
    NMLISTVIEW n{};
    n.hdr.hwndFrom = inbox.lvMessages->Handle();
    n.hdr.code = LVN_COLUMNCLICK;
    n.iSubItem = Column;
    SendMessageA(inbox.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  };
  click(1);
  EXPECT_EQ((std::vector<std::string>{"Alice", "Bob", "Shop"}), Column(inbox, 1));
  EXPECT_EQ((std::vector<int>{0}), inbox.SelectedRows());
  click(1);
  EXPECT_EQ((std::vector<std::string>{"Shop", "Bob", "Alice"}), Column(inbox, 1));
  EXPECT_EQ((std::vector<int>{2}), inbox.SelectedRows());
  // A reload that keeps the selection keeps the rows and the order.
  w.ReloadInbox(true);
  EXPECT_EQ((std::vector<std::string>{"Shop", "Bob", "Alice"}), Column(inbox, 1));
  EXPECT_EQ((std::vector<int>{2}), inbox.SelectedRows());
  w.ReloadInbox(false);
  EXPECT_EQ((std::vector<int>{0}), inbox.SelectedRows());
}

TEST_F(MainWindowTest, TheReadTimerMarksTheShownMessageReadButWaitsDuringARun) {
  Add("Work", "GG");
  CheckAll();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  inbox.SelectRows({1});
  TEmail* e = inbox.Current();
  ASSERT_NE(nullptr, e);
  ASSERT_FALSE(e->Read);
  EXPECT_TRUE(clock.Running(inbox.tmrRead));
  list.Running = true;
  clock.Advance(5000);
  EXPECT_FALSE(e->Read);
  EXPECT_TRUE(clock.Running(inbox.tmrRead)) << "it tries again after the run";
  list.Running = false;
  clock.Advance(5000);
  EXPECT_TRUE(e->Read);
  EXPECT_FALSE(clock.Running(inbox.tmrRead));
  std::string hdr;
  ASSERT_TRUE(ReadFileBytes(e->BasePath() + ".hdr", hdr));
  EXPECT_NE(std::string::npos, hdr.find("X-Sievra-Read: Y"));
  // Not on the Killed page while the Inbox is not shown.
  w.hbClick(mpKilled);
  EXPECT_FALSE(clock.Running(inbox.tmrRead));
}

TEST_F(MainWindowTest, TheReadTimerFollowsTheSettingsAsTheyAreNow) {
  Add("Work", "GGG");
  CheckAll();
  world.Settings().AutoRead = true;
  world.Settings().AutoReadAfter = 7;
  TMainWindow& w = Open();
  // Changed while the window is open (the settings dialog): the page shown
  // next takes the new interval.
  world.Settings().AutoReadAfter = 2;
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  inbox.SelectRows({0});
  TEmail* first = inbox.Current();
  ASSERT_NE(nullptr, first);
  ASSERT_FALSE(first->Read);
  clock.Advance(2000);
  EXPECT_TRUE(first->Read) << "marked after the interval the settings give now";
  // Turned off while a timer runs: the message stays unread, the timer stops.
  inbox.SelectRows({1});
  TEmail* second = inbox.Current();
  ASSERT_NE(nullptr, second);
  ASSERT_TRUE(clock.Running(inbox.tmrRead));
  world.Settings().AutoRead = false;
  clock.Advance(7000);
  EXPECT_FALSE(second->Read);
  EXPECT_FALSE(clock.Running(inbox.tmrRead));
  // Nor does showing the page start it.
  w.hbClick(mpKilled);
  w.hbClick(mpInbox);
  EXPECT_FALSE(clock.Running(inbox.tmrRead));
}

TEST_F(MainWindowTest, TheFriendEditorOffersTheRescueOnlyFromTheKilledPage) {
  Add("Work", "GS");
  CheckAll();
  TMainWindow& w = Open();
  struct TSeen {
    bool rescueShown = false;
    std::string address;
  };
  for (TMessagePg* page : {static_cast<TMessagePg*>(&w.InboxPg()), static_cast<TMessagePg*>(&w.KilledPg())}) {
    const bool killed = page == static_cast<TMessagePg*>(&w.KilledPg());
    SCOPED_TRACE(killed ? "Killed" : "Inbox");
    w.hbClick(killed ? mpKilled : mpInbox);
    page->SelectRows({0});
    ASSERT_NE(nullptr, page->Current());
    std::vector<TSeen> seen;
    TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
      if (q.Name != "TDlgVenner") return mrCancel;
      auto* dlg = static_cast<TDlgVenner*>(static_cast<TForm*>(q.Form));
      // The box's own flag: the dialog may not be on the screen yet.
      const bool shown = (GetWindowLongA(dlg->chkRescue->Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
      seen.push_back({shown, dlg->edAddress->Text()});
      return mrCancel;
    });
    page->AddFriend();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(killed, seen[0].rescueShown);
    // Both pages hand the message over for its addresses.
    EXPECT_EQ(ExtractEmailAddress(page->Current()->From), seen[0].address);
  }
}

// Every hint of the window's own controls and its pages' buttons (the
// driver shows them on the screen and ShowHints switching them).
TEST_F(MainWindowTest, EveryControlCarriesItsHint) {
  TMainWindow& w = Open();
  ASSERT_TRUE(w.hwMain);
  const THintWindow& h = *w.hwMain;
  TMessagePg& inbox = w.InboxPg();
  TMessagePg& killed = w.KilledPg();
  const struct {
    TWinControl* control;
    const char* hint;
  } cases[] = {
      {w.sbPreviousAcct.get(), "Select previous account"},
      {w.sbNextAcct.get(), "Select next account"},
      {w.cbAccounts.get(), "Select e-mail account"},
      {w.hotButtons[0].get(), "View the messages in the selected account's inbox"},
      {w.hotButtons[1].get(), "View killed messages for the selected account"},
      {w.hotButtons[2].get(), "Add, edit and remove message filters"},
      {w.hotButtons[3].get(), "Add, edit and remove entries in your Friends list"},
      {w.hotButtons[4].get(), "View the filter updates that have been installed"},
      {w.hotButtons[5].get(), "Add, edit and remove e-mail accounts"},
      {w.hotButtons[6].get(), "Change the program's settings"},
      {inbox.sbAddFilter.get(), "Add a message filter"},
      {inbox.sbAddFriend.get(), "Add a friend"},
      {inbox.sbError.get(), "Send an error message"},
      {inbox.sbComplain.get(), "Complain about a message"},
      {inbox.sbDetails.get(), "Toggle display of message headers"},
      {killed.sbAddFilter.get(), "Add a message filter"},
      {killed.sbAddFriend.get(), "Add a friend"},
      {killed.sbError.get(), "Send an error message"},
      {killed.sbComplain.get(), "Complain about a message"},
      {killed.sbRescue.get(), "Rescue a message by sending a copy back to yourself"},
      {killed.sbDetails.get(), "Toggle display of message headers"},
      {w.FiltersPage()->sbAdd.get(), "Add a message filter"},
      {w.FriendsPage()->sbAdd.get(), "Add a friend"},
      {w.FriendsPage()->sbRemove.get(), "Remove a friend"},
      {w.FriendsPage()->sbProperties.get(), "View or edit a friend"},
      {w.FriendsPage()->sbImport.get(), "Import an address book"},
      {w.FriendsPage()->sbSaveCopy.get(), "Save a copy of your friends list"},
      {w.AccountsPage()->sbAdd.get(), "Add an e-mail account"},
      {w.AccountsPage()->sbRemove.get(), "Remove an e-mail account"},
      {w.AccountsPage()->sbProperties.get(), "View or edit an e-mail account"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(nullptr, c.control) << c.hint;
    EXPECT_EQ(c.hint, h.ToolText(*c.control));
  }
  if (TUpdatesPg* u = w.UpdatesPg()) {
    EXPECT_EQ("Check for new filter updates", h.ToolText(*u->sbCheck));
    EXPECT_EQ("Remove update or selected filters", h.ToolText(*u->sbRemove));
  }
}

TEST_F(MainWindowTest, KeysSwitchPagesSelectAllAndTheSpam) {
  Add("Work", "GMGF");
  CheckAll();
  list[0].Inbox[1]->Status = esSpam;  // marked, not killed
  TMainWindow& w = Open();
  struct Case {
    char Key;
    int Page;
  } pages[] = {{'F', mpFilters}, {'R', mpFriends}, {'U', mpUpdates}, {'A', mpAccounts}, {'M', mpInbox}, {'K', mpKilled}};
  for (const Case& c : pages) {
    EXPECT_TRUE(w.FormKeyDown(static_cast<WORD>(c.Key), false, false, true)) << c.Key;
    EXPECT_EQ(c.Page, w.PageIndex()) << c.Key;
  }
  EXPECT_FALSE(w.FormKeyDown('Z', false, false, true));
  EXPECT_TRUE(w.FormKeyDown('N', false, false, true));
  EXPECT_FALSE(list.Suspended) << "Alt+N toggles the suspension";
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  EXPECT_TRUE(w.FormKeyDown('A', false, true, false));
  EXPECT_EQ(4, inbox.SelCount());
  EXPECT_TRUE(w.FormKeyDown('S', false, true, false));
  ASSERT_EQ(1, inbox.SelCount());
  EXPECT_EQ(esSpam, inbox.Current()->Status);
  // Without spam Ctrl+S changes nothing.
  inbox.Current()->Status = esChecked;
  inbox.SelectRows({0, 1});
  w.FormKeyDown('S', false, true, false);
  EXPECT_EQ(2, inbox.SelCount());
}

TEST_F(MainWindowTest, ComplainingWithoutTemplatesShowsTheBoxAndSendsNothing) {
  Add("Work", "S");
  CheckAll();
  TMainWindow& w = Open();
  std::vector<std::string> shown;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    shown.push_back(q.Text);
    return 1;
  });
  EXPECT_TRUE(w.FormKeyDown(VK_RETURN, false, true, false));
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("You have no complaint messages available.", shown[0]);
  EXPECT_TRUE(ServerOf(0).Sent.empty());
  EXPECT_EQ(0, list[0].Killed[0]->Flags);
  EXPECT_FALSE(w.KilledPg().DetailsDown()) << "the Details button is back up";
  EXPECT_TRUE(guard.IsFree());
}

// Every corpus message shown plain or as HTML and with its details, and
// hostile header values in the rows, without a crash.
TEST_F(MainWindowTest, EveryCorpusMessageIsShown) {
  auto corpus = LoadCorpus({CorpusFolder("ham"), CorpusFolder("spam")});
  if (corpus.size() < 100) GTEST_SKIP() << "corpus not found at " << CorpusFolder("spam");
  TScriptedAccount& a = Add("Work", "");
  size_t n = 0;
  for (auto& e : corpus) {
    if (++n % 16 != 0) continue;  // one in 16 of each kind keeps the run short
    a.Inbox.Add(std::move(e));
    a.Inbox.GetItem(a.Inbox.Count() - 1)->Save();
  }
  auto hostile = std::make_unique<TEmail>();
  hostile->From = "\x01\x02 <x@y.example>";
  hostile->Subject = std::string(100000, 'S') + "\r\n\x1b";
  hostile->Headers.Add("Subject: " + hostile->Subject);
  a.Inbox.Add(std::move(hostile));
  a.Inbox.GetItem(a.Inbox.Count() - 1)->Save();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(static_cast<int>(a.Inbox.Count()), inbox.lvMessages->Count());
  EXPECT_EQ(RowTextMax, Cell(*inbox.lvMessages, 0, 2).size());
  int html = 0;
  for (int i = 0; i < inbox.lvMessages->Count(); ++i) {
    inbox.SelectRows({i});
    ASSERT_EQ(inbox.Model().Message(i), inbox.Current());
    html += inbox.htmlView->IsHtml() ? 1 : 0;
    inbox.sbDetails->SetChecked(true);
    inbox.ShowCurrentMessage();
    inbox.sbDetails->SetChecked(false);
  }
  EXPECT_GT(html, 10);
  EXPECT_TRUE(inbox.htmlView->Files().Opened.empty()) << "a message reads no file";
}

// Every message of the corpus that can name a file or a place (an HTML
// part, a tag with a source, a link or a background, a style sheet), the
// HTML-rich hard ham too, shown in the Inbox page's view as the page shows
// it: the view's file-open seam is asked for nothing (no sheet, image or
// frame of a path, a UNC name or "file://" is opened), and the HTML ones
// show as HTML. (The rest show as plain lines, which name nothing; a sample
// of them is shown above.)
TEST_F(MainWindowTest, EveryCorpusMessageShownOpensNothing) {
  auto corpus = LoadCorpus({CorpusFolder("ham"), CorpusFolder("hard-ham"), CorpusFolder("spam")});
  if (corpus.size() < 3000) GTEST_SKIP() << "corpus not found at " << CorpusFolder("spam");
  TScriptedAccount& a = Add("Work", "");
  size_t htmlParts = 0;
  for (auto& e : corpus) {
    const std::string text = LowerCase(e->Headers.Text() + e->Text.Text());
    bool names = false;
    for (const char* mark : {"text/html", "<html", "src=", "href=", "background=", "@import", "<link"})
      names = names || text.find(mark) != std::string::npos;
    if (!names) continue;
    htmlParts += text.find("text/html") != std::string::npos ? 1 : 0;
    a.Inbox.Add(std::move(e));
    a.Inbox.GetItem(a.Inbox.Count() - 1)->Save();
  }
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(static_cast<int>(a.Inbox.Count()), inbox.lvMessages->Count());
  size_t html = 0;
  for (int i = 0; i < inbox.lvMessages->Count(); ++i) {
    inbox.SelectRows({i});
    ASSERT_EQ(inbox.Model().Message(i), inbox.Current());
    html += inbox.htmlView->IsHtml() ? 1 : 0;
    ASSERT_TRUE(inbox.htmlView->Files().Opened.empty())
        << i << ": " << inbox.Current()->Subject << " opened " << inbox.htmlView->Files().Opened.front();
  }
  // Of the 445 naming "text/html", those with a plain part beside it or
  // the name only in their text show as plain lines.
  EXPECT_GT(html, 300u) << html << " of " << htmlParts << " shown as HTML";
  EXPECT_GT(a.Inbox.Count(), 400u);
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

TEST_F(MainWindowTest, AnErrorMessageIsSentForTheSelectedSpamAndMarksIt) {
  Add("Work", "SG");
  CheckAll();
  TRecentComplaints recent;
  host.Templates = ProgramTemplates();
  host.Recent = &recent;
  TMainWindow& w = Open();
  TMessagePg& killed = w.KilledPg();
  ASSERT_EQ(1, killed.lvMessages->Count());
  killed.SelectRows({0});
  SendMessageA(killed.sbError->Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(1u, ServerOf(0).Sent.size());
  EXPECT_EQ("Remove me", ServerOf(0).Sent[0].Subject);
  EXPECT_NE(std::string::npos, ServerOf(0).Sent[0].To.find("spammer@spam.example"));
  EXPECT_EQ(efRemoveSent, list[0].Killed[0]->Flags & efRemoveSent);
  EXPECT_EQ(3, killed.Model().MarkImage(0)) << "the row shows the error-message mark";
  EXPECT_EQ((std::vector<int>{0}), killed.SelectedRows()) << "reloaded keeping the selection";
  EXPECT_EQ(0u, list[0].ComplaintQueue.Count());
  EXPECT_TRUE(guard.IsFree());
}

TEST_F(MainWindowTest, InsertOpensTheFilterWizardOnTheMessageAndCancelAddsNothing) {
  Add("Work", "S");
  CheckAll();
  TMainWindow& w = Open();
  const size_t filters = world.filters.Count();
  std::vector<std::string> asked;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Name);
    return mrCancel;
  });
  EXPECT_TRUE(w.FormKeyDown(VK_INSERT, false, false, false));
  EXPECT_EQ((std::vector<std::string>{"TFilterWizardDlg"}), asked);
  EXPECT_EQ(filters, world.filters.Count());
  EXPECT_TRUE(guard.IsFree());
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// Check runs a manual check of the current account inside the command (the
// guard held as the user's); the run's end refreshes the pages as the
// application window does, and the status bar shows the check times.
TEST_F(MainWindowTest, CheckRunsTheCurrentAccountAndTheRunsEndRefreshesThePages) {
  Add("Work", "G");
  Add("Home", "G");
  TMainWindow& w = Open();
  ASSERT_EQ(0, w.InboxPg().lvMessages->Count());
  int ownerDuringRun = 0;
  list.OnCheckStarted = [&](TAccountList&) { ownerDuringRun = guard.Owner(); };
  list.OnCheckFinished = [&](TAccountList&) {
    w.FillAccountsCombo();
    w.UpdateStatusBar();
  };
  ServerOf(0).Messages = MakeMailbox("GGS");
  w.tbMain->Click(w.tbtCheck);
  EXPECT_EQ(TSynchronization::OwnerUser, ownerDuringRun);
  EXPECT_TRUE(guard.IsFree());
  EXPECT_EQ(2, w.InboxPg().lvMessages->Count());
  EXPECT_EQ(1, w.KilledPg().lvMessages->Count());
  EXPECT_EQ("Work (3 new)", w.cbAccounts->Item(0)) << "every new message counts, spam too";
  EXPECT_EQ("Home", w.cbAccounts->Item(1)) << "only the current account was checked";
  EXPECT_EQ(0u, w.sbMain->PanelText(1).find(" Last checked at "));
  EXPECT_EQ("", w.sbMain->PanelText(2)) << "no next check while suspended";
  w.tbMain->Click(w.tbtSuspend);
  EXPECT_FALSE(list.Suspended);
  list[0].NextCheck = list[0].LastCheck + 1.0 / 24;
  w.UpdateStatusBar();
  EXPECT_EQ(0u, w.sbMain->PanelText(2).find(" Next check at ")) << w.sbMain->PanelText(2);
  // Check All runs every account.
  w.tbMain->Click(w.tbtCheckAll);
  EXPECT_EQ("Home (1 new)", w.cbAccounts->Item(1));
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// A message too large to be fetched at the check shows the stock text;
// Retrieve fetches it from the server and shows it.
TEST_F(MainWindowTest, RetrieveFetchesTheTextOfALargeMessage) {
  Add("Work", "L");
  CheckAll();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(1, inbox.lvMessages->Count());
  inbox.SelectRows({0});
  TEmail* e = inbox.Current();
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(tsNone, e->TextState);
  EXPECT_EQ(std::string::npos, ShownText(*inbox.htmlView).find("See you at noon."));
  inbox.puView.OnPopup();
  EXPECT_TRUE(inbox.miRetrieve->Enabled);
  EXPECT_FALSE(inbox.miSelectAll->Enabled);
  inbox.miRetrieve->OnClick(*inbox.miRetrieve);
  EXPECT_NE(tsNone, e->TextState);
  EXPECT_NE(std::string::npos, ShownText(*inbox.htmlView).find("See you at noon."));
  inbox.puView.OnPopup();
  EXPECT_FALSE(inbox.miRetrieve->Enabled);
  EXPECT_TRUE(guard.IsFree());
}

// An Extended MAPI account's killed messages go back to its own Inbox
// folder: Rescue restores the selected ones at once, asking nothing and
// sending nothing, under the wait box, which goes again.
TEST_F(MainWindowTest, RescueOnAnExtendedMapiAccountRestoresTheSelectedMessages) {
  struct TRestoring : TScriptedAccount {
    using TScriptedAccount::TScriptedAccount;
    std::vector<std::string> Restored;
    bool WindowEnabled = true;
    HWND Window = nullptr;
    void RestoreMessage(TEmail& E) override {
      Restored.push_back(E.Headers.ValueOf("Message-ID"));
      WindowEnabled = WindowEnabled && IsWindowEnabled(Window);
    }
  };
  servers.emplace_back();
  auto made = std::make_unique<TRestoring>(servers.back());
  TRestoring& a = *made;
  a.AccountType = atPOP3;
  a.Description = "Office";
  a.Email = "office@home.example";
  servers.back().Messages = MakeMailbox("SSSG");
  serverOf.push_back(&servers.back());
  list.AddAccount(std::move(made));
  CheckAll();
  a.AccountType = atXMapi;
  TMainWindow& w = Open();
  a.Window = w.Handle();
  TMessagePg& killed = w.KilledPg();
  ASSERT_EQ(3, killed.lvMessages->Count());
  std::vector<std::string> asked;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Name);
    return mrCancel;
  });
  killed.SelectRows({0, 2});
  std::vector<std::string> wanted;
  for (int i : killed.SelectedIndexes()) wanted.push_back(a.Killed[static_cast<size_t>(i)]->Headers.ValueOf("Message-ID"));
  SendMessageA(killed.sbRescue->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(wanted, a.Restored);
  EXPECT_EQ(2u, a.Restored.size());
  EXPECT_FALSE(a.WindowEnabled) << "restored under the wait box";
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_TRUE(ServerOf(0).Sent.empty());
  EXPECT_TRUE(IsWindowEnabled(w.Handle()));
  EXPECT_TRUE(guard.IsFree());
}

// Rescue asks for the accounts; Cancel sends nothing.
TEST_F(MainWindowTest, RescueCancelledSendsNothing) {
  Add("Work", "S");
  CheckAll();
  TMainWindow& w = Open();
  std::vector<std::string> asked;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Name);
    return mrCancel;
  });
  SendMessageA(w.KilledPg().sbRescue->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"TRescueMsgDlg"}), asked);
  EXPECT_TRUE(ServerOf(0).Sent.empty());
  EXPECT_EQ(1u, list[0].Killed.Count());
  EXPECT_TRUE(guard.IsFree());
  EXPECT_TRUE(IsWindowEnabled(w.Handle()));
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

std::unique_ptr<TEmail> MessageFrom(const std::string& Raw) {
  auto e = std::make_unique<TEmail>();
  SplitMessageText(Raw, e->Headers, e->Text);
  e->ParseHeaderFields();
  e->TextLoaded = true;
  e->TextState = tsFetched;
  e->Size = static_cast<int32_t>(Raw.size());
  return e;
}

// A message with remote pictures, linked sheets and file names shows its
// text; the view asks for no file, and copying gives the text, not the tags.
TEST_F(MainWindowTest, AnHtmlMessageShowsItsTextAndOpensNothing) {
  TScriptedAccount& a = Add("Work", "");
  a.Inbox.Add(MessageFrom(
      "From: Shop <shop@spam.example>\r\nTo: me@home.example\r\nSubject: Offer\r\n"
      "Message-ID: <H1@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
      "<html><head><link rel=stylesheet href=\"C:\\windows\\win.ini\">\r\n"
      "<link rel=stylesheet href=\"file://host/share/s.css\"><style>@import url(\"\\\\srv\\s\\x.css\");</style></head>\r\n"
      "<body background=\"http://tracker.example/bg.gif\"><p>Hello reader, your offer waits.</p>\r\n"
      "<img src=\"http://tracker.example/open.gif?id=42\" width=1 height=1><img src=\"\\\\srv\\share\\x.png\">\r\n"
      "<img src=\"file:///c:/boot.ini\"><img src=\"c:\\x.bmp\"><a href=\"http://spam.example/buy\">Buy here</a>\r\n"
      "</body></html>\r\n"));
  a.Inbox.GetItem(0)->Save();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  inbox.SelectRows({0});
  Application().ProcessMessages();
  ASSERT_TRUE(inbox.htmlView->IsHtml());
  EXPECT_EQ(12, inbox.htmlView->DefFontSize());
  EXPECT_EQ(clWindowText, inbox.htmlView->DefFontColor());
  EXPECT_TRUE(inbox.htmlView->Files().Opened.empty());
  // The view's menu: nothing to copy until the text is selected.
  inbox.puView.OnPopup();
  EXPECT_FALSE(inbox.miCopy->Enabled);
  ASSERT_TRUE(inbox.miSelectAll->Enabled);
  inbox.miSelectAll->OnClick(*inbox.miSelectAll);
  EXPECT_TRUE(inbox.ViewFocused());
  inbox.puView.OnPopup();
  ASSERT_TRUE(inbox.miCopy->Enabled);
  inbox.miCopy->OnClick(*inbox.miCopy);
  const std::string copied = ClipboardText();
  EXPECT_NE(std::string::npos, copied.find("Hello reader, your offer waits.")) << copied;
  EXPECT_NE(std::string::npos, copied.find("Buy here")) << copied;
  EXPECT_EQ(std::string::npos, copied.find("<p>")) << copied;
  EXPECT_TRUE(inbox.htmlView->Files().Opened.empty());
}

// A message the view cannot show whole says so under the view: a control
// character in its HTML, or a table of more columns than a table may have
// (the rest of that message still shows); View details shows every line of
// the first, and a whole message takes the notice away.
TEST_F(MainWindowTest, AMessageCutShortSaysSoUnderTheView) {
  TScriptedAccount& a = Add("Work", "");
  const std::string head =
      "From: Shop <shop@spam.example>\r\nTo: me@home.example\r\nSubject: Offer\r\n"
      "MIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\nMessage-ID: ";
  std::string wide = "<p>before the table</p><table><tr>";
  for (int i = 0; i < 201; ++i) wide += "<td>x";
  wide += "</table><p>after the table</p>\r\n";
  a.Inbox.Add(MessageFrom(head + "<C1@test>\r\n\r\n<p>first part \x01 second part<p>third\r\n"));
  a.Inbox.Add(MessageFrom(head + "<C2@test>\r\n\r\n" + wide));
  a.Inbox.Add(MessageFrom(head + "<C3@test>\r\n\r\n<p>a whole message</p>\r\n"));
  for (size_t i = 0; i < 3; ++i) a.Inbox.GetItem(i)->Save();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(3, inbox.lvMessages->Count());
  const auto rowOf = [&](const char* Id) {
    for (int i = 0; i < 3; ++i)
      for (const std::string& line : inbox.Model().Message(i)->Headers.Items())
        if (line.find(Id) != std::string::npos) return i;
    return -1;
  };
  const int cut = rowOf("<C1@test>"), table = rowOf("<C2@test>"), whole = rowOf("<C3@test>");
  ASSERT_TRUE(cut >= 0 && table >= 0 && whole >= 0);
  const auto noticeShown = [&] {
    return inbox.lblIncomplete->Visible() && IsWindowVisible(inbox.lblIncomplete->Handle()) &&
           inbox.lblIncomplete->Top() >= inbox.htmlView->Top() + inbox.htmlView->Height();
  };
  inbox.SelectRows({cut});
  Application().ProcessMessages();
  std::string shown = ShownText(*inbox.htmlView);
  EXPECT_NE(std::string::npos, shown.find("first part")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("third")) << shown;
  EXPECT_TRUE(noticeShown());
  EXPECT_NE(std::string::npos, inbox.lblIncomplete->Text().find("could not be shown whole"));
  inbox.sbDetails->SetChecked(true);
  inbox.ShowCurrentMessage();
  shown = ShownText(*inbox.htmlView);
  EXPECT_NE(std::string::npos, shown.find("second part")) << shown;
  EXPECT_NE(std::string::npos, shown.find("third")) << shown;
  EXPECT_FALSE(inbox.lblIncomplete->Visible());
  inbox.sbDetails->SetChecked(false);
  inbox.SelectRows({table});
  Application().ProcessMessages();
  shown = ShownText(*inbox.htmlView);
  EXPECT_NE(std::string::npos, shown.find("after the table")) << shown;
  EXPECT_TRUE(noticeShown());
  inbox.SelectRows({whole});
  Application().ProcessMessages();
  EXPECT_FALSE(inbox.lblIncomplete->Visible());
  EXPECT_GE(inbox.htmlView->Top() + inbox.htmlView->Height() + 10, inbox.ClientHeight());
}

// A cut message is viewed; a check then puts a whole message in its row
// (the refresh keeps the row selected, never passing through an empty
// selection): the notice goes with the cut message.
TEST_F(MainWindowTest, TheCutNoticeGoesWhenACheckPutsAWholeMessageInItsRow) {
  TScriptedAccount& a = Add("Work", "");
  const std::string head =
      "From: Shop <shop@spam.example>\r\nTo: me@home.example\r\nSubject: Offer\r\n"
      "MIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\nMessage-ID: ";
  a.Inbox.Add(MessageFrom(head + "<K1@test>\r\n\r\n<p>first part \x01 second part<p>third\r\n"));
  a.Inbox.GetItem(0)->Save();
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  ASSERT_EQ(1, inbox.lvMessages->Count());
  inbox.SelectRows({0});
  Application().ProcessMessages();
  ASSERT_TRUE(inbox.lblIncomplete->Visible());
  // What a check leaves: the cut message gone, a whole one in its row.
  a.Inbox.Delete(0);
  a.Inbox.Add(MessageFrom(head + "<K2@test>\r\n\r\n<p>a whole message</p>\r\n"));
  a.Inbox.GetItem(0)->Save();
  w.FillAccountsCombo();  // the refresh at the end of a run
  Application().ProcessMessages();
  ASSERT_EQ(1, inbox.lvMessages->Count());
  EXPECT_EQ(1, inbox.SelCount()) << "the row stays selected";
  const std::string shown = ShownText(*inbox.htmlView);
  EXPECT_NE(std::string::npos, shown.find("a whole message")) << shown;
  EXPECT_FALSE(inbox.lblIncomplete->Visible()) << "the cut message's notice stayed";
}

// An error message sent for a message just viewed quotes its text as
// received, parts still encoded under the header lines that name them; the
// view's decoding stays in the view.
TEST_F(MainWindowTest, AnErrorMessageForAViewedMessageQuotesItsTextAsReceived) {
  TScriptedAccount& a = Add("Work", "");
  const int i = a.Killed.Add(MessageFrom(
      "From: Shop <shop@spam.example>\r\nTo: work@home.example\r\nSubject: Offer\r\n"
      "Message-ID: <B1@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nUHJpY2VzIGFyZSBsb3cgdGhpcyB3ZWVrLg==\r\n"));
  a.Killed[size_t(i)]->Save();
  a.Killed[size_t(i)]->UnloadText();
  TRecentComplaints recent;
  host.Templates = ProgramTemplates();
  host.Recent = &recent;
  TMainWindow& w = Open();
  w.hbClick(mpKilled);
  TMessagePg& killed = w.KilledPg();
  killed.SelectRows({0});
  Application().ProcessMessages();
  killed.miSelectAll->OnClick(*killed.miSelectAll);
  killed.puView.OnPopup();
  ASSERT_TRUE(killed.miCopy->Enabled);
  killed.miCopy->OnClick(*killed.miCopy);
  EXPECT_NE(std::string::npos, ClipboardText().find("Prices are low this week.")) << "the view shows it decoded";
  SendMessageA(killed.sbError->Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(1u, ServerOf(0).Sent.size());
  const std::string sent = ServerOf(0).Sent[0].Text;
  EXPECT_NE(std::string::npos, sent.find("UHJpY2VzIGFyZSBsb3cgdGhpcyB3ZWVrLg==")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("Prices are low")) << sent;
  EXPECT_FALSE(a.Killed[0]->TextLoaded) << "nothing left in memory";
}

// Corpus messages with pictures on the web: each HTML one shows as HTML,
// Ctrl+A and Ctrl+C in the view put its own words on the clipboard, and no
// file is asked for.
TEST_F(MainWindowTest, CorpusHtmlMessagesShowAndCopyTheirText) {
  auto corpus = LoadCorpus({CorpusFolder("spam"), CorpusFolder("ham")});
  if (corpus.size() < 100) GTEST_SKIP() << "corpus not found at " << CorpusFolder("spam");
  TScriptedAccount& a = Add("Work", "");
  for (auto& e : corpus) {
    if (a.Inbox.Count() >= 12) break;
    const std::string text = e->Text.Text();
    if (text.find("<img") == std::string::npos || text.find("http") == std::string::npos) continue;
    a.Inbox.Add(std::move(e));
    a.Inbox.GetItem(a.Inbox.Count() - 1)->Save();
  }
  ASSERT_GE(a.Inbox.Count(), 5u);
  TMainWindow& w = Open();
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  int html = 0;
  for (int i = 0; i < inbox.lvMessages->Count(); ++i) {
    inbox.SelectRows({i});
    Application().ProcessMessages();
    if (!inbox.htmlView->IsHtml()) continue;
    ++html;
    inbox.htmlView->SetFocus();
    EXPECT_TRUE(w.FormKeyDown('A', false, true, false));  // Ctrl+A in the view
    ASSERT_TRUE(inbox.htmlView->HasSelection()) << i;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_TRUE(w.FormKeyDown('C', false, true, false));  // Ctrl+C in the view
    const std::string copied = ClipboardText();
    const std::string& source = inbox.htmlView->Model().Source();
    const std::vector<std::string> words = LongWords(copied);
    size_t found = 0;
    for (const std::string& word : words) found += source.find(word) != std::string::npos ? 1 : 0;
    EXPECT_GE(words.size(), 3u) << i << ": " << copied.substr(0, 200);
    EXPECT_GE(found * 10, words.size() * 9) << i << ": the copied words come from the message";
    EXPECT_EQ(std::string::npos, copied.find("<body")) << i;
  }
  EXPECT_GE(html, 3);
  EXPECT_TRUE(inbox.htmlView->Files().Opened.empty());
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// Drags the bar by Dy pixels as the mouse would: down, half way, up, each
// point taken on the screen (the bar moves while it is dragged).
void Drag(TSplitter& S, int Dy) {
  RECT r;
  GetWindowRect(S.Handle(), &r);
  auto send = [&](UINT Msg, WPARAM Wp, int Y) {
    POINT p{r.left + 10, Y};
    ScreenToClient(S.Handle(), &p);
    SendMessageA(S.Handle(), Msg, Wp, MAKELPARAM(p.x, p.y));
  };
  send(WM_LBUTTONDOWN, MK_LBUTTON, r.top + 1);
  send(WM_MOUSEMOVE, MK_LBUTTON, r.top + 1 + Dy / 2);
  send(WM_LBUTTONUP, 0, r.top + 1 + Dy);
  Application().ProcessMessages();
}

// The bar between the list and the view: dragged within the bounds that
// leave 50 pixels on either side, its position saved at close and restored
// at the next open; a saved position out of bounds is fitted.
TEST_F(MainWindowTest, TheSplitterSharesThePageAndItsPositionIsSavedAndRestored) {
  Add("Work", "GG");
  world.Settings().SplitKilled = 170;
  TMainWindow& w = Open();
  SetWindowPos(w.Handle(), nullptr, 20, 30, 700, 560, SWP_NOZORDER);
  Application().ProcessMessages();
  EXPECT_EQ(170, w.KilledPg().lvMessages->Height()) << "restored";
  w.hbClick(mpInbox);
  TMessagePg& inbox = w.InboxPg();
  const int before = inbox.lvMessages->Height();
  struct Case {
    int Dy;
    int ListHeight;  // -1: the view keeps its 50 pixels
  } cases[] = {{60, before + 60}, {-2000, 50}, {3000, -1}, {-20000, 50}};
  int last = before;
  for (const Case& c : cases) {
    Drag(*inbox.splMessages, c.Dy);
    if (c.ListHeight >= 0) EXPECT_EQ(c.ListHeight, inbox.lvMessages->Height()) << c.Dy;
    else EXPECT_EQ(50, inbox.htmlView->Height()) << c.Dy;
    EXPECT_EQ(inbox.lvMessages->Top() + inbox.lvMessages->Height(), inbox.splMessages->Top());
    EXPECT_EQ(inbox.splMessages->Top() + inbox.splMessages->Height(), inbox.pnlAddresses->Top());
    EXPECT_EQ(inbox.pnlAddresses->Top() + inbox.pnlAddresses->Height(), inbox.htmlView->Top());
    last = inbox.lvMessages->Height();
  }
  Drag(*inbox.splMessages, 150);
  last = inbox.lvMessages->Height();
  EXPECT_EQ(200, last);
  EXPECT_FALSE(inbox.splMessages->Dragging());
  ASSERT_TRUE(w.TryClose());
  EXPECT_EQ(last, world.Settings().SplitInbox);
  EXPECT_EQ(170, world.Settings().SplitKilled);
  window.reset();

  TMainWindow& again = Open();
  w.hbClick(mpInbox);
  EXPECT_EQ(200, again.InboxPg().lvMessages->Height());
  ASSERT_TRUE(again.TryClose());
  window.reset();
  // Saved positions from a larger screen or a damaged registry.
  for (int saved : {100000, -5}) {
    world.Settings().SplitKilled = saved;
    TMainWindow& w3 = Open();
    TMessagePg& killed = w3.KilledPg();
    EXPECT_GE(killed.lvMessages->Height(), 50) << saved;
    EXPECT_GE(killed.htmlView->Height(), 50) << saved;
    ASSERT_TRUE(w3.TryClose());
    window.reset();
  }
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// The Updates sheet hosts the Updates page: filled when shown, the tool
// button Delete removing the selected filters, its Remove refused while the
// guard is held and carried out after the question when free, its splitter
// position restored and saved.
TEST_F(MainWindowTest, TheUpdatesSheetHostsTheUpdatesPage) {
  Add("Work", "G");
  TempFolder tmp;
  const std::string folder = tmp / "Updates";
  ASSERT_TRUE(ForceDirectories(folder));
  TFilterList update;
  update.AutoSave = false;
  for (const char* user : {"a", "b"}) {
    auto f = std::make_unique<TSenderFilter>();
    f->Condition1 = fcEquals;
    f->SetPattern1(user);
    update.Add(std::move(f));
  }
  ASSERT_TRUE(WriteFileBytes(JoinPath(folder, UpdateFileName(71)), update.SaveToString(0xff)));
  TUpdates updates(folder);
  const size_t filtersBefore = world.filters.Count();
  ASSERT_TRUE(updates.ApplyAll(world.filters));
  ASSERT_EQ(filtersBefore + 2, world.filters.Count());
  host.Updates = &updates;
  world.Settings().SplitUpdates = 120;
  world.Settings().FontSize = 14;  // "Very large"

  std::vector<std::string> asked;
  TAnswererScope scope([&](const TModalQuestion& q) -> std::optional<int> {
    asked.push_back(q.Text);
    return mrOk;
  });

  TMainWindow& w = Open();
  SetWindowPos(w.Handle(), nullptr, 20, 30, 700, 560, SWP_NOZORDER);
  Application().ProcessMessages();
  TUpdatesPg* page = w.UpdatesPg();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(page, w.HostedPage(mpUpdates));
  EXPECT_EQ(&w.Sheet(mpUpdates), page->Parent());
  EXPECT_EQ(w.Sheet(mpUpdates).ClientWidth(), page->Width()) << "the page fills its sheet";
  EXPECT_EQ(w.Sheet(mpUpdates).ClientHeight(), page->Height());
  EXPECT_EQ(120, page->lvUpdates->Height()) << "restored";
  w.hbClick(mpUpdates);
  ASSERT_EQ(mpUpdates, w.PageIndex());
  EXPECT_TRUE(IsWindowVisible(page->Handle()));
  EXPECT_EQ("    Updates", page->pnlCaption->Text());
  ASSERT_EQ(1, page->lvUpdates->Count());
  EXPECT_EQ(2, page->lvFilters->Count());
  // The page takes the font size as the Inbox and Killed pages do, and its
  // buttons are wide enough for their captions in it.
  const int want = FontHeightOf(w.InboxPg().lvMessages->Handle());
  EXPECT_LT(want, -14) << "not the chosen size";
  for (HWND h : {page->lvUpdates->Handle(), page->lvFilters->Handle(), page->sbCheck->Handle()})
    EXPECT_EQ(want, FontHeightOf(h));
  EXPECT_GE(page->sbCheck->Width(), TextWidthIn(page->sbCheck->Handle(), "Check for update") + 8)
      << "the caption is cut";

  // The tool button Delete follows the filters selected and, with the filter
  // list focused, removes them after the page's question.
  EXPECT_TRUE(w.tbMain->ButtonEnabled(w.tbtDelete)) << "the first filter is selected";
  page->lvFilters->SetItemSelected(-1, false);
  Application().ProcessMessages();
  EXPECT_FALSE(w.tbMain->ButtonEnabled(w.tbtDelete));
  page->lvFilters->SetItemSelected(0, true);
  Application().ProcessMessages();
  EXPECT_TRUE(w.tbMain->ButtonEnabled(w.tbtDelete));
  SetForegroundWindow(w.Handle());
  SetFocus(page->lvFilters->Handle());
  ASSERT_EQ(page->lvFilters->Handle(), GetFocus());
  w.tbtDeleteClick(false);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("Are you sure that you want to delete this filter?", asked[0]);
  EXPECT_EQ(filtersBefore + 1, world.filters.Count());
  EXPECT_EQ(1, page->lvFilters->Count());
  asked.clear();

  guard.Enter(TSynchronization::OwnerTimer);
  SendMessageA(page->sbRemove->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(asked.empty()) << "refused by the guard: no question";
  EXPECT_EQ(filtersBefore + 1, world.filters.Count());
  guard.Leave();
  SendMessageA(page->sbRemove->Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("Are you sure that you want to delete all filters from this update?", asked[0]);
  EXPECT_EQ(filtersBefore, world.filters.Count());
  EXPECT_EQ(1, page->lvUpdates->Count()) << "the update stays listed";
  EXPECT_EQ(0, page->lvFilters->Count());
  EXPECT_FALSE(page->sbRemove->Enabled());
  EXPECT_TRUE(guard.IsFree());

  Drag(*page->splUpdates, 40);
  EXPECT_EQ(160, page->lvUpdates->Height());
  ASSERT_TRUE(w.TryClose());
  EXPECT_EQ(160, world.Settings().SplitUpdates);
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// The cool bar's bands as saved at close: the first band's width and the
// second band's break come back at the next open; a saved width larger than
// the screen leaves the account band on screen.
TEST_F(MainWindowTest, TheCoolBarBandsAreSavedAndRestored) {
  Add("Work", "G");
  TMainWindow& w = Open();
  SetWindowPos(w.Handle(), nullptr, 20, 30, 760, 520, SWP_NOZORDER);
  Application().ProcessMessages();
  const int oneRow = w.cbrMain->Height();
  w.cbrMain->SetBandWidth(0, 360);
  Application().ProcessMessages();
  const int width = w.cbrMain->BandWidth(0);
  ASSERT_TRUE(w.TryClose());
  window.reset();
  EXPECT_EQ(width, world.Settings().BandInfo[0].Width);
  EXPECT_FALSE(world.Settings().BandInfo[1].Break);

  TMainWindow& again = Open();
  EXPECT_EQ(width, again.cbrMain->BandWidth(0));
  EXPECT_FALSE(again.cbrMain->BandBreak(1));
  again.cbrMain->SetBandBreak(1, true);
  Application().ProcessMessages();
  ASSERT_TRUE(again.TryClose());
  window.reset();
  EXPECT_TRUE(world.Settings().BandInfo[1].Break);

  TMainWindow& broken = Open();
  EXPECT_TRUE(broken.cbrMain->BandBreak(1));
  EXPECT_GT(broken.cbrMain->Height(), oneRow) << "two rows";
  ASSERT_TRUE(broken.TryClose());
  window.reset();

  world.Settings().BandInfo[1].Break = false;
  world.Settings().BandInfo[0].Width = 100000;
  TMainWindow& wide = Open();
  RECT bar, panel;
  GetWindowRect(wide.cbrMain->Handle(), &bar);
  GetWindowRect(wide.pnlAccount->Handle(), &panel);
  EXPECT_TRUE(IsWindowVisible(wide.pnlAccount->Handle()));
  EXPECT_LE(panel.right, bar.right) << "the account band stays within the bar";
  EXPECT_GT(panel.right - panel.left, 100);
  ASSERT_TRUE(wide.TryClose());
}

}  // namespace
}  // namespace sievra::test
