// The rescue dialogs under Wine: the options dialog (when OK may be
// pressed, the copy address checked, the 256 accounts it can offer) and
// the progress dialog on the account list's own hooks while a POP3
// account's killed messages go to aiosmtpd.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "app/DlgRescue.h"
#include "app/DlgRescueMsg.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "tests/access/AccountScenarios.h"
#include "tests/app/DialogProbe.h"
#include "tests/servers/TestServer.h"
#include "winlib/Answerer.h"

namespace sievra::test {
namespace {

// ---- the options ----

TEST(RescueMsgDlgTest, OkNeedsAnAccountOrACopyAddressAndTheAddressMustBeValid) {
  // Collects the text of each warning the dialog raises; it is cleared at the start of each round
  // so that one case's warning does not leak into the next.
  std::vector<std::string> warnings;
  // Points at the dialog of the current round, so the answerer can hand setUp a dialog with its
  // controls.
  TRescueMsgDlg* current = nullptr;
  // Each round: the answerer sets the dialog up, then tries OK.
  std::function<void(TRescueMsgDlg&)> setUp;
  // Warnings are answered 1 and recorded. Other modal questions get 2. The rescue dialog's first
  // question runs setUp once and tries OK. If OK is refused, the dialog asks again with setUp now
  // empty and is cancelled, so a refused OK shows up as mrCancel.
  TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TWarningDlg") {
      warnings.push_back(q.Text);
      return 1;
    }
    if (q.Name != "TRescueMsgDlg") return 2;
    if (setUp) {
      setUp(*current);
      setUp = nullptr;
      return mrOk;
    }
    return mrCancel;  // after a refused OK
  });
  struct Case {
    int checked;       // the line to leave checked, -1 none
    const char* copy;  // typed into the copy field
    bool okEnabled;
    bool closes;
  } cases[] = {
      {-1, "", false, false},
      {-1, "   ", false, false},
      {1, "", true, true},
      {-1, " copy@else.example ", true, true},
      {0, "not an address", true, false},
  };
  for (const Case& c : cases) {
    warnings.clear();
    TRescueMsgDlg dlg(std::vector<std::string>{"Work", "Home", "Club"}, 0);
    current = &dlg;
    bool enabled = false;
    int count = 0;
    // Sets every check to match the case, recomputes OK and types the copy text. It reads OK's
    // state only after the text is in, so the field's text is part of what enabled shows.
    setUp = [&](TRescueMsgDlg& d) {
      count = d.clbAccounts->Count();
      EXPECT_TRUE(d.clbAccounts->Checked(0));  // the account shown
      for (int i = 0; i < d.clbAccounts->Count(); ++i) d.clbAccounts->SetChecked(i, i == c.checked);
      d.UpdateOk();
      d.edCopyTo->SetText(c.copy);
      enabled = d.btnOk->Enabled();
    };
    const int result = dlg.ShowModal();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(enabled, c.okEnabled) << c.copy;
    EXPECT_EQ(result, c.closes ? mrOk : mrCancel) << c.copy;
    const bool refusedAddress = c.checked == 0;
    EXPECT_EQ(warnings, refusedAddress ? std::vector<std::string>{"This is not a valid e-mail address."}
                                       : std::vector<std::string>{})
        << c.copy;
    if (c.closes) {
      EXPECT_EQ(dlg.CopyTo, Trim(c.copy));
      // Accounts holds one bit per list line: exactly the checked line, or no bit when none was
      // checked.
      EXPECT_EQ(dlg.Accounts.count(), c.checked >= 0 ? 1u : 0u);
      if (c.checked >= 0) {
        EXPECT_TRUE(dlg.Accounts.test(static_cast<size_t>(c.checked)));
      }
    }
  }
}

