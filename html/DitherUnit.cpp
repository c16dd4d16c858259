/*
 * Turns true-colour DIBs into 8-bit indexed ones. TDIBReader presents any supported image as
 * 24-bit BGR rows. TDIBWriter builds the result apart from its target and moves it in only on
 * Finish. A TColorLookup maps a colour to a palette index, and a TDitherEngine walks each row
 * through it, either plainly or with Floyd–Steinberg error diffusion. MakeReducedBitmap picks
 * palette and lookup by mode, from the 20 fixed colours, a 216-colour cube or an octree quantizer.
 */
#include "html/DitherUnit.h"

#include <algorithm>
#include <cstring>

namespace sievra {

namespace {

// Every failure here is a GIFException carrying the message id.
[[noreturn]] void Fail(TMsgId id) { throw GIFException(id); }

// Little-endian, as BMP headers are: 0x1234 is written as 0x34, then 0x12.
void PutLE16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
void PutLE32(std::string& s, uint32_t v) {
  PutLE16(s, v & 0xFFFF);
  PutLE16(s, v >> 16);
}

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

// ---- formats, headers, palettes ----

int PixelFormatBits(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf24bit: return 24;
    default: Fail(sDIBInvalidPixelFormat);
  }
}

// The 40-byte BITMAPINFOHEADER plus either a colour table of 4 bytes per entry or three 4-byte
// colour masks. For 8 bits this is 40 + 4 * 256 = 1064.
size_t DIBInfoSize(int bitsPerPixel, bool bitFields) {
  size_t size = 40;
  if (bitsPerPixel <= 8) size += 4 * (size_t(1) << bitsPerPixel);
  else if (bitFields && (bitsPerPixel == 16 || bitsPerPixel == 32)) size += 12;
  return size;
}

std::string BuildBitmapFile(const TDIBImage& image) {
  if (image.Empty()) Fail(sDIBInvalidBitmap);
  const int bits = image.BitsPerPixel();
  const size_t info = DIBInfoSize(bits);
  const size_t imageSize = image.RowSize() * size_t(image.Height());
  std::string s;
  s.reserve(14 + info + imageSize);
  s += "BM";
  // The 14-byte file header: total size, two reserved words, then the offset of the pixels just
  // past the info block.
  PutLE32(s, static_cast<uint32_t>(14 + info + imageSize));
  PutLE32(s, 0);
  PutLE32(s, static_cast<uint32_t>(14 + info));
  PutLE32(s, 40);
  PutLE32(s, static_cast<uint32_t>(image.Width()));
  PutLE32(s, static_cast<uint32_t>(image.Height()));  // positive: bottom row first
  PutLE16(s, 1);
  PutLE16(s, static_cast<uint32_t>(bits));
  PutLE32(s, 0);  // BI_RGB
  PutLE32(s, static_cast<uint32_t>(imageSize));
  // Resolution in x and y, colours used and colours important, all written as 0.
  PutLE32(s, 0);
  PutLE32(s, 0);
  PutLE32(s, 0);
  PutLE32(s, 0);
  if (bits <= 8) {
    // The table always has 2^bits entries, and positions the image's palette does not fill are
    // written black.
    for (size_t i = 0; i < (size_t(1) << bits); ++i) {
      TPaletteEntry e = i < image.Palette.size() ? image.Palette[i] : TPaletteEntry{};
      s.push_back(static_cast<char>(e.Blue));
      s.push_back(static_cast<char>(e.Green));
      s.push_back(static_cast<char>(e.Red));
      s.push_back(0);
    }
  }
  // The positive height in the header means readers expect the bottom row first, so rows are
  // written from the last one up.
  for (int y = image.Height() - 1; y >= 0; --y)
    s.append(reinterpret_cast<const char*>(image.ScanLine(y)), image.RowSize());
  return s;
}

// OctreePalette puts these at the two ends of a 256-entry palette: entries 0 to 9 first, 10 to 19
// last.
const TPalette& DefaultPalette20() {
  static const TPalette palette = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
  };
  return palette;
}

