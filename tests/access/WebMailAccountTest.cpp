// The web kinds over a scripted request routine: an in-process HTTPMail
// service and page-reading provider that answer each request as the
// services do (and fail on demand), so that the kinds' own logic (ids
// paired with addresses, messages found by id, deletions confirmed, the
// pending error, redirects, log-in values) and the check-cycle scenarios
// every kind shares run natively. The same kinds over the system's WinInet
// against the scripted Python services run under Wine (WebMailWinInetTest).
#include "access/WebMailAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "access/AccountKinds.h"
#include "access/AccountList.h"
#include "access/SMTP.h"
#include "access/WebMailParse.h"
#include "core/LogFile.h"
#include "core/SvcString.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/MailServers.h"
#include "tests/access/WebScenarioSupport.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

class SmtpServer : public ::testing::Environment {
public:
  void SetUp() override {
    smtp = new TScriptedMailServer("smtp_scripted.py");
    smtp->Start();
  }
  void TearDown() override { delete smtp; }
  static TScriptedMailServer* smtp;
};
TScriptedMailServer* SmtpServer::smtp = nullptr;
const auto* g_smtp = ::testing::AddGlobalTestEnvironment(new SmtpServer);

const char* const kService = kWebService;

struct TCall {
  std::string Verb, Url, User, Password, Headers, Body;
};

std::string WireText(const TServerMessage& M) { return M.Header + "\r\n\r\n" + M.Body + "\r\n"; }