// The dialog is given 300 names but offers only MaxRescueAccounts lines, one for each of the first
// names.
TEST(RescueMsgDlgTest, OnlyTheFirst256AccountsAreOffered) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("Account " + IntToStr(i));
  struct Case {
    int shown;
    bool checked;
  } cases[] = {{255, true}, {256, false}, {299, false}};
  for (const Case& c : cases) {
    int count = -1, checkedLine = -1;
    TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
      auto* d = static_cast<TRescueMsgDlg*>(q.Form);
      count = d->clbAccounts->Count();
      for (int i = 0; i < d->clbAccounts->Count(); ++i)
        if (d->clbAccounts->Checked(i)) checkedLine = i;
      // Ticked so that a closed dialog can be checked for carrying IncludeHeaders out.
      d->chkInclHeaders->SetChecked(true);
      return mrOk;
    });
    TRescueMsgDlg dlg(names, c.shown);
    const int result = dlg.ShowModal();
    EXPECT_EQ(count, MaxRescueAccounts);
    EXPECT_EQ(checkedLine, c.checked ? c.shown : -1);
    EXPECT_EQ(result, c.checked ? mrOk : mrCancel) << "nothing to send to is no OK";
    if (c.checked) {
      EXPECT_TRUE(dlg.Accounts.test(static_cast<size_t>(c.shown)));
      EXPECT_TRUE(dlg.IncludeHeaders);
    }
  }
}

// ---- the progress ----

class RescueDlgTest : public ::testing::Test {
protected:
  // Each test gets its own world, account list and SMTP server process. account points into list
  // and is set in SetUp.
  TScenarioWorld world;
  TAccountList list;
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  TPOP3Account* account = nullptr;
  // The names of the hooks bound in SetUp that fired; ExpectHooksGivenBack checks it.
  std::vector<std::string> previous;

  void SetUp() override {
    // The SMTP server takes the login me/out-pw, and the sending account is added on its port.
    smtp.Start({"--user", "me", "--password", "out-pw"});
    account = &AddSendingAccount(list, smtp.Port());
    // The hooks someone else had bound: a rescue dialog must give them back.
    list.OnSendingMessage = [this](TAccount&, TEmail&, int, int) { previous.push_back("sending"); };
    list.OnOutgoingError = [this](TAccount&, const std::exception&) { previous.push_back("error"); };
  }
  // Adds a killed copy to the account. Its UID comes from the killed count before the add, so the
  // copies get u0, u1 and so on. It is saved and its text unloaded, so a rescue must read the text
  // back from its file.
  void Kill(const std::vector<std::string>& Header, const std::vector<std::string>& Body) {
    auto m = std::make_unique<TEmail>();
    for (const auto& h : Header) m->Headers.Add(h);
    m->Headers.Add("X-Sievra-UID: u" + IntToStr(static_cast<int>(account->Killed.Count())));
    for (const auto& l : Body) m->Text.Add(l);
    m->TextState = tsFetched;
    m->TextLoaded = true;
    const int k = account->Killed.Add(std::move(m));
    account->Killed[static_cast<size_t>(k)]->Save();
    account->Killed[static_cast<size_t>(k)]->UnloadText();
  }
  // Calls the hooks directly. Only the SetUp lambdas push "sending" then "error". The rescue-only
  // hooks must be left empty.
  void ExpectHooksGivenBack() {
    previous.clear();
    TEmail mail;
    ASSERT_TRUE(list.OnSendingMessage);
    list.OnSendingMessage(*account, mail, 1, 1);
    list.OnOutgoingError(*account, Exception("x"));
    EXPECT_EQ(previous, (std::vector<std::string>{"sending", "error"}));
    EXPECT_FALSE(list.OnRescueProgress);
    EXPECT_FALSE(list.OnLoginOutgoing);
  }
};

