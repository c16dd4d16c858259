// The MIME decoder over any message text: split, headers decoded, body
// decoded with and without the HTML conversion, without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/MIME.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  if (size == 0) return 0;
  const bool convert = data[0] & 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  THeaders headers;
  TStringList body;
  SplitMessageText(text, headers, body);
  TDeMIME mime;
  mime.ConvertHtml = convert;
  if (!mime.SafeDecodeHeaders(headers)) std::abort();
  mime.Decode(headers, body);
  // The decoder keeps no state between messages beyond its flags.
  TStringList again;
  SplitMessageText(text, headers, again);
  mime.DecodeHeaders(headers);
  mime.Decode(headers, again);
  if (again.Items() != body.Items()) std::abort();
  return 0;
}
