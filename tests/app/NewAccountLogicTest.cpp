// The new-account wizard's rules without a window: the path through the
// pages for every kind of start, the page checks, the found accounts
// offered, the account built on Finish per type, and the connection test
// against Dovecot and aiosmtpd (AUTH LOGIN) on 127.0.0.1, with the name
// look-up and dial-up given by the test.
#include "app/NewAccountLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/AccountList.h"
#include "access/POP3Account.h"
#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "core/SvcString.h"
#include "tests/access/AccountScenarios.h"
#include "tests/servers/TestServer.h"

namespace sievra::test {
namespace {

using namespace std::string_literals;

// ---- the path ----

constexpr int kOther = -1;  // "My email account is not listed above."
// The wizard's path is built with "found" set only when this is not kNone, so kOther and any
// positive type both start on the page that lists found accounts.
constexpr int kNone = 0;    // nothing found elsewhere

// Each row fixes the start conditions and the exact page sequence that Next must produce; the same
// list, reversed, is what Back must retrace.
struct PathCase {
  int found;      // the found account's type, kOther or kNone
  int phones;     // phone-book entries
  int profiles;   // MAPI profiles
  bool showInfo;
  int type;       // chosen on the type page (when it is on the path)
  std::vector<int> pages;
};

// Walks the wizard with Next from its first page to the last.
std::vector<int> Walk(TNewAccountPath& path, const PathCase& c) {
  // The information page is switched before Prepare, so the mask that Prepare builds already
  // reflects it; Prepare takes profiles first, then phone-book entries.
  path.SetShowInfo(c.showInfo);
  path.Prepare(c.profiles, c.phones);
  std::vector<int> seen{path.Page};
  // The guard caps the walk at 20 steps, so a path that never reaches napDone ends the test with a
  // short page list instead of looping forever.
  for (int guard = 0; path.Page != napDone && guard < 20; ++guard) {
    // The choices are made on the page itself, before NextPage is asked, because the page mask
    // after the list or type page depends on them.
    if (path.Page == napExisting) {
      if (c.found == kOther)
        path.TakeOther();
      else
        path.TakeFound(c.found);
    }
    if (path.Page == napType) path.ApplyType(c.type);
    const int next = path.NextPage();
    // A negative NextPage means no further page; the walk stops there and the comparison shows how
    // far it got.
    if (next < 0) break;
    path.Page = next;
    seen.push_back(next);
  }
  return seen;
}

TEST(NewAccountPath, EveryStartWalksItsPagesAndBackAgain) {
  // Reading the rows: with nothing found, type 1 with no phones or profiles runs 2,3,4,5,6,10,13;
  // one phone entry adds 7, three add 7 and 8, and showInfo adds 11. Type 3 replaces 5 to 8 with
  // 9, and type 4 drops 5 and adds 12. A found account starts on 0, then goes to 1, or to 9 for
  // type 3.
  const std::vector<PathCase> cases = {
      // Nothing found: the description page starts, the servers per type.
      {kNone, 0, 0, false, 1, {2, 3, 4, 5, 6, 10, 13}},
      {kNone, 1, 1, false, 1, {2, 3, 4, 5, 6, 7, 10, 13}},
      {kNone, 3, 0, true, 1, {2, 3, 4, 5, 6, 7, 8, 10, 11, 13}},
      {kNone, 3, 1, true, 3, {2, 3, 4, 9, 10, 13}},
      {kNone, 0, 1, false, 3, {2, 3, 4, 9, 10, 13}},
      {kNone, 3, 0, false, 4, {2, 3, 4, 6, 7, 8, 10, 12, 13}},
      {kNone, 1, 0, true, 4, {2, 3, 4, 6, 7, 10, 11, 12, 13}},
      // A found account: only its password and the connection are asked.
      {1, 0, 0, false, 1, {0, 1, 10, 13}},
      {1, 1, 1, false, 1, {0, 1, 7, 10, 13}},
      {1, 3, 0, true, 1, {0, 1, 7, 8, 10, 11, 13}},
      {3, 3, 1, false, 1, {0, 9, 10, 13}},
      {3, 0, 1, true, 1, {0, 9, 10, 11, 13}},
      {4, 0, 0, false, 1, {0, 1, 10, 12, 13}},
      {4, 3, 1, true, 1, {0, 1, 7, 8, 10, 11, 12, 13}},
      // Found accounts offered, but the user's own is not among them.
      {kOther, 0, 0, false, 1, {0, 2, 3, 4, 5, 6, 10, 13}},
      {kOther, 3, 1, true, 3, {0, 2, 3, 4, 9, 10, 13}},
      {kOther, 1, 0, false, 4, {0, 2, 3, 4, 6, 7, 10, 12, 13}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "found " << c.found << ", phones " << c.phones << ", profiles "
                                    << c.profiles << ", info " << c.showInfo << ", type " << c.type);
    TNewAccountPath path(c.found != kNone);
    // FirstPage is known at construction: 0 when something was found, 2 otherwise, as the first
    // entry of each row shows.
    EXPECT_EQ(path.FirstPage, c.pages.front());
    EXPECT_EQ(Walk(path, c), c.pages);
    // Back retraces the same pages and stops on the first one.
    std::vector<int> back{path.Page};
    // PreviousPage returns -1 on the first page, which ends the loop; the collected pages are
    // compared with the forward walk after reversing.
    for (int p = path.PreviousPage(); p >= 0; p = path.PreviousPage()) {
      path.Page = p;
      back.push_back(p);
    }
    EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), c.pages);
    EXPECT_EQ(path.Page, path.FirstPage);
    EXPECT_EQ(path.PreviousPage(), -1) << "Back is disabled on the first page";
  }
}