// Text as a page's HTML writes it ("?" and "=" stay).
std::string HtmlText(const std::string& S) {
  std::string r;
  for (char c : S) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// Both services in one: the hosts tell them apart.
class TWebService {
public:
  std::vector<TServerMessage> Messages;
  std::vector<TCall> Calls;
  std::vector<std::string> Posted;
  std::string User = "me@home.example", Password = "pw";
  // ---- behaviour ----
  bool NewestFirst = false;        // the listing puts the newest message first
  bool RootRedirects = false;      // the root answers 302 to another path, then the folders
  bool RedirectLoop = false;       // the root answers 302 to itself for ever
  std::string ForeignRedirect;     // the root answers 302 to this address
  int MoveStatus = 201;            // the answer to MOVE
  int GetStatus = 200;             // the answer to a message GET
  std::set<std::string> NoIdFor, NoHrefFor;  // uids whose response lacks the element
  std::string HrefExtra;           // appended to every href (entities and all)
  int LoginStatus = 404;           // the pages log-in's final answer
  bool LoginLoops = false;         // the pages log-in answers 302 to itself for ever
  std::string Crumb = "cr.umb/9";
  int DeleteStatus = 302;          // the pages delete link's answer
  std::string DeleteLocation = "/ym/ShowFolder?box=Inbox";
  bool EndlessPages = false;       // every listing page adds one more id
  int PageSize = 3;
  std::map<int, int> PageStatus;  // a listing page (from 0) answered with this status
  // ---- faults of the scenario table, counted per check ----
  std::map<std::string, int> Counters;
  std::map<std::string, std::set<int>> FailAt, AbortAt;
  std::function<void()> OnAbort;

  void StartCheck() { Counters.clear(); }
  int Serial(const std::string& Uid) {
    auto [at, added] = serials_.emplace(Uid, static_cast<int>(serials_.size()) + 1);
    return at->second;
  }
  TServerMessage* ByHref(const std::string& Url) {
    THttpUrl u;
    if (!ParseHttpUrl(Url, u)) return nullptr;
    for (auto& m : Messages)
      if (u.Path == "/msg/" + IntToStr(Serial(m.Uid)) + DecodeXmlEntities(HrefExtra)) return &m;
    return nullptr;
  }
  TServerMessage* ById(const std::string& Id) {
    for (auto& m : Messages)
      if (m.Uid == Id) return &m;
    return nullptr;
  }

  // The value of the query key Key of Path, percent-decoded ("" when none).
  static std::string QueryValue(const std::string& Path, const std::string& Key) {
    const size_t q = Path.find('?');
    if (q == std::string::npos) return {};
    const std::string query = "&" + Path.substr(q + 1);
    const size_t at = query.find("&" + Key + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + Key.size() + 2;
    return PercentDecode(query.substr(from, query.find('&', from) - from));
  }

  bool Answer(const TCall& C, THttpReply& R) {
    Calls.push_back(C);
    THttpUrl u;
    if (!ParseHttpUrl(C.Url, u)) return false;
    // Faults of the table: the n-th call of a kind of request.
    auto counted = [&](const std::string& Kind) {
      const int n = ++Counters[Kind];
      if (AbortAt[Kind].count(n) && OnAbort) OnAbort();
      return FailAt[Kind].count(n) > 0;
    };
    if (u.Host == "svc.test") {
      if (C.User != User || C.Password != Password) return Status(R, 401);
      if (C.Verb != "PROPFIND") return Status(R, 405);
      if (counted("root")) return Status(R, 500);
      if (RedirectLoop) return Redirect(R, C.Url);
      if (!ForeignRedirect.empty() && u.Path != "/other") return Redirect(R, ForeignRedirect);
      if (RootRedirects && u.Path == "/svcs/hotmail/httpmail.asp") return Redirect(R, "/svcs/hotmail/moved.asp");
      return Body(R,
                  "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n"
                  "<D:response>\r\n<hm:inbox>http://mbox.test/inbox/</hm:inbox>\r\n"
                  "<hm:deleteditems>http://mbox.test/trash/</hm:deleteditems>\r\n"
                  "<hm:sendmsg>http://mbox.test/send</hm:sendmsg>\r\n"
                  "<hm:contacts>http://mbox.test/contacts/</hm:contacts>\r\n</D:response>\r\n</D:multistatus>");
    }
    if (u.Host == "other.test") return Status(R, C.User.empty() ? 401 : 200);
    if (u.Host == "login.test") return Status(R, 200);
    if (u.Host == "mbox.test") {
      if (C.User != User || C.Password != Password) return Status(R, 401);
      if (C.Verb == "PROPFIND" && u.Path == "/inbox/") {
        std::string x = "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\">\r\n";
        std::vector<TServerMessage*> order;
        for (auto& m : Messages) order.push_back(&m);
        if (NewestFirst) std::reverse(order.begin(), order.end());
        for (TServerMessage* m : order) {
          x += "<D:response>\r\n";
          if (!NoHrefFor.count(m->Uid))
            x += "<D:href>http://mbox.test/msg/" + IntToStr(Serial(m->Uid)) + HrefExtra + "</D:href>\r\n";
          if (!NoIdFor.count(m->Uid)) x += "<D:id>" + m->Uid + "</D:id>\r\n";
          x += "</D:response>\r\n";
        }
        return Body(R, x + "</D:multistatus>");
      }
      if (C.Verb == "PROPFIND" && u.Path == "/contacts/")
        return Body(R, "<c:mail>ann%40x.example</c:mail>\r\n<c:busmail>bob@y.example</c:busmail>\r\n");
      if (C.Verb == "GET") {
        if (counted("get")) return Status(R, 500);
        TServerMessage* m = ByHref(C.Url);
        if (!m) return Status(R, 404);
        if (GetStatus != 200) return Status(R, GetStatus);
        return Body(R, WireText(*m));
      }
      if (C.Verb == "MOVE") {
        if (counted("delete")) return Status(R, 403);
        TServerMessage* m = ByHref(C.Url);
        if (!m) return Status(R, 404);
        if (MoveStatus < 200 || MoveStatus > 299) return Status(R, MoveStatus);
        Remove(*m);
        return Status(R, MoveStatus);
      }
      if (C.Verb == "POST" && u.Path == "/send") {
        if (counted("post")) return Status(R, 500);
        Posted.push_back(C.Body);
        return Status(R, 200);
      }
      return Status(R, 400);
    }
    // ---- the page-reading provider ----
    if (u.Host == "login.pages.test") {
      if (u.Path == "/config/login?logout=1") return Status(R, 200);
      // The log-in redirects once, then ends on its final answer.
      if (u.Path.find("&done2") != std::string::npos) return Status(R, LoginStatus);
      if (counted("login")) return Status(R, 500);
      if (LoginLoops) return Redirect(R, C.Url);
      const std::string want = "login=" + PercentEncodeQuery("me") + "&passwd=" + PercentEncodeQuery(Password);
      if (u.Path.find(want) == std::string::npos) return Status(R, 200);  // the log-in page again
      return Redirect(R, "http://login.pages.test/config/verify?&done2");
    }
    if (u.Host == "portal.pages.test") return Redirect(R, "http://mail7.pages.test/ym/login?x=1");
    if (u.Host == "ab.pages.test") return Body(R, "Nick,Ann <ann@x.example>,\"Smith, Bob\",bob@y.example\r\n");
    if (u.Host == "mail7.pages.test") {
      if (StartsStr("/ym/Folders&YY=", u.Path))
        return Body(R, "<form>\r\n<input type=hidden name=\".crumb\" value=\"" + Crumb + "\">\r\n</form>");
      if (StartsStr("/ym/ShowFolder?box=Inbox&view=a&Npos=", u.Path)) {
        int page = 0;
        for (size_t k = u.Path.find("Npos=") + 5; k < u.Path.size() && u.Path[k] >= '0' && u.Path[k] <= '9'; ++k)
          page = page * 10 + (u.Path[k] - '0');
        if (PageStatus.count(page)) return Status(R, PageStatus[page]);
        std::string x;
        if (EndlessPages) return Body(R, "<a href=\"/ym/ShowLetter?MsgId=e" + IntToStr(page) + "&box=Inbox\">");
        std::vector<TServerMessage*> order;
        for (auto& m : Messages) order.push_back(&m);
        if (NewestFirst) std::reverse(order.begin(), order.end());
        // Each page repeats the last id of the one before it.
        const size_t from = static_cast<size_t>(page) * static_cast<size_t>(PageSize);
        // A line per message: its sender, its subject and the link (to the
        // id percent-encoded) with the subject as its text.
        for (size_t k = from == 0 ? 0 : from - 1; k < order.size() && k < from + static_cast<size_t>(PageSize); ++k) {
          const std::string subject = HtmlText(order[k]->Value("Subject"));
          x += "<tr><td>" + HtmlText(order[k]->Value("From")) + "</td><td>" + subject +
               "</td><td><a href=\"/ym/ShowLetter?MsgId=" + PercentEncodeQuery(order[k]->Uid) + "&amp;box=Inbox\">" +
               subject + "</a></td></tr>\r\n";
        }
        return Body(R, x);
      }
      if (StartsStr("/ym/ShowLetter?bodyPart=", u.Path)) {
        const bool header = StartsStr("/ym/ShowLetter?bodyPart=HEADER", u.Path);
        if (counted(header ? "get" : "text")) return Status(R, 500);
        TServerMessage* m = ById(QueryValue(u.Path, "MsgId"));
        if (!m) return Status(R, 404);
        return Body(R, header ? m->Header + "\r\n" : m->Body + "\r\n");
      }
      if (StartsStr("/ym/ShowFolder?.crumb=", u.Path)) {
        if (counted("delete")) return Status(R, 500);
        if (u.Path.find(".crumb=" + PercentEncodeQuery(Crumb) + "&") == std::string::npos) return Status(R, 403);
        TServerMessage* m = ById(QueryValue(u.Path, "Mid"));
        if (!m) return Status(R, 404);
        if (DeleteStatus == 302) {
          // Sent back to the folder when it was deleted, elsewhere (the
          // log-in page of an ended session) when not.
          if (DeleteLocation.find("/ym/ShowFolder") != std::string::npos) Remove(*m);
          return Redirect(R, DeleteLocation);
        }
        if (DeleteStatus >= 200 && DeleteStatus <= 299) Remove(*m);
        return Status(R, DeleteStatus);
      }
      return Status(R, 404);
    }
    return false;  // no such host
  }

  std::vector<TCall> CallsTo(const std::string& Verb) const {
    std::vector<TCall> r;
    for (const auto& c : Calls)
      if (c.Verb == Verb) r.push_back(c);
    return r;
  }

private:
  std::map<std::string, int> serials_;
  void Remove(const TServerMessage& M) {
    for (size_t i = 0; i < Messages.size(); ++i)
      if (&Messages[i] == &M) {
        Messages.erase(Messages.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  static bool Status(THttpReply& R, int S) {
    R.Status = S;
    return true;
  }
  static bool Redirect(THttpReply& R, const std::string& Location) {
    R.Status = 302;
    R.Location = Location;
    return true;
  }
  static bool Body(THttpReply& R, const std::string& B) {
    R.Status = 200;
    R.Body = B;
    return true;
  }
};

// The request routine of the tests: the calls go to the service.
class TServiceRequester : public IWebRequester {
public:
  explicit TServiceRequester(TWebService& S) : s_(S) {}
  bool Open(const std::string&) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool Request(const std::string& Verb, const std::string& Url, const std::string& UserName,
               const std::string& Password, const std::string& Headers, const std::string* Body, size_t BodyLimit,
               THttpReply& Reply) override {
    Reply = THttpReply();
    if (!open_) return false;
    TCall c{Verb, Url, UserName, Password, Headers, Body ? *Body : std::string()};
    if (!s_.Answer(c, Reply)) return false;
    if (Reply.Body.size() > BodyLimit) {
      Reply.Body.resize(BodyLimit);
      Reply.TooLarge = true;
    }
    return true;
  }

private:
  TWebService& s_;
  bool open_ = false;
};

// ---- the scenario table for both kinds ----

class TWebDriver : public TScenarioDriver {
public:
  TWebDriver(TScenarioWorld& World, bool Pages)
      : pages_(Pages), smtp_(*SmtpServer::smtp), account_(NewScenarioWebAccount(Pages, World.filters, smtp_.Port())) {
    account_->SetRequester(std::make_unique<TServiceRequester>(service));
    smtp_.SetScenario("{}");
    service.OnAbort = [this] { account_->SetAbort(true); };
  }
  TWebService service;
  TWebMailAccount& Web() { return *account_; }

  void SetMailbox(const std::vector<TServerMessage>& Messages, bool) override { service.Messages = Messages; }
  TAccount& Account() override { return *account_; }
  bool Supports(const TFault& F) const override { return WebFaultWhyNot(F, pages_).empty(); }
  void ArmFaults(const std::vector<TFault>& Faults) override { faults_ = Faults; }
  void StartCheck(int Number) override {
    service.StartCheck();
    TWebFaultPlan plan = PlanWebFaults(faults_, Number, pages_);
    service.FailAt = plan.FailAt;
    service.AbortAt = plan.AbortAt;
    smtp_.WriteScenario(plan.SmtpScenario);
  }
  std::vector<std::string> ServerMessageIds() override {
    std::vector<std::string> r;
    for (const auto& m : service.Messages) r.push_back(m.MessageId());
    return r;
  }
  void RemoveFromServer(const std::string& MessageId) override {
    for (size_t i = 0; i < service.Messages.size(); ++i)
      if (service.Messages[i].MessageId() == MessageId) {
        service.Messages.erase(service.Messages.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  void AddToServer(const TServerMessage& Message) override { service.Messages.push_back(Message); }
  std::vector<TScriptedServer::TSent> SentMail() override {
    return pages_ ? SmtpSent(smtp_) : PostedSent(service.Posted);
  }

private:
  bool pages_;
  TScriptedMailServer& smtp_;
  std::unique_ptr<TWebMailAccount> account_;
  std::vector<TFault> faults_;
};

class WebCheckCycle : public ::testing::TestWithParam<TKindScenario> {};

TEST_P(WebCheckCycle, Scenario) {
  const TKindScenario& k = GetParam();
  if (std::string why = WebScenarioSkip(k); !why.empty()) GTEST_SKIP() << why;
  TScenarioWorld world;
  TWebDriver driver(world, k.Pages);
  RunScenario(world, driver, k.S);
  if (HasFailure())
    for (const auto& c : driver.service.Calls) std::cerr << "  " << c.Verb << " " << c.Url << "\n";
}

INSTANTIATE_TEST_SUITE_P(Web, WebCheckCycle, ::testing::ValuesIn(BothWebKinds()), WebScenarioName);

// ---- the kinds' own roads ----

class WebKindTest : public ::testing::Test {
protected:
  TScenarioWorld world;
  void SetUp() override {
    world.Settings().SaveKills = true;
    world.Settings().ActiveFilters = 254;
  }
  std::string OnServer(TWebDriver& D) {
    std::vector<std::string> r;
    for (const auto& id : D.ServerMessageIds()) r.push_back(NameOfId(id));
    return Joined(r);
  }
};

using HTTPMailTest = WebKindTest;
using PagesTest = WebKindTest;

TEST_F(HTTPMailTest, ACheckKillsTheSpamAndKeepsItsCopy) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("GSGC"), true);
  TAccount& a = d.Account();
  std::vector<std::string> errors;
  a.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  a.Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1 G3", OnServer(d));
  EXPECT_EQ("C4 S2", Joined(KilledOnDisk(a)));
  // The requests as the service expects them.
  auto finds = d.service.CallsTo("PROPFIND");
  ASSERT_GE(finds.size(), 3u);
  EXPECT_EQ("http://login.test/cgi-bin/expire", finds[0].Url);
  EXPECT_EQ(kService, finds[1].Url);
  EXPECT_EQ(
      "User-Agent: Outlook Express/5.01 (MSIE 6.0; Windows NT 5.1; MSN 6.1; MSNbMSFT; MSNmsn-us; MSNc00; TmstmpExt)\r\n"
      "Content-Type: text/xml\r\nDepth: 0\r\nX-Timestamp: folders=0,ACTIVE=0",
      finds[1].Headers);
  EXPECT_EQ("http://mbox.test/inbox/", finds[2].Url);
  auto moves = d.service.CallsTo("MOVE");
  ASSERT_EQ(2u, moves.size());
  EXPECT_NE(std::string::npos, moves[0].Headers.find("\r\nDestination: http://mbox.test/trash/uid-C4\r\nAllow-Rename: t"));
  // The complaint of C4 went to the send address as a submission text.
  ASSERT_FALSE(d.service.Posted.empty());
  EXPECT_TRUE(StartsStr("MAIL FROM:<me@home.example>\r\nRCPT TO:<abuse@spam.example>\r\n", d.service.Posted[0]))
      << d.service.Posted[0];
  auto posts = d.service.CallsTo("POST");
  EXPECT_NE(std::string::npos, posts[0].Headers.find("Content-Type: message/rfc821\r\nTranslate: t\r\nSAVEINSENT: f"));
}

// The texts of a first listing go to disk as each message is listed: none
// is held in memory when the listing ends (not even the emptied room of its
// lines, some hundred KB for a message of 1 MB), and each is read back to
// be judged.
TEST_F(HTTPMailTest, AFirstListingHoldsNoTextsInMemory) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("GSGGSGSG"), true);
  TAccount& a = d.Account();
  size_t listed = 0, inMemory = 0;
  a.OnReadingBodies = [&](TAccount& acc) {
    listed = acc.Inbox.Count();
    for (size_t i = 0; i < acc.Inbox.Count(); ++i)
      if (acc.Inbox[i]->TextLoaded || acc.Inbox[i]->Text.Items().capacity() > 0) ++inMemory;
  };
  std::vector<std::string> errors;
  a.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  a.Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ(8u, listed);
  EXPECT_EQ(0u, inMemory);
  EXPECT_EQ("G1 G3 G4 G6 G8", OnServer(d));
  EXPECT_EQ("S7 S5 S2", Joined(KilledOnDisk(a)));
}

// A new message listed before the older ones must not turn a kill onto
// another message; a response lacking its id or address shifts no pair.
TEST_F(HTTPMailTest, MessagesAreFoundByTheirIdsWhateverTheListingOrder) {
  for (bool newestFirst : {false, true}) {
    TWebDriver d(world, false);
    d.SetMailbox(MakeMailbox("GGSG"), true);
    d.service.NewestFirst = newestFirst;
    d.service.NoIdFor = {"uid-G1"};
    d.service.NoHrefFor = {"uid-G2"};
    d.Account().Check();
    // G1 and G2 were not listed (so neither judged nor touched), S3 is gone.
    EXPECT_EQ("G1 G2 G4", OnServer(d)) << newestFirst;
    EXPECT_EQ("S3", Joined(KilledOnDisk(d.Account()))) << newestFirst;
    EXPECT_EQ("G4=1", InboxText(d.Account())) << newestFirst;
    RemoveTree(d.Account().Killed.Folder());
    ForceDirectories(d.Account().Killed.Folder());
    d.Account().Killed.Clear();
  }
}

TEST_F(HTTPMailTest, TheUserInterfaceDeletesByIdAfterTheOrderChanged) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("GSGS"), true);
  TAccount& a = d.Account();
  a.LoginIncoming();
  a.ReadMessageList();
  a.LogoutIncoming();
  ASSERT_EQ(4u, a.Inbox.Count());
  // A new message arrives and is listed first; G1 went away meanwhile.
  d.service.NewestFirst = true;
  d.service.Messages.erase(d.service.Messages.begin());
  d.service.Messages.push_back(MakeMessage('G', 5));
  a.DeleteMessages({1, 3, 0});
  EXPECT_EQ("G3 G5", OnServer(d));
  EXPECT_EQ("G3=0", InboxText(a));
}

TEST_F(HTTPMailTest, AnUnconfirmedMoveIsNoKill) {
  for (int status : {403, 404, 500, 302, 207 /* multi-status: 2xx */}) {
    TScenarioWorld w;
    w.Settings().SaveKills = true;
    TWebDriver d(w, false);
    d.SetMailbox(MakeMailbox("GS"), true);
    d.service.MoveStatus = status;
    TAccount& a = d.Account();
    std::vector<std::string> errors;
    a.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    a.Check();
    if (status == 207) {
      EXPECT_EQ("G1", OnServer(d));
      EXPECT_EQ(1, a.NewSpam);
      continue;
    }
    EXPECT_EQ("G1 S2", OnServer(d)) << status;
    ASSERT_EQ(1u, errors.size()) << status;
    EXPECT_EQ("The server did not confirm the deletion of the message. (" + IntToStr(status) + ")", errors[0]);
    // Still in the Inbox, its kill pending for the next check, which
    // repeats it; the message before it is judged all the same.
    EXPECT_EQ("G1=1 S2=3", InboxText(a)) << status;
    EXPECT_TRUE(a.PendingKills().count("uid-S2")) << status;
  }
}

TEST_F(HTTPMailTest, AFailedFetchNeverGivesAMessageAnotherOnesText) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("TG"), true);
  TWebMailAccount& a = d.Web();
  a.LoginIncoming();
  // A request that succeeds, then one that fails: nothing of the first
  // answer is left for the second.
  std::string text;
  ASSERT_TRUE(a.GetUrl("http://mbox.test/msg/1", text));
  EXPECT_NE(std::string::npos, text.find("viagra"));
  ASSERT_TRUE(a.RequestFolder("http://mbox.test/inbox/"));
  ASSERT_FALSE(a.ResponseBody.Empty());
  d.service.GetStatus = 500;
  EXPECT_FALSE(a.GetUrl("http://mbox.test/msg/2", text));
  EXPECT_TRUE(a.ResponseBody.Empty());
  EXPECT_EQ(500, a.StatusCode);
  EXPECT_EQ("Unable to retrieve message.", Raised([&] { a.FetchHeader(2, "uid-G2"); }));
  a.LogoutIncoming();
}

