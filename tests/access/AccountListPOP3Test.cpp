// The account list with POP3 accounts loaded from the registry (the memory
// store natively, the real registry under Wine): check runs against the
// scripted POP3 servers, a dial-up account among them, and an end-to-end
// run against two Dovecot mailboxes filled from the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountListSupport.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/CorpusChecks.h"
#include "tests/access/MailServers.h"
#include "tests/access/WebScenarioSupport.h"
#include "tests/access/XMapiMemoryStore.h"
#include "tests/servers/TestServer.h"
#include "tests/support/FilterSets.h"
#include "tests/support/CorpusMail.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>

#include "access/XMapiFuncs.h"
#include "rtl/RegistryWin32.h"
#include "tests/access/XMapiStandinStore.h"
#endif

namespace sievra::test {
namespace {

// Two scripted POP3 servers (one per account) and an SMTP server, started
// once for the whole program.
class ListServers : public ::testing::Environment {
public:
  // Runs once before all tests of the program. Starts two POP3 servers, one for each account, and
  // the SMTP server that every account sends through.
  void SetUp() override {
    for (auto*& p : pop3) {
      p = new TScriptedMailServer("pop3_scripted.py");
      p->Start();
    }
    smtp = new TScriptedMailServer("smtp_scripted.py");
    smtp->Start();
  }
  // Runs once after all tests.
  void TearDown() override {
    for (auto*& p : pop3) delete p;
    delete smtp;
  }
  // Static so that tests and helpers reach the servers through the class without holding the
  // environment.
  static TScriptedMailServer* pop3[2];
  static TScriptedMailServer* smtp;
};
TScriptedMailServer* ListServers::pop3[2] = {nullptr, nullptr};
TScriptedMailServer* ListServers::smtp = nullptr;
// Registration at static initialization makes the servers start before the first test. Google Test
// takes ownership of the environment.
const auto* g_servers = ::testing::AddGlobalTestEnvironment(new ListServers);

// Builds the message as the server sends it: the header, a blank line, then the body ending in
// CRLF.
std::string WireText(const TServerMessage& M) { return M.Header + "\r\n\r\n" + M.Body + "\r\n"; }

class AccountListPOP3Test : public ::testing::Test {
protected:
  // dial_ is declared after Log, so Log already exists when dial_ is built to record into it.
  // SaveKills keeps a copy of each killed message, which the Killed counts below depend on.
  AccountListPOP3Test() : dial_(Log) {
#if defined(_WIN32)
    // Under Windows the accounts are saved to and loaded from the system registry.
    SetAccountsRegistry(&Win32Registry());
#endif
    // Each test starts with no saved accounts.
    ClearAccountsKey();
    SetDialUpControl(&dial_);
    world.Settings().SaveKills = true;
    world.Settings().ActiveFilters = 254;
  }
  // The dial-up control is detached before dial_ is destroyed, and saved accounts are removed so
  // the next test starts empty.
  ~AccountListPOP3Test() override {
    SetDialUpControl(nullptr);
    ClearAccountsKey();
  }

  TScenarioWorld world;
  std::vector<std::string> Log;

  TRecordingDialUp& DialUp() { return dial_; }

  static void ClearAccountsKey() {
    TRegistry reg(AccountsRegistry());
    reg.DeleteKey(AccountsKey);
  }

  // A POP3 account on 127.0.0.1:Port, saved by a list of its own.
  static std::unique_ptr<TPOP3Account> POP3Account(const std::string& Description, uint16_t Port,
                                                   const std::string& User, const std::string& Password) {
    auto a = std::make_unique<TPOP3Account>();
    a->Description = Description;
    a->Name = Description + " User";
    a->Email = LowerCase(Description) + "@home.example";
    a->DialUp = false;
    a->POP3Server = "127.0.0.1";
    a->POP3Port = Port;
    a->POP3UserName = User;
    a->Password = ScramblePassword(Password);
    a->Timeout = 10;
    a->SMTPInfo.Server = "127.0.0.1";
    a->SMTPInfo.Port = ListServers::smtp->Port();
    return a;
  }