// Six levels per channel in steps of 51, with blue varying fastest. Levels (5, 0, 1) are entry
// 5*36 + 0*6 + 1 = 181.
TPalette CubePalette216() {
  TPalette p;
  p.reserve(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51), 0});
  return p;
}

// ---- reading and writing rows ----

TDIBReader::TDIBReader(const TDIBImage& bitmap, TPixelFormat format) : bitmap_(bitmap) {
  // Only 24-bit output is offered. The size check rejects a buffer shorter than its stated rows.
  if (PixelFormatBits(format) != 24) Fail(sDIBInvalidPixelFormat);
  int bits = bitmap.BitsPerPixel();
  if (bitmap.Empty() || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) ||
      bitmap.Bits().size() < bitmap.RowSize() * size_t(bitmap.Height()))
    Fail(sDIBInvalidBitmap);
  // line_ is scratch space, needed only by formats that must be expanded.
  if (bits != 24) line_.resize(size_t(bitmap.Width()) * 3);
}

const uint8_t* TDIBReader::ScanLine(int row) {
  const uint8_t* src = bitmap_.ScanLine(row);
  const int bits = bitmap_.BitsPerPixel();
  // 24-bit rows are returned in place. Every other format is expanded into line_, which the next
  // call overwrites, so a returned pointer holds only until then.
  if (bits == 24) return src;
  const int w = bitmap_.Width();
  uint8_t* d = line_.data();
  if (bits == 32) {
    for (int x = 0; x < w; ++x, d += 3) std::memcpy(d, src + 4 * x, 3);
    return line_.data();
  }
  const TPalette& pal = bitmap_.Palette;
  for (int x = 0; x < w; ++x, d += 3) {
    // Bit layouts as in TDIBImage::Pixel; an index past the palette reads as black.
    unsigned i = bits == 8 ? src[x] : bits == 4 ? ((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4)
                                                : (src[x >> 3] >> (7 - (x & 7))) & 1;
    TPaletteEntry e = i < pal.size() ? pal[i] : TPaletteEntry{};
    d[0] = e.Blue;
    d[1] = e.Green;
    d[2] = e.Red;
  }
  return line_.data();
}

TDIBWriter::TDIBWriter(TDIBImage& target, TPixelFormat format, int width, int height, const TPalette& palette)
    : target_(target) {
  // image_ is built apart from target_, so target_ stays untouched until Finish. A GIFException
  // passes as it is; any other sizing failure is reported as out of memory.
  try {
    image_.SetSize(width, height, PixelFormatBits(format));
  } catch (const GIFException&) {
    throw;
  } catch (const Exception&) {
    Fail(sDIBNoMemory);
  } catch (const std::bad_alloc&) {
    Fail(sDIBNoMemory);
  }
  image_.Palette = palette;
}

void TDIBWriter::Finish() { target_ = std::move(image_); }

// ---- colour look-ups ----

TFastColorLookup::TFastColorLookup(const TPalette& palette)
    : TColorLookup(static_cast<int>(std::min<size_t>(palette.size(), 256))) {
  // The cache is keyed by the top five bits of each channel, slot = r>>3 | g>>3<<5 | b>>3<<10, so
  // (255, 0, 0) lands in slot 31.
  std::fill(std::begin(cache_), std::end(cache_), kEmpty);
  for (int i = 0; i < colors_; ++i) {
    entries_[i] = palette[i];
    const TPaletteEntry& e = entries_[i];
    unsigned slot = (e.Red >> 3) | ((e.Green >> 3) << 5) | ((e.Blue >> 3) << 10);
    if (cache_[slot] == kEmpty) cache_[slot] = static_cast<uint16_t>(i);  // the first entry wins
  }
  // The channel arrays are padded to a multiple of 16 with copies of entry 0, so 20 colours give
  // 32. A copy can only tie entry 0, and ties go to the lower index, so padding is never chosen.
  padded_ = colors_ ? (colors_ + 15) / 16 * 16 : 0;
  for (int i = 0; i < padded_; ++i) {
    const TPaletteEntry& e = entries_[i < colors_ ? i : 0];
    red_[i] = e.Red;
    green_[i] = e.Green;
    blue_[i] = e.Blue;
  }
}

uint16_t TFastColorLookup::Search(int red, int green, int blue, unsigned slot) {
  // Every entry by the sum of the absolute differences; the first of the
  // nearest wins. (Sums stay below 766, far under the bound of 196608.)
  uint16_t best = 0;
  if (padded_) {
    // int16 is enough: each difference lies within ±255 and a sum is at most 765.
    int16_t distance[256];
    const int16_t r = static_cast<int16_t>(red), g = static_cast<int16_t>(green), b = static_cast<int16_t>(blue);
    for (int i = 0; i < padded_; ++i) {
      int16_t dr = static_cast<int16_t>(r - red_[i]), dg = static_cast<int16_t>(g - green_[i]),
              db = static_cast<int16_t>(b - blue_[i]);
      distance[i] = static_cast<int16_t>((dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db));
    }
    // The smallest distance is found first; the loop after it then stops at the first index that
    // holds it.
    int16_t least = distance[0];
    for (int i = 1; i < padded_; ++i) least = std::min(least, distance[i]);
    while (distance[best] != least) ++best;
  }
  // An empty palette gives entry 0, black.
  cache_[slot] = best;
  return best;
}

// ---- dithering ----

uint8_t TDitherEngine::Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  // Plain nearest-colour mapping; the column still advances so that ReduceRow's position stays in
  // step.
  column_ += direction_;
  return lookup_.Lookup(red, green, blue, r, g, b);
}

