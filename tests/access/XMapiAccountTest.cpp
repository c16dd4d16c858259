// The Extended MAPI account over a store in memory: the scenario table of
// the check cycle, then the kind's own roads: log-on failures and their
// texts, the listing of Internet senders only, every message found by its
// record key while the listing changes order, the ".msg" copies and their
// restore, damaged copies, copies that cannot be made, the RTF and plain
// bodies, the Outbox, the address collection and the registry values.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/AccountKinds.h"
#include "access/XMapiAccount.h"
#include "core/Base64.h"
#include "core/SvcString.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/XMapiMemoryStore.h"
#include "tests/access/XMapiScenarioRules.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::At;
using test::Raised;
using test::CheckScenarios;
using test::Joined;
using test::MakeMailbox;
using test::NameOfId;
using test::TFault;
using test::TMapiCall;
using test::TMapiData;
using test::TMapiFault;
using test::TMemoryStoreInstalled;
using test::TScenario;
using test::TScenarioDriver;
using test::TScenarioWorld;
using test::TScriptedServer;
using test::TServerMessage;
using Op = test::TAccountOp;

// Gives the store the header followed by the blank line that ends it, as transport headers are
// kept; the body goes to the store separately. The four characters added here are cut off again
// when a Lose fault looks for its message by Message-ID.
std::string TransportText(const TServerMessage& M) { return M.Header + "\r\n\r\n"; }

// Drives the shared check scenarios against the in-memory store: the table's faults become
// numbered faults of store calls, and the store's inbox and submitted mails stand for the server
// and the outgoing side.
class TXMapiDriver : public TScenarioDriver {
public:
  // data is declared before installed_, so it is already built when the store is installed over
  // it; the account is made only after that, and the store is then told which account it serves.
  explicit TXMapiDriver(TScenarioWorld& World) : installed_(data) {
    account_ = test::ScenarioXMapiAccount(World);
    data.Account = account_.get();
  }
  TMapiData data;
  TXMapiAccount& XMapi() { return *account_; }

  // Replaces the whole inbox; the second argument is not needed by this store.
  void SetMailbox(const std::vector<TServerMessage>& Messages, bool) override {
    data.Inbox.clear();
    for (const auto& m : Messages) AddToServer(m);
  }
  TAccount& Account() override { return *account_; }

