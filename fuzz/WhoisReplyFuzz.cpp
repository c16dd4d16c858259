// A whois reply as administrator entries: any bytes give only valid
// lower-case addresses, each once; applied to a domain (the reply's first
// line), the list never exceeds 32 entries and exactly one is checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/ComplainModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  static const bool loaded = (LoadDomainLists(SIEVRA_DATA_DIR), true);
  (void)loaded;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  TStringList addresses = WhoisReplyAddresses(in);
  for (size_t i = 0; i < addresses.Count(); ++i) {
    if (!IsValidEmailAddress(addresses[i]) || LowerCase(addresses[i]) != addresses[i]) std::abort();
    if (i > 0 && !(addresses[i - 1] < addresses[i])) std::abort();
  }
  TComplainModel m;
  m.FillDomains({std::string(in.substr(0, in.find('\n')))});
  const int pick = m.ApplyWhois(0, addresses);
  if (m.Entries(0).Count() > static_cast<size_t>(MaxAdminEntries) || m.Entries(0).Count() < 3) std::abort();
  if (addresses.Empty()) {
    if (pick != -1 || m.Checks(0) != 0) std::abort();
  } else {
    if (pick < 0 || m.Checks(0) != (1u << pick)) std::abort();
    m.AddAdminRows(0, "T");
    if (m.Rows.size() != 1 || m.Rows[0].Address.find('@') == std::string::npos) std::abort();
  }
  return 0;
}