  // Messages go to the server as uid and wire-text pairs, with an optional greeting line. The ids
  // file is removed first, so Remaining shows "(no QUIT)" unless a session in this test ended with
  // QUIT.
  static void SetMailbox(TScriptedMailServer& Server, const std::vector<TServerMessage>& Messages,
                         const std::string& Greeting = {}) {
    std::vector<std::pair<std::string, std::string>> m;
    for (const auto& msg : Messages) m.push_back({msg.Uid, WireText(msg)});
    std::vector<std::pair<std::string, std::string>> sc = {{"messages", JMessages(m)}};
    if (!Greeting.empty()) sc.push_back({"greeting", JStr(Greeting)});
    RemoveFile(Server.Process().WorkPath("remaining.txt"));
    Server.SetScenario(JObj(sc));
  }
  // The ids the server kept at the last QUIT.
  static std::string Remaining(TScriptedMailServer& Server) {
    // The server writes one kept id per line; these are joined with commas.
    std::string text;
    if (!ReadFileBytes(Server.Process().WorkPath("remaining.txt"), text)) return "(no QUIT)";
    TStringList ids;
    ids.SetText(text);
    return ids.CommaText();
  }

private:
  TRecordingDialUp dial_;
};

// The dialled account is added first and loads as list[0], yet the event outline shows the direct
// account checked before any dialling.
TEST_F(AccountListPOP3Test, AccountsFromTheRegistryAreCheckedDirectFirst) {
  ASSERT_TRUE(DialUp().Ready()) << "the dial-up stand-in is not loaded";
  // Gives the recording dial-up a phone book holding the connection the dialled account names.
  DialUp().SetBook({{"Alpha"}, {}, ""});
  {
    TAccountList setup;
    setup.Initialize(&world.filters);
    auto dialled = POP3Account("Dialled", ListServers::pop3[1]->Port(), "bea", "two");
    dialled->DialUp = true;
    dialled->ForceDial = true;
    dialled->Connection = "Alpha";
    dialled->RasUserName = "bea-ras";
    dialled->HangUpAfterCheck = true;
    setup.AddAccount(std::move(dialled));
    setup.AddAccount(POP3Account("Direct", ListServers::pop3[0]->Port(), "ann", "one"));
  }
  // A key of a kind that does not exist is passed over.
  {
    TRegistry reg(AccountsRegistry());
    // A key with an unknown Type value must be passed over when the list loads, leaving two
    // accounts.
    ASSERT_TRUE(reg.OpenKey(std::string(AccountsKey) + "\\0000000050", true));
    reg.WriteInteger("Type", 5);
  }
  SetMailbox(*ListServers::pop3[0], MakeMailbox("GSG"));
  SetMailbox(*ListServers::pop3[1], MakeMailbox("SGM"));

  TAccountList list;  // the program's own kinds
  list.Initialize(&world.filters);
  ASSERT_EQ(2, list.Count());
  ASSERT_NE(nullptr, dynamic_cast<TPOP3Account*>(&list[0]));
  EXPECT_EQ("bea", static_cast<TPOP3Account&>(list[0]).POP3UserName);
  EXPECT_EQ(ListServers::pop3[0]->Port(), static_cast<TPOP3Account&>(list[1]).POP3Port);
  RecordEvents(list, Log, nullptr);
  // The manual check reason is passed as its bit in the mask.
  list.CheckSelected({}, 1 << crManual);

  // The dial uses the account's RAS user name, and the hang-up follows the dialled check because
  // HangUpAfterCheck is set.
  EXPECT_EQ("started, checked Direct, dial Alpha as bea-ras, checked Dialled, hang up, finished, done",
            EventOutline(Log));
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ("uid-G1,uid-G3", Remaining(*ListServers::pop3[0]));
  EXPECT_EQ("uid-G2,uid-M3", Remaining(*ListServers::pop3[1]));
  EXPECT_EQ(2, list.SpamTally);
  EXPECT_EQ(1u, list[0].Killed.Count());
  EXPECT_EQ(1u, list[1].Killed.Count());
  EXPECT_EQ(" Tarvane Sievra - 4 messages, one possible spam, 2 spams ", list.GetTrayHint());
  // No dial-up connection is left open after the run.
  EXPECT_EQ(0, DialUp().OpenConnections());
  std::vector<std::string> commands = ListServers::pop3[1]->Commands();
  ASSERT_FALSE(commands.empty());
  // The dialled account logs in with its POP3 user name, and its session ends with QUIT.
  EXPECT_EQ("USER bea", commands.front());
  EXPECT_EQ("QUIT", commands.back());
  // The key of the unknown kind is gone after the start-up's save.
  TRegistry reg(AccountsRegistry());
  // Only the loaded accounts were saved back, so the key of the unknown kind is no longer there.
  EXPECT_FALSE(reg.KeyExists(std::string(AccountsKey) + "\\0000000050"));
}

// The first server refuses with an error greeting. The error is recorded and the second account is
// still checked.
TEST_F(AccountListPOP3Test, ARefusingServerIsReportedAndTheRunGoesOn) {
  {
    TAccountList setup;
    setup.Initialize(&world.filters);
    setup.AddAccount(POP3Account("Busy", ListServers::pop3[0]->Port(), "ann", "one"));
    setup.AddAccount(POP3Account("Fine", ListServers::pop3[1]->Port(), "bea", "two"));
  }
  SetMailbox(*ListServers::pop3[0], MakeMailbox("GS"), "-ERR maildrop busy");
  SetMailbox(*ListServers::pop3[1], MakeMailbox("GS"));
  TAccountList list;
  list.Initialize(&world.filters);
  RecordEvents(list, Log, nullptr);
  list.CheckSelected({}, 1 << crManual);
  std::string outline = EventOutline(Log);
  EXPECT_TRUE(StartsStr("started, error Busy: ", outline)) << outline;
  // The refused account still gets its "checked" event, before the next account is checked.
  EXPECT_NE(std::string::npos, outline.find(", checked Busy, checked Fine, finished, done")) << outline;
  // A failure adds three lines to ErrorList: the account, the error text and an empty separator.
  ASSERT_EQ(3u, list.ErrorList.Count());
  EXPECT_EQ("Account: \"Busy\"", list.ErrorList[0]);
  EXPECT_TRUE(StartsStr("Error: ", list.ErrorList[1])) << list.ErrorList[1];
  EXPECT_EQ("", list.ErrorList[2]);
  EXPECT_EQ("uid-G1", Remaining(*ListServers::pop3[1]));
}

// ---- end to end against Dovecot ----

TEST_F(AccountListPOP3Test, TwoDovecotMailboxesKeepExactlyTheHam) {
  // Ham and hard ham, and spam from senders none of that ham comes from.
  std::vector<std::string> ham, spam;
  world.filters.Clear();
  // Fills the filters and returns ham and spam texts chosen from the corpus.
  SenderFilteredCorpus(world.filters, 12, 16, ham, spam);
  // Every chosen message is judged as intended on its own.
  for (const auto& t : spam) {
    auto e = HeaderOf(t);
    TEmailStatus r = esNew;
    world.filters.Filter(*e, nullptr, r);
    ASSERT_EQ(esSpam, r) << e->From;
  }
  for (const auto& t : ham) {
    auto e = HeaderOf(t);
    TEmailStatus r = esNew;
    world.filters.Filter(*e, nullptr, r);
    ASSERT_NE(esSpam, r) << e->From;
  }
  ASSERT_GE(spam.size(), 8u);
  world.Settings().Skip = false;
  // Skip is turned off and the ftText bit is cleared from the filter mask.
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);

