// The POP3 client against the scripted POP3 server: log-in replies, the
// fallbacks, every fault of the wire, and the reply parsing on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "access/POP.h"
#include "rtl/Exceptions.h"
#include "core/LogFile.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::JArr;
using test::JBool;
using test::JMessages;
using test::JNum;
using test::JObj;
using test::JStr;
using test::JStrArr;
using test::BigMessage;
using test::Lines;

const std::string kMsg1 = Lines({"From: Ann <ann@example.org>", "Subject: first", "", "Hello.", "Bye."});
const std::string kMsg2 = Lines({"From: Bob <bob@example.org>", "Subject: second", "X-Long: a", "\tfolded", "",
                                 ".hidden dot line", "..two dots", ".", "end"});
const std::string kMsg3 = Lines({"From: Cy <cy@example.org>", "Subject: third", "", "Three."});

std::string Maildrop() { return JMessages({{"uid-1", kMsg1}, {"uid-2", kMsg2}, {"uid-3", kMsg3}}); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class POP3Scripted : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new test::TScriptedMailServer("pop3_scripted.py");
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    pop_.Host = "127.0.0.1";
    pop_.Port = server_->Port();
    pop_.UserName = "ann";
    pop_.Domain = "example.org";
    pop_.Password = "s3cret!";
    pop_.SetTimeout(2);
    pop_.QuitTimeout = 2;
  }
  // The scenario with the standard maildrop and the extra members.
  void Scenario(std::vector<std::pair<std::string, std::string>> extra = {}) {
    extra.insert(extra.begin(), {"messages", Maildrop()});
    server_->SetScenario(JObj(extra));
  }
  // The text of the exception Fn raises (empty when none).
  template <typename Fn>
  std::string Raised(Fn fn) {
    try {
      fn();
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }

  static test::TScriptedMailServer* server_;
  TPOP3 pop_;
};

test::TScriptedMailServer* POP3Scripted::server_ = nullptr;

TEST_F(POP3Scripted, LogInRepliesGiveTheirCodesAndTexts) {
  struct Case {
    const char* key;
    const char* reply;
    const char* text;  // what Connect raises; empty: it succeeds
  } cases[] = {
      {"greeting", "-ERR go away", "The POP3 server refused login."},
      {"greeting", "* garbage", "The POP3 server refused login."},
      {"USER", "-ERR who are you", "The user name is invalid."},
      {"PASS", "-ERR [AUTH] mailbox locked",
       "The user name or password is incorrect, or another program is reading e-mail.\r (-ERR [AUTH] mailbox locked)"},
      {"none", "", ""},
  };
  for (const auto& c : cases) {
    std::string k = c.key;
    if (k == "greeting") Scenario({{"greeting", JStr(c.reply)}});
    else if (k == "none") Scenario();
    else Scenario({{"replies", JObj({{k, JStr(c.reply)}})}});
    EXPECT_EQ(Raised([&] { pop_.Connect(); }), c.text) << k << " " << c.reply;
    if (!*c.text) {
      EXPECT_EQ(pop_.MessageCount, 3);
      EXPECT_EQ(pop_.LastNumber, 3);
      EXPECT_EQ(pop_.State, TPOP3::stReady);
      pop_.Quit();
    } else {
      EXPECT_EQ(pop_.State, TPOP3::stClosed) << k;
      EXPECT_FALSE(pop_.Socket().Connected()) << k;
    }
  }
}

TEST_F(POP3Scripted, TheExactCommandsOfASession) {
  Scenario();
  pop_.Connect();
  TStringList uids, sizes;
  EXPECT_TRUE(pop_.UidlAll(uids));
  EXPECT_TRUE(pop_.ListAll(sizes));
  THeaders h;
  pop_.TopHeaders(2, h);
  TStringList body;
  pop_.Retr(3, nullptr, body);
  EXPECT_TRUE(pop_.Dele(1));
  pop_.Quit();
  ASSERT_TRUE(server_->WaitForLog("CLOSED"));
  std::vector<std::string> want = {"USER ann", "PASS s3cret!", "STAT",  "UIDL", "LIST",
                                   "TOP 2 1",  "RETR 3",       "DELE 1", "QUIT"};
  EXPECT_EQ(server_->Commands(), want);
  EXPECT_TRUE(server_->WaitForLog("COMMIT uid-1"));
}

