/*
 * Implements the drawing interface over a Windows device context with GDI. Fonts, regions,
 * palettes and bitmaps are kept in per-kind maps keyed by ids taken from one shared counter,
 * nextId_, so an id is unique across the four kinds, and the destructor releases the fonts,
 * regions and palettes it still holds. The constructor records the context's own font and palette;
 * selecting or releasing an id this canvas does not know falls back to them, and the destructor
 * puts them back. Pens and brushes are not handed out: each drawing call makes its own and selects
 * it only for that call through holders that restore the previous object.
 */
#include "html/CanvasGDIWin32.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <set>

namespace sievra {

namespace {

// A solid pen of at least 1 pixel; clNone makes no pen, and Get then answers the stock NULL_PEN so
// shapes are drawn without an outline.
struct TGdiPen {
  HPEN pen;
  TGdiPen(TColor c, int32_t w) : pen(c == clNone ? nullptr : CreatePen(PS_SOLID, std::max<int32_t>(1, w), c & 0xFFFFFF)) {}
  ~TGdiPen() {
    if (pen) DeleteObject(pen);
  }
  HGDIOBJ Get() const { return pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN); }
};

// A solid brush; clNone makes none, and Get answers the stock NULL_BRUSH so the inside of a shape
// is left unpainted.
struct TGdiBrush {
  HBRUSH brush;
  explicit TGdiBrush(TColor c) : brush(c == clNone ? nullptr : CreateSolidBrush(c & 0xFFFFFF)) {}
  ~TGdiBrush() {
    if (brush) DeleteObject(brush);
  }
  HGDIOBJ Get() const { return brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH); }
};

// Selects an object for the life of the holder.
struct TSelected {
  HDC dc;
  HGDIOBJ old;
  TSelected(HDC d, HGDIOBJ o) : dc(d), old(SelectObject(d, o)) {}
  ~TSelected() { SelectObject(dc, old); }
};

RECT Win(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

// The first call, with length -1, asks for the size including the terminator, so n counts one more
// than the text. n of 1 means empty text and 0 means failure, and both give an empty string.
std::string Ansi(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Called once per face and charset; the set drops the repeats of a family offered in several
// charsets and keeps the names sorted. Returning 1 continues the enumeration.
int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  reinterpret_cast<std::set<std::string>*>(param)->insert(Ansi(lf->lfFaceName));
  return 1;
}

}  // namespace

// Examples: 1 or 4 bits give 4, 5 to 8 bits give 8, 16, 24 or 32 bits give 24.
int ColorClassOfBits(int bits) {
  if (bits < 5) return 4;
  if (bits > 8) return 24;
  return 8;
}

// These originals are what an unknown id selects and what the destructor restores.
TGdiCanvas::TGdiCanvas(HDC dc, bool printing) : dc_(dc), printing_(printing) {
  oldFont_ = GetCurrentObject(dc_, OBJ_FONT);
  oldPalette_ = static_cast<HPALETTE>(GetCurrentObject(dc_, OBJ_PAL));
}

// The original font and palette go back into the context before the owned objects are deleted, so
// none of them is still selected when deleted; the clip is cleared too.
TGdiCanvas::~TGdiCanvas() {
  SelectObject(dc_, oldFont_);
  if (oldPalette_) ::SelectPalette(dc_, oldPalette_, TRUE);
  SelectClipRgn(dc_, nullptr);
  for (auto& [id, f] : fonts_) DeleteObject(f);
  for (auto& [id, r] : regions_) DeleteObject(r);
  for (auto& [id, p] : palettes_) DeleteObject(p);
}

// A system colour 0x800000nn becomes GetSysColor(nn), e.g. 0x80000005 gives system colour 5; any
// other value keeps only its low 24 bits.
COLORREF TGdiCanvas::Ref(TColor c) {
  if ((c & 0xFF000000u) == 0x80000000u) return GetSysColor(static_cast<int>(c & 0xFF));
  return c & 0x00FFFFFFu;
}

