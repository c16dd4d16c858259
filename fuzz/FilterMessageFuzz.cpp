// Classification of hostile messages: any bytes, split into header lines and
// a body, are classified by a realistic filter set (with the built-ins and
// the country table) in both modes without a crash, and give a status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Settings.h"
#include "tests/support/FilterSets.h"
#include "rtl/Registry.h"

using namespace sievra;

namespace {

struct Setup {
  TMemoryRegistry reg;
  TSettings settings{reg, "/tmp/"};
  TStringList users{"me", "postmaster"}, domains{"home.org"};
  TFilterList list;
  Setup() {
    SetProgramSettings(&settings);
    SetOwnUserNames(&users);
    SetOwnDomainNames(&domains);
    list.Countries = test::SampleCountries();
    list.AddSystemFilters();
    test::AddGeneratedFilters(list, 300, true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup;
  if (size == 0) return 0;
  s->settings.AcceptFriendsOnly = data[0] & 1;
  s->settings.ActiveFilters = (data[0] & 2) ? 254 : 254 & ~(1 << ftText);
  TEmail e;
  SplitMessageText(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), e.Headers, e.Text);
  e.ParseHeaderFields();
  e.TextLoaded = (data[0] & 4) == 0;
  TEmailStatus r = esNew;
  s->list.Filter(e, nullptr, r);
  if (r < esChecked || r > esFriend) std::abort();
  return 0;
}