TEST_F(POP3Scripted, RepliesSplitAtEveryByteAreReadWhole) {
  Scenario({{"split", JNum(1)}, {"split_delay", "0.0005"}});
  TLogFile log;
  test::TempFolder tmp;
  log.SetFileName(tmp / "pop.log");
  log.SetEnabled(true);
  pop_.Log = &log;
  pop_.Connect();
  EXPECT_EQ(pop_.MessageCount, 3);
  TStringList uids;
  EXPECT_TRUE(pop_.UidlAll(uids));
  EXPECT_EQ(uids.Items(), (std::vector<std::string>{"uid-1", "uid-2", "uid-3"}));
  TStringList body;
  THeaders h;
  pop_.Retr(2, &h, body);
  EXPECT_EQ(h.Count(), 3u);
  EXPECT_EQ(h[2], "X-Long: a folded");
  pop_.Quit();
  // The password never reaches the log; its command does, masked.
  std::string text = log.Text();
  EXPECT_EQ(text.find("s3cret!"), std::string::npos);
  EXPECT_NE(text.find("POP3: PASS <password removed>"), std::string::npos);
  EXPECT_NE(text.find("POP3: USER ann"), std::string::npos);
}

TEST_F(POP3Scripted, StuffingDotsAreRemovedAndHeadersUnfolded) {
  Scenario();
  pop_.Connect();
  THeaders h;
  TStringList body;
  pop_.Retr(2, &h, body);
  EXPECT_EQ(h.Items(), (std::vector<std::string>{"From: Bob <bob@example.org>", "Subject: second",
                                                 "X-Long: a folded"}));
  EXPECT_EQ(body.Items(), (std::vector<std::string>{".hidden dot line", "..two dots", ".", "end"}));
  // Without a header list the header lines are dropped.
  pop_.Retr(1, nullptr, body);
  EXPECT_EQ(body.Items(), (std::vector<std::string>{"Hello.", "Bye."}));
  pop_.Quit();
}

TEST_F(POP3Scripted, AServerWithoutStatUidlOrTopIsStillCheckable) {
  Scenario({{"missing", JStrArr({"STAT", "UIDL", "TOP"})}});
  auto start = std::chrono::steady_clock::now();
  pop_.Connect();
  EXPECT_EQ(pop_.MessageCount, 3);  // from LIST
  TStringList uids;
  EXPECT_FALSE(pop_.UidlAll(uids));
  EXPECT_TRUE(uids.Empty());
  std::string uid = "x";
  EXPECT_FALSE(pop_.Uidl(1, uid));
  EXPECT_EQ(uid, "");
  THeaders h;
  pop_.TopHeaders(3, h);  // from RETR
  EXPECT_EQ(h.ValueOf("Subject"), "third");
  pop_.Quit();
  // A refusal is complete at its line end: no wait ran into the time-out.
  EXPECT_LT(Seconds(start), 1.5);
  auto cmds = server_->Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "LIST"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RETR 3"), cmds.end());
}

TEST_F(POP3Scripted, FaultsEndTheOperationWithAnError) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scenario;
    const char* text;
  } cases[] = {
      {"cut off mid-RETR", {{"drop", JObj({{"RETR 2", JNum(60)}})}}, "Connection reset by peer"},
      {"reset mid-RETR", {{"reset", JObj({{"RETR 2", JNum(60)}})}}, "Connection reset by peer"},
      {"stalled past the time-out", {{"stall", JObj({{"RETR 2", "5"}})}}, "The operation timed out."},
      {"refused", {{"replies", JObj({{"RETR 2", JStr("-ERR cannot read it")}})}},
       "The server refused to send the message.\r (-ERR cannot read it)"},
      {"closed before the status line ends", {{"drop", JObj({{"RETR 2", JNum(3)}})}}, "Connection reset by peer"},
  };
  for (const auto& c : cases) {
    Scenario(c.scenario);
    pop_.Connect();
    TStringList body;
    body.Add("old");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Raised([&] { pop_.Retr(2, nullptr, body); }), c.text) << c.name;
    // Nothing of a cut-off text is handed out.
    EXPECT_TRUE(body.Empty()) << c.name;
    EXPECT_LT(Seconds(start), 4.0) << c.name;
    if (std::string(c.name) == "refused") {
      // A refusal ends only that command: the session and its deletions go on.
      EXPECT_TRUE(pop_.Socket().Connected());
      EXPECT_TRUE(pop_.Dele(1));
      pop_.Quit();
      EXPECT_TRUE(server_->WaitForLog("COMMIT uid-1"));
      continue;
    }
    EXPECT_FALSE(pop_.Socket().Connected()) << c.name;
    pop_.Quit();
  }
}

