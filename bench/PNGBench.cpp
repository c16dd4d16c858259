// PNG decoding speed: TPNGImage side by side with libpng 1.6 and libspng
// (comparison only; never linked into the product) on the same files, and
// zlib's inflate of the same image data alone, the floor every decoder stands
// on. Figures are MB/s of decoded image data (width x height x bytes per
// pixel), the same count for every decoder.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "html/PNGImage.h"

namespace sievra {
namespace {

// pixelBytes is the size of the decoded rows, without PNG filter bytes; rawSize includes them.
// This makes pixelBytes the same count for every decoder.
struct TImage {
  std::string file;     // the PNG file
  std::string idat;     // its merged image data (zlib stream)
  size_t rawSize = 0;   // inflated size, filter bytes included
  size_t pixelBytes = 0;
  int colorType = 0, depth = 8;
  bool interlaced = false;
};

// libpng writes the files, with its default filter choice and compression.
void WriteToString(png_structp png, png_bytep data, png_size_t n) {
  // The io pointer is the std::string that EncodeWithLibpng passes to png_set_write_fn.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// The output goes to memory, so a flush has nothing to do.
void FlushNothing(png_structp) {}

// A picture with smooth gradients and a little noise, like a photograph.
std::vector<uint8_t> Picture(int w, int h, int channels, int bytesPerSample, uint32_t seed) {
  // Each sample advances a linear congruential state. The value is a sine plus a cosine around
  // 127, plus noise from the top three bits minus 4, so -4 to 3. It is clamped to 0 to 255. For
  // example, at x = y = 0 and channel 0 the value is 177 plus noise, so 173 to 180. 16-bit samples
  // put the smooth value in the high byte and random bits in the low byte.
  std::vector<uint8_t> px(size_t(w) * h * channels * bytesPerSample);
  uint32_t s = seed;
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        s = s * 1664525u + 1013904223u;
        double v = 127 + 60 * std::sin(x * 0.013 * (c + 1) + y * 0.007) + 50 * std::cos(y * 0.011 * (c + 2) - x * 0.004) +
                   int(s >> 29) - 4;
        int iv = std::clamp(int(v), 0, 255);
        if (bytesPerSample == 2) {
          px[i++] = static_cast<uint8_t>(iv);
          px[i++] = static_cast<uint8_t>(s >> 16);
        } else {
          px[i++] = static_cast<uint8_t>(iv);
        }
      }
  return px;
}

std::string EncodeWithLibpng(int w, int h, int colorType, int depth, bool interlace, const std::vector<uint8_t>& px) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error jumps back here and aborts, since these files must be written.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, WriteToString, FlushNothing);
  png_set_IHDR(png, info, w, h, depth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette is built only for palette images; the others leave it unused.
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    png_set_PLTE(png, info, palette.data(), 256);
  }
  png_write_info(png, info);
  const int channels = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
  // Row bytes follow the colour type's channel count. For example, rgb16 at width 1024 gives 1024
  // x 3 x 16 / 8 = 6,144.
  const size_t row = size_t(w) * channels * depth / 8;
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(px.data() + y * row);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TImage Describe(std::string file) {
  TImage img;
  img.file = std::move(file);
  const auto* p = reinterpret_cast<const uint8_t*>(img.file.data());
  auto be32 = [](const uint8_t* q) { return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]; };
  // The IHDR fields are read at fixed offsets: 8 bytes of signature plus the chunk's 4-byte length
  // and 4-byte type put the width at 16. Height is at 20, depth at 24, colour type at 25 and
  // interlace at 28. PNG requires IHDR to be the first chunk.
  uint32_t w = be32(p + 16), h = be32(p + 20);
  img.depth = p[24];
  img.colorType = p[25];
  img.interlaced = p[28] == 1;
  const int channels = img.colorType == 2 ? 3 : img.colorType == 6 ? 4 : img.colorType == 4 ? 2 : 1;
  // Bits per row are rounded up to whole bytes. For example, a 1-bit grey image 10 pixels wide
  // takes 2 bytes per row.
  img.pixelBytes = (size_t(w) * channels * img.depth + 7) / 8 * h;
  // Each chunk takes 12 bytes of length, type and CRC plus its data. All IDAT data is joined into
  // one zlib stream. The walk stops when fewer than 12 bytes remain.
  for (size_t pos = 8; pos + 12 <= img.file.size();) {
    uint32_t len = be32(p + pos);
    if (std::memcmp(p + pos + 4, "IDAT", 4) == 0) img.idat.append(img.file, pos + 8, len);
    pos += 12 + len;
  }
  // The inflated size, for the zlib floor.
  std::vector<uint8_t> buf(img.pixelBytes * 2 + 4096 * 8);
  uLongf n = buf.size();
  uncompress(buf.data(), &n, reinterpret_cast<const Bytef*>(img.idat.data()), img.idat.size());
  img.rawSize = n;
  return img;
}

