// The POP3 account: the check-cycle scenarios every kind shares, played over
// the scripted POP3 and SMTP servers, and the account's own roads (finding
// messages again by id, deleting and fetching from the user interface,
// sending to To and Cc, rescue, registry values).
#include "access/POP3Account.h"

#include <gtest/gtest.h>

#include <set>

#include "access/AccountList.h"
#include "access/POP.h"
#include "access/SMTP.h"
#include "rtl/Exceptions.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/MailServers.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

namespace sievra::test {
namespace {

// The two scripted servers, started once for the whole program.
class MailServerPair : public ::testing::Environment {
public:
  // A gtest global environment: both server processes start once, before any test, and the static
  // pointers give the driver and the fixtures access to them. AddGlobalTestEnvironment registers
  // it during static initialization and takes ownership of it.
  void SetUp() override {
    pop3 = new TScriptedMailServer("pop3_scripted.py");
    pop3->Start();
    smtp = new TScriptedMailServer("smtp_scripted.py");
    smtp->Start();
  }
  void TearDown() override {
    delete pop3;
    delete smtp;
  }
  static TScriptedMailServer* pop3;
  static TScriptedMailServer* smtp;
};
TScriptedMailServer* MailServerPair::pop3 = nullptr;
TScriptedMailServer* MailServerPair::smtp = nullptr;
const auto* g_servers = ::testing::AddGlobalTestEnvironment(new MailServerPair);

// The message as the server hands it out: the header, a blank line, the body, and a final CR LF.
std::string WireText(const TServerMessage& M) { return M.Header + "\r\n\r\n" + M.Body + "\r\n"; }

// The scenario driver over the scripted servers. Faults that the wire can
// play are armed as server behaviour for their check.
class TPOP3Driver : public TScenarioDriver {
public:
  // Makes the folders for account ID 1 and points the account at both local servers on their
  // ports. It uses user "me" with password "pw", which the transcripts expect as "USER me" and
  // "PASS pw", and a 3 s time-out. Resetting both scenarios also empties their logs and their
  // received mails.
  explicit TPOP3Driver(TScenarioWorld& World) : pop3_(*MailServerPair::pop3), smtp_(*MailServerPair::smtp) {
    TScenarioWorld::MakeAccountFolders(1);
    account_ = std::make_unique<TPOP3Account>();
    TPOP3Account& a = *account_;
    a.Description = "POP3";
    a.Name = "Me";
    a.Email = "me@home.example";
    a.DialUp = false;
    a.SetID(1);
    a.FilterList = &World.filters;
    a.POP3Server = "127.0.0.1";
    a.POP3Port = pop3_.Port();
    a.POP3UserName = "me";
    a.Password = ScramblePassword("pw");
    a.Timeout = 3;
    a.SMTPInfo.Server = "127.0.0.1";
    a.SMTPInfo.Port = smtp_.Port();
    pop3_.SetScenario("{}");
    smtp_.SetScenario("{}");
  }
  TPOP3Account& POP3() { return *account_; }