TEST_F(POP3Scripted, LostConnectionDuringLogInAndRefusedConnect) {
  Scenario({{"close_after", JStrArr({"USER"})}, {"replies", JObj({{"USER", JStr("+OK")}})}});
  // The server closes after answering USER: the loss is reported, not a hang.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "Connection reset by peer");
  EXPECT_LT(Seconds(start), 1.5);

  // A PASS refusal followed at once by the close still gives its own text.
  Scenario({{"close_after", JStrArr({"PASS"})}, {"replies", JObj({{"PASS", JStr("-ERR bad password")}})}});
  EXPECT_EQ(Raised([&] { pop_.Connect(); }),
            "The user name or password is incorrect, or another program is reading e-mail.\r (-ERR bad password)");

  // Nobody listens on the port of a stopped server.
  test::TScriptedMailServer other("pop3_scripted.py");
  other.Start();
  uint16_t port = other.Port();
  other.Process().Stop();
  pop_.Port = port;
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "Connection refused");

  pop_.Host = "no-such-host.invalid";
  EXPECT_EQ(Raised([&] { pop_.Connect(); }), "Host not found");
}

TEST_F(POP3Scripted, AReplyWithoutEndIsNotWaitedFor) {
  // Bytes keep coming, so the time-out never fires; the size ends it.
  Scenario({{"raw", JObj({{"USER", JStr("+OK " + std::string(200000, 'x'))}})}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { pop_.Connect(); }),
            "The server sent a reply far longer than any message; the connection was closed.");
  EXPECT_LT(Seconds(start), 1.5);
  EXPECT_FALSE(pop_.Socket().Connected());
  Scenario({{"raw", JObj({{"UIDL", JStr("+OK\r\n1 " + std::string(200000, 'u'))}})}});
  pop_.Connect();
  TStringList uids;
  // A listing line may be long; the listing still ends at its terminator
  // or, here, at the time-out.
  EXPECT_EQ(Raised([&] { pop_.UidlAll(uids); }), "The operation timed out.");
}

// A reply has a deadline: Timeout seconds of silence, and an overall limit
// that starts at Timeout and grows with the bytes received at the floor
// rate (1 KB/s). A server that sends a byte every 4 s never falls silent
// for 5 s, yet the wait ends within Timeout plus its bytes at the floor
// rate; QUIT's reply the same, within its own time-out. A QUIT reply that
// floods without a line end stops at the cap of a line.
TEST_F(POP3Scripted, ATrickleEndsAtTheDeadlineAndAFloodAtTheCap) {
  pop_.SetTimeout(5);
  Scenario({{"trickle", JObj({{"RETR", "4"}})}});
  pop_.Connect();
  TStringList body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { pop_.Retr(1, nullptr, body); }), "The operation timed out.");
  EXPECT_LT(Seconds(start), 5.0 + 4 / 1024.0 + 1.5);
  EXPECT_GE(Seconds(start), 4.5);

  pop_.QuitTimeout = 5;
  Scenario({{"trickle", JObj({{"QUIT", "4"}})}});
  pop_.Connect();
  start = std::chrono::steady_clock::now();
  pop_.Quit();
  EXPECT_LT(Seconds(start), 5.0 + 4 / 1024.0 + 1.5);
  EXPECT_FALSE(pop_.QuitConfirmed);
  EXPECT_EQ(pop_.Timeout, 5);

  // The cap, not the time-out (now 20 s), ends the wait, and no more than
  // the cap and one read of the socket was ever held.
  Scenario({{"flood", JObj({{"QUIT", JNum(200000000)}})}});
  pop_.QuitTimeout = 20;
  pop_.Connect();
  start = std::chrono::steady_clock::now();
  pop_.Quit();
  EXPECT_LT(Seconds(start), 10.0);
  EXPECT_FALSE(pop_.QuitConfirmed);
  EXPECT_FALSE(pop_.Socket().Connected());
  EXPECT_GT(pop_.Buffer.size(), MaxReplyLine) << "the cap ended it";
  EXPECT_LE(pop_.Buffer.size(), 2 * MaxReplyLine + TClientSocket::ReceiveChunk);
}

