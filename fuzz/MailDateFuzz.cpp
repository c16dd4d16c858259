// Mail dates: any bytes give a date or 0 without a crash, and a date that
// was read is written and read back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/SvcString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int zone = 0;
  TDateTime dt = ParseMailDate(in, &zone);
  if (dt == 0) {
    if (zone != 0) std::abort();
    return 0;
  }
  if (!std::isfinite(dt) || zone < -24 * 60 || zone > 24 * 60) std::abort();
  std::string written = FormatMailDate(dt);
  if (written.empty()) std::abort();
  TDateTime again = ParseMailDate(written);
  if (std::fabs(again - dt) > 1e-6) std::abort();
  return 0;
}
