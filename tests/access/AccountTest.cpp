// The account base: the check cycle through the scenario table with the
// scripted kind, and the parts around it (registry values, schedules,
// variables, re-filtering, marking complaints, purging, dial-up).
#include "access/Account.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "core/Filters.h"
#include "core/LogFile.h"
#include "core/SvcString.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "rtl/Registry.h"

namespace sievra::test {
namespace {

class TScriptedDriver : public TScenarioDriver {
public:
  // Meets the contract that the base class states for Account(): the Inbox and Killed folders for
  // ID 1 are made before the account exists, the account gets ID 1 and it judges with the world's
  // filter list.
  explicit TScriptedDriver(TScenarioWorld& World) {
    TScenarioWorld::MakeAccountFolders(1);
    // server_ is declared before account_, so it is already built when it is handed to the
    // account's constructor here, and it is destroyed only after account_ is.
    account_ = std::make_unique<TScriptedAccount>(server_);
    account_->Description = "Scripted";
    account_->Name = "Me";
    account_->Email = "me@home.example";
    // With DialUp off, a check never reaches the dial-up calls of the recording platform, so
    // Dialed and HangUps stay empty unless a test turns it on.
    account_->DialUp = false;
    account_->SetID(1);
    account_->FilterList = &World.filters;
  }
  // Replaces the whole message list of the scripted server, so nothing left from an earlier
  // SetMailbox stays on it; the GivesUids flag is handed to the server unchanged.
  void SetMailbox(const std::vector<TServerMessage>& Messages, bool GivesUids) override {
    server_.Messages = Messages;
    server_.GivesUids = GivesUids;
  }
  TAccount& Account() override { return *account_; }
  TScriptedAccount& Scripted() { return *account_; }
  TScriptedServer& Server() { return server_; }
  // The faults are handed to the account as given; the account receives each check's number
  // through StartCheck before that check runs.
  void ArmFaults(const std::vector<TFault>& Faults) override { account_->Faults = Faults; }
  void StartCheck(int Number) override { account_->StartCheck(Number); }
  std::vector<std::string> ServerMessageIds() override { return server_.MessageIds(); }
  void RemoveFromServer(const std::string& MessageId) override { server_.Remove(MessageId); }
  // An added message goes at the end, so it comes last in ServerMessageIds and in the scenario's
  // expected Server text.
  void AddToServer(const TServerMessage& Message) override { server_.Messages.push_back(Message); }
  // Returns Sent by value, so the caller's list does not follow later sends.
  std::vector<TScriptedServer::TSent> SentMail() override { return server_.Sent; }

private:
  TScriptedServer server_;
  std::unique_ptr<TScriptedAccount> account_;
};

// ---- the scenario table ----

class CheckCycle : public ::testing::TestWithParam<TScenario> {};

// Each table row gets its own world and driver, so the platform, registry, settings and folders
// that a world installs never carry over from one scenario to the next.
TEST_P(CheckCycle, Scenario) {
  TScenarioWorld world;
  TScriptedDriver driver(world);
  RunScenario(world, driver, GetParam());
  // On any failure the scripted account's transcript goes to stderr, line by line, as the trail of
  // what the cycle asked of the server.
  if (HasFailure())
    for (const auto& line : driver.Scripted().Transcript) std::cerr << "  " << line << "\n";
}

// Each test is named after the scenario's Name, so every name in the table must be unique and made
// only of letters, digits and underscores, as the test framework demands of parameter names.
INSTANTIATE_TEST_SUITE_P(Scripted, CheckCycle, ::testing::ValuesIn(CheckScenarios()),
                         [](const ::testing::TestParamInfo<TScenario>& info) { return info.param.Name; });

// ---- the cycle, beyond the table ----

class AccountTest : public ::testing::Test {
protected:
  // The order of these members matters: the world is built before the driver that needs it, and
  // the two references are bound only once the driver exists; the driver is destroyed before the
  // world.
  TScenarioWorld world;
  TScriptedDriver driver{world};
  TScriptedAccount& account = driver.Scripted();
  TScriptedServer& server = driver.Server();

  // The messages of the given kind letters, each with its server id.
  void Mailbox(const std::string& Kinds) { driver.SetMailbox(MakeMailbox(Kinds), true); }
};

// With two messages, each of the three per-message loops (list, bodies, filtering) fires the step
// hook twice, which gives six steps between login and logout.
TEST_F(AccountTest, CycleRunsItsStepsInOrderAndFiresTheHooks) {
  Mailbox("GS");
  std::vector<std::string> events;
  account.OnLoginIncoming = [&](TAccount&) { events.push_back("login"); };
  account.OnReadingList = [&](TAccount&) { events.push_back("list"); };
  account.OnReadingBodies = [&](TAccount&) { events.push_back("bodies"); };
  account.OnFiltering = [&](TAccount&) { events.push_back("filter"); };
  account.OnMessageStep = [&](TAccount&) { events.push_back("step"); };
  account.OnLogoutIncoming = [&](TAccount&) { events.push_back("logout"); };
  account.Check();
  EXPECT_EQ("login list step step bodies step step filter step step logout", Joined(events));
  // InboxCount minus one is zero: only G1 is left in the Inbox, because S2 was killed.
  EXPECT_EQ(0, account.InboxCount - 1);
  // The scenario platform adds up every Sleep, so this is the total time the cycle slept during
  // one check of two messages.
  EXPECT_EQ(500u, world.platform.Slept);
  EXPECT_GT(account.LastCheck, 0);
  // With the default ten-minute interval, ComputeNextCheck places the next check after the one
  // just made.
  EXPECT_GT(account.NextCheck, account.LastCheck) << "scheduled every ten minutes";
}

TEST_F(AccountTest, EveryMessageStepLetsTheApplicationHandleItsMessages) {
  // Also where no filter is tried (and so the classification never lets
  // messages through): the window must answer at every message.
  for (bool withFilters : {true, false}) {
    SCOPED_TRACE(withFilters ? "with filters" : "without a filter list");
    // Without a filter list every message is taken as good (see
    // ClassificationWithoutAFilterListAcceptsEverything), and the pump must still follow every
    // step.
    account.FilterList = withFilters ? &world.filters : nullptr;
    // Clears the Inbox left by the first pass, so the second pass lists the same three messages as
    // new instead of finding them already there.
    account.Inbox.Clear();
    Mailbox("GSG");
    std::vector<std::string> events;
    account.OnMessageStep = [&](TAccount&) { events.push_back("step"); };
    // Each "step" must be followed at once by "pump": ProcessMessages has to run right after every
    // step hook.
    world.platform.OnPump = [&] { events.push_back("pump"); };
    account.Check();
    // The hook captures the local events vector, which dies at the end of this pass, while the
    // platform lives on with the world; so the hook is cleared here.
    world.platform.OnPump = nullptr;
    int steps = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != "step") continue;
      ++steps;
      ASSERT_LT(i + 1, events.size());
      EXPECT_EQ("pump", events[i + 1]) << "after step " << steps;
    }
    // Three messages times three loops gives nine steps.
    EXPECT_EQ(9, steps) << "three messages in the list, text and filter loops";
  }
}