void TDitherEngine::NextLine() {
  direction_ = -direction_;
  // Rows alternate direction: after a left-to-right row the next one starts at width_ - 1 and runs
  // left.
  column_ = direction_ > 0 ? 0 : width_ - 1;
}

void TDitherEngine::ReduceRow(const uint8_t* bgr, uint8_t* indexes) {
  uint8_t r, g, b;
  for (int n = 0; n < width_; ++n) {
    // column_ starts at the row's first pixel in the current direction, and Dither advances it.
    int x = column_;
    const uint8_t* p = bgr + 3 * x;
    indexes[x] = Dither(p[2], p[1], p[0], r, g, b);
  }
}

TFloydSteinbergEngine::TFloydSteinbergEngine(TColorLookup& lookup, int width) : TDitherEngine(lookup, width) {
  // Row index is x + 1, so the two extra cells at 0 and width + 1 take the errors that fall off
  // either edge.
  for (TChannel* c : {&red_, &green_, &blue_}) c->Row.assign(size_t(std::max(width, 0)) + 2, 0);
}

namespace {

// One channel of one pixel: the value with the errors that reach it, clamped.
inline int Diffused(int source, const TFloydSteinbergEngine::TChannel& c, int index) {
  // Errors are kept in sixteenths, and adding 8 before dividing rounds them: an error sum of 40
  // adds (40 + 8) / 16 = 3.
  return Clamp255(source + (c.Row[index] + c.Carried + 8) / 16);
}

// Hands the error e of the pixel at index on: 7e to the next pixel, 3e to the
// one behind it on the next row (now complete), 5e below, 1e ahead below.
inline void Spread(TFloydSteinbergEngine::TChannel& c, int index, int direction, int e) {
  // The cell below the previous pixel gets its last share here: 1e from two pixels back and 5e
  // from the previous pixel (both held in Below), plus 3e from this one. That cell was already
  // read for the current row, so it can hold the next row's value. The weights 7 + 3 + 5 + 1 make
  // the 16 Diffused divides by.
  c.Row[index - direction] = c.Below + 3 * e;
  c.Below = c.Ahead + 5 * e;
  c.Ahead = e;
  c.Carried = 7 * e;
}

// A look-up through the virtual call, for look-ups other than ours.
struct TVirtualLookup {
  TColorLookup& l;
  uint8_t Find(int r, int g, int b, uint8_t& cr, uint8_t& cg, uint8_t& cb) {
    return l.Lookup(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), cr, cg, cb);
  }
};

}  // namespace