  // Each mailbox: half of the ham and half of the spam, mixed.
  std::vector<std::string> box[2], hamOf[2];
  // Ham alternates between the mailboxes, and hamOf records what each box should keep.
  for (size_t i = 0; i < ham.size(); ++i) {
    box[i % 2].push_back(ham[i]);
    hamOf[i % 2].push_back(ham[i]);
  }
  // spam[i] is inserted at index i of box i % 2. For example, spam[0] goes to the front of box 0,
  // spam[1] to index 1 of box 1 and spam[2] to index 2 of box 0, so spam and ham are interleaved.
  for (size_t i = 0; i < spam.size(); ++i)
    box[i % 2].insert(box[i % 2].begin() + static_cast<std::ptrdiff_t>(i), spam[i]);
  TDovecotBox server[2];
  for (int k = 0; k < 2; ++k) server[k].Start(box[k]);
  {
    TAccountList setup;
    setup.Initialize(&world.filters);
    setup.AddAccount(POP3Account("First", server[0].Port(), "ann", "secret"));
    setup.AddAccount(POP3Account("Second", server[1].Port(), "ann", "secret"));
  }

  TAccountList list;
  list.Initialize(&world.filters);
  ASSERT_EQ(2, list.Count());
  RecordEvents(list, Log, nullptr);
  list.CheckSelected({}, 1 << crManual);
  EXPECT_EQ("started, checked First, checked Second, finished, done", EventOutline(Log));
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ(static_cast<int>(spam.size()), list.SpamTally);
  // Every message in both boxes counts as new on the first run.
  EXPECT_EQ(static_cast<int>(box[0].size() + box[1].size()), list.NewTally);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(list[k].Description);
    std::multiset<std::string> want(hamOf[k].begin(), hamOf[k].end());
    // Left holds the texts still on the server; a multiset comparison ignores their order.
    EXPECT_TRUE(want == server[k].Left()) << server[k].Left().size() << " messages left, " << want.size()
                                          << " ham";
    EXPECT_EQ(hamOf[k].size(), list[k].Inbox.Count());
    EXPECT_EQ(box[k].size() - hamOf[k].size(), list[k].Killed.Count());
    // Each killed copy is one of the spam messages.
    std::set<std::string> spamIds;
    // Message-ID identifies each spam, so every killed copy can be matched to one.
    for (const auto& t : spam) spamIds.insert(HeaderOf(t)->Headers.ValueOf("Message-ID"));
    for (size_t i = 0; i < list[k].Killed.Count(); ++i)
      EXPECT_TRUE(spamIds.count(list[k].Killed[i]->Headers.ValueOf("Message-ID")))
          << list[k].Killed[i]->Headers.ValueOf("Subject");
  }
  // The next run finds nothing new and takes nothing more.
  Log.clear();
  // The second run takes nothing more from either mailbox, and the server contents stay as they
  // were.
  list.CheckSelected({}, 1 << crManual);
  EXPECT_EQ(0, list.NewTally);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(hamOf[k].size(), server[k].Left().size());
  // The expected hint counts the ham as messages and the spam as spams.
  EXPECT_EQ(" Tarvane Sievra - " + IntToStr(static_cast<int64_t>(ham.size())) + " messages, " +
                IntToStr(static_cast<int64_t>(spam.size())) + " spams ",
            list.GetTrayHint());
}

