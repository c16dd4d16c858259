// The SMTP client against the scripted SMTP server, and the building of
// the message data on its own.
#include <gtest/gtest.h>

#include <chrono>

#include "access/SMTP.h"
#include "access/SMTPInfo.h"
#include "core/Base64.h"
#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"
#include "winlib/Sockets.h"

namespace sievra {
namespace {

using test::JBool;
using test::JNum;
using test::JObj;
using test::JStr;

// Uses the steady clock, so changes to the wall clock cannot skew the time limits the tests check.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns what() of a raised Exception, or an empty string when fn returns normally; the tests
// compare against "" to mean success. Exceptions of other types propagate and fail the test.
template <typename Fn>
std::string Raised(Fn fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

// One scripted server process serves every test in the suite; each test sets its own scenario
// before it sends, and gtest builds a new fixture object per test, so smtp_, headers_ and text_
// start fresh.
class SMTPScripted : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new test::TScriptedMailServer("smtp_scripted.py");
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A two-second timeout keeps the failure cases short; the three header lines are the caller's
  // header that SendMail must leave unchanged.
  void SetUp() override {
    smtp_.Host = "127.0.0.1";
    smtp_.Port = server_->Port();
    smtp_.HeloName = "client.example";
    smtp_.Domain = "example.org";
    smtp_.SetTimeout(2);
    smtp_.QuitTimeout = 2;
    headers_.Add("From: Ann <ann@example.org>");
    headers_.Add("To: bob@example.net");
    headers_.Add("Subject: complaint");
  }
  // An empty list gives the plain scenario that the success tests rely on.
  void Scenario(const std::vector<std::pair<std::string, std::string>>& members = {}) {
    server_->SetScenario(JObj(members));
  }
  // One whole session sending text_ to the recipients; the raised text.
  std::string Send(const TStringList& to) {
    // The steps run in order, and a raise skips the rest, so a failed session never reaches Quit
    // here; the tests then check that the socket was closed anyway.
    return Raised([&] {
      smtp_.Connect();
      smtp_.SendMail("Ann <ann@example.org>", to, text_, headers_);
      smtp_.Quit();
    });
  }

  static test::TScriptedMailServer* server_;
  TSMTP smtp_;
  THeaders headers_;
  TStringList text_;
};

test::TScriptedMailServer* SMTPScripted::server_ = nullptr;

TEST_F(SMTPScripted, AMailArrivesWholeWithItsDotsStuffed) {
  Scenario();
  text_.Add("First line.");
  text_.Add(".");
  text_.Add(".starts with a dot");
  text_.Add("");
  text_.Add("8-bit \xe9t\xe9 = 100%");
  EXPECT_EQ(Send({"bob@example.net", "Carl <carl@10.1.2.3>"}), "");
  ASSERT_TRUE(server_->WaitForLog("CLOSED"));
  std::vector<std::string> want = {"EHLO client.example", "MAIL FROM:<ann@example.org>",
                                   "RCPT TO:<bob@example.net>", "RCPT TO:<carl@[10.1.2.3]>", "DATA", "QUIT"};
  EXPECT_EQ(server_->Commands(), want);
  std::string raw = server_->File("mail-1.raw");
  EXPECT_NE(raw.find("\r\n..\r\n..starts with a dot\r\n"), std::string::npos) << raw;
  std::string eml = server_->File("mail-1.eml");
  EXPECT_NE(eml.find("\r\n.\r\n.starts with a dot\r\n"), std::string::npos) << eml;
  EXPECT_NE(eml.find("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n\r\nFirst line."),
            std::string::npos);
  EXPECT_NE(eml.find("8-bit =E9t=E9 =3D 100%"), std::string::npos) << eml;
  // The caller's header and text are left as they were.
  EXPECT_EQ(headers_.Count(), 3u);
  EXPECT_EQ(text_[4], "8-bit \xe9t\xe9 = 100%");
}

// A 502 to EHLO makes the client retry the greeting as HELO with the same name.
TEST_F(SMTPScripted, AServerThatDoesNotKnowEhloGetsHelo) {
  Scenario({{"replies", JObj({{"EHLO", JStr("502 command not implemented")}})}});
  headers_.Add("MIME-Version: 1.0");
  text_.Add("plain \xe9");
  EXPECT_EQ(Send({"bob@example.net"}), "");
  auto cmds = server_->Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], "EHLO client.example");
  EXPECT_EQ(cmds[1], "HELO client.example");
  // A header with MIME-Version leaves the text unencoded.
  std::string eml = server_->File("mail-1.eml");
  EXPECT_NE(eml.find("MIME-Version: 1.0\r\n\r\nplain \xe9\r\n"), std::string::npos) << eml;
  EXPECT_EQ(eml.find("quoted-printable"), std::string::npos);
}