TFontId TGdiCanvas::NewFont(const TFontSpec& spec) {
  LOGFONTW lf{};
  // A negative height asks for the character height without internal leading; a height below 1 is
  // raised to 1, so 0 gives -1.
  lf.lfHeight = -std::max<int32_t>(1, spec.Height);
  lf.lfWeight = spec.Style & fsBold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = spec.Style & fsItalic ? 1 : 0;
  lf.lfUnderline = spec.Style & fsUnderline ? 1 : 0;
  lf.lfStrikeOut = spec.Style & fsStrikeOut ? 1 : 0;
  lf.lfCharSet = spec.Charset;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  // The name is read in the system code page and fits at most LF_FACESIZE-1 wide characters; the
  // last slot is always zeroed.
  MultiByteToWideChar(CP_ACP, 0, spec.Name.c_str(), -1, lf.lfFaceName, LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  HFONT f = CreateFontIndirectW(&lf);
  // A failed creation answers 0 and stores nothing.
  if (!f) return 0;
  const TFontId id = nextId_++;
  fonts_[id] = f;
  return id;
}

void TGdiCanvas::ReleaseFont(TFontId font) {
  auto it = fonts_.find(font);
  if (it == fonts_.end()) return;
  // A selected font is swapped for the original before deletion, and no font id stays recorded as
  // selected.
  if (selectedFont_ == font) {
    SelectObject(dc_, oldFont_);
    selectedFont_ = 0;
  }
  DeleteObject(it->second);
  fonts_.erase(it);
}

// An unknown id, 0 included, selects the context's original font and records 0; the answer is
// always the id selected before.
TFontId TGdiCanvas::SelectFont(TFontId font) {
  const TFontId old = selectedFont_;
  auto it = fonts_.find(font);
  SelectObject(dc_, it == fonts_.end() ? oldFont_ : it->second);
  selectedFont_ = it == fonts_.end() ? 0 : font;
  return old;
}

TFontMetrics TGdiCanvas::GetFontMetrics() {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  TFontMetrics m;
  m.Height = tm.tmHeight;
  m.Ascent = tm.tmAscent;
  m.Descent = tm.tmDescent;
  m.InternalLeading = tm.tmInternalLeading;
  m.ExternalLeading = tm.tmExternalLeading;
  m.AveCharWidth = tm.tmAveCharWidth;
  m.MaxCharWidth = tm.tmMaxCharWidth;
  m.Overhang = tm.tmOverhang;
  m.Charset = tm.tmCharSet;
  return m;
}

// DEFAULT_CHARSET with an empty face name enumerates every family in every charset.
std::vector<std::string> TGdiCanvas::FontFamilies() {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::set<std::string> faces;
  EnumFontFamiliesExW(dc_, &lf, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
  return {faces.begin(), faces.end()};
}

// A count of 0 or less answers {0, 0} without asking GDI.
TSize TGdiCanvas::TextExtent(const char16_t* text, int count) {
  SIZE s{};
  if (count > 0) GetTextExtentPoint32W(dc_, reinterpret_cast<const wchar_t*>(text), count, &s);
  return TSize{s.cx, s.cy};
}

// dx receives the width of every prefix, so the width of the part that fits is dx[fit-1]. A
// negative maxWidth counts as 0; a failed call answers 0 with extent 0.
int TGdiCanvas::TextFit(const char16_t* text, int count, int32_t maxWidth, int32_t& extent) {
  extent = 0;
  if (count <= 0) return 0;
  std::vector<INT> dx(static_cast<size_t>(count));
  INT fit = 0;
  SIZE s{};
  if (!GetTextExtentExPointW(dc_, reinterpret_cast<const wchar_t*>(text), count, std::max<int32_t>(0, maxWidth), &fit,
                             dx.data(), &s))
    return 0;
  if (fit > 0) extent = dx[static_cast<size_t>(fit - 1)];
  return fit;
}

void TGdiCanvas::SetTextColor(TColor color) { ::SetTextColor(dc_, Ref(color)); }

void TGdiCanvas::SetTextBackground(TColor color) {
  if (color == clNone) {
    SetBkMode(dc_, TRANSPARENT);
  } else {
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, Ref(color));
  }
}

int32_t TGdiCanvas::TextOutBaseline(int32_t x, int32_t y, const char16_t* text, int count, int32_t extra,
                                    int breakCount) {
  if (count <= 0) return x;
  // Baseline alignment makes y the baseline; the context's own alignment is restored before
  // returning.
  const UINT oldAlign = SetTextAlign(dc_, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  const auto* w = reinterpret_cast<const wchar_t*>(text);
  SIZE s{};
  if (breakCount > 0 && extra != 0) {
    // The extra pixels go to the first breakCount blanks, spread evenly, as
    // explicit advances: the system's own justification is not honoured
    // everywhere (Wine's text output ignores it).
    std::vector<INT> ends(static_cast<size_t>(count)), dx(static_cast<size_t>(count));
    // With a limit of 0 and no fit count this only fills ends with the width of each prefix and s
    // with the whole width.
    GetTextExtentExPointW(dc_, w, count, 0, nullptr, ends.data(), &s);
    // Example: extra 7 over 3 blanks gives share 2, rest 1, so the blanks get 3, 2, 2. With extra
    // -5 over 2 blanks, share is -2 and rest -1, so they get -3, -2.
    const int32_t share = extra / breakCount, rest = extra - share * breakCount;
    int breaks = 0, prev = 0;
    for (int i = 0; i < count; ++i) {
      // Each character's advance is its prefix width minus the previous one, so without extra the
      // advances sum to the natural width.
      dx[size_t(i)] = ends[size_t(i)] - prev;
      prev = ends[size_t(i)];
      if (w[i] == L' ' && breaks < breakCount) {
        dx[size_t(i)] += share + (breaks < std::abs(rest) ? (rest > 0 ? 1 : -1) : 0);
        ++breaks;
      }
    }
    ExtTextOutW(dc_, x, y, 0, nullptr, w, static_cast<UINT>(count), dx.data());
  } else {
    TextOutW(dc_, x, y, w, count);
    GetTextExtentPoint32W(dc_, w, count, &s);
  }
  SetTextAlign(dc_, oldAlign);
  // The answer is the natural width plus all of extra.
  return x + s.cx + extra;
}

// clNone fills nothing.
void TGdiCanvas::FillRect(const TRect& r, TColor color) {
  if (color == clNone) return;
  TGdiBrush b(Ref(color));
  RECT rc = Win(r);
  ::FillRect(dc_, &rc, b.brush);
}

void TGdiCanvas::FrameRect(const TRect& r, TColor color, int32_t width) {
  if (color == clNone || width <= 0) return;
  // The band width is capped at half the shorter side, but never below 1: a 10 by 6 rectangle
  // asked for 5 gets bands of 3.
  const int32_t w = std::min(width, std::max(1, std::min(r.Width(), r.Height()) / 2));
  // The top and bottom bands span the whole width; the side bands fill only between them, so no
  // pixel is painted twice.
  FillRect({r.Left, r.Top, r.Right, r.Top + w}, color);
  FillRect({r.Left, r.Bottom - w, r.Right, r.Bottom}, color);
  FillRect({r.Left, r.Top + w, r.Left + w, r.Bottom - w}, color);
  FillRect({r.Right - w, r.Top + w, r.Right, r.Bottom - w}, color);
}

void TGdiCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color, int32_t width) {
  TGdiPen p(Ref(color), width);
  TSelected s(dc_, p.Get());
  MoveToEx(dc_, x1, y1, nullptr);
  LineTo(dc_, x2, y2);
}

void TGdiCanvas::Ellipse(const TRect& r, TColor pen, TColor brush) {
  // clNone passes through unchanged so the pen or brush holder sees it and leaves the outline or
  // the fill out.
  TGdiPen p(pen == clNone ? clNone : Ref(pen), 1);
  TGdiBrush b(brush == clNone ? clNone : Ref(brush));
  TSelected sp(dc_, p.Get());
  TSelected sb(dc_, b.Get());
  ::Ellipse(dc_, r.Left, r.Top, r.Right, r.Bottom);
}

void TGdiCanvas::Polygon(const std::vector<TPoint>& points, TColor pen, TColor brush) {
  // Fewer than 2 points draw nothing.
  if (points.size() < 2) return;
  std::vector<POINT> pts;
  for (const auto& p : points) pts.push_back(POINT{p.X, p.Y});
  TGdiPen p(pen == clNone ? clNone : Ref(pen), 1);
  TGdiBrush b(brush == clNone ? clNone : Ref(brush));
  TSelected sp(dc_, p.Get());
  TSelected sb(dc_, b.Get());
  ::Polygon(dc_, pts.data(), static_cast<int>(pts.size()));
}

void TGdiCanvas::DrawFocusRect(const TRect& r) {
  RECT rc = Win(r);
  ::DrawFocusRect(dc_, &rc);
}

TRegionId TGdiCanvas::CreateRectRegion(const TRect& r) {
  HRGN h = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
  if (!h) return 0;
  const TRegionId id = nextId_++;
  regions_[id] = h;
  return id;
}

namespace {

// A region of up to a few thousand rectangles (ExtCreateRegion's data block).
HRGN RegionOfRects(const TRect* rects, size_t count) {
  // The block is the header followed directly by the rectangles, each converted field for field.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
  auto* rd = reinterpret_cast<RGNDATA*>(data.data());
  rd->rdh.dwSize = sizeof(RGNDATAHEADER);
  rd->rdh.iType = RDH_RECTANGLES;
  rd->rdh.nCount = static_cast<DWORD>(count);
  rd->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  RECT bound{0, 0, 0, 0};
  auto* out = reinterpret_cast<RECT*>(rd->Buffer);
  for (size_t i = 0; i < count; ++i) {
    out[i] = Win(rects[i]);
    // The bounding box starts as the first rectangle and grows to cover every later one; with no
    // rectangles it stays all zero.
    if (i == 0) bound = out[i];
    bound.left = std::min(bound.left, out[i].left);
    bound.top = std::min(bound.top, out[i].top);
    bound.right = std::max(bound.right, out[i].right);
    bound.bottom = std::max(bound.bottom, out[i].bottom);
  }
  rd->rdh.rcBound = bound;
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), rd);
}

}  // namespace

