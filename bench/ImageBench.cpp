// Image decoding speed, side by side with the libraries (comparison only;
// never linked into the product):
// - GIF: TGif (decoding and the frame strip) against giflib's DGifSlurp plus
//   the same index-to-colour expansion into 24-bit rows, on single-frame GIFs
//   (giflib composes no strip). Figures: Mpx/s.
// - JPEG: LoadImageStream (libjpeg, the checks, the copy into the picture)
//   against libjpeg alone decoding into one buffer, as djpeg does.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/HTMLUn2.h"
#include "html/HtmlGif1.h"
#include "tests/html/GifTestSupport.h"
#include "tests/html/ImageTestSupport.h"

namespace sievra {
namespace {

using namespace sievra::test;

// A photograph-like picture (smooth waves, some noise) or flat areas (long runs).
std::vector<uint8_t> Indexes(int w, int h, bool photo) {
  // One index byte per pixel, row by row, so pixel (x, y) sits at y * w + x.
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  // Seed of the noise sequence; a fixed seed makes every run build the same picture.
  uint32_t s = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Advances a linear congruential sequence once per pixel; only its top three bits are used
      // below.
      s = s * 1664525u + 1013904223u;
      // Photo: two waves around 127 plus noise from s >> 29 (0 to 7) minus 4, so -4 to +3. Flat:
      // blocks 97 wide and 61 high whose level (x / 97 + y / 61) % 5 gives 0 to 200 in steps of
      // 50; for example x = 100, y = 0 gives 1, so 50.
      double v = photo ? 127 + 70 * std::sin(x * 0.021 + y * 0.009) + 50 * std::cos(y * 0.017 - x * 0.006) +
                             int(s >> 29) - 4
                       : ((x / 97 + y / 61) % 5) * 50;
      // The waves can leave 0 to 255, so the value is clamped before it narrows to a byte.
      px[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
  return px;
}

struct TGifFixture {
  std::string file;
  int w, h;
};

// Builds each size and kind of GIF once and caches it, so encoding stays out of the timed loops;
// the returned reference stays valid because std::map never moves its elements.
const TGifFixture& Gif(int size, bool photo) {
  static std::map<std::pair<int, bool>, TGifFixture> cache;
  auto key = std::make_pair(size, photo);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  TGifSpec s;
  s.Width = s.Height = size;
  // All 256 entries are filled, so every index byte names a colour: i in the low byte, 255 - i in
  // the next, i / 2 in the third.
  for (int i = 0; i < 256; ++i) s.GlobalTable.push_back(uint32_t(i) | uint32_t(255 - i) << 8 | uint32_t(i / 2) << 16);
  TGifFrameSpec f;
  f.Width = f.Height = size;
  f.Pixels = Indexes(size, size, photo);
  s.Frames = {f};
  return cache[key] = TGifFixture{BuildGif(s), size, size};
}

// Each iteration times both the decoding of the bytes and the building of the frame strip.
void BM_GifTGif(benchmark::State& state) {
  const TGifFixture& g = Gif(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    TGif gif;
    gif.LoadFromStream(g.file);
    std::optional<TDIBImage> mask;
    TDIBImage strip = gif.GetStripBitmap(mask);
    benchmark::DoNotOptimize(strip.Bits().data());
  }
  // Pixels per iteration times iterations, in millions; kIsRate divides by the elapsed time to
  // give Mpx/s.
  state.counters["Mpx/s"] =
      benchmark::Counter(double(g.w) * g.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

struct TGifSource {
  const std::string* s;
  size_t pos;
};
// giflib's read callback: copies up to n bytes from the current position and returns fewer near
// the end of the file, and 0 once it is used up.
int GifRead(GifFileType* g, GifByteType* buf, int n) {
  auto* s = static_cast<TGifSource*>(g->UserData);
  int k = int(std::min<size_t>(size_t(n), s->s->size() - s->pos));
  std::memcpy(buf, s->s->data() + s->pos, size_t(k));
  s->pos += size_t(k);
  return k;
}

void BM_GifGiflib(benchmark::State& state) {
  const TGifFixture& g = Gif(int(state.range(0)), state.range(1) != 0);
  // Three bytes per pixel, rounded up to a multiple of four: w = 257 gives 771 bytes, which become
  // 772.
  const size_t stride = (size_t(g.w) * 3 + 3) & ~size_t(3);
  for (auto _ : state) {
    TGifSource src{&g.file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &err);
    DGifSlurp(gif);
    const SavedImage& im = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the screen's global one.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    std::vector<uint8_t> out(stride * size_t(g.h));
    for (int y = 0; y < g.h; ++y) {
      const GifByteType* row = im.RasterBits + size_t(y) * size_t(g.w);
      uint8_t* o = out.data() + size_t(y) * stride;
      for (int x = 0; x < g.w; ++x) {
        // An index past the map's colour count falls back to entry 0; bytes go out blue, green,
        // red.
        const GifColorType& c = map->Colors[row[x] < map->ColorCount ? row[x] : 0];
        o[3 * x] = c.Blue;
        o[3 * x + 1] = c.Green;
        o[3 * x + 2] = c.Red;
      }
    }
    benchmark::DoNotOptimize(out.data());
    DGifCloseFile(gif, &err);
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(g.w) * g.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Six cases: 256, 1024 and 2048 pixels square, each as a photo and then as flat areas.
void GifArgs(benchmark::internal::Benchmark* b) {
  for (int size : {256, 1024, 2048})
    for (int photo : {1, 0}) b->Args({size, photo});
}
BENCHMARK(BM_GifTGif)->Apply(GifArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifGiflib)->Apply(GifArgs)->Unit(benchmark::kMillisecond);

// ---- JPEG ----

const std::string& Jpeg(int kind) {
  static std::map<int, std::string> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  TJpegSpec s;
  // Kind 0 is 640 x 480 and any other kind 3000 x 2000; only kind 2 is progressive.
  s.Width = kind == 0 ? 640 : 3000;
  s.Height = kind == 0 ? 480 : 2000;
  s.Quality = 85;
  s.Progressive = kind == 2;
  // Three interleaved samples per pixel; each channel has its own wave frequency. The sum stays
  // between 7 and 247, so the cast cannot overflow.
  std::vector<uint8_t> samples(size_t(s.Width) * size_t(s.Height) * 3);
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x)
      for (int c = 0; c < 3; ++c)
        samples[(size_t(y) * size_t(s.Width) + size_t(x)) * 3 + size_t(c)] =
            uint8_t(127 + 90 * std::sin(x * 0.01 * (c + 1) + y * 0.013) + 30 * std::cos(y * 0.05 - x * 0.02 * c));
  return cache[kind] = BuildJpeg(s, samples);
}

void BM_JpegLoadImageStream(benchmark::State& state) {
  const std::string& file = Jpeg(int(state.range(0)));
  const THtmlScreen screen = MakeHtmlScreen(32);
  double px = 0;
  for (auto _ : state) {
    uint8_t transp = NotTransp;
    auto img = LoadImageStream(file, transp, screen);
    // The rate counts the pixels actually decoded, read from the bitmap.
    px = double(img->Bitmap.Width()) * img->Bitmap.Height();
    benchmark::DoNotOptimize(img->Bitmap.Bits().data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(px * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// mgr comes first, so the pointer libjpeg keeps to it can be cast back to TErr to reach jump.
struct TErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Replaces libjpeg's default error exit so that an error jumps back to the setjmp instead of
// ending the process.
void BenchErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TErr*>(info->err)->jump, 1); }

void BM_JpegLibjpeg(benchmark::State& state) {
  const std::string& file = Jpeg(int(state.range(0)));
  double px = 0;
  for (auto _ : state) {
    jpeg_decompress_struct d;
    TErr e;
    d.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = BenchErrorExit;
    // setjmp returns nonzero only after such a jump; the run then stops and reports the error.
    if (setjmp(e.jump)) {
      state.SkipWithError("libjpeg failed");
      break;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.data()), (unsigned long)file.size());
    jpeg_read_header(&d, TRUE);
    // BGR, three bytes per pixel with no row padding, which is why the stride is just width times
    // three.
    d.out_color_space = JCS_EXT_BGR;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * 3;
    std::unique_ptr<uint8_t[]> out(new uint8_t[stride * d.output_height]);
    // Decodes one scanline per call straight into its row of the output buffer.
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.get() + size_t(d.output_scanline) * stride;
      jpeg_read_scanlines(&d, &row, 1);
    }
    px = double(d.output_width) * d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.get());
  }
  state.counters["Mpx/s"] = benchmark::Counter(px * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// 0: 640 x 480 baseline; 1: 3000 x 2000 baseline; 2: 3000 x 2000 progressive.
BENCHMARK(BM_JpegLoadImageStream)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