// A text of "*" accepts any non-empty text; an empty notSent skips the check for an unsent
// command.
TEST_F(SMTPScripted, RefusalsRaiseTheirTexts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scenario;
    const char* text;
    const char* notSent;  // a command that must not have been sent
  } cases[] = {
      {"greeting 421", {{"greeting", JStr("421 busy, try later")}}, "Mail service not available. 421 busy, try later",
       "EHLO client.example"},
      {"sender refused", {{"replies", JObj({{"MAIL", JStr("553 sender rejected")}})}},
       "Mail transfer error, code 553. 553 sender rejected", "RCPT TO:<bob@example.net>"},
      {"second recipient refused", {{"replies", JObj({{"RCPT two@example.net", JStr("550 no such user")}})}},
       "Mail transfer error, code 550. 550 no such user", "DATA"},
      {"552 after the data", {{"replies", JObj({{"END", JStr("552 mailbox full")}})}},
       "Mail server out of resources. 552 mailbox full", ""},
      {"554 after the data", {{"replies", JObj({{"END", JStr("554 rejected as spam")}})}},
       "Mail transaction failed. 554 rejected as spam", ""},
      {"multi-line refusal", {{"replies", JObj({{"DATA", JStr("451-local error\n451-in processing\n451 sorry")}})}},
       "Mail transfer error, code 451. 451 sorry", ""},
      // The socket may learn of the drop while sending or while waiting.
      {"dropped mid-DATA", {{"drop", JObj({{"DATA_BODY", JNum(10)}})}}, "*", ""},
      {"dropped mid-reply", {{"drop", JObj({{"END", JNum(5)}})}}, "Connection reset by peer", ""},
      {"stalled", {{"stall", JObj({{"RCPT", "5"}})}}, "The operation timed out.", "DATA"},
  };
  // Every refusal must end within 4 s, twice the timeout, and leave the socket closed, so no
  // failure path keeps the connection open.
  for (const auto& c : cases) {
    Scenario(c.scenario);
    text_.Clear();
    text_.Add(std::string(20000, 'x'));
    auto start = std::chrono::steady_clock::now();
    std::string raised = Send({"bob@example.net", "two@example.net"});
    if (std::string(c.text) == "*") EXPECT_NE(raised, "") << c.name;
    else EXPECT_EQ(raised, c.text) << c.name;
    EXPECT_LT(Seconds(start), 4.0) << c.name;
    EXPECT_FALSE(smtp_.Socket().Connected()) << c.name;
    if (*c.notSent) {
      auto cmds = server_->Commands();
      EXPECT_EQ(std::find(cmds.begin(), cmds.end(), c.notSent), cmds.end()) << c.name;
    }
  }
}

// Port 1 on the loopback address is taken to refuse the connection, and the .invalid host cannot
// resolve; in both cases the server must receive nothing.
TEST_F(SMTPScripted, FailuresBeforeAnyMailRaiseTheirTexts) {
  struct Case {
    const char* name;
    const char* host;
    uint16_t port;  // 0: the scripted server's
    std::vector<std::pair<std::string, std::string>> scenario;
    const char* text;
    std::vector<std::string> commands;  // what the server received
  } cases[] = {
      {"connection refused", "127.0.0.1", 1, {}, "Connection refused", {}},
      {"host not found", "no-such-host.invalid", 0, {}, "Host not found", {}},
      {"EHLO and HELO refused", "127.0.0.1", 0,
       {{"replies", JObj({{"EHLO", JStr("502 not implemented")}, {"HELO", JStr("501 go away")}})}},
       "Mail transfer error, code 501. 501 go away", {"EHLO client.example", "HELO client.example"}},
  };
  // Host and port are set on every pass, so nothing carries over from the case before.
  for (const auto& c : cases) {
    Scenario(c.scenario);
    smtp_.Host = c.host;
    smtp_.Port = c.port ? c.port : server_->Port();
    text_.Clear();
    text_.Add("hi");
    EXPECT_EQ(Send({"bob@example.net"}), c.text) << c.name;
    EXPECT_FALSE(smtp_.Socket().Connected()) << c.name;
    EXPECT_EQ(server_->Commands(), c.commands) << c.name;
  }
}

