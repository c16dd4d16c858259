#include "tests/html/support/FixedCanvas.h"

#include <algorithm>
#include <cstdio>

#include "html/CodePage.h"

namespace sievra::testing {

namespace {

std::string R(const TRect& r) {
  char b[64];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom);
  return b;
}

std::string C(TColor c) {
  if (c == clNone) return "none";
  char b[16];
  std::snprintf(b, sizeof b, "%08x", c);
  return b;
}

std::string N(int64_t v) { return std::to_string(v); }

bool InRect(const TRect& r, int32_t x, int32_t y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

}  // namespace

std::string Utf8Of(const char16_t* text, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(s, c);
  }
  return s;
}

std::string Utf8Of(const std::u16string& text) { return Utf8Of(text.data(), static_cast<int>(text.size())); }

TFixedCanvas::TFixedCanvas() { state_.clip = TRect{-1000000, -1000000, 1000000, 1000000}; }

std::string TFixedCanvas::DisplayList() const {
  std::string s;
  for (size_t i = 0; i < Calls.size(); ++i) {
    if (i) s += '\n';
    s += Calls[i];
  }
  return s;
}

int32_t TFixedCanvas::Em() const {
  auto it = fonts_.find(state_.font);
  if (it == fonts_.end()) return 16;
  return std::max<int32_t>(1, it->second.Height);
}

TFontId TFixedCanvas::NewFont(const TFontSpec& spec) {
  TFontId id = nextId_++;
  fonts_[id] = spec;
  Log("font " + N(id) + " \"" + spec.Name + "\" h" + N(spec.Height) + " s" + N(spec.Style) + " cs" +
      N(spec.Charset));
  return id;
}

void TFixedCanvas::ReleaseFont(TFontId font) {
  fonts_.erase(font);
  if (state_.font == font) state_.font = 0;
}

TFontId TFixedCanvas::SelectFont(TFontId font) {
  TFontId old = state_.font;
  state_.font = fonts_.count(font) ? font : 0;
  Log("select-font " + N(state_.font));
  return old;
}

TFontMetrics TFixedCanvas::GetFontMetrics() {
  const int32_t em = Em();
  TFontMetrics m;
  m.Ascent = (em * 4 + 2) / 5;
  m.Descent = em - m.Ascent;
  m.Height = em;
  m.AveCharWidth = (em + 1) / 2;
  m.MaxCharWidth = em;
  auto it = fonts_.find(state_.font);
  m.Charset = it == fonts_.end() ? 1 : it->second.Charset;
  return m;
}

std::vector<std::string> TFixedCanvas::FontFamilies() { return Families; }

TSize TFixedCanvas::TextExtent(const char16_t* text, int count) {
  const int32_t em = Em();
  int64_t w = 0;
  for (int i = 0; i < count; ++i) w += Advance(em, text[i]);
  return TSize{static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX)), em};
}

int TFixedCanvas::TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) {
  const int32_t em = Em();
  int64_t w = 0;
  int n = 0;
  for (; n < count; ++n) {
    const int32_t a = Advance(em, text[n]);
    if (w + a > maxWidth) break;
    w += a;
  }
  extent = static_cast<int32_t>(w);
  return n;
}

void TFixedCanvas::SetTextColor(TColor color) {
  state_.text = color;
  Log("text-color " + C(color));
}

void TFixedCanvas::SetTextBackground(TColor color) {
  state_.back = color;
  Log("text-back " + C(color));
}

int32_t TFixedCanvas::TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                                      int breakCount) {
  Log("text " + N(x) + "," + N(y) + " \"" + Utf8Of(text, count) + "\"" +
      (extra || breakCount ? " extra=" + N(extra) + "/" + N(breakCount) : std::string()));
  return static_cast<int32_t>(std::min<int64_t>(int64_t(x) + TextExtent(text, count).cx + extra, INT32_MAX));
}

void TFixedCanvas::FillRect(const TRect& r, TColor color) { Log("fill " + R(r) + " " + C(color)); }
void TFixedCanvas::FrameRect(const TRect& r, TColor color, int32_t width) {
  Log("frame " + R(r) + " " + C(color) + " w" + N(width));
}
void TFixedCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) {
  Log("line " + N(x1) + "," + N(y1) + "," + N(x2) + "," + N(y2) + " " + C(color) + " w" + N(width));
}
void TFixedCanvas::Ellipse(const TRect& r, TColor pen, TColor brush) {
  Log("ellipse " + R(r) + " " + C(pen) + " " + C(brush));
}
void TFixedCanvas::Polygon(const std::vector<TPoint>& pts, TColor pen, TColor brush) {
  std::string s = "polygon";
  for (const auto& p : pts) s += " " + N(p.X) + "," + N(p.Y);
  Log(s + " " + C(pen) + " " + C(brush));
}
void TFixedCanvas::DrawFocusRect(const TRect& r) { Log("focus " + R(r)); }

