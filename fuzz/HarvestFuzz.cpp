// The address and link harvest over message text, and header folding: any
// bytes give valid lower-case addresses and non-empty domains, and folding
// always ends with lines of at most 998 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  static const bool loaded = (LoadDomainLists(SIEVRA_DATA_DIR), true);
  (void)loaded;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  TStringList addresses, domains;
  HarvestAddressesAndDomains(in, addresses, domains);
  for (const auto& a : addresses)
    if (!IsValidEmailAddress(a) || LowerCase(a) != a) std::abort();
  for (const auto& d : domains)
    if (d.empty() || LowerCase(d) != d) std::abort();

  TStringList lines;
  lines.SetText(in);
  FoldLongLines(lines);
  for (size_t i = 0; i < lines.Count(); ++i) {
    if (lines[i].size() > 998) std::abort();
  }
  UnfoldHeaderLines(lines);
  return 0;
}