TRegionId TGdiCanvas::CreateRegionFromRects(const std::vector<TRect>& rects) {
  // Made 2000 rectangles at a time and united: one data block of a bitmap's
  // every run would be too large for the system to take.
  constexpr size_t kBatch = 2000;
  HRGN h = RegionOfRects(rects.data(), std::min(rects.size(), kBatch));
  // Example: 4500 rectangles are built as 0 to 1999, 2000 to 3999 and 4000 to 4499, each batch
  // united into the first.
  for (size_t at = kBatch; h && at < rects.size(); at += kBatch) {
    HRGN part = RegionOfRects(rects.data() + at, std::min(rects.size() - at, kBatch));
    // Any failing batch discards the whole region, so the answer is 0 rather than a partial
    // region.
    if (!part || CombineRgn(h, h, part, RGN_OR) == ERROR) {
      if (part) DeleteObject(part);
      DeleteObject(h);
      h = nullptr;
      break;
    }
    DeleteObject(part);
  }
  if (!h) return 0;
  const TRegionId id = nextId_++;
  regions_[id] = h;
  return id;
}

TRegionId TGdiCanvas::CreateEllipseRegion(const TRect& r) {
  HRGN h = CreateEllipticRgn(r.Left, r.Top, r.Right, r.Bottom);
  if (!h) return 0;
  const TRegionId id = nextId_++;
  regions_[id] = h;
  return id;
}

