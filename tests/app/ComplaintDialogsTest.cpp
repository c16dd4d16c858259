// The template editor and the sending progress under Wine: what OK refuses
// and what it writes back; the queue of an account sent to aiosmtpd with a
// row per mail, and after a failure the wait for "&Close", driven from
// outside as a user would, with the hooks given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "app/DlgEditComplaints.h"
#include "app/DlgSendComplaints.h"
#include "core/SvcString.h"
#include "tests/access/AccountScenarios.h"
#include "tests/app/DialogProbe.h"
#include "tests/servers/TestServer.h"
#include "tests/support/TestSupport.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra::test {
namespace {

// ---- the template editor ----

TEST(EditComplaintDlgTest, OkIsRefusedForBlankOrUnfitFieldsAndWritesTheRestBack) {
  const std::string forbidden = "You cannot use these characters:\r\\ / : * ? \" < > |";
  const std::string blank = "You cannot leave this field blank.";
  // Each case is typed into the dialog in turn. A non-null warning means OK is refused with that
  // text, and subjectFocused says which field should then hold the focus.
  struct Case {
    const char* description;
    const char* subject;
    const std::string* warning;  // nullptr: accepted
    bool subjectFocused;
  } cases[] = {
      {"  ", "Subject", &blank, false},
      {"Name", " \t", &blank, true},
      {"a/b", "Subject", &forbidden, false},
      {"tab\there", "Subject", &forbidden, false},
      {" My complaint ", " To the admin ", nullptr, false},  // a blank is fine
  };
  TTemplate t;
  t.Name = "Old";
  t.Subject = "Old subject";
  t.Sender = "me@home.example.com";
  t.Response = true;
  t.Text = {"old"};
  std::vector<std::string> warnings;
  std::string shownName;
  std::vector<std::string> focus;
  size_t round = 0;
  // One dialog: each refused OK asks the answerer again, with the next case.
  TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TWarningDlg") {
      warnings.push_back(q.Text);
      return 1;
    }
    auto* d = static_cast<TEditComplaintDlg*>(q.Form);
    // In round 0 the dialog shows the template as it was loaded.
    if (round == 0) shownName = d->edDescription->Text();
    // From round 1 on, the answerer is called again after a refusal. The field of the refused case
    // must have the focus, and the template must still be unchanged.
    if (round > 0) {
      const Case& before = cases[round - 1];
      const HWND want = before.subjectFocused ? d->edSubject->Handle() : d->edDescription->Handle();
      focus.push_back(GetFocus() == want ? "right" : "wrong");
      EXPECT_EQ(t.Name, "Old") << "nothing written while refused";
    }
    // This guard stops the rounds after the last case, which OK accepts.
    if (round >= std::size(cases)) return mrCancel;
    const Case& c = cases[round++];
    d->edDescription->SetText(c.description);
    d->edSubject->SetText(c.subject);
    d->edCc->SetText(" cc@else.example.com ");
    d->memText->SetText("Line one\r\nLine two");
    d->chkInclSubject->SetChecked(true);
    d->chkInclHeaders->SetChecked(true);
    d->chkInclBody->SetChecked(false);
    return mrOk;
  });
  {
    TEditComplaintDlg dlg(t);
    EXPECT_EQ(dlg.ShowModal(), mrOk);
  }
  EXPECT_EQ(shownName, "Old");
  // Two blank refusals come first, then two refusals for unfit characters. The tab in "tab\there"
  // is refused as well.
  EXPECT_EQ(warnings, (std::vector<std::string>{blank, blank, forbidden, forbidden}));
  EXPECT_EQ(focus, (std::vector<std::string>{"right", "right", "right", "right"}));
  // Surrounding blanks are trimmed from the name, the subject and the Cc.
  EXPECT_EQ(t.Name, "My complaint");
  EXPECT_EQ(t.Subject, "To the admin");
  EXPECT_EQ(t.Cc, "cc@else.example.com");
  // The memo text is split into lines at CRLF.
  EXPECT_EQ(t.Text.Items(), (std::vector<std::string>{"Line one", "Line two"}));
  EXPECT_TRUE(t.InclSubject);
  EXPECT_TRUE(t.InclHeaders);
  EXPECT_FALSE(t.InclText);
  // The sender and the Response flag are not on the form, so OK leaves them as they were.
  EXPECT_EQ(t.Sender, "me@home.example.com");  // not shown, kept
  EXPECT_TRUE(t.Response);
}