  // A fault is played only when the shared rules give no reason against it.
  bool Supports(const TFault& F) const override { return test::XMapiWhyNot(F).empty(); }
  void ArmFaults(const std::vector<TFault>& Faults) override { faults_ = Faults; }
  // Runs before each check of a scenario: counts and armed faults are reset here, so each fault's
  // number counts calls within that check alone.
  void StartCheck(int Number) override {
    data.ResetCalls();
    data.Faults.clear();
    // Only the faults of this check are turned into store faults; operations with no store call
    // behind them are dropped.
    for (const TFault& f : faults_) {
      if (f.Check != Number) continue;
      TMapiFault m;
      m.Number = f.Call;
      switch (f.Op) {
        case Op::LoginIncoming: m.Call = TMapiCall::Logon; break;
        // The check's own log-on comes first, so the outgoing session's n-th log-on is Logon call
        // n+1 of the check; log-off below is numbered the same way.
        case Op::LoginOutgoing: m.Call = TMapiCall::Logon; m.Number = f.Call + 1; break;
        case Op::LogoutIncoming: m.Call = TMapiCall::Logoff; break;
        case Op::LogoutOutgoing: m.Call = TMapiCall::Logoff; m.Number = f.Call + 1; break;
        case Op::FetchHeader: m.Call = TMapiCall::TransportHeaders; break;
        case Op::FetchMessage: m.Call = TMapiCall::Body; break;
        case Op::SaveKilledCopy: m.Call = TMapiCall::SaveCopy; break;
        case Op::DeleteMessage: m.Call = TMapiCall::Delete; break;
        case Op::SendEmail: m.Call = TMapiCall::Submit; break;
        default: continue;
      }
      // NoCommit arms nothing in the store and is left out of the list.
      switch (f.Kind) {
        case TFault::Fail: m.Kind = TMapiFault::Fail; break;
        case TFault::Abort: m.Kind = TMapiFault::Abort; break;
        case TFault::AbortFail: m.Kind = TMapiFault::AbortFail; break;
        case TFault::Lose:
          m.Kind = TMapiFault::Lose;
          // Finds the entry to lose by comparing Message-IDs: with headers "Message-ID:
          // <a@b>\r\n\r\n", the last four characters are cut and the Message-ID of what is left is
          // compared; if no entry matches, LoseEntryID keeps its default.
          for (const auto& msg : data.Inbox)
            if (test::TServerMessage{"", msg.Headers.substr(0, msg.Headers.size() - 4)}.MessageId() == f.LoseId)
              m.LoseEntryID = msg.EntryID;
          break;
        case TFault::NoCommit: continue;
      }
      data.Faults.push_back(m);
    }
  }
  // Message-IDs in the store's current inbox order, which is the server state the scenarios
  // compare.
  std::vector<std::string> ServerMessageIds() override {
    std::vector<std::string> r;
    for (const auto& m : data.Inbox) r.push_back(MessageIdOf(m));
    return r;
  }
  // Removes the first entry with that Message-ID only and returns at once, before removing could
  // disturb the loop over the inbox.
  void RemoveFromServer(const std::string& MessageId) override {
    for (const auto& m : data.Inbox)
      if (MessageIdOf(m) == MessageId) {
        data.Remove(m.EntryID);
        return;
      }
  }
  // A size or read mark given by the scenario overrides what the store would take by itself; bit 1
  // of Flags is what the account reports as read.
  void AddToServer(const TServerMessage& M) override {
    auto& m = data.Add(TransportText(M), M.Body);
    if (M.Size) m.Size = M.Size;
    if (M.Read) m.Flags |= 1;
  }
  // Builds the outgoing mails from what was submitted: From as quoted name and address, To from
  // the recipients of type To only (Cc is not counted), and the auto-reply mark from the Internet
  // headers, matched without regard to case.
  std::vector<TScriptedServer::TSent> SentMail() override {
    std::vector<TScriptedServer::TSent> r;
    for (const auto& m : data.Submitted) {
      TScriptedServer::TSent s;
      s.From = "\"" + m.SenderName + "\" <" + m.SenderAddress + ">";
      TStringList to;
      for (const auto& rc : m.Recipients)
        if (rc.Type == mrTo) to.Add(rc.Address);
      s.To = to.CommaText();
      s.Subject = m.Subject;
      for (const auto& [name, value] : m.InternetHeaders)
        if (SameText(name, hnAutoReply)) s.AutoReply = value;
      r.push_back(s);
    }
    return r;
  }
  static std::string MessageIdOf(const test::TMapiMessage& M) { return test::TransportMessageId(M.Headers); }

private:
  TMemoryStoreInstalled installed_;
  std::unique_ptr<TXMapiAccount> account_;
  std::vector<TFault> faults_;
};

class XMapiCheckCycle : public ::testing::TestWithParam<TScenario> {};

// Skips what the shared rules cannot play here, runs the scenario, then asks that every session
// was closed; on failure the store's call log is printed to help read the failure.
TEST_P(XMapiCheckCycle, Scenario) {
  TScenario scenario = GetParam();
  // The key is built with an explicit length of six, so every byte of it, the zero byte included,
  // reaches the skip rules.
  if (std::string why = test::XMapiSkipReason(scenario, std::string("\x01\x00rk-2", 6)); !why.empty()) GTEST_SKIP() << why;
  TScenarioWorld world;
  TXMapiDriver driver(world);
  test::RunScenario(world, driver, scenario);
  EXPECT_EQ(0, driver.data.OpenSessions) << "every session is closed";
  if (HasFailure())
    for (const auto& line : driver.data.Log) std::cerr << "  " << line << "\n";
}

// Each instance is named after its scenario, so a failure names the table row.
INSTANTIATE_TEST_SUITE_P(XMapi, XMapiCheckCycle, ::testing::ValuesIn(CheckScenarios()),
                         [](const ::testing::TestParamInfo<TScenario>& info) { return info.param.Name; });

// ---- the kind's own roads ----

class XMapiAccountTest : public ::testing::Test {
protected:
  // Declaration order matters: the driver needs the world, and a and data refer into the driver,
  // so they must come after it.
  TScenarioWorld world;
  TXMapiDriver driver{world};
  TXMapiAccount& a = driver.XMapi();
  TMapiData& data = driver.data;
  std::vector<std::string> errors;

  // From here on, the error texts a check reports are gathered into errors, which the tests read
  // after Check.
  void SetUp() override { test::WatchXMapiChecks(world, a, errors); }
  void Mailbox(const std::string& Kinds) { driver.SetMailbox(MakeMailbox(Kinds), true); }
  // The messages still in the store, named by letter and position as the mailbox string made them,
  // e.g. "G1 S2".
  std::string Server() {
    std::vector<std::string> r;
    for (const auto& id : driver.ServerMessageIds()) r.push_back(NameOfId(id));
    return Joined(r);
  }
  std::string Killed() { return Joined(test::KilledOnDisk(a)); }
};