// The bracketed log lines carry the account's Description ("Scripted", set by the driver) and, for
// the spam, its position and the count of spam.
TEST_F(AccountTest, LogLinesNameTheAccount) {
  Mailbox("S");
  // The log goes to the world's temporary folder; logging is switched off again right after it is
  // read, so later tests do not write to it.
  LogFile().SetFileName(world.Folder() / "Sievra.log");
  LogFile().SetEnabled(true);
  account.Check();
  std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  for (const char* line : {"[Starting check: Scripted]", "[Reading message list: Scripted]",
                           "[Done reading message list: Scripted]", "[Handling spam 1 (of 1)]",
                           "[Done handling spam 1 (of 1)]", "[Done filtering: Scripted]",
                           "[Executing sound and program events: Scripted]"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
}

// Checks the order of the steps of a kill: when the server delete runs, the killed copy's header
// and text files must both be on disk, and the message's Inbox header file must not yet be gone.
TEST_F(AccountTest, KilledCopyIsCompleteBeforeTheServerDeleteAndTheInboxFilesGoLast) {
  // TWatch records the state of the files at the moment of each server delete and then deletes as
  // usual.
  struct TWatch : TScriptedAccount {
    using TScriptedAccount::TScriptedAccount;
    std::string Seen;
    void DeleteMessage(int Index, int Number) override {
      // Only one message is spam here, so the first killed copy is the copy of the message being
      // deleted; Index names its Inbox entry.
      const std::string copy = Killed.Count() ? Killed[0]->BasePath() : std::string();
      Seen = IntToStr(static_cast<int64_t>(Killed.Count())) + (FileExists(copy + ".hdr") ? " header" : "") +
             (FileExists(copy + ".txt") ? " text" : "") +
             (FileExists(Inbox[static_cast<size_t>(Index)]->BasePath() + ".hdr") ? " inbox" : "");
      // The delete itself is left to the scripted account, so the check runs on unchanged.
      TScriptedAccount::DeleteMessage(Index, Number);
    }
  } watch(server);
  // A second account on the same server and folders (ID 1); the fixture's own account is never
  // checked in this test.
  watch.SetID(1);
  watch.FilterList = &world.filters;
  Mailbox("GS");
  watch.Check();
  // "1 header text inbox" means one copy with both its files was present and the Inbox file still
  // existed when the delete was made.
  EXPECT_EQ("1 header text inbox", watch.Seen);
  EXPECT_EQ("G1=1", InboxText(watch));
  // After the check only G1's header file is left in the Inbox folder: the kill removed S2's
  // files, as the last step.
  EXPECT_EQ(1u, ListFiles(watch.Inbox.Folder(), "*.hdr").size());
}

// When the fetch that is made for the killed copy brings no text, the spam stays on the server and
// in the Inbox, and one error is raised.
TEST_F(AccountTest, SpamWhoseTextTheServerDoesNotGiveStaysWithoutACopy) {
  // The fetch for the killed copy returns without a text.
  struct TNoText : TScriptedAccount {
    using TScriptedAccount::TScriptedAccount;
    // An empty FetchMessage stands for a server that returns without any text.
    void FetchMessage(int, int) override {}
  } kind(server);
  kind.SetID(1);
  kind.FilterList = &world.filters;
  std::vector<std::string> errors;
  kind.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  // Text filters are off, so no text is needed to judge the messages, and the first fetch of a
  // text is the one made for the killed copy.
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);
  Mailbox("GS");
  kind.Check();
  // Exactly one incoming error, the one for the missing text.
  EXPECT_EQ(LoadStr(sKilledTextMissing), Joined(errors));
  // Both messages are still on the server: nothing is deleted without a complete copy.
  EXPECT_EQ(2u, server.Messages.size());
  // The good message before it was still judged.
  EXPECT_EQ("G1=1 S2=3", InboxText(kind));
  // No file at all in the Killed folder, not even a partial copy.
  EXPECT_EQ(0u, ListFiles(kind.Killed.Folder(), "*").size());
}

// A kill that was not committed at logout is remembered across a restart, and the next check
// finishes it without writing the copy again.
TEST_F(AccountTest, PendingKillsOutliveTheProgram) {
  Mailbox("GS");
  // Saving first creates the account key that the restarted account is loaded from.
  account.Save();
  // The NoCommit fault at logout leaves the delete undone, so S2 stays on the server with its kill
  // recorded.
  account.Faults = {At(TAccountOp::LogoutIncoming, TFault::NoCommit)};
  account.Check();
  ASSERT_TRUE(account.PendingKills().count("uid-S2"));
  // A new program run: the account is loaded from the registry again.
  TScriptedAccount again(server);
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(account.KeyPath(), false));
  again.LoadFromRegistry(reg);
  again.FilterList = &world.filters;
  EXPECT_TRUE(again.PendingKills().count("uid-S2"));
  // The copy written by the first run is found on disk when the account is loaded.
  EXPECT_EQ(1u, again.Killed.Count());
  // This check deletes S2 again, finding it through the pending record rather than by judging it
  // anew.
  again.Check();
  EXPECT_EQ(1u, again.Killed.Count()) << "no second copy";
  EXPECT_EQ("<G1@test>", Joined(server.MessageIds()));
}

// A power loss takes with it what the registry had not yet put on the disk:
// here every record of a kill written since the account was saved.
void DropRegistryKillRecords(TScenarioWorld& World, const TAccount& Account) {
  // Deletes the whole PendingKills subkey under the account's key.
  TRegistry reg(World.Registry());
  reg.DeleteKey(Account.KeyPath() + "\\PendingKills");
}

// The same account in the next run of the program, loaded as at start-up.
std::unique_ptr<TScriptedAccount> Restarted(TScenarioWorld& World, TScriptedServer& Server, const TAccount& Account) {
  // A new scripted account on the same server, read from the key of the given account and given
  // the world's filters.
  auto again = std::make_unique<TScriptedAccount>(Server);
  TRegistry reg(World.Registry());
  // EXPECT rather than ASSERT: ASSERT_* can be used only in functions that return void.
  EXPECT_TRUE(reg.OpenKey(Account.KeyPath(), false));
  again->LoadFromRegistry(reg);
  again->FilterList = &World.filters;
  return again;
}

// Without kept copies, only the record of the kill keeps the next run from complaining a second
// time about the same message.
TEST_F(AccountTest, KillRecordsOutliveARegistryThatLostItsLastWrites) {
  // The program dies after the delete; the server undoes it. Without kept
  // copies the record alone stops a second complaint.
  world.Settings().SaveKills = false;
  Mailbox("GC");
  account.Save();
  account.Faults = {At(TAccountOp::LogoutIncoming, TFault::NoCommit)};
  account.Check();
  // NoCommit at logout: both messages are still on the server, although the complaint has already
  // gone out.
  ASSERT_EQ(2u, server.Messages.size());
  const size_t sent = server.Sent.size();
  ASSERT_GT(sent, 0u);
  // The registry's records are gone, so the record read back below has to come from somewhere
  // other than that key; the crash test below also removes the account folder's files to leave no
  // record at all.
  DropRegistryKillRecords(world, account);
  auto again = Restarted(world, server, account);
  EXPECT_TRUE(again->PendingKills().count("uid-C2"));
  again->Check();
  EXPECT_EQ("<G1@test>", Joined(server.MessageIds()));
  // The deletion completes and the number of sent mails does not grow.
  EXPECT_EQ(sent, server.Sent.size()) << "no second complaint";
}

// A server id with a space, a percent sign and a tab must come back unchanged as the key of its
// record, with the same record data.
TEST_F(AccountTest, KillRecordsWithOddServerIdsReadBack) {
  Mailbox("S");
  // Replaces the default "uid-S1" with an id made of the awkward characters.
  server.Messages[0].Uid = "a b%41\tc";
  account.Save();
  account.Faults = {At(TAccountOp::LogoutIncoming, TFault::NoCommit)};
  account.Check();
  DropRegistryKillRecords(world, account);
  auto again = Restarted(world, server, account);
  ASSERT_EQ(1u, again->PendingKills().size());
  EXPECT_EQ("a b%41\tc", again->PendingKills().begin()->first);
  // The record's data read back equals the data the first run held for the same message.
  EXPECT_EQ(account.PendingKills().begin()->second, again->PendingKills().begin()->second);
}