TRegionId TGdiCanvas::CreatePolygonRegion(const std::vector<TPoint>& points, TFillRule rule) {
  // Fewer than 3 points make no region and answer 0.
  if (points.size() < 3) return 0;
  std::vector<POINT> pts;
  for (const auto& p : points) pts.push_back(POINT{p.X, p.Y});
  HRGN h = CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), rule == frWinding ? WINDING : ALTERNATE);
  if (!h) return 0;
  const TRegionId id = nextId_++;
  regions_[id] = h;
  return id;
}

void TGdiCanvas::ReleaseRegion(TRegionId region) {
  auto it = regions_.find(region);
  if (it == regions_.end()) return;
  DeleteObject(it->second);
  regions_.erase(it);
}

void TGdiCanvas::FillRegion(TRegionId region, TColor color) {
  auto it = regions_.find(region);
  if (it == regions_.end() || color == clNone) return;
  TGdiBrush b(Ref(color));
  FillRgn(dc_, it->second, b.brush);
}

bool TGdiCanvas::RegionContains(TRegionId region, int32_t x, int32_t y) {
  auto it = regions_.find(region);
  return it != regions_.end() && PtInRegion(it->second, x, y);
}

TBitmapId TGdiCanvas::CreateBitmap(const TDIBImage& image) {
  // An empty conversion result answers 0; otherwise the map holds the bitmap from here on.
  TGdiBitmap b = CreateDIBFromImage(image);
  if (!b) return 0;
  const TBitmapId id = nextId_++;
  bitmaps_[id] = std::move(b);
  return id;
}

