// The drawing routines over the fixed-metric canvas with hostile sizes: a
// picture and mask of any depth and size, any slice, destination and
// mapping for printing, any text to wrap and fit. Nothing fails, the
// opaque runs lie inside the picture, and the fit never passes its width.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/HtmlDraw.h"
#include "tests/html/support/FixedCanvas.h"

using namespace sievra;

namespace {

struct TReader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t Int(int32_t range) {  // -range .. range
    const uint32_t v = uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24;
    if (Byte() == 0xFF) return static_cast<int32_t>(v);  // now and then anything at all
    return static_cast<int32_t>(v % (2u * uint32_t(range) + 1)) - range;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader r{data, size};
  static const int depths[] = {1, 4, 8, 24, 32};
  const int w = r.Byte() % 40, h = r.Byte() % 40, bpp = depths[r.Byte() % 5];
  TDIBImage image(w, h, bpp);
  TDIBImage mask(w + r.Byte() % 3, h + r.Byte() % 3, r.Byte() % 4 ? 1 : 8);
  if (r.Byte() & 1) mask.Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
  image.Palette.resize(r.Byte());
  for (auto* img : {&image, &mask})
    for (uint8_t& b : img->Bits()) b = r.Byte();

  const TColor key = RGBColor(r.Byte(), r.Byte(), r.Byte());
  for (const TRect& run : OpaqueRuns(image, key))
    if (run.Left < 0 || run.Right > w || run.Left >= run.Right || run.Top < 0 || run.Bottom != run.Top + 1 ||
        run.Bottom > h)
      std::abort();

  testing::TFixedCanvas c;
  c.Class = (r.Byte() & 1) ? 8 : 24;
  const THtmlScreen screen = MakeHtmlScreen(c.Class);
  RegionFromBitmap(c, image, key);
  const TRect source{r.Int(60), r.Int(60), r.Int(60), r.Int(60)};
  const TRect dest{r.Int(5000), r.Int(5000), r.Int(5000), r.Int(5000)};
  ThtBitmap ht{image, mask, (r.Byte() & 1) != 0};
  DrawHtBitmap(c, ht, source, dest);
  PrintDib(c, dest.Left, dest.Top, r.Int(5000), r.Int(5000), image, screen);
  TCanvasMapping map;
  map.WindowOrg = {r.Int(10000), r.Int(10000)};
  map.WindowExt = {r.Int(1000), r.Int(1000)};
  map.ViewportOrg = {r.Int(10000), r.Int(10000)};
  map.ViewportExt = {r.Int(1000), r.Int(1000)};
  PrintMasked(c, dest.Left, dest.Top, r.Int(5000), r.Int(5000), image, mask, source, map, screen);
  DrawControlFrame(c, dest.Left, dest.Top, dest.Right, dest.Bottom, r.Byte() & 1, r.Byte() & 1);
  DrawTableFrame(c, dest.Left, dest.Top, dest.Right, dest.Bottom, r.Byte() & 1, RGBColor(r.Byte(), 0, 0));

  c.SelectFont(c.NewFont({"Arial", 1 + r.Byte() % 40, 0, 0}));
  std::u16string text;
  while (r.n >= 2) text.push_back(char16_t(r.Byte() | r.Byte() << 8));
  const int32_t width = r.Int(500);
  int32_t extent = 0;
  const int fit = CharsThatFit(c, text.data(), static_cast<int>(text.size()), width, extent);
  if (fit < 0 || fit > static_cast<int>(text.size()) || extent > std::max(width, 0)) std::abort();
  DrawWrappedText(c, dest.Left, dest.Top, dest.Right, dest.Bottom, text);
  return 0;
}