// With every kill record gone, the next run must recognise a copy that is already on disk as the
// copy of the same message, and not as the copy of a different one.
TEST(AccountCrash, AKillWhoseCopyStandsMakesNoSecondCopy) {
  // The program ended after the killed copy was written and before the
  // record of its kill (or the delete): the next run finds the copy.
  struct TCase {
    const char* Name;
    std::function<void(TScriptedServer&)> Between;  // what the server does meanwhile
    size_t Copies;
    size_t Complaints;
    bool RewriteCopy = false;  // the copy's header lines differ from the listed ones
  };
  // Complaints counts the rounds of complaint mails expected in all; Copies counts the killed
  // copies expected after the restart.
  const TCase cases[] = {
      {"the same message", [](TScriptedServer&) {}, 1, 1},
      {"its id given to another message",
       [](TScriptedServer& s) { s.Messages[1].Header += "\r\nReceived: from elsewhere"; }, 2, 2},
      // A kind whose fetch rewrites header lines (a store that gives its own
      // Content-Type) writes a copy unlike the listing: it is known by the
      // listing's fingerprint written with it.
      {"a copy whose header lines the fetch rewrote", [](TScriptedServer&) {}, 1, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own world and driver, since a world installs the global platform,
    // registry and settings.
    TScenarioWorld w;
    TScriptedDriver d(w);
    TScriptedAccount& first = d.Scripted();
    TScriptedServer& srv = d.Server();
    d.SetMailbox(MakeMailbox("GC"), true);
    first.Save();
    first.Faults = {At(TAccountOp::LogoutIncoming, TFault::NoCommit)};
    first.Check();
    ASSERT_EQ(1u, first.Killed.Count());
    ASSERT_EQ(2u, srv.Messages.size());
    const size_t complaintMails = srv.Sent.size();
    // No record anywhere.
    DropRegistryKillRecords(w, first);
    // Removes every file listed in the account folder, so that no record kept there survives
    // either.
    for (const std::string& name : ListFiles(first.AccountFolder(), "*")) RemoveFile(first.AccountFolder() + name);
    c.Between(srv);
    // Putting a Content-Type line in front of the header files makes the copy's header lines
    // differ from the server's listing, while the fingerprint written with the copy stays the
    // same.
    if (c.RewriteCopy)
      for (const std::string& name : ListFiles(first.Killed.Folder(), "*.hdr")) {
        std::string text;
        ASSERT_TRUE(ReadFileBytes(JoinPath(first.Killed.Folder(), name), text));
        ASSERT_TRUE(WriteFileBytes(JoinPath(first.Killed.Folder(), name), "Content-Type: text/plain\r\n" + text));
      }
    auto again = Restarted(w, srv, first);
    // The restarted account holds no pending kill, so it can only learn of the earlier kill from
    // the copy on disk.
    ASSERT_TRUE(again->PendingKills().empty());
    again->Check();
    EXPECT_EQ("<G1@test>", Joined(srv.MessageIds()));
    EXPECT_EQ(c.Copies, again->Killed.Count());
    EXPECT_EQ(c.Copies, ListFiles(again->Killed.Folder(), "*.hdr").size());
    // For example, if the first run sent two mails and the case expects two rounds, four mails
    // must have been sent in all.
    EXPECT_EQ(c.Complaints * complaintMails, srv.Sent.size());
  }
}

// A header file without its text (only a ".txt.tmp") and with no record must be dropped when the
// account is loaded; the spam is then killed once more and gets a complete copy.
TEST_F(AccountTest, ACopyCutShortIsDroppedAtStartUpAndTheKillMadeWhole) {
  // An earlier version wrote a copy's header before its text; a crash
  // between them left the header, a temporary text and no record.
  Mailbox("GS");
  account.Save();
  const std::string killed = account.Killed.Folder();
  // This header has the UID and Length lines but not the Action and Reason lines that a complete
  // copy ends with.
  ASSERT_TRUE(WriteFileBytes(JoinPath(killed, "0000000001.hdr"),
                             "Message-ID: <S2@test>\r\nX-Sievra-UID: uid-S2\r\nX-Sievra-Length: 10\r\n"));
  // The text exists only as a temporary file, so the copy was never finished.
  ASSERT_TRUE(WriteFileBytes(JoinPath(killed, "0000000001.txt.tmp"), "Buy"));
  auto again = Restarted(world, server, account);
  // The loading drops the broken copy: no entry in the list and, as checked next, no file left in
  // the folder.
  EXPECT_EQ(0u, again->Killed.Count());
  EXPECT_TRUE(ListFiles(killed, "*").empty());
  // With no record and no copy left, S2 is judged anew and killed.
  again->Check();
  EXPECT_EQ("<G1@test>", Joined(server.MessageIds()));
  ASSERT_EQ(1u, again->Killed.Count());
  // The new copy has its text file under the final name.
  EXPECT_TRUE(FileExists(again->Killed[0]->BasePath() + ".txt"));
}

// A record in the old form (the value's name and its data both hold the id) loads with no
// fingerprint and as already counted, so the check deletes the message without a copy and without
// counting it as new spam.
TEST_F(AccountTest, PendingKillRecordsOfEarlierVersionsStillLoad) {
  // Earlier versions kept the id alone, as the value's name and its data;
  // such a record is matched by the id and its kill counted already.
  Mailbox("GS");
  account.Save();
  {
    TRegistry reg(world.Registry());
    ASSERT_TRUE(reg.OpenKey(account.KeyPath() + "\\PendingKills", true));
    // Written straight into PendingKills, with the data equal to the value's name.
    reg.WriteString("uid-S2", "uid-S2");
  }
  TScriptedAccount again(server);
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(account.KeyPath(), false));
  again.LoadFromRegistry(reg);
  again.FilterList = &world.filters;
  ASSERT_TRUE(again.PendingKills().count("uid-S2"));
  // A bare id carries no fingerprint, so the record can only be matched by its id.
  EXPECT_FALSE(again.PendingKills().at("uid-S2").HasFingerprint);
  EXPECT_FALSE(again.PendingKills().at("uid-S2").Uncounted);
  SetEvent(again, aeNewMail, false, "mail.exe");
  again.Check();
  EXPECT_EQ("<G1@test>", Joined(server.MessageIds()));
  EXPECT_EQ(0u, again.Killed.Count()) << "deleted again, without a copy";
  // The new-mail count sees only G1; S2 does not count again as new spam.
  EXPECT_EQ(1, again.NewCount);
  // NewSpam is zero because the old record counts as already counted (Uncounted is false).
  EXPECT_EQ(0, again.NewSpam);
  EXPECT_EQ("mail.exe", Joined(world.machine.Programs));
  EXPECT_TRUE(server.Sent.empty());
}

// The record data is either "F <size> <64 hex digits>" or "-", each optionally followed by " U"
// (uncounted); anything else is refused and leaves the record untouched.
TEST_F(AccountTest, PendingKillDataIsReadBackOrRefused) {
  const std::string digest(64, 'a');
  struct TCase {
    std::string Data;
    bool Ok;
    bool Fingerprint;
    int32_t Size;
    bool Uncounted;
  };
  const TCase cases[] = {
      {"F 120 " + digest, true, true, 120, false},
      {"F 0 " + digest + " U", true, true, 0, true},
      {"-", true, false, 0, false},
      {"- U", true, false, 0, true},
      {"uid-S2", false, false, 0, false},
      {"", false, false, 0, false},
      {"F x " + digest, false, false, 0, false},
      {"F -5 " + digest, false, false, 0, false},
      {"F 120 abc", false, false, 0, false},
      {"F 120 " + std::string(64, 'G'), false, false, 0, false},
      {"F 120 " + digest + " X", false, false, 0, false},
      {"F 120 " + digest + " U U", false, false, 0, false},
  };
  for (const TCase& c : cases) {
    TAccount::TPendingKill k;
    // A marker value: after a refused string, Size must still be 77.
    k.Size = 77;
    ASSERT_EQ(c.Ok, TAccount::ParsePendingKillData(c.Data, k)) << c.Data;
    if (!c.Ok) {
      // A refusal changes nothing, not even the fields that were parsed before the error was
      // found.
      EXPECT_EQ(77, k.Size) << "untouched: " << c.Data;
      continue;
    }
    EXPECT_EQ(c.Fingerprint, k.HasFingerprint) << c.Data;
    EXPECT_EQ(c.Size, k.Size) << c.Data;
    EXPECT_EQ(c.Uncounted, k.Uncounted) << c.Data;
    // An accepted string is written back exactly as it was read, so a round trip never changes a
    // record.
    EXPECT_EQ(c.Data, TAccount::PendingKillData(k)) << "written back the same";
  }
}

