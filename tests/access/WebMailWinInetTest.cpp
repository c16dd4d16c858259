// Both web kinds over the system's WinInet (Wine's wininet.dll) against the
// scripted services of tests/servers/webmail_scripted.py, reached as the
// proxy of the system settings: http_proxy names the server's port, other
// proxy variables are cleared, so every request of the fixed port 80 goes
// to 127.0.0.1. The hosts stay distinct (service, mailbox, log-out, log-in,
// portal, mailbox host, address book), so the mailbox host learnt from the
// redirect and the cookies across hosts are WinInet's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/SMTP.h"
#include "access/WebMailAccount.h"
#include "core/LogFile.h"
#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/CorpusChecks.h"
#include "tests/access/MailServers.h"
#include "tests/access/WebScenarioSupport.h"
#include "tests/support/FilterSets.h"

namespace sievra::test {
namespace {

class WebServer : public ::testing::Environment {
public:
  void SetUp() override {
    web = new TScriptedMailServer("webmail_scripted.py");
    web->Start();
    smtp = new TScriptedMailServer("smtp_scripted.py");
    smtp->Start();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(web->Port());
    for (const char* name : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) {
      SetEnvironmentVariableA(name, nullptr);
      _putenv((std::string(name) + "=").c_str());
    }
    SetEnvironmentVariableA("http_proxy", proxy.c_str());
    _putenv(("http_proxy=" + proxy).c_str());
  }
  void TearDown() override {
    delete web;
    delete smtp;
  }
  static TScriptedMailServer* web;
  static TScriptedMailServer* smtp;
};
TScriptedMailServer* WebServer::web = nullptr;
TScriptedMailServer* WebServer::smtp = nullptr;
const auto* g_web = ::testing::AddGlobalTestEnvironment(new WebServer);

std::string J(const std::string& S) { return JStr(S); }

// The mailbox of the service, and its index as the service writes it.
void WriteMailbox(const std::vector<TServerMessage>& Messages) {
  std::vector<std::string> items;
  std::string index;
  for (const auto& m : Messages) {
    items.push_back(JObj({{"uid", J(m.Uid)}, {"text", J(m.Header + "\r\n\r\n" + m.Body + "\r\n")}}));
    index += m.Uid + "\t" + m.MessageId() + "\n";
  }
  ASSERT_TRUE(WriteFileAtomic(WebServer::web->Process().WorkPath("mailbox.json"), JArr(items)));
  ASSERT_TRUE(WriteFileAtomic(WebServer::web->Process().WorkPath("index.txt"), index));
}

// The (uid, Message-ID) pairs on the server, in its order.
std::vector<std::pair<std::string, std::string>> ServerIndex() {
  std::string text;
  ReadFileBytes(WebServer::web->Process().WorkPath("index.txt"), text);
  TStringList lines;
  lines.SetText(text);
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& l : lines) {
    const size_t tab = l.find('\t');
    if (tab != std::string::npos) r.push_back({l.substr(0, tab), l.substr(tab + 1)});
  }
  return r;
}

// The uids left on the server.
std::string LeftOnServer() {
  std::string text;
  ReadFileBytes(WebServer::web->Process().WorkPath("mailbox.json"), text);
  std::vector<std::string> uids;
  for (size_t at = text.find("\"uid\": \""); at != std::string::npos; at = text.find("\"uid\": \"", at + 1)) {
    size_t start = at + 8;
    uids.push_back(text.substr(start, text.find('"', start) - start));
  }
  if (uids.empty())
    for (size_t at = text.find("\"uid\":\""); at != std::string::npos; at = text.find("\"uid\":\"", at + 1)) {
      size_t start = at + 7;
      uids.push_back(text.substr(start, text.find('"', start) - start));
    }
  return Joined(uids);
}

// ---- the scenario table over the wire ----

// The system's request routine with the user's abort at the n-th request
// of a kind, given while the request is on its way (the request still
// runs; the kind raises at its next step).
class TAbortingRequester : public IWebRequester {
public:
  TAbortingRequester(std::unique_ptr<IWebRequester> Inner, std::function<void()> OnAbort)
      : inner_(std::move(Inner)), onAbort_(std::move(OnAbort)) {}
  std::map<std::string, std::set<int>> AbortAt;
  std::map<std::string, int> Counters;
  bool Open(const std::string& UserAgent) override { return inner_->Open(UserAgent); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void SetLimits(const TLimits& Limits) override { inner_->SetLimits(Limits); }
  bool Request(const std::string& Verb, const std::string& Url, const std::string& UserName,
               const std::string& Password, const std::string& Headers, const std::string* Body, size_t BodyLimit,
               THttpReply& Reply) override {
    if (const std::string kind = WebRequestKind(Verb, Url); !kind.empty())
      if (AbortAt[kind].count(++Counters[kind])) onAbort_();
    return inner_->Request(Verb, Url, UserName, Password, Headers, Body, BodyLimit, Reply);
  }

private:
  std::unique_ptr<IWebRequester> inner_;
  std::function<void()> onAbort_;
};

class TWinInetDriver : public TScenarioDriver {
public:
  TWinInetDriver(TScenarioWorld& World, bool Pages)
      : pages_(Pages), account_(NewScenarioWebAccount(Pages, World.filters, WebServer::smtp->Port())) {
    auto requester = std::make_unique<TAbortingRequester>(NewSystemWebRequester(), [this] { account_->SetAbort(true); });
    requester_ = requester.get();
    account_->SetRequester(std::move(requester));
    WebServer::smtp->SetScenario("{}");
    WebServer::web->SetScenario("{}");
    static int runs = 0;
    run_ = ++runs;
  }
  void SetMailbox(const std::vector<TServerMessage>& Messages, bool) override {
    known_ = Messages;
    WriteMailbox(Messages);
  }
  TAccount& Account() override { return *account_; }
  bool Supports(const TFault& F) const override { return WebFaultWhyNot(F, pages_).empty(); }
  void ArmFaults(const std::vector<TFault>& Faults) override { faults_ = Faults; }
  void StartCheck(int Number) override {
    TWebFaultPlan plan = PlanWebFaults(faults_, Number, pages_);
    requester_->AbortAt = plan.AbortAt;
    requester_->Counters.clear();
    std::vector<std::pair<std::string, std::string>> fails;
    for (const auto& [kind, calls] : plan.FailAt) {
      std::vector<std::string> n;
      for (int c : calls) n.push_back(JNum(c));
      fails.push_back({kind, JArr(n)});
    }
    // A new "check" value starts the service's counts afresh.
    WebServer::web->WriteScenario(
        JObj({{"check", JStr(IntToStr(run_) + "." + IntToStr(Number))}, {"fail_at", JObj(fails)}}));
    WebServer::smtp->WriteScenario(plan.SmtpScenario);
  }
  std::vector<std::string> ServerMessageIds() override {
    std::vector<std::string> r;
    for (const auto& [uid, id] : ServerIndex()) r.push_back(id);
    return r;
  }
  // The messages on the server, as the driver put them there.
  std::vector<TServerMessage> OnServer() {
    std::vector<TServerMessage> r;
    for (const auto& [uid, id] : ServerIndex())
      for (auto k = known_.rbegin(); k != known_.rend(); ++k)
        if (k->Uid == uid && k->MessageId() == id) {
          r.push_back(*k);
          break;
        }
    return r;
  }
  void RemoveFromServer(const std::string& MessageId) override {
    std::vector<TServerMessage> box = OnServer();
    for (size_t i = 0; i < box.size(); ++i)
      if (box[i].MessageId() == MessageId) {
        box.erase(box.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    WriteMailbox(box);
  }
  void AddToServer(const TServerMessage& Message) override {
    std::vector<TServerMessage> box = OnServer();
    known_.push_back(Message);
    box.push_back(Message);
    WriteMailbox(box);
  }
  std::vector<TScriptedServer::TSent> SentMail() override {
    if (pages_) return SmtpSent(*WebServer::smtp);
    std::vector<std::string> posted;
    std::string p;
    for (int k = 1; ReadFileBytes(WebServer::web->Process().WorkPath("post-" + std::to_string(k) + ".txt"), p); ++k)
      posted.push_back(p);
    return PostedSent(posted);
  }

private:
  bool pages_;
  std::unique_ptr<TWebMailAccount> account_;
  int run_ = 0;
  TAbortingRequester* requester_ = nullptr;
  std::vector<TFault> faults_;
  std::vector<TServerMessage> known_;
};

// Every scenario of the table for both kinds over the real WinInet: a
// failure is the service's own answer (500, 403, a connection that drops
// in the middle of a body), a full disk a Killed folder that cannot be
// written, an abort the user's while a request is on its way.
class WinInetCheckCycle : public ::testing::TestWithParam<TKindScenario> {};

TEST_P(WinInetCheckCycle, Scenario) {
  const TKindScenario& k = GetParam();
  if (std::string why = WebScenarioSkip(k); !why.empty()) GTEST_SKIP() << why;
  TScenarioWorld world;
  TWinInetDriver driver(world, k.Pages);
  RunScenario(world, driver, k.S);
  if (HasFailure())
    for (const auto& line : WebServer::web->Transcript()) std::cerr << "  " << line << "\n";
}

INSTANTIATE_TEST_SUITE_P(WinInet, WinInetCheckCycle, ::testing::ValuesIn(BothWebKinds()), WebScenarioName);

// ---- the kinds' own roads over the wire ----

class WinInetKinds : public ::testing::Test {
protected:
  TScenarioWorld world;
  std::vector<std::string> errors;
  void SetUp() override {
    SetWebTestHosts();
    world.Settings().SaveKills = true;
    world.Settings().ActiveFilters = 254;
    TScenarioWorld::MakeAccountFolders(1);
    WebServer::web->SetScenario("{}");
  }
  template <class T>
  std::unique_ptr<T> Make() {
    auto a = std::make_unique<T>();
    a->Description = "web";
    a->Name = "Me";
    a->Email = "me@home.example";
    a->DialUp = false;
    a->SetID(1);
    a->FilterList = &world.filters;
    a->HttpUserName = "me";
    a->Password = ScramblePassword("pw");
    a->OnIncomingError = [this](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    return a;
  }
  std::vector<std::string> Log() {
    TStringList l;
    l.SetText(WebServer::web->Process().Log());
    return l.Items();
  }
};

TEST_F(WinInetKinds, HTTPMailCheckKillsTheSpamOverWinInet) {
  auto mailbox = MakeMailbox("GSGC");
  // A text over 64 KiB comes whole.
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + " of a long good message\r\n";
  mailbox[2].Body = big + "end";
  WriteMailbox(mailbox);
  auto a = Make<THotmailAccount>();
  a->Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("uid-G1 uid-G3", LeftOnServer());
  EXPECT_EQ("C4 S2", Joined(KilledOnDisk(*a)));
  ASSERT_EQ(2u, a->Inbox.Count());
  a->Inbox[1]->LoadText();
  EXPECT_EQ("end", a->Inbox[1]->Text[a->Inbox[1]->Text.Count() - 1]);
  // Every request to the mailbox host was answered with the log-in: WinInet
  // may send one without it first, but repeats it with it after the 401.
  bool sawPost = false;
  const auto log = Log();
  for (size_t i = 0; i < log.size(); ++i) {
    const std::string& line = log[i];
    if (StartsStr("PROPFIND http://mbox.test/", line) || StartsStr("MOVE http://mbox.test/", line)) {
      if (line.find("user=me@home.example") != std::string::npos) continue;
      const std::string request = line.substr(0, line.find(" user="));
      ASSERT_LT(i + 1, log.size()) << line;
      EXPECT_EQ(request + " user=me@home.example cookie=-", log[i + 1]) << line;
    }
    sawPost |= StartsStr("POST 1", line);
  }
  EXPECT_TRUE(sawPost) << "the complaint was posted";
}

TEST_F(WinInetKinds, HTTPMailFaultsOfTheWire) {
  struct {
    const char* Name;
    const char* Scenario;
    const char* Left;
    const char* Error;
  } cases[] = {
      {"redirects are followed", "{\"redirects\": 3}", "uid-G1", ""},
      {"a redirect loop ends", "{\"loop\": true}", "uid-G1 uid-S2", "Unable to connect to the server."},
      {"a refused move is no kill", "{\"status\": {\"MOVE\": 403}}", "uid-G1 uid-S2",
       "The server did not confirm the deletion of the message. (403)"},
      {"a cut-off body is a failed fetch", "{\"drop\": 10}", "uid-G1 uid-S2", "Unable to retrieve message."},
      {"an id missing shifts nothing", "{\"missing_id\": [\"uid-G1\"]}", "uid-G1", ""},
      {"entities in an address", "{\"href_amp\": true}", "uid-G1", ""},
      {"a log-in that is refused", "{\"password\": \"other\"}", "uid-G1 uid-S2", "Unable to connect to the server."},
      {"a listing cut off lists nothing", "{\"drop_listing\": true}", "uid-G1 uid-S2", "Unable to open the inbox."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    errors.clear();
    TScenarioWorld::MakeAccountFolders(1);
    WriteMailbox(MakeMailbox("GS"));
    WebServer::web->SetScenario(c.Scenario);
    auto a = Make<THotmailAccount>();
    a->Check();
    EXPECT_EQ(c.Left, LeftOnServer());
    EXPECT_EQ(*c.Error ? std::vector<std::string>{c.Error} : std::vector<std::string>{}, errors);
    RemoveTree(a->Killed.Folder());
  }
}

TEST_F(WinInetKinds, TheLogInIsNotSentToAHostARedirectNames) {
  WriteMailbox(MakeMailbox("G"));
  WebServer::web->SetScenario("{\"foreign\": true}");
  auto a = Make<THotmailAccount>();
  a->Check();
  size_t foreign = 0;
  for (const auto& line : Log())
    if (StartsStr("PROPFIND http://other.test/", line)) {
      ++foreign;
      EXPECT_NE(std::string::npos, line.find("user=-")) << line;
    }
  EXPECT_GT(foreign, 0u) << "the redirect was followed";
}

TEST_F(WinInetKinds, PagesCheckKeepsTheCookiesAcrossHostsAndKillsTheSpam) {
  WriteMailbox(MakeMailbox("GSGGTGS"));
  WebServer::web->SetScenario("{\"password\": \"p&ss w#rd%+\"}");
  auto a = Make<TYahooAccount>();
  a->Password = ScramblePassword("p&ss w#rd%+");
  a->Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("mail7.pages.test", a->MailHost);
  EXPECT_EQ("uid-G1 uid-G3 uid-G4 uid-G6", LeftOnServer());
  // The kills go from the end of the listing, so only the set is fixed.
  auto killed = KilledOnDisk(*a);
  std::sort(killed.begin(), killed.end());
  EXPECT_EQ("S2 S7 T5", Joined(killed));
  // WinInet sent the log-in's cookie to the mailbox host.
  size_t withCookie = 0;
  for (const auto& line : Log())
    if (StartsStr("GET http://mail7.pages.test/", line)) {
      EXPECT_NE(std::string::npos, line.find("Y=session-1")) << line;
      ++withCookie;
    }
  EXPECT_GT(withCookie, 5u);
}

// A listing page that is cut off is no listing: nothing is judged or
// killed, and the Inbox keeps what it had.
TEST_F(WinInetKinds, PagesListingCutOffKillsNothing) {
  WriteMailbox(MakeMailbox("GSG"));
  auto a = Make<TYahooAccount>();
  a->Check();
  ASSERT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("uid-G1 uid-G3", LeftOnServer());
  WriteMailbox(MakeMailbox("GSG"));
  WebServer::web->SetScenario("{\"drop_listing\": true}");
  a->Check();
  EXPECT_EQ(std::vector<std::string>{"Unable to open the inbox."}, errors);
  EXPECT_EQ("uid-G1 uid-S2 uid-G3", LeftOnServer());
  EXPECT_EQ("S2", Joined(KilledOnDisk(*a)));
  EXPECT_EQ(2u, a->Inbox.Count());
}

TEST_F(WinInetKinds, PagesLogInNeedsItsFinal404AndTheListingEnds) {
  WriteMailbox(MakeMailbox("G"));
  WebServer::web->SetScenario("{\"login_final\": 200}");
  auto a = Make<TYahooAccount>();
  a->Check();
  EXPECT_EQ(std::vector<std::string>{"Unable to connect to the server."}, errors);
  errors.clear();
  WebServer::web->SetScenario("{\"endless\": true}");
  a->MaxPages = 15;
  a->LoginIncoming();
  EXPECT_EQ(15u, a->UIDList.Count());
  a->LogoutIncoming();
}

// ---- slow servers ----

// Counts the ticks of a thread timer while a request runs: the caller's
// messages were handled meanwhile.
int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

class WinInetSlowServer : public ::testing::Test {
protected:
  std::unique_ptr<IWebRequester> requester = NewSystemWebRequester();
  UINT_PTR timer = 0;
  void SetUp() override {
    ASSERT_TRUE(requester);
    ASSERT_TRUE(requester->Open("test"));
    g_ticks = 0;
    timer = SetTimer(nullptr, 0, 100, CountTick);
  }
  void TearDown() override {
    KillTimer(nullptr, timer);
    requester->Close();
    WebServer::web->SetScenario("{}");
  }
  // The log-in page (a body of 19 bytes) under the scenario; the time it
  // took in ms, the result in *Ok.
  DWORD Get(const std::string& Scenario, const IWebRequester::TLimits& Limits, bool* Ok, THttpReply* Reply = nullptr) {
    WebServer::web->SetScenario(Scenario);
    requester->SetLimits(Limits);
    THttpReply r;
    const DWORD start = GetTickCount();
    *Ok = requester->Request("GET", "http://login.pages.test/config/login", "", "", "", nullptr, 1 << 20, r);
    if (Reply) *Reply = r;
    return GetTickCount() - start;
  }
  // The one message of the mailbox host, Text, fetched under Scenario; the
  // time it took in ms, the result in *Ok.
  DWORD GetMessage(const std::string& Text, const std::string& Scenario, const IWebRequester::TLimits& Limits,
                   bool* Ok, THttpReply* Reply = nullptr) {
    EXPECT_TRUE(WriteFileAtomic(WebServer::web->Process().WorkPath("mailbox.json"),
                                JArr({JObj({{"uid", J("uid-1")}, {"text", J(Text)}})})));
    WebServer::web->SetScenario(Scenario);
    requester->SetLimits(Limits);
    THttpReply r;
    const DWORD start = GetTickCount();
    *Ok = requester->Request("GET", "http://mbox.test/msg/uid-1", "me@home.example", "pw", "", nullptr,
                             Text.size() + (1 << 20), r);
    if (Reply) *Reply = r;
    return GetTickCount() - start;
  }
  bool ServerLogged(const std::string& Text, int Ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(Ms)) {
      if (WebServer::web->Process().Log().find(Text) != std::string::npos) return true;
      Sleep(50);
    }
    return false;
  }
};

// A body that comes a byte at a time resets the receive time-out with every
// byte: the request's deadline (the time-out, grown by the bytes received
// at the floor rate) ends it, and the caller's messages are handled all
// the while. Without limits the same answer comes whole.
TEST_F(WinInetSlowServer, ATrickleEndsAtTheDeadlineWhileMessagesAreHandled) {
  bool ok = true;
  const DWORD took = Get(R"({"trickle": 0.5})", {1000, 1024, nullptr}, &ok);
  EXPECT_FALSE(ok) << "the 10 s trickle came whole";
  EXPECT_GE(took, 900u);
  EXPECT_LT(took, 5000u) << "the deadline did not end the request";
  EXPECT_GE(g_ticks, 10) << "the caller's messages waited for the request";
  EXPECT_TRUE(ServerLogged("TRICKLE CLOSED /config/login", 5000)) << "the connection stayed open";
  THttpReply reply;
  EXPECT_LT(Get(R"({"trickle": 0.02})", {2000, 0, nullptr}, &ok, &reply), 8000u);
  EXPECT_TRUE(ok);
  EXPECT_EQ("<html>log in</html>", reply.Body);
}

// A message body that comes at a steady 2 KB/s, taking longer than five
// time-outs, arrives whole: every byte earns its time at the floor rate.
TEST_F(WinInetSlowServer, ASteadySlowBodyArrives) {
  const std::string text = BigMessage(SteadySlowBytes());
  bool ok = false;
  THttpReply reply;
  const DWORD took = GetMessage(text, R"({"trickle": 0.25, "trickle_chunk": 512, "trickle_paths": ["/msg/"]})",
                                {2000, 1024, nullptr}, &ok, &reply);
  EXPECT_TRUE(ok) << "after " << took << " ms";
  EXPECT_EQ(200, reply.Status);
  EXPECT_TRUE(reply.Body == text) << reply.Body.size() << " of " << text.size() << " bytes";
  EXPECT_GE(took, 5 * 2000u) << "the transfer took less than five time-outs";
}

// A body of a byte every 4 s never falls silent for the time-out of 5 s,
// yet the request ends within the time-out plus its bytes at the floor rate.
TEST_F(WinInetSlowServer, ABodyOfAByteEveryFourSecondsEndsAtTheDeadline) {
  bool ok = true;
  const DWORD took =
      GetMessage(BigMessage(1024), R"({"trickle": 4, "trickle_paths": ["/msg/"]})", {5000, 1024, nullptr}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_GE(took, 4500u);
  EXPECT_LT(took, 5000u + 4 * 1000 / 1024 + 1500) << "the deadline did not end the request";
  EXPECT_TRUE(ServerLogged("TRICKLE CLOSED /msg/uid-1", 10000)) << "the connection stayed open";
}

// Wine keeps the receive time-out: a server that answers nothing ends the
// request after it, long before the server would answer.
TEST_F(WinInetSlowServer, AServerThatSaysNothingEndsAtTheReceiveTimeout) {
  bool ok = true;
  const DWORD took = Get(R"({"slow": 30})", {1000, 0, nullptr}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 15000u) << "the receive time-out was not kept";
  EXPECT_GE(g_ticks, 3);
}

// A Stop while the body trickles closes the request at once.
TEST_F(WinInetSlowServer, AStopEndsTheWaitingRequest) {
  for (const char* scenario : {R"({"trickle": 0.5})", R"({"slow": 30})"}) {
    SCOPED_TRACE(scenario);
    g_ticks = 0;
    bool ok = true;
    const DWORD took = Get(scenario, {30000, 0, [] { return g_ticks >= 8; }}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_LT(took, 5000u) << "the Stop was not seen";
  }
  EXPECT_TRUE(ServerLogged("TRICKLE CLOSED /config/login", 5000)) << "the connection stayed open";
}

// The account's time-out makes the deadline of its requests: a listing that
// trickles ends the check with its error, not after the whole listing.
TEST_F(WinInetKinds, PagesListingThatTricklesEndsTheCheckAtTheDeadline) {
  WriteMailbox(MakeMailbox("GSG"));
  WebServer::web->SetScenario(R"({"trickle": 0.2, "trickle_paths": ["/ym/ShowFolder"]})");
  auto a = Make<TYahooAccount>();
  a->Timeout = 1;
  const DWORD start = GetTickCount();
  a->Check();
  const DWORD took = GetTickCount() - start;
  EXPECT_EQ(std::vector<std::string>{"Unable to open the inbox."}, errors);
  EXPECT_LT(took, 20000u);
  EXPECT_EQ("uid-G1 uid-S2 uid-G3", LeftOnServer());
  WebServer::web->SetScenario("{}");
}

// Over WinInet too: a subject naming another id adds no message, and an id
// whose link holds percent escapes goes out as the link holds it.
TEST_F(WinInetKinds, PagesSubjectsNameNoMessageAndIdsGoAsTheLinksHoldThem) {
  auto box = MakeMailbox("GSG");
  box[1].Uid = "uid+S2/100%";
  const std::string subject = "Subject: SPAM offer S2";
  box[1].Header.replace(box[1].Header.find(subject), subject.size(), subject + " ?MsgId=zz&x=1");
  WriteMailbox(box);
  auto a = Make<TYahooAccount>();
  a->Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("uid-G1 uid-G3", LeftOnServer());
  EXPECT_EQ("S2", Joined(KilledOnDisk(*a)));
  for (const auto& line : Log()) EXPECT_EQ(std::string::npos, line.find("MsgId=zz")) << line;
}

// A log-in host that redirects for ever: the log names it without the
// query that carries the password, and no password is ever logged.
TEST_F(WinInetKinds, PagesRedirectLoopAtTheLogInLogsNoPassword) {
  WriteMailbox(MakeMailbox("G"));
  WebServer::web->SetScenario("{\"login_loop\": true, \"password\": \"Gr33n&Tea\"}");
  auto a = Make<TYahooAccount>();
  a->Password = ScramblePassword("Gr33n&Tea");
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  a->Check();
  const std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_EQ(std::vector<std::string>{"Unable to connect to the server."}, errors);
  size_t loops = 0;
  for (const auto& line : Log()) loops += StartsStr("PROPFIND http://login.pages.test/config/login?", line);
  EXPECT_GT(loops, 1u) << "the log-in host redirected to itself";
  EXPECT_NE(std::string::npos, log.find("Too many redirections from http://login.pages.test/config/login: web")) << log;
  std::string saved;
  ReadFileBytes(world.Folder() / "test.log", saved);
  for (const std::string& text : {log, saved}) EXPECT_EQ(std::string::npos, text.find("Gr33n")) << text;
}

// ---- end to end over the corpus ----

// The texts of the messages the service holds, decoded from its mailbox
// file (Python's JSON: ASCII with escapes).
std::vector<std::string> ServerTexts() {
  std::string json;
  ReadFileBytes(WebServer::web->Process().WorkPath("mailbox.json"), json);
  std::vector<std::string> r;
  const std::string key = "\"text\": \"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string t;
    size_t k = at + key.size();
    for (; k < json.size() && json[k] != '"'; ++k) {
      if (json[k] != '\\' || k + 1 >= json.size()) {
        t += json[k];
        continue;
      }
      const char c = json[++k];
      switch (c) {
        case 'n': t += '\n'; break;
        case 'r': t += '\r'; break;
        case 't': t += '\t'; break;
        case 'b': t += '\b'; break;
        case 'f': t += '\f'; break;
        case 'u':
          t += static_cast<char>(std::strtol(json.substr(k + 1, 4).c_str(), nullptr, 16));
          k += 4;
          break;
        default: t += c;
      }
    }
    r.push_back(t);
    at = k;
  }
  return r;
}

// One check of each kind over spam, ham and hard ham of the corpus with the
// shared filter set: exactly what the filters call spam leaves the server,
// the rest stays byte for byte; each killed copy's body is the served one;
// the complaints and error messages reach the service's send address
// (HTTPMail) or aiosmtpd ("HttpUseSMTP", the page-reading kind) with the
// right addresses; a rescue sends a killed copy back with the mark the
// check lets in.
TEST(WinInetEndToEnd, EachKindKillsExactlyTheSpamOfTheCorpus) {
  std::vector<std::string> texts;
  for (const auto& [kind, n] : std::vector<std::pair<const char*, size_t>>{{"spam", 30}, {"ham", 30}, {"hard-ham", 10}})
    for (const auto& f : CorpusFiles(kind, n)) texts.push_back(WithCrLf(StoredText(f)));
  TServerProcess smtp("smtp_aiosmtpd.py");
  smtp.Start();
  SetWebTestHosts();
  for (bool pages : {false, true}) {
    SCOPED_TRACE(pages ? "page-reading" : "HTTPMail");
    TScenarioWorld world;
    world.Settings().SaveKills = true;
    world.Settings().Skip = false;
    world.Settings().ActiveFilters = 254;
    TFilterList filters;
    AddSharedFilterSet(filters);
    const std::set<size_t> killed = KilledByFilters(texts, filters);
    ASSERT_GE(killed.size(), 5u) << "the filter set catches some spam";
    ASSERT_LT(killed.size(), texts.size() / 2) << "and lets most mail through";

    std::vector<TServerMessage> box;
    for (size_t i = 0; i < texts.size(); ++i) {
      TServerMessage m;
      m.Uid = "m" + IntToStr(static_cast<int64_t>(i));
      const size_t end = texts[i].find("\r\n\r\n");
      m.Header = texts[i].substr(0, end);
      // WriteMailbox joins header and body with a blank line and ends the body with CR LF.
      std::string body = texts[i].substr(end + 4);
      if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
      m.Body = body;
      ASSERT_EQ(texts[i], m.Header + "\r\n\r\n" + m.Body + "\r\n") << i;
      box.push_back(m);
    }
    WebServer::web->SetScenario("{}");
    WriteMailbox(box);

    std::unique_ptr<TWebMailAccount> account = NewScenarioWebAccount(pages, filters, smtp.Port());
    TWebMailAccount& a = *account;
    a.Timeout = 20;
    std::vector<std::string> errors;
    a.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    a.OnOutgoingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    std::vector<TSentMail> sent;
    RecordSent(a, sent);
    const int smtpBefore = [&] {
      int k = 0;
      while (FileExists(smtp.WorkPath("mail-" + std::to_string(k + 1) + ".eml"))) ++k;
      return k;
    }();
    a.Check();
    EXPECT_TRUE(errors.empty()) << Joined(errors);

    // The server holds exactly the good mail, byte for byte.
    std::multiset<std::string> want, left;
    for (size_t i = 0; i < texts.size(); ++i)
      if (!killed.count(i)) want.insert(texts[i]);
    for (auto& t : ServerTexts()) left.insert(t);
    EXPECT_EQ(want.size(), left.size());
    EXPECT_TRUE(want == left) << "the server holds exactly the good mail";
    EXPECT_EQ(a.Inbox.Count(), texts.size() - killed.size());

    ExpectKilledCopiesHoldTheirBodies(a, texts, killed);

    // The complaints and error messages, with their addresses.
    ASSERT_FALSE(sent.empty()) << "some of the kills complain";
    if (!pages) {
      // One submission per mail to the send address: the sender, then To and Cc.
      ASSERT_EQ(sent.size(), static_cast<size_t>([&] {
                  int k = 0;
                  while (FileExists(WebServer::web->Process().WorkPath("post-" + std::to_string(k + 1) + ".txt"))) ++k;
                  return k;
                }()));
      for (size_t k = 0; k < sent.size(); ++k) {
        std::string post;
        ASSERT_TRUE(ReadFileBytes(WebServer::web->Process().WorkPath("post-" + std::to_string(k + 1) + ".txt"), post));
        std::string envelope = "MAIL FROM:<me@home.example>\r\n";
        for (const auto* list : {&sent[k].To, &sent[k].Cc})
          for (const auto& r : *list) envelope += "RCPT TO:<" + ExtractEmailAddress(r) + ">\r\n";
        EXPECT_TRUE(StartsStr(envelope + "\r\n", post)) << post.substr(0, 300);
        for (const auto& h : sent[k].Headers) EXPECT_NE(std::string::npos, post.find(h)) << h;
      }
    } else {
      ExpectSmtpArrivals(smtp, sent, static_cast<size_t>(smtpBefore) + 1, "me@home.example");
    }

    // Rescue: the first killed copy goes back to the user.
    TAccountList list;
    const size_t before = sent.size();
    std::vector<std::string> rescueErrors;
    list.OnOutgoingError = [&](TAccount&, const std::exception& e) { rescueErrors.push_back(e.what()); };
    list.OnMessageSent = a.OnMessageSent;
    ASSERT_EQ(1, list.RescueMessages(a, {0}, false, "me@home.example", {}));
    EXPECT_TRUE(rescueErrors.empty()) << Joined(rescueErrors);
    ASSERT_EQ(before + 1, sent.size());
    std::string back;
    if (!pages) {
      ASSERT_TRUE(ReadFileBytes(WebServer::web->Process().WorkPath("post-" + std::to_string(before + 1) + ".txt"), back));
      EXPECT_TRUE(StartsStr("MAIL FROM:<me@home.example>\r\nRCPT TO:<me@home.example>\r\n\r\n", back)) << back.substr(0, 200);
      back.erase(0, back.find("\r\n\r\n") + 4);
    } else {
      int k = 1;
      while (FileExists(smtp.WorkPath("mail-" + std::to_string(k + 1) + ".eml"))) ++k;
      ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-" + std::to_string(k) + ".eml"), back));
      std::string env;
      ReadFileBytes(smtp.WorkPath("mail-" + std::to_string(k) + ".env"), env);
      EXPECT_EQ("me@home.example\nme@home.example\n", env);
    }
    TParsed rescued = Parse(back);
    EXPECT_GE(rescued.Headers.IndexOf(TAccount::ForwardedLine()), 0) << back.substr(0, 400);
    THeaders mark;
    mark.Add(TAccount::ForwardedLine());
    EXPECT_EQ(0, StripIncomingOwnHeaders(mark, world.Settings().ForwardToken)) << "the check lets the rescue in";
  }
}

}  // namespace
}  // namespace sievra::test
