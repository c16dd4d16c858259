/*
 * Turns background position and repeat values into a spec for each axis, finds where the first
 * tile starts in a box, and draws a cached picture tiled over the visible part of that box.
 * TBackgroundTile::Make copies the item's still image or first GIF frame, with its mask when the
 * sizes match, and widens small repeating tiles. Paint takes the start from TileStart and blits
 * only the tiles that meet the box and the clip; on a printer it hands the same tile range to
 * PrintTiles.
 */
#include "html/HtmlBackground.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "html/HTMLGif2.h"
#include "html/HTMLUn2.h"
#include "html/HtmlDraw.h"
#include "html/Htmlsubs.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Tiles are widened to at least this many pixels along a repeating axis.
constexpr int32_t MinTile = 64;

// Axis 0 is horizontal and axis 1 vertical. strtol reads a number from its leading digits and the
// result is clamped to ±100000, so "10px" gives 10 pixels and "25%" gives Percent 25. An unknown
// word leaves the axis as it was.
void SetAxis(TBackgroundSpec& spec, int axis, const std::string& word) {
  if (word == "center") spec.Kind[axis] = TBackgroundSpec::Centre;
  else if (word == (axis ? "top" : "left")) spec.Kind[axis] = TBackgroundSpec::Start;
  else if (word == (axis ? "bottom" : "right")) spec.Kind[axis] = TBackgroundSpec::End;
  else if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
    const long v = std::clamp(std::strtol(word.c_str(), nullptr, 10), -100000L, 100000L);
    spec.Kind[axis] = word.back() == '%' ? TBackgroundSpec::Percent : TBackgroundSpec::Pixels;
    spec.Value[axis] = int32_t(v);
  }
}

// One pixel of a row of any DIB depth.
uint32_t GetPx(const uint8_t* row, int x, int bpp) {
  // A 1-bit row holds its leftmost pixel in the top bit and a 4-bit row in the high nibble. A
  // deeper pixel is its bpp/8 bytes copied into a 32-bit value, which SetPx writes back unchanged.
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: {
      uint32_t v = 0;
      std::memcpy(&v, row + size_t(x) * size_t(bpp / 8), size_t(bpp / 8));
      return v;
    }
  }
}

void SetPx(uint8_t* row, int x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = v ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? uint8_t((b & 0xF0) | (v & 15)) : uint8_t((b & 0x0F) | ((v & 15) << 4));
      break;
    }
    default: std::memcpy(row + size_t(x) * size_t(bpp / 8), &v, size_t(bpp / 8)); break;
  }
}

// The picture repeated kx times across and ky times down.
TDIBImage Repeated(const TDIBImage& src, int kx, int ky) {
  if (kx == 1 && ky == 1) return src;
  TDIBImage out = src;  // keeps the palette and transparency
  const int w = src.Width(), h = src.Height(), bpp = src.BitsPerPixel();
  out.SetSize(w * kx, h * ky, bpp);
  for (int y = 0; y < out.Height(); ++y) {
    const uint8_t* in = src.ScanLine(y % h);
    uint8_t* row = out.ScanLine(y);
    // Whole rows of byte-sized pixels are copied kx times. Below 8 bits, a copy may start inside a
    // byte (width 3 at 1 bit puts the second copy at bit 3), so those rows go pixel by pixel.
    if (bpp >= 8) {
      const size_t bytes = size_t(w) * size_t(bpp / 8);
      for (int k = 0; k < kx; ++k) std::memcpy(row + bytes * size_t(k), in, bytes);
    } else {
      for (int x = 0; x < out.Width(); ++x) SetPx(row, x, bpp, GetPx(in, x % w, bpp));
    }
  }
  return out;
}

}  // namespace

TBackgroundSpec ParseBackgroundSpec(const std::string& position, const std::string& repeat) {
  TBackgroundSpec spec;
  std::istringstream words(LowerCase(position));
  std::string a, b;
  words >> a >> b;
  // Keywords may come in either order ("top left"); a lone one centres the other axis.
  if (b.empty()) {
    if (a == "top" || a == "bottom") {
      b = a;
      a = "center";
    } else if (!a.empty()) {
      b = "center";
    }
  } else if (a == "top" || a == "bottom" || b == "left" || b == "right") {
    // Swapping puts the horizontal word first: "top left" becomes left top, while "left top" and
    // "10px 20px" stay as written.
    std::swap(a, b);
  }
  if (!a.empty()) SetAxis(spec, 0, a);
  if (!b.empty()) SetAxis(spec, 1, b);
  const std::string r = LowerCase(Trim(repeat));
  // Any other repeat value leaves both Repeat flags as the spec starts them.
  if (r == "no-repeat") spec.Repeat[0] = spec.Repeat[1] = false;
  else if (r == "repeat-x") spec.Repeat[1] = false;
  else if (r == "repeat-y") spec.Repeat[0] = false;
  return spec;
}