// The factory must give the MAPI kind for its type, with its own type and its type name.
TEST_F(XMapiAccountTest, KindIsMadeByTheFactory) {
  TAccountKinds kinds;
  RegisterAccountKinds(kinds);
  auto made = kinds.Create(atXMapi);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<TXMapiAccount*>(made.get()), nullptr);
  EXPECT_EQ(made->AccountType, atXMapi);
  std::string name;
  made->TypeName(name);
  EXPECT_EQ(name, "MAPI");
}

// Each case installs a fresh store for its iteration, so the driver's store is left untouched;
// sessions counts the log-ons the store saw, which is 1 only when the log-on succeeded and the
// inbox then failed to open.
TEST_F(XMapiAccountTest, LogOnFailuresAndTheirTexts) {
  struct C {
    const char* name;
    std::function<void(TMapiData&)> set;
    std::string text;
    int sessions;  // log-ons the store saw
  } cases[] = {
      {"library missing", [](TMapiData& d) { d.Available = false; }, "Unable to initialize MAPI.", 0},
      {"initialise fails", [](TMapiData& d) { d.InitializeResult = 0x80040111; },
       "Unable to initialize MAPI.\r\nError code 80040111", 0},
      {"log-on refused",
       [](TMapiData& d) { d.Faults.push_back({TMapiCall::Logon, 1, TMapiFault::Fail, XMAPI_E_LOGON_FAILED}); },
       "The program was not allowed to log on to the account.", 0},
      {"inbox does not open",
       [](TMapiData& d) { d.Faults.push_back({TMapiCall::ListInbox, 1, TMapiFault::Fail, XMAPI_E_NOT_FOUND}); },
       "The program was not allowed to log on to the account.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMapiData fresh;
    TMemoryStoreInstalled installed(fresh);
    fresh.Add("Message-ID: <x@y>\r\n\r\n", "body");
    c.set(fresh);
    // Whatever step fails, the account ends logged off, with no store, and with every session
    // given back.
    EXPECT_EQ(Raised([&] { a.LoginIncoming(); }), c.text);
    EXPECT_FALSE(a.LoggedOn);
    EXPECT_EQ(a.Store(), nullptr);
    EXPECT_EQ(fresh.Sessions, c.sessions);
    EXPECT_EQ(fresh.OpenSessions, 0) << "a failed log-on gives its session back";
  }
}

// With no store factory at all the log-on fails as if the library were missing, and a full check
// reports that text exactly once.
TEST_F(XMapiAccountTest, MissingLibraryWithoutAnyStoreInstalled) {
  SetXMapiStoreFactory(nullptr);
  EXPECT_EQ(Raised([&] { a.LoginIncoming(); }), "Unable to initialize MAPI.");
  a.Check();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unable to initialize MAPI.");
}

// Codes without a text of their own fall back to the generic MAPI text; each text ends with the
// code in eight hex digits.
TEST_F(XMapiAccountTest, ErrorTexts) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0x8007000E, "There was insufficient memory. Error code 8007000E"},
      {0x80070005, "Access was denied. Error code 80070005"},
      {0x8004010D, "There was insufficient disk space. Error code 8004010D"},
      {0x8004010F, "The message could not be found. Error code 8004010F"},
      {0x80040111, "The program was not allowed to log on to the account. Error code 80040111"},
      {0x80040120, "A password change is required. Error code 80040120"},
      {0x80040121, "The password has expired. Error code 80040121"},
      {0x80040401, "The operation timed out. Error code 80040401"},
      {0x80040119, "A MAPI error occurred. Error code 80040119"},
      {0x80004005, "A MAPI error occurred. Error code 80004005"},
      {0x8004011B, "A MAPI error occurred. Error code 8004011B"},
  };
  for (const auto& [r, text] : cases) EXPECT_EQ(XMapiErrorText(r), text);
  // With an extended error the object's own text replaces the generic one; here the spaces around
  // " The server is down. " end up as one space before the code.
  EXPECT_EQ(XMapiErrorText(XMAPI_E_EXTENDED_ERROR, " The server is down. "), "The server is down. Error code 80040119");
  EXPECT_EQ(EXMapiError(XMAPI_E_EXTENDED_ERROR, "Quota").what(), std::string("Quota Error code 80040119"));
}

