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
#include "core/Filters.h"
#include "core/SvcString.h"
#include "core/SysUtils.h"
#include "tests/access/AccountListSupport.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/MailServers.h"
#include "tests/support/TestSupport.h"
#include "winlib/Registry.h"

#if defined(_WIN32)
#include "winlib/RegistryWin32.h"
#endif

namespace sievra::test {
namespace {

// Two scripted POP3 servers (one per account) and an SMTP server, started
// once for the whole program.
class ListServers : public ::testing::Environment {
public:
  void SetUp() override {
    for (auto*& p : pop3) {
      p = new TScriptedMailServer("pop3_scripted.py");
      p->Start();
    }
    smtp = new TScriptedMailServer("smtp_scripted.py");
    smtp->Start();
  }
  void TearDown() override {
    for (auto*& p : pop3) delete p;
    delete smtp;
  }
  static TScriptedMailServer* pop3[2];
  static TScriptedMailServer* smtp;
};
TScriptedMailServer* ListServers::pop3[2] = {nullptr, nullptr};
TScriptedMailServer* ListServers::smtp = nullptr;
const auto* g_servers = ::testing::AddGlobalTestEnvironment(new ListServers);

std::string WireText(const TServerMessage& M) { return M.Header + "\r\n\r\n" + M.Body + "\r\n"; }

class AccountListPOP3Test : public ::testing::Test {
protected:
  AccountListPOP3Test() : dial_(Log) {
#if defined(_WIN32)
    SetAccountsRegistry(&Win32Registry());
#endif
    ClearAccountsKey();
    SetDialUpControl(&dial_);
    world.Settings().SaveKills = true;
    world.Settings().ActiveFilters = 254;
  }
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
    std::string text;
    if (!ReadFileBytes(Server.Process().WorkPath("remaining.txt"), text)) return "(no QUIT)";
    TStringList ids;
    ids.SetText(text);
    return ids.CommaText();
  }

private:
  TRecordingDialUp dial_;
};

TEST_F(AccountListPOP3Test, AccountsFromTheRegistryAreCheckedDirectFirst) {
  ASSERT_TRUE(DialUp().Ready()) << "the dial-up stand-in is not loaded";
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
  list.CheckSelected({}, 1 << crManual);

  EXPECT_EQ("started, checked Direct, dial Alpha as bea-ras, checked Dialled, hang up, finished, done",
            EventOutline(Log));
  EXPECT_TRUE(list.ErrorList.Empty()) << list.ErrorList.Text();
  EXPECT_EQ("uid-G1,uid-G3", Remaining(*ListServers::pop3[0]));
  EXPECT_EQ("uid-G2,uid-M3", Remaining(*ListServers::pop3[1]));
  EXPECT_EQ(2, list.SpamTally);
  EXPECT_EQ(1u, list[0].Killed.Count());
  EXPECT_EQ(1u, list[1].Killed.Count());
  EXPECT_EQ(" Tarvane Sievra - 4 messages, one possible spam, 2 spams ", list.GetTrayHint());
  EXPECT_EQ(0, DialUp().OpenConnections());
  std::vector<std::string> commands = ListServers::pop3[1]->Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ("USER bea", commands.front());
  EXPECT_EQ("QUIT", commands.back());
  // The key of the unknown kind is gone after the start-up's save.
  TRegistry reg(AccountsRegistry());
  EXPECT_FALSE(reg.KeyExists(std::string(AccountsKey) + "\\0000000050"));
}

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
  EXPECT_NE(std::string::npos, outline.find(", checked Busy, checked Fine, finished, done")) << outline;
  ASSERT_EQ(3u, list.ErrorList.Count());
  EXPECT_EQ("Account: \"Busy\"", list.ErrorList[0]);
  EXPECT_TRUE(StartsStr("Error: ", list.ErrorList[1])) << list.ErrorList[1];
  EXPECT_EQ("", list.ErrorList[2]);
  EXPECT_EQ("uid-G1", Remaining(*ListServers::pop3[1]));
}

}  // namespace
}  // namespace sievra::test