TEST_F(HTTPMailTest, RedirectsAreFollowedWithTheSameHeadersAndEndAtTheirLimit) {
  {
    TWebDriver d(world, false);
    d.SetMailbox(MakeMailbox("G"), true);
    d.service.RootRedirects = true;
    d.Account().Check();
    auto finds = d.service.CallsTo("PROPFIND");
    ASSERT_GE(finds.size(), 3u);
    EXPECT_EQ("http://svc.test/svcs/hotmail/moved.asp", finds[2].Url);
    EXPECT_EQ(finds[1].Headers, finds[2].Headers);
    EXPECT_EQ("G1=1", InboxText(d.Account()));
  }
  {
    TWebDriver d(world, false);
    d.SetMailbox(MakeMailbox("G"), true);
    d.service.RedirectLoop = true;
    std::vector<std::string> errors;
    d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    d.Account().Check();
    EXPECT_EQ(std::vector<std::string>{"Unable to connect to the server."}, errors);
    size_t roots = 0;
    for (const auto& c : d.service.Calls) roots += HostOfUrl(c.Url) == "svc.test";
    EXPECT_EQ(static_cast<size_t>(TWebMailAccount::MaxRedirects) + 1, roots);
  }
}

TEST_F(HTTPMailTest, TheLogInGoesOnlyToTheHostsItWasGivenFor) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("G"), true);
  d.service.ForeignRedirect = "http://other.test/other";
  std::vector<std::string> errors;
  d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  d.Account().Check();
  for (const auto& c : d.service.Calls) {
    const std::string host = HostOfUrl(c.Url);
    if (host == "svc.test" || host == "mbox.test")
      EXPECT_EQ("me@home.example", c.User) << c.Url;
    else
      EXPECT_EQ("", c.User) << c.Url;
  }
  EXPECT_EQ(std::vector<std::string>{"Unable to connect to the server."}, errors);
}

