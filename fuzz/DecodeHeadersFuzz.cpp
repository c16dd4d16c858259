// Encoded words in any header lines: decoding never adds a line break or a
// NUL that was not there, and a line without "=?" is left alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/MIME.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TStringList lines;
  lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  THeaders h;
  for (const auto& l : lines) h.Add(l);
  THeaders before = h;
  TDeMIME mime;
  if (!mime.SafeDecodeHeaders(h)) std::abort();
  if (h.Count() != before.Count()) std::abort();
  for (size_t i = 0; i < h.Count(); ++i) {
    const std::string& was = before[i];
    const std::string& now = h[i];
    if (now.find_first_of("\r\n") != std::string::npos) std::abort();
    size_t nulsBefore = 0, nulsAfter = 0;
    for (char c : was) nulsBefore += c == '\0';
    for (char c : now) nulsAfter += c == '\0';
    if (nulsAfter > nulsBefore) std::abort();
    if (was.find("=?") == std::string::npos && now != was) std::abort();
  }
  return 0;
}