TEST(NewAccountPath, ChangingYourMindRestoresThePath) {
  // Type page: MAPI first, then back to standard: servers and dial-up again.
  TNewAccountPath a(false);
  // One MAPI profile and three phone entries, so both the MAPI and the dial-up pages are possible.
  a.Prepare(1, 3);
  // Switching through MAPI and web mail and then back to type 1 must leave the same mask as
  // choosing type 1 at once; no page dropped by an earlier type may stay dropped.
  a.ApplyType(3);
  a.ApplyType(4);
  a.ApplyType(1);
  TNewAccountPath b(false);
  b.Prepare(1, 3);
  b.ApplyType(1);
  EXPECT_EQ(a.PageMask, b.PageMask);
  EXPECT_EQ(a.Type, 1);

  // A found MAPI account taken, Back to the list, then the user's own.
  TNewAccountPath c(true);
  c.Prepare(1, 1);
  c.TakeFound(3);
  EXPECT_EQ(c.Type, 3);
  // TakeOther leaves the type from TakeFound(3) in place, so the servers stay off the path until
  // ApplyType picks a standard account again.
  c.TakeOther();
  EXPECT_FALSE(c.OnPath(napPassword));
  EXPECT_TRUE(c.OnPath(napDescription));
  EXPECT_FALSE(c.OnPath(napServers)) << "the type chosen last (MAPI) keeps its path";
  c.ApplyType(1);
  EXPECT_TRUE(c.OnPath(napServers));
  EXPECT_TRUE(c.OnPath(napDialUp));

  // The information page follows SetShowInfo at any time.
  TNewAccountPath d(false);
  // With no profiles or phone entries, only the information page is toggled here.
  d.Prepare(0, 0);
  d.SetShowInfo(true);
  EXPECT_TRUE(d.OnPath(napInfo));
  d.SetShowInfo(false);
  EXPECT_FALSE(d.OnPath(napInfo));
  // No next page beyond the last.
  d.Page = napDone;
  EXPECT_EQ(d.NextPage(), -1);
}

// ---- page checks ----

TEST(NewAccountChecks, PagesRefuseInTheirOrder) {
  struct Case {
    std::string name, email;
    std::string message, field, trimmed;
  };
  // Rows are checked in order: a blank or whitespace-only name is refused on edName even when the
  // address is good. An address without '@', or with a space, is refused on edEmail. A lone "@"
  // passes. The email argument is trimmed in place, as the accepted rows show.
  const std::vector<Case> cases = {
      {"", "a@b", BlankFieldText, "edName", ""},
      {" \t", "a@b", BlankFieldText, "edName", ""},
      {"Ann", "  ", BlankFieldText, "edEmail", ""},
      {"Ann", "ann.example.org", InvalidAddressText, "edEmail", "ann.example.org"},
      {"Ann", "ann smith@example.org", InvalidAddressText, "edEmail", "ann smith@example.org"},
      {"Ann", "  ann@example.org ", "", "", "ann@example.org"},
      {"Ann", "@", "", "", "@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.email);
    std::string email = c.email;
    TPageRefusal r = CheckNamePage(c.name, email);
    EXPECT_EQ(r.Refused, !c.message.empty());
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Field, c.field);
    // An empty expected value means the row makes no claim about the trimmed address.
    if (!c.trimmed.empty()) {
      EXPECT_EQ(email, c.trimmed);
    }
  }
  // The second argument says whether an account with that description already exists. A blank
  // description is refused before that is checked.
  EXPECT_EQ(CheckDescriptionPage(" ", false).Message, BlankFieldText);
  EXPECT_EQ(CheckDescriptionPage("Home", true).Message, DescriptionExistsText);
  EXPECT_FALSE(CheckDescriptionPage("Home", false).Refused);

  EXPECT_EQ(AddressLocalPart("ann@example.org"), "ann");
  EXPECT_EQ(AddressLocalPart("ann"), "ann");
  // The domain must match the HTTPMail provider exactly, ignoring case; a subdomain or a string
  // without '@' does not count.
  EXPECT_TRUE(IsHttpMailAddress("Ann@HTTPMAIL-Provider.Example"));
  EXPECT_FALSE(IsHttpMailAddress("ann@sub.httpmail-provider.example"));
  EXPECT_FALSE(IsHttpMailAddress("httpmail-provider.example"));
}