const std::map<std::string, TImage>& Images() {
  // The images are built once, on first use; the encoding is not part of any timing. For example,
  // rgb8 at 1024 x 768 gives 2,359,296 pixel bytes.
  static const std::map<std::string, TImage> images = [] {
    std::map<std::string, TImage> m;
    const int W = 1024, H = 768;
    m["rgb8"] = Describe(EncodeWithLibpng(W, H, 2, 8, false, Picture(W, H, 3, 1, 1)));
    m["rgba8"] = Describe(EncodeWithLibpng(W, H, 6, 8, false, Picture(W, H, 4, 1, 2)));
    m["rgb16"] = Describe(EncodeWithLibpng(W, H, 2, 16, false, Picture(W, H, 3, 2, 3)));
    m["grey8"] = Describe(EncodeWithLibpng(W, H, 0, 8, false, Picture(W, H, 1, 1, 4)));
    m["palette8"] = Describe(EncodeWithLibpng(W, H, 3, 8, false, Picture(W, H, 1, 1, 5)));
    m["rgb8-adam7"] = Describe(EncodeWithLibpng(W, H, 2, 8, true, Picture(W, H, 3, 1, 6)));
    return m;
  }();
  return images;
}

// PngSuite's small files, one after another.
const std::vector<TImage>& Suite() {
  static const std::vector<TImage> suite = [] {
    std::vector<TImage> v;
    // SIEVRA_CACHE is used when set and non-empty; otherwise a fixed default path. Files that
    // can't be read are skipped, and a missing folder leaves the suite empty.
    const char* cache = std::getenv("SIEVRA_CACHE");
    std::string folder = std::string(cache && *cache ? cache : "/work/main/.cache") + "/pngsuite";
    for (const std::string& name : ListFiles(folder, "*.png")) {
      std::string data;
      if (ReadFileBytes(JoinPath(folder, name), data)) v.push_back(Describe(std::move(data)));
    }
    return v;
  }();
  return suite;
}

// ---- the decoders ----

void DecodeSievra(const TImage& img) {
  // A new TPNGImage is made per decode, so its allocations are part of each measurement.
  // DoNotOptimize keeps the decoded bits in use, so the decode can't be optimised away.
  TPNGImage png;
  png.LoadFromStream(img.file);
  benchmark::DoNotOptimize(png.Bitmap().Bits().data());
}

struct TMemReader {
  const std::string* data;
  size_t pos;
};
void ReadMem(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<TMemReader*>(png_get_io_ptr(png));
  // A read past the end calls png_error, which jumps back to DecodeLibpng's setjmp and aborts.
  if (r->pos + n > r->data->size()) png_error(png, "short");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

// libpng giving the same rows TPNGImage makes: blue-green-red with the alpha
// and the low bytes dropped, palette and grey samples as they are.
void DecodeLibpng(const TImage& img, std::vector<uint8_t>& buf) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TMemReader r{&img.file, 0};
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &r, ReadMem);
  png_read_info(png, info);
  // The transforms must be set before png_read_update_info, so that png_get_rowbytes reports the
  // row size after them. Interlace handling lets one png_read_image call assemble all seven
  // passes.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (img.colorType == 2 || img.colorType == 6) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row = png_get_rowbytes(png, info);
  const uint32_t h = png_get_image_height(png, info);
  // buf is reused across iterations, so after the first decode of the largest image the resize
  // usually reallocates nothing.
  buf.resize(row * h);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = buf.data() + y * row;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  benchmark::DoNotOptimize(buf.data());
}