TEST_F(RescueDlgTest, EachRescuedMessageGetsItsRowAndTheMailArrivesWhole) {
  Kill({"From: Sender <sender@far.example>", "To: me@home.example", "Subject: Wanted after all"},
       {"The text of the first message.", ".a line with a dot"});
  Kill({"To: me@home.example", "Subject: No sender"}, {"Second."});
  {
    TRescueDlg dlg(list);
    // Before any progress, the label reads the login step.
    EXPECT_EQ(WindowText(*dlg.lblProgress), "Logging in...");
    dlg.ShowProgress();
    std::vector<std::string> labels;
    // Wraps the dialog's own hook: the dialog updates first, then the label and the progress bar
    // are read after each sent message.
    auto sent = list.OnMessageSent;
    list.OnMessageSent = [&](TAccount& a, TEmail& m, int i, int n) {
      sent(a, m, i, n);
      labels.push_back(WindowText(*dlg.lblProgress) + " " + IntToStr(dlg.pbProgress->Position()) + "/" +
                       IntToStr(dlg.pbProgress->Max()));
    };
    // Sends killed copies 0 and 1 without headers and without a copy address, to account 0. The
    // return value is the count sent.
    EXPECT_EQ(list.RescueMessages(*account, {0, 1}, false, "", TAccountSet().set(0)), 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"Message sent. 1/2", "Message sent. 2/2"}));
    ASSERT_EQ(dlg.lvMessages->Count(), 2);
    EXPECT_EQ(Cell(*dlg.lvMessages, 0, 1), "sender@far.example");
    EXPECT_EQ(Cell(*dlg.lvMessages, 1, 1), "(Unknown sender)");
    EXPECT_TRUE(dlg.lvMessages->Checked(0));
    EXPECT_TRUE(dlg.lvMessages->Checked(1));
    // The selection follows the last message sent, row 1.
    EXPECT_EQ(dlg.lvMessages->Selected(), 1);
    // A click of the user's on the first row changes nothing.
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(dlg.lvMessages->Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // A click at the centre of row 0, with its point taken from LVM_GETITEMRECT, must move neither
    // the selection nor the checks. Space must not clear row 1's check.
    SendMessageA(dlg.lvMessages->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(dlg.lvMessages->Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(dlg.lvMessages->Selected(), 1);
    EXPECT_EQ(dlg.lvMessages->SelCount(), 1);
    SendMessageA(dlg.lvMessages->Handle(), WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(dlg.lvMessages->Handle(), WM_KEYUP, VK_SPACE, 0);
    EXPECT_TRUE(dlg.lvMessages->Checked(1));
    // The wrapper captures dlg and labels, which end with this block, so the dialog's own hook
    // goes back before the dialog is destroyed.
    list.OnMessageSent = sent;
  }
  ExpectHooksGivenBack();
  // The server logs each stored mail, and "MAIL 2" means both arrived as mail-1 and mail-2.
  ASSERT_TRUE(smtp.WaitForLog("MAIL 2"));
  std::string first, second;
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-1.eml"), first));
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-2.eml"), second));
  EXPECT_NE(first.find("\r\nSubject: Wanted after all\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("X-Sievra-Forwarded: Y "), std::string::npos) << first;
  // The line that starts with a dot arrives as it was written, right after the blank line that
  // ends the headers.
  EXPECT_NE(first.find("\r\n\r\nThe text of the first message.\r\n.a line with a dot\r\n"), std::string::npos) << first;
  EXPECT_NE(second.find("Second."), std::string::npos) << second;
  std::string envelope;
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-1.env"), envelope));
  EXPECT_NE(envelope.find("me@home.example"), std::string::npos) << envelope;
}

// A killed copy whose text cannot be read is passed over; the others go,
// and once the progress is gone the user is told which one was not sent.
TEST_F(RescueDlgTest, AMessageNotSentIsNamedToTheUser) {
  Kill({"From: Lost <lost@far.example>", "Subject: Unreadable"}, {"Gone."});
  Kill({"From: Sender <sender@far.example>", "Subject: Fine"}, {"Text."});
  // Deletes the first copy's text file, so its text cannot be read when the rescue comes to it.
  ASSERT_TRUE(RemoveFile(account->Killed[0]->BasePath() + ".txt"));
  std::vector<std::string> warnings;
  bool progressShown = false;
  TAnswererScope answer([&](const TModalQuestion& q) -> std::optional<int> {
    if (q.Name == "TWarningDlg") {
      warnings.push_back(q.Text);
      // Records whether the progress window still exists at the moment the warning is asked.
      progressShown = FindWindowA(nullptr, "Rescuing messages") != nullptr;
    }
    return 1;
  });
  // One of the two copies is sent. The warning must name only the unreadable one.
  EXPECT_EQ(1, RescueWithProgress(list, *account, {0, 1}, false, "", TAccountSet().set(0)));
  ASSERT_EQ(1u, warnings.size()) << "the user is not told";
  EXPECT_NE(warnings[0].find("lost@far.example"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("Unreadable"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("not sent"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("sender@far.example"), std::string::npos) << "the one sent is named";
  EXPECT_FALSE(progressShown) << "told under the progress";
  ExpectHooksGivenBack();
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1"));
}

TEST_F(RescueDlgTest, AFailureIsRaisedAfterTheDialogLetGoOfTheHooks) {
  Kill({"From: Sender <sender@far.example>", "Subject: One"}, {"Text."});
  // With the server stopped, the send fails and RescueWithProgress is expected to throw. The hooks
  // must still be given back after the exception.
  smtp.Stop();
  std::string error;
  try {
    RescueWithProgress(list, *account, {0}, true, "", TAccountSet().set(0));
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error, "");
  // The error reached the dialog, then the hooks went back.
  ExpectHooksGivenBack();
}

// ---- into the user's own mailbox ----

// The texts of the files of a maildir's new/ and cur/, in name order.
std::vector<std::string> MaildirTexts(const std::string& Box) {
  // Reads new/ first, then cur/, each sorted by file name. A file that cannot be read is skipped.
  std::vector<std::string> r;
  for (const char* sub : {"new", "cur"}) {
    const std::string dir = JoinPath(Box, sub);
    std::vector<std::string> names = ListFiles(dir, "*");
    std::sort(names.begin(), names.end());
    for (const auto& f : names) {
      std::string text;
      if (ReadFileBytes(JoinPath(dir, f), text)) r.push_back(text);
    }
  }
  return r;
}

// A good message the filters killed is rescued through aiosmtpd into the
// account's own Dovecot mailbox; it lands there byte for byte as sent, and
// the next check keeps it in the Inbox, text intact, though its subject
// would be killed: the rescue mark carries this installation's token; sent
// with its headers, they arrive as readable text. A spam that forges the
// mark is killed all the same.
TEST(RescueIntoMailboxTest, ARescuedMessageReachesTheInboxWholeAndIsNotFilteredAgain) {
  TScenarioWorld world;
  // Killed messages are kept, so the forgery that the check kills can be counted in Killed.
  world.Settings().SaveKills = true;
  world.Settings().Skip = false;
  world.Settings().ActiveFilters = 254;
  TServerProcess pop3("pop3_dovecot.py");
  const std::string seed = pop3.WorkPath("seed");
  ForceDirectories(seed);
  // A seeded spam that carries a forwarded mark with a token other than this installation's.
  const std::string forged =
      "From: Offers <offers@spam.example>\r\nTo: me@home.example.com\r\nSubject: SPAM offer\r\n"
      "X-Sievra-Forwarded: Y not-this-installation\r\n\r\nBuy now.\r\n";
  ASSERT_TRUE(WriteFileBytes(JoinPath(seed, "1.eml"), forged));
  pop3.Start({"--seed", pop3.UnixPath("seed"), "--user", "me", "--password", "in-pw"});
  const std::string box = pop3.WorkPath("dovecot/mail/me");
  TServerProcess smtp("smtp_aiosmtpd.py");
  // The SMTP server delivers into the same maildir that Dovecot serves over POP3, so a rescued
  // mail becomes a message of the account's own mailbox.
  smtp.Start({"--user", "me", "--password", "out-pw", "--maildir", pop3.UnixPath("dovecot/mail/me")});

  TAccountList list;
  TPOP3Account& account = AddSendingAccount(list, smtp.Port());
  account.FilterList = &world.filters;
  account.POP3Server = "127.0.0.1";
  account.POP3Port = pop3.Port();
  account.POP3UserName = "me";
  account.Password = ScramblePassword("in-pw");
  // The wrongly killed message, as the filters had kept it.
  const std::vector<std::string> body = {"Dear me,", ".a line with a dot", "", "8-bit \xe4\xf6\xfc = signs",
                                         std::string(300, 'x')};
  {
    auto m = std::make_unique<TEmail>();
    for (const char* h : {"From: Friend <friend@far.example>", "To: me@home.example.com",
                          "Subject: Not SPAM at all", "Message-ID: <wanted@far.example>", "X-Sievra-UID: u0"})
      m->Headers.Add(h);
    for (const auto& l : body) m->Text.Add(l);
    m->TextState = tsFetched;
    m->TextLoaded = true;
    const int k = account.Killed.Add(std::move(m));
    account.Killed[static_cast<size_t>(k)]->Save();
    account.Killed[static_cast<size_t>(k)]->UnloadText();
  }
  // Before the rescue, the mailbox holds only the seeded forgery.
  ASSERT_EQ(MaildirTexts(box).size(), 1u);
  EXPECT_EQ(RescueWithProgress(list, account, {0}, false, "", TAccountSet().set(0)), 1);
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1"));
  std::string sent;
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-1.eml"), sent));
  // The sent mail's forwarded mark carries the scenario's own token, unlike the forgery's.
  EXPECT_NE(sent.find("X-Sievra-Forwarded: Y " + std::string(kScenarioForwardToken) + "\r\n"), std::string::npos)
      << sent;
  const std::vector<std::string> stored = MaildirTexts(box);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], forged);
  EXPECT_EQ(stored[1], sent) << "the mailbox holds the message byte for byte as it was sent";

  // Again with the headers included: they arrive as readable lines of
  // the text, above the message's own.
  EXPECT_EQ(RescueWithProgress(list, account, {0}, true, "", TAccountSet().set(0)), 1);
  ASSERT_TRUE(smtp.WaitForLog("MAIL 2"));
  std::string sentWithHeaders;
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-2.eml"), sentWithHeaders));
  // The second rescue lands as a third file, stored exactly as the server received it.
  ASSERT_EQ(MaildirTexts(box).size(), 3u);
  EXPECT_EQ(MaildirTexts(box)[2], sentWithHeaders);

  std::vector<std::string> errors;
  // Any error raised while checking incoming mail is collected here; the next line expects none.
  account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  const size_t killedBefore = account.Killed.Count();
  account.Check();
  // The message is streamed only when the expectation fails, so front() is read only when errors
  // is not empty.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Both rescued messages pass the filters thanks to their mark. The forgery is killed, so Killed
  // grows by one.
  ASSERT_EQ(account.Inbox.Count(), 2u) << "the rescued messages are kept, the forgery killed";
  TEmail& kept = *account.Inbox[0];
  EXPECT_EQ(kept.Headers.ValueOf("Subject"), "Not SPAM at all");
  EXPECT_EQ(kept.Headers.ValueOf("Message-ID"), "<wanted@far.example>");
  kept.LoadText();
  ASSERT_TRUE(kept.TextLoaded);
  // The 8-bit and long lines travelled quoted-printable, and say so.
  EXPECT_EQ(LowerCase(kept.Headers.ValueOf("Content-Transfer-Encoding")), "quoted-printable");
  // The text is decoded in a copy, so the kept email's own Text stays encoded.
  TStringList text = kept.Text;
  DecodeQuotedPrintable(text);
  EXPECT_EQ(text.Items(), body);
  TEmail& withHeaders = *account.Inbox[1];
  EXPECT_EQ(withHeaders.Headers.ValueOf("Subject"), "Not SPAM at all");
  withHeaders.LoadText();
  TStringList lines = withHeaders.Text;
  DecodeQuotedPrintable(lines);
  const std::vector<std::string> got = lines.Items();
  // The first empty line ends the header block. The body's own empty line (its third line) comes
  // after it, so it is not taken for the split.
  const auto blank = std::find(got.begin(), got.end(), std::string());
  ASSERT_NE(blank, got.end()) << "no header block in the text";
  const std::vector<std::string> headerLines(got.begin(), blank);
  for (const char* h : {"From: Friend <friend@far.example>", "Subject: Not SPAM at all"})
    EXPECT_NE(std::find(headerLines.begin(), headerLines.end(), h), headerLines.end()) << h;
  EXPECT_EQ(std::vector<std::string>(blank + 1, got.end()), body);
  ASSERT_EQ(account.Killed.Count(), killedBefore + 1);
  EXPECT_EQ(account.Killed[killedBefore]->Headers.ValueOf("Subject"), "SPAM offer");
  // Only the rescued messages are left on the server.
  std::vector<std::string> left = MaildirTexts(box), want = {sent, sentWithHeaders};
  // Both lists are sorted, because the order in which the server keeps the files is not fixed by
  // this test.
  std::sort(left.begin(), left.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

}  // namespace
}  // namespace sievra::test
