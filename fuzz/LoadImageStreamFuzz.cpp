// Arbitrary bytes through image loading as the viewer does it: the first byte
// picks the screen's colour class and the transparency asked for, the rest is
// the file. Any decoder's exception is a broken image; a result is consistent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/HTMLUn2.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const THtmlScreen screens[3] = {MakeHtmlScreen(4), MakeHtmlScreen(8), MakeHtmlScreen(24)};
  const THtmlScreen& screen = screens[data[0] % 3];
  uint8_t transp = (data[0] >> 2) & 1 ? LLCorner : NotTransp;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    auto img = LoadImageStream(input, transp, screen);
    if (!img) return 0;
    if (img->Bitmap.Empty()) std::abort();
    if (screen.ColorClass < 24 && img->Bitmap.BitsPerPixel() != 8) std::abort();
    if (img->Mask && (img->Mask->Width() != img->Bitmap.Width() || img->Mask->Height() != img->Bitmap.Height()))
      std::abort();
    if (img->Mask.has_value() != (img->Transp != NotTransp)) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