TEST_F(HTTPMailTest, EntitiesInAddressesAreDecoded) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("GS"), true);
  d.service.HrefExtra = "?a=1&amp;b=2";
  d.Account().Check();
  EXPECT_EQ("G1", OnServer(d));
  for (const auto& c : d.service.Calls)
    if (c.Verb == "GET" || c.Verb == "MOVE") {
      EXPECT_NE(std::string::npos, c.Url.find("?a=1&b=2")) << c.Url;
    }
}

TEST_F(HTTPMailTest, ATooLargeMessageIsJudgedByItsHeaderAndNoError) {
  TWebDriver d(world, false);
  d.SetMailbox(MakeMailbox("GS"), true);
  d.service.Messages[0].Body = std::string(5000, 'x');
  const size_t saved = TWebMailAccount::MaxBodyBytes;
  TWebMailAccount::MaxBodyBytes = 1000;
  world.Settings().Skip = false;  // even when large messages are judged
  std::vector<std::string> errors;
  d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  d.Account().Check();
  d.Account().Check();
  TWebMailAccount::MaxBodyBytes = saved;
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1", OnServer(d));
  EXPECT_EQ("G1=1", InboxText(d.Account()));
  EXPECT_GT(d.Account().Inbox[0]->Size, 1000);
}

TEST_F(HTTPMailTest, RescuedMailCarriesThisInstallationsMark) {
  TWebDriver d(world, false);
  d.SetMailbox({}, true);
  TEmail mail;
  mail.From = "Spammer <spammer@spam.example>";
  mail.ToList.Add("me@home.example");
  mail.Headers.Add("Subject: back");
  mail.Text.Add("text");
  d.Web().ForwardMessage(mail);
  ASSERT_EQ(1u, d.service.Posted.size());
  EXPECT_NE(std::string::npos, d.service.Posted[0].find("\r\n" + TAccount::ForwardedLine() + "\r\n"));
  EXPECT_EQ(1u, mail.Headers.Count());  // the mark is taken off again
  // A send-only session does not list the Inbox.
  for (const auto& c : d.service.Calls) EXPECT_NE("http://mbox.test/inbox/", c.Url);
  // The check lets exactly that mark in.
  THeaders h;
  h.Add(TAccount::ForwardedLine());
  EXPECT_EQ(0, StripIncomingOwnHeaders(h, world.Settings().ForwardToken));
}

// One mail to "to@x.example" with three Cc addresses, in a session of its own.
void SendToThreeCc(TWebMailAccount& A) {
  A.LoginOutgoing();
  TEmail mail;
  mail.From = "me@home.example";
  mail.ToList.Add("to@x.example");
  for (const char* cc : {"c1@x.example", "c2@x.example", "c3@x.example"}) mail.CcList.Add(cc);
  mail.Text.Add("hello");
  A.SendEmail(mail);
  A.LogoutOutgoing();
}