std::string BackgroundImageName(const std::string& value) {
  std::string v = Trim(value);
  // "url(" is matched without regard to case and the text is cut at the last ")", so url( 'a.gif'
  // ) gives a.gif once the quotes go; "none" in any case gives an empty name.
  if (LowerCase(v.substr(0, 4)) == "url(") {
    v = v.substr(4);
    if (const size_t close = v.rfind(')'); close != std::string::npos) v.resize(close);
    v = Trim(v);
  }
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (LowerCase(v) == "none") return {};
  return Trim(v);
}

int32_t TileStart(const TBackgroundSpec& spec, int axis, int32_t box, int32_t image) {
  // A size of at least 1 keeps the repeat step below from dividing by zero.
  image = std::max(1, image);
  int64_t p = 0;
  switch (spec.Kind[axis]) {
    case TBackgroundSpec::Start: p = 0; break;
    case TBackgroundSpec::Centre: p = box / 2 - image / 2; break;
    case TBackgroundSpec::End: p = int64_t(box) - image; break;
    // For a 100-pixel box and a 30-pixel image, 50% gives (100 - 30) * 50 / 100 = 35, the same as
    // Centre.
    case TBackgroundSpec::Percent: p = (int64_t(box) - image) * spec.Value[axis] / 100; break;
    case TBackgroundSpec::Pixels: p = spec.Value[axis]; break;
  }
  // The start stays between one image width before the box and the box's far edge, so a
  // non-repeating image lies at most just outside the box.
  p = std::clamp<int64_t>(p, -int64_t(image), std::max<int64_t>(box, -int64_t(image)));
  if (spec.Repeat[axis] && p > 0) p -= (p + image - 1) / image * image;  // back to at most 0, in one step
  // With start 35 and image 30, the step subtracts ceil(35 / 30) * 30 = 60 and gives -25; the grid
  // -25, 5, 35 still passes through 35.
  return int32_t(p);
}

std::unique_ptr<TBackgroundTile> TBackgroundTile::Make(const TBitmapItem& constItem, const TBackgroundSpec& spec) {
  auto& item = const_cast<TBitmapItem&>(constItem);
  const TDIBImage* picture = nullptr;
  const TDIBImage* mask = nullptr;
  if (item.Image) {
    picture = &item.Image->Bitmap;
    if (item.Image->Mask) mask = &*item.Image->Mask;
  } else if (item.Gif && item.Gif->NumFrames() > 0) {
    picture = &item.Gif->FirstFrameBitmap();
    mask = item.Gif->FirstFrameMask();
  }
  if (!picture || picture->Width() < 1 || picture->Height() < 1) return nullptr;  // tiling would never end
  // A mask of another size is dropped, and the tile is then drawn opaque.
  if (mask && (mask->Width() != picture->Width() || mask->Height() != picture->Height())) mask = nullptr;
  auto tile = std::unique_ptr<TBackgroundTile>(new TBackgroundTile);
  tile->tileW_ = picture->Width();
  tile->tileH_ = picture->Height();
  // Only a repeating axis is widened. A repeating tile 10 pixels wide gives kx = (64 + 9) / 10 = 7
  // and a 70-pixel tile, so one blit covers seven tiles across.
  const int kx = spec.Repeat[0] && tile->tileW_ < MinTile ? (MinTile + tile->tileW_ - 1) / tile->tileW_ : 1;
  const int ky = spec.Repeat[1] && tile->tileH_ < MinTile ? (MinTile + tile->tileH_ - 1) / tile->tileH_ : 1;
  tile->image_ = Repeated(*picture, kx, ky);
  if (mask) tile->mask_ = std::make_unique<TDIBImage>(Repeated(*mask, kx, ky));
  return tile;
}

