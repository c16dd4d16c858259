// The compressed RTF format a MAPI store keeps message bodies in, for the
// stand-in store: a 16-byte header (compressed size, raw size, the kind
// "LZFu" or "MELA", a CRC of the compressed data), then, for "LZFu", runs
// of eight items under a control byte, each a literal byte or a reference
// (12-bit position, 4-bit length less two) into a 4096-byte ring that
// starts with a fixed RTF prefix. Portable, so it is fuzzed natively.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sievra::standin {

inline constexpr uint32_t kRtfCompressed = 0x75465A4C;    // "LZFu"
inline constexpr uint32_t kRtfUncompressed = 0x414C454D;  // "MELA"

// The CRC of the compressed data (after the header).
uint32_t RtfCrc(std::string_view Data);

// Raw in compressed form.
std::string CompressRtf(std::string_view Raw);
// Raw stored uncompressed ("MELA").
std::string StoreRtfUncompressed(std::string_view Raw);
// Either form back to the raw text; false (with Error) for a damaged one:
// short header, unknown kind, wrong CRC, sizes that do not agree.
bool DecompressRtf(std::string_view Data, std::string& Raw, std::string* Error = nullptr);

}  // namespace sievra::standin