// The MAPI store of a run: in memory natively; under Wine the stand-in
// "mapi32.dll" bound by the system binding, over its store in files.
class TRunMapiStore {
public:
#if defined(_WIN32)
  TRunMapiStore() {
    files_.Profile("Outlook", "");
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", (calls_ / "calls.txt").c_str());
    InstallXMapiStore();
  }
  // Undoes the constructor's set-up: removes the store factory, unbinds the library and clears the
  // variable.
  ~TRunMapiStore() {
    SetXMapiStoreFactory(nullptr);
    UnbindXMapi();
    SetEnvironmentVariableA("SIEVRA_MAPI_CALLS", nullptr);
  }
  void Add(const std::string& Headers, const std::string& Body) { files_.AddMail(Headers, Body); }
  // Gathers the transport headers of every message still in the inbox.
  std::multiset<std::string> Headers() const {
    std::multiset<std::string> r;
    for (const auto& [n, m] : files_.Inbox()) r.insert(m.Get(standin::kTagTransportHeaders));
    return r;
  }
  // Every session opened was closed: the library saw as many
  // MAPIUninitialize as MAPIInitialize, and at least one.
  bool SessionsEnded() const {
    std::string text;
    // A missing calls file leaves the text empty, so the result is false.
    ReadFileBytes(calls_ / "calls.txt", text);
    size_t in = 0, out = 0;
    for (const std::string& line : standin::Lines(text)) {
      in += line == "MAPIInitialize";
      out += line == "MAPIUninitialize";
    }
    // Requires at least one session and an equal number of opens and closes.
    return in > 0 && in == out;
  }

private:
  TStandinStore files_;
  TempFolder calls_;
#else
  // installed_ is declared after data_, so it is built over an already constructed store.
  TRunMapiStore() : installed_(data_) {}
  void Add(const std::string& Headers, const std::string& Body) { data_.Add(Headers, Body); }
  std::multiset<std::string> Headers() const {
    std::multiset<std::string> r;
    for (const auto& m : data_.Inbox) r.insert(m.Headers);
    return r;
  }
  // True when at least one session was opened and none is still open.
  bool SessionsEnded() const { return data_.Sessions > 0 && data_.OpenSessions == 0; }

private:
  TMapiData data_;
  TMemoryStoreInstalled installed_;
#endif
};

