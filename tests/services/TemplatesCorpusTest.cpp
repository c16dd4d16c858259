// Every spam of the corpus analysed, prepared and built into complaint mails:
// no crash, no sanitizer report, and every mail fit to hand to SMTP.
#include <gtest/gtest.h>

#include "services/Templates.h"
#include "core/SvcString.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// True when no byte is below 32, so CR, LF, TAB and NUL all fail; the cast keeps bytes of 128 and
// up from counting as negative.
bool Clean(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

TEST(TemplatesCorpus, EverySpamGivesCleanComplaints) {
  test::TempFolder root;
  SetProgramFolder(root.Path());
  SetProgramVersion("2.5");
  LoadDomainLists(JoinPath(test::SourceFolder(), "data"));
  auto spam = test::LoadCorpus({test::CorpusFolder("spam")});
  // Fewer than 100 messages means the corpus folder is absent or incomplete, and the test is
  // skipped rather than failed.
  if (spam.size() < 100) GTEST_SKIP() << "corpus not found at " << test::CorpusFolder("spam");

  TTemplates templates;
  // The three names are the default templates the complaint code falls back on, so every recipient
  // finds a template to build from.
  for (const char* name : {"Standard user complaint", "Standard administrator complaint", "Standard error message"}) {
    auto t = std::make_unique<TTemplate>();
    t->Name = name;
    t->Subject = "Unsolicited mail";
    t->InclSubject = t->InclHeaders = t->InclText = true;
    t->Text.SetText("Please look into this.\r\n");
    templates.Add(std::move(t));
  }
  size_t mails = 0, domains = 0, users = 0;
  for (auto& e : spam) {
    TEmailList queue(false);
    {
      TComplaint c;
      c.SetMessage(e.get());
      c.Analyse();
      // Analyse records one origin per user recipient, so the two lists must stay the same length.
      ASSERT_EQ(c.UserRecipients.Count(), c.FoundIn.Count());
      for (const auto& u : c.UserRecipients) ASSERT_TRUE(IsValidEmailAddress(u)) << u;
      for (const auto& d : c.Domains) ASSERT_FALSE(d.empty());
      domains += c.Domains.Count();
      users += c.UserRecipients.Count();
      std::string line = c.SaveToString();
      ASSERT_TRUE(Clean(line));
      TComplaint back;
      back.LoadFromString(line);
      // Saving, loading and saving again must give the same line.
      ASSERT_EQ(line, back.SaveToString());
    }
    for (int kind = 0; kind < 2; ++kind) {
      TComplaint c;
      c.SetMessage(e.get());
      TFilter f;
      // The recipient bits 1, 2, 4, 8 and 16 are all set: sender, reply address, and abuse,
      // postmaster and webmaster of the domain.
      f.ComplainTo = 31;
      f.FilterType = ftText;
      f.ID = 12;
      if (kind == 0)
        c.PrepareComplaint(&f);
      else
        c.PrepareErrorMessage(&f);
      c.BuildMessages(queue, templates);
    }
    for (size_t i = 0; i < queue.Count(); ++i) {
      const TEmail& m = *queue[i];
      ASSERT_EQ(e->Id, m.Id);
      ASSERT_TRUE(Clean(m.Subject) && Clean(m.From));
      for (const auto& h : m.Headers) ASSERT_TRUE(Clean(h)) << h;
      for (const auto& t : m.Text) ASSERT_EQ(std::string::npos, t.find_first_of("\r\n"));
      ASSERT_EQ(1u, m.ToList.Count());
      ASSERT_TRUE(IsValidEmailAddress(m.ToList[0]));
      // The marker is always the last header; a text filter with ID 12 gives 50000012, in line
      // with the marker table of TemplatesTest.
      ASSERT_EQ("X-Sievra-AutoReply: 50000012", m.Headers[m.Headers.Count() - 1]);
    }
    mails += queue.Count();
  }
  // Real spam names senders and relays: most messages give something.
  EXPECT_GT(mails, spam.size());
  EXPECT_GT(domains, spam.size() * 2);
  EXPECT_GT(users, spam.size() / 2);
  // Global state goes back so later tests see no program folder or domain lists.
  SetProgramFolder("");
  ClearDomainLists();
}

}  // namespace
}  // namespace sievra
