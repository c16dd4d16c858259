// Colour reduction speed in pixels per second: Floyd-Steinberg against the
// plain nearest-colour look-up (the floor) on a photograph-like 1024 x 768
// picture, the worst case of a picture that touches all 32,768 cache slots,
// the colour cube, and the octree palette.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "html/DitherUnit.h"

namespace sievra {
namespace {

TDIBImage Photo(int w, int h) {
  TDIBImage img(w, h, 24);
  uint32_t s = 7;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = img.ScanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        s = s * 1664525u + 1013904223u;
        double v = 127 + 60 * std::sin(x * 0.013 * (c + 1) + y * 0.007) + 50 * std::cos(y * 0.011 * (c + 2)) +
                   int(s >> 29) - 4;
        *p++ = static_cast<uint8_t>(std::clamp(int(v), 0, 255));
      }
  }
  return img;
}

// Every 5-5-5 colour once: each pixel misses the look-up cache.
TDIBImage AllSlots() {
  TDIBImage img(256, 128, 24);
  for (int i = 0; i < 32768; ++i) {
    uint8_t* p = img.ScanLine(i / 256) + 3 * (i % 256);
    p[2] = static_cast<uint8_t>((i & 31) << 3);
    p[1] = static_cast<uint8_t>(((i >> 5) & 31) << 3);
    p[0] = static_cast<uint8_t>((i >> 10) << 3);
  }
  return img;
}

// A 256-entry palette like the engine's shared one: the 20 static colours, a
// six-level cube and greys.
TPalette SharedLike() {
  TPalette p(256);
  const TPalette& sys = DefaultPalette20();
  for (int i = 0; i < 10; ++i) {
    p[i] = sys[i];
    p[246 + i] = sys[10 + i];
  }
  const uint8_t levels[6] = {55, 115, 165, 205, 235, 255};
  int n = 10;
  for (int b = 0; b < 6; ++b)
    for (int g = 0; g < 6; ++g)
      for (int r = 0; r < 6; ++r)
        if (n < 225 && !(r == 5 && g == 5 && b == 5)) p[n++] = {levels[r], levels[g], levels[b], 0};
  for (int i = 1; n < 246; ++i) {
    uint8_t v = static_cast<uint8_t>(std::min(255, 130 + 5 * i));
    p[n++] = {v, v, v, 0};
  }
  return p;
}

void Reduce(benchmark::State& state, const TDIBImage& img, int mode, int dither) {
  static const TPalette shared = SharedLike();
  for (auto _ : state) {
    TDIBImage out = MakeReducedBitmap(img, mode, dither, shared);
    benchmark::DoNotOptimize(out.Bits().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * img.Width() * img.Height());
}

void BM_Photo(benchmark::State& state, int mode, int dither) {
  static const TDIBImage photo = Photo(1024, 768);
  Reduce(state, photo, mode, dither);
}

void BM_AllSlots(benchmark::State& state, int mode, int dither) {
  static const TDIBImage slots = AllSlots();
  Reduce(state, slots, mode, dither);
}

BENCHMARK_CAPTURE(BM_Photo, shared_palette_floyd_steinberg, 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Photo, shared_palette_nearest, 4, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Photo, static20_floyd_steinberg, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Photo, cube216_floyd_steinberg, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Photo, octree_floyd_steinberg, 5, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AllSlots, shared_palette_floyd_steinberg, 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AllSlots, shared_palette_nearest, 4, 0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