// The fingerprint's digest is 64 characters long and keeps the size as given; the Status, X-UIDL
// and X-Sievra-Read lines do not count, while any other added line does, even a repeated one.
TEST_F(AccountTest, FingerprintIgnoresTheLinesThatChangeBetweenSessions) {
  auto message = [](std::vector<std::string> Extra, int32_t Size) {
    auto e = std::make_unique<TEmail>();
    e->Headers.Add("Message-ID: <x@test>");
    e->Headers.Add("Subject: Hello");
    for (auto& l : Extra) e->Headers.Add(l);
    e->Size = Size;
    return TAccount::Fingerprint(*e);
  };
  const TAccount::TPendingKill a = message({}, 300);
  EXPECT_TRUE(a.HasFingerprint);
  EXPECT_EQ(64u, a.Digest.size());
  EXPECT_EQ(300, a.Size);
  // These three lines can differ from one session to the next, so they leave the digest unchanged.
  EXPECT_EQ(a.Digest, message({"Status: RO", "X-UIDL: 17", "X-Sievra-Read: Y"}, 300).Digest);
  EXPECT_NE(a.Digest, message({"Received: from elsewhere"}, 300).Digest);
  // A duplicate Subject line changes the digest, so repeated lines are counted and not merged.
  EXPECT_NE(a.Digest, message({"Subject: Hello"}, 300).Digest) << "a line repeated";
  EXPECT_EQ(301, message({}, 301).Size);
}

// With no filter list both the spam and the possible spam are kept as good mail, with status 1.
TEST_F(AccountTest, ClassificationWithoutAFilterListAcceptsEverything) {
  Mailbox("SM");
  account.FilterList = nullptr;
  account.Check();
  EXPECT_EQ("S1=1 M2=1", InboxText(account));
}

// A message the server marks as read is read in the Inbox, and the mark is written into its header
// file.
TEST_F(AccountTest, ReadMarksOfTheServerAreTakenOver) {
  Mailbox("GG");
  server.Messages[1].Read = true;
  account.Check();
  EXPECT_FALSE(account.Inbox[0]->Read);
  EXPECT_TRUE(account.Inbox[1]->Read);
  std::string hdr;
  ASSERT_TRUE(ReadFileBytes(account.Inbox[1]->BasePath() + ".hdr", hdr));
  // The mark is stored as an X-Sievra-Read line in the file.
  EXPECT_NE(std::string::npos, hdr.find("X-Sievra-Read: Y"));
}

// X-Sievra- lines that come from the server are dropped: the Inbox id stays the server's own id,
// no attachment line remains and the message is not marked read.
TEST_F(AccountTest, ForgedOwnHeaderLinesFromTheServerAreDropped) {
  Mailbox("G");
  server.Messages[0].Header += "\r\nX-Sievra-UID: uid-other\r\nX-Sievra-Attachment: C:\\thesis.doc\r\nX-Sievra-Read: Y";
  account.Check();
  ASSERT_EQ(1u, account.Inbox.Count());
  // The forged UID line does not replace the id the server gave.
  EXPECT_EQ("uid-G1", account.Inbox[0]->Uid);
  EXPECT_FALSE(account.Inbox[0]->Headers.Exists(hnAttachment));
  EXPECT_FALSE(account.Inbox[0]->Read);
}

// When two server messages share an id, only one Inbox entry results.
TEST_F(AccountTest, TwoServerMessagesWithOneIdMatchTheFirstInboxMessage) {
  // As an exact search from the front would find it.
  Mailbox("GG");
  server.Messages[1].Uid = "uid-G1";
  account.Check();
  // The second listing with "uid-G1" is matched to the same Inbox message, so G2 never shows up.
  EXPECT_EQ("G1=1", InboxText(account));
}

// When a stored next id lags behind the highest file in the Killed folder, loading raises it above
// that file, so a new copy never overwrites an old one.
TEST_F(AccountTest, NextKilledIdIsNeverBelowTheHighestInTheFolder) {
  Mailbox("S");
  // A stored number that lags behind the folder (a crash before it was
  // written) and a copy already there.
  const std::string killed = account.Killed.Folder();
  ASSERT_TRUE(WriteFileBytes(JoinPath(killed, "0000000007.txt"), "old body\r\n"));
  ASSERT_TRUE(WriteFileBytes(JoinPath(killed, "0000000007.hdr"), "Message-ID: <old@test>\r\nSubject: old\r\n"));
  {
    TRegistry reg(world.Registry());
    // SaveToRegistry leaves the account's key current (see RegistryValuesRoundTrip), so
    // NextKilledID is then written into that key.
    ASSERT_TRUE(reg.OpenKey(AccountsKey, true));
    account.SaveToRegistry(reg);
    // A stored 3, below the file numbered 7 that is already in the folder.
    reg.WriteInteger("NextKilledID", 3);
  }
  TScriptedAccount loaded(server);
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(account.KeyPath(), false));
  loaded.LoadFromRegistry(reg);
  // The highest id on disk is 7, so the next id is 8, not 3.
  EXPECT_EQ(8, loaded.Killed.NextId);
  loaded.FilterList = &world.filters;
  loaded.Check();
  ASSERT_EQ(2u, loaded.Killed.Count());
  // The new kill takes id 8, after the old copy that was loaded as entry 0.
  EXPECT_EQ(8, loaded.Killed[1]->Id);
  std::string old;
  ASSERT_TRUE(ReadFileBytes(JoinPath(killed, "0000000007.hdr"), old));
  // The old copy numbered 7 is still the old message.
  EXPECT_NE(std::string::npos, old.find("<old@test>"));
}

// A nonzero result from LoginIncoming counts as a failed login, and its code is put into the error
// text.
TEST_F(AccountTest, LoginErrorCodeIsAFailure) {
  struct TCoded : TScriptedAccount {
    using TScriptedAccount::TScriptedAccount;
    int LoginIncoming() override { return 3; }
  } coded(server);
  coded.SetID(1);
  std::string error;
  coded.OnIncomingError = [&](TAccount&, const std::exception& e) { error = e.what(); };
  coded.Check();
  // The error names the code, 3, that was returned.
  EXPECT_EQ("Logging in to the incoming server failed (code 3).", error);
}

// A bare TAccount has no server: the operations a kind must supply throw EAbstractError.
TEST_F(AccountTest, BaseOperationsOfAKindThatLacksThemRaise) {
  TAccount bare;
  EXPECT_THROW(bare.FetchHeader(1, ""), EAbstractError);
  EXPECT_THROW(bare.DeleteMessage(0, 1), EAbstractError);
  EXPECT_THROW(bare.FindByUID(0), EAbstractError);
  TEmail mail;
  EXPECT_THROW(bare.SendEmail(mail), EAbstractError);
  EXPECT_EQ("Abstract error", std::string(EAbstractError().what()));
  EXPECT_EQ("The message was not found on the server.", std::string(TNoMessageException().what()));
  // The base's UID list.
  bare.UIDList.Add("a");
  bare.UIDList.Add("b");
  // GetUID counts from 1: GetUID(2) is the second id.
  EXPECT_EQ("a", bare.GetFirstUID());
  EXPECT_EQ("b", bare.GetUID(2));
  // Positions outside 1..Count give an empty id and throw nothing.
  EXPECT_EQ("", bare.GetUID(3));
  EXPECT_EQ("", bare.GetUID(0));
}

// The abort hook fires only when the flag is set to true.
TEST_F(AccountTest, SetAbortFiresTheHookOnlyWhenSet) {
  int fired = 0;
  account.OnAbort = [&](TAccount&) { ++fired; };
  // Setting false does not fire the hook.
  account.SetAbort(false);
  account.SetAbort(true);
  EXPECT_TRUE(account.Abort);
  EXPECT_EQ(1, fired);
}

