// The template editor and the sending progress under Wine: what OK refuses
// and what it writes back; the queue of an account sent to aiosmtpd with a
// row per mail, and after a failure the wait for "&Close", driven from
// outside as a user would, with the hooks given back.
#include <gtest/gtest.h>

#include <windows.h>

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
#include "winlib/Answerer.h"
#include "winlib/Application.h"

namespace sievra::test {
namespace {

// ---- the template editor ----

TEST(EditComplaintDlgTest, OkIsRefusedForBlankOrUnfitFieldsAndWritesTheRestBack) {
  const std::string forbidden = "You cannot use these characters:\r\\ / : * ? \" < > |";
  const std::string blank = "You cannot leave this field blank.";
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
    if (round == 0) shownName = d->edDescription->Text();
    if (round > 0) {
      const Case& before = cases[round - 1];
      const HWND want = before.subjectFocused ? d->edSubject->Handle() : d->edDescription->Handle();
      focus.push_back(GetFocus() == want ? "right" : "wrong");
      EXPECT_EQ(t.Name, "Old") << "nothing written while refused";
    }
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
  EXPECT_EQ(warnings, (std::vector<std::string>{blank, blank, forbidden, forbidden}));
  EXPECT_EQ(focus, (std::vector<std::string>{"right", "right", "right", "right"}));
  EXPECT_EQ(t.Name, "My complaint");
  EXPECT_EQ(t.Subject, "To the admin");
  EXPECT_EQ(t.Cc, "cc@else.example.com");
  EXPECT_EQ(t.Text.Items(), (std::vector<std::string>{"Line one", "Line two"}));
  EXPECT_TRUE(t.InclSubject);
  EXPECT_TRUE(t.InclHeaders);
  EXPECT_FALSE(t.InclText);
  EXPECT_EQ(t.Sender, "me@home.example.com");  // not shown, kept
  EXPECT_TRUE(t.Response);
}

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
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  TPOP3Account* account = nullptr;
  TEmailList source{false};
  std::vector<std::string> previous;

  void SetUp() override {
    world.platform.OnPump = [] { Application().ProcessMessages(); };
    smtp.Start({"--user", "me", "--password", "out-pw"});
    account = &AddSendingAccount(list, smtp.Port());
    list.OnMessageSent = [this](TAccount&, TEmail&, int, int) { previous.push_back("sent"); };
  }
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
    dlg.Close();  // no stop, no error: closes at once
    EXPECT_FALSE(dlg.Visible());
    EXPECT_FALSE(dlg.Bound());
  }
  ExpectHooksGivenBack();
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
  smtp.Stop();
  seen.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PressCloseWhenWaiting);
  // The account reports the failure through its hook (the queue is not
  // raised from); either way the dialog must wait.
  try {
    SendComplaintsWithProgress(list, *account, source, true);
  } catch (const std::exception&) {
  }
  KillTimer(nullptr, timer);
  EXPECT_EQ(seen, std::vector<std::string>{"waiting"});
  ExpectHooksGivenBack();
}

}  // namespace
}  // namespace sievra::test