  void SetMailbox(const std::vector<TServerMessage>& Messages, bool GivesUids) override {
    messages_ = Messages;
    givesUids_ = GivesUids;
    WritePop();
  }
  TAccount& Account() override { return *account_; }
  // Why the wire cannot play a fault; empty when it can.
  static std::string WhyNot(const TFault& F) {
    using Op = TAccountOp;
    switch (F.Kind) {
      case TFault::NoCommit:
        if (F.Op == Op::LogoutIncoming) return {};
        break;
      case TFault::Lose:
        return "the maildrop is locked for the session: no message vanishes in the middle of one";
      case TFault::Abort:
        return "an abort during a wait always ends the POP3 or SMTP operation (\"The operation was aborted "
               "manually.\"): only aborts that fail the operation are played";
      case TFault::AbortFail:
        if (F.Op == Op::FetchHeader || F.Op == Op::DeleteMessage) return {};
        break;
      case TFault::Fail:
        switch (F.Op) {
          case Op::LogoutIncoming:
          case Op::LogoutOutgoing: return "QUIT never raises: a failed logout cannot happen for this kind";
          case Op::GetUID: return "the ids come with the listing at log-in: GetUID asks the server nothing";
          case Op::SaveKilledCopy: return "keeping a killed copy asks the server nothing";
          case Op::FindByUID:
            return "the session knows each number from its listing: FindByUID asks the server nothing";
          case Op::FetchHeader:
          case Op::FetchMessage:
          case Op::DeleteMessage:
          case Op::SendEmail: return {};
          case Op::LoginIncoming:
          case Op::LoginOutgoing:
            if (F.Call == 1) return {};
            break;
        }
        break;
    }
    return std::string("not played on the wire: a fault of kind ") + IntToStr(static_cast<int>(F.Kind)) + " at call " +
           IntToStr(F.Call) + " of " + OpName(F.Op);
  }
  bool Supports(const TFault& F) const override { return WhyNot(F).empty(); }
  void ArmFaults(const std::vector<TFault>& Faults) override { faults_ = Faults; }
  // Sync comes first, so the deletions that the previous check made final are dropped before the
  // maildrop is written again. check_ must be set before WritePop, because faults are selected by
  // their check. The SMTP faults of this check become a refusing greeting, or a 451 reply to the
  // k-th MAIL.
  void StartCheck(int Number) override {
    Sync();
    check_ = Number;
    WritePop();
    std::vector<std::pair<std::string, std::string>> smtp, replies;
    for (const TFault& f : faults_) {
      if (f.Check != check_) continue;
      if (f.Op == TAccountOp::LoginOutgoing) smtp.push_back({"greeting", JStr("554 no service")});
      // Each mail is one transaction: the k-th mail is the k-th MAIL.
      if (f.Op == TAccountOp::SendEmail) replies.push_back({"MAIL#" + IntToStr(f.Call), JStr("451 try again later")});
    }
    if (!replies.empty()) smtp.push_back({"replies", JObj(replies)});
    smtp_.WriteScenario(JObj(smtp));
    ArmAbort();
  }
  std::vector<std::string> ServerMessageIds() override {
    Sync();
    std::vector<std::string> r;
    for (const auto& m : messages_) r.push_back(m.MessageId());
    return r;
  }
  // Only the first message with that ID is removed. Rewriting the scenario gives the later
  // messages lower session numbers in the next session.
  void RemoveFromServer(const std::string& MessageId) override {
    Sync();
    for (size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].MessageId() == MessageId) {
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    WritePop();
  }
  void AddToServer(const TServerMessage& Message) override {
    Sync();
    messages_.push_back(Message);
    WritePop();
  }
  // One entry per mail sent to its To addresses (the copy to the Cc
  // addresses is a second transaction of the same mail).
  std::vector<TScriptedServer::TSent> SentMail() override {
    std::vector<TScriptedServer::TSent> r;
    for (int k = 1; smtp_.HasFile("mail-" + std::to_string(k) + ".eml"); ++k) {
      std::string eml = smtp_.File("mail-" + std::to_string(k) + ".eml");
      TStringList lines;
      lines.SetText(eml.substr(0, eml.find("\r\n\r\n")));
      UnfoldHeaderLines(lines);
      THeaders h;
      for (auto& l : lines) h.Add(l);
      TStringList to;
      for (std::string rest = h.ValueOf("To"); !rest.empty();) {
        size_t comma = rest.find(", ");
        to.Add(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 2);
      }
      TStringList env;
      env.SetText(smtp_.File("mail-" + std::to_string(k) + ".env"));
      std::set<std::string> rcpt, want;
      for (size_t i = 1; i < env.Count(); ++i) rcpt.insert(env[i].substr(env[i].find('<') + 1, env[i].rfind('>') - env[i].find('<') - 1));
      for (const auto& t : to) want.insert(ExtractEmailAddress(t));
      if (rcpt != want) continue;
      TScriptedServer::TSent s;
      s.From = h.ValueOf("From");
      s.To = to.CommaText();
      s.Subject = h.ValueOf("Subject");
      s.AutoReply = h.ValueOf("X-Sievra-AutoReply");
      r.push_back(s);
    }
    return r;
  }

private:
  TScriptedMailServer& pop3_;
  TScriptedMailServer& smtp_;
  std::unique_ptr<TPOP3Account> account_;
  std::vector<TServerMessage> messages_;
  bool givesUids_ = true;
  std::vector<TFault> faults_;
  int check_ = 1;
  // An abort of this check: the user aborts once the server has received
  // the stalled command.
  TTimer abortTimer_;
  std::string abortAt_;
  size_t abortSeen_ = 0;

  // A header fault stalls "TOP k 1" for its own call k. A delete stalls any command that starts
  // with "DELE".
  static std::string StalledCommand(const TFault& F) {
    return F.Op == TAccountOp::FetchHeader ? "TOP " + IntToStr(F.Call) + " 1" : "DELE";
  }
  size_t Received(const std::string& Command) {
    size_t n = 0;
    for (const auto& c : pop3_.Commands()) n += c.rfind(Command, 0) == 0;
    return n;
  }
  // The timer is stopped before anything else, so an abort armed for an earlier check never fires
  // in this one. The count of matching commands is taken now. Every 20 ms the handler checks
  // whether a further matching command has arrived. Only then does it disarm itself and set the
  // account's abort flag, so the abort lands while the server stalls on that command.
  void ArmAbort() {
    abortTimer_.SetEnabled(false);
    for (const TFault& f : faults_)
      if (f.Check == check_ && f.Kind == TFault::AbortFail) abortAt_ = StalledCommand(f);
    if (abortAt_.empty()) return;
    abortSeen_ = Received(abortAt_);
    abortTimer_.SetInterval(20);
    abortTimer_.OnTimer = [this](TTimer& t) {
      if (Received(abortAt_) <= abortSeen_) return;
      t.SetEnabled(false);
      abortAt_.clear();
      account_->SetAbort(true);
    };
    abortTimer_.SetEnabled(true);
  }

