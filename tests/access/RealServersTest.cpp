// The POP3 and SMTP clients and the POP3 account against real servers on
// 127.0.0.1: Dovecot with a maildir seeded from the mail corpus, and
// aiosmtpd with AUTH LOGIN. The end-to-end check asserts from the maildir
// itself what left the server and from the Killed folder what was kept.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "access/POP.h"
#include "access/POP3Account.h"
#include "access/SMTP.h"
#include "rtl/Exceptions.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/CorpusChecks.h"
#include "tests/servers/TestServer.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {
namespace {

class TDovecot {
public:
  TDovecot() : proc_("pop3_dovecot.py") {}
  void Start(const std::vector<std::string>& Messages) {
    const std::string seed = proc_.WorkPath("seed");
    ForceDirectories(seed);
    for (size_t i = 0; i < Messages.size(); ++i) WriteFileBytes(JoinPath(seed, Format("%05d.eml", static_cast<int>(i))), Messages[i]);
    proc_.Start({"--seed", proc_.UnixPath("seed"), "--user", "ann", "--password", "secret"});
  }
  uint16_t Port() const { return proc_.Port(); }
  // The texts of the messages left in the maildir.
  std::multiset<std::string> Maildir() const {
    std::multiset<std::string> r;
    const std::string box = JoinPath(JoinPath(proc_.WorkPath("dovecot"), "mail"), "ann");
    for (const char* sub : {"new", "cur"}) {
      const std::string dir = JoinPath(box, sub);
      for (const auto& f : ListFiles(dir, "*")) {
        std::string text;
        if (ReadFileBytes(JoinPath(dir, f), text)) r.insert(text);
      }
    }
    return r;
  }

private:
  TServerProcess proc_;
};

TEST(Dovecot, ASessionReadsEveryMessageAsStored) {
  std::vector<std::string> texts;
  for (const auto& kind : {"spam", "ham", "hard-ham"})
    for (const auto& f : CorpusFiles(kind, 15)) texts.push_back(StoredText(f));
  TDovecot server;
  server.Start(texts);

  TPOP3 pop;
  pop.Host = "127.0.0.1";
  pop.Port = server.Port();
  pop.UserName = "ann";
  pop.Password = "wrong";
  pop.SetTimeout(10);
  // Dovecot answers a failed log-in after a pause of its own.
  EXPECT_EQ(Raised([&] { pop.Connect(); }).rfind(
                "The user name or password is incorrect, or another program is reading e-mail.\r (-ERR", 0),
            0u);

  pop.Password = "secret";
  pop.Connect();
  ASSERT_EQ(pop.MessageCount, static_cast<int>(texts.size()));
  TStringList uids, sizes;
  ASSERT_TRUE(pop.UidlAll(uids));
  ASSERT_TRUE(pop.ListAll(sizes));
  ASSERT_EQ(uids.Count(), texts.size());
  EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), texts.size()) << "ids are unique";

  // Each message matched to its stored text by its header.
  std::map<std::string, size_t> byHeader;
  for (size_t i = 0; i < texts.size(); ++i) byHeader[Parse(texts[i]).Headers.Text()] = i;
  std::set<size_t> seen;
  for (int n = 1; n <= pop.MessageCount; ++n) {
    THeaders h;
    pop.TopHeaders(n, h);
    auto it = byHeader.find(h.Text());
    ASSERT_NE(it, byHeader.end()) << "message " << n;
    seen.insert(it->second);
    const TParsed want = Parse(texts[it->second]);
    TStringList body;
    THeaders h2;
    pop.Retr(n, &h2, body);
    EXPECT_EQ(h2.Items(), want.Headers.Items()) << n;
    EXPECT_EQ(body.Items(), want.Body.Items()) << n;
    // The size the server lists is that of the text with CR LF line ends.
    const std::string& t = texts[it->second];
    size_t crlf = t.size() + static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    EXPECT_EQ(SafeStrToInt(sizes[static_cast<size_t>(n) - 1]), static_cast<int>(crlf)) << n;
  }
  EXPECT_EQ(seen.size(), texts.size());

  // Deletions become final with QUIT.
  EXPECT_TRUE(pop.Dele(2));
  EXPECT_TRUE(pop.Dele(5));
  pop.Quit();
  EXPECT_EQ(server.Maildir().size(), texts.size() - 2);
  pop.Connect();
  EXPECT_EQ(pop.MessageCount, static_cast<int>(texts.size()) - 2);
  pop.Quit();
}