// ---- ids derived from headers ----

TEST(DerivedUid, IsAFixedLengthDigestOfTheHeaderWithoutStatusLines) {
  // Fixed expected digests of the empty input and of a three-letter input; an id derived from a
  // header is always 64 characters long.
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", DerivedUid(std::string_view()));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", DerivedUid(std::string_view("abc")));
  THeaders a, b;
  for (auto* l : {"From: x@y.example", "Subject: a long subject that the server folded", "Status: RO"}) a.Add(l);
  for (auto* l : {"From: x@y.example", "Subject: a long subject that the server folded", "X-UIDL: 123"}) b.Add(l);
  // A Status line and an X-UIDL line do not count, so these two headers give the same id.
  EXPECT_EQ(DerivedUid(a), DerivedUid(b));
  EXPECT_EQ(64u, DerivedUid(a).size());
  b.Add("Date: Mon, 5 Jan 2004 10:00:00 +0000");
  // Any other added line, here a Date line, changes the id.
  EXPECT_NE(DerivedUid(a), DerivedUid(b));
  // More than one block of input.
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            DerivedUid(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")));
}

// ---- registry ----

TEST_F(AccountTest, RegistryValuesRoundTrip) {
  // Sets every value to something other than its default, saves, reads the raw values, then loads
  // them into a second account.
  account.AccountType = 1;
  account.Active = false;
  // Password is stored as it is held, already scrambled; RasPassword is held in plain text and
  // scrambled only in the registry.
  account.Password = ScramblePassword("secret");
  account.DialUp = true;
  account.ForceDial = true;
  account.Connection = "Provider";
  account.RasUserName = "dialer";
  account.RasPassword = "ras-pw";
  account.HangUpAfterCheck = true;
  account.CheckTypes = 6;
  account.IntervalType = itHours;
  account.HoursInterval = EncodeTime(5, 0, 0, 0);
  account.LastCheck = 45000.5;
  account.ForceRun = true;
  account.Inbox.NextId = 17;
  SetEvent(account, aeSpam, true, "  spam.exe  ");
  account.GetEvent(aeSpam).Sound = " C:\\Sounds\\boom.wav ";
  account.Save();

  TRegistry reg(world.Registry());
  // The account's key is its ID with ten digits, zero-padded, under the Accounts key, as in the
  // folder names made by MakeAccountFolders.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000001", false));
  EXPECT_EQ(1, reg.ReadInteger("ID"));
  EXPECT_EQ(1, reg.ReadInteger("Type"));
  EXPECT_FALSE(reg.ReadBool("StayConnected"));
  // In the registry the dial-up password is scrambled.
  EXPECT_EQ(ScramblePassword("ras-pw"), reg.ReadString("RasPassword"));
  EXPECT_EQ(ScramblePassword("secret"), reg.ReadString("Password"));
  // CheckTypes is stored as binary data of a single byte.
  EXPECT_EQ(std::string("\x06", 1), reg.ReadBinary("CheckTypes"));
  // With the hours interval, "Time" holds HoursInterval.
  EXPECT_DOUBLE_EQ(EncodeTime(5, 0, 0, 0), reg.ReadDateTime("Time"));
  EXPECT_EQ(17, reg.ReadInteger("NextInboxID"));
  // The event's subkey, opened relative to the account key that is current.
  ASSERT_TRUE(reg.OpenKey("OnSpam", false));
  EXPECT_EQ("C:\\Sounds\\boom.wav", reg.ReadString("Sound"));
  EXPECT_EQ("spam.exe", reg.ReadString("Application"));
  EXPECT_TRUE(reg.ReadBool("AppEnabled"));

  TScriptedAccount loaded(server);
  // The current key is now OnSpam, so the account key is opened again by its full path before
  // loading.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000001", false));
  loaded.LoadFromRegistry(reg);
  EXPECT_EQ(1, loaded.ID);
  EXPECT_EQ(1, loaded.AccountType);
  EXPECT_FALSE(loaded.Active);
  EXPECT_EQ("Scripted", loaded.Description);
  EXPECT_EQ("me@home.example", loaded.Email);
  EXPECT_EQ(ScramblePassword("secret"), loaded.Password);
  EXPECT_TRUE(loaded.DialUp);
  EXPECT_TRUE(loaded.ForceDial);
  EXPECT_EQ("Provider", loaded.Connection);
  EXPECT_EQ("dialer", loaded.RasUserName);
  EXPECT_EQ("ras-pw", loaded.RasPassword);
  EXPECT_TRUE(loaded.HangUpAfterCheck);
  EXPECT_EQ(6, loaded.CheckTypes);
  EXPECT_EQ(itHours, loaded.IntervalType);
  EXPECT_DOUBLE_EQ(EncodeTime(5, 0, 0, 0), loaded.HoursInterval);
  // Only the interval of the chosen type is stored and read back; MinutesInterval keeps the
  // ten-minute default.
  EXPECT_DOUBLE_EQ(EncodeTime(0, 10, 0, 0), loaded.MinutesInterval) << "the other intervals keep their defaults";
  EXPECT_DOUBLE_EQ(45000.5, loaded.LastCheck);
  EXPECT_TRUE(loaded.ForceRun);
  EXPECT_EQ(17, loaded.Inbox.NextId);
  EXPECT_EQ("C:\\Sounds\\boom.wav", loaded.GetEvent(aeSpam).Sound);
  EXPECT_EQ("spam.exe", loaded.GetEvent(aeSpam).Application);
  EXPECT_TRUE(loaded.GetEvent(aeSpam).SoundEnabled);
  EXPECT_EQ(SoundsFolder() + "New mail 1.wav", loaded.GetEvent(aeNewMail).Sound);
  EXPECT_EQ(account.Inbox.Folder(), loaded.Inbox.Folder());
  EXPECT_GT(loaded.NextCheck, 0) << "computed when loaded";
  // LoadFromRegistry ends with the account key current, even after reading the event subkeys.
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tarvane\\Sievra\\Accounts\\0000000001")
      << "the account key is current again, for the kind's own values";
}

// A value of the wrong type or size, or a missing value, is ignored and the field keeps its
// default, or what it held before.
TEST_F(AccountTest, DamagedRegistryValuesKeepTheirDefaults) {
  account.Save();
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(account.KeyPath(), false));
  // An interval type stored as a string gives back itMinutes, the default.
  reg.WriteString("IntervalType", "two");           // wrong type
  reg.WriteBinaryData("CheckTypes", "\x04\x04", 2);  // wrong size
  reg.DeleteValue("Active");                        // missing
  reg.WriteInteger("Time", 5);                      // wrong type
  reg.DeleteValue("ForceRun");
  TScriptedAccount loaded(server);
  loaded.ForceRun = true;
  loaded.LoadFromRegistry(reg);
  EXPECT_EQ(itMinutes, loaded.IntervalType);
  // A CheckTypes value of two bytes is refused; 5 is the default.
  EXPECT_EQ(5, loaded.CheckTypes);
  EXPECT_TRUE(loaded.Active);
  EXPECT_DOUBLE_EQ(EncodeTime(0, 10, 0, 0), loaded.MinutesInterval);
  // With ForceRun missing from the registry, the true set before loading stays.
  EXPECT_TRUE(loaded.ForceRun) << "read only when the value exists";
  EXPECT_EQ("Scripted", loaded.Description);
}

// While the memory registry refuses writes, each kind of save throws an Exception with its own
// text.
TEST_F(AccountTest, SaveFailuresRaiseTheAccountTexts) {
  const struct {
    const char* Name;
    std::function<void()> Save;
    const char* Text;
  } cases[] = {
      {"Save", [&] { account.Save(); }, "Could not save account settings."},
      {"SaveNextIds", [&] { account.SaveNextIds(); }, "Could not update account settings."},
      {"SaveLastCheck", [&] { account.SaveLastCheck(); }, "Could not update account settings."},
  };
  // FailWrites is reset at the end so that the world's later use of the registry works.
  world.Registry().FailWrites = true;
  for (const auto& c : cases) {
    try {
      c.Save();
      ADD_FAILURE() << c.Name << ": no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(c.Text, std::string(e.what())) << c.Name;
    }
  }
  world.Registry().FailWrites = false;
}

