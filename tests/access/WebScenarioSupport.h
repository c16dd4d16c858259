// What the web kinds' scenario drivers share, natively over the in-process
// services and under Wine over WinInet and the scripted Python services:
// the test hosts, which faults of the table a web kind can play, the plan
// of a check's faults (the n-th request of a kind fails or sees an abort),
// and the mails that reached the outgoing side.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/WebMailAccount.h"
#include "access/WebMailParse.h"
#include "tests/access/WebTestHosts.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/MailServers.h"
#include "tests/access/ScriptedAccount.h"

namespace sievra::test {

// An account of the scenarios: ID 1 with its folders, the services'
// log-in; the page-reading kind sends only through SMTP (at SmtpPort).
inline std::unique_ptr<TWebMailAccount> NewScenarioWebAccount(bool Pages, TFilterList& Filters, uint16_t SmtpPort) {
  SetWebTestHosts();
  TScenarioWorld::MakeAccountFolders(1);
  std::unique_ptr<TWebMailAccount> a;
  if (Pages)
    a = std::make_unique<TYahooAccount>();
  else
    a = std::make_unique<THotmailAccount>();
  a->Description = Pages ? "Pages" : "HTTPMail";
  a->Name = "Me";
  a->Email = "me@home.example";
  a->DialUp = false;
  a->SetID(1);
  a->FilterList = &Filters;
  a->HttpIncoming = kWebService;
  a->HttpUserName = "me";
  a->Password = ScramblePassword("pw");
  a->UseSMTP = Pages;
  a->SMTPInfo.Server = "127.0.0.1";
  a->SMTPInfo.Port = SmtpPort;
  a->Timeout = 3;
  return a;
}

// Empty when a web kind can play F; else why not.
inline std::string WebFaultWhyNot(const TFault& F, bool Pages) {
  using Op = TAccountOp;
  switch (F.Kind) {
    case TFault::NoCommit: return "a web deletion is final when it is answered";
    case TFault::Lose: return "not played: the stand-in keeps its messages between the steps of a check";
    case TFault::Abort:
      return "an abort is raised at the next step of a web kind (\"The operation was aborted manually.\"): only "
             "aborts that fail the operation are played";
    case TFault::AbortFail:
      if (F.Op == Op::FetchHeader || F.Op == Op::DeleteMessage) return {};
      break;
    case TFault::Fail:
      switch (F.Op) {
        case Op::LoginIncoming:
        case Op::FetchHeader:
        case Op::DeleteMessage:
        case Op::LoginOutgoing:
        case Op::SendEmail: return {};
        case Op::FetchMessage:
          if (Pages) return {};
          return "the HTTPMail text comes with its header: FetchMessage asks the server nothing";
        default: return "the kind asks the server nothing there, or never fails there";
      }
  }
  return "not played";
}

// A scenario of the table for one of the two kinds.
struct TKindScenario {
  bool Pages;
  TScenario S;
};
inline std::vector<TKindScenario> BothWebKinds() {
  std::vector<TKindScenario> r;
  for (bool pages : {false, true})
    for (auto& s : CheckScenarios()) r.push_back({pages, s});
  return r;
}
inline void PrintTo(const TKindScenario& K, std::ostream* Out) {
  *Out << (K.Pages ? "Pages/" : "HTTPMail/") << K.S.Name;
}
inline std::string WebScenarioName(const ::testing::TestParamInfo<TKindScenario>& Info) {
  return std::string(Info.param.Pages ? "Pages_" : "HTTPMail_") + Info.param.S.Name;
}

// Empty when a web kind plays scenario K; else why not.
inline std::string WebScenarioSkip(const TKindScenario& K) {
  for (const TFault& f : K.S.Faults)
    if (std::string why = WebFaultWhyNot(f, K.Pages); !why.empty()) return why;
  if (!K.S.GivesUids) return "the web services always name their messages";
  // The sizes are those of the texts served (the table's large messages
  // are small on the wire); a message too large to take whole has its own
  // test.
  if (K.S.Mailbox.find_first_of("LX") != std::string::npos) return "sizes come with the text";
  return {};
}

// The faults of one check as requests of the services: the n-th request of
// a kind ("root", "login", "get", "text", "delete", "post") of the check
// fails or sees the user abort; a page-reading kind's sending faults are
// the SMTP server's (SmtpScenario).
struct TWebFaultPlan {
  std::map<std::string, std::set<int>> FailAt, AbortAt;
  std::string SmtpScenario = "{}";
};

inline TWebFaultPlan PlanWebFaults(const std::vector<TFault>& Faults, int Check, bool Pages) {
  TWebFaultPlan plan;
  std::vector<std::pair<std::string, std::string>> smtp, replies;
  for (const TFault& f : Faults) {
    if (f.Check != Check) continue;
    std::string kind;
    int call = f.Call;
    switch (f.Op) {
      case TAccountOp::LoginIncoming: kind = Pages ? "login" : "root"; break;
      case TAccountOp::FetchHeader: kind = "get"; break;
      case TAccountOp::FetchMessage: kind = "text"; break;
      case TAccountOp::DeleteMessage: kind = "delete"; break;
      case TAccountOp::LoginOutgoing:
        if (Pages) smtp.push_back({"greeting", JStr("554 no service")});
        // The sending session logs in to the service again.
        kind = "root";
        call = f.Call + 1;
        break;
      case TAccountOp::SendEmail:
        if (Pages) replies.push_back({"MAIL#" + IntToStr(f.Call), JStr("451 try again later")});
        kind = "post";
        break;
      default: break;
    }
    if (Pages && (f.Op == TAccountOp::LoginOutgoing || f.Op == TAccountOp::SendEmail)) kind.clear();
    if (kind.empty()) continue;
    (f.Kind == TFault::AbortFail ? plan.AbortAt : plan.FailAt)[kind].insert(call);
  }
  if (!replies.empty()) smtp.push_back({"replies", JObj(replies)});
  plan.SmtpScenario = JObj(smtp);
  return plan;
}

// The kind of a request as the plan counts it ("" for the others).
inline std::string WebRequestKind(const std::string& Verb, const std::string& Url) {
  const TWebMailHosts& h = WebMailHosts();
  const std::string host = HostOfUrl(Url);
  if (host == HostOfUrl(h.HttpMailService)) return Verb == "PROPFIND" ? "root" : "";
  if (host == h.PagesLoginHost) return Url.find("/config/login?.done=") != std::string::npos ? "login" : "";
  if (Verb == "GET" && Url.find("/ym/ShowLetter?bodyPart=HEADER") != std::string::npos) return "get";
  if (Verb == "GET" && Url.find("/ym/ShowLetter?bodyPart=TEXT") != std::string::npos) return "text";
  if (Url.find("/ym/ShowFolder?.crumb=") != std::string::npos) return "delete";
  if (Verb == "GET" && Url.find("/msg/") != std::string::npos) return "get";
  if (Verb == "MOVE") return "delete";
  if (Verb == "POST") return "post";
  return "";
}

// A mail as the outgoing side received it.
inline TScriptedServer::TSent SentOf(const std::string& HeaderText) {
  TStringList lines;
  lines.SetText(HeaderText);
  UnfoldHeaderLines(lines);
  THeaders h;
  for (auto& l : lines) h.Add(l);
  TStringList to;
  SplitRecipientList(h.ValueOf("To"), to);
  return {h.ValueOf("From"), to.CommaText(), h.ValueOf("Subject"), h.ValueOf("X-Sievra-AutoReply")};
}

// The mails the scripted SMTP server received whose envelope names the
// recipients of their To line (a mail's copy to Cc is not counted twice).
inline std::vector<TScriptedServer::TSent> SmtpSent(TScriptedMailServer& Smtp) {
  std::vector<TScriptedServer::TSent> r;
  for (int k = 1; Smtp.HasFile("mail-" + std::to_string(k) + ".eml"); ++k) {
    std::string eml = Smtp.File("mail-" + std::to_string(k) + ".eml");
    TScriptedServer::TSent s = SentOf(eml.substr(0, eml.find("\r\n\r\n")));
    TStringList to, env;
    SplitRecipientList(s.To, to);
    env.SetText(Smtp.File("mail-" + std::to_string(k) + ".env"));
    std::set<std::string> rcpt, want;
    for (size_t i = 1; i < env.Count(); ++i)
      rcpt.insert(env[i].substr(env[i].find('<') + 1, env[i].rfind('>') - env[i].find('<') - 1));
    for (const auto& t : to) want.insert(ExtractEmailAddress(t));
    if (rcpt != want) continue;
    r.push_back(s);
  }
  return r;
}

// The mails posted to the HTTPMail service (submission texts).
inline std::vector<TScriptedServer::TSent> PostedSent(const std::vector<std::string>& Posted) {
  std::vector<TScriptedServer::TSent> r;
  for (const std::string& p : Posted) {
    const std::string rest = p.substr(std::min(p.size(), p.find("\r\n\r\n") + 4));
    r.push_back(SentOf(rest.substr(0, rest.find("\r\n\r\n"))));
  }
  return r;
}

}  // namespace sievra::test
