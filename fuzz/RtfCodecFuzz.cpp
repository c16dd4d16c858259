// The stand-in store's compressed RTF: any data decompresses or is refused
// without reading past it, and any text survives compression (the first
// byte picks which).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/standins/CompressedRtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra::standin;
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string raw;
  if (data[0] & 1) {
    DecompressRtf(input, raw);
  } else if (input.size() <= 4096) {
    if (!DecompressRtf(CompressRtf(input), raw) || raw != input) std::abort();
    if (!DecompressRtf(StoreRtfUncompressed(input), raw) || raw != input) std::abort();
  }
  return 0;
}
