// Arbitrary bytes as a JPEG file: libjpeg's error comes back as an exception
// (never a jump across our frames), or a picture within the limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/HtmlLimits.h"
#include "html/JPEGImage.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    TDIBImage img = LoadJPEGImage(input);
    if (img.Empty() || uint64_t(img.Width()) * img.Height() > MaxImagePixels || img.BitsPerPixel() != 24)
      std::abort();
  } catch (const EJPEGImageException&) {
  }
  return 0;
}