void TBackgroundTile::Paint(ICanvas& canvas, TLayoutDocument& document, const TRect& box, const TRect& clip,
                            const TBackgroundSpec& spec) const {
  // LastBlits counts the tiles this call draws or prints, starting from zero each time.
  LastBlits = 0;
  const TRect area{std::max(box.Left, clip.Left), std::max(box.Top, clip.Top), std::min(box.Right, clip.Right),
                   std::min(box.Bottom, clip.Bottom)};
  if (area.IsEmpty() || image_.Empty()) return;
  const int32_t boxW = box.Right - box.Left, boxH = box.Bottom - box.Top;
  const int32_t w = image_.Width(), h = image_.Height();
  // The widened tile repeats with its own size; its start comes from one tile.
  const int64_t sx = int64_t(box.Left) + TileStart(spec, 0, boxW, tileW_);
  const int64_t sy = int64_t(box.Top) + TileStart(spec, 1, boxH, tileH_);
  // Only the tiles that meet the visible area.
  auto range = [](int64_t start, int32_t size, bool repeat, int32_t lo, int32_t hi, int64_t& first, int64_t& last) {
    if (!repeat) {
      first = last = start;
      return start < hi && start + size > lo;
    }
    // On a repeating axis, first is the last grid step at or before lo: start -25, size 70 and lo
    // 100 give -25 + 1 * 70 = 45. The drawing loops stop at the area's far edge.
    first = start + std::max<int64_t>(0, (lo - start) / size) * size;
    last = hi - 1;
    return true;
  };
  int64_t x0, x1, y0, y1;
  if (!range(sx, w, spec.Repeat[0], area.Left, area.Right, x0, x1)) return;
  if (!range(sy, h, spec.Repeat[1], area.Top, area.Bottom, y0, y1)) return;
  if (canvas.IsPrinting()) {
    PrintTiles(canvas, document, area, x0, x1, y0, y1);
    return;
  }
  const TBitmapId bitmap = document.BitmapFor(canvas, image_);
  const TBitmapId mask = mask_ ? document.BitmapFor(canvas, *mask_) : TBitmapId{};
  for (int64_t ty = y0; ty <= y1 && ty < area.Bottom; ty += h)
    for (int64_t tx = x0; tx <= x1 && tx < area.Right; tx += w) {
      const TRect dest{int32_t(std::max<int64_t>(tx, area.Left)), int32_t(std::max<int64_t>(ty, area.Top)),
                       int32_t(std::min<int64_t>(tx + w, area.Right)), int32_t(std::min<int64_t>(ty + h, area.Bottom))};
      if (dest.IsEmpty()) continue;
      const TRect source{int32_t(dest.Left - tx), int32_t(dest.Top - ty), int32_t(dest.Right - tx),
                         int32_t(dest.Bottom - ty)};
      if (mask_) canvas.MaskedBlit(dest, bitmap, mask, source, smColorOnColor);
      else canvas.Blit(dest.Left, dest.Top, bitmap, source);
      ++LastBlits;
    }
}

// A printer cannot read back the page under a tile: a masked tile goes as
// its slice clipped to the opaque pixels, a plain one whole as a
// device-independent copy within a clip to the visible area.
void TBackgroundTile::PrintTiles(ICanvas& canvas, TLayoutDocument& document, const TRect& area, int64_t x0,
                                 int64_t x1, int64_t y0, int64_t y1) const {
  const int32_t w = image_.Width(), h = image_.Height();
  // Only a plain tile needs the clip, because it prints whole and may spill past the area; masked
  // slices already fit dest, and the state 0 they get is never used.
  const int state = mask_ ? 0 : canvas.SaveState();
  if (!mask_) canvas.IntersectClipRect(area);
  for (int64_t ty = y0; ty <= y1 && ty < area.Bottom; ty += h)
    for (int64_t tx = x0; tx <= x1 && tx < area.Right; tx += w) {
      const TRect dest{int32_t(std::max<int64_t>(tx, area.Left)), int32_t(std::max<int64_t>(ty, area.Top)),
                       int32_t(std::min<int64_t>(tx + w, area.Right)), int32_t(std::min<int64_t>(ty + h, area.Bottom))};
      if (dest.IsEmpty()) continue;
      if (mask_) {
        const TRect source{int32_t(dest.Left - tx), int32_t(dest.Top - ty), int32_t(dest.Right - tx),
                           int32_t(dest.Bottom - ty)};
        PrintMasked(canvas, dest.Left, dest.Top, dest.Width(), dest.Height(), image_, *mask_, source,
                    document.PrintMapping);
      } else {
        PrintDib(canvas, int32_t(tx), int32_t(ty), w, h, image_);
      }
      ++LastBlits;
    }
  if (!mask_) canvas.RestoreState(state);
}

}  // namespace sievra
