// What the end-to-end checks over corpus messages share: the texts as a web
// service serves them, header and body as a client reads them, the filter
// set, the verdicts, the mails sent, and the checks of the killed copies and
// of what reached the SMTP server.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/Account.h"
#include "access/SMTP.h"
#include "core/Emails.h"
#include "core/Filters.h"
#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"
#include "tests/support/CorpusMail.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

// Text with CR LF line ends, as a web service serves a message.
inline std::string WithCrLf(const std::string& Text) {
  std::string r;
  for (size_t k = 0; k < Text.size(); ++k) {
    if (Text[k] == '\n' && (k == 0 || Text[k - 1] != '\r')) r += '\r';
    r += Text[k];
  }
  return r;
}

// The header and body of a stored message as the client reads them.
struct TParsed {
  THeaders Headers;  // unfolded, as received (not decoded)
  TStringList Body;
};
inline TParsed Parse(const std::string& Text) {
  TParsed p;
  TStringList lines;
  lines.SetText(Text);
  auto& items = lines.Items();
  size_t blank = 0;
  while (blank < items.size() && !items[blank].empty()) ++blank;
  TStringList head;
  head.Items().assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(blank));
  UnfoldHeaderLines(head);
  for (auto& h : head) p.Headers.Add(h);
  p.Body.Items().assign(items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), blank + 1)), items.end());
  return p;
}

// The first files of each corpus folder, in name order.
inline std::vector<std::string> CorpusFiles(const std::string& Kind, size_t Count) {
  std::vector<std::string> names = ListFiles(CorpusFolder(Kind), "*.eml");
  std::sort(names.begin(), names.end());
  if (names.size() > Count) names.resize(Count);
  for (auto& n : names) n = JoinPath(CorpusFolder(Kind), n);
  return names;
}

// The filter set of the end-to-end checks: countries, the system's
// filters and 150 generated ones of every kind.
inline void AddSharedFilterSet(TFilterList& Filters) {
  Filters.Countries = SampleCountries();
  Filters.AddSystemFilters();
  AddGeneratedFilters(Filters, 150, true, 23);
}

// The places in Texts of the messages the filters kill (spam and bounces),
// judged the way an account sees them (header as received, decoded, with
// its text).
inline std::set<size_t> KilledByFilters(const std::vector<std::string>& Texts, TFilterList& Filters) {
  std::set<size_t> killed;
  TDeMIME decoder;
  for (size_t i = 0; i < Texts.size(); ++i) {
    TParsed p = Parse(Texts[i]);
    TEmail e;
    e.Headers = p.Headers;
    if (TDeMIME::IsMime(e.Headers)) decoder.SafeDecodeHeaders(e.Headers);
    StripIncomingOwnHeaders(e.Headers);
    e.ParseHeaderFields();
    e.Text = p.Body;
    e.TextLoaded = true;
    e.TextState = tsFetched;
    TEmailStatus r = esChecked;
    Filters.Filter(e, nullptr, r);
    if (r == esSpam || r == esBounce) killed.insert(i);
  }
  return killed;
}

// A mail the account sent, as it handed it over.
struct TSentMail {
  TStringList Headers, Text, To, Cc;
};
inline void RecordSent(TAccount& Account, std::vector<TSentMail>& Sent) {
  Account.OnMessageSent = [&Sent](TAccount&, TEmail& m, int, int) {
    Sent.push_back({});
    Sent.back().Headers.AddStrings(m.Headers);
    TSMTP::SplitLines(m.Text, Sent.back().Text);
    Sent.back().To.AddStrings(m.ToList);
    Sent.back().Cc.AddStrings(m.CcList);
  };
}

// Every killed message of Texts has one copy in the Killed folder, whose
// body is the one the server gave, byte for byte.
inline void ExpectKilledCopiesHoldTheirBodies(TAccount& Account, const std::vector<std::string>& Texts,
                                              const std::set<size_t>& Killed) {
  std::multiset<std::string> copies, want;
  for (size_t i = 0; i < Account.Killed.Count(); ++i) {
    std::string txt;
    EXPECT_TRUE(ReadFileBytes(Account.Killed[i]->BasePath() + ".txt", txt));
    copies.insert(txt);
  }
  for (size_t i : Killed) want.insert(Parse(Texts[i]).Body.Text());
  EXPECT_EQ(Killed.size(), copies.size());
  EXPECT_TRUE(copies == want) << "each killed copy holds the text byte for byte";
}

// The mails Sent arrived whole at an SMTP server of ours (mail-<k>.eml and
// .env from FirstMail on; a mail with a Cc went twice), from Sender to the
// addresses each was given; nothing more came.
inline void ExpectSmtpArrivals(const TServerProcess& Smtp, const std::vector<TSentMail>& Sent, size_t FirstMail,
                               const std::string& Sender) {
  size_t k = FirstMail;
  for (const auto& m : Sent) {
    for (int copy = 0; copy < (m.Cc.Empty() ? 1 : 2); ++copy, ++k) {
      std::string eml;
      ASSERT_TRUE(ReadFileBytes(Smtp.WorkPath("mail-" + std::to_string(k) + ".eml"), eml)) << k;
      TParsed got = Parse(eml);
      for (const auto& h : m.Headers) EXPECT_TRUE(got.Headers.IndexOf(h) >= 0) << h;
      EXPECT_EQ(got.Headers.ValueOf("Content-Transfer-Encoding"), "quoted-printable");
      DecodeQuotedPrintable(got.Body);
      EXPECT_EQ(got.Body.Items(), m.Text.Items()) << k;
      TStringList env;
      std::string envText;
      ReadFileBytes(Smtp.WorkPath("mail-" + std::to_string(k) + ".env"), envText);
      env.SetText(envText);
      ASSERT_GE(env.Count(), 2u);
      EXPECT_EQ(env[0], Sender);
      EXPECT_EQ(env[1], ExtractEmailAddress(copy == 0 ? m.To[0] : m.Cc[0]));
    }
  }
  EXPECT_FALSE(FileExists(Smtp.WorkPath("mail-" + std::to_string(k) + ".eml"))) << "no mail more";
}

}  // namespace sievra::test
