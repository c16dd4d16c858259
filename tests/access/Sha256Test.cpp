// SHA-256 against the test vectors published with the standard (FIPS 180-2
// appendix B and the NIST example values), whole and fed in pieces.
#include "access/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace sievra::test {
namespace {

struct TVector {
  const char* Name;
  std::string Message;
  const char* Digest;
};

const TVector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectors) {
  for (const TVector& v : kVectors) EXPECT_EQ(v.Digest, Sha256Hex(v.Message)) << v.Name;
}

TEST(Sha256, PiecesGiveTheSameDigest) {
  // Pieces that end before, at and across the 64-byte blocks and the
  // 56-byte length boundary.
  for (const TVector& v : kVectors) {
    for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u}) {
      TSha256 sha;
      for (size_t at = 0; at < v.Message.size(); at += piece)
        sha.Update(std::string_view(v.Message).substr(at, piece));
      EXPECT_EQ(v.Digest, sha.HexDigest()) << v.Name << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace sievra::test