// The mail was accepted before the drop, so losing the line at QUIT raises nothing and the mail
// file exists.
TEST_F(SMTPScripted, ALineDroppedAtQuitIsNoError) {
  Scenario({{"drop", JObj({{"QUIT", JNum(0)}})}});
  text_.Add("hi");
  EXPECT_EQ(Send({"bob@example.net"}), "");
  EXPECT_FALSE(smtp_.Socket().Connected());
  EXPECT_TRUE(server_->HasFile("mail-1.eml"));
}

// A reply has a deadline: Timeout seconds of silence, and an overall limit
// that grows with the bytes received at the floor rate; a server that
// sends a byte every 4 s ends the wait within Timeout plus its bytes at
// that rate, QUIT's reply too.
TEST_F(SMTPScripted, ATrickleEndsAtTheDeadline) {
  text_.Add("hi");
  smtp_.SetTimeout(5);
  smtp_.QuitTimeout = 5;
  Scenario({{"trickle", JObj({{"MAIL", "4"}})}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send({"bob@example.net"}), "The operation timed out.");
  // The bound is Timeout plus the allowance for the 4 trickled bytes, computed as 4/1024 s, plus
  // 1.5 s slack. The lower bound shows the wait was not cut short.
  EXPECT_LT(Seconds(start), 5.0 + 4 / 1024.0 + 1.5);
  EXPECT_GE(Seconds(start), 4.5);
  // Quit is called outside Raised: an exception from the trickled QUIT reply would fail the test,
  // so Quit must end quietly and within the same bound.
  Scenario({{"trickle", JObj({{"QUIT", "4"}})}});
  smtp_.Connect();
  start = std::chrono::steady_clock::now();
  smtp_.Quit();
  EXPECT_LT(Seconds(start), 5.0 + 4 / 1024.0 + 1.5);
  EXPECT_FALSE(smtp_.Socket().Connected());
}

// A reply of endless lines: each line is short, but the reply as a whole
// has a cap, and reading it costs no more than its length.
TEST_F(SMTPScripted, AFloodOfLinesStopsAtTheCap) {
  // The test counts each line as two bytes against MaxSMTPReply, so whether a count exceeds the
  // cap depends on that constant; over the cap, Connect raises the long-reply text, otherwise it
  // succeeds.
  for (size_t lines : {size_t(100000), size_t(600000)}) {
    Scenario({{"replies", JObj({{"EHLO", JStr(std::string(lines, '\n') + "250 ok")}})}});
    const std::string raised = Raised([&] { smtp_.Connect(); });
    if (lines * 2 > MaxSMTPReply)
      EXPECT_EQ(raised, "The server sent a reply far longer than any message; the connection was closed.") << lines;
    else
      EXPECT_EQ(raised, "") << lines;
    // Quit runs whether or not Connect raised, so the next pass connects afresh.
    smtp_.Quit();
  }
}

// The 30 s timeout and the 10 s stall mean that only the abort can end the wait within 2 s. The
// timer disables itself so it fires once, while Send is still waiting.
TEST_F(SMTPScripted, AbortEndsTheWaitAtOnce) {
  Scenario({{"stall", JObj({{"RCPT", "10"}})}});
  smtp_.SetTimeout(30);
  text_.Add("hi");
  TTimer t;
  t.SetInterval(300);
  t.OnTimer = [&](TTimer& tm) {
    tm.SetEnabled(false);
    smtp_.SetAbort(true);
  };
  t.SetEnabled(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send({"bob@example.net"}), "The operation was aborted manually.");
  EXPECT_LT(Seconds(start), 2.0);
  EXPECT_FALSE(smtp_.Socket().Connected());
  auto cmds = server_->Commands();
  EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "DATA"), cmds.end());
  // The next session starts afresh.
  Scenario();
  // SetAbort(true) is never undone by the test, so the next Connect must clear the abort itself.
  EXPECT_EQ(Send({"bob@example.net"}), "");
}