  // What the server made final since the last look.
  void Sync() {
    const std::string file = pop3_.Process().WorkPath("remaining.txt");
    std::string text;
    if (!ReadFileBytes(file, text)) return;
    RemoveFile(file);
    TStringList uids;
    uids.SetText(text);
    std::set<std::string> left(uids.begin(), uids.end());
    std::vector<TServerMessage> kept;
    for (const auto& m : messages_)
      if (left.count(m.Uid)) kept.push_back(m);
    messages_ = kept;
  }

  // The session number of the message the Call-th delete of a check
  // concerns: the spam of the table are killed from the last one back.
  int DeletedAt(int Call) const {
    int seen = 0;
    for (size_t i = messages_.size(); i-- > 0;) {
      const std::string name = NameOfId(messages_[i].MessageId());
      if (!name.empty() && std::string("STCEBQW").find(name[0]) != std::string::npos && ++seen == Call)
        return static_cast<int>(i) + 1;
    }
    return 0;
  }

  // The size member is written only when Size is nonzero. Without UIDs, the scenario marks UIDL as
  // missing. An AbortFail stalls its command for 10 and adds no reply. The drop list is never
  // filled here, so that member is never written.
  void WritePop() {
    std::vector<std::string> msgs;
    for (const auto& m : messages_) {
      std::vector<std::pair<std::string, std::string>> o = {{"uid", JStr(m.Uid)}, {"text", JStr(WireText(m))}};
      if (m.Size) o.push_back({"size", JNum(m.Size)});
      msgs.push_back(JObj(o));
    }
    std::vector<std::pair<std::string, std::string>> sc = {{"messages", JArr(msgs)}};
    if (!givesUids_) sc.push_back({"missing", JStrArr({"UIDL"})});
    std::vector<std::pair<std::string, std::string>> replies, drop, stall;
    for (const TFault& f : faults_) {
      if (f.Check != check_) continue;
      if (f.Kind == TFault::AbortFail) {
        stall.push_back({StalledCommand(f), "10"});
        continue;
      }
      switch (f.Op) {
        case TAccountOp::LoginIncoming: sc.push_back({"greeting", JStr("-ERR maildrop busy")}); break;
        // A message file the server cannot read: its TOP and RETR are
        // refused, as Dovecot refuses them, and the session goes on.
        case TAccountOp::FetchHeader:
          // Both the header and the text of message k are refused, so that message cannot be read
          // at all in this session.
          replies.push_back({"TOP " + IntToStr(f.Call) + " 1", JStr("-ERR Message " + IntToStr(f.Call) + " expunged.")});
          replies.push_back({"RETR " + IntToStr(f.Call), JStr("-ERR Message " + IntToStr(f.Call) + " expunged.")});
          break;
        case TAccountOp::FetchMessage:
          replies.push_back({"RETR " + IntToStr(f.Call), JStr("-ERR cannot read it")});
          break;
        case TAccountOp::DeleteMessage:
          // A refused delete is keyed to the session number that DeletedAt computes, because DELE
          // takes the number and not the ID.
          replies.push_back({"DELE " + IntToStr(DeletedAt(f.Call)), JStr("-ERR read-only maildrop")});
          break;
        // QUIT is answered, but the deletions of the session are not made final.
        case TAccountOp::LogoutIncoming: sc.push_back({"quit_nocommit", JBool(true)}); break;
        default: break;
      }
    }
    if (!replies.empty()) sc.push_back({"replies", JObj(replies)});
    if (!drop.empty()) sc.push_back({"drop", JObj(drop)});
    if (!stall.empty()) sc.push_back({"stall", JObj(stall)});
    pop3_.WriteScenario(JObj(sc));
  }
};

class POP3CheckCycle : public ::testing::TestWithParam<TScenario> {};

// Any fault that the wire cannot play skips the scenario before any world is built. On failure,
// the POP3 transcript is printed to help the reader.
TEST_P(POP3CheckCycle, Scenario) {
  for (const TFault& f : GetParam().Faults)
    if (std::string why = TPOP3Driver::WhyNot(f); !why.empty()) GTEST_SKIP() << why;
  TScenarioWorld world;
  TPOP3Driver driver(world);
  RunScenario(world, driver, GetParam());
  if (HasFailure())
    for (const auto& line : MailServerPair::pop3->Transcript()) std::cerr << "  " << line << "\n";
}

INSTANTIATE_TEST_SUITE_P(POP3, POP3CheckCycle, ::testing::ValuesIn(CheckScenarios()),
                         [](const ::testing::TestParamInfo<TScenario>& info) { return info.param.Name; });

// ---- the account's own roads ----

class POP3AccountTest : public ::testing::Test {
protected:
  // Members are initialized in declaration order: world before driver, whose constructor uses it,
  // and driver before account, which refers into it.
  TScenarioWorld world;
  TPOP3Driver driver{world};
  TPOP3Account& account = driver.POP3();
  TScriptedMailServer& pop3 = *MailServerPair::pop3;
  TScriptedMailServer& smtp = *MailServerPair::smtp;

