// The command line: any parameters, split at NUL bytes, parse without fault,
// and the request code is one of the five.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Switches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> params(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) params.emplace_back();
    else params.back() += static_cast<char>(data[i]);
  }
  sievra::TSwitches s = sievra::ParseSwitches(params);
  if (s.AppDelay < 0) std::abort();
  int32_t code = sievra::InvokeCode(s);
  if (code != 0 && code != 1 && code != 2 && code != 4 && code != 8) std::abort();
  return 0;
}