// AUTH LOGIN must follow the greeting. When the server accepts, the user name and then the
// password are sent base64-encoded. A 535 after the password gives the login text; a 504 to AUTH
// gives the generic transfer-error text.
TEST_F(SMTPScripted, AuthLoginIsJudgedAndItsPasswordNeverLogged) {
  TLogFile log;
  test::TempFolder tmp;
  log.SetFileName(tmp / "smtp.log");
  log.SetEnabled(true);
  smtp_.Log = &log;
  smtp_.Auth = true;
  smtp_.AuthUser = "ann";
  smtp_.AuthPass = "Pa55word";
  TBase64 b64;
  struct Case {
    std::vector<std::pair<std::string, std::string>> scenario;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{{"replies", JObj({{"AUTH_PASS", JStr("535 5.7.8 authentication failed")}})}},
       "The outgoing mail server refused the login. 535 5.7.8 authentication failed"},
      {{{"replies", JObj({{"AUTH", JStr("504 unknown mechanism")}})}},
       "Mail transfer error, code 504. 504 unknown mechanism"},
  };
  for (const auto& c : cases) {
    Scenario(c.scenario);
    text_.Clear();
    text_.Add("hi");
    EXPECT_EQ(Send({"bob@example.net"}), c.text);
    auto cmds = server_->Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[1], "AUTH LOGIN");
    // An empty expected text marks the accepted log-in.
    if (!*c.text) {
      EXPECT_EQ(cmds[2], b64.EncodeString("ann"));
      EXPECT_EQ(cmds[3], b64.EncodeString("Pa55word"));
    } else {
      // A refused log-in sends no mail.
      EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "DATA"), cmds.end());
    }
  }
  // The log must hold neither the password nor its base64 form, only the placeholder line.
  std::string text = log.Text();
  EXPECT_EQ(text.find(b64.EncodeString("Pa55word")), std::string::npos);
  EXPECT_EQ(text.find("Pa55word"), std::string::npos);
  EXPECT_NE(text.find("SMTP: <password removed>"), std::string::npos);
}

// Addresses holding CR or LF, stray angle brackets, or nothing at all are refused before any MAIL
// command, even though a valid recipient comes first in the list.
TEST_F(SMTPScripted, AddressesThatCouldBreakTheCommandAreRefused) {
  Scenario();
  text_.Add("hi");
  const char* bad[] = {"bob@example.net\r\nRCPT TO:<x@evil.example>", "bob@exa\nmple.net", "a@b.c>", "<<a@b.c",
                       "bob@example.net\r", ""};
  for (const char* b : bad) {
    Scenario();
    std::string text = Send({"ok@example.net", b});
    EXPECT_NE(text.find("cannot be used for sending"), std::string::npos) << b;
    auto cmds = server_->Commands();
    EXPECT_EQ(std::find_if(cmds.begin(), cmds.end(), [](const std::string& s) { return s.rfind("MAIL", 0) == 0; }),
              cmds.end())
        << b;
    // Send stops before its own Quit when it raises, so the line is closed here before the next
    // pass.
    smtp_.Quit();
  }
  // The sender is held to the same rule.
  Scenario();
  // A CR LF in the sender could inject a DATA command; it is refused with the same text.
  EXPECT_NE(Raised([&] {
              smtp_.Connect();
              smtp_.SendMail("x@y.z\r\nDATA", {"bob@example.net"}, text_, headers_);
            }).find("cannot be used"),
            std::string::npos);
  smtp_.Quit();
}

TEST_F(SMTPScripted, SplitRepliesAndAServerThatKeepsTheLineAfterQuit) {
  Scenario({{"split", JNum(1)}, {"split_delay", "0.0005"}, {"quit_hold", JBool(true)}});
  text_.Add("hello");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send({"bob@example.net"}), "");
  EXPECT_LT(Seconds(start), 1.5);
  EXPECT_NE(server_->File("mail-1.eml").find("\r\n\r\nhello\r\n"), std::string::npos);
  auto cmds = server_->Commands();
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(cmds.back(), "QUIT");
}

// Reset sends RSET between two transactions on one connection, and the second mail needs no new
// greeting.
TEST_F(SMTPScripted, ResetBetweenTwoMails) {
  Scenario();
  text_.Add("one");
  smtp_.Connect();
  smtp_.SendMail("ann@example.org", {"bob@example.net"}, text_, headers_);
  smtp_.Reset();
  smtp_.SendMail("ann@example.org", {"cc@example.net"}, text_, headers_);
  smtp_.Quit();
  auto cmds = server_->Commands();
  std::vector<std::string> want = {"EHLO client.example", "MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.net>",
                                   "DATA", "RSET", "MAIL FROM:<ann@example.org>", "RCPT TO:<cc@example.net>", "DATA",
                                   "QUIT"};
  EXPECT_EQ(cmds, want);
}

