/*
 * A test canvas whose text metrics come only from an em, the selected font's height or 16 with no
 * font, so layout numbers are the same on every machine. Drawing, blitting and viewport calls do
 * nothing here; fonts, regions, bitmaps and palettes live in maps keyed by ids taken from one
 * shared counter. The clip, font, palette and colours form one state that SaveState pushes and
 * RestoreState pops back to a numbered level. Region hit tests handle rectangle lists, ellipses
 * and polygons at pixel centres.
 */
#include "tests/html/support/FixedCanvas.h"

#include <algorithm>

namespace sievra::testing {

namespace {

// Half-open: the right and bottom edges are outside, so {0,0,10,10} holds x and y from 0 to 9.
bool InRect(const TRect& r, int32_t x, int32_t y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

}  // namespace

// The clip starts as a huge rectangle so nothing is clipped until IntersectClipRect narrows it.
TFixedMetricsCanvas::TFixedMetricsCanvas() { state_.clip = TRect{-1000000, -1000000, 1000000, 1000000}; }

// Drawing calls leave nothing here: the recorder around this canvas keeps
// the display list.

int32_t TFixedMetricsCanvas::Em() const {
  // No font or an unknown one gives 16; the clamp keeps em at least 1 so metrics and fits never
  // work with zero or a negative size.
  auto it = fonts_.find(state_.font);
  if (it == fonts_.end()) return 16;
  return std::max<int32_t>(1, it->second.Height);
}

TFontId TFixedMetricsCanvas::NewFont(const TFontSpec& spec) {
  TFontId id = nextId_++;
  fonts_[id] = spec;
  return id;
}

// Releasing the selected font deselects it, so Em falls back to 16 instead of looking up a freed
// id.
void TFixedMetricsCanvas::ReleaseFont(TFontId font) {
  fonts_.erase(font);
  if (state_.font == font) state_.font = 0;
}

// An unknown id selects no font, but the previous id is still returned.
TFontId TFixedMetricsCanvas::SelectFont(TFontId font) {
  TFontId old = state_.font;
  state_.font = fonts_.count(font) ? font : 0;
  return old;
}

TFontMetrics TFixedMetricsCanvas::GetFontMetrics() {
  const int32_t em = Em();
  TFontMetrics m;
  // Ascent is four fifths of em rounded to nearest: em 16 gives (64 + 2) / 5 = 13, descent 3,
  // average width 8.
  m.Ascent = (em * 4 + 2) / 5;
  m.Descent = em - m.Ascent;
  m.Height = em;
  m.AveCharWidth = (em + 1) / 2;
  m.MaxCharWidth = em;
  auto it = fonts_.find(state_.font);
  m.Charset = it == fonts_.end() ? 1 : it->second.Charset;
  return m;
}

std::vector<std::string> TFixedMetricsCanvas::FontFamilies() { return Families; }

TSize TFixedMetricsCanvas::TextExtent(const char16_t* text, int count) {
  const int32_t em = Em();
  int64_t w = 0;
  for (int i = 0; i < count; ++i) w += Advance(em, text[i]);
  // Summed in 64 bits and clamped so very long runs cannot overflow the width.
  return TSize{static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX)), em};
}

int TFixedMetricsCanvas::TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) {
  const int32_t em = Em();
  const int32_t half = Advance(em, u'a');  // the narrowest advance
  // A width below one narrow advance, or no text, fits nothing.
  if (maxWidth < half || count <= 0) {
    extent = 0;
    return 0;
  }
  // No more than k characters fit, k narrow ones always do: when the first
  // k are all narrow (one pass, like TextExtent's), the answer is k.
  const int k = static_cast<int>(std::min<int64_t>(count, maxWidth / half));
  int wide = 0;
  for (int i = 0; i < k; ++i) wide += text[i] >= 0x3000;
  if (wide == 0) {
    extent = k * half;
    return k;
  }
  int64_t w = 0;
  int n = 0;
  // Else blocks of characters at a time while a whole block fits (the same
  // sums as one by one), then one by one.
  constexpr int Block = 16;
  while (n + Block <= count) {
    int narrow = 0;
    for (int i = 0; i < Block; ++i) narrow += text[n + i] < 0x3000;
    // The block sum assumes characters below 0x3000 advance by the "a" advance and the rest by a
    // full em.
    const int64_t b = int64_t(narrow) * half + int64_t(Block - narrow) * em;
    if (w + b > maxWidth) break;
    w += b;
    n += Block;
  }
  // Continues from the first block that did not fit, so the count is exact to one character.
  for (; n < count; ++n) {
    const int32_t a = Advance(em, text[n]);
    if (w + a > maxWidth) break;
    w += a;
  }
  extent = static_cast<int32_t>(w);
  return n;
}