uint8_t TFloydSteinbergEngine::Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                      uint8_t& b) {
  // Shifted by one for the edge cells.
  const int i = column_ + 1;
  int vr = Diffused(red, red_, i), vg = Diffused(green, green_, i), vb = Diffused(blue, blue_, i);
  // Each channel's error is its diffused value minus the component of the colour actually chosen.
  uint8_t index = lookup_.Lookup(static_cast<uint8_t>(vr), static_cast<uint8_t>(vg), static_cast<uint8_t>(vb), r, g, b);
  Spread(red_, i, direction_, vr - r);
  Spread(green_, i, direction_, vg - g);
  Spread(blue_, i, direction_, vb - b);
  column_ += direction_;
  return index;
}

void TFloydSteinbergEngine::NextLine() {
  // The last pixel's entry below is complete now; nothing carries over.
  int last = column_ - direction_ + 1;
  // column_ is now one past the last pixel, so last is that pixel's Row index. Its Below already
  // holds its shares and those of the pixel before it, and no later pixel adds any. Carried and
  // Ahead point past the edge and are dropped.
  for (TChannel* c : {&red_, &green_, &blue_}) {
    if (width_ > 0) c->Row[last] = c->Below;
    c->Carried = c->Below = c->Ahead = 0;
  }
  TDitherEngine::NextLine();
}

// Instantiated separately for each lookup type, so that Find can be called without a virtual
// dispatch.
template <class L>
void TFloydSteinbergEngine::Walk(L& lookup, const uint8_t* bgr, uint8_t* indexes) {
  // The same steps as Diffused and Spread, with the state in locals so that
  // the stores into the error rows cannot make the compiler reload it.
  const int d = direction_;
  int32_t* const er = red_.Row.data();
  int32_t* const eg = green_.Row.data();
  int32_t* const eb = blue_.Row.data();
  int32_t cr = red_.Carried, cg = green_.Carried, cb = blue_.Carried;
  int32_t br = red_.Below, bg = green_.Below, bb = blue_.Below;
  int32_t ar = red_.Ahead, ag = green_.Ahead, ab = blue_.Ahead;
  int x = column_;
  // x ends one past the row's last pixel, the same place Dither leaves column_, so NextLine can
  // find that pixel either way.
  for (int n = 0; n < width_; ++n, x += d) {
    const uint8_t* p = bgr + 3 * x;
    const int i = x + 1;
    const int vr = Clamp255(p[2] + (er[i] + cr + 8) / 16);
    const int vg = Clamp255(p[1] + (eg[i] + cg + 8) / 16);
    const int vb = Clamp255(p[0] + (eb[i] + cb + 8) / 16);
    uint8_t r, g, b;
    indexes[x] = lookup.Find(vr, vg, vb, r, g, b);
    const int32_t e1 = vr - r, e2 = vg - g, e3 = vb - b;
    er[i - d] = br + 3 * e1;
    eg[i - d] = bg + 3 * e2;
    eb[i - d] = bb + 3 * e3;
    br = ar + 5 * e1;
    bg = ag + 5 * e2;
    bb = ab + 5 * e3;
    ar = e1;
    ag = e2;
    ab = e3;
    cr = 7 * e1;
    cg = 7 * e2;
    cb = 7 * e3;
  }
  red_.Carried = cr;
  green_.Carried = cg;
  blue_.Carried = cb;
  red_.Below = br;
  green_.Below = bg;
  blue_.Below = bb;
  red_.Ahead = ar;
  green_.Ahead = ag;
  blue_.Ahead = ab;
  column_ = x;
}

void TFloydSteinbergEngine::ReduceRow(const uint8_t* bgr, uint8_t* indexes) {
  // The look-ups of our own are called directly; the per-pixel virtual call
  // would cost more than the rest of the arithmetic.
  if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup_)) {
    // Any lookup of another type goes through TVirtualLookup and its virtual Lookup.
    Walk(*fast, bgr, indexes);
  } else if (auto* cube = dynamic_cast<TNetscapeColorLookup*>(&lookup_)) {
    Walk(*cube, bgr, indexes);
  } else {
    TVirtualLookup v{lookup_};
    Walk(v, bgr, indexes);
  }
}

