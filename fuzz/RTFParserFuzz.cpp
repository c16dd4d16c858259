// The RTF body conversion: any text converts without a crash or hang, the
// output is never longer than twice the input plus a line break per byte of
// it, and converting again gives the same text and mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/RTFParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  std::string rtf(reinterpret_cast<const char*>(data), size);
  TRTFParser p;
  std::string text = p.Convert(rtf);
  bool html = p.FromHTML;
  // Each input byte gives at most one character and one line break.
  if (text.size() > 3 * size) std::abort();
  if (p.Convert(rtf) != text || p.FromHTML != html) std::abort();
  return 0;
}
