// The stand-in store's compressed RTF: texts survive the round trip in both
// forms, the fixed prefix is used by references, and damaged data is
// refused with its reason instead of read past its end.
#include <gtest/gtest.h>

#include <string>

#include "tests/standins/CompressedRtf.h"

namespace sievra::standin {
namespace {

TEST(CompressedRtf, RoundTrips) {
  const std::string texts[] = {
      "",
      "a",
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Hello\\par World}",
      std::string(5000, 'x'),
      std::string("\0\x01\xff binary", 10),
      "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <html>}" + std::string(3000, 'y') + "}",
  };
  for (const auto& t : texts) {
    std::string back, error;
    ASSERT_TRUE(DecompressRtf(CompressRtf(t), back, &error)) << error;
    EXPECT_EQ(back, t);
    ASSERT_TRUE(DecompressRtf(StoreRtfUncompressed(t), back, &error)) << error;
    EXPECT_EQ(back, t);
  }
}

TEST(CompressedRtf, PrefixAndRepeatsCompress) {
  const std::string t = "{\\rtf1\\ansi\\mac\\deff0\\deftab720" + std::string(2000, 'z');
  const std::string c = CompressRtf(t);
  EXPECT_LT(c.size(), 400u);
  EXPECT_EQ(c.substr(8, 4), "LZFu");
}

TEST(CompressedRtf, DamagedDataIsRefused) {
  const std::string good = CompressRtf("{\\rtf1 Hello World Hello World}");
  struct C {
    const char* name;
    std::string data;
    std::string error;
  } cases[] = {
      {"short", good.substr(0, 10), "short header"},
      {"cut", good.substr(0, good.size() - 3), "compressed size beyond the data"},
      {"kind", good.substr(0, 8) + "ABCD" + good.substr(12), "unknown kind"},
      {"crc", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 1), "CRC mismatch"},
  };
  for (const auto& c : cases) {
    std::string raw, error;
    EXPECT_FALSE(DecompressRtf(c.data, raw, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A raw size that does not agree with the text.
  std::string wrong = good;
  wrong[4] = static_cast<char>(wrong[4] + 1);
  std::string raw, error;
  EXPECT_FALSE(DecompressRtf(wrong, raw, &error));
  EXPECT_EQ(error, "raw size does not agree");
  // The uncompressed form with a raw size beyond its data.
  std::string mela = StoreRtfUncompressed("abc");
  mela[4] = 9;
  EXPECT_FALSE(DecompressRtf(mela, raw, &error));
  EXPECT_EQ(error, "raw size beyond the data");
}

}  // namespace
}  // namespace sievra::standin
