/*
 * Checks the PNG handler by reducing each decoded bitmap to a TCanonical (size, bits per pixel and
 * RGB of every pixel) and comparing CRC-32 checksums of those. Test images come from the PngSuite
 * folder plus ones generated by the test-support builders. When SIEVRA_LIBPNG_ORACLE is defined,
 * libpng decodes the same bytes and its pixels are the expected ones. Otherwise the checksums
 * recorded in the fixture file are expected, and SIEVRA_WRITE_FIXTURES rewrites that file instead
 * of comparing. The other tests splice signatures, chunks and zlib streams by hand to check error
 * messages, palette expansion, gamma, tRNS, the chunk list, saving and the CRC.
 */
#include "html/PNGImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "rtl/SysUtils.h"
#include "tests/html/PngTestSupport.h"
#include "tests/support/TestSupport.h"

#if defined(SIEVRA_LIBPNG_ORACLE)
#include <png.h>
#include <csetjmp>
#endif

using namespace sievra;
using namespace sievra::test;

namespace {

// Builds the exact text an EPNGImageException carries: the handler's title, a blank line, then the
// string loaded for the message id. Tests compare e.what() against the whole of it.
std::string ErrorText(TMsgId id) {
  return "Portable Network Graphics format handler error\r\n\r\n" + LoadStr(id);
}

// What a decoded image shows: size, bits per pixel and every pixel's colour.
struct TCanonical {
  int Width = 0, Height = 0, Bits = 0;
  std::vector<TColor> Pixels;
  // Hashes the header as "W H Bits;" followed by three bytes per pixel in red, green, blue order,
  // so anything else held in a TColor does not affect the sum. Example: a 1 x 1 24-bit red image
  // hashes "1 1 24;" then FF 00 00.
  uint32_t Checksum() const {
    std::string s = Format("%d %d %d;", Width, Height, Bits);
    for (TColor c : Pixels) {
      s.push_back(static_cast<char>(ColorRed(c)));
      s.push_back(static_cast<char>(ColorGreen(c)));
      s.push_back(static_cast<char>(ColorBlue(c)));
    }
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  }
};

// Pixels are taken row by row, top to bottom, so index i is pixel (i % Width, i / Width), as the
// mismatch message in DecodesLikeLibpng assumes.
TCanonical CanonicalOf(const TDIBImage& bmp) {
  TCanonical c;
  c.Width = bmp.Width();
  c.Height = bmp.Height();
  c.Bits = bmp.BitsPerPixel();
  for (int y = 0; y < c.Height; ++y)
    for (int x = 0; x < c.Width; ++x) c.Pixels.push_back(bmp.Pixel(x, y));
  return c;
}

#if defined(SIEVRA_LIBPNG_ORACLE)
// The displayed sample for a gAMA value, straight from the formula.
uint8_t GammaCorrect(uint32_t gamma, int v) {
  // A gamma of 0 means no gAMA value, so the sample is shown unchanged. Otherwise the exponent is
  // 1 / (gamma / 100000 * 2.2). Example: gamma 100000 and v = 128 give 255 * (128/255)^(1/2.2),
  // about 186; gamma 45455 gives an exponent of almost exactly 1.
  if (!gamma) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(std::nearbyint(255.0 * std::pow(v / 255.0, 1.0 / (gamma / 100000.0 * 2.2))));
}

// libpng as the oracle: raw samples (only the interlacing undone), turned
// into the colours the decoder must show.
struct TReadState {
  const std::string* data;
  size_t pos;
};

// libpng read callback over the in-memory file. A read past the end calls png_error, which jumps
// back to the setjmp in DecodeWithLibpng.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* st = static_cast<TReadState*>(png_get_io_ptr(png));
  if (st->pos + n > st->data->size()) png_error(png, "read past end");
  std::memcpy(out, st->data->data() + st->pos, n);
  st->pos += n;
}