// The first delete fails, so S2 stays on the server and the error carries the object's text and
// the code.
TEST_F(XMapiAccountTest, DeleteFailureRaisesTheObjectsOwnText) {
  Mailbox("GS");
  data.Faults.push_back({TMapiCall::Delete, 1, TMapiFault::Fail, XMAPI_E_EXTENDED_ERROR, "Mailbox is read-only"});
  a.Check();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Mailbox is read-only Error code 80040119");
  EXPECT_EQ(Server(), "G1 S2");
}

// The header is the text before the first "\n\r\n", so it keeps a lone "\r": "A: 1\r\nB:
// 2\r\n\r\nbody" gives "A: 1\r\nB: 2\r". Text with no blank line is all header.
TEST_F(XMapiAccountTest, HeaderPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nB: 2\r"},
      {"A: 1\r\nB: 2", "A: 1\r\nB: 2"},  // no empty line: all header
      {"A: 1\r\n", "A: 1\r\n"},
      {"\r\n\r\nbody", "\r"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TXMapiAccount::HeaderPart(in), out);
}

// The Subject line after the blank line belongs to the body and must not be read as a header.
TEST_F(XMapiAccountTest, TransportHeadersBecomeTheMessagesHeader) {
  const std::string key = data.Add("Message-ID: <h@test>\r\nSubject: =?iso-8859-1?q?caf=E9?=\r\nX-Long: a\r\n b\r\n"
                     "MIME-Version: 1.0\r\n\r\nBody line\r\nSubject: not a header",
                     "x")
                              .RecordKey;
  data.Add("Message-ID: <no-blank-line@test>\r\nSubject: all header", "y");
  auto& none = data.Add("", "z");
  none.HasHeaders = false;
  ASSERT_EQ(a.LoginIncoming(), 0);
  auto e = a.FetchHeader(1, "");
  ASSERT_NE(e, nullptr);
  // The encoded word is decoded and the folded X-Long is unfolded; four headers are counted, so
  // the body's Subject line is not among them.
  EXPECT_EQ(e->Subject, "caf\xE9");
  EXPECT_EQ(e->Headers.ValueOf("X-Long"), "a b");
  EXPECT_EQ(e->Headers.Count(), 4u);
  // The UID is the Base64 form of the store's record key.
  EXPECT_EQ(e->Uid, TBase64().EncodeString(key));
  auto f = a.FetchHeader(2, "");
  EXPECT_EQ(f->Subject, "all header");
  // A message with no transport headers still gives an entry, with empty headers; numbers outside
  // 1..3 give none.
  auto g = a.FetchHeader(3, "");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->Headers.Empty());
  EXPECT_EQ(a.FetchHeader(4, ""), nullptr);
  EXPECT_EQ(a.FetchHeader(0, ""), nullptr);
  a.LogoutIncoming();
}

// The middle message has a non-Internet sender: it is neither listed nor judged, so it stays on
// the server, and the UID and size arrays hold two entries.
TEST_F(XMapiAccountTest, OnlyInternetSendersAreListed) {
  Mailbox("GSG");
  data.Inbox[1].SenderAddrType = "EX";
  a.Check();
  EXPECT_EQ(test::InboxText(a), "G1=1 G3=1");
  EXPECT_EQ(Server(), "G1 S2 G3");
  ASSERT_EQ(a.LoginIncoming(), 0);
  EXPECT_EQ(a.UIDList.Count(), 2u);
  EXPECT_EQ(a.Sizes.size(), 2u);
  a.LogoutIncoming();
}