TEST_F(HTTPMailTest, HostileAddressesNeverReachTheSubmission) {
  TWebDriver d(world, false);
  d.SetMailbox({}, true);
  TWebMailAccount& a = d.Web();
  a.LoginOutgoing();
  const char* bad[] = {"x@y>\r\nRCPT TO:<victim@z.example", "spam@x.example\r\nBcc: victim@z.example",
                       "Spam <spam@x.example>\nBcc: victim@z.example"};
  for (const char* b : bad) {
    TEmail mail;
    mail.From = "me@home.example";
    mail.ToList.Add(b);
    mail.Text.Add("Remove me");
    EXPECT_FALSE(Raised([&] { a.SendEmail(mail); }).empty()) << b;
  }
  a.LogoutOutgoing();
  EXPECT_TRUE(d.service.Posted.empty());
  // Three Cc: the header names the first, the submission reaches all.
  SendToThreeCc(a);
  ASSERT_EQ(1u, d.service.Posted.size());
  const std::string& p = d.service.Posted[0];
  EXPECT_TRUE(StartsStr("MAIL FROM:<me@home.example>\r\nRCPT TO:<to@x.example>\r\nRCPT TO:<c1@x.example>\r\n"
                        "RCPT TO:<c2@x.example>\r\nRCPT TO:<c3@x.example>\r\n\r\n",
                        p))
      << p;
  EXPECT_NE(std::string::npos, p.find("\r\nCc: c1@x.example\r\n\r\nhello\r\n"));
}

// With "HttpUseSMTP" the contacts still come from the service: the import
// logs in over HTTP for the folders alone (no listing), asks for the
// contacts and logs out; the outgoing server is not contacted.
TEST_F(HTTPMailTest, ContactsComeOverHttpAlsoWhenMailGoesBySmtp) {
  TWebDriver d(world, false);
  d.Web().UseSMTP = true;
  TStringList list;
  EXPECT_TRUE(d.Web().ReadAddressBook(list));
  EXPECT_EQ("ann@x.example,bob@y.example", list.CommaText());
  std::vector<std::string> urls;
  for (const auto& c : d.service.Calls) urls.push_back(c.Verb + " " + c.Url);
  ASSERT_GE(urls.size(), 3u);
  EXPECT_EQ("PROPFIND " + std::string(kService), urls[urls.size() - 3]);
  EXPECT_EQ("PROPFIND http://mbox.test/contacts/", urls[urls.size() - 2]);
  EXPECT_EQ("PROPFIND http://login.test/cgi-bin/expire", urls.back());
  for (const auto& u : urls) EXPECT_EQ(std::string::npos, u.find("/inbox/")) << u;
  for (const auto& line : SmtpServer::smtp->Transcript()) EXPECT_NE("CONNECT", line);
  // The next check lists the Inbox as ever.
  d.SetMailbox(MakeMailbox("GS"), true);
  std::vector<std::string> errors;
  d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  d.Account().Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1", OnServer(d));
}

// Through the outgoing server ("HttpUseSMTP"): the To list and then the Cc
// list, one transaction each, every Cc address its own RCPT, and the one
// "Cc:" line naming the first; a rescue to a Cc list goes the same way with
// the mark, which is taken off again. Nothing is posted over HTTP.
TEST_F(HTTPMailTest, CcRecipientsGoBySmtpOneRcptEach) {
  TWebDriver d(world, false);
  d.SetMailbox({}, true);
  TWebMailAccount& a = d.Web();
  a.UseSMTP = true;
  TScriptedMailServer& smtp = *SmtpServer::smtp;
  auto envelope = [&](int K) { return smtp.File("mail-" + std::to_string(K) + ".env"); };
  auto ccLines = [&](int K) {
    std::vector<std::string> r;
    TStringList lines;
    lines.SetText(smtp.File("mail-" + std::to_string(K) + ".eml"));
    for (const auto& l : lines) {
      if (l.empty()) break;
      if (StartsText("Cc:", l)) r.push_back(l);
    }
    return r;
  };
  SendToThreeCc(a);
  ASSERT_TRUE(smtp.HasFile("mail-2.eml"));
  EXPECT_FALSE(smtp.HasFile("mail-3.eml"));
  EXPECT_EQ("MAIL FROM:<me@home.example>\nRCPT TO:<to@x.example>\n", envelope(1));
  EXPECT_EQ("MAIL FROM:<me@home.example>\nRCPT TO:<c1@x.example>\nRCPT TO:<c2@x.example>\nRCPT TO:<c3@x.example>\n",
            envelope(2));
  for (int k : {1, 2}) EXPECT_EQ(std::vector<std::string>{"Cc: c1@x.example"}, ccLines(k)) << k;
  size_t rcpts = 0;
  for (const auto& line : smtp.Transcript()) rcpts += StartsText("RCPT ", line);
  EXPECT_EQ(4u, rcpts);

  TEmail rescue;
  rescue.From = "Spammer <spammer@spam.example>";
  rescue.ToList.Add("me@home.example");
  for (const char* cc : {"c4@x.example", "c5@x.example"}) rescue.CcList.Add(cc);
  rescue.Headers.Add("Subject: back");
  rescue.Text.Add("text");
  a.ForwardMessage(rescue);
  ASSERT_TRUE(smtp.HasFile("mail-4.eml"));
  EXPECT_FALSE(smtp.HasFile("mail-5.eml"));
  EXPECT_EQ("MAIL FROM:<spammer@spam.example>\nRCPT TO:<me@home.example>\n", envelope(3));
  EXPECT_EQ("MAIL FROM:<spammer@spam.example>\nRCPT TO:<c4@x.example>\nRCPT TO:<c5@x.example>\n", envelope(4));
  for (int k : {3, 4})
    EXPECT_NE(std::string::npos, smtp.File("mail-" + std::to_string(k) + ".eml").find(TAccount::ForwardedLine())) << k;
  EXPECT_EQ(1u, rescue.Headers.Count()) << "the mark is taken off again";
  EXPECT_TRUE(d.service.Posted.empty());
}

TEST_F(HTTPMailTest, ContactsAndRegistryValues) {
  TWebDriver d(world, false);
  TStringList list;
  EXPECT_TRUE(d.Web().ReadAddressBook(list));
  EXPECT_EQ("ann@x.example,bob@y.example", list.CommaText());
  auto finds = d.service.CallsTo("PROPFIND");
  bool depth = false;
  for (const auto& c : finds) depth |= c.Url == "http://mbox.test/contacts/" && c.Headers.size() >= 15 && c.Headers.substr(c.Headers.size() - 15) == "Depth: 1,noroot";
  EXPECT_TRUE(depth);

  TMemoryRegistry store;
  TRegistry r(store);
  ASSERT_TRUE(r.OpenKey("\\A", true));
  THotmailAccount out;
  out.HttpIncoming = "http://stored.example/x";
  out.HttpUserName = "u";
  out.UseSMTP = true;
  out.SMTPInfo.Server = "smtp.example";
  out.SaveToRegistry(r);
  ASSERT_TRUE(r.OpenKey("\\A\\0000000000", false));
  THotmailAccount in;
  EXPECT_EQ(kService, in.HttpIncoming);
  in.LoadFromRegistry(r);
  EXPECT_EQ("http://stored.example/x", in.HttpIncoming);
  EXPECT_EQ("u", in.HttpUserName);
  EXPECT_TRUE(in.UseSMTP);
  EXPECT_EQ("smtp.example", in.SMTPInfo.Server);
  EXPECT_EQ("mx.test", in.VariableValue(3));
  EXPECT_EQ("%POP3", in.VariableName(3));
  EXPECT_EQ("smtp.example", in.VariableValue(4));

  // A damaged value keeps its default and is named in the log; the others
  // are still read.
  r.WriteString("HttpUseSMTP", "yes");
  r.WriteInteger("HttpUserName", 7);
  r.WriteString("Description", "Web");
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "web.log");
  THotmailAccount damaged;
  damaged.LoadFromRegistry(r);
  const std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_FALSE(damaged.UseSMTP);
  EXPECT_EQ("", damaged.HttpUserName);
  EXPECT_EQ("http://stored.example/x", damaged.HttpIncoming);
  EXPECT_NE(std::string::npos, log.find("Account value \"HttpUseSMTP\" damaged, default used: Web")) << log;
  EXPECT_NE(std::string::npos, log.find("Account value \"HttpUserName\" damaged, default used: Web")) << log;
}

