// Arbitrary bytes as a PNG file: decoding either fails with the handler's
// exception or gives a consistent bitmap, which is then colour-reduced and
// saved and read back (small images only, to keep the runs fast).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/DitherUnit.h"
#include "html/PNGImage.h"

using namespace sievra;

namespace {

// Mutations almost always break a chunk's CRC; for half of the inputs the
// CRCs are set right first, so that the fuzzer reaches the decoding itself.
std::string WithFixedCrcs(std::string s) {
  for (size_t pos = 8; pos + 12 <= s.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + pos;
    uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (len > s.size() - pos - 12) break;
    uint32_t crc = PNGCrc32(0, p + 4, size_t(len) + 4);
    for (int i = 0; i < 4; ++i) s[pos + 8 + len + i] = static_cast<char>(crc >> (24 - 8 * i));
    pos += size_t(len) + 12;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  if (data[size - 1] & 0x80) input = WithFixedCrcs(std::move(input));
  TPNGImage png;
  try {
    png.LoadFromStream(input);
  } catch (const EPNGImageException&) {
    return 0;
  }
  const TDIBImage& bmp = png.Bitmap();
  if (bmp.Empty() || bmp.Bits().size() != bmp.RowSize() * size_t(bmp.Height())) std::abort();
  if (bmp.BitsPerPixel() <= 8 && bmp.Palette.size() < (size_t(1) << bmp.BitsPerPixel())) std::abort();
  if (uint64_t(bmp.Width()) * bmp.Height() > 64 * 64) return 0;

  const int mode = data[size - 1] % 6;
  TDIBImage reduced = MakeReducedBitmap(bmp, mode, (data[size - 1] >> 3) & 1, CubePalette216());
  if (reduced.Width() != bmp.Width() || reduced.Height() != bmp.Height()) std::abort();
  for (int y = 0; y < reduced.Height() && mode != 0; ++y)
    for (int x = 0; x < reduced.Width(); ++x)
      if (reduced.ScanLine(y)[x] >= std::max<size_t>(1, reduced.Palette.size())) std::abort();

  TPNGImage out;
  out.Assign(bmp);
  out.Interlaced = (data[0] & 1) != 0;
  std::string saved;
  out.SaveToStream(saved);
  TPNGImage back;
  back.LoadFromStream(saved);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      if (back.Bitmap().Pixel(x, y) != bmp.Pixel(x, y)) std::abort();
  return 0;
}