  void SetUp() override {
    world.Settings().SaveKills = true;
    world.Settings().ActiveFilters = 254;  // text filters too
  }
  void Mailbox(const std::string& Kinds, bool Uids = true) { driver.SetMailbox(MakeMailbox(Kinds), Uids); }
  std::string OnServer() {
    std::vector<std::string> r;
    for (const auto& id : driver.ServerMessageIds()) r.push_back(NameOfId(id));
    return Joined(r);
  }
  // Fills the Inbox as a check's listing does, without filtering.
  void List() {
    account.LoginIncoming();
    account.ReadMessageList();
    account.LogoutIncoming();
  }
  std::vector<std::string> Commands() { return pop3.Commands(); }
};

// The session logs in, then lists with STAT, UIDL and LIST. It asks for one TOP per new header,
// fetches all three texts, deletes only message 2, and quits. The second check compares only its
// own last six commands.
TEST_F(POP3AccountTest, ListingAsksForEachNewHeaderOnce) {
  Mailbox("GSG");
  account.Check();
  auto cmds = Commands();
  std::vector<std::string> want = {"USER me", "PASS pw", "STAT", "UIDL", "LIST", "TOP 1 1", "TOP 2 1", "TOP 3 1",
                                   "RETR 1", "RETR 2",  "RETR 3", "DELE 2", "QUIT"};
  EXPECT_EQ(want, cmds);
  EXPECT_EQ("G1 G3", OnServer());
  // A second check knows every message: no header, no text, no deletion.
  account.Check();
  std::vector<std::string> again = {"USER me", "PASS pw", "STAT", "UIDL", "LIST", "QUIT"};
  std::vector<std::string> now = Commands();
  EXPECT_EQ(again, std::vector<std::string>(now.end() - 6, now.end()));
}

// Inbox entries 3 and 2 (G4 and G3) are found by their IDs at their new session numbers, 2 and 1.
// G2 is gone, so asking for entry 1 raises and the session still ends with QUIT.
TEST_F(POP3AccountTest, MessagesAreFoundAgainByTheirIds) {
  Mailbox("GGGG");
  List();
  ASSERT_EQ(4u, account.Inbox.Count());
  // Another program takes the first two away: the numbers shift.
  driver.RemoveFromServer("<G1@test>");
  driver.RemoveFromServer("<G2@test>");
  account.FetchMessages({3, 2});
  EXPECT_EQ("See you at noon.", account.Inbox[3]->Text.Count() ? account.Inbox[3]->Text[0] : "");
  // G4 is now message 2, G3 message 1; G2 is gone.
  auto cmds = Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RETR 2"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RETR 1"), cmds.end());
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_EQ(Raised([&] { account.FetchMessages({1}); }), "The message was not found on the server.");
  EXPECT_EQ(Commands().back(), "QUIT");
}

// The server holds S2, G3 and G5 as numbers 1 to 3. The Inbox entries S2, S4 and G5 are asked for,
// so S2 is message 1 and G5 is message 3. S4 is skipped without error, and G3 alone is left.
TEST_F(POP3AccountTest, DeleteMessagesFindsEachByIdSurvivesOneGoneAndAlwaysQuits) {
  Mailbox("GSGSG");
  List();
  ASSERT_EQ(5u, account.Inbox.Count());
  driver.RemoveFromServer("<G1@test>");  // numbers shift by one
  driver.RemoveFromServer("<S4@test>");  // already gone
  const std::string s2 = account.Inbox[1]->BasePath();
  account.DeleteMessages({1, 3, 4});
  EXPECT_EQ("G3", OnServer());
  // S2, S4 (already gone) and G5 left the Inbox with their files.
  EXPECT_EQ("G1=0 G3=0", InboxText(account));
  EXPECT_FALSE(FileExists(s2 + ".hdr"));
  EXPECT_EQ(Commands().back(), "QUIT");

  // A refused deletion does not stop the others, and QUIT still commits them.
  Mailbox("GSS");
  List();
  // The scenario is written straight to the server: entries 1 and 2 are S2 and S3. The refusal of
  // DELE 2 keeps S2, but S3 is still deleted and committed, and the error quotes the server's
  // reply.
  pop3.WriteScenario(JObj({{"messages", JMessages({{"uid-G1", WireText(MakeMessage('G', 1))},
                                                    {"uid-S2", WireText(MakeMessage('S', 2))},
                                                    {"uid-S3", WireText(MakeMessage('S', 3))}})},
                           {"replies", JObj({{"DELE 2", JStr("-ERR locked")}})}}));
  EXPECT_EQ(Raised([&] { account.DeleteMessages({1, 2}); }), "The server refused to delete the message. (-ERR locked)");
  EXPECT_TRUE(pop3.WaitForLog("COMMIT uid-S3"));
  EXPECT_EQ("G1=0 S2=0", InboxText(account));
}