// Erasing the entry destroys the held TGdiBitmap; an unknown id changes nothing.
void TGdiCanvas::ReleaseBitmap(TBitmapId bitmap) { bitmaps_.erase(bitmap); }

// Null for an id this canvas did not make or has released.
HBITMAP TGdiCanvas::BitmapOf(TBitmapId id) const {
  auto it = bitmaps_.find(id);
  return it == bitmaps_.end() ? nullptr : it->second.get();
}

void TGdiCanvas::Blit(int32_t x, int32_t y, TBitmapId bitmap, const TRect& source, TRasterOp rop) {
  HBITMAP b = BitmapOf(bitmap);
  if (!b) return;
  HDC mem = CreateCompatibleDC(dc_);
  {
    TSelected s(mem, b);
    BitBlt(dc_, x, y, source.Width(), source.Height(), mem, source.Left, source.Top, rop);
  }
  DeleteDC(mem);
}

void TGdiCanvas::StretchFrom(const TRect& dest, HBITMAP bmp, const TRect& source, DWORD rop) {
  HDC mem = CreateCompatibleDC(dc_);
  {
    TSelected s(mem, bmp);
    StretchBlt(dc_, dest.Left, dest.Top, dest.Width(), dest.Height(), mem, source.Left, source.Top, source.Width(),
               source.Height(), rop);
  }
  DeleteDC(mem);
}

void TGdiCanvas::StretchBlit(const TRect& dest, TBitmapId bitmap, const TRect& source, TStretchMode mode,
                             TRasterOp rop) {
  HBITMAP b = BitmapOf(bitmap);
  if (!b) return;
  const int old = SetStretchBltMode(dc_, mode);
  // Halftone stretching needs the brush origin reset after the mode is set.
  if (mode == smHalftone) SetBrushOrgEx(dc_, 0, 0, nullptr);
  StretchFrom(dest, b, source, rop);
  SetStretchBltMode(dc_, old);
}

void TGdiCanvas::MaskedBlit(const TRect& dest, TBitmapId image, TBitmapId mask, const TRect& source,
                            TStretchMode mode) {
  HBITMAP img = BitmapOf(image), msk = BitmapOf(mask);
  if (!img || !msk) return;
  // Where the mask is black the image shows; where it is white the
  // background stays: background XOR image, AND mask, XOR image.
  const int old = SetStretchBltMode(dc_, mode);
  if (mode == smHalftone) SetBrushOrgEx(dc_, 0, 0, nullptr);
  // The monochrome mask meets a colour target through these colours: its 0 bits become black and
  // its 1 bits white.
  const COLORREF oldText = ::SetTextColor(dc_, RGB(0, 0, 0));
  const COLORREF oldBack = SetBkColor(dc_, RGB(255, 255, 255));
  StretchFrom(dest, img, source, SRCINVERT);
  // The mask pass is not halftoned, so its pixels stay pure black or white.
  SetStretchBltMode(dc_, COLORONCOLOR);
  StretchFrom(dest, msk, source, SRCAND);
  SetStretchBltMode(dc_, mode);
  StretchFrom(dest, img, source, SRCINVERT);
  ::SetTextColor(dc_, oldText);
  SetBkColor(dc_, oldBack);
  SetStretchBltMode(dc_, old);
}

