// Arbitrary bytes as a BMP file: a clear error or a consistent picture.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/BMPImage.h"
#include "html/HtmlLimits.h"
#include "rtl/Exceptions.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  TDIBImage img;
  try {
    // Any Exception from the loader counts as a clean rejection of the input.
    img = LoadBMPImage(input);
  } catch (const Exception&) {
    return 0;
  }
  // Widening to uint64_t keeps Width times Height from overflowing before it is compared with
  // MaxImagePixels.
  if (img.Empty() || uint64_t(img.Width()) * img.Height() > MaxImagePixels) std::abort();
  if (img.Bits().size() != img.RowSize() * size_t(img.Height())) std::abort();
  if (img.BitsPerPixel() <= 8 && img.Palette.size() != (size_t(1) << img.BitsPerPixel())) std::abort();
  uint32_t sum = 0;
  // Every seventh pixel in both directions is read; sum only gives the reads a use.
  for (int y = 0; y < img.Height(); y += 7)
    for (int x = 0; x < img.Width(); x += 7) sum += img.Pixel(x, y);
  (void)sum;
  return 0;
}
