// The dialogs of the tray program on real windows under Wine: the
// check-progress dialog and the new-mail window on the account list's own
// hooks over the scripted account kind, the boxes, the wait box, the
// access password through the answerer seam and the About box.
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "app/Boxes.h"
#include "app/DlgAbout.h"
#include "app/DlgCheckMail.h"
#include "app/DlgMessage.h"
#include "app/DlgPassword.h"
#include "app/DlgPopUp.h"
#include "app/DlgWait.h"
#include "app/IconsWin32.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "winlib/Answerer.h"
#include "winlib/StdCtrls.h"
#include "winlib/Timers.h"

namespace sievra::test {
namespace {

// The text a control shows, read as another program would.
std::string WindowText(const TWinControl& C) {
  char buf[512] = {};
  SendMessageA(C.Handle(), WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}

void Press(const TWinControl& Button) { SendMessageA(Button.Handle(), BM_CLICK, 0, 0); }

struct TAnswererScope {
  explicit TAnswererScope(TModalAnswerer A) { SetModalAnswerer(std::move(A)); }
  ~TAnswererScope() { SetModalAnswerer(nullptr); }
};

// Wires an account list of scripted accounts to a check-progress dialog and a new-mail window. The
// list's start and finish hooks act as the application window would. Timers run on a manual clock
// that the tests advance.
class DialogsTest : public ::testing::Test {
protected:
  DialogsTest() {
    // Every timer the dialogs start runs on this clock. Nothing fires until a test calls Advance.
    SetTimerClock(&clock);
    // Each account the list builds of kind atPOP3 gets a fresh scripted server appended to the
    // deque. A deque keeps references to earlier servers valid when a later one is added.
    kinds.Register(atPOP3, [this] {
      servers.emplace_back();
      return std::make_unique<TScriptedAccount>(servers.back());
    });
    list.Initialize(&world.filters);
    FillStatusImages(status);
    world.Settings().ShowPopUp = true;
    // Both dialogs take the list that Initialize has just set up. The new-mail window also gets
    // the status images filled on the line before.
    checkMail = std::make_unique<TCheckMailDlg>(list);
    popUp = std::make_unique<TPopUpDlg>(list, &status);
    // The new-mail window asks this callback whether the main window is open, so a test can flip
    // mainWindowOpen between runs.
    popUp->MainWindowOpen = [this] { return mainWindowOpen; };
    popUp->OnOpenMainWindow = [this] { ++opened; };
    // What the application window does when a run starts and ends, with
    // the main window open so that the progress dialog shows.
    list.OnCheckStarted = [this](TAccountList&) {
      // Reset comes before showing, so each run's rows start from an empty list. The second
      // CheckAll in the first test relies on this.
      checkMail->Reset();
      popUp->RunStarting();
      checkMail->ShowDuringRun(nullptr);
    };
    list.OnCheckFinished = [this](TAccountList&) { checkMail->RunEnded(); };
  }
  // The dialogs are destroyed while the manual clock is still the timer clock; only then is it
  // removed.
  ~DialogsTest() override {
    popUp.reset();
    checkMail.reset();
    SetTimerClock(nullptr);
  }

  TScriptedAccount& Add(const std::string& Description, const std::string& Mailbox) {
    servers.emplace_back();
    auto a = std::make_unique<TScriptedAccount>(servers.back());
    a->AccountType = atPOP3;
    a->Description = Description;
    a->Email = LowerCase(Description) + "@home.example";
    servers.back().Messages = MakeMailbox(Mailbox);
    TScriptedAccount& r = *a;
    list.AddAccount(std::move(a));
    return r;
  }
  // The second argument is a mask with only the crManual bit set.
  void CheckAll() { list.CheckSelected({}, 1 << crManual); }

  // Reads columns 1 and 2 of each row through LVM_GETITEMTEXTA, as another process would. The
  // result looks like "[x] Work / Direct connection", with the check box first.
  std::vector<std::string> Rows() const {
    std::vector<std::string> r;
    const TListView& lv = *checkMail->lvAccounts;
    for (int i = 0; i < lv.Count(); ++i) {
      char d[64] = {}, c[64] = {};
      LVITEMA it{};
      it.iSubItem = 1;
      it.pszText = d;
      it.cchTextMax = sizeof d;
      SendMessageA(lv.Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      // The same LVITEMA is reused for column 2. cchTextMax stays 64, which matches the size of c.
      it.iSubItem = 2;
      it.pszText = c;
      SendMessageA(lv.Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      r.push_back(std::string(lv.Checked(i) ? "[x] " : "[ ] ") + d + " / " + c);
    }
    return r;
  }
  // The tree as lines: "*" before a bold node, children indented, each
  // with its state image.
  std::vector<std::string> Tree() const {
    std::vector<std::string> r;
    const TTreeView& t = *popUp->tvPopup;
    for (auto n : t.Children(nullptr)) {
      r.push_back((t.Bold(n) ? "*" : "") + t.NodeText(n) + " #" + IntToStr(t.StateIndex(n)));
      for (auto c : t.Children(n)) r.push_back("  " + t.NodeText(c) + " #" + IntToStr(t.StateIndex(c)));
    }
    return r;
  }

  // Member order matters. kinds is built before list{kinds} uses it. On destruction the list, and
  // with it the accounts, goes before the servers those accounts refer to.
  TScenarioWorld world;
  TManualClock clock;
  TAccountKinds kinds;
  std::deque<TScriptedServer> servers;
  TAccountList list{kinds};
  TImageList status;
  std::unique_ptr<TCheckMailDlg> checkMail;
  std::unique_ptr<TPopUpDlg> popUp;
  // Read by the new-mail window's MainWindowOpen callback.
  bool mainWindowOpen = false;
  int opened = 0;
};

TEST_F(DialogsTest, ACleanRunTicksEveryAccountAndHidesTheProgress) {
  Add("Work", "GSM");
  Add("Home", "G");
  bool shownDuringRun = false;
  int maxDuringFilter = -1;
  // The fixture's own filtering hook is kept and called first, so the dialog still updates before
  // the wrapper samples its state mid-run.
  auto filtering = list.OnFiltering;
  list.OnFiltering = [&](TAccount& a) {
    filtering(a);
    shownDuringRun = checkMail->Visible();
    if (a.Description == "Work") maxDuringFilter = checkMail->pbProgress->Max();
    EXPECT_EQ("Filtering messages...", WindowText(*checkMail->lblProgress));
  };
  CheckAll();
  EXPECT_TRUE(shownDuringRun);
  // Work's mailbox "GSM" holds three messages, so the progress bar's maximum while Work filters is
  // 3.
  EXPECT_EQ(3, maxDuringFilter);
  EXPECT_FALSE(checkMail->Visible()) << "a run without errors hides the dialog";
  EXPECT_EQ((std::vector<std::string>{"[x] Work / Direct connection", "[x] Home / Direct connection"}), Rows());
  EXPECT_EQ("&Stop", WindowText(*checkMail->btnStop));
  EXPECT_EQ("Show &errors", WindowText(*checkMail->btnShowErrors));
  // The next run starts from an empty list.
  CheckAll();
  EXPECT_EQ(2u, Rows().size());
}

TEST_F(DialogsTest, AFailingAccountLeavesTheErrorsAndACloseButton) {
  TScriptedAccount& bad = Add("Bad", "G");
  Add("Good", "G");
  bad.Faults = {At(TAccountOp::LoginIncoming)};
  bad.StartCheck(1);
  CheckAll();
  ASSERT_TRUE(checkMail->Visible());
  EXPECT_EQ("An error occurred.", WindowText(*checkMail->lblProgress));
  EXPECT_EQ("&Close", WindowText(*checkMail->btnStop));
  EXPECT_EQ("Hide &errors", WindowText(*checkMail->btnShowErrors));
  EXPECT_EQ((std::vector<std::string>{"[ ] Bad / Direct connection", "[x] Good / Direct connection"}), Rows());
  // The memo holds the scripted fault's message for the failing log-in.
  EXPECT_NE(std::string::npos, checkMail->mmErrors->Text().find("Error: Scripted failure at LoginIncoming"));
  // The panel folds and unfolds: 12 pixels below the progress bar or the memo.
  const int unfolded = checkMail->ClientHeight();
  Press(*checkMail->btnShowErrors);
  EXPECT_EQ("Show &errors", WindowText(*checkMail->btnShowErrors));
  // Folded, the client area ends 12 pixels below the progress bar. Unfolded, it ends 12 pixels
  // below the memo.
  EXPECT_EQ(checkMail->pbProgress->Top() + checkMail->pbProgress->Height() + 12, checkMail->ClientHeight());
  Press(*checkMail->btnShowErrors);
  EXPECT_EQ(unfolded, checkMail->ClientHeight());
  EXPECT_EQ(checkMail->mmErrors->Top() + checkMail->mmErrors->Height() + 12, unfolded);
  // After the run "&Close" closes at once: it stops nothing.
  Press(*checkMail->btnStop);
  EXPECT_FALSE(checkMail->Visible());
  EXPECT_FALSE(list.Aborted());
}

TEST_F(DialogsTest, StopAbortsTheRunAndTheNextPressCloses) {
  Add("One", "GG");
  Add("Two", "G");
  auto reading = list.OnReadingList;
  list.OnReadingList = [&](TAccount& a) {
    reading(a);
    if (a.Description == "One") {
      // Closing the window is refused while the run goes on unstopped.
      SendMessageA(checkMail->Handle(), WM_CLOSE, 0, 0);
      EXPECT_TRUE(checkMail->Visible());
      Press(*checkMail->btnStop);
      EXPECT_EQ("&Close", WindowText(*checkMail->btnStop));
      EXPECT_EQ("Aborted.", WindowText(*checkMail->lblProgress));
      // The account ends with the abort it was asked for, reported as its
      // failure: no error for the user.
      list.OnIncomingError(a, Exception("The operation was aborted manually."));
      EXPECT_EQ("Aborted.", WindowText(*checkMail->lblProgress));
    }
  };
  CheckAll();
  EXPECT_TRUE(list.Aborted());
  ASSERT_TRUE(checkMail->Visible());
  EXPECT_EQ("Aborted.", WindowText(*checkMail->lblProgress));
  EXPECT_EQ("Show &errors", WindowText(*checkMail->btnShowErrors)) << "the errors unfolded";
  EXPECT_EQ(std::string::npos, checkMail->mmErrors->Text().find("aborted")) << checkMail->mmErrors->Text();
  // Only One's row exists, unticked: the run stopped before Two started.
  EXPECT_EQ((std::vector<std::string>{"[ ] One / Direct connection"}), Rows()) << "the run ended at the stop";
  Press(*checkMail->btnStop);
  EXPECT_FALSE(checkMail->Visible());
}

TEST_F(DialogsTest, ThePopUpListsEachAccountsNewsAndANewRunReplacesThem) {
  Add("Work", "GSM");
  Add("Home", "G");
  Add("Quiet", "");
  CheckAll();
  ASSERT_TRUE(popUp->Visible());
  EXPECT_EQ((std::vector<std::string>{"*Work: 3 messages, one possible spam, one spam #7",
                                      "  Spammer: SPAM offer S2 #1",
                                      "  Shop: MAYBE a bargain M3 #8",
                                      "  Alice: Lunch G1 #6",
                                      "*Home: one message #7",
                                      "  Alice: Lunch G1 #6"}),
            Tree());
  // Showing the window starts tmrClose on the manual clock.
  EXPECT_TRUE(clock.Running(popUp->tmrClose)) << "HidePopup starts the close timer";
  // Another run while it is shown: the account's old messages go.
  servers[0].Messages.push_back(MakeMessage('F', 4));
  CheckAll();
  EXPECT_EQ((std::vector<std::string>{"*Work: one message, one possible spam #7",
                                      "  Bob: SPAM filters, F4 #5",
                                      "*Home: one message #7",
                                      "  Alice: Lunch G1 #6"}),
            Tree());
  // The timer closes it and the tree is emptied.
  clock.Advance(10000);
  EXPECT_FALSE(popUp->Visible());
  EXPECT_EQ(0, popUp->tvPopup->Count());
}

TEST_F(DialogsTest, ThePopUpOpensTheMainWindowOnTheChosenAccount) {
  Add("Work", "G");
  Add("Home", "G");
  CheckAll();
  ASSERT_TRUE(popUp->Visible());
  auto home = popUp->AccountNode("Home");
  ASSERT_NE(nullptr, home);
  popUp->tvPopup->Select(popUp->tvPopup->FirstChild(home));
  Press(*popUp->btnOpen);
  // Home is the second account, so LastAcct becomes index 1.
  EXPECT_EQ(1, world.Settings().LastAcct);
  EXPECT_EQ(1, opened);
  EXPECT_FALSE(popUp->Visible());
}

TEST_F(DialogsTest, WithTheMainWindowOpenChecksAddNothingToThePopUp) {
  Add("Work", "GS");
  mainWindowOpen = true;
  CheckAll();
  EXPECT_EQ(0, popUp->tvPopup->Count());
  EXPECT_FALSE(popUp->Visible());
  // Nor without the setting.
  mainWindowOpen = false;
  world.Settings().ShowPopUp = false;
  // A new message on Work's server, so the second run still has something it could have listed.
  servers[0].Messages.push_back(MakeMessage('G', 3));
  CheckAll();
  EXPECT_EQ(0, popUp->tvPopup->Count());
}

// ---- boxes, wait box, password, About ----

TEST(Boxes, ALongLineIsCutAndTheTimedQuestionRunsOut) {
  TManualClock clock;
  SetTimerClock(&clock);
  std::string shown;
  {
    // Answers the message box with 1 after recording the label text it was given. The box is
    // reachable through q.Form.
    TAnswererScope a([&](const TModalQuestion& q) -> std::optional<int> {
      auto* box = static_cast<TMessageDlg*>(q.Form);
      shown = box->LabelText();
      EXPECT_EQ("TMessageDlg", q.Name);
      EXPECT_EQ("Tarvane Sievra", WindowText(*box));
      return 1;
    });
    ShowMessageBox(std::string(400, 'W'));
  }
  // The 400-character line comes back shorter. It ends in "..." with nothing but W's before it.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_LT(shown.size(), 400u);
  EXPECT_EQ("...", shown.substr(shown.size() - 3));
  EXPECT_EQ(std::string(shown.size() - 3, 'W'), shown.substr(0, shown.size() - 3));
  {
    // Nobody answers: after 30 seconds the result is 3.
    TAnswererScope a([&](const TModalQuestion& q) -> std::optional<int> {
      EXPECT_EQ("TConfirmDlg", q.Name);
      EXPECT_EQ("Confirm", q.Caption);
      // At 29999 ms the box has no result yet. The final millisecond reaches 30 seconds. Returning
      // nullopt lets the box run on its own, and it ends with 3.
      clock.Advance(29999);
      EXPECT_EQ(mrNone, static_cast<TForm*>(q.Form)->ModalResult());
      clock.Advance(1);
      return std::nullopt;
    });
    EXPECT_EQ(3, ShowConfirmTimed("Delete old messages?"));
  }
  {
    TAnswererScope a([](const TModalQuestion&) -> std::optional<int> { return 2; });
    EXPECT_EQ(2, ShowConfirm("Sure?"));
    // After a box closes, no timer is left running on the manual clock.
    EXPECT_EQ(0u, clock.RunningCount()) << "a box that closes stops its timer";
  }
  SetTimerClock(nullptr);
}

TEST(Boxes, TheWaitBoxIsReusedAndCountsItsNesting) {
  TFormArgs fa;
  fa.Visible = true;
  TForm owner(fa), other(fa);
  // The wait box disables the window it is shown over.
  ShowWait(owner.Handle());
  TWaitDlg* first = WaitDlg();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("Please wait...", WindowText(*first->lblWait));
  EXPECT_FALSE(owner.Enabled());
  // A second ShowWait reuses the shown box, changes its text and also disables the second owner.
  ShowWait(other.Handle(), "Importing...");
  EXPECT_EQ(first, WaitDlg()) << "the shown box is reused";
  EXPECT_EQ("Importing...", WindowText(*first->lblWait));
  EXPECT_FALSE(other.Enabled());
  // The first HideWait undoes only the inner level. other is enabled again, owner stays disabled
  // and the box remains.
  HideWait();
  ASSERT_EQ(first, WaitDlg());
  EXPECT_TRUE(other.Enabled());
  EXPECT_FALSE(owner.Enabled());
  HideWait();
  EXPECT_EQ(nullptr, WaitDlg());
  EXPECT_TRUE(owner.Enabled());
  // With no box shown, HideWait leaves WaitDlg null.
  HideWait();  // none shown: nothing happens
  EXPECT_EQ(nullptr, WaitDlg());
}

TEST(Boxes, TheWaitBoxGivesTheOwnerItsFocusBack) {
  TFormArgs fa;
  fa.Visible = true;
  TForm owner(fa);
  TEdit edit(owner, TEditArgs{});
  SetForegroundWindow(owner.Handle());
  // The window itself has the focus (as the main window has after its
  // focused page went): disabling it takes the focus away.
  SetFocus(owner.Handle());
  ASSERT_EQ(owner.Handle(), GetFocus());
  ShowWait(owner.Handle());
  // Disabling the window that holds the focus leaves no window focused.
  EXPECT_EQ(nullptr, GetFocus());
  HideWait();
  EXPECT_EQ(owner.Handle(), GetFocus()) << "the keys reach the window again, not as system keys";
  // A focused control of the window has it again afterwards too.
  edit.SetFocus();
  ShowWait(owner.Handle());
  HideWait();
  EXPECT_EQ(edit.Handle(), GetFocus());
}

TEST(Password, RightWrongAndCancelled) {
  const std::string stored = ScramblePassword("Secret");
  struct TCase {
    const char* Name;
    std::vector<std::string> Typed;  // "" cancels
    bool Right;
    int Errors;
  } cases[] = {
      {"Right", {"Secret"}, true, 0},
      {"WrongThenRight", {"secret", "Secret"}, true, 1},
      {"WrongThenCancel", {"Secrets", ""}, false, 1},
      {"Cancel", {""}, false, 0},
  };
  for (const TCase& c : cases) {
    size_t next = 0;
    int errors = 0;
    // One answerer serves both boxes. A TWarningDlg is the wrong-password notice, answered with 1
    // and counted. Any other question is the password dialog: 1 confirms the typed text and 2
    // cancels.
    TAnswererScope a([&](const TModalQuestion& q) -> std::optional<int> {
      if (q.Name == "TWarningDlg") {
        EXPECT_EQ(PasswordIncorrectText, q.Text);
        ++errors;
        return 1;
      }
      auto* dlg = static_cast<TPasswordDlg*>(q.Form);
      EXPECT_EQ("", dlg->edPassword->Text()) << "a wrong password is cleared";
      EXPECT_FALSE(dlg->btnOk->Enabled()) << "OK waits for a password";
      // If the dialog is asked more often than the case typed, the answer is cancel, so a looping
      // dialog still ends. next then matches Typed.size() only if every entry was used.
      if (next >= c.Typed.size()) return 2;
      const std::string t = c.Typed[next++];
      if (t.empty()) return 2;
      // WM_SETTEXT changes the edit's text as typing would. The check after it expects OK to
      // become enabled.
      SendMessageA(dlg->edPassword->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      EXPECT_TRUE(dlg->btnOk->Enabled());
      return 1;
    });
    EXPECT_EQ(c.Right, AskAccessPassword(stored)) << c.Name;
    EXPECT_EQ(c.Errors, errors) << c.Name;
    EXPECT_EQ(c.Typed.size(), next) << c.Name;
  }
}

TEST(About, ShowsTheVersionAndOnlyOneAtATime) {
  int asked = 0;
  TAnswererScope a([&](const TModalQuestion& q) -> std::optional<int> {
    ++asked;
    auto* dlg = static_cast<TAboutDlg*>(q.Form);
    EXPECT_EQ(dlg, AboutDlg());
    EXPECT_EQ("Version " + GetProgramVersion(false), WindowText(*dlg->lblVersion));
    // A nested ShowAbout while one is shown must not open a second box, so asked stays 1.
    ShowAbout(nullptr, false);  // while one is shown, no second
    return 1;
  });
  ShowAbout(nullptr, true);
  EXPECT_EQ(1, asked);
  // Once the box is closed, AboutDlg returns null again.
  EXPECT_EQ(nullptr, AboutDlg());
}

}  // namespace
}  // namespace sievra::test