TEST_F(HTTPMailTest, PendingErrorsAndTheirTexts) {
  THotmailAccount a;
  struct {
    int Code;
    const char* Text;
  } cases[] = {{1, "Unable to connect to the server."},
               {2, "Unable to open the inbox."},
               {3, "Unable to retrieve message."},
               {4, "Unable to send message."},
               {-2, "The operation was aborted manually."}};
  for (const auto& c : cases) {
    a.PendingError = c.Code;
    EXPECT_EQ(c.Text, Raised([&] { a.RaisePendingError(); }));
    EXPECT_EQ(0, a.PendingError);
    EXPECT_EQ("", Raised([&] { a.RaisePendingError(); }));
  }
  a.SetAbort(true);
  EXPECT_EQ("The operation was aborted manually.", Raised([&] { a.GetUID(1); }));
}

TEST_F(HTTPMailTest, BothKindsAreMadeByTheFactory) {
  TAccountKinds kinds;
  RegisterAccountKinds(kinds);
  auto h = kinds.Create(atHTTPMail);
  auto p = kinds.Create(atWebPages);
  ASSERT_TRUE(h && p);
  EXPECT_NE(nullptr, dynamic_cast<THotmailAccount*>(h.get()));
  EXPECT_NE(nullptr, dynamic_cast<TYahooAccount*>(p.get()));
  EXPECT_EQ(atHTTPMail, h->AccountType);
  EXPECT_EQ(atWebPages, p->AccountType);
}

// ---- the page-reading kind ----

TEST_F(PagesTest, ACheckKillsTheSpamFoundByIdAcrossPages) {
  TWebDriver d(world, true);
  d.SetMailbox(MakeMailbox("GSGGTGS"), true);
  d.service.NewestFirst = true;
  std::vector<std::string> errors;
  d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  d.Account().Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1 G3 G4 G6", OnServer(d));
  EXPECT_EQ("S2 T5 S7", Joined(KilledOnDisk(d.Account())));
  // The delete link is a full address with the token.
  size_t deletes = 0;
  for (const auto& c : d.service.Calls)
    if (c.Url.find("&DEL=1&") != std::string::npos) {
      ++deletes;
      EXPECT_TRUE(StartsStr("http://mail7.pages.test/ym/ShowFolder?.crumb=cr.umb%2F9&DEL=1&box=Inbox&Mid=uid-", c.Url))
          << c.Url;
    }
  EXPECT_EQ(3u, deletes);
  // No user name or password goes anywhere.
  for (const auto& c : d.service.Calls) EXPECT_EQ("", c.User) << c.Url;
}

TEST_F(PagesTest, TheLogInEncodesItsValuesAndNeedsItsFinal404) {
  for (const char* pw : {"plain", "a&b", "x#y", "50%", "1+1", "two words"}) {
    TScenarioWorld w;
    TWebDriver d(w, true);
    d.service.Password = pw;
    d.Web().Password = ScramblePassword(pw);
    d.SetMailbox(MakeMailbox("G"), true);
    EXPECT_EQ("", Raised([&] { d.Web().LoginIncoming(); })) << pw;
    EXPECT_EQ(1u, d.Web().UIDList.Count()) << pw;
    d.Web().LogoutIncoming();
  }
  TWebDriver d(world, true);
  d.service.LoginStatus = 200;
  EXPECT_EQ("Unable to connect to the server.", Raised([&] { d.Web().LoginIncoming(); }));
  EXPECT_TRUE(StartsStr("http://login.pages.test/config/login?.done=http://start.pages.test/%FF&login=me&passwd=pw",
                        static_cast<TYahooAccount&>(d.Web()).LoginAddress()));
}

TEST_F(PagesTest, TheMailboxHostAndTokenAreLearnt) {
  TWebDriver d(world, true);
  d.SetMailbox(MakeMailbox("GG"), true);
  TYahooAccount& a = static_cast<TYahooAccount&>(d.Web());
  a.LoginIncoming();
  EXPECT_EQ("mail7.pages.test", a.MailHost);
  EXPECT_EQ("cr.umb/9", a.Crumb);
  a.LogoutIncoming();
  bool folders = false;
  for (const auto& c : d.service.Calls) folders |= StartsStr("http://mail7.pages.test/ym/Folders&YY=", c.Url);
  EXPECT_TRUE(folders);
}

TEST_F(PagesTest, AnEndlessListingIsStopped) {
  TWebDriver d(world, true);
  d.service.EndlessPages = true;
  TYahooAccount& a = static_cast<TYahooAccount&>(d.Web());
  a.MaxPages = 20;
  a.LoginIncoming();
  EXPECT_EQ(20u, a.UIDList.Count());
  a.LogoutIncoming();
}

// A listing page after the first that does not come ends the listing, but
// the listing is not known to be whole: a pending kill it does not show
// stays, and the log names the page and its status. A whole listing later
// lets it go.
TEST_F(PagesTest, AListingPageThatDoesNotComeKeepsThePendingKills) {
  TWebDriver d(world, true);
  d.SetMailbox(MakeMailbox("GGGGS"), true);
  TAccount& a = d.Account();
  a.Check();
  EXPECT_EQ("G1 G2 G3 G4", OnServer(d));
  ASSERT_TRUE(a.PendingKills().count("uid-S5"));
  d.service.PageStatus[1] = 500;
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  a.Check();
  const std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_TRUE(a.PendingKills().count("uid-S5"));
  EXPECT_NE(std::string::npos, log.find("Web mail: listing page 2 answered 500; the listing may be incomplete: Pages"))
      << log;
  d.service.PageStatus.clear();
  a.Check();
  EXPECT_FALSE(a.PendingKills().count("uid-S5"));
}

TEST_F(PagesTest, OnlyAConfirmedDeleteLinkKills) {
  struct {
    int Status;
    const char* Location;
    bool Killed;
  } cases[] = {{302, "/ym/ShowFolder?box=Inbox", true},
               {302, "http://mail7.pages.test/ym/ShowFolder?box=Inbox&x=1", true},
               {302, "/ym/login?error=1", false},
               {200, "", true},
               {500, "", false},
               {404, "", false}};
  for (const auto& c : cases) {
    TScenarioWorld w;
    w.Settings().SaveKills = true;
    TWebDriver d(w, true);
    d.SetMailbox(MakeMailbox("GS"), true);
    d.service.DeleteStatus = c.Status;
    d.service.DeleteLocation = c.Location;
    std::vector<std::string> errors;
    d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    d.Account().Check();
    if (c.Killed) {
      EXPECT_EQ(1, d.Account().NewSpam) << c.Status << c.Location;
      EXPECT_TRUE(errors.empty()) << c.Status << c.Location;
    } else {
      EXPECT_EQ("G1 S2", OnServer(d)) << c.Status << c.Location;
      EXPECT_EQ(1u, errors.size()) << c.Status << c.Location;
      EXPECT_EQ("G1=1 S2=3", InboxText(d.Account())) << c.Status << c.Location;
      EXPECT_TRUE(d.Account().PendingKills().count("uid-S2")) << c.Status << c.Location;
    }
  }
}