// A default template opens with an empty subject and body, and the include-body box unchecked.
TEST(EditComplaintDlgTest, ANewTemplateShowsEmptyFields) {
  TTemplate fresh;
  std::string subject = "?", text = "?";
  bool body = true;
  TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
    auto* d = static_cast<TEditComplaintDlg*>(q.Form);
    subject = d->edSubject->Text();
    text = d->memText->Text();
    body = d->chkInclBody->Checked();
    return mrCancel;
  });
  TEditComplaintDlg dlg(fresh);
  dlg.ShowModal();
  EXPECT_EQ(subject, "");
  EXPECT_EQ(text, "");
  EXPECT_FALSE(body);
}

// ---- the sending progress ----

class SendComplaintsDlgTest : public ::testing::Test {
protected:
  TScenarioWorld world;
  TAccountList list;
  // The SMTP server requires the login "me" with password "out-pw", which the sending account is
  // set up with.
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  TPOP3Account* account = nullptr;
  TEmailList source{false};
  std::vector<std::string> previous;

  void SetUp() override {
    // Each pump processes pending application messages, so the dialog is updated while sending
    // runs on this same thread.
    world.platform.OnPump = [] { Application().ProcessMessages(); };
    smtp.Start({"--user", "me", "--password", "out-pw"});
    account = &AddSendingAccount(list, smtp.Port());
    // The fixture's own hook is installed before any dialog takes over the list's hooks. It is
    // used to check that they are handed back.
    list.OnMessageSent = [this](TAccount&, TEmail&, int, int) { previous.push_back("sent"); };
  }
  // Adds a complaint mail to the account's queue. It carries a fixed mark header that the test
  // looks for on arrival.
  void Queue(const std::string& To) {
    auto m = std::make_unique<TEmail>();
    m->ToList.Add(To);
    m->Subject = "Complaint about spam";
    m->Headers.Add("Subject: Complaint about spam");
    m->Headers.Add("X-Sievra-AutoReply: 40000012");
    m->Text = {"Please stop this spam."};
    m->TextLoaded = true;
    account->ComplaintQueue.Add(std::move(m));
  }
  // Calls the current OnMessageSent hook, which must still be the fixture's, and checks that the
  // dialog's other two hooks were cleared.
  void ExpectHooksGivenBack() {
    previous.clear();
    TEmail mail;
    ASSERT_TRUE(list.OnMessageSent);
    list.OnMessageSent(*account, mail, 1, 1);
    EXPECT_EQ(previous, std::vector<std::string>{"sent"});
    EXPECT_FALSE(list.OnSendingMessage);
    EXPECT_FALSE(list.OnOutgoingError);
  }
};

TEST_F(SendComplaintsDlgTest, EveryMailGetsItsTickedRowAndArrivesWithItsMark) {
  Queue("abuse@spam.example.com");
  Queue("postmaster@spam.example.com");
  {
    TSendComplaintsDlg dlg(list, *account);
    dlg.ShowProgress();
    // ShowProgress sets the bar's maximum to the number of queued mails.
    EXPECT_EQ(dlg.pbProgress->Max(), 2);
    EXPECT_EQ(TextOf(dlg.btnShowErrors->Handle()), "Show &errors");
    account->SendComplaintsAndMark(source);
    ASSERT_EQ(dlg.lvComplaints->Count(), 2);
    EXPECT_EQ(Cell(*dlg.lvComplaints, 0, 1), "abuse@spam.example.com");
    EXPECT_EQ(Cell(*dlg.lvComplaints, 1, 1), "postmaster@spam.example.com");
    EXPECT_TRUE(dlg.lvComplaints->Checked(0));
    EXPECT_TRUE(dlg.lvComplaints->Checked(1));
    EXPECT_EQ(dlg.pbProgress->Position(), 2);
    EXPECT_EQ(TextOf(dlg.lblProgress->Handle()), "Logging out...");
    // A run without a stop or an error closes at once. Bound being false shows the dialog has
    // released the list.
    dlg.Close();  // no stop, no error: closes at once
    EXPECT_FALSE(dlg.Visible());
    EXPECT_FALSE(dlg.Bound());
  }
  ExpectHooksGivenBack();
  // The server writes one file per mail it receives, numbered from 1.
  ASSERT_TRUE(smtp.WaitForLog("MAIL 2"));
  for (const char* f : {"mail-1.eml", "mail-2.eml"}) {
    std::string eml;
    ASSERT_TRUE(ReadFileBytes(smtp.WorkPath(f), eml));
    EXPECT_NE(eml.find("X-Sievra-AutoReply: 40000012\r\n"), std::string::npos) << eml;
    EXPECT_NE(eml.find("Please stop this spam."), std::string::npos) << eml;
  }
}