// ---- found accounts ----

TEST(NewAccountFound, OfferedAccountsAreCleanedCutAndNew) {
  TScenarioWorld world;  // the account's folders go to its temporary folder
  TAccountList list;
  // The existing account's mixed-case address must still exclude the found one that differs only
  // by case and a leading space.
  auto existing = std::make_unique<TPOP3Account>();
  existing->Email = "Ann@Example.org";
  list.AddAccount(std::move(existing));

  TAccountInfo taken;
  taken.AccountType = 1;
  taken.Email = " ann@example.org";
  TAccountInfo hostile;
  hostile.AccountType = 1;
  // Each hostile field exercises one cleaning rule: the name is cut to 60 characters, and control
  // characters are removed from the address and the server. The user name is cut to 60 as well.
  // Ports outside the valid range fall back to 110 and 25.
  hostile.Name = std::string(100, 'n') + "\r\n";
  hostile.Email = "bob\x01@ex\tample.org";
  hostile.POP3Server = "\x1b[2Jpop.example.org\x7f";
  hostile.UserName = std::string(70, 'u');
  hostile.POP3Port = 70000;
  hostile.SMTPPort = -1;
  TAccountInfo unknownKind;
  // An account type the wizard does not know is not offered at all.
  unknownKind.AccountType = 9;
  unknownKind.Email = "carl@example.org";

  // Of three candidates, the duplicate and the unknown type are dropped, leaving only the cleaned
  // hostile one.
  const auto offered = OfferedAccounts({taken, hostile, unknownKind}, list);
  ASSERT_EQ(offered.size(), 1u);
  const TAccountInfo& a = offered[0];
  EXPECT_EQ(a.Name, std::string(60, 'n'));
  EXPECT_EQ(a.Email, "bob@example.org");
  EXPECT_EQ(a.POP3Server, "[2Jpop.example.org");
  EXPECT_EQ(a.UserName.size(), 60u);
  EXPECT_EQ(a.POP3Port, 110);
  EXPECT_EQ(a.SMTPPort, 25);
  // The s suffix keeps the embedded NUL in the string, so the call must both trim the spaces and
  // drop the NUL.
  EXPECT_EQ(CleanFoundField("  a\0b  "s), "ab");
}

// ---- Finish ----

TNewAccountAnswers Typical() {
  // Every answer is padded with spaces so the Finish tests can see which fields are trimmed; the
  // password also has an inner space.
  TNewAccountAnswers a;
  a.Description = " Home ";
  a.Name = " Ann Smith ";
  a.Email = " ann@example.org ";
  a.POP3Server = " pop.example.org ";
  a.SMTPServer = " smtp.example.org ";
  a.UserName = " ann ";
  a.Password = " pass word ";
  return a;
}

