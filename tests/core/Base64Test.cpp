#include "core/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace sievra {
namespace {

TEST(Base64Test, StandardVectors) {
  // RFC 4648 section 10, which matches RFC 2045 padding for 1, 2 and 3 bytes.
  struct {
    std::string plain, encoded;
  } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x00"s, "//4A"}, {"\xfb\xff"s, "+/8="},
  };
  TBase64 b;
  for (const auto& c : cases) {
    EXPECT_EQ(b.EncodeString(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(b.DecodeString(c.encoded), c.plain) << c.encoded;
    EXPECT_EQ(TBase64::EncodedLength(c.plain.size()), c.encoded.size());
  }
}

TEST(Base64Test, EncodeTerminatesDestWithZero) {
  TBase64 b;
  std::vector<char> dest(TBase64::EncodedLength(2) + 1, 'x');
  size_t n = 99;
  b.Encode("ab", 2, n, dest.data());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(dest.data()), "YWI=");
}

TEST(Base64Test, DecodeIsLenient) {
  struct {
    std::string encoded, plain;
  } cases[] = {
      // line breaks, blanks and other characters outside the alphabet are skipped
      {"Zm9v\r\nYmFy", "foobar"},
      {" Zm 9v\tYm\nFy ", "foobar"},
      {"Zm9v!*YmFy", "foobar"},
      {"Zm9v\x80\xffYmFy", "foobar"},
      // a group cut short by the end or by "=" gives the whole bytes it holds
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vY", "foo"},
      {"Zg==Zg==", "ff"},
      {"Zm8=YmFy", "fobar"},
      {"====", ""},
      {"=Zm9v", "foo"},
      {"", ""},
  };
  TBase64 b;
  for (const auto& c : cases) EXPECT_EQ(b.DecodeString(c.encoded), c.plain) << c.encoded;
}

TEST(Base64Test, RoundTripAndExactBuffers) {
  std::mt19937 rng(7);
  TBase64 b;
  for (size_t len = 0; len < 200; ++len) {
    std::string plain(len, '\0');
    for (auto& ch : plain) ch = static_cast<char>(rng());
    std::vector<char> enc(TBase64::EncodedLength(len) + 1);
    size_t n = 0;
    b.Encode(plain.data(), len, n, enc.data());
    ASSERT_EQ(n, TBase64::EncodedLength(len));
    std::vector<char> dec(TBase64::DecodedMaxLength(n));
    size_t m = 0;
    b.Decode(enc.data(), n, m, dec.data());
    ASSERT_EQ(std::string(dec.data(), m), plain);
  }
  // Random input never writes past DecodedMaxLength (checked by the
  // sanitizers: the buffer has exactly that size).
  const std::string alphabet = "ABCz09+/=\r\n -";
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 40, '\0');
    for (auto& ch : in) ch = alphabet[rng() % alphabet.size()];
    std::vector<char> dec(TBase64::DecodedMaxLength(in.size()) + 0);
    size_t m = 0;
    b.Decode(in.data(), in.size(), m, dec.data());
    ASSERT_LE(m, dec.size());
  }
}

}  // namespace
}  // namespace sievra