// The arrays are indexed by listing position and are emptied at log-off; the check copies the read
// mark and the size into each inbox entry.
TEST_F(XMapiAccountTest, ReadFlagsSizesAndArraysFollowTheListing) {
  Mailbox("GG");
  data.Inbox[0].Flags = 1;
  data.Inbox[1].Size = 4321;
  ASSERT_EQ(a.LoginIncoming(), 0);
  EXPECT_EQ(a.ReadFlags, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(a.Sizes[1], 4321);
  a.LogoutIncoming();
  EXPECT_TRUE(a.ReadFlags.empty() && a.Sizes.empty() && a.ForwardedFlags.empty());
  a.Check();
  ASSERT_EQ(a.Inbox.Count(), 2u);
  EXPECT_TRUE(a.Inbox[0]->Read);
  EXPECT_FALSE(a.Inbox[1]->Read);
  EXPECT_EQ(a.Inbox[1]->Size, 4321);
}

// The listing changes order between readings: each operation still finds
// its own message.
TEST_F(XMapiAccountTest, EveryMessageIsFoundByItsRecordKey) {
  // With Shuffle the store changes its listing order between readings; spam is killed from the
  // last message back, so the killed copies come in the order S6 S4 S2.
  Mailbox("GSGSGSGG");
  data.Shuffle = true;
  a.Check();
  EXPECT_EQ(Server(), "G1 G3 G5 G7 G8");
  EXPECT_EQ(Killed(), "S6 S4 S2");
  EXPECT_TRUE(errors.empty());
}

TEST_F(XMapiAccountTest, AMessageNoLongerListedIsNeitherDeletedNorCountedKilled) {
  Mailbox("GS");
  // The message list is read while logged on, so the inbox entries hold the record keys from
  // before S2 is removed.
  ASSERT_EQ(a.LoginIncoming(), 0);
  a.ReadMessageList();
  ASSERT_EQ(a.Inbox.Count(), 2u);
  // Someone else deletes S2: the store has it no more.
  const std::string gone = data.Inbox[1].EntryID;
  data.Remove(gone);
  EXPECT_EQ(Raised([&] { a.DeleteMessage(1, 2); }), "The message could not be found. Error code 8004010F");
  // A key the listing does not hold: nothing is asked of the store.
  const int deletes = data.Calls[TMapiCall::Delete];
  a.Inbox[1]->Uid = "not listed";
  EXPECT_EQ(Raised([&] { a.DeleteMessage(1, 2); }), "The message was not found on the server.");
  EXPECT_EQ(data.Calls[TMapiCall::Delete], deletes);
  // FindByUID takes an inbox index and gives the listing number: index 0 (G1) gives 1, while the
  // changed UID at index 1 throws.
  EXPECT_THROW(a.FindByUID(1), TNoMessageException);
  EXPECT_EQ(a.FindByUID(0), 1);
  EXPECT_EQ(Server(), "G1");
  a.LogoutIncoming();
}

// Text filters on (the default), so every new message's body is read: the
// twins are neither read, judged nor deleted, and the spam beside them is
// killed as always.
TEST_F(XMapiAccountTest, TwoMessagesWithOneRecordKeyAreLeftAlone) {
  // The text filter bit must be set for this test, so that each new message's body is read.
  ASSERT_TRUE((world.Settings().ActiveFilters >> ftText) & 1);
  Mailbox("SSS");
  // S1 and S2 now share a record key, so neither can be told apart from the other; only S3 is
  // killed and is the one entry left.
  data.Inbox[1].RecordKey = data.Inbox[0].RecordKey;
  a.Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ(Server(), "S1 S2");
  EXPECT_EQ(Killed(), "S3");
  ASSERT_EQ(a.Inbox.Count(), 1u);
  EXPECT_EQ(a.Inbox[0]->Status, esChecked);
}

TEST_F(XMapiAccountTest, MessageGoneBeforeItsHeaderIsLeftOutAndTheRestJudged) {
  Mailbox("GSS");
  // The second header request finds nothing: that message is left out without an error, while the
  // others are still judged.
  data.Faults.push_back({TMapiCall::TransportHeaders, 2, TMapiFault::NotFound});
  a.Check();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Server(), "G1 S2");
  EXPECT_EQ(Killed(), "S3");
}

// A killed message leaves a .msg copy in the killed folder; its path is in the entry's attachment
// header.
TEST_F(XMapiAccountTest, KilledCopiesAreMsgFilesThatComeBackAndStay) {
  Mailbox("GSG");
  const std::string killedKey = data.Inbox[1].RecordKey;
  a.Check();
  ASSERT_EQ(Server(), "G1 G3");
  ASSERT_EQ(a.Killed.Count(), 1u);
  TEmail& k = *a.Killed[0];
  k.ReloadHeaders();
  const std::string path = k.Headers.ValueOf(hnAttachment);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ExtractFileExt(path), ".msg");
  EXPECT_EQ(ExtractFilePath(path), IncludeTrailingPathDelimiter(a.Killed.Folder()));
  EXPECT_TRUE(FileExists(path));
  // Restoring adds the message again, marked as forwarded and with a new record key, closes its
  // session, and keeps the file.
  a.RestoreMessage(k);
  EXPECT_EQ(data.OpenSessions, 0);
  EXPECT_EQ(Server(), "G1 G3 S2");
  EXPECT_TRUE(data.Inbox.back().Forwarded);
  EXPECT_NE(data.Inbox.back().RecordKey, killedKey) << "a restored message gets a fresh record key";
  EXPECT_TRUE(FileExists(path)) << "the copy stays until the user deletes it";
  // The next check lets the restored message through.
  errors.clear();
  a.Check();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Server(), "G1 G3 S2");
  EXPECT_EQ(test::InboxText(a), "G1=1 G3=1 S2=1");
  // Deleting the killed message deletes its copy.
  a.Killed[0]->ReloadHeaders();
  a.Killed.DeleteMany({0}, true);
  EXPECT_FALSE(FileExists(path));
}

