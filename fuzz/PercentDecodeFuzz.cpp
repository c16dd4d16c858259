// Percent-decoding: never longer than its input, and text without "%" is
// left as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/SvcString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = PercentDecode(in);
  if (out.size() > in.size()) std::abort();
  if (in.find('%') == std::string_view::npos && out != in) std::abort();
  // Every "%" costs at least itself: the decoded text shrinks by at most 3
  // bytes for each.
  size_t percents = 0;
  for (char c : in) percents += c == '%';
  if (in.size() - out.size() > 3 * percents) std::abort();
  return 0;
}