// The server accepts the deletions, but it does not make them final at QUIT. The account raises,
// and it keeps every Inbox entry and its header file.
TEST_F(POP3AccountTest, DeletionsTheServerDoesNotConfirmLeaveTheInboxAsItWas) {
  Mailbox("GSS");
  List();
  pop3.WriteScenario(JObj({{"messages", JMessages({{"uid-G1", WireText(MakeMessage('G', 1))},
                                                    {"uid-S2", WireText(MakeMessage('S', 2))},
                                                    {"uid-S3", WireText(MakeMessage('S', 3))}})},
                           {"quit_nocommit", JBool(true)}}));
  EXPECT_EQ(Raised([&] { account.DeleteMessages({1, 2}); }), LoadStr(sDeletionsNotConfirmed));
  EXPECT_EQ(Commands().back(), "QUIT");
  EXPECT_EQ("G1=0 S2=0 S3=0", InboxText(account));
  for (size_t i = 0; i < account.Inbox.Count(); ++i) EXPECT_TRUE(FileExists(account.Inbox[i]->BasePath() + ".hdr"));
}

// Without UIDL, each ID is derived from a digest of the raw headers. The killed copy carries that
// ID, and the kill still reaches the right message as DELE 2.
TEST_F(POP3AccountTest, AServerWithoutIdsIsMatchedByHeaderDigests) {
  Mailbox("GSG", false);
  account.Check();
  EXPECT_EQ(2u, driver.ServerMessageIds().size());
  ASSERT_EQ(1u, account.Killed.Count());
  EXPECT_EQ(DerivedUid(TScriptedAccount::RawHeaders(MakeMessage('S', 2))), account.Killed[0]->Uid);
  // The kill found its message by the header's digest.
  auto cmds = Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "DELE 2"), cmds.end());
}

// The connection drops during the spam's text. The error is reported once, and nothing is killed,
// kept or deleted, so the server still holds all three messages.
TEST_F(POP3AccountTest, ACutOffTextIsNeverKeptOrKilled) {
  Mailbox("GSG");
  driver.ArmFaults({});
  pop3.WriteScenario(JObj({{"messages", JMessages({{"uid-G1", WireText(MakeMessage('G', 1))},
                                                    {"uid-S2", WireText(MakeMessage('S', 2))},
                                                    {"uid-G3", WireText(MakeMessage('G', 3))}})},
                           {"drop", JObj({{"RETR 2", JNum(40)}})}}));
  std::vector<std::string> errors;
  account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  account.Check();
  EXPECT_EQ(errors, std::vector<std::string>{"Connection reset by peer"});
  EXPECT_EQ(3u, driver.ServerMessageIds().size());
  EXPECT_EQ(0u, account.Killed.Count());
  EXPECT_TRUE(ListFiles(account.Killed.Folder(), "*").empty());
}

TEST_F(POP3AccountTest, AConnectionLostMidWayLeavesTheInboxAndTheServerAsTheyWere) {
  struct Case {
    const char* name;
    bool deleting;  // DeleteMessages, else FetchMessages
    const char* dropAt;
  } cases[] = {
      {"deleting, lost at the listing", true, "UIDL"},
      {"deleting, lost at the second deletion", true, "DELE 4"},
      {"fetching, lost at the listing", false, "UIDL"},
      {"fetching, lost in the second text", false, "RETR 1"},
  };
  for (const auto& c : cases) {
    Mailbox("GSGS");
    List();
    ASSERT_EQ(4u, account.Inbox.Count());
    // The deletions and fetches of the Inbox dial a connection of their own.
    account.DialUp = true;
    world.machine.Connected = false;
    world.machine.HangUps = 0;
    std::vector<std::pair<std::string, std::string>> msgs;
    for (const auto& m : MakeMailbox("GSGS")) msgs.push_back({m.Uid, WireText(m)});
    pop3.WriteScenario(JObj({{"messages", JMessages(msgs)}, {"drop", JObj({{c.dropAt, JNum(c.deleting ? 0 : 30)}})}}));
    // For deleting, the entries are S2 and S4; for fetching, they are G1 and G3.
    std::vector<int> which = c.deleting ? std::vector<int>{1, 3} : std::vector<int>{0, 2};
    EXPECT_EQ(Raised([&] { c.deleting ? account.DeleteMessages(which) : account.FetchMessages(which); }),
              "Connection reset by peer")
        << c.name;
    // No command follows the point of loss, so nothing is made final.
    EXPECT_EQ(Commands().back(), c.dropAt) << c.name;
    EXPECT_EQ(1, world.machine.HangUps) << c.name;
    // Nothing was made final on the server, and the Inbox lost nothing.
    EXPECT_EQ("G1 S2 G3 S4", OnServer()) << c.name;
    EXPECT_EQ("G1=0 S2=0 G3=0 S4=0", InboxText(account)) << c.name;
    EXPECT_FALSE(FileExists(account.Inbox[0]->BasePath() + ".txt")) << c.name;
    // The next session starts afresh and does the whole job.
    pop3.WriteScenario(JObj({{"messages", JMessages(msgs)}}));
    if (c.deleting) {
      account.DeleteMessages(which);
      EXPECT_EQ("G1 G3", OnServer()) << c.name;
      EXPECT_EQ("G1=0 G3=0", InboxText(account)) << c.name;
    } else {
      account.FetchMessages(which);
      EXPECT_TRUE(FileExists(account.Inbox[0]->BasePath() + ".txt")) << c.name;
    }
    EXPECT_EQ(Commands().back(), "QUIT") << c.name;
    account.DialUp = false;
    account.Inbox.DeleteAll();
  }
}