// Each damaged content must fail the restore with its own text, leave the file unchanged and add
// nothing to the store.
TEST_F(XMapiAccountTest, DamagedCopiesGiveTheirTextAndLoseNothing) {
  Mailbox("S");
  a.Check();
  ASSERT_EQ(a.Killed.Count(), 1u);
  TEmail& k = *a.Killed[0];
  k.ReloadHeaders();
  const std::string path = k.Headers.ValueOf(hnAttachment);
  std::string good;
  ASSERT_TRUE(ReadFileBytes(path, good));
  struct C {
    std::string content;
    std::string text;
  } cases[] = {
      {"not a compound file at all", "Unable to restore the message file."},
      {"", "Unable to restore the message file."},
      {std::string(test::kFakeMsgMagic) + "zz\n", "A MAPI error occurred. Error code 8004011B"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileBytes(path, c.content));
    EXPECT_EQ(Raised([&] { a.RestoreMessage(k); }), c.text);
    std::string now;
    ASSERT_TRUE(ReadFileBytes(path, now));
    EXPECT_EQ(now, c.content) << "the file is left as it was";
    EXPECT_EQ(Server(), "");
    EXPECT_EQ(data.OpenSessions, 0);
  }
  // A missing file, and an entry with no attachment header, both give the restore text; the killed
  // entry stays either way.
  ASSERT_TRUE(RemoveFile(path));
  EXPECT_EQ(Raised([&] { a.RestoreMessage(k); }), "Unable to restore the message file.");
  TEmail bare;
  EXPECT_EQ(Raised([&] { a.RestoreMessage(bare); }), "Unable to restore the message file.");
  EXPECT_EQ(a.Killed.Count(), 1u);
}

TEST_F(XMapiAccountTest, CopyThatCannotBeMadeLeavesOnlyThatMessage) {
  struct C {
    const char* name;
    TMapiFault fault;
  } cases[] = {
      {"cannot be opened", {TMapiCall::SaveCopy, 1, TMapiFault::NotFound}},
      {"storage fails", {TMapiCall::SaveCopy, 1, TMapiFault::Fail, XMAPI_E_NOT_ENOUGH_DISK}},
  };
  // Each case starts from an empty killed folder, with no errors and reset counts, so the single
  // fault hits the first save of a copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox("SGS");
    a.Killed.DeleteAll();
    for (const auto& f : ListFiles(a.Killed.Folder(), "*.msg")) RemoveFile(JoinPath(a.Killed.Folder(), f));
    errors.clear();
    data.Faults = {c.fault};
    data.ResetCalls();
    a.Check();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "An error occurred while trying to save a copy of a message.");
    // S3 is judged first: it stays; S1 is still killed.
    EXPECT_EQ(Server(), "G2 S3");
    EXPECT_EQ(Killed(), "S1");
    EXPECT_EQ(ListFiles(a.Killed.Folder(), "*.msg").size(), 1u);
  }
}

// The next free file name is taken beforehand: the copy must go to another name and leave the
// existing file as it was.
TEST_F(XMapiAccountTest, AnExistingMsgFileIsNeverWrittenOver) {
  Mailbox("S");
  const std::string next = a.Killed.NextFileName() + ".msg";
  ASSERT_TRUE(WriteFileBytes(next, "someone else's"));
  a.Check();
  ASSERT_TRUE(errors.empty()) << errors[0];
  std::string kept;
  ASSERT_TRUE(ReadFileBytes(next, kept));
  EXPECT_EQ(kept, "someone else's");
  a.Killed[0]->ReloadHeaders();
  const std::string path = a.Killed[0]->Headers.ValueOf(hnAttachment);
  EXPECT_NE(path, next);
  EXPECT_TRUE(FileExists(path));
}