TPaletteId TGdiCanvas::CreatePalette(const TPalette& entries) {
  // Empty or over 256 entries answers 0; 0x300 is the version GDI expects in a logical palette.
  if (entries.empty() || entries.size() > 256) return 0;
  std::vector<uint8_t> data(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(data.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    lp->palPalEntry[i] = PALETTEENTRY{entries[i].Red, entries[i].Green, entries[i].Blue, entries[i].Flags};
  HPALETTE h = ::CreatePalette(lp);
  if (!h) return 0;
  const TPaletteId id = nextId_++;
  palettes_[id] = h;
  return id;
}

void TGdiCanvas::ReleasePalette(TPaletteId palette) {
  auto it = palettes_.find(palette);
  if (it == palettes_.end()) return;
  // A selected palette is swapped for the original, in background mode, before deletion.
  if (selectedPalette_ == palette) {
    if (oldPalette_) ::SelectPalette(dc_, oldPalette_, TRUE);
    selectedPalette_ = 0;
  }
  DeleteObject(it->second);
  palettes_.erase(it);
}

TPaletteId TGdiCanvas::SelectPalette(TPaletteId palette, bool background) {
  const TPaletteId old = selectedPalette_;
  auto it = palettes_.find(palette);
  // An unknown id falls back to the original palette, and selects nothing if the context had none.
  HPALETTE h = it == palettes_.end() ? oldPalette_ : it->second;
  if (h) ::SelectPalette(dc_, h, background);
  selectedPalette_ = it == palettes_.end() ? 0 : palette;
  return old;
}

int TGdiCanvas::RealizePalette() {
  const UINT n = ::RealizePalette(dc_);
  // GDI_ERROR becomes 0; otherwise the number of entries mapped into the system palette.
  return n == GDI_ERROR ? 0 : static_cast<int>(n);
}

void TGdiCanvas::SetViewport(TPoint origin, TSize extent) {
  // The first mapping call switches the context to anisotropic mode once so window and viewport
  // extents take effect; mapped_ is never reset.
  if (!mapped_) {
    SetMapMode(dc_, MM_ANISOTROPIC);
    mapped_ = true;
  }
  SetViewportOrgEx(dc_, origin.X, origin.Y, nullptr);
  SetViewportExtEx(dc_, extent.cx, extent.cy, nullptr);
}

void TGdiCanvas::SetWindow(TPoint origin, TSize extent) {
  if (!mapped_) {
    SetMapMode(dc_, MM_ANISOTROPIC);
    mapped_ = true;
  }
  SetWindowOrgEx(dc_, origin.X, origin.Y, nullptr);
  SetWindowExtEx(dc_, extent.cx, extent.cy, nullptr);
}

void TGdiCanvas::IntersectClipRect(const TRect& r) { ::IntersectClipRect(dc_, r.Left, r.Top, r.Right, r.Bottom); }

void TGdiCanvas::IntersectClipRegion(TRegionId region) {
  auto it = regions_.find(region);
  // An unknown id, 0 included, removes the clip instead of intersecting.
  if (it == regions_.end()) {
    SelectClipRgn(dc_, nullptr);
    return;
  }
  ExtSelectClipRgn(dc_, it->second, RGN_AND);
}

void TGdiCanvas::SelectClipRegion(TRegionId region) {
  auto it = regions_.find(region);
  SelectClipRgn(dc_, it == regions_.end() ? nullptr : it->second);
}

TRect TGdiCanvas::ClipBox() {
  RECT r{};
  GetClipBox(dc_, &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

// SaveDC answers a positive level, or 0 on failure; RestoreState ignores anything below 1, so a
// failed save restores nothing.
int TGdiCanvas::SaveState() { return SaveDC(dc_); }
void TGdiCanvas::RestoreState(int state) {
  if (state > 0) RestoreDC(dc_, state);
}

// A monochrome printer gives 1 bit times 1 plane, so ColorClass answers 4.
int TGdiCanvas::ColorBits() { return GetDeviceCaps(dc_, BITSPIXEL) * GetDeviceCaps(dc_, PLANES); }
int TGdiCanvas::ColorClass() { return ColorClassOfBits(ColorBits()); }
TColor TGdiCanvas::SysColor(int index) { return GetSysColor(index); }
int32_t TGdiCanvas::ScrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }
int32_t TGdiCanvas::PixelsPerInchX() { return GetDeviceCaps(dc_, LOGPIXELSX); }
int32_t TGdiCanvas::PixelsPerInchY() { return GetDeviceCaps(dc_, LOGPIXELSY); }

}  // namespace sievra