// A refused message is passed over, but a connection that is lost is the
// session's failure: the check ends there, with nothing more asked of the
// server and nothing made final.
TEST_F(POP3AccountTest, ALostConnectionEndsTheCheck) {
  struct Case {
    const char* name;
    const char* dropAt;
    bool uidl;
  } cases[] = {
      {"lost in the second header", "TOP 2 1", true},
      {"lost in the second header, no UIDL", "TOP 2 1", false},
      {"lost in the second text", "RETR 2", true},
  };
  // Each case resets both lists. SetMailbox keeps the driver's copy of the maildrop for OnServer,
  // and the scenario written next adds the drop on top of it.
  for (const auto& c : cases) {
    account.Inbox.DeleteAll();
    account.Killed.DeleteAll();
    std::vector<std::pair<std::string, std::string>> msgs;
    for (const auto& m : MakeMailbox("SSC")) msgs.push_back({m.Uid, WireText(m)});
    driver.SetMailbox(MakeMailbox("SSC"), c.uidl);
    std::vector<std::pair<std::string, std::string>> sc = {{"messages", JMessages(msgs)},
                                                           {"drop", JObj({{c.dropAt, JNum(20)}})}};
    if (!c.uidl) sc.push_back({"missing", JStrArr({"UIDL"})});
    pop3.WriteScenario(JObj(sc));
    std::vector<std::string> errors;
    account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    account.Check();
    EXPECT_EQ(1u, errors.size()) << c.name;
    EXPECT_EQ(c.dropAt, Commands().back()) << c.name << ": nothing asked after the loss";
    EXPECT_EQ("S1 S2 C3", OnServer()) << c.name;
    EXPECT_EQ("", Joined(KilledOnDisk(account))) << c.name;
  }
}

// Without UIDL two messages with the same header have the same id, and a
// server may give two messages one UIDL: neither is fetched, judged or
// deleted by it, so a kill can never take the other one; the check goes on
// with the rest and reports nothing.
TEST_F(POP3AccountTest, MessagesWithTheSameHeaderAreNeitherFetchedNorDeleted) {
  // a and b share one header and have different bodies. b's UID differs only when the server is
  // not meant to give both the same UIDL. Without UIDL, both IDs come from the same header digest.
  // The third message is a spam with the given number.
  auto twins = [](char Kind, int Spam, bool OneUidl = false) {
    TServerMessage a = MakeMessage(Kind, 1), b = a;
    a.Body = "Cheap viagra here.\r\nBye";
    if (!OneUidl) b.Uid += "b";
    b.Body = "See you at noon.\r\nAlice";
    return std::vector<TServerMessage>{a, b, MakeMessage('S', Spam)};
  };
  const std::string twinText = "Two messages on the server cannot be told apart; neither is fetched or deleted.";
  struct Case {
    const char* name;
    char kind;       // of the twins' header
    bool saveKills;
    bool oneUidl;    // the server gives both the same UIDL (else no UIDL at all)
    int spam;  // the number of the spam beside them
    const char* killed;
  } cases[] = {
      // The spam beside them is killed as usual.
      {"a good header", 'G', true, false, 3, "S3"},
      {"a spam header, copies kept", 'S', true, false, 4, "S4"},
      {"a spam header, no copies", 'S', false, false, 5, ""},
      {"one UIDL, a spam header, no copies", 'S', false, true, 6, ""},
      {"one UIDL, a spam header, copies kept", 'S', true, true, 7, "S7"},
  };
  // In every case, neither twin is fetched or deleted, both stay on the server, only one Inbox
  // entry shows for them, and no error is reported. The spam beside them is killed, and its copy
  // is kept only when SaveKills is set.
  for (const auto& c : cases) {
    account.Inbox.DeleteAll();
    account.Killed.DeleteAll();
    world.Settings().SaveKills = c.saveKills;
    driver.SetMailbox(twins(c.kind, c.spam, c.oneUidl), c.oneUidl);
    std::vector<std::string> errors;
    account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    account.Check();
    EXPECT_EQ(std::vector<std::string>{}, errors) << c.name;
    EXPECT_EQ(NameOf(c.kind, 1) + "=1", InboxText(account)) << c.name << ": judged by nothing";
    auto cmds = Commands();
    for (const char* never : {"RETR 1", "RETR 2", "DELE 1", "DELE 2"})
      EXPECT_EQ(0, std::count(cmds.begin(), cmds.end(), never)) << c.name << ": " << never;
    EXPECT_EQ(NameOf(c.kind, 1) + " " + NameOf(c.kind, 1), OnServer()) << c.name;
    EXPECT_EQ(c.killed, Joined(KilledOnDisk(account))) << c.name;
  }

  // From the Inbox: the twins stay, the other message goes.
  world.Settings().SaveKills = true;
  account.Inbox.DeleteAll();
  driver.SetMailbox(twins('G', 3), false);
  List();
  ASSERT_EQ(2u, account.Inbox.Count());
  EXPECT_EQ(Raised([&] { account.FetchMessages({0}); }), twinText);
  EXPECT_EQ(Raised([&] { account.DeleteMessages({0, 1}); }), twinText);
  EXPECT_EQ("G1 G1", OnServer());
  EXPECT_EQ("G1=0", InboxText(account));
  auto cmds = Commands();
  EXPECT_EQ(cmds.back(), "QUIT");
  for (const char* never : {"RETR 1", "RETR 2", "DELE 1", "DELE 2"})
    EXPECT_EQ(0, std::count(cmds.begin(), cmds.end(), never)) << never;
}