// Output lines never pass 76 characters. A line longer than 73 characters is cut at 73 with a
// soft-break "=", so 74 a's give 73 plus "=" and then "a". An encoded byte is never split: 72 a's
// plus E9 give the 76-character line "aaa…=E9=" and then "b". 150 b's give 73, 73 and 4.
TEST(SMTPData, QuotedPrintableLines) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {""}},
      {"plain text", {"plain text"}},
      {"a=b", {"a=3Db"}},
      {"\xe9\xff", {"=E9=FF"}},
      {std::string(72, 'a'), {std::string(72, 'a')}},
      {std::string(73, 'a'), {std::string(73, 'a')}},
      {std::string(74, 'a'), {std::string(73, 'a') + "=", "a"}},
      {std::string(72, 'a') + "\xe9" + "b", {std::string(72, 'a') + "=E9=", "b"}},
      {std::string(150, 'b'), {std::string(73, 'b') + "=", std::string(73, 'b') + "=", "bbbb"}},
  };
  for (const auto& c : cases) {
    TStringList in, out;
    in.Add(c.in);
    TSMTP::EncodeQuotedPrintable(in, out);
    EXPECT_EQ(out.Items(), c.out) << c.in;
    for (const auto& l : out) EXPECT_LE(l.size(), 76u);
  }
}

// SplitLines breaks at CR LF, at a lone CR and at a lone LF. A trailing LF adds no empty line, so
// "end\n" gives "end".
TEST(SMTPData, LinesSplitAtEveryLineEndBeforeStuffing) {
  TStringList in, split;
  in.Add("a\r\n.b");
  in.Add("c\rd\ne");
  in.Add("end\n");
  in.Add(".");
  TSMTP::SplitLines(in, split);
  EXPECT_EQ(split.Items(), (std::vector<std::string>{"a", ".b", "c", "d", "e", "end", "."}));
  THeaders h;
  h.Add("Subject: x");
  h.Add("X-Bad: one\r\nBcc: injected@evil.example");
  // BuildData turns the CR LF inside a header value into two blanks, so no new header line can
  // start. It puts a blank line before the body, dot-stuffs ".b" and ".", and ends with ".\r\n".
  std::string data = TSMTP::BuildData(h, split);
  EXPECT_EQ(data, "Subject: x\r\nX-Bad: one  Bcc: injected@evil.example\r\n\r\na\r\n..b\r\nc\r\nd\r\ne\r\nend\r\n..\r\n.\r\n");
}

// Save stores the password scrambled under SMTPAuthPass, and Load gives back the plain password.
TEST(SMTPInfo, RegistryValuesRoundTrip) {
  TMemoryRegistry store;
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000001", true));
  TSMTPInfo info;
  info.Server = "smtp.example.org";
  info.Port = 587;
  info.Auth = true;
  info.SPA = true;
  info.AuthUser = "ann";
  info.AuthPass = "pw";
  info.Save(reg);
  EXPECT_EQ(reg.ReadString("SMTPAuthPass"), ScramblePassword("pw"));
  EXPECT_EQ(reg.ReadInteger("SMTPPort"), 587);
  EXPECT_TRUE(reg.ReadBool("SMTPSPA"));
  TSMTPInfo back;
  back.Load(reg);
  EXPECT_EQ(back.Server, "smtp.example.org");
  EXPECT_EQ(back.Port, 587);
  EXPECT_TRUE(back.Auth);
  EXPECT_TRUE(back.SPA);
  EXPECT_EQ(back.AuthUser, "ann");
  EXPECT_EQ(back.AuthPass, "pw");
  // A damaged value keeps the default, the others still load.
  reg.WriteString("SMTPPort", "not a number");
  reg.DeleteValue("SMTPServer");
  TSMTPInfo damaged;
  damaged.Load(reg);
  EXPECT_EQ(damaged.Port, 25);
  EXPECT_EQ(damaged.Server, "");
  EXPECT_EQ(damaged.AuthUser, "ann");
}

}  // namespace
}  // namespace sievra