// A steady slow transfer that takes many times the time-out arrives: every
// byte earns its time at the floor rate.
TEST_F(POP3Scripted, ASteadySlowMessageArrives) {
  const std::string big = BigMessage(test::SteadySlowBytes());
  server_->SetScenario(JObj({{"messages", JMessages({{"uid-1", big}})},
                             {"split", JNum(512)},
                             {"split_delay", "0.25"}}));
  pop_.SetTimeout(2);
  pop_.Connect();
  TStringList body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { pop_.Retr(1, nullptr, body); }), "");
  EXPECT_GE(Seconds(start), 3 * 2.0) << "the transfer took less than three time-outs";
  // Every line of the body came.
  const size_t bodyAt = big.find("\r\n\r\n") + 4;
  EXPECT_EQ(body.Count(), static_cast<size_t>(std::count(big.begin() + bodyAt, big.end(), '\n')));
  EXPECT_EQ(std::string(70, 'a'), body[body.Count() - 1]);
  pop_.Quit();
}

TEST_F(POP3Scripted, AbortEndsTheWaitAtOnce) {
  Scenario({{"stall", JObj({{"TOP 1 1", "10"}})}});
  pop_.SetTimeout(30);
  pop_.Connect();
  TTimer t;
  t.SetInterval(200);
  t.OnTimer = [&](TTimer& tm) {
    tm.SetEnabled(false);
    pop_.SetAbort(true);
  };
  t.SetEnabled(true);
  auto start = std::chrono::steady_clock::now();
  THeaders h;
  EXPECT_EQ(Raised([&] { pop_.TopHeaders(1, h); }), "The operation was aborted manually.");
  EXPECT_LT(Seconds(start), 2.0);
}

TEST_F(POP3Scripted, QuitDoesNotWaitForAServerThatKeepsTheLine) {
  for (const char* kind : {"quit_hold", "quit_silent"}) {
    Scenario({{kind, JBool(true)}});
    pop_.QuitTimeout = 1;
    pop_.Connect();
    EXPECT_TRUE(pop_.Dele(2));
    auto start = std::chrono::steady_clock::now();
    pop_.Quit();  // never raises
    double took = Seconds(start);
    EXPECT_FALSE(pop_.Socket().Connected());
    if (std::string(kind) == "quit_hold") EXPECT_LT(took, 0.5) << kind;  // the answer is enough
    else EXPECT_GE(took, 0.9) << kind;                                   // no answer: the time-out
    EXPECT_TRUE(server_->WaitForLog("COMMIT uid-2")) << kind;
    // Quit gave the time-out back.
    EXPECT_EQ(pop_.Timeout, 2);
  }
}

TEST_F(POP3Scripted, OnlyAPositiveAnswerToQuitConfirmsTheDeletions) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Scenario;
    bool Abort;
    bool Confirmed;
  };
  const TCase cases[] = {
      {"+OK", {}, false, true},
      {"+OK, line kept open", {{"quit_hold", JBool(true)}}, false, true},
      {"-ERR", {{"quit_nocommit", JBool(true)}}, false, false},
      {"-ERR from the reply table", {{"replies", JObj({{"QUIT", JStr("-ERR not removed")}})}}, false, false},
      {"no answer", {{"quit_silent", JBool(true)}}, false, false},
      {"dropped before the answer", {{"drop", JObj({{"QUIT", JNum(0)}})}}, false, false},
      {"half a line, then dropped", {{"drop", JObj({{"QUIT", JNum(3)}})}}, false, false},
      // An abort still sends QUIT and waits for the answer.
      {"+OK after an abort", {}, true, true},
  };
  for (const TCase& c : cases) {
    Scenario(c.Scenario);
    pop_.QuitTimeout = 1;
    pop_.Connect();
    EXPECT_TRUE(pop_.Dele(2)) << c.Name;
    if (c.Abort) pop_.SetAbort(true);
    pop_.Quit();
    EXPECT_EQ(c.Confirmed, pop_.QuitConfirmed) << c.Name;
    EXPECT_FALSE(pop_.Socket().Connected()) << c.Name;
    if (c.Abort) {
      EXPECT_TRUE(server_->WaitForLog("COMMIT uid-2")) << c.Name;
    }
  }
}