TEST(NewAccountFinish, StandardAccountsTakeSecureLoginFromTheServer) {
  struct Case {
    const char* server;
    bool found, foundAuth;
    bool spa, auth;
  };
  // SPA follows the POP3 server: a trimmed host ending in ".httpmail-second.example", in any case,
  // turns it on, but the bare domain or the name without that dot does not. Without a found
  // account, SMTP auth copies SPA. With one, auth follows the found account's SMTPAuth, while SPA
  // still follows the server name.
  const std::vector<Case> cases = {
      {"pop.example.org", false, false, false, false},
      {" POP3.Mail.HTTPMAIL-SECOND.Example ", false, false, true, true},
      {"pophttpmail-second.example", false, false, false, false},  // no dot before the domain
      {"httpmail-second.example.org", false, false, false, false},
      {"pop.example.org", true, true, false, true},  // the found account's own flag
      {"pop.httpmail-second.example", true, false, true, false},
  };
  // This object is reused across rows and attached only when the row says found; its ports, 995
  // and 587, replace the defaults 110 and 25.
  TAccountInfo found;
  found.POP3Port = 995;
  found.SMTPPort = 587;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    TNewAccountAnswers a = Typical();
    a.POP3Server = c.server;
    found.SMTPAuth = c.foundAuth;
    if (c.found) a.Found = &found;
    auto account = BuildNewAccount(1, a);
    auto* pop = dynamic_cast<TPOP3Account*>(account.get());
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->AccountType, atPOP3);
    EXPECT_EQ(pop->POP3Server, Trim(c.server));
    EXPECT_EQ(pop->SMTPInfo.Server, "smtp.example.org");
    EXPECT_EQ(pop->POP3Port, c.found ? 995 : 110);
    EXPECT_EQ(pop->SMTPInfo.Port, c.found ? 587 : 25);
    EXPECT_EQ(pop->POP3UserName, "ann");
    EXPECT_EQ(pop->SPA, c.spa);
    EXPECT_EQ(pop->SMTPInfo.SPA, c.spa);
    EXPECT_EQ(pop->SMTPInfo.Auth, c.auth);
    // The SMTP login is filled only when auth is on, using the trimmed user name and password.
    EXPECT_EQ(pop->SMTPInfo.AuthUser, c.auth ? "ann" : "");
    EXPECT_EQ(pop->SMTPInfo.AuthPass, c.auth ? "pass word" : "");
    // The stored password keeps its spaces, unlike the SMTP copy above.
    EXPECT_EQ(UnscramblePassword(pop->Password), " pass word ") << "stored as typed";
    EXPECT_EQ(pop->Description, "Home");
    EXPECT_EQ(pop->Name, "Ann Smith");
    EXPECT_EQ(pop->Email, "ann@example.org");
    for (const TEventRecord& e : pop->Events) EXPECT_TRUE(e.SoundEnabled);
  }
}

TEST(NewAccountFinish, DialUpOnlyForStandardAccountsWithAnEntry) {
  struct Case {
    int type, phones;
    bool dialChecked, dialUp;
  };
  // Only type 1 with at least one phone entry and the box checked becomes dial-up; types 3 and 4
  // never do, and the connection and credentials stay empty whenever dial-up is off.
  const std::vector<Case> cases = {
      {1, 1, true, true}, {1, 3, true, true}, {1, 0, true, false},
      {1, 3, false, false}, {4, 3, true, false}, {3, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.phones << "/" << c.dialChecked);
    TNewAccountAnswers a = Typical();
    a.PhoneEntries = c.phones;
    a.DialUpChecked = c.dialChecked;
    a.Connection = "Work";
    a.RasUserName = "dialer";
    a.RasPassword = "dialpw";
    auto account = BuildNewAccount(c.type, a);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->DialUp, c.dialUp);
    EXPECT_EQ(account->Connection, c.dialUp ? "Work" : "");
    EXPECT_EQ(account->RasUserName, c.dialUp ? "dialer" : "");
    EXPECT_EQ(account->RasPassword, c.dialUp ? "dialpw" : "");
  }
  // Type 2 builds no account.
  EXPECT_EQ(BuildNewAccount(2, Typical()), nullptr);
}

TEST(NewAccountFinish, WebMailAndMapiAccounts) {
  struct Case {
    const char* email;
    const char* foundService;  // nullptr: no found account
    std::string service;
  };
  // The service defaults to the HTTPMail one, the second provider's domain selects its own
  // service, and a found account's service wins only when it is not empty.
  const std::vector<Case> cases = {
      {"ann@example.org", nullptr, WebMailHosts().HttpMailService},
      {"Ann@HTTPMAIL-SECOND.example", nullptr, WebMailHosts().HttpMailSecondService},
      {"ann@example.org", "http://found.example/svc", "http://found.example/svc"},
      {"ann@example.org", "", WebMailHosts().HttpMailService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    TNewAccountAnswers a = Typical();
    a.Email = c.email;
    TAccountInfo found;
    if (c.foundService) {
      found.HTTPMailServer = c.foundService;
      a.Found = &found;
    }
    auto account = BuildNewAccount(4, a);
    auto* web = dynamic_cast<THotmailAccount*>(account.get());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->AccountType, atHTTPMail);
    EXPECT_EQ(web->HttpIncoming, c.service);
    // The HTTP user name is "ann" even when the address begins "Ann".
    EXPECT_EQ(web->HttpUserName, "ann");
  }
  TNewAccountAnswers m = Typical();
  m.Profile = "Outlook";
  auto account = BuildNewAccount(3, m);
  auto* mapi = dynamic_cast<TXMapiAccount*>(account.get());
  ASSERT_NE(mapi, nullptr);
  EXPECT_EQ(mapi->Profile, "Outlook");
  EXPECT_EQ(mapi->AccountType, atXMapi);
}