// libspng: 8-bit RGB for colour images, the file's own format otherwise.
void DecodeSpng(const TImage& img, std::vector<uint8_t>& buf) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, img.file.data(), img.file.size());
  // Colour images are asked for as 8-bit RGB, while grey and palette images keep the file's own
  // format, as the other decoders give them.
  int fmt = (img.colorType == 2 || img.colorType == 6) ? SPNG_FMT_RGB8 : SPNG_FMT_PNG;
  size_t size = 0;
  if (spng_decoded_image_size(ctx, fmt, &size)) std::abort();
  buf.resize(size);
  if (spng_decode_image(ctx, buf.data(), size, fmt, 0)) std::abort();
  spng_ctx_free(ctx);
  benchmark::DoNotOptimize(buf.data());
}

void InflateOnly(const TImage& img, std::vector<uint8_t>& buf) {
  // One inflate call with Z_FINISH into a buffer of exactly rawSize measures decompression alone,
  // with no unfiltering.
  buf.resize(img.rawSize);
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(img.idat.data()));
  zs.avail_in = static_cast<uInt>(img.idat.size());
  zs.next_out = buf.data();
  zs.avail_out = static_cast<uInt>(buf.size());
  inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  benchmark::DoNotOptimize(buf.data());
}

enum TDecoder { kSievra, kLibpng, kSpng, kInflate };

void Run(benchmark::State& state, const std::vector<const TImage*>& images, TDecoder which) {
  std::vector<uint8_t> buf;
  // bytes sums pixelBytes, so MB/s counts the same amount for every decoder; file_kB reports the
  // compressed size alongside.
  size_t bytes = 0, fileBytes = 0;
  for (const TImage* img : images) {
    bytes += img->pixelBytes;
    fileBytes += img->file.size();
  }
  for (auto _ : state) {
    for (const TImage* img : images) {
      switch (which) {
        case kSievra: DecodeSievra(*img); break;
        case kLibpng: DecodeLibpng(*img, buf); break;
        case kSpng: DecodeSpng(*img, buf); break;
        case kInflate: InflateOnly(*img, buf); break;
      }
    }
  }
  // Bytes processed is iterations times the image bytes of one pass over all the images.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["file_kB"] = double(fileBytes) / 1024;
}

void BM_Image(benchmark::State& state, std::string name, TDecoder which) {
  // at() finds each name, because every entry of kNames is a key that Images builds.
  Run(state, {&Images().at(name)}, which);
}

void BM_Suite(benchmark::State& state, TDecoder which) {
  std::vector<const TImage*> v;
  for (const TImage& i : Suite()) v.push_back(&i);
  if (v.empty()) {
    state.SkipWithError("PngSuite not found (run tools/setup)");
    return;
  }
  Run(state, v, which);
}

const char* const kNames[] = {"rgb8", "rgba8", "rgb16", "grey8", "palette8", "rgb8-adam7"};
const struct {
  const char* label;
  TDecoder which;
} kDecoders[] = {{"sievra", kSievra}, {"libpng", kLibpng}, {"libspng", kSpng}, {"zlib_inflate_only", kInflate}};

// Each image is paired with each decoder under names such as png_decode/rgb8/libpng. Large images
// report in milliseconds and the suite in microseconds.
int Register() {
  for (const char* name : kNames)
    for (auto d : kDecoders)
      benchmark::RegisterBenchmark((std::string("png_decode/") + name + "/" + d.label).c_str(), BM_Image,
                                   std::string(name), d.which)
          ->Unit(benchmark::kMillisecond);
  for (auto d : kDecoders)
    benchmark::RegisterBenchmark((std::string("png_decode/pngsuite/") + d.label).c_str(), BM_Suite, d.which)
        ->Unit(benchmark::kMicrosecond);
  return 0;
}
// Initialising this constant runs Register before main, so every benchmark is registered when
// BENCHMARK_MAIN starts.
const int registered = Register();

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
