#include "html/HtmlGif1.h"
#include "html/HTMLGif2.h"

#include <gtest/gtest.h>

#include <cstring>

#include "html/HtmlLimits.h"
#include "tests/html/GifTestSupport.h"

#if defined(SIEVRA_GIFLIB_ORACLE)
#include <gif_lib.h>
#endif

using namespace sievra;
using namespace sievra::test;

namespace {

std::vector<uint8_t> Noise(size_t n, int limit, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    // Runs of equal bytes as well as noise, so that codes repeat.
    b = static_cast<uint8_t>(((s >> 16) % 7 == 0 ? 0 : (s >> 8)) % uint32_t(limit));
  }
  return v;
}

std::vector<uint32_t> Ramp(int n) {
  std::vector<uint32_t> t;
  for (int i = 0; i < n; ++i)
    t.push_back(uint32_t(i * 7 & 0xFF) | uint32_t(i * 13 & 0xFF) << 8 | uint32_t(255 - i) << 16);
  return t;
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EInvalidGraphicOperation& e) {
    return e.what();
  }
  return "(none)";
}

#if defined(SIEVRA_GIFLIB_ORACLE)
// giflib's pixels of every image (its DGifSlurp puts interlaced rows in
// picture order itself).
std::vector<std::vector<uint8_t>> GiflibPixels(const std::string& file) {
  struct Src {
    const std::string* s;
    size_t pos;
  } src{&file, 0};
  auto reader = [](GifFileType* g, GifByteType* buf, int n) -> int {
    auto* s = static_cast<Src*>(g->UserData);
    int k = int(std::min<size_t>(size_t(n), s->s->size() - s->pos));
    std::memcpy(buf, s->s->data() + s->pos, size_t(k));
    s->pos += size_t(k);
    return k;
  };
  int err = 0;
  GifFileType* g = DGifOpen(&src, reader, &err);
  EXPECT_NE(g, nullptr);
  std::vector<std::vector<uint8_t>> out;
  if (!g) return out;
  EXPECT_EQ(DGifSlurp(g), GIF_OK);
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& im = g->SavedImages[i];
    int w = im.ImageDesc.Width, h = im.ImageDesc.Height;
    out.emplace_back(im.RasterBits, im.RasterBits + size_t(w) * size_t(h));
  }
  DGifCloseFile(g, &err);
  return out;
}
#endif

}  // namespace

// Round trips through our encoder: every size, code size and interlace gives
// back the pixels it was made of (and natively what giflib reads).
TEST(HtmlGif1, DecodesWhatTheEncoderWrote) {
  struct Case {
    int w, h, minCode;
    bool interlaced;
  };
  const Case cases[] = {{1, 1, 2, false}, {1, 1, 8, true},  {3, 5, 2, true},  {3, 5, 1, false},
                        {17, 9, 4, false}, {17, 9, 4, true}, {100, 37, 8, false}, {64, 64, 3, true},
                        {200, 150, 8, false}, {7, 2, 1, true}, {5, 3, 7, true}, {4, 4, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " min " << c.minCode << " int " << c.interlaced);
    TGifFrameSpec f;
    f.Width = c.w;
    f.Height = c.h;
    f.MinimumCodeSize = c.minCode;
    f.Interlaced = c.interlaced;
    f.Pixels = Noise(size_t(c.w) * c.h, 1 << c.minCode, uint32_t(c.w * 31 + c.h));
    TGifSpec spec;
    spec.Width = c.w;
    spec.Height = c.h;
    spec.GlobalTable = Ramp(1 << std::max(1, c.minCode));
    spec.Frames = {f};
    std::string file = BuildGif(spec);
    TGif gif;
    gif.LoadFromStream(file);
    ASSERT_EQ(gif.ImageCount(), 1);
    EXPECT_EQ(gif.Image(0).Pixels, f.Pixels);
#if defined(SIEVRA_GIFLIB_ORACLE)
    auto oracle = GiflibPixels(file);
    ASSERT_EQ(oracle.size(), 1u);
    EXPECT_EQ(gif.Image(0).Pixels, oracle[0]);
#endif
  }
}