// One POP3 account on Dovecot and one MAPI account (over a store in memory
// natively, over the stand-in library under Wine), both seeded from the
// corpus, in one run: each keeps exactly its ham.
TEST_F(AccountListPOP3Test, ADovecotAndAMapiAccountInOneRun) {
  std::vector<std::string> ham, spam;
  world.filters.Clear();
  // Messages are drawn from the corpus as in the previous test.
  SenderFilteredCorpus(world.filters, 8, 8, ham, spam, {"ham"});
  ASSERT_GE(spam.size(), 4u);
  world.Settings().Skip = false;
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);

  // Dovecot gets the even messages, the MAPI store the odd ones.
  std::vector<std::string> pop, hamPop;
  TRunMapiStore store;
  std::multiset<std::string> hamMapi;
  // Index i runs over ham then spam. Even i goes to the mailbox server and odd i to the MAPI
  // store, and the ham of each side is recorded by text or by header.
  for (size_t i = 0; i < ham.size() + spam.size(); ++i) {
    const bool isHam = i < ham.size();
    const std::string& t = isHam ? ham[i] : spam[i - ham.size()];
    if (i % 2 == 0) {
      pop.push_back(t);
      if (isHam) hamPop.push_back(t);
    } else {
      std::string header, body;
      // Splits the message into the header and body the MAPI store takes.
      SplitForMapiStore(t, header, body);
      store.Add(header, body);
      if (isHam) hamMapi.insert(header);
    }
  }
  TDovecotBox server;
  server.Start(pop);
  {
    TAccountList setup;
    setup.Initialize(&world.filters);
    setup.AddAccount(POP3Account("First", server.Port(), "ann", "secret"));
    auto m = std::make_unique<TXMapiAccount>();
    m->Description = "Outlook";
    m->Name = "Outlook User";
    m->Email = "outlook@home.example";
    m->DialUp = false;
    m->Profile = "Outlook";
    setup.AddAccount(std::move(m));
  }

  TAccountList list;
  list.Initialize(&world.filters);
  ASSERT_EQ(2, list.Count());
  // After loading from the registry, the second account is a MAPI account with its profile
  // restored.
  ASSERT_NE(dynamic_cast<TXMapiAccount*>(&list[1]), nullptr) << "made by its kind from the registry";
  EXPECT_EQ(dynamic_cast<TXMapiAccount&>(list[1]).Profile, "Outlook");
  RecordEvents(list, Log, nullptr);
  list.CheckSelected({}, 1 << crManual);
  EXPECT_EQ("started, checked First, checked Outlook, finished, done", EventOutline(Log));
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ(static_cast<int>(spam.size()), list.SpamTally);
  std::multiset<std::string> wantPop(hamPop.begin(), hamPop.end());
  EXPECT_TRUE(wantPop == server.Left());
  const std::multiset<std::string> leftMapi = store.Headers();
  EXPECT_TRUE(hamMapi == leftMapi) << leftMapi.size() << " messages left, " << hamMapi.size() << " ham";
  EXPECT_EQ(hamMapi.size(), list[1].Inbox.Count());
  // The MAPI side received the odd indices, (ham + spam) / 2 of them. For example, 13 messages
  // give indices 1, 3 … 11, which is 6; every one of them is either left in the store or killed.
  EXPECT_EQ(leftMapi.size() + list[1].Killed.Count(), (ham.size() + spam.size()) / 2);
  // Each kill leaves one .msg file in the Killed folder.
  EXPECT_EQ(ListFiles(list[1].Killed.Folder(), "*.msg").size(), list[1].Killed.Count()) << "a copy of each kill";
  // Every MAPI session opened during the run was closed again.
  EXPECT_TRUE(store.SessionsEnded());
}