// ---- the octree ----

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : maxColors_(std::max(1, maxColors)), colorBits_(std::clamp(colorBits, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() = default;  // the pool owns every node

// Freed nodes are reused before the pool grows, and a reused node is reset so that no counts or
// children survive. A node at level colorBits_ is a leaf; a shallower one is pushed onto its
// level's reducible list, newest first.
TColorQuantizer::TOctreeNode* TColorQuantizer::NewNode(int level) {
  TOctreeNode* n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
    *n = TOctreeNode{};
  } else {
    n = &pool_.emplace_back();
  }
  if (level == colorBits_) {
    n->Leaf = true;
    ++leafCount_;
  } else {
    n->Next = reducible_[level];
    reducible_[level] = n;
  }
  return n;
}

void TColorQuantizer::FreeNode(TOctreeNode* node) { free_.push_back(node); }

// Reducing after every colour keeps the leaf count within maxColors_ at all times.
void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
  TOctreeNode** slot = &root_;
  for (int level = 0;; ++level) {
    if (!*slot) *slot = NewNode(level);
    TOctreeNode* node = *slot;
    if (node->Leaf) {
      ++node->PixelCount;
      node->RedSum += red;
      node->GreenSum += green;
      node->BlueSum += blue;
      break;
    }
    // Level l picks the child by bit 7 - l of each channel, with red worth 4, green 2 and blue 1.
    // At level 0, (0x80, 0x00, 0x90) gives 4 | 1 = 5.
    int mask = 0x80 >> level;
    int index = ((red & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) | ((blue & mask) ? 1 : 0);
    slot = &node->Child[index];
  }
  while (leafCount_ > maxColors_) Reduce();
}

void TColorQuantizer::Reduce() {
  // Searching from colorBits_ - 1 upward finds the deepest level with a reducible node. Level 0,
  // the root, is taken only when nothing deeper is left.
  int level = colorBits_ - 1;
  while (level > 0 && !reducible_[level]) --level;
  TOctreeNode* node = reducible_[level];
  if (!node) return;  // cannot happen while there are two leaves or more
  // The node leaves its list, so every reduction makes progress.
  reducible_[level] = node->Next;
  node->Next = nullptr;
  int merged = 0;
  for (TOctreeNode*& c : node->Child) {
    if (!c) continue;
    // Children are leaves: the deepest reducible level is always taken first.
    node->PixelCount += c->PixelCount;
    node->RedSum += c->RedSum;
    node->GreenSum += c->GreenSum;
    node->BlueSum += c->BlueSum;
    FreeNode(c);
    c = nullptr;
    ++merged;
  }
  node->Leaf = true;
  // Several leaves become one, so merging three children lowers the count by two.
  leafCount_ += 1 - merged;
}

void TColorQuantizer::AddImage(const TDIBImage& image) {
  TDIBReader reader(image);
  for (int y = 0; y < reader.Height(); ++y) {
    const uint8_t* p = reader.ScanLine(y);
    // Reader rows are BGR, hence p[2] is red.
    for (int x = 0; x < reader.Width(); ++x, p += 3) AddColor(p[2], p[1], p[0]);
  }
}

TPalette TColorQuantizer::ColorTable() const {
  TPalette out;
  std::vector<const TOctreeNode*> stack;
  if (root_) stack.push_back(root_);
  while (!stack.empty()) {
    const TOctreeNode* n = stack.back();
    stack.pop_back();
    if (n->Leaf) {
      TPaletteEntry e;
      if (n->PixelCount) {
        // Each entry is the mean of the colours its leaf gathered: a red sum of 300 over 2 pixels
        // gives 150. A leaf with no pixels stays black.
        e.Red = static_cast<uint8_t>(n->RedSum / n->PixelCount);
        e.Green = static_cast<uint8_t>(n->GreenSum / n->PixelCount);
        e.Blue = static_cast<uint8_t>(n->BlueSum / n->PixelCount);
      }
      out.push_back(e);
      continue;
    }
    // Children are pushed from 7 down so that child 0 pops first; entries come out depth first, in
    // child-index order.
    for (int i = 7; i >= 0; --i)
      if (n->Child[i]) stack.push_back(n->Child[i]);
  }
  return out;
}

TPalette OctreePalette(const TDIBImage& bitmap, int colors, int colorBits, bool withSystemColors) {
  colors = std::clamp(colors, 1, 256);
  const TPalette& system = DefaultPalette20();
  // With system colours, 20 slots are kept for them. Asking for 256 leaves 236 for the octree,
  // whose leaves fill entries 10 to 245.
  int limit = withSystemColors ? std::max(1, std::min(colors, 256) - 20) : colors;
  TColorQuantizer q(limit, colorBits);
  q.AddImage(bitmap);
  TPalette leaves = q.ColorTable();
  if (!withSystemColors) return leaves;
  TPalette p(256);
  for (int i = 0; i < 10; ++i) {
    p[i] = system[i];
    p[246 + i] = system[10 + i];
  }
  for (size_t i = 0; i < leaves.size() && i < 236; ++i) p[10 + i] = leaves[i];
  return p;
}

// ---- reduction ----

TDIBImage MakeReducedBitmap(const TDIBImage& bitmap, int mode, int dither, const TPalette& sharedPalette,
                            const TPalette& systemPalette) {
  TDIBReader reader(bitmap);
  const int w = bitmap.Width(), h = bitmap.Height();
  TDIBImage result;
  // Mode 0 copies the pixels into a 24-bit image with no palette.
  if (mode == 0) {
    TDIBWriter writer(result, TPixelFormat::pf24bit, w, h, {});
    for (int y = 0; y < h; ++y) std::memcpy(writer.ScanLine(y), reader.ScanLine(y), size_t(w) * 3);
    writer.Finish();
    return result;
  }
  TPalette palette;
  std::unique_ptr<TColorLookup> lookup;
  // Mode 1 takes the system palette, 3 the 216-colour cube, 4 the shared palette, and 5 an octree
  // palette of this image with the system colours at both ends.
  switch (mode) {
    case 1: palette = systemPalette; break;
    case 3: palette = CubePalette216(); break;
    case 4: palette = sharedPalette; break;
    case 5: palette = OctreePalette(bitmap, 256, 8, true); break;
    default: break;
  }
  if (mode == 3) lookup = std::make_unique<TNetscapeColorLookup>();
  else if (mode == 1 || mode == 4 || mode == 5) lookup = std::make_unique<TFastColorLookup>(palette);
  // The lookup was built first and reads at most 256 entries itself; the palette stored with the
  // image is cut to the same count.
  if (palette.size() > 256) palette.resize(256);
  TDIBWriter writer(result, TPixelFormat::pf8bit, w, h, palette);
  if (lookup) {
    // A dither of 1 selects Floyd–Steinberg diffusion; any other value maps each pixel to its
    // nearest colour.
    std::unique_ptr<TDitherEngine> engine =
        dither == 1 ? std::make_unique<TFloydSteinbergEngine>(*lookup, w) : std::make_unique<TDitherEngine>(*lookup, w);
    for (int y = 0; y < h; ++y) {
      engine->ReduceRow(reader.ScanLine(y), writer.ScanLine(y));
      // Must follow every row: it completes the row's errors and reverses the direction for the
      // next row.
      engine->NextLine();
    }
  }
  writer.Finish();
  return result;
}

std::optional<TDIBImage> ReduceBitmapColors(const TDIBImage& bitmap, int colorClass, const TPalette& sharedPalette,
                                            const TPalette& systemPalette) {
  if (bitmap.Empty()) return std::nullopt;
  // Colour classes below 8 reduce to the system palette and all others to the shared palette,
  // always with Floyd–Steinberg. An empty image gives nothing.
  return MakeReducedBitmap(bitmap, colorClass < 8 ? 1 : 4, 1, sharedPalette, systemPalette);
}

}  // namespace sievra