// Each transaction is MAIL, RCPT, DATA and then RSET. The second transaction carries only the Cc
// address, but the text it sends has the same To and Cc header lines.
TEST_F(POP3AccountTest, AMailToTwoAndACopyToOneGoesOutTwice) {
  smtp.SetScenario("{}");
  TEmail mail;
  mail.From = "\"Me\" <me@home.example>";
  mail.ToList.Add("abuse@spam.example");
  mail.ToList.Add("postmaster@spam.example");
  mail.CcList.Add("me@home.example");
  mail.Headers.Add("Subject: Complaint");
  mail.Text.Add("Please stop.");
  account.LoginOutgoing();
  account.SendEmail(mail);
  account.LogoutOutgoing();
  auto cmds = smtp.Commands();
  std::vector<std::string> want = {"EHLO " + account.GreetingName(), "MAIL FROM:<me@home.example>",
                                   "RCPT TO:<abuse@spam.example>", "RCPT TO:<postmaster@spam.example>",
                                   "DATA", "RSET", "MAIL FROM:<me@home.example>", "RCPT TO:<me@home.example>",
                                   "DATA", "RSET", "QUIT"};
  EXPECT_EQ(want, cmds);
  std::string eml = smtp.File("mail-2.eml");
  EXPECT_NE(eml.find("From: \"Me\" <me@home.example>\r\nTo: abuse@spam.example, postmaster@spam.example\r\n"
                     "Cc: me@home.example\r\n"),
            std::string::npos)
      << eml;
  // The lines added stay in the message.
  EXPECT_EQ("me@home.example", mail.Headers.ValueOf("Cc"));
}

// The forwarded mark is added only while the mail is sent, so the header count goes back to 3.
// Even a rescue refused at RCPT takes the mark off again.
TEST_F(POP3AccountTest, RescueSendsWithTheForwardedMarkAndTakesItOffAgain) {
  smtp.SetScenario("{}");
  TEmail mail;
  mail.From = "Alice <alice@ok.example>";
  mail.ToList.Add("Me <me@home.example>");
  mail.CcList.Add("other@home.example");
  mail.Headers.Add("From: Alice <alice@ok.example>");
  mail.Headers.Add("To: Me <me@home.example>");
  mail.Headers.Add("Subject: lunch");
  mail.Text.Add("See you.");
  account.ForwardMessage(mail);
  EXPECT_EQ(3u, mail.Headers.Count());
  EXPECT_NE(smtp.File("mail-1.eml").find("X-Sievra-Forwarded: Y " + kScenarioForwardToken + "\r\n"),
            std::string::npos);
  EXPECT_NE(smtp.File("mail-2.env").find("RCPT TO:<other@home.example>"), std::string::npos);
  // A refused rescue takes the mark off as well.
  smtp.SetScenario(JObj({{"replies", JObj({{"RCPT", JStr("550 no")}})}}));
  EXPECT_NE(Raised([&] { account.ForwardMessage(mail); }), "");
  EXPECT_EQ(3u, mail.Headers.Count());
}

// What a rescue sends comes back through the server unjudged, though it
// is spam; only the secret in its mark lets it pass.
TEST_F(POP3AccountTest, RescuedSpamComesBackAndIsNotJudgedAgain) {
  smtp.SetScenario("{}");
  TEmail mail;
  mail.From = "\"Me\" <me@home.example>";
  mail.ToList.Add("me@home.example");
  mail.Headers.Add("Message-ID: <back@test>");
  mail.Headers.Add("From: Spammer <spammer@spam.example>");
  mail.Headers.Add("Subject: SPAM offer");
  mail.Text.Add("Buy now.");
  account.ForwardMessage(mail);
  const std::string eml = smtp.File("mail-1.eml");
  const size_t end = eml.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << eml;
  // With the token the mark was made with, the spam comes back unjudged: it stays on the server
  // and in the Inbox. With any other token, it is judged and killed.
  for (const std::string& token : {kScenarioForwardToken, std::string("ffffffffffffffffffffffffffffffff")}) {
    world.Settings().ForwardToken = token;
    TServerMessage back;
    back.Uid = "uid-back-" + token;
    back.Header = eml.substr(0, end);
    back.Body = "Buy now.";
    driver.SetMailbox({back}, true);
    account.Check();
    const bool ours = token == kScenarioForwardToken;
    EXPECT_EQ(ours ? "back" : "", OnServer()) << token;
    EXPECT_EQ(ours ? 1u : 0u, account.Inbox.Count()) << token;
    EXPECT_EQ(ours ? 0u : 1u, account.Killed.Count()) << token;
  }
}

