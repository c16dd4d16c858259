// Address parsing and validation: any bytes parse without a crash, and what
// is judged valid splits and joins back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/SvcString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  // The comma expression runs LoadDomainLists only on the first call, because a static local is
  // initialized once; the bool just holds the result.
  static const bool loaded = (LoadDomainLists(SIEVRA_DATA_DIR), true);
  (void)loaded;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string name, address;
  SplitAddressHeader(in, name, address);
  // Whenever an address is found, SplitAddressHeader must also give a non-empty name.
  if (name.empty() && !address.empty()) std::abort();  // the name falls back to the address
  // ExtractEmailAddress must agree with the address that SplitAddressHeader found.
  if (ExtractEmailAddress(in) != address) std::abort();

  for (std::string_view a : {in, std::string_view(address)}) {
    if (IsValidEmailAddress(a)) {
      if (JoinAddress(AddressUserPart(a), AddressDomainPart(a)) != a) std::abort();
      if (!IsValidDomain(AddressDomainPart(a))) std::abort();
      std::string reg = RegistrableDomain(a);
      std::string domain = AddressDomainPart(a);
      // The registrable domain must be a non-empty suffix of the domain part. For example, with
      // "mail.example.com" (16 characters) and "example.com" (11), the comparison starts at index
      // 5.
      if (reg.empty() || domain.size() < reg.size() || domain.compare(domain.size() - reg.size(), reg.size(), reg) != 0)
        std::abort();
      std::string literal = ToAddressLiteral(a);
      if (!IsValidEmailAddress(literal)) std::abort();
    }
    StripAngleBrackets(a);
    StripQuotes(a);
    TopLevelLabel(a);
    IsDottedQuad(a);
  }

  std::string host;
  int port = 0;
  // The fourth argument is the default port; whatever the input, the port must come out in
  // 1..65535.
  SplitHostPort(in, host, port, 110);
  if (port < 1 || port > 65535) std::abort();

  // Scrambling must round-trip any bytes.
  if (UnscramblePassword(ScramblePassword(in)) != in) std::abort();
  // The raw input also goes straight to the unscrambler, only to check that it does not crash.
  UnscramblePassword(in);
  ExtractProgramPath(in, true);
  ExtractProgramParams(in);
  return 0;
}