// With a manual interval, "Time" is stored as zero.
TEST_F(AccountTest, ManualIntervalStoresTimeZero) {
  account.IntervalType = itManual;
  account.Save();
  TRegistry reg(world.Registry());
  ASSERT_TRUE(reg.OpenKey(account.KeyPath(), false));
  EXPECT_EQ(0.0, reg.ReadDateTime("Time"));
}

// ---- schedules ----

struct TDueCase {
  // One row of IsDue: the settings to use, the reason given and whether a check is due.
  const char* Name;
  bool Active;
  uint8_t CheckTypes;
  uint8_t IntervalType;
  // Converted to days (divided by 1440) to give MinutesInterval.
  double Minutes;      // MinutesInterval in minutes
  // Negative for a time already reached, positive for one still ahead.
  double NextOffset;   // NextCheck - now, in minutes
  int Reason;
  bool Due;
};

// In CheckTypes, 1 is the start-up bit, 2 the dial-up bit and 4 the schedule bit, as the rows
// show; a manual reason is due whenever the account is active, and a schedule is due only with its
// bit, a known interval type other than manual, an interval above zero and no longer than a day,
// and a time already reached.
TEST_F(AccountTest, IsDue) {
  const TDueCase cases[] = {
      {"inactive", false, 7, itMinutes, 10, -1, crManual, false},
      {"manual always", true, 0, itManual, 10, 5, crManual, true},
      {"start-up bit", true, 1, itMinutes, 10, 5, crStartup, true},
      {"no start-up bit", true, 6, itMinutes, 10, 5, crStartup, false},
      {"dial-up bit", true, 2, itMinutes, 10, 5, crDialUp, true},
      {"scheduled, time reached", true, 4, itMinutes, 10, -1, crSchedule, true},
      {"scheduled, time ahead", true, 4, itMinutes, 10, 5, crSchedule, false},
      {"schedule bit off", true, 3, itMinutes, 10, -1, crSchedule, false},
      {"manual interval", true, 4, itManual, 10, -1, crSchedule, false},
      {"zero interval", true, 4, itMinutes, 0, -1, crSchedule, false},
      {"negative interval", true, 4, itMinutes, -10, -1, crSchedule, false},
      {"interval over a day", true, 4, itMinutes, 3000, -1, crSchedule, false},
      {"unknown interval type", true, 4, 9, 10, -1, crSchedule, false},
      {"unknown reason", true, 7, itMinutes, 10, -1, 7, false},
  };
  // The rows share one account, so each row sets every field that IsDue reads.
  for (const TDueCase& c : cases) {
    account.Active = c.Active;
    account.CheckTypes = c.CheckTypes;
    account.IntervalType = c.IntervalType;
    account.MinutesInterval = c.Minutes / 1440.0;
    // NextCheck is set from the world clock; the millisecond that each Now() adds is small next to
    // offsets of one minute or more.
    account.NextCheck = world.platform.Clock + c.NextOffset / 1440.0;
    EXPECT_EQ(c.Due, account.IsDue(c.Reason)) << c.Name;
  }
}

// TFixed gives a Now() that stays still, so NextCheck is exact; the defaults apply: 10 minutes
// (9:00 gives 9:10), 2 hours (9:00 gives 11:00) and 12:00 daily (a second past 12:00 gives noon of
// the next day).
TEST_F(AccountTest, ComputeNextCheck) {
  const TDateTime today = EncodeDate(2024, 3, 10);
  struct TCase {
    const char* Name;
    uint8_t CheckTypes, IntervalType;
    // Expected 123.0 means NextCheck is kept as set before the call; 0 means it is cleared.
    TDateTime Now, Expected;
  } cases[] = {
      {"minutes", 4, itMinutes, today + EncodeTime(9, 0, 0, 0), today + EncodeTime(9, 10, 0, 0)},
      {"hours", 4, itHours, today + EncodeTime(9, 0, 0, 0), today + EncodeTime(11, 0, 0, 0)},
      {"daily, before the time", 4, itDaily, today + EncodeTime(9, 0, 0, 0), today + EncodeTime(12, 0, 0, 0)},
      {"daily, exactly at the time", 4, itDaily, today + EncodeTime(12, 0, 0, 0), today + EncodeTime(12, 0, 0, 0)},
      {"daily, past the time", 4, itDaily, today + EncodeTime(12, 0, 1, 0), today + 1 + EncodeTime(12, 0, 0, 0)},
      {"manual keeps it", 4, itManual, today, 123.0},
      {"no schedule bit", 3, itMinutes, today, 0},
  };
  // A platform whose clock reads only When.
  struct TFixed : TStdPlatform {
    TDateTime When = 0;
    TDateTime Now() override { return When; }
  } fixed;
  IPlatform* before = &Platform();
  // Replaces the world's platform until the end of the test, when it is put back.
  SetPlatform(&fixed);
  for (const auto& c : cases) {
    fixed.When = c.Now;
    account.CheckTypes = c.CheckTypes;
    account.IntervalType = c.IntervalType;
    account.NextCheck = 123.0;
    // NextCheck is reset to 123.0 for every row, so "manual keeps it" shows that nothing was
    // written.
    account.ComputeNextCheck();
    EXPECT_NEAR(c.Expected, account.NextCheck, 1e-9) << c.Name;
  }
  // Values out of range leave the time alone and are not due.
  account.IntervalType = itMinutes;
  // A zero interval is out of range.
  account.MinutesInterval = 0;
  account.NextCheck = 0;
  account.ComputeNextCheck();
  // Out of range: NextCheck stays 0 and is not changed.
  EXPECT_EQ(0, account.NextCheck);
  EXPECT_FALSE(account.IsDue(crSchedule));
  // Puts the world's platform back before the world is destroyed.
  SetPlatform(before);
}

// ---- variables and outgoing mail ----

TEST_F(AccountTest, OnlyTheFirstOccurrenceOfAVariableIsReplaced) {
  // Names match without regard to case ("%email" is replaced), and only the first occurrence in
  // the string is replaced.
  EXPECT_EQ("to me@home.example and %EMAIL", account.ExpandVariables("to %email and %EMAIL"));
  EXPECT_EQ("plain", account.ExpandVariables("plain"));
  // %DATETIME becomes the world clock's time, whose text includes the year 2024.
  const std::string dated = account.ExpandVariables("sent %DATETIME.");
  EXPECT_EQ(std::string::npos, dated.find("%DATETIME"));
  EXPECT_NE(std::string::npos, dated.find("2024")) << dated;
  // Two variables, named counting from 1.
  EXPECT_EQ(2, account.VariableCount());
  EXPECT_EQ("%DATETIME", account.VariableName(1));
  EXPECT_EQ("%EMAIL", account.VariableName(2));
}

