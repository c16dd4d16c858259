/*
 * Each recorded call turns its arguments into one text line, appends it to Calls while Recording
 * is on, and hands the call to the inner canvas. Calls that return a handle or state number
 * forward first so the line can carry the value the inner canvas gave; drawing calls log first.
 * CreateRectRegion and CreateRegionFromRects remember the rectangles of each region they make so
 * FillRegion can write them out, and ReleaseRegion forgets them. R, C, Rop and N fix the text form
 * of rectangles, colours, raster operations and numbers in every line.
 */
#include "tests/html/support/RecordingCanvas.h"

#include <cstdio>

#include "html/CodePage.h"

namespace sievra::testing {

namespace {

// Writes the four edges, e.g. left 10, top 20, right 30, bottom 40 gives "10,20,30,40".
std::string R(const TRect& r) {
  char b[64];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom);
  return b;
}

// clNone is written "none"; any other colour as eight lowercase hex digits, e.g. 0xFF gives
// "000000ff".
std::string C(TColor c) {
  if (c == clNone) return "none";
  char b[16];
  std::snprintf(b, sizeof b, "%08x", c);
  return b;
}

std::string Rop(TRasterOp rop) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(rop));
  return b;
}

std::string N(int64_t v) { return std::to_string(v); }

}  // namespace

// A high surrogate followed by a low one becomes one code point, e.g. 0xD83D,0xDE00 gives 0x10000
// + (0x3D << 10) + 0x200 = 0x1F600; a half without its partner becomes U+FFFD.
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

// No newline follows the last line, and an empty Calls gives an empty string.
std::string TRecordingCanvas::DisplayList() const {
  std::string s;
  for (size_t i = 0; i < Calls.size(); ++i) {
    if (i) s += '\n';
    s += Calls[i];
  }
  return s;
}

TFontId TRecordingCanvas::NewFont(const TFontSpec& spec) {
  // Forwarded first so the line can name the id the inner canvas chose.
  const TFontId id = inner_.NewFont(spec);
  // For example, "Arial" of height 16, style 0, charset 0 given id 3 logs: font 3 "Arial" h16 s0
  // cs0.
  if (Recording) Log("font " + N(id) + " \"" + spec.Name + "\" h" + N(spec.Height) + " s" + N(spec.Style) + " cs" +
      N(spec.Charset));
  return id;
}

TFontId TRecordingCanvas::SelectFont(TFontId font) {
  const TFontId old = inner_.SelectFont(font);
  if (Recording) Log("select-font " + N(font));
  return old;
}

void TRecordingCanvas::SetTextColor(TColor color) {
  inner_.SetTextColor(color);
  if (Recording) Log("text-color " + C(color));
}

void TRecordingCanvas::SetTextBackground(TColor color) {
  inner_.SetTextBackground(color);
  if (Recording) Log("text-back " + C(color));
}

int32_t TRecordingCanvas::TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                                          int breakCount) {
  // The extra part appears only when extra or breakCount is nonzero, e.g. 6 pixels over 2 breaks
  // adds " extra=6/2".
  if (Recording) Log("text " + N(x) + "," + N(y) + " \"" + Utf8Of(text, count) + "\"" +
      (extra || breakCount ? " extra=" + N(extra) + "/" + N(breakCount) : std::string()));
  // The advance the caller gets back comes from the inner canvas.
  return inner_.TextOutBaseline(x, y, text, count, extra, breakCount);
}

void TRecordingCanvas::FillRect(const TRect& r, TColor color) {
  if (Recording) Log("fill " + R(r) + " " + C(color));
  inner_.FillRect(r, color);
}

void TRecordingCanvas::FrameRect(const TRect& r, TColor color, int32_t width) {
  if (Recording) Log("frame " + R(r) + " " + C(color) + " w" + N(width));
  inner_.FrameRect(r, color, width);
}

void TRecordingCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) {
  if (Recording) Log("line " + N(x1) + "," + N(y1) + "," + N(x2) + "," + N(y2) + " " + C(color) + " w" + N(width));
  inner_.Line(x1, y1, x2, y2, color, width);
}

void TRecordingCanvas::Ellipse(const TRect& r, TColor pen, TColor brush) {
  if (Recording) Log("ellipse " + R(r) + " " + C(pen) + " " + C(brush));
  inner_.Ellipse(r, pen, brush);
}

void TRecordingCanvas::Polygon(const std::vector<TPoint>& pts, TColor pen, TColor brush) {
  // The point list is written out before the Recording check, so it is built even when nothing is
  // logged.
  std::string s = "polygon";
  for (const auto& p : pts) s += " " + N(p.X) + "," + N(p.Y);
  if (Recording) Log(s + " " + C(pen) + " " + C(brush));
  inner_.Polygon(pts, pen, brush);
}

