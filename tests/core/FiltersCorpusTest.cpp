// The whole mail corpus classified with a realistic filter set: no crash,
// no sanitizer report, every result a status, and the text filters' shared
// search agreeing with each filter searching alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Settings.h"
#include "tests/support/FilterSets.h"
#include "tests/support/TestSupport.h"
#include "rtl/Registry.h"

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
    alone.ForgetPatternHits();  // each filter searches itself
    for (TFilter* f : texts) {
      bool a = f->Match(e, shared), b = f->Match(e, alone);
      ASSERT_EQ(b, a) << f->GetDescription() << " on message " << m;
      ++checked;
      matched += a;
    }
  }
  EXPECT_GT(matched, checked / 50);
}

// A 64-bit FNV-1a digest of everything fed to it.
struct TDigest {
  uint64_t h = 1469598103934665603ull;
  void Bytes(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;  // end of one item
  }
  void Int(int64_t v) { Bytes(std::to_string(v)); }
  template <class L>
  void List(const L& l) {
    Int(static_cast<int64_t>(l.end() - l.begin()));
    for (const auto& s : l) Bytes(s);
  }
  std::string Hex() const {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
  }
};

// Pins, message by message and in file-name order, what the corpus gives:
// the split and parsed message, its decoded body, the data prepared for the
// filters, every filter's own answer on it and the classification in three
// settings. Any change of behaviour in splitting, decoding, preparing or
// matching changes one of the digests.
TEST_F(FiltersCorpus, ResultsArePinned) {
  std::vector<std::string> paths;
  for (const char* kind : {"spam", "ham", "hard-ham"}) {
    auto names = ListFiles(test::CorpusFolder(kind), "*.eml");
    std::sort(names.begin(), names.end());
    for (const auto& n : names) paths.push_back(JoinPath(test::CorpusFolder(kind), n));
  }
  TFilterList list;
  list.Countries = test::SampleCountries();
  list.AddSystemFilters();
  test::AddGeneratedFilters(list, 500, true);
  TDigest split, decoded, work, matches, results;
  size_t count = 0;
  for (const auto& path : paths) {
    auto e = test::LoadCorpusMessage(path);
    ASSERT_TRUE(e) << path;
    ++count;
    split.List(e->Headers);
    split.List(e->Text);
    split.Bytes(e->From);
    split.List(e->ToList);
    split.List(e->CcList);
    split.Bytes(e->ReplyTo);
    split.Bytes(e->Subject);
    split.Int(std::llround(e->Date * 86400.0));
    {
      TDeMIME mime;
      mime.ConvertHtml = true;
      THeaders headers = e->Headers;
      TStringList body = e->Text;
      mime.DecodeHeaders(headers);
      decoded.List(headers);
      decoded.Int(mime.Decode(headers, body));
      decoded.Int(mime.IsHtml);
      decoded.List(body);
    }
    settings.ActiveFilters = 254;
    settings.AcceptFriendsOnly = false;
    {
      TFilterWork w;
      list.PrepareMessage(*e, w);
      work.Int(w.Present);
      work.Bytes(w.FromAddress());
      work.Bytes(w.ToAddress());
      for (int k = 0; k <= HeaderKindCount; ++k) {
        work.List(w.Values(k));
        work.List(w.UserParts(k));
        work.List(w.DomainParts(k));
      }
      work.Int(w.HasSubject);
      work.Bytes(w.Subject);
      work.Int(w.HasTexts);
      for (int t = 0; t < 6; ++t) work.Bytes(w.Text(t));
      std::string bits;
      for (size_t i = 0; i < list.Count(); ++i) bits += list[i]->Match(*e, w) ? '1' : '0';
      matches.Bytes(bits);
    }
    for (int config = 0; config < 3; ++config) {
      settings.ActiveFilters = config == 2 ? 254 & ~(1 << ftText) : 254;
      settings.AcceptFriendsOnly = config == 1;
      TEmailStatus r = esNew;
      bool decided = list.Filter(*e, nullptr, r);
      results.Int(r);
      results.Int(decided);
      results.Int(list.Current ? list.Current->FilterType : -1);
      results.Int(list.Current ? static_cast<int64_t>(list.Current->ID) : -1);
    }
  }
  settings.ActiveFilters = 254;
  settings.AcceptFriendsOnly = false;
  uint64_t hits = 0;
  for (size_t i = 0; i < list.Count(); ++i) hits += list[i]->Hits;
  EXPECT_EQ(3250u, count);
  EXPECT_EQ("a5fd1d2a823e2ff2", split.Hex());
  // UTF-8 encoded words and plain UTF-8 bodies are read in the program's
  // code page: the decoded texts and prepared values of such mail changed;
  // no match, classification or hit count did.
  EXPECT_EQ("73793ba3870e472c", decoded.Hex());
  EXPECT_EQ("5fbc2cb1c8fa4c79", work.Hex());
  // Header filters in address mode see the empty value of an absent
  // single-valued header, and "Does not equal" and "Does not end with" hold
  // for an empty pattern: some generated filters now match where they did
  // not; no classification changed.
  EXPECT_EQ("6b087e46f1b4fd8e", matches.Hex());
  EXPECT_EQ("c544692a0326d827", results.Hex());
  EXPECT_EQ(6430u, hits);
}

}  // namespace
}  // namespace sievra