// After a failure the dialog waits for "&Close"; a user presses it.
std::vector<std::string> seen;
// The timer callback cannot capture state, hence the global seen. Each tick looks for the visible
// dialog with its Close button and error label, records "waiting" once, and posts a click.
void CALLBACK PressCloseWhenWaiting(HWND, UINT, UINT_PTR, DWORD) {
  HWND dlg = FindWindowA(nullptr, "Sending error messages");
  if (!dlg || !IsWindowVisible(dlg)) return;
  HWND close = FindWindowExA(dlg, nullptr, "Button", "&Close");
  HWND label = FindWindowExA(dlg, nullptr, "Static", "An error occurred.");
  if (!close || !label) return;
  if (seen.empty()) seen.push_back("waiting");
  PostMessageA(close, BM_CLICK, 0, 0);
}

TEST_F(SendComplaintsDlgTest, AfterAnErrorTheDialogWaitsForClose) {
  Queue("abuse@spam.example.com");
  // With the server stopped, sending the queued mail fails.
  smtp.Stop();
  seen.clear();
  // The thread timer fires every 50 ms while the dialog's loop is handling messages.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PressCloseWhenWaiting);
  // The account reports the failure through its hook (the queue is not
  // raised from); either way the dialog must wait.
  try {
    SendComplaintsWithProgress(list, *account, source, true);
  } catch (const std::exception&) {
  }
  // The timer is killed so it cannot fire during later tests.
  KillTimer(nullptr, timer);
  EXPECT_EQ(seen, std::vector<std::string>{"waiting"});
  ExpectHooksGivenBack();
}

// "&Stop" pressed once the first of three mails is sent: the label shows
// "Aborting..." then "Aborted.", the button turns to "&Close" and the
// dialog waits for it; the rest are not sent, and only the first spam is
// marked as complained about.
struct StopRun {
  // The hook and the timers are plain callbacks, so the state they share lives in this global,
  // which is reset before the run.
  HHOOK hook = nullptr;
  HWND stop = nullptr, close = nullptr, dialog = nullptr;
  bool stopPressed = false;
  std::vector<std::string> texts;  // the label's and button's texts, in order
  std::vector<std::string> seen;   // what the timer found
} stopRun;

// This is a one-shot timer that kills itself. It records whether the dialog is still up 300 ms
// after the button turned into Close, then posts the click.
void CALLBACK PressCloseAfterAWait(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  stopRun.seen.push_back(IsWindowVisible(stopRun.dialog) ? "waiting" : "closed");
  PostMessageA(stopRun.close, BM_CLICK, 0, 0);
}