// ---- the connection test ----

class NewAccountTest : public ::testing::Test {
protected:
  TScenarioWorld world;
  // Each fixture starts its own Dovecot and aiosmtpd processes with the same user and password;
  // SMTP demands authentication, so the SMTP half of the test really logs in.
  TServerProcess pop3{"pop3_dovecot.py"};
  TServerProcess smtp{"smtp_aiosmtpd.py"};
  std::vector<std::string> progress;
  // Each look-up is recorded as host and timeout, so the tests can check both.
  std::vector<std::string> looked;
  TAccountTestHooks hooks;

  void SetUp() override {
    pop3.Start({"--user", "ann", "--password", "secret"});
    smtp.Start({"--user", "ann", "--password", "secret", "--require-auth"});
    hooks.Progress = [this](const std::string& t) { progress.push_back(t); };
    // Only the loopback address resolves; no real query is made.
    hooks.LookupHost = [this](const std::string& host, unsigned ms) {
      looked.push_back(host + "/" + std::to_string(ms));
      return host == "127.0.0.1";
    };
  }

  // The answers carry a found account only to pass the servers' actual ports and turn on SMTP
  // auth. Type 1 is shown above to build a TPOP3Account, which makes the static_cast hold.
  std::unique_ptr<TPOP3Account> Account(const std::string& pw = "secret") {
    TNewAccountAnswers a = Typical();
    a.POP3Server = "127.0.0.1";
    a.SMTPServer = "127.0.0.1";
    a.UserName = "ann";
    a.Password = pw;
    TAccountInfo found;
    found.POP3Port = pop3.Port();
    found.SMTPPort = smtp.Port();
    found.SMTPAuth = true;
    a.Found = &found;
    std::unique_ptr<TAccount> account = BuildNewAccount(1, a);
    auto pop = std::unique_ptr<TPOP3Account>(static_cast<TPOP3Account*>(account.release()));
    pop->Timeout = 20;
    return pop;
  }
};

// POP3 is tested first, then SMTP, each locating, logging in and logging out.
const std::vector<std::string> kFullRun = {
    "Locating server 127.0.0.1...", "Logging in to 127.0.0.1...", "Logging out from 127.0.0.1...",
    "Locating server 127.0.0.1...", "Logging in to 127.0.0.1...", "Logging out from 127.0.0.1...",
};

TEST_F(NewAccountTest, SucceedsAgainstDovecotAndAiosmtpd) {
  auto account = Account();
  EXPECT_EQ(RunAccountTest(*account, hooks), TestSuccessText);
  EXPECT_EQ(progress, kFullRun);
  // Both look-ups use a timeout of 10000.
  EXPECT_EQ(looked, (std::vector<std::string>{"127.0.0.1/10000", "127.0.0.1/10000"}));
  EXPECT_TRUE(smtp.WaitForLog("AUTH ann ok"));
  EXPECT_TRUE(world.machine.Dialed.empty());
}