// An account checked against Dovecot with a realistic filter set: exactly
// the messages the filters call spam leave the server, each with a copy in
// the Killed folder whose text is the text on the server, byte for byte;
// the complaints go to aiosmtpd and arrive whole.
TEST(Dovecot, AFullCheckKillsExactlyTheSpam) {
  std::vector<std::string> texts;
  for (const auto& [kind, n] : std::vector<std::pair<const char*, size_t>>{{"spam", 60}, {"ham", 90}, {"hard-ham", 30}})
    for (const auto& f : CorpusFiles(kind, n)) texts.push_back(StoredText(f));
  TDovecot pop3;
  pop3.Start(texts);
  TServerProcess smtp("smtp_aiosmtpd.py");
  smtp.Start({"--user", "me", "--password", "out-pw", "--require-auth"});

  TScenarioWorld world;
  world.Settings().SaveKills = true;
  world.Settings().Skip = false;
  world.Settings().ActiveFilters = 254;
  TFilterList filters;
  AddSharedFilterSet(filters);
  const std::set<size_t> killed = KilledByFilters(texts, filters);
  ASSERT_GE(killed.size(), 10u) << "the filter set catches some spam";
  ASSERT_LT(killed.size(), texts.size() / 2) << "and lets most mail through";

  TScenarioWorld::MakeAccountFolders(1);
  TPOP3Account account;
  account.Description = "Dovecot";
  account.Name = "Me";
  account.Email = "me@home.example";
  account.DialUp = false;
  account.SetID(1);
  account.FilterList = &filters;
  account.POP3Server = "127.0.0.1";
  account.POP3Port = pop3.Port();
  account.POP3UserName = "ann";
  account.Password = ScramblePassword("secret");
  account.Timeout = 20;
  account.SMTPInfo.Server = "127.0.0.1";
  account.SMTPInfo.Port = smtp.Port();
  account.SMTPInfo.Auth = true;
  account.SMTPInfo.AuthUser = "me";
  account.SMTPInfo.AuthPass = "out-pw";
  std::vector<std::string> errors;
  account.OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  account.OnOutgoingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  std::vector<TSentMail> sent;
  RecordSent(account, sent);
  account.Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);

  // The maildir holds exactly the messages that were not killed.
  std::multiset<std::string> want;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!killed.count(i)) want.insert(texts[i]);
  std::multiset<std::string> left = pop3.Maildir();
  EXPECT_EQ(left.size(), want.size());
  EXPECT_TRUE(left == want) << "the maildir holds exactly the good mail";

  // Every killed message has one copy, whose text is the server's.
  ExpectKilledCopiesHoldTheirBodies(account, texts, killed);
  EXPECT_EQ(account.NewCount, static_cast<int>(texts.size()));
  EXPECT_EQ(account.Inbox.Count(), texts.size() - killed.size());

  ASSERT_FALSE(sent.empty()) << "some of the kills complain";
  // The complaints and error messages arrived whole at the real server.
  ExpectSmtpArrivals(smtp, sent, 1, "me@home.example");

  // The next check finds nothing new and deletes nothing.
  const size_t before = pop3.Maildir().size();
  account.Check();
  EXPECT_TRUE(errors.empty()) << Joined(errors);
  EXPECT_EQ(account.NewCount, 0);
  EXPECT_EQ(pop3.Maildir().size(), before);
}

TEST(Aiosmtpd, MailArrivesWholeWithItsDotsAndLinesIntact) {
  TServerProcess smtp("smtp_aiosmtpd.py");
  smtp.Start({"--user", "me", "--password", "out-pw", "--require-auth"});
  TSMTP client;
  client.Host = "127.0.0.1";
  client.Port = smtp.Port();
  client.HeloName = "client.example";
  client.Domain = "home.example";
  client.Auth = true;
  client.AuthUser = "me";
  client.AuthPass = "wrong";
  client.SetTimeout(10);
  EXPECT_EQ(Raised([&] { client.Connect(); }).rfind("The outgoing mail server refused the login. 535", 0), 0u);

  client.AuthPass = "out-pw";
  THeaders headers;
  headers.Add("From: Me <me@home.example>");
  headers.Add("To: abuse@spam.example");
  headers.Add("Subject: Complaint about spam");
  headers.Add("X-Long: " + std::string(1200, 'h'));
  TStringList text;
  for (const char* l : {"Dear abuse desk,", ".", "..", ".leading dot", "", "8-bit \xe4\xf6\xfc and = signs",
                        "bare\nLF and bare\rCR inside"})
    text.Add(l);
  text.Add(std::string(300, 'x') + " long line");
  client.Connect();
  client.SendMail("Me <me@home.example>", {"abuse@spam.example", "Post <postmaster@10.0.0.1>"}, text, headers);
  client.Quit();
  ASSERT_TRUE(smtp.WaitForLog("MAIL 1"));
  std::string eml, env;
  ASSERT_TRUE(ReadFileBytes(smtp.WorkPath("mail-1.eml"), eml));
  ReadFileBytes(smtp.WorkPath("mail-1.env"), env);
  EXPECT_EQ(env, "me@home.example\nabuse@spam.example\npostmaster@[10.0.0.1]\n");
  TParsed got = Parse(eml);
  EXPECT_EQ(got.Headers.ValueOf("Subject"), "Complaint about spam");
  // Folded on the way, whole again (but for the blank of the fold) when unfolded.
  EXPECT_EQ(RemoveChar(got.Headers.ValueOf("X-Long"), ' '), std::string(1200, 'h'));
  DecodeQuotedPrintable(got.Body);
  TStringList want;
  TSMTP::SplitLines(text, want);
  EXPECT_EQ(got.Body.Items(), want.Items());
}

}  // namespace
}  // namespace sievra::test