bool DecodeWithLibpng(const std::string& data, TCanonical& out, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TReadState st{&data, 0};
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> pointers;
  // Any libpng error raised later in this function returns here. The structures are freed and
  // failure is reported instead of crashing the test.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "libpng failed";
    return false;
  }
  png_set_read_fn(png, &st, ReadFromMemory);
  // Benign errors are only warnings, and the user limits are raised, so libpng's own size limits
  // do not reject the wide generated images.
  png_set_benign_errors(png, 1);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), ct = png_get_color_type(png, info);
  png_fixed_point gammaFixed = 0;
  // gAMA is read in fixed point, the value times 100000, which is the scale GammaCorrect expects.
  // Without a gAMA chunk it stays 0.
  uint32_t gamma = png_get_gAMA_fixed(png, info, &gammaFixed) ? static_cast<uint32_t>(gammaFixed) : 0;
  png_colorp pltePtr = nullptr;
  int plteCount = 0;
  png_get_PLTE(png, info, &pltePtr, &plteCount);
  // The palette is copied because its pointer belongs to the info struct, which
  // png_destroy_read_struct frees below.
  std::vector<png_color> plte(pltePtr, pltePtr + plteCount);
  // Only deinterlacing is asked for, so each row is a full image row of raw samples still packed
  // at the file's bit depth.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  rows.assign(h, std::vector<uint8_t>(rowBytes));
  for (auto& r : rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);

  // Samples per pixel by colour type: 2 (RGB) has 3, 4 (grey and alpha) has 2, 6 (RGBA) has 4, and
  // grey and palette images have 1. Alpha only widens the stride; it is never read.
  const int channels = ct == 2 ? 3 : ct == 4 ? 2 : ct == 6 ? 4 : 1;
  // Returns sample c of pixel x. 16-bit samples are big-endian pairs. Depths below 8 are packed
  // most significant bit first. Example: depth 2 and sample index 5 give bit 10, so byte 1,
  // shifted right by 8 - 2 - 2 = 4 and masked with 3.
  auto sample = [&](const std::vector<uint8_t>& r, uint32_t x, int c) -> int {
    size_t i = size_t(x) * channels + c;
    if (depth == 16) return r[2 * i] << 8 | r[2 * i + 1];
    if (depth == 8) return r[i];
    size_t bit = i * depth;
    return (r[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
  };
  out = {};
  out.Width = static_cast<int>(w);
  out.Height = static_cast<int>(h);
  // The bitmap depth the decoder must choose: 24 for RGB and RGBA, 1 for 1-bit, 4 for 2- and
  // 4-bit, and 8 for 8- and 16-bit grey or palette images.
  out.Bits = (ct == 2 || ct == 6) ? 24 : depth == 1 ? 1 : depth <= 4 ? 4 : 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto& r = rows[y];
      // 16-bit samples are shown by their high byte only.
      auto hi = [&](int v) { return depth == 16 ? v >> 8 : v; };
      if (ct == 2 || ct == 6) {
        out.Pixels.push_back(RGBColor(GammaCorrect(gamma, hi(sample(r, x, 0))), GammaCorrect(gamma, hi(sample(r, x, 1))),
                                      GammaCorrect(gamma, hi(sample(r, x, 2)))));
      } else if (ct == 3) {
        int i = sample(r, x, 0);
        // An index beyond the PLTE entries shows black, which the short-palette cases rely on.
        out.Pixels.push_back(i < plteCount ? RGBColor(GammaCorrect(gamma, plte[i].red), GammaCorrect(gamma, plte[i].green),
                                                      GammaCorrect(gamma, plte[i].blue))
                                           : 0);
      } else {
        // Grey levels are spread over 0..255 with rounding. Example: depth 2 gives n = 4, so level
        // 1 becomes (255 + 1) / 3 = 85. 16-bit grey has already been cut to its high byte, hence
        // 256 levels.
        int n = depth == 16 ? 256 : 1 << depth;
        int i = hi(sample(r, x, 0));
        uint8_t v = GammaCorrect(gamma, (i * 255 + (n - 1) / 2) / (n - 1));
        out.Pixels.push_back(RGBColor(v, v, v));
      }
    }
  return true;
}
#endif

// Small images PngSuite lacks: every legal type and depth at odd sizes, both
// interlace methods, gamma, short palettes, split image data.
std::vector<std::pair<std::string, std::string>> GeneratedCases() {
  // 15 legal type and depth pairs times 4 sizes times 2 interlace settings give the 120 cases
  // counted in DecodesLikeLibpng. Each gets its own seed, so no two images share samples.
  std::vector<std::pair<std::string, std::string>> cases;
  const std::pair<int, int> kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                       {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 5}, {9, 9}, {17, 3}};
  uint32_t seed = 1;
  for (auto [ct, depth] : kinds)
    for (auto [w, h] : sizes)
      for (int il = 0; il < 2; ++il) {
        TSampleImage img = MakeSamples(w, h, ct, depth, seed++);
        TPngOptions o;
        o.Interlace = il == 1;
        // Palette images get a full palette of 2^depth entries here; the short palettes are in the
        // extras below.
        if (ct == 3) o.Palette = MakePalette(1 << depth, seed);
        // Names such as "gen-c3d4-9x9-i1" identify the case in traces and key its line in the
        // fixture file.
        cases.emplace_back(Format("gen-c%dd%d-%ux%u-i%d", ct, depth, w, h, il), BuildPng(img, o));
      }
  // palette is the number of PLTE entries, with 0 meaning none. indexLimit goes to MakeSamples.
  // split goes to SplitIDAT.
  struct Extra {
    const char* name;
    int ct, depth;
    uint32_t w, h;
    bool il;
    uint32_t gamma;
    int palette, indexLimit;
    size_t split;
  };
  const Extra extras[] = {
      {"gen-gamma-linear-rgb", 2, 8, 9, 7, false, 100000, 0, 256, 0},
      {"gen-gamma-dark-rgba16", 6, 16, 9, 7, true, 30000, 0, 256, 0},
      {"gen-gamma-grey4", 0, 4, 11, 3, false, 100000, 0, 256, 0},
      {"gen-gamma-palette", 3, 8, 8, 8, false, 100000, 256, 256, 0},
      {"gen-short-palette-8", 3, 8, 16, 16, false, 0, 10, 256, 0},
      {"gen-short-palette-2", 3, 2, 13, 5, true, 0, 3, 4, 0},
      {"gen-short-palette-4", 3, 4, 7, 9, false, 0, 5, 16, 0},
      {"gen-split-idat-1", 2, 8, 33, 33, false, 0, 0, 256, 1},
      {"gen-split-idat-100", 0, 16, 33, 33, true, 0, 0, 256, 100},
      {"gen-wide-rgba16", 6, 16, 300, 200, false, 0, 0, 256, 0},
      {"gen-wide-rgb-adam7", 2, 8, 257, 131, true, 0, 0, 256, 4096},
      {"gen-wide-grey1", 0, 1, 1001, 90, false, 0, 0, 256, 0},
      {"gen-wide-grey2-adam7", 0, 2, 999, 67, true, 0, 0, 256, 0},
  };
  for (const Extra& e : extras) {
    TSampleImage img = MakeSamples(e.w, e.h, e.ct, e.depth, seed++, e.indexLimit);
    TPngOptions o;
    o.Interlace = e.il;
    o.Gamma = e.gamma;
    if (e.palette) o.Palette = MakePalette(e.palette, seed);
    o.SplitIDAT = e.split;
    cases.emplace_back(e.name, BuildPng(img, o));
  }
  return cases;
}

