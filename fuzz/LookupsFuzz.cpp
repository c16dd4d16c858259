// "Lookups.txt" and the names built from it: any bytes give prefixes of
// host-name characters only, and every name built on a valid domain is a
// lower-case text without line breaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "services/Lookups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  static const bool loaded = (LoadDomainLists(SIEVRA_DATA_DIR), true);
  (void)loaded;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  TStringList prefixes = ParseLookupPrefixes(in);
  for (const auto& p : prefixes) {
    if (p.empty() || p.size() > 63) std::abort();
    for (char c : p)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) std::abort();
  }
  // The first line doubles as a host.
  std::string_view host = in.substr(0, in.find('\n'));
  TStringList names = LookupNames(host, prefixes);
  for (const auto& n : names) {
    if (n.empty() || n.find_first_of("\r\n") != std::string::npos) std::abort();
    for (char c : n)
      if (c >= 'A' && c <= 'Z') std::abort();
  }
  return 0;
}
