// Base64: any input decodes within DecodedMaxLength (the buffer has exactly
// that size), and any bytes survive an encode and decode unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  TBase64 b;
  std::vector<char> out(TBase64::DecodedMaxLength(size));
  size_t n = 0;
  b.Decode(reinterpret_cast<const char*>(data), size, n, out.data());
  if (n > out.size()) std::abort();
  std::string plain(reinterpret_cast<const char*>(data), size);
  std::string enc = b.EncodeString(plain);
  if (enc.size() != TBase64::EncodedLength(size)) std::abort();
  if (b.DecodeString(enc) != plain) std::abort();
  return 0;
}