// An interlaced 8-row image fills rows 0, then 4, then 2 and 6, then 1, 3, 5,
// 7; heights 1 to 9 put every stored row where it belongs.
TEST(HtmlGif1, InterlacedRowsLandInPlace) {
  for (int h = 1; h <= 9; ++h) {
    SCOPED_TRACE(h);
    std::vector<uint8_t> fileOrder;
    for (int k = 0; k < h; ++k) fileOrder.insert(fileOrder.end(), 2, uint8_t(k));
    std::vector<uint8_t> px(size_t(2) * h, 0xEE);
    std::string lzw = GifLzwEncode(fileOrder, 4);
    GifDecodeLZW(lzw, 4, 2, h, true, px.data());
    std::vector<int> order = GifRowOrder(h, true);
    for (int k = 0; k < h; ++k) EXPECT_EQ(px[size_t(order[size_t(k)]) * 2], k) << "stored row " << k;
  }
  std::vector<int> eight = GifRowOrder(8, true);
  EXPECT_EQ(eight, (std::vector<int>{0, 4, 2, 6, 1, 3, 5, 7}));
}

// Code-stream corners: no leading clear, a code equal to next, a full table
// without a clear, a first code above next after a clear, output stopping
// once the image is complete.
TEST(HtmlGif1, CodeStreamCorners) {
  // 3-bit codes, min size 2: clear 4, end 5, first free 6.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;
    int w, h;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      // Without a leading clear the first code is read as after one.
      {"no leading clear", {{1, 3}, {2, 3}, {6, 3}, {5, 3}}, 4, 1, {1, 2, 1, 2}},
      // 1, then 7 = next: (1, 1) added first, output 1 1.
      {"code equal to next", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, 3, 1, {1, 1, 1}},
      // After a clear a code at or above next becomes 0.
      {"first code past next", {{4, 3}, {7, 3}, {3, 3}, {5, 3}}, 2, 1, {0, 3}},
      // Repeated clears are skipped.
      {"clears skipped", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, 1, 1, {2}},
      // Once the 2x1 image is full the rest (7 here would be an error) is not read.
      {"stops when complete", {{4, 3}, {1, 3}, {2, 3}, {7, 3}, {7, 3}}, 2, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px(size_t(c.w) * c.h, 0xEE);
    GifDecodeLZW(PackCodes(c.codes), 2, c.w, c.h, false, px.data());
    EXPECT_EQ(px, c.want);
  }

  // A stream that reaches 4096 codes without a clear keeps 12-bit codes.
  std::vector<uint8_t> big = Noise(200000, 256, 7);
  TLzwOptions keep;
  keep.ClearWhenFull = false;
  std::string lzw = GifLzwEncode(big, 8, keep);
  std::vector<uint8_t> out(big.size());
  GifDecodeLZW(lzw, 8, 1000, 200, false, out.data());
  EXPECT_EQ(out, big);
  // A long run makes 12-bit codes from minimum size 1 too.
  std::vector<uint8_t> run = Noise(300000, 2, 3);
  std::vector<uint8_t> out2(run.size());
  GifDecodeLZW(GifLzwEncode(run, 1, keep), 1, 600, 500, false, out2.data());
  EXPECT_EQ(out2, run);
}