// Sending gives each mail without a sender the account's name and address, expands its variables
// and marks it sent; the queue is emptied only when the caller asks for it.
TEST_F(AccountTest, QueuedMailGetsTheAccountAsSenderAndExpandedText) {
  auto mail = std::make_unique<TEmail>();
  mail->ToList.Add("abuse@spam.example");
  mail->Text.SetText("From %EMAIL\r\nagain %EMAIL %EMAIL");
  account.ComplaintQueue.Add(std::move(mail));
  auto other = std::make_unique<TEmail>();
  other->From = "reports@home.example";
  other->ToList.Add("postmaster@spam.example");
  account.ComplaintQueue.Add(std::move(other));
  std::vector<std::string> hooks;
  account.OnLoginOutgoing = [&](TAccount&) { hooks.push_back("login"); };
  account.OnSendingMessage = [&](TAccount&, TEmail&, int n, int c) { hooks.push_back("sending " + IntToStr(n) + "/" + IntToStr(c)); };
  account.OnMessageSent = [&](TAccount&, TEmail&, int n, int c) { hooks.push_back("sent " + IntToStr(n) + "/" + IntToStr(c)); };
  account.OnLogoutOutgoing = [&](TAccount&) { hooks.push_back("logout"); };
  // false keeps the mails in the queue, each with efSent set.
  EXPECT_TRUE(account.SendComplaints(false));
  EXPECT_EQ("login sending 1/2 sent 1/2 sending 2/2 sent 2/2 logout", Joined(hooks));
  ASSERT_EQ(2u, account.ComplaintQueue.Count());
  TEmail& first = *account.ComplaintQueue[0];
  // The name in quotes, then the address in angle brackets.
  EXPECT_EQ("\"Me\" <me@home.example>", first.From);
  EXPECT_EQ("From me@home.example", first.Text[0]);
  // Within a text line only the first %EMAIL is expanded.
  EXPECT_EQ("again me@home.example %EMAIL", first.Text[1]);
  EXPECT_TRUE(first.Flags & efSent);
  // A From that is already set is kept.
  EXPECT_EQ("reports@home.example", account.ComplaintQueue[1]->From);
  // true empties the queue after sending.
  EXPECT_TRUE(account.SendComplaints(true));
  EXPECT_EQ(0u, account.ComplaintQueue.Count());
  // An empty queue is a success.
  EXPECT_TRUE(account.SendComplaints(true)) << "an empty queue";
}

// ---- re-filtering the Inbox ----

TEST_F(AccountTest, RefilterInboxMarksWithTheNewFilterAndDeletesNothing) {
  // RefilterInbox with one filter judges the Inbox again with that filter only; it changes marks
  // and counts but deletes nothing from the server, and the kill itself comes at the next check.
  Mailbox("GGM");
  world.Settings().SaveKills = true;
  account.Check();
  ASSERT_EQ("G1=1 G2=1 M3=2", InboxText(account));
  auto f = std::make_unique<TSubjectFilter>();
  f->Condition1 = fcContains;
  f->SetPattern1("G2");
  f->Action = faKill;
  TFilter* added = f.get();
  world.filters.Add(std::move(f));
  // Only G2's subject contains "G2".
  account.RefilterInbox(added);
  EXPECT_EQ("G1=1 G2=3 M3=2", InboxText(account)) << "a filter that does not match leaves the mark";
  EXPECT_EQ("Subject contains 'G2'", account.Inbox[1]->Reason);
  EXPECT_EQ(3u, server.Messages.size());
  // The refilter does not add to NewSpam, while SpamCount counts the spam now in the Inbox.
  EXPECT_EQ(0, account.NewSpam);
  EXPECT_EQ(1, account.SpamCount());
  EXPECT_EQ(1, account.PossibleSpamCount());
  // The next check kills it.
  account.Check();
  // The next check kills G2, which gets a copy on disk.
  EXPECT_EQ("G1=1 M3=2", InboxText(account));
  EXPECT_EQ("G2", Joined(KilledOnDisk(account)));
}

// With no filter given every filter judges again: a friend added afterwards
// takes its sender's message out of possible spam.
TEST_F(AccountTest, RefilterInboxWithEveryFilterTakesInANewFriend) {
  Mailbox("GM");
  account.Check();
  ASSERT_EQ("G1=1 M2=2", InboxText(account));
  auto f = std::make_unique<TFriendFilter>();
  f->SetPattern1("news");
  // Pattern 1 is the part of the address before the "@", pattern 2 the domain.
  f->SetPattern2("shop.example");
  f->Origin = foUser;
  world.filters.Add(std::move(f));
  account.RefilterInbox(nullptr);
  // nullptr means every filter judges; the friend wins over the MAYBE subject filter.
  EXPECT_EQ("G1=1 M2=5", InboxText(account));
  EXPECT_EQ(0, account.PossibleSpamCount());
  EXPECT_EQ(2u, server.Messages.size());
}

// A new text filter judges the bodies stored at the check; with text
// filters switched off it judges nothing.
TEST_F(AccountTest, RefilterInboxWithATextFilterReadsTheStoredBodies) {
  // The bodies of both G messages contain "noon", so the new text filter matches both only when
  // text filters are active.
  Mailbox("GG");
  account.Check();
  ASSERT_EQ("G1=1 G2=1", InboxText(account));
  auto f = std::make_unique<TTextFilter>();
  f->Condition1 = fcContains;
  f->SetPattern1("noon");
  f->Action = faKill;
  TFilter* added = f.get();
  world.filters.Add(std::move(f));
  const uint8_t active = world.Settings().ActiveFilters;
  // Clears the text filter bit in ActiveFilters; the original value is put back before the second
  // refilter.
  world.Settings().ActiveFilters = static_cast<uint8_t>(active & ~(1u << ftText));
  account.RefilterInbox(added);
  EXPECT_EQ("G1=1 G2=1", InboxText(account));
  world.Settings().ActiveFilters = active;
  // Now both messages are marked as spam (status 3), and the server still holds both.
  account.RefilterInbox(added);
  EXPECT_EQ("G1=3 G2=3", InboxText(account));
  EXPECT_EQ(2u, server.Messages.size());
}

// ---- complaints sent from the user interface ----

TEST_F(AccountTest, SendComplaintsAndMarkMarksTheSpamOnce) {
  // Each queued mail is linked to the Inbox message by its Id, and its flag is set on that message
  // once the mail has been sent.
  Mailbox("M");
  account.Check();
  TEmail& spam = *account.Inbox[0];
  // One mail with efComplained and one with efRemoveSent, both for the same spam.
  for (uint8_t flag : {efComplained, efRemoveSent}) {
    auto mail = std::make_unique<TEmail>();
    mail->ToList.Add("abuse@spam.example");
    mail->Flags = flag;
    account.ComplaintQueue.Add(std::move(mail));
    // The Id is set through the queue, since the unique_ptr has already been moved into it.
    account.ComplaintQueue[account.ComplaintQueue.Count() - 1]->Id = spam.Id;
  }
  // Sends, marks the spam, writes its header file and clears the queue.
  account.SendComplaintsAndMark(account.Inbox);
  EXPECT_EQ(0u, account.ComplaintQueue.Count());
  EXPECT_EQ(efComplained | efRemoveSent, spam.Flags);
  std::string hdr;
  ASSERT_TRUE(ReadFileBytes(spam.BasePath() + ".hdr", hdr));
  EXPECT_NE(std::string::npos, hdr.find("X-Sievra-Complained: Y"));
  EXPECT_NE(std::string::npos, hdr.find("X-Sievra-Remove: Y"));
  // The marks are written into the header file but do not remain among the headers in memory.
  EXPECT_FALSE(spam.Headers.Exists(hnComplained)) << "stripped in memory again";
  EXPECT_EQ(2u, server.Sent.size());
}

// For a dial-up account the send dials with the entry, user name and password, and hangs up after
// the send.
TEST_F(AccountTest, SendComplaintsAndMarkDialsAndHangsUp) {
  account.DialUp = true;
  account.Connection = "Provider";
  account.RasUserName = "u";
  account.RasPassword = "p";
  auto mail = std::make_unique<TEmail>();
  mail->ToList.Add("abuse@spam.example");
  account.ComplaintQueue.Add(std::move(mail));
  account.SendComplaintsAndMark(account.Inbox);
  EXPECT_EQ("Provider/u/p", Joined(world.machine.Dialed));
  EXPECT_EQ(1, world.machine.HangUps);
  EXPECT_EQ(1u, server.Sent.size());

  // No connection to be had: nothing is sent, the queue is still cleared.
  world.machine.DialSucceeds = false;
  // A mail with no recipient: it is never sent, because the dial fails.
  account.ComplaintQueue.Add(std::make_unique<TEmail>());
  account.SendComplaintsAndMark(account.Inbox);
  EXPECT_EQ(0u, account.ComplaintQueue.Count());
  EXPECT_EQ(1u, server.Sent.size());
  // No hang-up after a dial that failed.
  EXPECT_EQ(1, world.machine.HangUps);
}