// PngSuite files that cannot be read are skipped silently; the size assertion in DecodesLikeLibpng
// is what reports a missing folder.
std::vector<std::pair<std::string, std::string>> AllImages() {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string& name : PngSuiteFiles()) {
    std::string data;
    if (ReadFileBytes(JoinPath(PngSuiteFolder(), name), data)) all.emplace_back(name, data);
  }
  for (auto& c : GeneratedCases()) all.push_back(std::move(c));
  return all;
}

std::string FixturePath() { return JoinPath(SourceFolder(), "tests/html/fixtures/png-pixels.txt"); }

// The result of the read is not checked. Whatever text is read is parsed as whitespace-separated
// name and checksum pairs, and a repeated name keeps its last checksum.
std::map<std::string, std::string> ReadFixture() {
  std::map<std::string, std::string> m;
  std::string text;
  ReadFileBytes(FixturePath(), text);
  std::istringstream in(text);
  std::string name, sum;
  while (in >> name >> sum) m[name] = sum;
  return m;
}

// Lets any exception from LoadFromStream escape to the caller.
TCanonical Decode(const std::string& data) {
  TPNGImage img;
  img.LoadFromStream(data);
  return CanonicalOf(img.Bitmap());
}

}  // namespace

// Every PngSuite image and every generated one decodes to the pixels libpng
// gives (natively), or to the checksums recorded from that comparison.
TEST(PNGImage, DecodesLikeLibpng) {
  const auto images = AllImages();
  // At least the 51 PngSuite files read plus the 120 type, depth, size and interlace cases.
  ASSERT_GE(images.size(), 51u + 120u) << "PngSuite missing from " << PngSuiteFolder() << " (run tools/setup)";
  const auto fixture = ReadFixture();
  std::string record;
  for (const auto& [name, data] : images) {
    SCOPED_TRACE(name);
    TCanonical got;
    try {
      got = Decode(data);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "decode failed: " << e.what();
      continue;
    }
    // With the oracle, this sum is replaced by libpng's. The recorded fixture therefore always
    // describes libpng's pixels, and builds without libpng check against it.
    uint32_t sum = got.Checksum();
#if defined(SIEVRA_LIBPNG_ORACLE)
    TCanonical want;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(data, want, error)) << error;
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Bits, want.Bits);
    size_t bad = 0;
    // Counts every differing pixel, but bad++ == 0 holds only for the first, so just one pixel is
    // reported.
    for (size_t i = 0; i < want.Pixels.size(); ++i)
      if (got.Pixels[i] != want.Pixels[i] && bad++ == 0)
        ADD_FAILURE() << "first differing pixel " << i % want.Width << "," << i / want.Width << ": got " << std::hex
                      << got.Pixels[i] << " want " << want.Pixels[i];
    EXPECT_EQ(bad, 0u);
    sum = want.Checksum();
#endif
    // The checksum as 8 hex digits, the same form the fixture stores.
    std::string hex = IntToHex(sum, 8);
    record += name + " " + hex + "\n";
    auto it = fixture.find(name);
    // While fixtures are being written, nothing is compared. Otherwise every image needs a
    // recorded line. An ASSERT failing inside the loop ends the test before the file is written.
    if (!std::getenv("SIEVRA_WRITE_FIXTURES")) {
      ASSERT_NE(it, fixture.end()) << "no recorded checksum; run natively with SIEVRA_WRITE_FIXTURES=1";
      EXPECT_EQ(it->second, hex);
    }
  }
  if (std::getenv("SIEVRA_WRITE_FIXTURES")) {
    ASSERT_TRUE(WriteFileBytes(FixturePath(), record));
  }
}