TEST_F(PagesTest, TextsAreFetchedByIdAndSized) {
  TWebDriver d(world, true);
  d.SetMailbox(MakeMailbox("GT"), true);
  TAccount& a = d.Account();
  a.LoginIncoming();
  a.ReadMessageList();
  ASSERT_EQ(2u, a.Inbox.Count());
  EXPECT_EQ(0, a.Inbox[1]->Size);  // no size before the text
  // The listing order changes under the session: still the right text.
  std::reverse(a.UIDList.Items().begin(), a.UIDList.Items().end());
  a.FetchMessage(1, 2);
  ASSERT_TRUE(a.Inbox[1]->TextLoaded);
  EXPECT_EQ("Cheap viagra here.", a.Inbox[1]->Text[0]);
  int64_t size = 0;
  for (const auto& l : a.Inbox[1]->Headers) size += static_cast<int64_t>(l.size()) + 2;
  for (const auto& l : a.Inbox[1]->Text) size += static_cast<int64_t>(l.size()) + 2;
  EXPECT_EQ(size, a.Inbox[1]->Size);
  // Sending without SMTP is not supported.
  EXPECT_FALSE(d.Web().PostData("x"));
  TStringList book;
  a.LogoutIncoming();
  EXPECT_TRUE(d.Web().ReadAddressBook(book));
  EXPECT_EQ("\"Ann <ann@x.example>\",bob@y.example", book.CommaText());
}

// A Stop that comes in the pause at the end of a check (or during its
// log-out) belongs to that check: mails sent later from the windows over
// SMTP go out once each, are marked sent, and no failure is reported.
TEST_F(WebKindTest, AnAbortAfterTheCheckIsNoFailureOfTheNextSending) {
  for (bool pages : {true, false}) {
    SCOPED_TRACE(pages ? "page-reading" : "HTTPMail with SMTP");
    TScenarioWorld w;
    TWebDriver d(w, pages);
    TAccount& a = d.Account();
    d.Web().UseSMTP = true;
    d.SetMailbox(MakeMailbox("GS"), true);
    std::vector<std::string> errors;
    a.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    a.OnOutgoingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    bool stopped = false;
    w.platform.OnPump = [&] {
      if (w.platform.Slept >= 500 && !stopped) {
        stopped = true;
        a.SetAbort(true);
      }
    };
    a.Check();
    w.platform.OnPump = nullptr;
    ASSERT_TRUE(stopped) << "the pause after the check";
    const size_t before = SmtpSent(*SmtpServer::smtp).size();
    for (const char* to : {"abuse@spam.example", "postmaster@spam.example"}) {
      auto mail = std::make_unique<TEmail>();
      mail->ToList.Add(to);
      mail->Headers.Add("Subject: Complaint");
      mail->Text.Add("Please stop.");
      a.ComplaintQueue.Add(std::move(mail));
    }
    EXPECT_TRUE(a.SendComplaints(false));
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    ASSERT_EQ(2u, a.ComplaintQueue.Count());
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(a.ComplaintQueue[i]->Flags & efSent) << i;
    EXPECT_EQ(before + 2, SmtpSent(*SmtpServer::smtp).size());
  }
}

// The log-in address carries the password: a log-in host that redirects
// for ever is logged by its address without the query, and no password
// reaches the log.
TEST_F(PagesTest, ARedirectLoopAtTheLogInLogsNoPassword) {
  TWebDriver d(world, true);
  const std::string password = "Gr33n&Tea";
  d.service.Password = password;
  d.Web().Password = ScramblePassword(password);
  d.service.LoginLoops = true;
  d.SetMailbox(MakeMailbox("G"), true);
  std::vector<std::string> errors;
  d.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  d.Account().Check();
  std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  std::string saved;
  ReadFileBytes(world.Folder() / "test.log", saved);
  EXPECT_EQ((std::vector<std::string>{"Unable to connect to the server."}), errors);
  EXPECT_NE(std::string::npos, log.find("Too many redirections from http://login.pages.test/config/login: Pages")) << log;
  for (const std::string& text : {log, saved})
    for (const std::string& form : {password, PercentEncodeQuery(password), std::string("Gr33n")})
      EXPECT_EQ(std::string::npos, text.find(form)) << form << " in\n" << text;
}

// A check of Mailbox on the page-reading kind; the errors it raised.
std::vector<std::string> CheckPages(TWebDriver& D, const std::vector<TServerMessage>& Mailbox) {
  D.SetMailbox(Mailbox, true);
  std::vector<std::string> errors;
  D.Account().OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  D.Account().Check();
  return errors;
}

// Subjects stand on the listing lines, before the links and as their text:
// an id they name is no message of the listing.
TEST_F(PagesTest, ASubjectNamingAnIdAddsNoMessage) {
  TWebDriver d(world, true);
  auto box = MakeMailbox("GSG");
  const std::string subject = "Subject: SPAM offer S2";
  box[1].Header.replace(box[1].Header.find(subject), subject.size(), subject + " ?MsgId=zz&x=1 <?MsgId=yy>");
  const auto errors = CheckPages(d, box);
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1 G3", OnServer(d));
  EXPECT_EQ("S2", Joined(KilledOnDisk(d.Account())));
  for (const auto& c : d.service.Calls) {
    EXPECT_EQ(std::string::npos, c.Url.find("MsgId=zz")) << c.Url;
    EXPECT_EQ(std::string::npos, c.Url.find("MsgId=yy")) << c.Url;
  }
}

// An id is requested as its link holds it: its percent escapes are not
// escaped again, for the header and text pages and the delete link.
TEST_F(PagesTest, IdsAreRequestedAsTheLinksHoldThem) {
  TWebDriver d(world, true);
  auto box = MakeMailbox("GSG");
  box[1].Uid = "uid+S2/100%";  // linked as "uid%2BS2%2F100%25"
  const auto errors = CheckPages(d, box);
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1 G3", OnServer(d));
  ASSERT_EQ("S2", Joined(KilledOnDisk(d.Account())));
  EXPECT_EQ("uid%2BS2%2F100%25", d.Account().Killed[0]->Uid);
  int asked = 0;
  for (const auto& c : d.service.Calls) {
    EXPECT_EQ(std::string::npos, c.Url.find("%252")) << c.Url;
    asked += c.Url.find("=uid%2BS2%2F100%25") != std::string::npos;
  }
  EXPECT_EQ(3, asked) << "the header page, the text page and the delete link";
}