TEST(HtmlGif1, CodeStreamErrors) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;
    int minCode;
    const char* want;
  };
  const Case cases[] = {
      {"end after clear", {{4, 3}, {5, 3}}, 2, "TGif: Invalid LZW Data Format"},
      {"code above next", {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, 2, "TGif: Invalid LZW Data Format"},
      {"minimum size 0", {{1, 1}}, 0, "TGif: Invalid LZW Code Size"},
      {"minimum size 12", {{1, 13}}, 12, "TGif: Invalid LZW Code Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px(16);
    EXPECT_EQ(Message([&] { GifDecodeLZW(PackCodes(c.codes), c.minCode, 4, 4, false, px.data()); }), c.want);
  }
  EXPECT_EQ(GifLastErrorCode, geLZWCodeSize);
  EXPECT_EQ(GifLastErrorText, "Invalid LZW Code Size");
  // A 0-wide or 0-high image outputs nothing and reads nothing.
  GifDecodeLZW(PackCodes({{7, 3}}), 2, 0, 5, true, nullptr);
  GifDecodeLZW(PackCodes({{7, 3}}), 2, 5, 0, false, nullptr);
}

TEST(HtmlGif1, FileErrors) {
  TGifFrameSpec f;
  f.Pixels = {1};
  f.MinimumCodeSize = 2;
  TGifSpec good;
  good.GlobalTable = Ramp(4);
  good.Frames = {f};
  const std::string base = BuildGif(good);
  const size_t imageAt = 13 + 12;  // header, screen and a 4-entry table

  struct Case {
    const char* name;
    std::string file;
    const char* want;
  };
  std::string noTable = base;
  noTable[10] = 0;
  noTable.erase(13, 12);
  std::string badCtl = base.substr(0, imageAt) + std::string("\x21\xF9\x05\0\0\0\0\0", 8) + base.substr(imageAt);
  std::string badTerm = base.substr(0, imageAt) + std::string("\x21\xF9\x04\0\0\0\0\x01", 8) + base.substr(imageAt);
  std::string badApp = base.substr(0, imageAt) + std::string("\x21\xFF\x0A", 3) + base.substr(imageAt);
  std::string badText = base.substr(0, imageAt) + std::string("\x21\x01\x0B", 3) + base.substr(imageAt);
  std::string unknownExt = base.substr(0, imageAt) + std::string("\x21\xAB\0", 3) + base.substr(imageAt);
  std::string unknownBlock = base.substr(0, imageAt) + "\x42" + base.substr(imageAt);
  std::string shortBlock = base.substr(0, imageAt + 11) + "\x05" "ab";  // 5 bytes announced, 2 there
  std::string zeroMin = base;
  zeroMin[imageAt + 10] = 0;
  const Case cases[] = {
      {"signature", "GIF88a" + base.substr(6), "TGif: Invalid GIF Signature Code"},
      {"short file", "GIF8", "TGif: Invalid GIF Signature Code"},
      {"no table", noTable, "TGif: No Local or Global Color Table for Image"},
      {"control size", badCtl, "TGif: Invalid Extension Block Size"},
      {"control terminator", badTerm, "TGif: Invalid Extension Block Terminator"},
      {"application size", badApp, "TGif: Invalid Extension Block Size"},
      {"plain text size", badText, "TGif: Invalid Extension Block Size"},
      {"unknown extension", unknownExt, "TGif: unknown extension: 00AB"},
      {"unknown block", unknownBlock, "TGif: Unknown Graphics Operation Code"},
      {"short sub-block", shortBlock, "TGif: Unexpected end of file"},
      {"no trailer", base.substr(0, base.size() - 1), "TGif: No GIF Terminator Found"},
      {"no image", base.substr(0, imageAt) + ";", "TGif: No Image Description"},
      {"minimum code size 0", zeroMin, "TGif: Invalid LZW Code Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGif gif;
    EXPECT_EQ(Message([&] { gif.LoadFromStream(c.file); }), c.want);
  }
  // A lower-case header and a zero byte in place of the trailer are accepted.
  std::string lower = base;
  lower.replace(0, 6, "gif89a");
  lower.back() = '\0';
  TGif gif;
  gif.LoadFromStream(lower);
  EXPECT_EQ(gif.ImageCount(), 1);
  EXPECT_EQ(Message([&] { gif.Image(1); }), "TGif: Value Out Of Range");
  // A damaged comment after an image ends the file quietly.
  TGif withComment;
  withComment.LoadFromStream(base.substr(0, base.size() - 1) + "\x21\xFE\x09" "abc");
  EXPECT_EQ(withComment.ImageCount(), 1);
}

// Sizes are held to the shared pixel limit before anything is allocated.
TEST(HtmlGif1, PixelLimits) {
  auto frame = [](int w, int h) {
    TGifFrameSpec f;
    f.Width = w;
    f.Height = h;
    f.MinimumCodeSize = 2;
    f.RawLzw = PackCodes({{4, 3}, {1, 3}, {5, 3}});
    return f;
  };
  struct Case {
    const char* name;
    int sw, sh, frames, fw, fh;
    bool ok;
  };
  const Case cases[] = {
      {"frame at the limit", 4096, 4096, 1, 4096, 4096, true},
      {"frame above the limit", 10, 10, 1, 65535, 65535, false},
      {"frames times screen", 4096, 4096, 2, 1, 1, false},
      {"many small frames", 1000, 16, 1048, 1, 1, true},
      {"many small frames over", 1000, 16, 1049, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGifSpec s;
    s.Width = c.sw;
    s.Height = c.sh;
    s.GlobalTable = Ramp(4);
    for (int i = 0; i < c.frames; ++i) s.Frames.push_back(frame(c.fw, c.fh));
    TGif gif;
    std::string msg = Message([&] { gif.LoadFromStream(BuildGif(s)); });
    EXPECT_EQ(msg, c.ok ? "(none)" : "TGif: Value Out Of Range");
  }
  // A 0-sized screen is broken.
  TGifSpec zero;
  zero.Width = 0;
  zero.GlobalTable = Ramp(4);
  zero.Frames = {frame(1, 1)};
  TGif gif;
  gif.LoadFromStream(BuildGif(zero));
  std::optional<TDIBImage> mask;
  EXPECT_EQ(Message([&] { gif.GetStripBitmap(mask); }), "TGif: Invalid Bitmap Image");
}

// An index past a short colour table is black, never a read past it.
TEST(HtmlGif1, ShortColourTableGivesBlack) {
  TGifFrameSpec f;
  f.Width = 2;
  f.MinimumCodeSize = 8;
  f.Pixels = {1, 200};
  TGifSpec s;
  s.Width = 2;
  s.GlobalTable = {0x0000FF, 0x00FF00};
  s.Frames = {f};
  TGif gif;
  gif.LoadFromStream(BuildGif(s));
  std::optional<TDIBImage> mask;
  TDIBImage strip = gif.GetStripBitmap(mask);
  EXPECT_FALSE(mask);
  EXPECT_EQ(strip.Pixel(0, 0), RGBColor(0, 255, 0));
  EXPECT_EQ(strip.Pixel(1, 0), 0u);
}

// The strip: each slot the composite of the frames before it; the first
// frame's transparent pixels black and masked, later ones leave what is
// there; disposal 2 masks the rectangle in the next slot; frames reaching
// past the screen are clipped to their slot.
TEST(HtmlGif1, StripComposesFrames) {
  const uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
  TGifSpec s;
  s.Width = 3;
  s.Height = 2;
  s.GlobalTable = {red, green, blue, white};
  TGifFrameSpec f1;  // 2x2 at (0,0); index 3 transparent
  f1.Width = 2;
  f1.Height = 2;
  f1.MinimumCodeSize = 2;
  f1.Pixels = {0, 3, 1, 0};
  f1.Control = true;
  f1.Transparent = 3;
  f1.Disposal = 2;
  TGifFrameSpec f2;  // 3x3 at (1,1): overhangs the screen
  f2.Left = 1;
  f2.Top = 1;
  f2.Width = 3;
  f2.Height = 3;
  f2.MinimumCodeSize = 2;
  f2.Pixels = {2, 3, 2, 2, 2, 2, 2, 2, 2};
  f2.Control = true;
  f2.Transparent = 3;
  TGifFrameSpec f3;  // 1x1 far outside
  f3.Left = 100;
  f3.Top = 100;
  f3.MinimumCodeSize = 2;
  f3.Pixels = {1};
  s.Frames = {f1, f2, f3};
  TGif gif;
  gif.LoadFromStream(BuildGif(s));
  std::optional<TDIBImage> mask;
  TDIBImage strip = gif.GetStripBitmap(mask);
  ASSERT_TRUE(mask);
  ASSERT_EQ(strip.Width(), 9);
  ASSERT_EQ(strip.Height(), 2);
  EXPECT_EQ(mask->BitsPerPixel(), 1);
  auto px = [&](int x, int y) { return strip.Pixel(x, y); };
  auto m = [&](int x, int y) { return mask->Pixel(x, y) == RGBColor(255, 255, 255); };
  // Slot 1: frame 1; its transparent pixel black and masked; around it
  // (column 2) nothing is drawn and the mask is transparent.
  EXPECT_EQ(px(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(px(1, 0), 0u);
  EXPECT_TRUE(m(1, 0));
  EXPECT_FALSE(m(0, 0));
  EXPECT_EQ(px(0, 1), RGBColor(0, 255, 0));
  EXPECT_TRUE(m(2, 0));
  EXPECT_TRUE(m(2, 1));
  // Slot 2: frame 1's rectangle masked (disposal 2) under frame 2, which
  // draws its opaque pixels at (1,1) and (2,1) only.
  EXPECT_TRUE(m(3 + 0, 0));
  EXPECT_TRUE(m(3 + 0, 1));
  EXPECT_EQ(px(3 + 0, 1), RGBColor(0, 255, 0));  // copied from slot 1
  EXPECT_EQ(px(3 + 1, 1), RGBColor(0, 0, 255));
  EXPECT_FALSE(m(3 + 1, 1));
  // Its transparent pixel at (2,1) leaves what slot 1 had there: nothing.
  EXPECT_EQ(px(3 + 2, 1), 0u);
  EXPECT_TRUE(m(3 + 2, 1));
  // Slot 3: frame 3 is outside: the composite of slot 2.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(px(6 + x, y), px(3 + x, y));
      EXPECT_EQ(m(6 + x, y), m(3 + x, y));
    }
}

TEST(HTMLGif2, FrameDelays) {
  const std::pair<int, int> cases[] = {{0, 30}, {1, 30}, {3, 30}, {4, 40}, {25, 250}, {65535, 655350}};
  for (auto [d, ms] : cases) EXPECT_EQ(GifFrameDelay(d), ms) << d;
}

namespace {
std::string Animation(int frames, int loopCount, int delay) {
  TGifSpec s;
  s.GlobalTable = Ramp(4);
  s.LoopCount = loopCount;
  for (int i = 0; i < frames; ++i) {
    TGifFrameSpec f;
    f.MinimumCodeSize = 2;
    f.Pixels = {uint8_t(i % 4)};
    f.Control = true;
    f.Delay = delay;
    s.Frames.push_back(f);
  }
  return BuildGif(s);
}
}  // namespace

// Playing through a fake clock: loop counts, delays, stopping on the last
// frame, invalidation of the rectangle last drawn.
TEST(HTMLGif2, AnimationTiming) {
  struct Case {
    int frames, loop, delay;
    int steps;              // clock advances of one interval each
    int wantFrame;          // frame after the steps
    bool wantAnimating;
  };
  const Case cases[] = {
      {3, 2, 25, 5, 3, true},    // 1 2 3 1 2 3: two plays, still going at frame 3
      {3, 2, 25, 6, 3, false},   // a sixth step finds loops done: stops on the last frame
      {3, 0, 25, 30, 1, true},   // 0 loops for ever
      {3, -1, 0, 31, 2, true},   // no NETSCAPE block: for ever
      {3, 1, 1, 2, 3, true},
      {3, 1, 1, 3, 3, false},    // one play
      {1, 0, 25, 5, 1, false},   // one frame never advances
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames loop " << c.loop << " steps " << c.steps);
    uint32_t now = 1000;
    bool nonAnimated = false;
    auto img = MakeGifImageFromStream(nonAnimated, Animation(c.frames, c.loop, c.delay), [&] { return now; });
    EXPECT_EQ(nonAnimated, c.frames < 2);
    img->Draw(5, 6, 10, 10, nullptr);
    img->SetAnimating(true);
    const int interval = GifFrameDelay(c.delay);
    int invalidated = 0;
    auto inv = [&](const TRect& r) {
      ++invalidated;
      EXPECT_EQ(r, (TRect{5, 6, 15, 16}));
    };
    // Short of the interval nothing happens.
    now += uint32_t(interval - 1);
    img->StepAnimation(inv);
    EXPECT_EQ(img->CurrentFrame(), 1);
    now -= uint32_t(interval - 1);
    int advanced = 0;
    for (int i = 0; i < c.steps; ++i) {
      now += uint32_t(interval);
      int before = img->CurrentFrame();
      img->StepAnimation(inv);
      if (img->CurrentFrame() != before) ++advanced;
    }
    EXPECT_EQ(img->CurrentFrame(), c.wantFrame);
    EXPECT_EQ(img->Animating() && c.frames > 1, c.wantAnimating);
    EXPECT_EQ(invalidated, advanced);
  }
}

TEST(HTMLGif2, SelectFrameAndSharedCopies) {
  uint32_t now = 0;
  bool na = true;
  auto img = MakeGifImageFromStream(na, Animation(4, 0, 10), [&] { return now; });
  EXPECT_FALSE(na);
  const std::pair<int, int> cases[] = {{2, 2}, {4, 4}, {5, 1}, {0, 4}, {-3, 4}, {1, 1}};
  for (auto [n, want] : cases) {
    img->SelectFrame(n);
    EXPECT_EQ(img->CurrentFrame(), want) << n;
  }
  img->SelectFrame(3);
  auto copy = TGIFImage::CreateSharedCopy(*img);
  EXPECT_TRUE(copy->IsCopy());
  EXPECT_EQ(copy->CurrentFrame(), 1);
  EXPECT_EQ(&copy->Strip(), &img->Strip());
  EXPECT_EQ(copy->NumFrames(), 4);
  // Its own timing: animating the copy leaves the source alone.
  copy->SetAnimating(true);
  now += 100;
  copy->StepAnimation(nullptr);
  EXPECT_EQ(copy->CurrentFrame(), 2);
  EXPECT_EQ(img->CurrentFrame(), 3);
  // Drawing hands over the current frame's slice.
  TRect src;
  copy->Draw(0, 0, 2, 2, [&](const ThtBitmap& strip, const TRect& s, const TRect&) {
    src = s;
    EXPECT_EQ(strip.Bitmap.Width(), 4);
  });
  EXPECT_EQ(src, (TRect{1, 0, 2, 1}));
  copy->Visible = false;
  bool drawn = false;
  copy->Draw(0, 0, 2, 2, [&](const ThtBitmap&, const TRect&, const TRect&) { drawn = true; });
  EXPECT_FALSE(drawn);
  EXPECT_EQ(copy->FirstFrameBitmap().Width(), 1);
  EXPECT_EQ(copy->FirstFrameMask(), nullptr);
}
