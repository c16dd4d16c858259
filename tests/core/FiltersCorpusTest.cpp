// The whole mail corpus classified with a realistic filter set: no crash,
// no sanitizer report, every result a status, and the text filters' shared
// search agreeing with each filter searching alone.
#include <gtest/gtest.h>


#include "core/Settings.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"
#include "winlib/Registry.h"

namespace sievra {
namespace {

class FiltersCorpus : public ::testing::Test {
protected:
  // Spam first, then the good mail.
  static std::vector<std::unique_ptr<TEmail>>& Corpus() {
    static auto all = [] {
      auto v = test::LoadCorpus({test::CorpusFolder("spam")});
      SpamCount() = v.size();
      for (auto& e : test::LoadCorpus({test::CorpusFolder("ham"), test::CorpusFolder("hard-ham")}))
        v.push_back(std::move(e));
      return v;
    }();
    return all;
  }
  static size_t& SpamCount() {
    static size_t n = 0;
    return n;
  }
  test::TempFolder folder;
  TMemoryRegistry reg;
  TSettings settings{reg, folder.Path()};
  TStringList users{"me", "jm", "yyyy"}, domains{"example.com", "spamassassin.taint.org"};

  void SetUp() override {
    SetProgramSettings(&settings);
    SetOwnUserNames(&users);
    SetOwnDomainNames(&domains);
    if (Corpus().size() < 3000) GTEST_SKIP() << "corpus not found at " << test::CorpusFolder("spam");
  }
  void TearDown() override {
    SetProgramSettings(nullptr);
    SetOwnUserNames(nullptr);
    SetOwnDomainNames(nullptr);
  }
};

TEST_F(FiltersCorpus, EveryMessageIsClassified) {
  TFilterList list;
  list.Countries = test::SampleCountries();
  list.AddSystemFilters();
  test::AddGeneratedFilters(list, 400, true);
  size_t killedSpam = 0, killedGood = 0, passed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    settings.AcceptFriendsOnly = pass == 1;
    for (size_t i = 0; i < Corpus().size(); ++i) {
      TEmailStatus r = esNew;
      list.Filter(*Corpus()[i], nullptr, r);
      ASSERT_GE(r, esChecked);
      ASSERT_LE(r, esFriend);
      if (pass == 1) continue;
      if (r == esSpam) ++(i < SpamCount() ? killedSpam : killedGood);
      else ++passed;
    }
  }
  // A realistic set catches spam more often than good mail, and lets some
  // mail through.
  const size_t good = Corpus().size() - SpamCount();
  EXPECT_GT(killedSpam, SpamCount() / 4);
  EXPECT_GT(double(killedSpam) / SpamCount(), 2.0 * killedGood / good);
  EXPECT_GT(passed, good / 2);
  uint64_t hits = 0;
  for (size_t i = 0; i < list.Count(); ++i) hits += list[i]->Hits;
  EXPECT_GT(hits, 1000u);
}

TEST_F(FiltersCorpus, SharedTextSearchAgreesWithEachFilterAlone) {
  TFilterList list;
  test::AddGeneratedFilters(list, 300, true, 5);
  const auto& texts = list.TypeList(ftText);
  ASSERT_GT(texts.size(), 40u);
  size_t checked = 0, matched = 0;
  for (size_t m = 0; m < Corpus().size(); m += 3) {
    TEmail& e = *Corpus()[m];
    TFilterWork shared;
    list.PrepareMessage(e, shared);
    ASSERT_TRUE(shared.HasTexts);
    TFilterWork alone = shared;
    alone.IndexGeneration = 0;  // no filter finds its slot: each searches itself
    for (TFilter* f : texts) {
      bool a = f->Match(e, shared), b = f->Match(e, alone);
      ASSERT_EQ(b, a) << f->GetDescription() << " on message " << m;
      ++checked;
      matched += a;
    }
  }
  EXPECT_GT(matched, checked / 50);
}

}  // namespace
}  // namespace sievra