// Spaces, quotes, punctuation and control bytes are dropped from the computer name. When nothing
// is left, the domain of the email address is used, and without a domain, localhost. ComputerName
// is replaced by a lambda without captures, which is why the name sits in a static. The original
// is put back at the end.
TEST_F(POP3AccountTest, GreetingNames) {
  struct Case {
    const char* computer;
    const char* email;
    const char* want;
  } cases[] = {
      {"WORKSTATION", "me@home.example", "WORKSTATION"},
      {" My \"Box\"!~ ", "me@home.example", "MyBox"},
      {"pc'\x7f", "me@home.example", "pc"},
      {"", "me@home.example", "home.example"},
      {" !~", "me@home.example", "home.example"},
      {"", "nobody", "localhost"},
  };
  auto saved = TPOP3Account::ComputerName;
  for (const auto& c : cases) {
    static std::string name;
    name = c.computer;
    TPOP3Account::ComputerName = [] { return name; };
    account.Email = c.email;
    EXPECT_EQ(c.want, account.GreetingName()) << c.computer;
  }
  TPOP3Account::ComputerName = saved;
}

// Type is written as 1, and the SMTP password is stored scrambled. Loading the values into a fresh
// account restores the server settings and the SPA flag. ExpandVariables matches variable names
// regardless of case. An account made by the kind registry gets the defaults: a 60 s time-out and
// port 110.
TEST_F(POP3AccountTest, RegistryValuesAndVariables) {
  account.POP3Server = "pop.example.org";
  account.POP3UserName = "ann";
  account.POP3Port = 1110;
  account.Timeout = 30;
  account.SPA = true;
  account.SMTPInfo.Server = "smtp.example.org";
  account.SMTPInfo.AuthPass = "x";
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(AccountsKey, true));
  account.SaveToRegistry(reg);
  EXPECT_EQ("pop.example.org", reg.ReadString("POP3Server"));
  EXPECT_EQ(1110, reg.ReadInteger("POP3Port"));
  EXPECT_EQ(1, reg.ReadInteger("Type"));
  EXPECT_EQ(ScramblePassword("x"), reg.ReadString("SMTPAuthPass"));
  TPOP3Account back;
  back.LoadFromRegistry(reg);
  EXPECT_EQ("pop.example.org", back.POP3Server);
  EXPECT_EQ("ann", back.POP3UserName);
  EXPECT_EQ(1110, back.POP3Port);
  EXPECT_EQ(30, back.Timeout);
  EXPECT_TRUE(back.SPA);
  EXPECT_EQ("smtp.example.org", back.SMTPInfo.Server);
  EXPECT_EQ(4, back.VariableCount());
  EXPECT_EQ("%POP3", back.VariableName(3));
  EXPECT_EQ("smtp.example.org", back.VariableValue(4));
  EXPECT_EQ("Server pop.example.org for me@home.example",
            account.ExpandVariables("Server %pop3 for %EMAIL"));
  TAccountKinds kinds;
  RegisterPOP3Account(kinds);
  auto made = kinds.Create(1);
  ASSERT_TRUE(made);
  EXPECT_EQ(atPOP3, made->AccountType);
  EXPECT_EQ(60, static_cast<TPOP3Account&>(*made).Timeout);
  EXPECT_EQ(110, static_cast<TPOP3Account&>(*made).POP3Port);
}

// The server stalls on the first header for 10 s, and the time-out is 30 s. The abort set after
// 300 ms must end the check within 3 s with the manual-abort error, leaving nothing in the Inbox.
TEST_F(POP3AccountTest, AbortReachesTheWaitingClient) {
  Mailbox("GGG");
  pop3.WriteScenario(JObj({{"messages", JMessages({{"uid-G1", WireText(MakeMessage('G', 1))}})},
                           {"stall", JObj({{"TOP 1 1", "10"}})}}));
  account.Timeout = 30;
  TTimer t;
  t.SetInterval(300);
  t.OnTimer = [&](TTimer& tm) {
    tm.SetEnabled(false);
    account.SetAbort(true);
  };
  t.SetEnabled(true);
  std::vector<std::string> errors;
  account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  auto start = std::chrono::steady_clock::now();
  account.Check();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
  EXPECT_EQ(errors, std::vector<std::string>{"The operation was aborted manually."});
  EXPECT_EQ(0u, account.Inbox.Count());
}

}  // namespace
}  // namespace sievra::test
