// Test-side GIF making: an LZW encoder of its own and a file builder, so that
// fixtures can show every corner the decoder must handle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sievra::test {

struct TLzwOptions {
  bool LeadingClear = true;
  bool ClearWhenFull = true;  // false: keeps 12-bit codes once 4096 codes exist
  bool EndCode = true;
};

// The LZW code stream (not yet cut into sub-blocks) for indexes in file order.
std::string GifLzwEncode(const std::vector<uint8_t>& indexes, int minimumCodeSize,
                         const TLzwOptions& options = {});
// Codes of the given widths packed least-significant bit first.
std::string PackCodes(const std::vector<std::pair<int, int>>& codeAndWidth);
// Data cut into sub-blocks with the zero terminator.
std::string SubBlocks(const std::string& data);
// The order rows are stored in: sequential, or the four interlace passes.
std::vector<int> GifRowOrder(int height, bool interlaced);

struct TGifFrameSpec {
  int Left = 0, Top = 0, Width = 1, Height = 1;
  std::vector<uint8_t> Pixels;   // Width x Height, row by row in picture order
  bool Interlaced = false;
  int MinimumCodeSize = 8;
  std::vector<uint32_t> LocalTable;  // 0x00BBGGRR; none when empty
  bool Control = false;          // writes a graphic control block
  int Disposal = 0, Delay = 0, Transparent = -1;
  std::string RawLzw;            // used in place of the encoded pixels when set
};

struct TGifSpec {
  std::string Signature = "GIF89a";
  int Width = 1, Height = 1;
  std::vector<uint32_t> GlobalTable;  // size rounded up to a power of two
  int LoopCount = -1;                 // NETSCAPE block when >= 0
  std::vector<TGifFrameSpec> Frames;
  bool Trailer = true;
};

std::string BuildGif(const TGifSpec& spec);
// A 2 x 2 black-and-white animation of two frames, 100 ms each.
TGifSpec TwoFrameSpec();
// The size code for a table of n entries (2^(code+1) >= n).
int GifTableCode(size_t n);

}  // namespace sievra::test