void TRecordingCanvas::DrawFocusRect(const TRect& r) {
  if (Recording) Log("focus " + R(r));
  inner_.DrawFocusRect(r);
}

TRegionId TRecordingCanvas::CreateRectRegion(const TRect& r) {
  const TRegionId id = inner_.CreateRectRegion(r);
  // A zero id means the inner canvas made no region, so nothing is remembered for it.
  if (id) rectRegions_[id] = {r};
  return id;
}

TRegionId TRecordingCanvas::CreateRegionFromRects(const std::vector<TRect>& rects) {
  const TRegionId id = inner_.CreateRegionFromRects(rects);
  if (id) rectRegions_[id] = rects;
  return id;
}

void TRecordingCanvas::ReleaseRegion(TRegionId region) {
  // Forgotten here so a later fill under this id does not list the released region's rectangles.
  rectRegions_.erase(region);
  inner_.ReleaseRegion(region);
}

void TRecordingCanvas::FillRegion(TRegionId region, TColor color) {
  if (Recording) {
    std::string line = "fill-region " + N(region) + " " + C(color);
    // Only regions made of rectangles list them, e.g. region 4 from one rectangle 0,0,10,10 filled
    // with 0xFF logs "fill-region 4 000000ff rects 0,0,10,10"; ellipse and polygon regions give
    // just id and colour.
    if (const auto it = rectRegions_.find(region); it != rectRegions_.end()) {
      line += " rects";
      for (const TRect& r : it->second) line += " " + R(r);
    }
    Log(line);
  }
  inner_.FillRegion(region, color);
}

TBitmapId TRecordingCanvas::CreateBitmap(const TDIBImage& image) {
  const TBitmapId id = inner_.CreateBitmap(image);
  // Logs width x height and bits per pixel, e.g. "bitmap 2 16x16 8".
  if (Recording) Log("bitmap " + N(id) + " " + N(image.Width()) + "x" + N(image.Height()) + " " + N(image.BitsPerPixel()));
  return id;
}

void TRecordingCanvas::Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) {
  if (Recording) Log("blit " + N(x) + "," + N(y) + " " + N(bitmap) + " " + R(source) + " " + Rop(rop));
  inner_.Blit(x, y, bitmap, source, rop);
}

void TRecordingCanvas::StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                                   TRasterOp rop) {
  if (Recording) Log("stretch " + R(dest) + " " + N(bitmap) + " " + R(source) + " m" + N(mode) + " " + Rop(rop));
  inner_.StretchBlit(dest, bitmap, source, mode, rop);
}

void TRecordingCanvas::MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                                  TStretchMode mode) {
  if (Recording) Log("masked " + R(dest) + " " + N(image) + " " + N(mask) + " " + R(source) + " m" + N(mode));
  inner_.MaskedBlit(dest, image, mask, source, mode);
}

TPaletteId TRecordingCanvas::SelectPalette(TPaletteId palette, bool background) {
  if (Recording) Log("select-palette " + N(palette) + (background ? " background" : ""));
  return inner_.SelectPalette(palette, background);
}

int TRecordingCanvas::RealizePalette() {
  if (Recording) Log("realize-palette");
  return inner_.RealizePalette();
}

void TRecordingCanvas::SetViewport(TPoint o, TSize e) {
  if (Recording) Log("viewport " + N(o.X) + "," + N(o.Y) + " " + N(e.cx) + "x" + N(e.cy));
  inner_.SetViewport(o, e);
}

void TRecordingCanvas::SetWindow(TPoint o, TSize e) {
  if (Recording) Log("window " + N(o.X) + "," + N(o.Y) + " " + N(e.cx) + "x" + N(e.cy));
  inner_.SetWindow(o, e);
}

void TRecordingCanvas::IntersectClipRect(const TRect& r) {
  if (Recording) Log("clip " + R(r));
  inner_.IntersectClipRect(r);
}

void TRecordingCanvas::IntersectClipRegion(TRegionId region) {
  if (Recording) Log("clip-region " + N(region));
  inner_.IntersectClipRegion(region);
}

void TRecordingCanvas::SelectClipRegion(TRegionId region) {
  if (Recording) Log("select-clip " + N(region));
  inner_.SelectClipRegion(region);
}

int TRecordingCanvas::SaveState() {
  // The state number comes from the inner canvas, so the save line shows the number a later
  // restore will name.
  const int state = inner_.SaveState();
  if (Recording) Log("save " + N(state));
  return state;
}

void TRecordingCanvas::RestoreState(int state) {
  if (Recording) Log("restore " + N(state));
  inner_.RestoreState(state);
}

}  // namespace sievra::testing