#if defined(_WIN32)
// The uids a web mailbox file of the scripted services holds (its index).
std::vector<std::string> WebBoxUids(TScriptedMailServer& Web, const std::string& Index) {
  // A missing index file leaves the text empty, and the result is then an empty list.
  std::string text;
  ReadFileBytes(Web.Process().WorkPath(Index), text);
  TStringList lines;
  lines.SetText(text);
  std::vector<std::string> r;
  // Each index line is the uid, a tab and the Message-ID; only the uid is kept, and the list is
  // sorted for comparison.
  for (const auto& l : lines) r.push_back(l.substr(0, l.find('\t')));
  std::sort(r.begin(), r.end());
  return r;
}

// One POP3 account on Dovecot, one HTTPMail and one page-reading account
// over WinInet against the scripted web services (reached as the proxy),
// all loaded from the registry and checked in one run: each keeps exactly
// its ham, and the next run finds nothing new.
TEST_F(AccountListPOP3Test, DovecotAndBothWebKindsInOneRun) {
  std::vector<std::string> ham, spam;
  world.filters.Clear();
  SenderFilteredCorpus(world.filters, 9, 9, ham, spam, {"ham"});
  ASSERT_GE(spam.size(), 6u);
  world.Settings().Skip = false;
  world.Settings().ActiveFilters = 254 & ~(1 << ftText);

  TScriptedMailServer web("webmail_scripted.py");
  web.Start();
  // Clears these proxy variables in both the process environment and the C runtime's copy; "NAME="
  // removes a variable from the latter.
  for (const char* name : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) {
    SetEnvironmentVariableA(name, nullptr);
    _putenv((std::string(name) + "=").c_str());
  }
  // Web requests go to the scripted services through the proxy setting, set in both environments.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(web.Port());
  SetEnvironmentVariableA("http_proxy", proxy.c_str());
  _putenv(("http_proxy=" + proxy).c_str());
  SetWebTestHosts();

  // Message i goes to account i % 3 (Dovecot, HTTPMail, page-reading).
  std::vector<std::string> pop, hamPop;
  std::vector<std::string> webBox[2], webHam[2];
  std::string index[2];
  // i % 3 chooses the account: 0 goes to the mailbox server, 1 to the HTTPMail box (k = 0) and 2
  // to the pages box (k = 1). For example, i = 4 goes to box 0 with uid "w4".
  for (size_t i = 0; i < ham.size() + spam.size(); ++i) {
    const bool isHam = i < ham.size();
    const std::string& t = isHam ? ham[i] : spam[i - ham.size()];
    if (i % 3 == 0) {
      pop.push_back(t);
      if (isHam) hamPop.push_back(t);
      continue;
    }
    const int k = static_cast<int>(i % 3) - 1;
    const std::string uid = "w" + IntToStr(static_cast<int64_t>(i));
    webBox[k].push_back(JObj({{"uid", JStr(uid)}, {"text", JStr(WithCrLf(t))}}));
    // The index line pairs the uid with the message's Message-ID.
    index[k] += uid + "\t" + HeaderOf(t)->Headers.ValueOf("Message-ID") + "\n";
    if (isHam) webHam[k].push_back(uid);
  }
  for (int k = 0; k < 2; ++k) {
    // Sorted so that it compares directly with the sorted uids WebBoxUids returns.
    std::sort(webHam[k].begin(), webHam[k].end());
    // Box 0 is written to mailbox.json and index.txt, and box 1 to pages.json and pages-index.txt.
    ASSERT_TRUE(WriteFileAtomic(web.Process().WorkPath(k == 0 ? "mailbox.json" : "pages.json"), JArr(webBox[k])));
    ASSERT_TRUE(WriteFileAtomic(web.Process().WorkPath(k == 0 ? "index.txt" : "pages-index.txt"), index[k]));
  }
  // Names the file the page-reading service serves its mailbox from.
  web.SetScenario("{\"pages_mailbox\": \"pages.json\"}");
  TDovecotBox server;
  server.Start(pop);
  {
    TAccountList setup;
    setup.Initialize(&world.filters);
    setup.AddAccount(POP3Account("First", server.Port(), "ann", "secret"));
    auto h = std::make_unique<THotmailAccount>();
    auto y = std::make_unique<TYahooAccount>();
    // Both web accounts share the same user, password and SMTP settings.
    for (TWebMailAccount* a : std::initializer_list<TWebMailAccount*>{h.get(), y.get()}) {
      a->Name = "Web User";
      a->Email = "me@home.example";
      a->DialUp = false;
      a->HttpUserName = "me";
      a->Password = ScramblePassword("pw");
      a->SMTPInfo.Server = "127.0.0.1";
      a->SMTPInfo.Port = ListServers::smtp->Port();
    }
    h->Description = "HTTPMail";
    y->Description = "Pages";
    // Only the page-reading account sends through SMTP, and the check after loading confirms that
    // the setting survived the registry.
    y->UseSMTP = true;
    setup.AddAccount(std::move(h));
    setup.AddAccount(std::move(y));
  }

  TAccountList list;
  list.Initialize(&world.filters);
  ASSERT_EQ(3, list.Count());
  ASSERT_NE(nullptr, dynamic_cast<THotmailAccount*>(&list[1])) << "made by its kind from the registry";
  ASSERT_NE(nullptr, dynamic_cast<TYahooAccount*>(&list[2]));
  // The loaded HTTPMail account's incoming address is expected to equal the service host from
  // WebMailHosts.
  EXPECT_EQ(WebMailHosts().HttpMailService, static_cast<TWebMailAccount&>(list[1]).HttpIncoming);
  EXPECT_TRUE(static_cast<TWebMailAccount&>(list[2]).UseSMTP);
  RecordEvents(list, Log, nullptr);
  list.CheckSelected({}, 1 << crManual);
  EXPECT_EQ("started, checked First, checked HTTPMail, checked Pages, finished, done", EventOutline(Log));
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ(static_cast<int>(spam.size()), list.SpamTally);
  EXPECT_EQ(static_cast<int>(ham.size() + spam.size()), list.NewTally);
  std::multiset<std::string> wantPop(hamPop.begin(), hamPop.end());
  EXPECT_TRUE(wantPop == server.Left());
  EXPECT_EQ(webHam[0], WebBoxUids(web, "index.txt"));
  EXPECT_EQ(webHam[1], WebBoxUids(web, "pages-index.txt"));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(list[k].Description);
    // Each account's new messages are split between its inbox and its kills, and every account
    // kills at least one.
    EXPECT_EQ(static_cast<size_t>(list[k].NewCount), list[k].Inbox.Count() + list[k].Killed.Count());
    EXPECT_GT(list[k].Killed.Count(), 0u);
  }

  Log.clear();
  // The second run must report no errors and nothing new, and the web mailboxes must still hold
  // exactly their ham.
  list.CheckSelected({}, 1 << crManual);
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ(0, list.NewTally);
  EXPECT_EQ(webHam[0], WebBoxUids(web, "index.txt"));
  EXPECT_EQ(webHam[1], WebBoxUids(web, "pages-index.txt"));
}
#endif

}  // namespace
}  // namespace sievra::test
