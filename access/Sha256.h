// SHA-256 (FIPS 180-4): the digest that names a message whose server gives
// it no id, and the fingerprint of a kill waiting to be made final.
// Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sievra {

class TSha256 {
public:
  TSha256();
  void Update(std::string_view Data);
  // The digest as 64 lower-case hexadecimal digits; the object is used up.
  std::string HexDigest();

private:
  void Compress();
  uint32_t h_[8];
  unsigned char block_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

// The digest of Data in one call.
std::string Sha256Hex(std::string_view Data);

}  // namespace sievra
