// The new-filter wizard's reading of a hostile message: the sender choices,
// the countries of its Received hosts and the header rows answer without a
// crash, and every filter built from them keeps its patterns within 50
// characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/FilterDlgLogic.h"
#include "core/Countries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  static TLandInfo* countries = [] {
    auto* c = new TLandInfo;
    c->LoadFromText("de,Germany=0\r\nfr,France=0\r\nuk,United Kingdom=0\r\nnet,Network=0\r\n");
    return c;
  }();
  TStringList lines;
  lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  TEmail email;
  for (const auto& l : lines) email.Headers.Add(l);
  auto check = [](const TFilter& f) {
    if (f.Pattern1.size() > FilterPatternMax || f.Pattern2.size() > FilterPatternMax) std::abort();
  };
  for (bool ignore : {false, true}) {
    for (const TWizardSender& s : WizardSenders(email, ignore)) {
      if (s.Address.empty()) std::abort();
      auto f = NewWizardFilter(ftSender);
      BuildSenderFilter(*f, s, ignore);
      check(*f);
    }
  }
  std::vector<size_t> indexes;
  const auto names = WizardCountries(email, *countries, &indexes);
  if (names.size() != indexes.size()) std::abort();
  for (size_t i : indexes)
    if (i >= countries->Count()) std::abort();
  for (bool info : {false, true}) {
    for (const TWizardHeaderRow& r : WizardHeaderRows(email, info)) {
      if (r.Name.empty()) std::abort();
      auto f = NewWizardFilter(ftHeader);
      BuildHeaderFilter(*f, r.Name, r.Value, info);
      check(*f);
    }
  }
  auto t = NewWizardFilter(ftText);
  BuildTextFilter(*t, std::string_view(reinterpret_cast<const char*>(data), size));
  check(*t);
  return 0;
}