void TFixedMetricsCanvas::SetTextColor(TColor color) {
  state_.text = color;
}

void TFixedMetricsCanvas::SetTextBackground(TColor color) {
  state_.back = color;
}

int32_t TFixedMetricsCanvas::TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                                      int breakCount) {
  // Returns the x just past the text; extra is added once, not per break, and breakCount is
  // unused.
  return static_cast<int32_t>(std::min<int64_t>(int64_t(x) + TextExtent(text, count).cx + extra, INT32_MAX));
}

void TFixedMetricsCanvas::FillRect(const TRect& r, TColor color) {}
void TFixedMetricsCanvas::FrameRect(const TRect& r, TColor color, int32_t width) {}
void TFixedMetricsCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) {}
void TFixedMetricsCanvas::Ellipse(const TRect& r, TColor pen, TColor brush) {}
void TFixedMetricsCanvas::Polygon(const std::vector<TPoint>&, TColor, TColor) {}
void TFixedMetricsCanvas::DrawFocusRect(const TRect& r) {}

TRegionId TFixedMetricsCanvas::CreateRectRegion(const TRect& r) {
  return CreateRegionFromRects({r});
}

TRegionId TFixedMetricsCanvas::CreateRegionFromRects(const std::vector<TRect>& rects) {
  TRegionId id = nextId_++;
  regions_[id].rects = rects;
  return id;
}

TRegionId TFixedMetricsCanvas::CreateEllipseRegion(const TRect& r) {
  TRegionId id = nextId_++;
  Region& g = regions_[id];
  g.kind = Region::Ellipse;
  // The bounding rectangle is kept as rects[0], which RegionContains reads for ellipses.
  g.rects = {r};
  return id;
}

TRegionId TFixedMetricsCanvas::CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) {
  TRegionId id = nextId_++;
  Region& g = regions_[id];
  g.kind = Region::Poly;
  g.points = points;
  g.rule = rule;
  return id;
}

void TFixedMetricsCanvas::ReleaseRegion(TRegionId region) { regions_.erase(region); }

void TFixedMetricsCanvas::FillRegion(TRegionId region, TColor color) {}

// An unknown or released region contains nothing.
bool TFixedMetricsCanvas::RegionContains(TRegionId id, int32_t x, int32_t y) {
  auto it = regions_.find(id);
  if (it == regions_.end()) return false;
  const Region& g = it->second;
  switch (g.kind) {
    case Region::Rects:
      return std::any_of(g.rects.begin(), g.rects.end(), [&](const TRect& r) { return InRect(r, x, y); });
    case Region::Ellipse: {
      // Pixel centres inside the ellipse inscribed in the rectangle.
      const TRect& r = g.rects[0];
      const double a = r.Width() / 2.0, b = r.Height() / 2.0;
      if (a <= 0 || b <= 0) return false;
      // Pixel (0,0) in {0,0,10,10}: centre 0.5, dx = dy = -0.9, sum 1.62 > 1, so outside.
      const double dx = (x + 0.5 - (r.Left + a)) / a, dy = (y + 0.5 - (r.Top + b)) / b;
      return dx * dx + dy * dy <= 1.0;
    }
    case Region::Poly: {
      // Winding number (or crossing parity) at the pixel centre.
      const double px = x + 0.5, py = y + 0.5;
      int wind = 0, cross = 0;
      const size_t n = g.points.size();
      for (size_t i = 0; i < n; ++i) {
        const TPoint& a = g.points[i];
        const TPoint& b = g.points[(i + 1) % n];
        // The half-open test counts a vertex on the scan line for only one of its edges, and a
        // horizontal edge never passes, so the division below never sees a zero height.
        if ((a.Y <= py) != (b.Y <= py)) {
          const double xi = a.X + (py - a.Y) * double(b.X - a.X) / double(b.Y - a.Y);
          if (xi > px) {
            ++cross;
            wind += b.Y > a.Y ? 1 : -1;
          }
        }
      }
      // Nonzero winding for frWinding, otherwise even-odd.
      return g.rule == frWinding ? wind != 0 : (cross & 1) != 0;
    }
  }
  return false;
}

