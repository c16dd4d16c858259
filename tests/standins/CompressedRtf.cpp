/*
 * Builds and reads the compressed RTF form declared in the header. CompressRtf greedily encodes
 * text against a 4096-byte ring preloaded with a fixed RTF prefix, and DecompressRtf replays the
 * same ring to rebuild the text. Each side starts a fresh TRing, so the two rings stay in step
 * only if every literal and every copied byte is Put in the same order on both sides. Header,
 * Put32 and Get32 lay out the 16-byte little-endian header, and RtfCrc covers only the body that
 * follows it.
 */
#include "tests/standins/CompressedRtf.h"

#include <array>
#include <cstring>

namespace sievra::standin {

namespace {

constexpr char kPrefix[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// Leaves out the terminating NUL that sizeof counts, so the ring's first write position falls
// right after the prefix text.
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
constexpr size_t kRing = 4096;

struct TRing {
  std::array<char, kRing> bytes{};
  size_t write = kPrefixSize;
  TRing() { std::memcpy(bytes.data(), kPrefix, kPrefixSize); }
  void Put(char c) {
    bytes[write] = c;
    // Wraps modulo 4096, so after 4096 further bytes the oldest ones, starting with the prefix,
    // are overwritten.
    write = (write + 1) % kRing;
  }
};

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Table of the reflected CRC-32 polynomial; RtfCrc uses it starting from 0 and with no final
      // inversion.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void Put32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}
uint32_t Get32(std::string_view S, size_t At) {
  uint32_t v = 0;
  // Reads little-endian, so the byte at At+3 ends up highest; the caller must make sure four bytes
  // exist at At.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(S[At + static_cast<size_t>(i)]);
  return v;
}

std::string Header(uint32_t Kind, std::string_view Body, size_t RawSize, uint32_t Crc) {
  std::string h;
  // The stored compressed size counts the body plus the 12 header bytes after this field, which is
  // why DecompressRtf subtracts 12.
  Put32(h, static_cast<uint32_t>(Body.size() + 12));
  Put32(h, static_cast<uint32_t>(RawSize));
  Put32(h, Kind);
  Put32(h, Crc);
  return h;
}

bool Fail(std::string* Error, const char* Text) {
  if (Error) *Error = Text;
  return false;
}

}  // namespace

uint32_t RtfCrc(std::string_view Data) {
  const auto& t = CrcTable();
  uint32_t crc = 0;
  for (unsigned char c : Data) crc = t[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string StoreRtfUncompressed(std::string_view Raw) {
  // The uncompressed form carries a CRC of 0, and DecompressRtf never checks it for this kind.
  return Header(kRtfUncompressed, Raw, Raw.size(), 0) + std::string(Raw);
}

std::string CompressRtf(std::string_view Raw) {
  TRing ring;
  std::string body;
  size_t i = 0;
  bool ended = false;
  while (!ended) {
    const size_t control = body.size();
    body += '\0';
    uint8_t flags = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (i >= Raw.size()) {
        // The end: a reference to the write position.
        flags |= static_cast<uint8_t>(1 << bit);
        // The end mark is a reference whose position equals the current write position and whose
        // length bits are 0; the decoder stops on it before copying anything. The write position
        // is below 4096, so shifting it by 4 fits in 16 bits.
        const uint16_t ref = static_cast<uint16_t>(ring.write << 4);
        body += static_cast<char>(ref >> 8);
        body += static_cast<char>(ref & 0xFF);
        ended = true;
        break;
      }
      // The longest match in the ring (2 to 17 bytes), not reaching the
      // bytes it writes itself.
      size_t bestLen = 0, bestPos = 0;
      // A reference stores length minus 2 in 4 bits, so lengths run from 2 to 17; near the end of
      // the input the limit shrinks, e.g. 5 bytes left gives 5.
      const size_t maxLen = std::min<size_t>(17, Raw.size() - i);
      for (size_t pos = 0; pos < kRing && maxLen >= 2; ++pos) {
        if (pos == ring.write) continue;
        size_t len = 0;
        // Stopping at the write position keeps a match from covering ring bytes that the copy
        // itself would overwrite before the decoder reads them.
        while (len < maxLen && ring.bytes[(pos + len) % kRing] == Raw[i + len] && (pos + len) % kRing != ring.write)
          ++len;
        if (len > bestLen) {
          bestLen = len;
          bestPos = pos;
          if (len == maxLen) break;
        }
      }
      if (bestLen >= 2) {
        flags |= static_cast<uint8_t>(1 << bit);
        // Big-endian 16 bits: the 12-bit position sits above length minus 2; e.g. position 0x0A3
        // with length 5 gives 0x0A33.
        const uint16_t ref = static_cast<uint16_t>((bestPos << 4) | (bestLen - 2));
        body += static_cast<char>(ref >> 8);
        body += static_cast<char>(ref & 0xFF);
        for (size_t k = 0; k < bestLen; ++k) ring.Put(Raw[i + k]);
        i += bestLen;
      } else {
        body += Raw[i];
        ring.Put(Raw[i]);
        ++i;
      }
    }
    // The control byte is patched once its up to eight items are written; bit k set means item k
    // is a reference.
    body[control] = static_cast<char>(flags);
  }
  return Header(kRtfCompressed, body, Raw.size(), RtfCrc(body)) + body;
}

bool DecompressRtf(std::string_view Data, std::string& Raw, std::string* Error) {
  Raw.clear();
  if (Data.size() < 16) return Fail(Error, "short header");
  const uint32_t compSize = Get32(Data, 0), rawSize = Get32(Data, 4), kind = Get32(Data, 8), crc = Get32(Data, 12);
  // Written as compSize-12 > size-16 so that no sum can overflow; Data.size() is at least 16 by
  // this point.
  if (compSize < 12 || compSize - 12 > Data.size() - 16) return Fail(Error, "compressed size beyond the data");
  const std::string_view body = Data.substr(16, compSize - 12);
  if (kind == kRtfUncompressed) {
    if (rawSize > body.size()) return Fail(Error, "raw size beyond the data");
    Raw.assign(body.substr(0, rawSize));
    return true;
  }
  if (kind != kRtfCompressed) return Fail(Error, "unknown kind");
  if (RtfCrc(body) != crc) return Fail(Error, "CRC mismatch");
  TRing ring;
  // Reserves only for claimed sizes under 16 MiB, so a bad header cannot force a huge allocation.
  Raw.reserve(rawSize < (1u << 24) ? rawSize : 0);
  size_t i = 0;
  while (i < body.size()) {
    const uint8_t flags = static_cast<uint8_t>(body[i++]);
    for (int bit = 0; bit < 8; ++bit) {
      // Another item is expected but the body has run out; a complete stream always ends with the
      // end-mark reference.
      if (i >= body.size()) return Fail(Error, "data ends without its end mark");
      if (!(flags & (1 << bit))) {
        const char c = body[i++];
        Raw += c;
        ring.Put(c);
        continue;
      }
      if (i + 2 > body.size()) return Fail(Error, "reference cut short");
      const uint16_t ref =
          static_cast<uint16_t>((static_cast<unsigned char>(body[i]) << 8) | static_cast<unsigned char>(body[i + 1]));
      i += 2;
      const size_t pos = ref >> 4, len = (ref & 15) + 2;
      // End mark reached: the decoded length must equal the raw size from the header.
      if (pos == ring.write) {
        if (Raw.size() != rawSize) return Fail(Error, "raw size does not agree");
        return true;
      }
      for (size_t k = 0; k < len; ++k) {
        const char c = ring.bytes[(pos + k) % kRing];
        Raw += c;
        ring.Put(c);
      }
      // Checked after each copy, so an overlong stream stops as soon as it passes the raw size.
      if (Raw.size() > rawSize) return Fail(Error, "more text than the raw size");
    }
  }
  return Fail(Error, "data ends without its end mark");
}

}  // namespace sievra::standin
