// Arbitrary bytes as a GIF file: decoding either fails with the decoder's
// exception or gives images within the pixel limit; the strip is built and
// the animation stepped through every frame on a fake clock.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/HTMLGif2.h"
#include "html/HtmlGif1.h"
#include "html/HtmlLimits.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  TGif gif;
  try {
    // Only EInvalidGraphicOperation is caught, so any other exception escapes the fuzz target.
    gif.LoadFromStream(input);
  } catch (const EInvalidGraphicOperation&) {
    return 0;
  }
  uint64_t pixels = 0;
  for (int i = 0; i < gif.ImageCount(); ++i) {
    const TGifImageDescriptor& img = gif.Image(i);
    // Each frame holds one entry per pixel; the dimensions are multiplied as size_t.
    if (img.Pixels.size() != size_t(img.Width) * size_t(img.Height)) std::abort();
    pixels += img.Pixels.size();
  }
  // The limit applies to the total over all frames, not to each frame.
  if (pixels > MaxImagePixels) std::abort();

  uint32_t now = 0;
  std::unique_ptr<TGIFImage> image;
  try {
    // The clock lambda captures now by reference, so raising now in the loop below moves the
    // image's time forward.
    image = std::make_unique<TGIFImage>(gif, [&] { return now; });
  } catch (const EInvalidGraphicOperation&) {
    return 0;
  }
  const ThtBitmap& strip = image->Strip();
  // The strip lays the frames side by side, so 3 frames on a 20-pixel screen give a width of 60.
  if (uint64_t(strip.Bitmap.Width()) != uint64_t(gif.ScreenWidth()) * gif.ImageCount() ||
      strip.Bitmap.Height() != gif.ScreenHeight())
    std::abort();
  if (strip.Mask.has_value() != gif.IsTransparent()) std::abort();
  if (strip.Mask && (strip.Mask->Width() != strip.Bitmap.Width() || strip.Mask->BitsPerPixel() != 1)) std::abort();

  image->Draw(0, 0, 10, 10, [&](const ThtBitmap& s, const TRect& src, const TRect&) {
    if (src.Left < 0 || src.Right > s.Bitmap.Width() || src.Bottom > s.Bitmap.Height()) std::abort();
  });
  image->SetAnimating(true);
  auto copy = TGIFImage::CreateSharedCopy(*image);
  copy->SetAnimating(true);
  // This gives three rounds of all frames plus two steps, capped at 64 so that files with many
  // frames stay quick.
  const int steps = std::min(3 * image->NumFrames() + 2, 64);
  for (int i = 0; i < steps; ++i) {
    // The clock moves one past the current interval, so that interval has elapsed before each
    // step.
    now += uint32_t(image->CurrentInterval()) + 1;
    image->StepAnimation(nullptr);
    // StepAnimation is exercised both with a callback on the copy and with nullptr on the
    // original.
    copy->StepAnimation([](const TRect&) {});
    if (image->CurrentFrame() < 1 || image->CurrentFrame() > image->NumFrames()) std::abort();
  }
  // size % 7 - 3 ranges over -3..3, so out-of-range frame numbers are tried; CurrentFrame must
  // still land in 1..NumFrames.
  image->SelectFrame(int(size) % 7 - 3);
  if (image->CurrentFrame() < 1 || image->CurrentFrame() > image->NumFrames()) std::abort();
  const TDIBImage& first = copy->FirstFrameBitmap();
  if (first.Width() != gif.ScreenWidth()) std::abort();
  copy->FirstFrameMask();
  return 0;
}