LRESULT CALLBACK WatchSending(int code, WPARAM w, LPARAM l) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(l);
  // The first step of the progress bar means the first mail was sent. Stop is posted only once, so
  // it takes effect before the second mail.
  if (code == HC_ACTION && m->message == PBM_STEPIT && !stopRun.stopPressed) {
    // The first mail is sent: the user presses "&Stop".
    stopRun.stopPressed = true;
    stopRun.texts.push_back("(stop pressed)");
    PostMessageA(stopRun.stop, BM_CLICK, 0, 0);
  } else if (code == HC_ACTION && m->message == WM_SETTEXT && m->lParam) {
    const std::string text = reinterpret_cast<const char*>(m->lParam);
    stopRun.texts.push_back(text);
    // The Stop button itself changes its text to "&Close". That handle is kept for the click,
    // which the timer sends after a wait.
    if (text == "&Close" && m->hwnd == stopRun.stop) {
      stopRun.close = m->hwnd;
      SetTimer(nullptr, 0, 300, &PressCloseAfterAWait);
    }
  }
  // The message is always passed to the next hook so the dialog behaves as usual.
  return CallNextHookEx(stopRun.hook, code, w, l);
}

TEST_F(SendComplaintsDlgTest, StopInTheMiddleSendsNoMoreAndMarksOnlyWhatWasSent) {
  TempFolder tmp;
  TEmailList spam;
  spam.SetFolder(tmp.Path());
  for (const char* to : {"abuse@one.example", "abuse@two.example", "abuse@three.example"}) {
    auto m = std::make_unique<TEmail>();
    m->Headers.Add("From: spammer@spam.example");
    m->Headers.Add("Subject: buy now");
    // A reference is taken before the pointer is moved into the list, so the mail can still be
    // saved and its Id read.
    TEmail& raw = *m;
    spam.Add(std::move(m));
    raw.Save();
    Queue(to);
    // Each queued complaint carries the Id of its spam and the efComplained flag. Sending the
    // complaint applies that flag to the spam.
    account->ComplaintQueue[account->ComplaintQueue.Count() - 1]->Id = raw.Id;
    account->ComplaintQueue[account->ComplaintQueue.Count() - 1]->Flags = efComplained;
  }
  stopRun = StopRun();
  {
    TSendComplaintsDlg dlg(list, *account);
    dlg.ShowProgress();
    stopRun.stop = dlg.btnStop->Handle();
    stopRun.dialog = dlg.Handle();
    // The hook sees only messages sent to this thread's windows, which is where the dialog and its
    // sending run.
    stopRun.hook = SetWindowsHookExA(WH_CALLWNDPROC, &WatchSending, nullptr, GetCurrentThreadId());
    ASSERT_NE(stopRun.hook, nullptr);
    account->SendComplaintsAndMark(spam);
    // The hook is removed right after sending, before any ASSERT in this block could return early.
    UnhookWindowsHookEx(stopRun.hook);
    ASSERT_EQ(dlg.lvComplaints->Count(), 1);
    EXPECT_EQ(Cell(*dlg.lvComplaints, 0, 1), "abuse@one.example");
    EXPECT_TRUE(dlg.lvComplaints->Checked(0));
    EXPECT_EQ(dlg.pbProgress->Position(), 1);
    EXPECT_TRUE(dlg.Stopping);
    EXPECT_FALSE(dlg.Visible());
  }
  ExpectHooksGivenBack();
  // The texts after the press, in order.
  auto at = std::find(stopRun.texts.begin(), stopRun.texts.end(), "(stop pressed)");
  ASSERT_NE(at, stopRun.texts.end());
  const std::vector<std::string> after(at + 1, stopRun.texts.end());
  const std::vector<std::string> expected = {"Aborting...", "Aborted.", "&Close"};
  ASSERT_GE(after.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), expected);
  EXPECT_EQ(stopRun.seen, std::vector<std::string>{"waiting"});
  // One mail went out; only its spam is marked, on disk too.
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1"));
  EXPECT_FALSE(FileExists(smtp.WorkPath("mail-2.eml")));
  ASSERT_EQ(spam.Count(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Only spam 0 carries the flag in memory, and only its .hdr file on disk contains the
    // complained header.
    EXPECT_EQ((spam[i]->Flags & efComplained) != 0, i == 0) << i;
    std::string hdr;
    ASSERT_TRUE(ReadFileBytes(spam[i]->BasePath() + ".hdr", hdr));
    EXPECT_EQ(hdr.find("X-Sievra-Complained: Y") != std::string::npos, i == 0) << hdr;
  }
}

}  // namespace
}  // namespace sievra::test