TBitmapId TFixedMetricsCanvas::CreateBitmap(const TDIBImage& image) {
  TBitmapId id = nextId_++;
  // Only the image's size is kept.
  bitmaps_[id] = {image.Width(), image.Height()};
  return id;
}

void TFixedMetricsCanvas::ReleaseBitmap(TBitmapId bitmap) { bitmaps_.erase(bitmap); }

void TFixedMetricsCanvas::Blit(int32_t, int32_t, TBitmapId, const TRect&, TRasterOp) {}

void TFixedMetricsCanvas::StretchBlit(const TRect&, TBitmapId, const TRect&, TStretchMode, TRasterOp) {}

void TFixedMetricsCanvas::MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                              TStretchMode mode) {}

TPaletteId TFixedMetricsCanvas::CreatePalette(const TPalette& entries) {
  TPaletteId id = nextId_++;
  // Only the entry count is kept; RealizePalette returns it for the selected palette, or 0.
  palettes_[id] = entries.size();
  return id;
}

void TFixedMetricsCanvas::ReleasePalette(TPaletteId palette) { palettes_.erase(palette); }

TPaletteId TFixedMetricsCanvas::SelectPalette(TPaletteId palette, bool background) {
  TPaletteId old = state_.palette;
  state_.palette = palette;
  return old;
}

int TFixedMetricsCanvas::RealizePalette() {
  auto it = palettes_.find(state_.palette);
  return it == palettes_.end() ? 0 : static_cast<int>(it->second);
}

void TFixedMetricsCanvas::SetViewport(TPoint o, TSize e) {}
void TFixedMetricsCanvas::SetWindow(TPoint o, TSize e) {}

void TFixedMetricsCanvas::IntersectClipRect(const TRect& r) {
  TRect& c = state_.clip;
  c = TRect{std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right),
            std::min(c.Bottom, r.Bottom)};
  // Clips that do not overlap leave the empty rectangle, which later intersections keep empty.
  if (c.IsEmpty()) c = TRect{};
}

void TFixedMetricsCanvas::IntersectClipRegion(TRegionId region) {}

void TFixedMetricsCanvas::SelectClipRegion(TRegionId region) {
  // Only region 0 changes the clip, back to the full area; region clips are otherwise not tracked.
  if (region == 0) state_.clip = TRect{-1000000, -1000000, 1000000, 1000000};
}

TRect TFixedMetricsCanvas::ClipBox() { return state_.clip; }

int TFixedMetricsCanvas::SaveState() {
  // Returns the 1-based depth after the push, the number RestoreState expects.
  saved_.push_back(state_);
  return static_cast<int>(saved_.size());
}

// Restores the given level and drops it and everything saved after it; out-of-range numbers are
// ignored.
void TFixedMetricsCanvas::RestoreState(int state) {
  if (state < 1 || static_cast<size_t>(state) > saved_.size()) return;
  state_ = saved_[static_cast<size_t>(state) - 1];
  saved_.resize(static_cast<size_t>(state) - 1);
}

TColor TFixedMetricsCanvas::SysColor(int index) {
  // Entries in SysColors override the built-in scheme.
  if (auto it = SysColors.find(index); it != SysColors.end()) return it->second;
  // Windows' classic scheme for the colours the engine uses; grey elsewhere.
  switch (index) {
    case 5: return 0xFFFFFF;   // window
    case 8: return 0x000000;   // window text
    case 13: return 0x800000;  // highlight (0x00bbggrr)
    case 14: return 0xFFFFFF;  // highlight text
    case 15: return 0xC0C0C0;  // button face
    case 16: return 0x808080;  // button shadow
    case 20: return 0xFFFFFF;  // button highlight
    case 21: return 0x000000;  // 3-D dark shadow
    case 22: return 0xE0E0E0;  // 3-D light
    default: return 0xC0C0C0;
  }
}

}  // namespace sievra::testing