// A window that handles its messages while complaints go out can ask for
// another send (a check's, a second Complain): it is refused and leaves the
// queue alone; the run under way sends what was queued meanwhile, each mail
// once, marks the spam and clears the queue only at its end.
TEST_F(AccountTest, ASendAskedForWhileTheQueueGoesOutIsRefused) {
  // Nested sends: the hook for the first mail queues a third mail and asks for two more sends
  // while the outer send is still running.
  Mailbox("M");
  account.Check();
  TEmail& spam = *account.Inbox[0];
  // Adds a mail for the spam and returns only after its Id is set; Add returns the index of the
  // new mail.
  auto queue = [&](const char* To, uint8_t Flag) {
    auto mail = std::make_unique<TEmail>();
    mail->ToList.Add(To);
    mail->Flags = Flag;
    const int at = account.ComplaintQueue.Add(std::move(mail));
    account.ComplaintQueue[static_cast<size_t>(at)]->Id = spam.Id;
  };
  queue("abuse@spam.example", efComplained);
  queue("postmaster@spam.example", efComplained);
  std::vector<std::string> inner;
  // Fires only for the first mail, so the nested calls happen once.
  account.OnSendingMessage = [&](TAccount& a, TEmail&, int n, int) {
    if (n != 1) return;
    EXPECT_TRUE(a.SendingComplaints());
    queue("remove@spam.example", efRemoveSent);
    // Refused: SendComplaints returns false while a send is running.
    inner.push_back(a.SendComplaints(true) ? "sent" : "refused");
    // This nested call returns without sending and without clearing the queue, which then holds
    // three mails.
    a.SendComplaintsAndMark(a.Inbox);
    inner.push_back(IntToStr(static_cast<int>(a.ComplaintQueue.Count())));
  };
  account.SendComplaintsAndMark(account.Inbox);
  // "refused 3": the queue was whole after the refused calls.
  EXPECT_EQ("refused 3", Joined(inner)) << "the queue stays whole under the run";
  std::vector<std::string> to;
  for (const auto& m : server.Sent) to.push_back(m.To);
  EXPECT_EQ("abuse@spam.example postmaster@spam.example remove@spam.example", Joined(to)) << "each mail once";
  EXPECT_EQ(0u, account.ComplaintQueue.Count());
  EXPECT_EQ(efComplained | efRemoveSent, spam.Flags);
  EXPECT_FALSE(account.SendingComplaints());
}

// A direct connection needs no dial, and neither does a dial-up connection that is already up;
// only a dial that was made is hung up.
TEST_F(AccountTest, EnsureConnected) {
  bool dialed = true;
  EXPECT_TRUE(account.EnsureConnected(dialed)) << "a direct connection";
  EXPECT_FALSE(dialed);
  account.DialUp = true;
  world.machine.Connected = true;
  EXPECT_TRUE(account.EnsureConnected(dialed)) << "already up";
  EXPECT_FALSE(dialed);
  EXPECT_TRUE(world.machine.Dialed.empty());
  world.machine.Connected = false;
  EXPECT_TRUE(account.EnsureConnected(dialed));
  EXPECT_TRUE(dialed);
  // false: this call did not dial, so it does not hang up.
  account.HangUpIfDialed(false);
  EXPECT_EQ(0, world.machine.HangUps);
  account.HangUpIfDialed(true);
  EXPECT_EQ(1, world.machine.HangUps);
}

// ---- old killed messages ----

TEST_F(AccountTest, CountOldKilledCountsAndDeletes) {
  // CountOldKilled counts the copies older than the given number of days and, when asked, deletes
  // them together with their files.
  Mailbox("SSS");
  account.Check();
  ASSERT_EQ(3u, account.Killed.Count());
  // The files were written now; the clock runs ahead.
  const TDateTime written = FileDateTime(account.Killed[0]->BasePath() + ".txt");
  // The age is measured from the time the copy's text file was written.
  ASSERT_GT(written, 0);
  // A clock that reads only When, so the ages can be set exactly.
  struct TFixed : TStdPlatform {
    TDateTime When = 0;
    TDateTime Now() override { return When; }
  } fixed;
  IPlatform* before = &Platform();
  SetPlatform(&fixed);
  // 29.5 days: no copy is old enough for 30.
  fixed.When = written + 29.5;
  EXPECT_EQ(0, account.CountOldKilled(30, false));
  fixed.When = written + 30.01;
  // The third copy has lost its text; its header file's date gives its age instead.
  RemoveFile(account.Killed[2]->BasePath() + ".txt");  // a copy without text: its header's age
  // Counting alone keeps the copies.
  EXPECT_EQ(3, account.CountOldKilled(30, false));
  EXPECT_EQ(3u, account.Killed.Count());
  // With true the three copies and all their files go.
  EXPECT_EQ(3, account.CountOldKilled(30, true));
  EXPECT_EQ(0u, account.Killed.Count());
  EXPECT_TRUE(ListFiles(account.Killed.Folder(), "*").empty());
  SetPlatform(before);
}

// ---- names ----

TEST_F(AccountTest, TypeAndConnectionNames) {
  // An unknown type (6) leaves the text as it was; type 2 gives an empty name.
  std::string text = "unchanged";
  account.AccountType = 6;
  account.TypeName(text);
  EXPECT_EQ("unchanged", text);
  account.AccountType = 1;
  account.TypeName(text);
  EXPECT_EQ("Internet (POP3)", text);
  account.AccountType = 2;
  account.TypeName(text);
  EXPECT_EQ("", text);
  account.AccountType = 3;
  account.TypeName(text);
  EXPECT_EQ("MAPI", text);
  account.AccountType = 4;
  account.TypeName(text);
  EXPECT_EQ("MSN/Hotmail", text);
  // Without dial-up the connection's name is the fixed direct text; with dial-up it is Connection.
  EXPECT_EQ("Direct connection", account.ConnectionName());
  account.DialUp = true;
  account.Connection = "Provider";
  EXPECT_EQ("Provider", account.ConnectionName());
}

// A new account takes its defaults from the account platform: without a modem DialUp is off and
// CheckTypes is 5 (start-up and schedule); with one DialUp is on and CheckTypes is 6 (dial-up and
// schedule).
TEST_F(AccountTest, DefaultsOfANewAccount) {
  TAccount a;
  EXPECT_TRUE(a.Active);
  EXPECT_FALSE(a.DialUp) << "the machine reports no modem connection";
  EXPECT_EQ(5, a.CheckTypes);
  EXPECT_EQ(itMinutes, a.IntervalType);
  EXPECT_DOUBLE_EQ(EncodeTime(0, 10, 0, 0), a.MinutesInterval);
  EXPECT_DOUBLE_EQ(EncodeTime(2, 0, 0, 0), a.HoursInterval);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), a.DailyTime);
  EXPECT_EQ(SoundsFolder() + "Spam 1.wav", a.GetEvent(aeSpam).Sound);
  EXPECT_EQ(SoundsFolder() + "Friend 1.wav", a.GetEvent(aeFriendlyMail).Sound);
  EXPECT_FALSE(a.GetEvent(aeSpam).SoundEnabled);
  // The same recording platform, except that it reports a modem.
  struct TModem : TRecordingAccountPlatform {
    bool ModemConnection() override { return true; }
  } modem;
  SetAccountPlatform(&modem);
  TAccount dialUp;
  EXPECT_TRUE(dialUp.DialUp);
  EXPECT_EQ(6, dialUp.CheckTypes);
  // The local modem dies at the end of the test, so the world's recording platform is put back
  // first.
  SetAccountPlatform(&world.machine);
}

}  // namespace
}  // namespace sievra::test