// RTF is preferred and turned into text lines, with the HTML type when it was made from HTML;
// empty RTF falls back to the plain body; every text ends with CRLF and has no transfer encoding
// left.
TEST_F(XMapiAccountTest, BodiesFromRtfOrPlainText) {
  struct C {
    const char* name;
    bool hasRtf;
    std::string rtf;
    bool hasPlain;
    std::string plain;
    std::string text;
    std::string type;
  } cases[] = {
      {"rtf", true, "{\\rtf1{\\fonttbl\\f0 Arial;}Hello\\par World}", true, "plain", "Hello\r\nWorld\r\n",
       "text/plain"},
      {"rtf from html", true, "{\\rtf1\\fromhtml1 <p>Hi</p>}", true, "plain", "<p>Hi</p>\r\n", "text/html"},
      {"rtf empty", true, "{\\rtf1{\\info x}}", true, "the plain one", "the plain one\r\n", "text/plain"},
      {"plain only", false, "", true, "line 1\r\nline 2", "line 1\r\nline 2\r\n", "text/plain"},
      {"nothing", false, "", false, "", "", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data.Inbox.clear();
    auto& m = data.Add("Message-ID: <b@test>\r\nContent-Type: multipart/alternative; boundary=x\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n",
                       c.plain);
    m.HasRtf = c.hasRtf;
    m.Rtf = c.rtf;
    m.HasPlain = c.hasPlain;
    ASSERT_EQ(a.LoginIncoming(), 0);
    // Only the one fetched header is put in the inbox, so FetchMessage's inbox index 0 and listing
    // number 1 both point to it.
    a.Inbox.Clear();
    a.Inbox.Add(a.FetchHeader(1, ""));
    a.FetchMessage(0, 1);
    TEmail& e = *a.Inbox[0];
    EXPECT_EQ(e.Text.Text(), c.text);
    EXPECT_EQ(e.Headers.ValueOf("Content-Type"), c.type);
    EXPECT_FALSE(e.Headers.Exists("Content-Transfer-Encoding"));
    EXPECT_TRUE(e.TextLoaded);
    a.LogoutIncoming();
  }
}

// Inbox indexes 1, 3 and 4 are G2, G4 and G5; under Shuffle they must still be found by record
// key, and all in one session that is closed again.
TEST_F(XMapiAccountTest, DeletingSeveralFromTheUserInterfaceDeletesExactlyThose) {
  Mailbox("GGGGG");
  a.Check();
  ASSERT_EQ(a.Inbox.Count(), 5u);
  data.Shuffle = true;
  a.DeleteMessages({1, 3, 4});
  EXPECT_EQ(Server(), "G1 G3");
  EXPECT_EQ(test::InboxText(a), "G1=1 G3=1");
  EXPECT_EQ(data.OpenSessions, 0);
}

TEST_F(XMapiAccountTest, FetchingSeveralFromTheUserInterface) {
  Mailbox("GG");
  // Clearing the text filter bit keeps the check from reading bodies, so FetchMessages is what
  // loads them.
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);
  a.Check();
  ASSERT_EQ(a.Inbox.Count(), 2u);
  data.Shuffle = true;
  a.FetchMessages({0, 1});
  for (size_t i = 0; i < 2; ++i) {
    a.Inbox[i]->LoadText();
    EXPECT_EQ(a.Inbox[i]->Text.Text(), "See you at noon.\r\nAlice\r\n");
  }
  EXPECT_EQ(data.OpenSessions, 0);
}

// Both mails are submitted through the store as the account's sender, each to one To recipient;
// the first goes to the abuse address.
TEST_F(XMapiAccountTest, ComplaintsGoThroughTheOutbox) {
  Mailbox("GC");
  a.Check();
  ASSERT_TRUE(errors.empty());
  ASSERT_EQ(data.Submitted.size(), 2u);
  for (const auto& m : data.Submitted) {
    EXPECT_EQ(m.SenderName, "Me");
    EXPECT_EQ(m.SenderAddress, "me@home.example");
    ASSERT_EQ(m.Recipients.size(), 1u);
    EXPECT_EQ(m.Recipients[0].Type, mrTo);
    EXPECT_FALSE(m.Body.empty());
  }
  EXPECT_EQ(data.Submitted[0].Recipients[0].Address, "abuse@spam.example");
  EXPECT_EQ(data.Sessions, 2) << "one session to check, one to send";
  EXPECT_EQ(data.OpenSessions, 0);
}