// Damaged and hostile files fail with the handler's own message; harmless
// oddities still load.
TEST(PNGImage, RejectsBrokenFiles) {
  // A 5 x 4 8-bit RGB image: 15 sample bytes plus one filter byte give 16 bytes per row, which is
  // why rawShort drops 16 bytes.
  const TSampleImage rgb = MakeSamples(5, 4, 2, 8, 7);
  const std::string good = BuildPng(rgb, {});
  const std::string sig = PngSignature();
  const std::string idat = PngChunk("IDAT", Deflate(FilteredImageData(rgb, false)));
  const std::string iend = PngChunk("IEND", "");
  auto withHeader = [&](const std::string& ihdrData, const std::string& rest) {
    return sig + PngChunk("IHDR", ihdrData) + rest;
  };
  auto ihdr = [&](uint32_t w, uint32_t h, int depth, int ct, int il) { return PngIHDRData(w, h, depth, ct, il); };
  // Copies good with the single byte at offset at replaced.
  auto patched = [&](size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  std::string rawFilter5 = FilteredImageData(rgb, false);
  // Byte 0 of filtered data is the first row's filter type. Types 0 to 4 are defined, so 5 must be
  // rejected.
  rawFilter5[0] = 5;
  std::string zfull = Deflate(FilteredImageData(rgb, false));
  std::string rawShort = FilteredImageData(rgb, false);
  rawShort.resize(rawShort.size() - 16);  // the last row is missing
  std::string idatOk = PngChunk("IDAT", zfull);
  // A chunk header whose length, 0x80000000, is above the 2^31 - 1 that a PNG chunk length may be.
  std::string bigLength = BE32Bytes(0x80000000u) + "tEXt" + std::string(16, 'x');
  // The same image data behind a zlib header that asks for a preset dictionary.
  std::string zdict = "\x78\xBB" + BE32Bytes(adler32(1, reinterpret_cast<const Bytef*>("dict"), 4)) + zfull.substr(2);
  // tRNS on the colour types it gives nothing to.
  const TSampleImage grey = MakeSamples(5, 4, 0, 8, 7), rgba = MakeSamples(5, 4, 6, 8, 7);
  // The last argument, 6, matches the 6-entry palette given to withPalette.
  const TSampleImage indexed = MakeSamples(5, 4, 3, 4, 7, 6);
  TPngOptions plain, withPalette;
  withPalette.Palette = MakePalette(6, 3);
  // Takes the options by value, so plain and withPalette stay without tRNS for the comparison
  // files.
  auto withTRNS = [](TPngOptions o, const std::string& trns) {
    o.Transparency = trns;
    return o;
  };

  struct Case {
    const char* name;
    std::string data;
    int want;               // message id, or -1 for "loads"
    std::string like = {};  // what a loading file shows; empty: the good file
  };
  // Offsets into good: 8 + 8 + 13 is the first CRC byte of IHDR (signature, length and type, 13
  // data bytes). good.size() - 12 is where the 12-byte IEND starts, so one byte before it is the
  // last byte of IDAT's CRC. Cutting 13 bytes removes IEND plus that byte, leaving IDAT's length
  // pointing past the end. The pixel-cap case asks for 65536 * 257 = 16,842,752 pixels.
  const Case cases[] = {
      {"empty", "", sPNGInvalidHeader},
      {"seven signature bytes", sig.substr(0, 7), sPNGInvalidHeader},
      {"first signature byte", patched(0, '\x88'), sPNGInvalidHeader},
      {"signature letter case", patched(2, 'n'), sPNGInvalidHeader},
      {"signature end-of-file byte", patched(6, ' '), sPNGInvalidHeader},
      {"signature CR LF made LF", sig.substr(0, 4) + "\n" + good.substr(6), sPNGInvalidHeader},
      {"signature LF made CR LF", sig.substr(0, 7) + "\r\n" + good.substr(8), sPNGInvalidHeader},
      {"signature only", sig, sPNGIHDRNotFirst},
      {"IHDR CRC", patched(8 + 8 + 13, '\x55'), sPNGCorruptedData},
      {"IDAT CRC", patched(good.size() - 12 - 1, '\x55'), sPNGCorruptedData},
      {"no IDAT", withHeader(ihdr(5, 4, 8, 2, 0), iend), sPNGNoImageData},
      {"gAMA before IHDR", sig + PngChunk("gAMA", BE32Bytes(45455)) + good.substr(8), sPNGIHDRNotFirst},
      {"unknown critical chunk", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("CRIT", "x") + idatOk + iend),
       sPNGUnknownCriticalChunk},
      {"colour type 1", withHeader(ihdr(5, 4, 8, 1, 0), idatOk + iend), sPNGUnknownColorType},
      {"colour type 9", withHeader(ihdr(5, 4, 8, 9, 0), idatOk + iend), sPNGUnknownColorType},
      {"depth 0", withHeader(ihdr(5, 4, 0, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"depth 3", withHeader(ihdr(5, 4, 3, 0, 0), idatOk + iend), sPNGCorruptedData},
      {"depth 99", withHeader(ihdr(5, 4, 99, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"palette depth 16", withHeader(ihdr(5, 4, 16, 3, 0), idatOk + iend), sPNGCorruptedData},
      {"RGB depth 4", withHeader(ihdr(5, 4, 4, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"grey alpha depth 2", withHeader(ihdr(5, 4, 2, 4, 0), idatOk + iend), sPNGCorruptedData},
      {"IHDR of 12 bytes", withHeader(ihdr(5, 4, 8, 2, 0).substr(0, 12), idatOk + iend), sPNGCorruptedData},
      {"IHDR of 14 bytes", withHeader(ihdr(5, 4, 8, 2, 0) + "x", idatOk + iend), sPNGCorruptedData},
      {"width 0", withHeader(ihdr(0, 4, 8, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"height 0", withHeader(ihdr(5, 0, 8, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"width 2^31", withHeader(ihdr(0x80000000u, 1, 8, 2, 0), idatOk + iend), sPNGCorruptedData},
      {"over the pixel cap", withHeader(ihdr(65536, 257, 1, 0, 0), idatOk + iend), sPNGCorruptedData},
      {"compression method 1", withHeader(ihdr(5, 4, 8, 2, 0).substr(0, 10) + std::string("\x01\x00\x00", 3), idatOk + iend),
       sPNGCorruptedData},
      {"filter method 1", withHeader(ihdr(5, 4, 8, 2, 0).substr(0, 10) + std::string("\x00\x01\x00", 3), idatOk + iend),
       sPNGCorruptedData},
      {"interlace method 2", withHeader(ihdr(5, 4, 8, 2, 2), idatOk + iend), sPNGUnknownInterlace},
      {"filter type 5", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", Deflate(rawFilter5)) + iend),
       sPNGUnknownFilter},
      {"palette image without PLTE", withHeader(ihdr(5, 4, 8, 3, 0), idatOk + iend), sPNGMissingPalette},
      {"PLTE of 7 bytes", withHeader(ihdr(5, 4, 8, 3, 0), PngChunk("PLTE", "1234567") + idatOk + iend),
       sPNGInvalidPalette},
      {"chunk length over 2^31-1", withHeader(ihdr(5, 4, 8, 2, 0), idatOk + bigLength), sPNGCorruptedData},
      {"chunk length past the end", good.substr(0, good.size() - 13), sPNGCorruptedData},
      {"a partial chunk header", good.substr(0, good.size() - 12) + std::string("\0\0\0\0IE", 6), sPNGCorruptedData},
      {"zlib stream cut short", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", zfull.substr(0, zfull.size() / 2)) + iend),
       sPNGCorruptedData},
      {"zlib header damaged", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", "\x12\x34" + zfull.substr(2)) + iend),
       sPNGCorruptedData},
      {"image data a row short", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", Deflate(rawShort)) + iend),
       sPNGCorruptedData},
      {"empty IDAT", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", "") + iend), sPNGCorruptedData},
      {"zlib preset dictionary", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", zdict) + iend), sPNGCorruptedData},
      // These load.
      {"unknown ancillary chunk", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("prVt", "data") + idatOk + iend), -1},
      {"no IEND", good.substr(0, good.size() - 12), -1},
      {"bytes after IEND", good + "garbage that is never read", -1},
      {"image data too long", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", Deflate(FilteredImageData(rgb, false) + std::string(1000, '\7'))) + iend), -1},
      {"IDAT parts apart", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", zfull.substr(0, 9)) + PngChunk("tEXt", "a") +
                                                             PngChunk("IDAT", zfull.substr(9)) + iend), -1},
      {"gAMA of 0", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("gAMA", BE32Bytes(0)) + idatOk + iend), -1},
      {"stored deflate blocks",
       withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", Deflate(FilteredImageData(rgb, false), 0)) + iend), -1},
      {"zero-length IDATs", withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("IDAT", "") + PngChunk("IDAT", zfull.substr(0, 9)) +
                                                             PngChunk("IDAT", "") + PngChunk("IDAT", zfull.substr(9)) +
                                                             PngChunk("IDAT", "") + iend), -1},
      // tRNS makes a transparent colour of RGB images only; elsewhere it is ignored.
      {"tRNS of an RGB image too short",
       withHeader(ihdr(5, 4, 8, 2, 0), PngChunk("tRNS", std::string("\0\1\0\2", 4)) + idatOk + iend), -1},
      {"tRNS on a grey image", BuildPng(grey, withTRNS(plain, std::string("\0\x10", 2))), -1, BuildPng(grey, plain)},
      {"tRNS on a palette image", BuildPng(indexed, withTRNS(withPalette, std::string("\0\x80\xFF", 3))), -1,
       BuildPng(indexed, withPalette)},
      {"tRNS on an RGBA image", BuildPng(rgba, withTRNS(plain, std::string("\0\1\0\2\0\3", 6))), -1, BuildPng(rgba, plain)},
  };
  // Cases that load must show these pixels unless they name their own comparison file in like.
  const TCanonical want = Decode(good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGImage img;
    if (c.want < 0) {
      EXPECT_NO_THROW(img.LoadFromStream(c.data));
      // Every case that loads must show the expected pixels and no transparency, including the RGB
      // image whose tRNS has 4 bytes instead of 6.
      EXPECT_EQ(CanonicalOf(img.Bitmap()).Checksum(), (c.like.empty() ? want : Decode(c.like)).Checksum());
      EXPECT_FALSE(img.Bitmap().Transparent);
      continue;
    }
    try {
      img.LoadFromStream(c.data);
      ADD_FAILURE() << "loaded";
    } catch (const EPNGImageException& e) {
      EXPECT_EQ(e.what(), ErrorText(static_cast<TMsgId>(c.want)));
      EXPECT_TRUE(img.Bitmap().Empty());
      EXPECT_EQ(img.Chunks().Count(), 0);
    }
  }
}

// A zlib stream that would inflate to 64 MB is read only as far as the image
// needs: the decoder never produces more than the rows it expects.
TEST(PNGImage, InflatesOnlyTheExpectedData) {
  // 16 x 16 8-bit grey: the real rows are followed by 64 MiB of zeros in one level-9 deflate
  // stream.
  const TSampleImage img = MakeSamples(16, 16, 0, 8, 3);
  std::string raw = FilteredImageData(img, false);
  std::string bomb = raw + std::string(64u << 20, '\0');
  std::string png = PngSignature() + PngChunk("IHDR", PngIHDRData(16, 16, 8, 0, 0)) +
                    PngChunk("IDAT", Deflate(bomb, 9)) + PngChunk("IEND", "");
  // Confirms the compressed file stays small, so the test exercises bounded inflation rather than
  // a large input.
  EXPECT_LT(png.size(), 200000u);
  TPNGImage a;
  ASSERT_NO_THROW(a.LoadFromStream(png));
  // The result must equal the same image built without the trailing data.
  EXPECT_EQ(CanonicalOf(a.Bitmap()).Checksum(), Decode(BuildPng(img, {})).Checksum());
}

TEST(PNGImage, PalettesByTypeAndDepth) {
  // 2-bit grey: a 4-bit bitmap whose 16 entries repeat 0, 85, 170, 255.
  TPNGImage grey2;
  grey2.LoadFromStream(BuildPng(MakeSamples(7, 3, 0, 2, 1), {}));
  ASSERT_EQ(grey2.Bitmap().BitsPerPixel(), 4);
  ASSERT_EQ(grey2.Bitmap().Palette.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const TPaletteEntry& e = grey2.Bitmap().Palette[i];
    EXPECT_EQ(e.Red, (i % 4) * 85);
    EXPECT_EQ(e.Green, e.Red);
    EXPECT_EQ(e.Flags, pcNoCollapse);
  }

  // A PLTE of 300 entries is cut to 256; a short one is padded with black.
  TSampleImage idx = MakeSamples(16, 16, 3, 8, 2);
  // Sample i of the first 256 is i, so pixel (15, 15) uses index 255 and pixel (i % 16, i / 16)
  // uses index i.
  for (int i = 0; i < 256; ++i) idx.Samples[i] = static_cast<uint16_t>(i);
  TPngOptions o;
  o.Palette = MakePalette(300, 5);
  TPNGImage big;
  ASSERT_NO_THROW(big.LoadFromStream(BuildPng(idx, o)));
  ASSERT_EQ(big.Bitmap().Palette.size(), 256u);
  EXPECT_EQ(big.Bitmap().Pixel(15, 15), RGBColor(o.Palette[255].R, o.Palette[255].G, o.Palette[255].B));
  // Only entries 0 and 1 remain, so indices 2 to 255 must come out black.
  o.Palette.resize(2);
  TPNGImage small;
  ASSERT_NO_THROW(small.LoadFromStream(BuildPng(idx, o)));
  EXPECT_EQ(small.Bitmap().Pixel(1, 0), RGBColor(o.Palette[1].R, o.Palette[1].G, o.Palette[1].B));
  for (int i = 2; i < 256; ++i) EXPECT_EQ(small.Bitmap().Pixel(i % 16, i / 16), 0u) << i;

  // 16-bit samples show their high bytes.
  TSampleImage wide = MakeSamples(2, 1, 2, 16, 9);
  // Two pixels of three 16-bit samples each, in R, G, B order. The high bytes give 12 34 56 and FF
  // 00 7F.
  wide.Samples = {0x12FF, 0x3400, 0x56AA, 0xFF01, 0x0080, 0x7F7F};
  TPNGImage w16;
  w16.LoadFromStream(BuildPng(wide, {}));
  EXPECT_EQ(w16.Bitmap().BitsPerPixel(), 24);
  EXPECT_EQ(w16.Bitmap().Pixel(0, 0), RGBColor(0x12, 0x34, 0x56));
  EXPECT_EQ(w16.Bitmap().Pixel(1, 0), RGBColor(0xFF, 0x00, 0x7F));
}

TEST(PNGImage, GammaTable) {
  TSampleImage grey = MakeSamples(3, 1, 0, 8, 1);
  grey.Samples = {0, 128, 255};
  TPngOptions o;
  o.Gamma = 100000;  // linear samples shown on a 2.2 screen: 128 -> 255 * (128/255)^(1/2.2)
  TPNGImage img;
  img.LoadFromStream(BuildPng(grey, o));
  // 0 and 255 are fixed points of any gamma exponent.
  EXPECT_EQ(img.Bitmap().Pixel(0, 0), 0u);
  EXPECT_EQ(img.Bitmap().Pixel(1, 0), RGBColor(186, 186, 186));
  EXPECT_EQ(img.Bitmap().Pixel(2, 0), RGBColor(255, 255, 255));
  o.Gamma = 45455;  // the usual 1/2.2 leaves samples as they are
  img.LoadFromStream(BuildPng(grey, o));
  EXPECT_EQ(img.Bitmap().Pixel(1, 0), RGBColor(128, 128, 128));
}

TEST(PNGImage, TransparencyOfRGBImages) {
  TSampleImage rgb16 = MakeSamples(4, 4, 2, 16, 4);
  TPngOptions o;
  // 16-bit tRNS samples 0x1234, 0x5678 and 0x9ABC: the transparent colour keeps their high bytes,
  // 12, 56 and 9A.
  o.Transparency = std::string("\x12\x34\x56\x78\x9A\xBC", 6);
  TPNGImage img;
  img.LoadFromStream(BuildPng(rgb16, o));
  EXPECT_TRUE(img.Bitmap().Transparent);
  EXPECT_EQ(img.GetTransparentColor(), RGBColor(0x12, 0x56, 0x9A));
  EXPECT_EQ(img.Bitmap().TransparentColor, RGBColor(0x12, 0x56, 0x9A));

  TSampleImage rgb8 = MakeSamples(4, 4, 2, 8, 4);
  // For an 8-bit image each tRNS sample still takes two bytes, and the low byte is the value.
  o.Transparency = std::string("\x00\x11\x00\x22\x00\x33", 6);
  img.LoadFromStream(BuildPng(rgb8, o));
  EXPECT_EQ(img.GetTransparentColor(), RGBColor(0x11, 0x22, 0x33));

  // A tIME chunk alone (it shares the tRNS class) is no transparency.
  TPngOptions t;
  t.BeforeIDAT = PngChunk("tIME", std::string("\x07\xD0\x01\x02\x03\x04\x05", 7));
  img.LoadFromStream(BuildPng(rgb8, t));
  EXPECT_FALSE(img.Bitmap().Transparent);
  // An RGB image without tRNS gives clNone, while a grey image below throws instead.
  EXPECT_EQ(img.GetTransparentColor(), clNone);

  // Other colour types have no transparent colour to give.
  img.LoadFromStream(BuildPng(MakeSamples(2, 2, 0, 8, 1), {}));
  try {
    img.GetTransparentColor();
    ADD_FAILURE() << "no error";
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.what(), ErrorText(sPNGNotRGB));
  }
}

TEST(PNGImage, KeepsChunksAndReportsProgress) {
  TSampleImage img = MakeSamples(9, 10, 2, 8, 2);
  TPngOptions o;
  o.Interlace = true;
  o.BeforeIDAT = PngChunk("tEXt", std::string("Title\0A picture", 15)) + PngChunk("zzZz", "kept");
  TPNGImage png;
  std::vector<int> percents;
  // Every progress call must say "Drawing..."; the percentages are collected to check their count
  // and order.
  png.OnProgress = [&](const std::string& text, int percent) {
    EXPECT_EQ(text, "Drawing...");
    percents.push_back(percent);
  };
  png.LoadFromStream(BuildPng(img, o));
  // Adam7 rows of a 9 x 10 image: 2 + 2 + 1 + 3 + 2 + 5 + 5.
  ASSERT_EQ(percents.size(), 20u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  const TChunkList& chunks = png.Chunks();
  ASSERT_EQ(chunks.Count(), 5);  // IHDR tEXt zzZz IDAT IEND
  auto* text = dynamic_cast<TChunkTEXT*>(chunks.Find(cttEXt));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Keyword, "Title");
  EXPECT_EQ(text->Text, "A picture");
  // Index 2 is the unknown zzZz chunk, kept with its raw data.
  EXPECT_EQ(chunks.Item(2).Name(), "zzZz");
  EXPECT_EQ(chunks.Item(2).Data, "kept");

  TPNGImage other;
  other.LoadFromStream(BuildPng(img, {}));
  try {
    // A chunk from another image's list is not in this list, so Remove must throw.
    png.Chunks().Remove(other.Chunks().Item(0));
    ADD_FAILURE() << "removed";
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.what(), ErrorText(sPNGChunkNotInList));
  }
  try {
    // With 5 chunks, valid indices are 0 to 4.
    chunks.Item(5);
    ADD_FAILURE() << "no error";
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.what(), ErrorText(sPNGChunkIndex));
  }
  try {
    // Count() is one past the last registered chunk class.
    TChunkClasses::Instance().Item(TChunkClasses::Instance().Count());
    ADD_FAILURE() << "no error";
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.what(), ErrorText(sPNGChunkClassIndex));
  }
}

// What is saved reads back the same, by our decoder and (natively) libpng.
TEST(PNGImage, SavesWhatItShows) {
  int n = 0;
  for (const auto& [name, data] : AllImages()) {
    // rfind with position 0 is a prefix test; the large "gen-wide" images are left out of the
    // round trip.
    if (name.rfind("gen-wide", 0) == 0) continue;
    SCOPED_TRACE(name);
    TPNGImage src;
    ASSERT_NO_THROW(src.LoadFromStream(data));
    TPNGImage out;
    out.Assign(src.Bitmap());
    // Alternate images are saved interlaced, so both writer paths are covered.
    out.Interlaced = (n++ % 2) == 1;
    std::string saved;
    ASSERT_NO_THROW(out.SaveToStream(saved));
    TCanonical want = CanonicalOf(src.Bitmap());
    TCanonical back = Decode(saved);
    EXPECT_EQ(back.Bits, want.Bits);
    EXPECT_EQ(back.Checksum(), want.Checksum());
#if defined(SIEVRA_LIBPNG_ORACLE)
    TCanonical oracle;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(saved, oracle, error)) << error;
    EXPECT_EQ(oracle.Checksum(), want.Checksum());
#endif
  }
}

TEST(PNGImage, SavesTransparencyAndGamma) {
  TDIBImage bmp(3, 2, 24);
  // 3 pixels of 3 bytes make 9 bytes per row: byte i goes to row i / 9, offset i % 9, with values
  // 100 to 236.
  for (int i = 0; i < 18; ++i) bmp.ScanLine(i / 9)[i % 9] = static_cast<uint8_t>(100 + i * 8);
  bmp.Transparent = true;
  bmp.TransparentColor = RGBColor(0x10, 0x20, 0x30);
  TPNGImage png;
  png.Assign(bmp);
  std::string saved;
  png.SaveToStream(saved);
  // tRNS of an RGB image: three 16-bit samples, six bytes.
  size_t at = saved.find("tRNS");
  ASSERT_NE(at, std::string::npos);
  // Backing up 4 bytes reaches the chunk length, so the 14 bytes are length 6, "tRNS" and three
  // 16-bit samples.
  EXPECT_EQ(saved.substr(at - 4, 14), BE32Bytes(6) + "tRNS" + std::string("\0\x10\0\x20\0\x30", 6));
  TPNGImage back;
  back.LoadFromStream(saved);
  EXPECT_EQ(back.GetTransparentColor(), RGBColor(0x10, 0x20, 0x30));

  // With a gAMA chunk the inverse table goes into the file; reading applies
  // the table again, which gives mid-range colours back within rounding.
  TPNGImage g;
  g.Assign(back.Bitmap());
  // The gAMA chunk belongs to g and is added to its chunk list before saving, so SaveToStream
  // writes it.
  auto gama = std::make_unique<TChunkGAMA>(g, ctgAMA);
  gama->SetGamma(100000);
  g.Chunks().Add(std::move(gama));
  saved.clear();
  g.SaveToStream(saved);
  EXPECT_NE(saved.find("gAMA"), std::string::npos);
  back.LoadFromStream(saved);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      TColor a = bmp.Pixel(x, y), b = back.Bitmap().Pixel(x, y);
      // Writing applies the inverse table and reading applies the table again; with mid-range
      // samples the rounding stays within 3.
      EXPECT_NEAR(ColorRed(a), ColorRed(b), 3);
      EXPECT_NEAR(ColorGreen(a), ColorGreen(b), 3);
      EXPECT_NEAR(ColorBlue(a), ColorBlue(b), 3);
    }
}

TEST(PNGImage, CrcIsTheStandardOne) {
  const std::string s = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(PNGCrc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
  std::string big(1000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  const auto* p = reinterpret_cast<const uint8_t*>(big.data());
  // Continuing the CRC over two pieces must equal zlib's CRC of the whole, so a running value can
  // be passed from one call to the next.
  EXPECT_EQ(PNGCrc32(PNGCrc32(0, p, 333), p + 333, 667),
            static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(big.size()))));
}

TEST(PNGImage, FilesAndNames) {
  TempFolder tmp;
  TPNGImage img;
  // A 4 x 4 4-bit palette image with a full 16-entry palette, saved to a file and read back.
  img.LoadFromStream(BuildPng(MakeSamples(4, 4, 3, 4, 1), {.Palette = MakePalette(16, 1)}));
  img.SaveToFile(tmp / "a.png");
  TPNGImage back;
  back.LoadFromFile(tmp / "a.png");
  EXPECT_EQ(CanonicalOf(back.Bitmap()).Checksum(), CanonicalOf(img.Bitmap()).Checksum());
  // Loading a file that does not exist throws Exception rather than leaving the image empty.
  EXPECT_THROW(back.LoadFromFile(tmp / "missing.png"), Exception);
  EXPECT_EQ(TPNGImage::FileExtension(), "PNG");
  EXPECT_EQ(TPNGImage::Description(), "Portable Network Graphics");
}