TEST_F(NewAccountTest, ARefusedPasswordNamesTheServerThatRefused) {
  auto account = Account("wrong");
  const std::string text = RunAccountTest(*account, hooks);
  EXPECT_EQ(text.rfind("The POP3 server reported an error:\r", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("The POP3 server reported an error:\r").size()) << "with the server's reason";
  // A refused POP3 login stops the test: neither a POP3 logout nor any SMTP step follows.
  EXPECT_EQ(progress, (std::vector<std::string>{"Locating server 127.0.0.1...", "Logging in to 127.0.0.1..."}));

  // POP3 lets in, aiosmtpd does not.
  progress.clear();
  auto second = Account();
  // Only the SMTP password is changed, so POP3 completes its three steps and SMTP fails after
  // locating and logging in, which makes five steps in all.
  second->SMTPInfo.AuthPass = "wrong";
  const std::string smtpText = RunAccountTest(*second, hooks);
  EXPECT_EQ(smtpText.rfind("The SMTP server reported an error:\r", 0), 0u) << smtpText;
  EXPECT_EQ(progress.size(), 5u);
  EXPECT_TRUE(smtp.WaitForLog("AUTH ann failed"));
}

TEST_F(NewAccountTest, AnUnknownHostEndsTheTestBeforeLoggingIn) {
  auto account = Account();
  account->POP3Server = "pop.nowhere.invalid";
  EXPECT_EQ(RunAccountTest(*account, hooks),
            "Could not contact the POP3 server \"pop.nowhere.invalid\". \r\r"
            "You should check that this is the correct name.");
  // The failed look-up ends the run at once, with no login step.
  EXPECT_EQ(progress, (std::vector<std::string>{"Locating server pop.nowhere.invalid..."}));

  progress.clear();
  auto second = Account();
  second->SMTPInfo.Server = "smtp.nowhere.invalid";
  EXPECT_EQ(RunAccountTest(*second, hooks),
            "Could not contact the SMTP server \"smtp.nowhere.invalid\". \r\r"
            "You should check that this is the correct name.");
  // The SMTP look-up is reached only after POP3 has passed, so it is the last step recorded.
  EXPECT_EQ(progress.back(), "Locating server smtp.nowhere.invalid...");
}

TEST_F(NewAccountTest, ADialUpAccountHangsUpWhatItDialledOnEveryPath) {
  struct Case {
    bool connected, dialSucceeds;
    std::string password;
    bool success;
    int dials, hangUps;
  };
  // The rows cover dialling and succeeding, dialling and being refused by POP3, a failed dial, and
  // a connection already up. Hanging up happens only after a dial that succeeded.
  const std::vector<Case> cases = {
      {false, true, "secret", true, 1, 1},
      {false, true, "wrong", false, 1, 1},
      {false, false, "secret", false, 1, 0},
      {true, true, "secret", true, 0, 0},  // a connection is up: not dialled, not hung up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.connected << "/" << c.dialSucceeds << "/" << c.password);
    // The recording platform is replaced for each row, so the counts of dials and hang-ups start
    // from zero.
    world.machine = TRecordingAccountPlatform();
    world.machine.Connected = c.connected;
    world.machine.DialSucceeds = c.dialSucceeds;
    progress.clear();
    auto account = Account(c.password);
    account->DialUp = true;
    account->Connection = "Work";
    account->RasUserName = "dialer";
    account->RasPassword = "dialpw";
    const std::string text = RunAccountTest(*account, hooks);
    EXPECT_EQ(text == TestSuccessText, c.success) << text;
    EXPECT_EQ(static_cast<int>(world.machine.Dialed.size()), c.dials);
    EXPECT_EQ(world.machine.HangUps, c.hangUps);
    if (c.dials) {
      EXPECT_EQ(world.machine.Dialed[0], "Work/dialer/dialpw");
      EXPECT_EQ(progress.front(), "Dialing...");
    }
    if (!c.dialSucceeds) {
      EXPECT_EQ(text, TestDialFailedText);
    }
    // "Hanging up..." is the final progress line exactly when a hang-up happened.
    EXPECT_EQ(progress.back() == "Hanging up...", c.hangUps == 1);
  }
}

TEST_F(NewAccountTest, MapiAndWebMailLogInWithoutLookUps) {
  TNewAccountAnswers a = Typical();
  a.Profile = "No such profile";
  // The MAPI account logs in with a profile that does not exist, so it is refused without any host
  // look-up.
  auto mapi = BuildNewAccount(3, a);
  EXPECT_EQ(RunAccountTest(*mapi, hooks), TestMapiRefusedText);
  EXPECT_EQ(progress, (std::vector<std::string>{"Logging in..."}));
  EXPECT_TRUE(looked.empty());

  // A web-mail account is never dial-up, whatever the answers say.
  progress.clear();
  // A phone entry is given to show that it does not make the web-mail account dial.
  a.PhoneEntries = 1;
  auto web = BuildNewAccount(4, a);
  const std::string text = RunAccountTest(*web, hooks);
  EXPECT_NE(text, TestSuccessText) << "no web-mail service on this machine";
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(progress.front(), "Logging in...");
  EXPECT_TRUE(world.machine.Dialed.empty());
}

}  // namespace
}  // namespace sievra::test
