/*
 * Builds GIF files byte by byte so decoder tests can describe a picture as data and get exact file
 * bytes. GifLzwEncode turns palette indexes into a variable-width LZW code stream, packed
 * least-significant bit first by TBitWriter. SubBlocks cuts that stream into length-prefixed
 * pieces. BuildGif writes the header, the optional global table and loop block, then for each
 * frame an optional control block, the descriptor, the local table and the coded rows, reordered
 * by GifRowOrder when interlaced. TLzwOptions can drop the leading clear, the end code or the
 * reset on a full table, so tests can feed the decoder streams of those shapes.
 */
#include "tests/html/GifTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace sievra::test {

namespace {

// Collects codes in a 64-bit register, low bits first, and sends whole bytes out as soon as eight
// bits are there, so fewer than 8 bits wait between calls; with codes of at most 12 bits the shift
// never passes 20.
class TBitWriter {
public:
  void Put(int code, int width) {
    // Example: Put(4, 3) then Put(5, 3) leaves acc_ = 4 | 5 << 3 = 44 in 6 bits and no byte
    // written yet.
    acc_ |= uint64_t(uint32_t(code)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  std::string Finish() {
    // A partial last byte is written with its unused high bits zero; the counters are reset so
    // later Put calls start on a fresh byte.
    if (bits_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
    return out_;
  }

private:
  std::string out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// Little-endian 16-bit field; bits above 16 are dropped.
void Word(std::string& s, int v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Writes 2 << GifTableCode(size) entries, padding with black, because the size code in the file
// can only give powers of two; each 0x00BBGGRR entry goes out low byte first, so red, green, blue.
// Example: 3 entries give code 1, so 4 entries and 12 bytes.
void Table(std::string& s, const std::vector<uint32_t>& t) {
  size_t n = size_t(2) << GifTableCode(t.size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = i < t.size() ? t[i] : 0;
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>((c >> 8) & 0xFF));
    s.push_back(static_cast<char>((c >> 16) & 0xFF));
  }
}

}  // namespace

// Smallest code whose table 2 << code holds n, capped at 7 (256 entries); n of 0, 1 or 2 gives 0.
// Example: n = 5 passes 2 and 4, stops at code 2 (8 entries).
int GifTableCode(size_t n) {
  int code = 0;
  while ((size_t(2) << code) < n && code < 7) ++code;
  return code;
}

std::string GifLzwEncode(const std::vector<uint8_t>& indexes, int minimumCodeSize,
                         const TLzwOptions& options) {
  // The two control codes sit right after the index range and new strings start after them.
  // Example: minimumCodeSize 2 gives clear 4, end 5, first free code 6, starting width 3.
  const int clear = 1 << minimumCodeSize, end = clear + 1;
  TBitWriter w;
  int size = minimumCodeSize + 1, next = clear + 2;
  // Maps (code of the current string, next index) to the code of the longer string.
  std::map<std::pair<int, int>, int> table;
  if (options.LeadingClear) w.Put(clear, size);
  int prefix = -1;
  for (uint8_t b : indexes) {
    // The first index only starts a string; nothing is written yet.
    if (prefix < 0) {
      prefix = b;
      continue;
    }
    auto it = table.find({prefix, b});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    // The longest known string is written at the current width before its extension is added, as
    // the decoder expects.
    w.Put(prefix, size);
    // Codes stop at 4096, the most a 12-bit code can name.
    if (next < 4096) {
      table[{prefix, b}] = next;
      // The decoder's table lags one entry behind: it reads the next code
      // wider once this entry's index reaches the limit.
      if (next >= (1 << size) && size < 12) ++size;
      ++next;
    } else if (options.ClearWhenFull) {
      // The clear goes out at the width in force (12) and everything restarts as at the beginning;
      // without ClearWhenFull nothing is added and 12-bit codes go on.
      w.Put(clear, size);
      table.clear();
      size = minimumCodeSize + 1;
      next = clear + 2;
    }
    prefix = b;
  }
  // Flushes the last string; the width step mirrors the loop so the end code has the width the
  // decoder will read. Empty input writes no data code at all.
  if (prefix >= 0) {
    w.Put(prefix, size);
    if (next < 4096 && next >= (1 << size) && size < 12) ++size;
  }
  if (options.EndCode) w.Put(end, size);
  return w.Finish();
}

// For hand-made code streams: widths are used as given, so tests can write codes the encoder would
// never make.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  TBitWriter w;
  for (auto [c, width] : codes) w.Put(c, width);
  return w.Finish();
}

// Each piece holds at most 255 bytes behind its length byte and a zero byte ends the run. Example:
// 300 bytes give a 255 block, a 45 block and the terminator; empty data gives only the terminator.
std::string SubBlocks(const std::string& data) {
  std::string s;
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    s.push_back(static_cast<char>(n));
    s.append(data, i, n);
  }
  s.push_back('\0');
  return s;
}

// Interlaced rows go in four passes. Example: height 5 gives 0, 4, 2, 1, 3.
std::vector<int> GifRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
  return rows;
}

TGifSpec TwoFrameSpec() {
  TGifSpec spec;
  spec.Width = 2;
  spec.Height = 2;
  spec.GlobalTable = {0x000000, 0xFFFFFF};
  for (int i = 0; i < 2; ++i) {
    TGifFrameSpec f;
    f.Width = f.Height = 2;
    // The two frames differ only in the last pixel: 0, 1, 1, 0 and then 0, 1, 1, 1.
    f.Pixels = {0, 1, 1, uint8_t(i)};
    f.MinimumCodeSize = 2;
    f.Control = true;
    f.Delay = 10;
    spec.Frames.push_back(f);
  }
  return spec;
}

std::string BuildGif(const TGifSpec& spec) {
  // The signature is copied as given, so tests can write wrong ones.
  std::string s = spec.Signature;
  Word(s, spec.Width);
  Word(s, spec.Height);
  uint8_t packed = 0x70;
  if (!spec.GlobalTable.empty()) packed |= 0x80 | GifTableCode(spec.GlobalTable.size());
  s.push_back(static_cast<char>(packed));
  s.push_back('\0');
  s.push_back('\0');
  if (!spec.GlobalTable.empty()) Table(s, spec.GlobalTable);
  if (spec.LoopCount >= 0) {
    s += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    Word(s, spec.LoopCount);
    s.push_back('\0');
  }
  for (const TGifFrameSpec& f : spec.Frames) {
    if (f.Control) {
      s += "\x21\xF9\x04";
      // Disposal is shifted into its field; the low bit is set only when a transparent index is
      // given.
      s.push_back(static_cast<char>((f.Disposal << 2) | (f.Transparent >= 0 ? 1 : 0)));
      Word(s, f.Delay);
      s.push_back(static_cast<char>(f.Transparent >= 0 ? f.Transparent : 0));
      s.push_back('\0');
    }
    s.push_back('\x2C');
    Word(s, f.Left);
    Word(s, f.Top);
    Word(s, f.Width);
    Word(s, f.Height);
    uint8_t p = f.Interlaced ? 0x40 : 0;
    if (!f.LocalTable.empty()) p |= 0x80 | GifTableCode(f.LocalTable.size());
    s.push_back(static_cast<char>(p));
    if (!f.LocalTable.empty()) Table(s, f.LocalTable);
    s.push_back(static_cast<char>(f.MinimumCodeSize));
    // A non-empty RawLzw is written as it is, letting tests ship broken or odd streams; otherwise
    // Pixels are encoded with the default options.
    std::string lzw = f.RawLzw;
    if (lzw.empty()) {
      std::vector<uint8_t> fileOrder;
      // Pixels must hold Width x Height entries; rows are copied out of picture order into the
      // order the file stores them.
      for (int y : GifRowOrder(f.Height, f.Interlaced))
        fileOrder.insert(fileOrder.end(), f.Pixels.begin() + std::ptrdiff_t(y) * f.Width,
                         f.Pixels.begin() + std::ptrdiff_t(y + 1) * f.Width);
      lzw = GifLzwEncode(fileOrder, f.MinimumCodeSize);
    }
    s += SubBlocks(lzw);
  }
  // Leaving Trailer off gives a file that ends without the final byte.
  if (spec.Trailer) s.push_back('\x3B');
  return s;
}

}  // namespace sievra::test