// Rows of other address types are skipped, each address is added once whatever its case, each list
// is opened once even where lists hold each other or themselves, and a chain of forty containers
// is followed only to a bounded depth.
TEST_F(XMapiAccountTest, CollectAddressesFollowsListsOnceAndToABoundedDepth) {
  using R = TXMapiAddressRow;
  auto user = [](const std::string& type, const std::string& addr) {
    R r;
    r.ObjectType = XMAPI_MAILUSER;
    r.AddrType = type;
    r.Address = addr;
    return r;
  };
  auto list = [](uint32_t type, const std::string& id) {
    R r;
    r.ObjectType = type;
    r.EntryID = id;
    return r;
  };
  R contact;
  contact.ObjectType = XMAPI_MESSAGE;
  contact.Email1 = "carol@ok.example";
  contact.Email2 = "carol@home.example";
  contact.Email2Type = "EX";
  data.Containers["pab"].Rows = {user("SMTP", "ann@ok.example"), user("EX", "/o=org/cn=bob"),
                                 list(XMAPI_DISTLIST, "dl1"), user("smtp", "ANN@ok.example")};
  data.Containers["dl1"].Rows = {user("SMTP", "dl@ok.example"), list(XMAPI_DISTLIST, "dl2")};
  // dl2 holds dl1 again, and itself.
  data.Containers["dl2"].Rows = {list(XMAPI_DISTLIST, "dl1"), list(XMAPI_DISTLIST, "dl2"),
                                 user("SMTP", "deep@ok.example")};
  // The contact's second address has a non-Internet type and is skipped; the container that does
  // not exist is passed over.
  data.Containers["contacts"].Rows = {contact, list(XMAPI_ABCONT, "missing")};
  // A chain deeper than the limit.
  for (int i = 0; i < 40; ++i)
    data.Containers["chain" + IntToStr(i)].Rows = {list(XMAPI_ABCONT, "chain" + IntToStr(i + 1)),
                                                   user("SMTP", "c" + IntToStr(i) + "@chain.example")};
  data.Containers["dir"].Rows = {list(XMAPI_ABCONT, "chain0")};
  data.Roots = {"pab", "dir", "contacts"};
  TStringList out;
  out.Add("existing@ok.example");
  a.CollectAddresses(out);
  std::set<std::string> got(out.begin(), out.end());
  for (const char* want : {"ann@ok.example", "dl@ok.example", "deep@ok.example", "carol@ok.example",
                           "existing@ok.example", "c0@chain.example"})
    EXPECT_TRUE(got.count(want)) << want;
  EXPECT_FALSE(got.count("/o=org/cn=bob"));
  EXPECT_FALSE(got.count("carol@home.example"));
  EXPECT_FALSE(got.count("ANN@ok.example")) << "each address once";
  EXPECT_FALSE(got.count("c39@chain.example")) << "the depth is bounded";
  int opens = 0;
  // Counts the log lines that begin with "open dl1": rfind at position 0 only matches at the
  // start.
  for (const auto& l : data.Log) opens += l.rfind("open dl1", 0) == 0;
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(data.OpenSessions, 0) << "its own session is closed again";
}

// The profile is saved under the account's key, type 3 marks the kind, and a Profile value that is
// not a string loads as empty.
TEST_F(XMapiAccountTest, ProfileAndVariables) {
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(AccountsKey, true));
  a.Email = "me@mail.home.example";
  a.Profile = "Work profile";
  a.SaveToRegistry(reg);
  ASSERT_TRUE(reg.OpenKey(a.KeyPath(), false));
  EXPECT_EQ(reg.ReadString("Profile"), "Work profile");
  EXPECT_EQ(reg.ReadInteger("Type"), 3);
  TXMapiAccount b;
  b.LoadFromRegistry(reg);
  EXPECT_EQ(b.Profile, "Work profile");
  reg.WriteInteger("Profile", 5);
  TXMapiAccount c;
  c.LoadFromRegistry(reg);
  EXPECT_EQ(c.Profile, "");
  // Variables 3 and 4 both give the part of the e-mail address after the "@".
  ASSERT_EQ(a.VariableCount(), 4);
  EXPECT_EQ(a.VariableName(3), "%POP3");
  EXPECT_EQ(a.VariableName(4), "%SMTP");
  EXPECT_EQ(a.VariableValue(3), "mail.home.example");
  EXPECT_EQ(a.VariableValue(4), "mail.home.example");
  EXPECT_EQ(a.VariableName(2), "%EMAIL");
}

// The first store call is the log-on, and it carries the password already unscrambled.
TEST_F(XMapiAccountTest, PasswordIsUnscrambledForTheLogOn) {
  Mailbox("G");
  a.Check();
  ASSERT_FALSE(data.Log.empty());
  EXPECT_EQ(data.Log[0], "logon Outlook/pw");
}

}  // namespace
}  // namespace sievra