TRegionId TFixedCanvas::CreateRectRegion(const TRect& r) {
  return CreateRegionFromRects({r});
}

TRegionId TFixedCanvas::CreateRegionFromRects(const std::vector<TRect>& rects) {
  TRegionId id = nextId_++;
  regions_[id].rects = rects;
  return id;
}

TRegionId TFixedCanvas::CreateEllipseRegion(const TRect& r) {
  TRegionId id = nextId_++;
  Region& g = regions_[id];
  g.kind = Region::Ellipse;
  g.rects = {r};
  return id;
}

TRegionId TFixedCanvas::CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) {
  TRegionId id = nextId_++;
  Region& g = regions_[id];
  g.kind = Region::Poly;
  g.points = points;
  g.rule = rule;
  return id;
}

void TFixedCanvas::ReleaseRegion(TRegionId region) { regions_.erase(region); }

void TFixedCanvas::FillRegion(TRegionId region, TColor color) {
  Log("fill-region " + N(region) + " " + C(color));
}

bool TFixedCanvas::RegionContains(TRegionId id, int32_t x, int32_t y) {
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
        if ((a.Y <= py) != (b.Y <= py)) {
          const double xi = a.X + (py - a.Y) * double(b.X - a.X) / double(b.Y - a.Y);
          if (xi > px) {
            ++cross;
            wind += b.Y > a.Y ? 1 : -1;
          }
        }
      }
      return g.rule == frWinding ? wind != 0 : (cross & 1) != 0;
    }
  }
  return false;
}

TBitmapId TFixedCanvas::CreateBitmap(const TDIBImage& image) {
  TBitmapId id = nextId_++;
  bitmaps_[id] = {image.Width(), image.Height()};
  Log("bitmap " + N(id) + " " + N(image.Width()) + "x" + N(image.Height()) + " " + N(image.BitsPerPixel()));
  return id;
}

void TFixedCanvas::ReleaseBitmap(TBitmapId bitmap) { bitmaps_.erase(bitmap); }

void TFixedCanvas::Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(rop));
  Log("blit " + N(x) + "," + N(y) + " " + N(bitmap) + " " + R(source) + " " + b);
}

void TFixedCanvas::StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                               TRasterOp rop) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(rop));
  Log("stretch " + R(dest) + " " + N(bitmap) + " " + R(source) + " m" + N(mode) + " " + b);
}

void TFixedCanvas::MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                              TStretchMode mode) {
  Log("masked " + R(dest) + " " + N(image) + " " + N(mask) + " " + R(source) + " m" + N(mode));
}

TPaletteId TFixedCanvas::CreatePalette(const TPalette& entries) {
  TPaletteId id = nextId_++;
  palettes_[id] = entries.size();
  return id;
}

void TFixedCanvas::ReleasePalette(TPaletteId palette) { palettes_.erase(palette); }

TPaletteId TFixedCanvas::SelectPalette(TPaletteId palette, bool background) {
  TPaletteId old = state_.palette;
  state_.palette = palette;
  Log("select-palette " + N(palette) + (background ? " background" : ""));
  return old;
}

int TFixedCanvas::RealizePalette() {
  Log("realize-palette");
  auto it = palettes_.find(state_.palette);
  return it == palettes_.end() ? 0 : static_cast<int>(it->second);
}

void TFixedCanvas::SetViewport(TPoint o, TSize e) {
  Log("viewport " + N(o.X) + "," + N(o.Y) + " " + N(e.cx) + "x" + N(e.cy));
}
void TFixedCanvas::SetWindow(TPoint o, TSize e) {
  Log("window " + N(o.X) + "," + N(o.Y) + " " + N(e.cx) + "x" + N(e.cy));
}

void TFixedCanvas::IntersectClipRect(const TRect& r) {
  TRect& c = state_.clip;
  c = TRect{std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right),
            std::min(c.Bottom, r.Bottom)};
  if (c.IsEmpty()) c = TRect{};
  Log("clip " + R(r));
}

void TFixedCanvas::IntersectClipRegion(TRegionId region) { Log("clip-region " + N(region)); }

void TFixedCanvas::SelectClipRegion(TRegionId region) {
  if (region == 0) state_.clip = TRect{-1000000, -1000000, 1000000, 1000000};
  Log("select-clip " + N(region));
}

TRect TFixedCanvas::ClipBox() { return state_.clip; }

int TFixedCanvas::SaveState() {
  saved_.push_back(state_);
  Log("save " + N(saved_.size()));
  return static_cast<int>(saved_.size());
}

void TFixedCanvas::RestoreState(int state) {
  Log("restore " + N(state));
  if (state < 1 || static_cast<size_t>(state) > saved_.size()) return;
  state_ = saved_[static_cast<size_t>(state) - 1];
  saved_.resize(static_cast<size_t>(state) - 1);
}

TColor TFixedCanvas::SysColor(int index) {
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
