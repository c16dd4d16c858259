// The Base64 coder (standard alphabet, "=" padding, no line breaks) used by
// the MIME decoder and by the mail and login code.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sievra {

class TBase64 {
public:
  // Characters Encode produces for Count bytes (without the terminating zero).
  static size_t EncodedLength(size_t count) { return count / 3 * 4 + (count % 3 ? 4 : 0); }
  // The most bytes Decode can produce from Count characters.
  static size_t DecodedMaxLength(size_t count) { return count / 4 * 3 + count % 4 * 3 / 4; }

  // Dest must hold EncodedLength(Count) + 1 bytes; it is terminated by a zero
  // byte that OutCount does not count.
  void Encode(const void* source, size_t count, size_t& outCount, char* dest) const;
  // Dest must hold DecodedMaxLength(Count) bytes. Characters outside the
  // alphabet (line breaks, blanks, garbage) are skipped; "=" ends a group, and
  // a group cut short by "=" or by the end of the input yields the whole bytes
  // it holds. So "QQ==QQ==" gives "AA" and an unpadded "QUI" gives "AB".
  void Decode(const char* source, size_t count, size_t& outCount, char* dest) const;

  std::string EncodeString(std::string_view s) const;
  std::string DecodeString(std::string_view s) const;
};

}  // namespace sievra