TEST_F(POP3Scripted, DeleteKeepsNumbersAndCounts) {
  Scenario({{"replies", JObj({{"DELE 1", JStr("-ERR locked")}})}});
  pop_.Connect();
  EXPECT_FALSE(pop_.Dele(1));
  EXPECT_EQ(pop_.MessageCount, 3);
  EXPECT_TRUE(pop_.Dele(3));
  EXPECT_EQ(pop_.MessageCount, 2);
  EXPECT_EQ(pop_.LastNumber, 2);
  EXPECT_TRUE(pop_.Dele(2));
  EXPECT_EQ(pop_.LastNumber, 1);
  EXPECT_FALSE(pop_.Dele(2));  // already deleted
  EXPECT_EQ(pop_.ListSize(1), static_cast<int>(kMsg1.size()));
  EXPECT_EQ(pop_.ListSize(2), 0);
  std::string uid;
  EXPECT_TRUE(pop_.Uidl(1, uid));
  EXPECT_EQ(uid, "uid-1");
  pop_.Quit();
  EXPECT_TRUE(server_->WaitForLog("COMMIT uid-2 uid-3"));
}

TEST_F(POP3Scripted, EmptyMessagesAndEmptyUids) {
  server_->SetScenario(JObj({{"messages", JMessages({{"", ""}, {"u2", Lines({"Subject: x"})}})},
                             {"raw", JObj({{"UIDL 1", JStr("+OK 1\r\n")}})}}));
  pop_.Connect();
  EXPECT_EQ(pop_.MessageCount, 2);
  TStringList body;
  THeaders h;
  pop_.Retr(1, &h, body);  // a message of no lines
  EXPECT_TRUE(body.Empty());
  EXPECT_TRUE(h.Empty());
  std::string uid = "x";
  EXPECT_TRUE(pop_.Uidl(1, uid));
  EXPECT_EQ(uid, "");
  pop_.Retr(2, &h, body);
  EXPECT_EQ(h.Items(), (std::vector<std::string>{"Subject: x"}));
  EXPECT_TRUE(body.Empty());
  pop_.Quit();
}

// The listing replies, as the server sends them, against the list the
// account works with: the status line never shifts the numbers.
TEST(POP3Replies, ListingsPlaceEachValueAtItsNumber) {
  struct Case {
    const char* reply;
    std::vector<std::string> want;
  } cases[] = {
      {"+OK 3 messages\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n.\r\n", {"aaa", "bbb", "ccc"}},
      {"+OK\r\n.\r\n", {}},
      {"+OK 2 messages (320 octets)\r\n1 120\r\n2 200\r\n.\r\n", {"120", "200"}},
      // The status line looks like a listing line: it still is none.
      {"+OK 1 2\r\n1 first\r\n.\r\n", {"first"}},
      // A server that leaves out a deleted message keeps the others in place.
      {"+OK\r\n1 a\r\n3 c\r\n.\r\n", {"a", "", "c"}},
      // Broken lines are skipped.
      {"+OK\r\nnonsense\r\n2 b\r\n-1 x\r\n.\r\n", {"", "b"}},
      // Dot-stuffed values lose their stuffing dot.
      {"+OK\r\n1 ..dots\r\n.\r\n", {"..dots"}},
      {"+OK\r\n1 a  \r\n2\tb\r\n.\r\n", {"a", "b"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TPOP3::MultiLineComplete(c.reply)) << c.reply;
    TStringList lines, list;
    TPOP3::MultiLineData(c.reply, lines);
    TPOP3::NumberedValues(lines, list);
    EXPECT_EQ(list.Items(), c.want) << c.reply;
  }
}

TEST(POP3Replies, CompletenessOfMultiLineReplies) {
  struct Case {
    const char* buffer;
    bool complete;
  } cases[] = {
      {"", false},
      {"+OK", false},
      {"-ERR no UIDL", false},
      {"-ERR no UIDL\r\n", true},  // a refusal ends at its line end
      {"+OK\r\n", false},
      {"+OK\r\n.\r\n", true},
      {"+OK\r\n.\r", false},
      {"+OK\r\nline\r\n.", false},
      {"+OK\r\nline\r\n.\r\n", true},
      {"+OK\r\n..\r\n", false},  // a stuffed "." is data
      {"+OK\r\nx.\r\n", false},
      {"garbage\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TPOP3::MultiLineComplete(c.buffer), c.complete) << c.buffer;

  // Growing the buffer a byte at a time finds the terminator exactly when it
  // is whole, while each search looks at new data only.
  std::string reply = "+OK\r\n" + std::string(1000, 'x') + "\r\n.y\r\n.\r\n";
  std::string buf;
  size_t scan = 0;
  for (size_t i = 0; i < reply.size(); ++i) {
    buf += reply[i];
    EXPECT_EQ(TPOP3::MultiLineComplete(buf, &scan), i + 1 == reply.size()) << i;
  }
}

}  // namespace
}  // namespace sievra