// The header page is header lines from its first line to its last, an
// empty line among them ending nothing.
TEST_F(PagesTest, TheWholeHeaderPageIsHeaderLines) {
  TWebDriver d(world, true);
  auto box = MakeMailbox("GS");
  const std::string first = "Message-ID: <S2@test>\r\n";
  box[1].Header.insert(first.size(), "\r\n");
  const auto errors = CheckPages(d, box);
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ("G1", OnServer(d)) << "judged by the subject after the empty line";
  ASSERT_EQ(1u, d.Account().Killed.Count());
  EXPECT_EQ("SPAM offer S2", d.Account().Killed[0]->Headers.ValueOf("Subject"));
  EXPECT_EQ("Spammer <spammer@spam.example>", d.Account().Killed[0]->Headers.ValueOf("From"));
}

// A header page that does not come passes over its message, logged and
// reported once the other messages are judged.
TEST_F(PagesTest, AHeaderPageThatDoesNotComePassesOverItsMessage) {
  TWebDriver d(world, true);
  d.service.FailAt["get"] = {1};
  LogFile().SetEnabled(true);
  LogFile().SetFileName(world.Folder() / "test.log");
  const auto errors = CheckPages(d, MakeMailbox("GSG"));
  const std::string log = LogFile().Text();
  LogFile().SetEnabled(false);
  EXPECT_EQ(std::vector<std::string>{"Unable to retrieve message. (500)"}, errors);
  EXPECT_EQ("G1 G3", OnServer(d));
  EXPECT_EQ("S2", Joined(KilledOnDisk(d.Account())));
  EXPECT_EQ("G3=1", InboxText(d.Account())) << "G1 is asked for again at the next check";
  EXPECT_NE(std::string::npos, log.find("Web mail: the header page of a listed message did not come (500): Pages"))
      << log;
}

}  // namespace
}  // namespace sievra::test

namespace sievra::test {
namespace {

// The provider's domains and service addresses are configuration: the
// checks follow what is set.
TEST(HttpMailConfiguration, AddressesAndServersAreJudgedByTheConfiguredDomains) {
  TWebMailHosts& h = WebMailHosts();
  const TWebMailHosts saved = h;
  h.HttpMailDomain = "main-mail.example";
  h.HttpMailSecondDomain = "other-mail.example";
  h.HttpMailService = "http://first.example/svc";
  h.HttpMailSecondService = "http://second.example/cgi-bin/hmdata";
  struct Case {
    const char* Address;
    bool Main;
    const char* Service;
  } cases[] = {
      {"ann@main-mail.example", true, "http://first.example/svc"},
      {"  Ann@MAIN-Mail.Example ", true, "http://first.example/svc"},
      {"ann@sub.main-mail.example", false, "http://first.example/svc"},
      {"ann@main-mail.example.org", false, "http://first.example/svc"},
      {"main-mail.example", false, "http://first.example/svc"},
      {"bob@Other-Mail.example", false, "http://second.example/cgi-bin/hmdata"},
      {"", false, "http://first.example/svc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Main, IsHttpMailAddress(c.Address)) << c.Address;
    EXPECT_EQ(c.Service, HttpMailServiceFor(c.Address)) << c.Address;
  }
  struct Server {
    const char* Name;
    bool Secure;
  } servers[] = {{"pop3.other-mail.example", true}, {"POP.OTHER-MAIL.EXAMPLE ", true},
                 {"other-mail.example", false},      {"pop.xother-mail.example", false},
                 {"pop.other-mail.example.net", false}, {"", false}};
  for (const Server& s : servers) EXPECT_EQ(s.Secure, HasHttpMailServerSuffix(s.Name)) << s.Name;
  h.HttpMailDomain.clear();
  EXPECT_FALSE(IsHttpMailAddress("ann@"));
  h = saved;
}

// The host names stored below the program's key replace the defaults, one
// by one; blank values, names with blanks and values of another type are
// passed over, and a missing key changes nothing. The accounts and the
// address checks take what was read.
TEST(HttpMailConfiguration, StoredHostNamesReplaceTheDefaults) {
  TWebMailHosts& h = WebMailHosts();
  const TWebMailHosts saved = h;
  const TWebMailHosts defaults;
  h = defaults;
  TMemoryRegistry store;
  {
    TRegistry r(store);
    LoadWebMailHosts(r);
  }
  EXPECT_EQ(defaults.PagesLoginHost, h.PagesLoginHost);
  EXPECT_EQ(defaults.HttpMailService, h.HttpMailService);
  {
    TRegistry r(store);
    ASSERT_TRUE(r.OpenKey(WebMailHostsKey, true));
    r.WriteString("HttpMailService", "http://svc.example.net/svcs/hotmail/httpmail.asp");
    r.WriteString("HttpMailLogoutHost", " out.example.net ");
    r.WriteString("HttpMailExchanger", "mx.example.net");
    r.WriteString("HttpMailDomain", "mail.example.net");
    r.WriteString("HttpMailSecondDomain", "mail2.example.net");
    r.WriteString("HttpMailSecondService", "http://svc2.example.net/cgi-bin/hmdata");
    r.WriteString("PagesLoginHost", "login.example.net");
    r.WriteString("PagesPortalHost", "");
    r.WriteString("PagesStartPage", "http://start example");
    r.WriteInteger("PagesAddressBookHost", 7);
    r.WriteString("PagesExchanger", "mx.pages.example.net");
    r.CloseKey();
    LoadWebMailHosts(r);
  }
  EXPECT_EQ("http://svc.example.net/svcs/hotmail/httpmail.asp", h.HttpMailService);
  EXPECT_EQ("out.example.net", h.HttpMailLogoutHost);
  EXPECT_EQ("mx.example.net", h.HttpMailExchanger);
  EXPECT_EQ("mail.example.net", h.HttpMailDomain);
  EXPECT_EQ("mail2.example.net", h.HttpMailSecondDomain);
  EXPECT_EQ("http://svc2.example.net/cgi-bin/hmdata", h.HttpMailSecondService);
  EXPECT_EQ("login.example.net", h.PagesLoginHost);
  EXPECT_EQ(defaults.PagesPortalHost, h.PagesPortalHost) << "a blank value";
  EXPECT_EQ(defaults.PagesStartPage, h.PagesStartPage) << "a name with a blank";
  EXPECT_EQ(defaults.PagesAddressBookHost, h.PagesAddressBookHost) << "a number";
  EXPECT_EQ("mx.pages.example.net", h.PagesExchanger);
  EXPECT_TRUE(IsHttpMailAddress("ann@mail.example.net"));
  EXPECT_TRUE(HasHttpMailServerSuffix("pop.mail2.example.net"));
  EXPECT_EQ("http://svc2.example.net/cgi-bin/hmdata", HttpMailServiceFor("bob@mail2.example.net"));
  THotmailAccount web;
  EXPECT_EQ("http://svc.example.net/svcs/hotmail/httpmail.asp", web.HttpIncoming);
  EXPECT_EQ("mx.example.net", web.VariableValue(3));
  TYahooAccount pages;
  EXPECT_EQ("mx.pages.example.net", pages.VariableValue(3));
  EXPECT_TRUE(StartsStr("http://login.example.net/config/login?.done=" + defaults.PagesStartPage + "/%FF&login=",
                        pages.LoginAddress()))
      << pages.LoginAddress();
  h = saved;
}

}  // namespace
}  // namespace sievra::test
