/*
 * Support routines of the HTML engine. They cover wide-string trimming and search, the screen's
 * colour class and its 256-entry shared palette, and image loading. Loading runs as
 * SniffImageType, then the decoder, then a mask with a copy whose masked pixels are skipped, then
 * FitBitmapToScreen. A name-sorted image cache counts users and ages, and client-side image-map
 * areas are hit-tested at pixel centres. The float indent manager keeps its left and right records
 * sorted by bottom, with memoised edge answers that stay valid only while their version matches
 * version_. Selected text is counted or buffered for the clipboard, and three 16 x 16 stock
 * pictures are drawn once.
 */
#include "html/HTMLUn2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "html/BMPImage.h"
#include "html/HtmlLimits.h"
#include "html/JPEGImage.h"
#include "html/PNGImage.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- text and path routines ----

std::u16string WideTrim(std::u16string_view s) {
  // Every character below 33, meaning controls and space, is trimmed from both ends; an all-blank
  // string gives an empty one.
  size_t b = 0, e = s.size();
  while (b < e && s[b] < 33) ++b;
  while (e > b && s[e - 1] < 33) --e;
  return std::u16string(s.substr(b, e - b));
}

// The result is 1-based, with 0 for no match or an empty sub. Example: "b" in "abc" gives 2.
int WidePos(std::u16string_view sub, std::u16string_view s) {
  if (sub.empty()) return 0;
  size_t p = s.find(sub);
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// ---- colour class and shared palette ----

int ColorClassOf(int bitsTimesPlanes) {
  // Example: 1 or 4 bits give class 4, 5 to 8 give 8, and 16 gives 24.
  if (bitsTimesPlanes < 5) return 4;
  if (bitsTimesPlanes > 8) return 24;
  return 8;
}

// Entries 0-9 and 246-255 take the system colours. Entries 10-245 take 215 cube colours then 21
// greys, exactly 236. Entries that a short system20 cannot fill keep their initial value.
TPalette MakeSharedPalette(const TPalette& system20) {
  TPalette p(256);
  for (int i = 0; i < 10 && i < int(system20.size()); ++i) p[size_t(i)] = system20[size_t(i)];
  for (int i = 0; i < 10 && 10 + i < int(system20.size()); ++i) p[size_t(246 + i)] = system20[size_t(10 + i)];
  // The cube levels are not evenly spaced; they lean towards light colours.
  static constexpr uint8_t levels[6] = {55, 115, 165, 205, 235, 255};
  size_t at = 10;
  // Blue varies slowest and red fastest.
  for (int b = 0; b < 6; ++b)
    for (int g = 0; g < 6; ++g)
      for (int r = 0; r < 6; ++r) {
        if (r == 5 && g == 5 && b == 5) continue;  // white is a system colour
        p[at++] = TPaletteEntry{levels[r], levels[g], levels[b], 0};
      }
  // The greys are 135 to 250 in steps of 5, skipping the three values the cube already holds.
  for (int i = 1; i <= 24; ++i) {
    if (i == 7 || i == 15 || i == 21) continue;  // 165, 205, 235 are in the cube
    uint8_t v = static_cast<uint8_t>(130 + 5 * i);
    p[at++] = TPaletteEntry{v, v, v, 0};
  }
  return p;
}

THtmlScreen MakeHtmlScreen(int bitsTimesPlanes, const TPalette& system20) {
  THtmlScreen s;
  s.ColorClass = ColorClassOf(bitsTimesPlanes);
  if (s.ColorClass == 8) s.SharedPalette = MakeSharedPalette(system20);
  return s;
}

namespace {
THtmlScreen& ScreenStore() {
  // Made on first use as a 24-bit class with no shared palette, under which FitBitmapToScreen
  // returns bitmaps unchanged.
  static THtmlScreen screen = MakeHtmlScreen(24);
  return screen;
}
}  // namespace

const THtmlScreen& HtmlScreen() { return ScreenStore(); }
// Overwrites the single stored screen that HtmlScreen returns.
void SetHtmlScreen(const THtmlScreen& screen) { ScreenStore() = screen; }

// ---- image loading ----

TImageType SniffImageType(std::string_view b) {
  // Gives 0 past the end, so tests on short input never read beyond the data.
  auto at = [&](size_t i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0; };
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return TImageType::Bmp;
  // A '9' after "GIF8" means 89; anything else, a missing fifth byte included, means 87.
  if (b.size() >= 4 && b.substr(0, 4) == "GIF8") return at(4) == '9' ? TImageType::Gif89 : TImageType::Gif87;
  if (at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47 && b.size() >= 4) return TImageType::Png;
  if (at(0) == 0xFF && at(1) == 0xD8 && b.size() >= 2) return TImageType::Jpeg;
  return TImageType::None;
}

// Walks the PNG chunks up to the image data. It records the colour type, whether a tRNS chunk is
// present and, for palette images, the first palette index with alpha 0.
TPngTransparency ScanPngTransparency(std::string_view d) {
  TPngTransparency t;
  static const char sig[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  // Without the PNG signature the result reports no transparency.
  if (d.size() < 8 || std::memcmp(d.data(), sig, 8) != 0) return t;
  auto u32 = [&](uint64_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint32_t(uint8_t(d[at + 3]));
  };
  // Positions in 64 bits: a length near 2^32 cannot wrap the walk round.
  uint64_t pos = 8;
  // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC.
  while (pos + 8 <= d.size()) {
    const uint64_t len = u32(pos);
    const std::string_view type = d.substr(size_t(pos + 4), 4);
    const uint64_t dataAt = pos + 8;
    // A chunk running past the end stops the walk with what has been found so far.
    if (dataAt + len > d.size()) return t;
    if (type == "IHDR") {
      if (len < 13) return t;
      t.ColorType = uint8_t(d[size_t(dataAt + 9)]);
      // The colour type is byte 9 of the IHDR data, after width, height and bit depth. Only types
      // 2 and 3 go on to look for tRNS.
      if (t.ColorType != 2 && t.ColorType != 3) return t;
    } else if (type == "tRNS") {
      t.Transparent = true;
      // For a palette image, tRNS lists one alpha per entry. Example: alphas 255, 0, 0 give index
      // 1. At most 256 entries are read.
      if (t.ColorType == 3)
        for (uint64_t i = 0; i < len && i < 256; ++i)
          if (d[size_t(dataAt + i)] == 0) {
            t.ZeroAlphaIndex = int(i);
            break;
          }
      return t;
    } else if (type == "IDAT" || type == "IEND") {
      // tRNS must come before the image data, so the walk stops at IDAT or IEND.
      return t;
    }
    // The next chunk starts after the data and the 4-byte CRC.
    pos = dataAt + len + 4;  // data and CRC
  }
  return t;
}

TDIBImage MakeImageMask(const TDIBImage& image, TColor transparentColor, int transparentIndex) {
  TDIBImage mask(image.Width(), image.Height(), 1);
  mask.Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
  // Indexes are compared only for palette images given an index; every other case compares each
  // pixel's colour.
  const bool byIndex = transparentIndex >= 0 && image.BitsPerPixel() <= 8;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.ScanLine(y);
    uint8_t* m = mask.ScanLine(y);
    for (int x = 0; x < image.Width(); ++x) {
      bool clear;
      if (byIndex) {
        int index;
        switch (image.BitsPerPixel()) {
          // Example, 1 bit per pixel: x = 10 reads byte 1, shifted right by 5.
          case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
          // In 4-bit rows, even columns use the high nibble and odd columns the low one.
          case 4: index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
          default: index = row[x]; break;
        }
        clear = index == transparentIndex;
      } else {
        clear = image.Pixel(x, y) == transparentColor;
      }
      // Transparent pixels set their bit most significant first; x = 10 sets 0x20 in byte 1. Entry
      // 1 of the mask palette is white.
      if (clear) m[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  return mask;
}

TDIBImage BlackenMasked(const TDIBImage& image, const TDIBImage& mask) {
  TDIBImage out(image.Width(), image.Height(), 24);
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* o = out.ScanLine(y);
    const uint8_t* m = mask.ScanLine(y);
    const uint8_t* src = image.ScanLine(y);
    for (int x = 0; x < image.Width(); ++x) {
      // Masked pixels are skipped, so they keep whatever the new 24-bit image holds.
      if ((m[x >> 3] >> (7 - (x & 7))) & 1) continue;
      if (image.BitsPerPixel() == 24) {
        // 24-bit sources are copied byte for byte; other depths go through Pixel and are written
        // as blue, green, red.
        std::memcpy(o + 3 * x, src + 3 * x, 3);
      } else {
        TColor c = image.Pixel(x, y);
        o[3 * x] = ColorBlue(c);
        o[3 * x + 1] = ColorGreen(c);
        o[3 * x + 2] = ColorRed(c);
      }
    }
  }
  return out;
}

TDIBImage FitBitmapToScreen(TDIBImage bitmap, const THtmlScreen& screen) {
  // Returns the bitmap unchanged on 24-bit class screens and for empty bitmaps.
  if (screen.ColorClass >= 24 || bitmap.Empty()) return bitmap;
  std::optional<TDIBImage> reduced = ReduceBitmapColors(bitmap, screen.ColorClass, screen.SharedPalette);
  // If no reduction is made, the original bitmap is kept.
  if (!reduced) return bitmap;
  // On an 8-bit class screen, a reduced image without a palette is given the shared one.
  if (screen.ColorClass == 8 && reduced->Palette.empty()) reduced->Palette = screen.SharedPalette;
  return std::move(*reduced);
}

// transp is both input and output. The caller's value is kept unless the format changes it: JPEG
// sets NotTransp, and a PNG with tRNS sets TrPng.
std::optional<TLoadedImage> LoadImageStream(std::string_view data, uint8_t& transp, const THtmlScreen& screen) {
  // Input under 20 bytes is rejected before any sniffing.
  if (data.size() < 20) return std::nullopt;
  TLoadedImage out;
  int transparentIndex = -1;
  TColor transparentColor = clNone;
  switch (SniffImageType(data)) {
    case TImageType::Jpeg:
      transp = NotTransp;
      out.Bitmap = LoadJPEGImage(data);
      break;
    case TImageType::Png: {
      TPngTransparency scan = ScanPngTransparency(data);
      if (scan.Transparent) transp = TrPng;
      TPNGImage png;
      png.LoadFromStream(data);
      out.Bitmap = std::move(png.Bitmap());
      // Mask information is taken only when transp is TrPng. If neither case supplies a colour or
      // index, transp falls back to NotTransp.
      if (transp == TrPng) {
        // Colour type 2 names its colour; a palette image its first entry
        // with alpha 0 (partial alpha alone cannot be shown: no mask).
        if (scan.ColorType == 2 && out.Bitmap.TransparentColor != clNone)
          transparentColor = out.Bitmap.TransparentColor;
        else if (scan.ColorType == 3 && scan.ZeroAlphaIndex >= 0)
          transparentIndex = scan.ZeroAlphaIndex;
        else
          transp = NotTransp;
      }
      break;
    }
    // BMP keeps the caller's transp, so the LLCorner handling below can apply. GIFs fall to
    // default and give nullopt here; they are loaded by LoadGifStream.
    case TImageType::Bmp:
      out.Bitmap = LoadBMPImage(data);
      break;
    default:
      return std::nullopt;
  }
  if (transp == LLCorner) {
    // The bitmap's own transparent colour: the one it names, else its
    // lower-left pixel.
    transparentColor = out.Bitmap.TransparentColor != clNone ? out.Bitmap.TransparentColor
                                                             : out.Bitmap.Pixel(0, out.Bitmap.Height() - 1);
  }
  // The mask is built from the original bitmap first, and only then are the masked pixels skipped
  // in the copy.
  if (transp == LLCorner || transp == TrPng) {
    out.Mask = MakeImageMask(out.Bitmap, transparentColor, transparentIndex);
    out.Bitmap = BlackenMasked(out.Bitmap, *out.Mask);
  }
  // From here on transparency lives only in the mask, so the bitmap's own flags are cleared.
  out.Bitmap.Transparent = false;
  out.Bitmap.TransparentColor = clNone;
  out.Transp = transp;
  // Reduction comes last, so the pixels skipped under the mask are mapped to the palette too.
  out.Bitmap = FitBitmapToScreen(std::move(out.Bitmap), screen);
  return out;
}

std::optional<TLoadedImage> ReadImageFile(const std::string& name, uint8_t& transp, const THtmlScreen& screen) {
  std::string data;
  if (!ReadFileBytes(name, data)) return std::nullopt;
  return LoadImageStream(data, transp, screen);
}

// The member forms use the loader's own screen and clock.
std::optional<TLoadedImage> THtmlImageLoader::LoadImageStream(std::string_view data, uint8_t& transp) {
  return sievra::LoadImageStream(data, transp, screen_);
}

std::unique_ptr<TGIFImage> THtmlImageLoader::LoadGifStream(std::string_view data, bool& nonAnimated) {
  return MakeGifImageFromStream(nonAnimated, data, clock_);
}

// ---- the image cache ----

int TStringBitmapList::IndexOf(std::string_view name) const {
  // items_ is kept sorted by CompareText, which lets a binary search find a name. Returns -1 when
  // the name is absent.
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const auto& item, std::string_view n) { return CompareText(item.first, n) < 0; });
  if (it == items_.end() || CompareText(it->first, name) != 0) return -1;
  return static_cast<int>(it - items_.begin());
}

void TStringBitmapList::AddObject(const std::string& name, std::unique_ptr<TBitmapItem> item) {
  // A stored item always starts with one more user than it arrived with.
  item->UsageCount += 1;
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const auto& i, const std::string& n) { return CompareText(i.first, n) < 0; });
  // A name already present has its item replaced and the old item destroyed; otherwise sorted
  // insertion keeps IndexOf valid.
  if (it != items_.end() && CompareText(it->first, name) == 0)
    it->second = std::move(item);
  else
    items_.insert(it, {name, std::move(item)});
}

TBitmapItem& TStringBitmapList::TakeImage(int index) {
  TBitmapItem& item = Item(index);
  // Taking an image resets its age and counts one more user.
  item.AccessCount = 0;
  item.UsageCount += 1;
  return item;
}

void TStringBitmapList::ReleaseImage(std::string_view name) {
  int i = IndexOf(name);
  // Unknown names are ignored, and the user count never goes below 0.
  if (i >= 0 && Item(i).UsageCount > 0) Item(i).UsageCount -= 1;
}

void TStringBitmapList::Purge(int limit) {
  // An entry is dropped only when it is older than limit and has no users.
  std::erase_if(items_, [&](const auto& i) { return i.second->AccessCount > limit && i.second->UsageCount <= 0; });
}

void TStringBitmapList::SetCacheLimit(int n) {
  // Entries are purged against the new limit before it is stored.
  Purge(n);
  limit_ = n;
}

void TStringBitmapList::AgeEntries() {
  // Each call ages every entry by one. Example: with limit 2, an unused entry not taken again is
  // removed on the third call.
  for (auto& i : items_) i.second->AccessCount += 1;
  Purge(limit_);
}

// ---- image maps ----

namespace {
int32_t NextUrlSerial() {
  // A process-wide serial starting at 1; each Assign gets a new one.
  static int32_t serial = 0;
  return ++serial;
}
}  // namespace

void TUrlTarget::Assign(const std::string& url, const std::string& target) {
  Url = url;
  Target = target;
  ID = NextUrlSerial();
}

// Reads at most 300 numbers separated by commas or white space. Each token is cut to 20
// characters, and only the integer it begins with counts. Example: "12px" gives 12, "abc" gives 0,
// "-7" gives -7, and "99999999999" gives 1000000000.
std::vector<int32_t> ParseCoords(std::string_view s) {
  std::vector<int32_t> out;
  size_t i = 0;
  while (i < s.size() && out.size() < 300) {
    while (i < s.size() && (s[i] == ',' || s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    if (i >= s.size()) break;
    size_t start = i;
    while (i < s.size() && !(s[i] == ',' || s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    std::string_view token = s.substr(start, std::min<size_t>(i - start, 20));
    // The integer the token begins with, saturated; anything else is 0.
    size_t k = 0;
    bool negative = false;
    if (k < token.size() && (token[k] == '-' || token[k] == '+')) negative = token[k++] == '-';
    int64_t v = 0;
    while (k < token.size() && token[k] >= '0' && token[k] <= '9') {
      // Clamping at every digit keeps v within int64 and the result within int32.
      v = std::min<int64_t>(v * 10 + (token[k] - '0'), 1000000000);
      ++k;
    }
    out.push_back(static_cast<int32_t>(negative ? -v : v));
  }
  return out;
}

bool TMapArea::Contains(int32_t x, int32_t y) const {
  // Hits are tested at the pixel's centre.
  const double px = x + 0.5, py = y + 0.5;
  switch (Shape) {
    // The rectangle is inclusive on both corners. Example: coords 10, 10, 0, 0 contain x and y
    // from 0 to 10.
    case Rect:
      // (x1, y1) to (x2 + 1, y2 + 1), corners in either order.
      return x >= std::min(Coords[0], Coords[2]) && x <= std::max(Coords[0], Coords[2]) &&
             y >= std::min(Coords[1], Coords[3]) && y <= std::max(Coords[1], Coords[3]);
    case Circle: {
      // The ellipse inside (x - r, y - r) to (x + r + 1, y + r + 1).
      const double r = std::abs(double(Coords[2]));
      const double cx = Coords[0] + 0.5, cy = Coords[1] + 0.5, a = r + 0.5;
      const double dx = (px - cx) / a, dy = (py - cy) / a;
      return dx * dx + dy * dy <= 1.0;
    }
    case Poly: {
      // Winding fill rule.
      int winding = 0;
      const size_t n = Coords.size() / 2;
      // There are n vertices, and the last one joins back to the first.
      for (size_t i = 0; i < n; ++i) {
        const double x0 = Coords[2 * i], y0 = Coords[2 * i + 1];
        const double x1 = Coords[2 * ((i + 1) % n)], y1 = Coords[2 * ((i + 1) % n) + 1];
        const double cross = (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0);
        // An upward edge with the point on its left adds one; a downward edge with the point on
        // its right takes one away. Any nonzero total means inside.
        if (y0 <= py) {
          if (y1 > py && cross > 0) ++winding;
        } else if (y1 <= py && cross < 0) {
          --winding;
        }
      }
      return winding != 0;
    }
  }
  return false;
}

void TMapItem::AddMapArea(bool hasHref, const std::string& href, const std::string& target, std::string_view shape,
                          std::string_view coords) {
  TMapArea a;
  // Only the first four characters count, lower-cased. Anything other than "circ" or "poly", an
  // empty shape included, is a rectangle.
  std::string s = LowerCase(shape.substr(0, 4));
  a.Shape = s == "circ" ? TMapArea::Circle : s == "poly" ? TMapArea::Poly : TMapArea::Rect;
  a.Coords = ParseCoords(coords);
  const size_t need = a.Shape == TMapArea::Rect ? 4 : a.Shape == TMapArea::Circle ? 3 : 6;
  // An area with too few numbers is dropped; a polygon needs three points.
  if (a.Coords.size() < need) return;
  // An odd trailing coordinate is dropped from a polygon.
  if (a.Shape == TMapArea::Poly) a.Coords.resize(a.Coords.size() & ~size_t(1));
  // Without an href the Url stays empty, so MapUrlAt returns nothing when this area is hit first.
  if (hasHref) a.Url = href;
  a.Target = target;
  areas_.push_back(std::move(a));
}

std::optional<TUrlTarget> TMapItem::MapUrlAt(int32_t x, int32_t y) const {
  // Areas are tried in the order they were added, and the first that contains the point decides
  // the result.
  for (const TMapArea& a : areas_) {
    if (!a.Contains(x, y)) continue;
    if (a.Url.empty()) return std::nullopt;
    TUrlTarget t;
    // Each hit gets a fresh serial ID.
    t.Assign(a.Url, a.Target);
    return t;
  }
  return std::nullopt;
}

// ---- floating objects ----

void IndentManagerBasic::Clear() {
  // Raising the version invalidates both edge memos.
  ++version_;
  left_.clear();
  right_.clear();
  ownedClosed_ = 0;
  CurrentID = nullptr;
}

void IndentManagerBasic::ResetIndents(int32_t left, int32_t width) {
  Clear();
  Left = left;
  Width = width;
}

// Keeps list sorted by bottom. A memo that was current before the insertion is kept current, and
// is amended for this side or left as it is for the other side.
void IndentManagerBasic::Insert(std::vector<IndentRec>& list, IndentRec r) {
  const bool isLeft = &list == &left_;
  EdgeMemo& same = isLeft ? leftMemo_ : rightMemo_;
  EdgeMemo& other = isLeft ? rightMemo_ : leftMemo_;
  // Read before the version changes, which is how a memo still current is recognised.
  const bool sameHeld = same.version == version_, otherHeld = other.version == version_;
  ++version_;
  // Bottoms are capped at IndentOpenBottom, so open records always sort last.
  r.YB = std::min(r.YB, IndentOpenBottom);
  // The other side is untouched; this side's last answer is amended with the
  // new record, so that a run of floats placed one beside the other at the
  // same y never searches again (the newest left float is the rightmost one
  // at its y).
  if (otherHeld) other.version = version_;
  if (sameHeld) {
    if (isLeft) Amend(same, r, [](int32_t a, int32_t b) { return a > b; });
    else Amend(same, r, [](int32_t a, int32_t b) { return a < b; });
  }
  // Counts owned records that have a real bottom. While the count is 0, RemoveOwnedFrom searches
  // only the open tail.
  if (r.ID && r.YB != IndentOpenBottom) ++ownedClosed_;
  // After the records of the same bottom; a new float usually ends lowest
  // of the closed ones, so this moves only the open tail.
  const auto at = std::upper_bound(list.begin(), list.end(), r.YB,
                                   [](int32_t yb, const IndentRec& e) { return yb < e.YB; });
  // upper_bound places the record after others with the same bottom, keeping their insertion
  // order.
  list.insert(at, r);
}

void IndentManagerBasic::AddLeftIndent(int32_t top, int32_t x) {
  // New indents are open, with no bottom yet, and owned by CurrentID.
  Insert(left_, IndentRec{x, top, IndentOpenBottom, CurrentID});
}

void IndentManagerBasic::AddRightIndent(int32_t top, int32_t x) {
  Insert(right_, IndentRec{x, top, IndentOpenBottom, CurrentID});
}

void IndentManagerBasic::RemoveOwnedFrom(std::vector<IndentRec>& list, const void* id) {
  ++version_;
  auto from = list.begin();
  // With no owned closed records, owned ones can only be open, so the search starts at the first
  // open record.
  if (ownedClosed_ == 0)
    from = std::lower_bound(list.begin(), list.end(), IndentOpenBottom,
                            [](const IndentRec& e, int32_t yb) { return e.YB < yb; });
  const auto gone = std::remove_if(from, list.end(), [&](const IndentRec& r) {
    if (r.ID != id) return false;
    // Keeps ownedClosed_ equal to the owned closed records left.
    if (r.YB != IndentOpenBottom) --ownedClosed_;
    return true;
  });
  list.erase(gone, list.end());
}

void IndentManagerBasic::RemoveOwned(const void* id) {
  // A null id removes nothing, so unowned records are never taken out here.
  if (!id) return;
  RemoveOwnedFrom(left_, id);
  RemoveOwnedFrom(right_, id);
}

template <class Better>
void IndentManagerBasic::Amend(EdgeMemo& m, const IndentRec& r, Better better) const {
  m.version = version_;
  if (m.from >= m.to || r.YB <= m.from || r.YT >= m.to) return;  // empty, or not reaching it
  if (r.YT > m.from) {
    m.to = r.YT;  // the answer holds up to where the record starts
    return;
  }
  m.to = std::min(m.to, r.YB);
  if ((!r.ID || r.ID == m.owner) && (!m.any || better(r.X, m.x))) {
    m.x = r.X;
    m.any = true;
  }
}

template <class Better>
void IndentManagerBasic::Search(const std::vector<IndentRec>& list, int32_t y, EdgeMemo& m, Better better) const {
  // The answer starts valid from y downward without limit, for the current owner.
  m = EdgeMemo{version_, CurrentID, y, INT32_MAX, false, 0};
  // Only the records ending below y can hold at y; the answer stays until
  // one of them ends or starts.
  for (auto r = list.rbegin(); r != list.rend() && r->YB > y; ++r) {
    m.to = std::min(m.to, r->YB);
    if (r->YT > y) m.to = std::min(m.to, r->YT);
    // Only unowned records or those of CurrentID count; the left side keeps the largest X, the
    // right side the smallest.
    if (y >= r->YT && (!r->ID || r->ID == CurrentID) && (!m.any || better(r->X, m.x))) {
      m.x = r->X;
      m.any = true;
    }
  }
}

int32_t IndentManagerBasic::SearchLeftEdge(int32_t y) const {
  Search(left_, y, leftMemo_, [](int32_t a, int32_t b) { return a > b; });
  // X values are offsets from Left; with no record the left edge is Left.
  return leftMemo_.any ? Left + leftMemo_.x : Left;
}

int32_t IndentManagerBasic::SearchRightEdge(int32_t y) const {
  Search(right_, y, rightMemo_, [](int32_t a, int32_t b) { return a < b; });
  // With no record the right edge is Width itself, not an offset from Left.
  return rightMemo_.any ? Left + rightMemo_.x : Width;
}

bool IndentManagerBasic::LargestUnownedBottom(const std::vector<IndentRec>& list, int32_t& bottom) {
  // From the lowest bottom up, past the owned open edges.
  for (auto r = list.rbegin(); r != list.rend(); ++r)
    if (!r->ID) {
      bottom = r->YB;
      return true;
    }
  return false;
}

int32_t IndentManagerBasic::LowestIndentBottom() const {
  // Starts at 0, so with no unowned records on either side the result is 0.
  int32_t b = 0, side = 0;
  if (LargestUnownedBottom(left_, side)) b = std::max(b, side);
  if (LargestUnownedBottom(right_, side)) b = std::max(b, side);
  return b;
}

void IndentManagerBasic::ClearBelowIndents(int32_t& clearLeft, int32_t& clearRight) const {
  int32_t b = 0;
  // Each side gives one pixel below its lowest unowned bottom, or 0 when it has none.
  clearLeft = LargestUnownedBottom(left_, b) ? b + 1 : 0;
  clearRight = LargestUnownedBottom(right_, b) ? b + 1 : 0;
}

int32_t IndentManagerBasic::NextIndentEnd(int32_t y) const {
  // Open records (block edges still being laid out) end nowhere yet: counting
  // their placeholder bottom would make a line ten million pixels high.
  int32_t best = IndentOpenBottom;
  for (const auto* list : {&left_, &right_}) {
    // The first record ending below y holds the nearest end on that side.
    const auto r = std::upper_bound(list->begin(), list->end(), y,
                                    [](int32_t v, const IndentRec& e) { return v < e.YB; });
    if (r != list->end() && r->YB != IndentOpenBottom) best = std::min(best, r->YB);
  }
  // Example: bottoms 50 and 120 plus an open record; y = 60 gives 120, while y = 130 reaches only
  // the open record and gives 130.
  return best == IndentOpenBottom ? y : best;
}

// ---- selected text ----

namespace {
// Characters 2 and 4 are always skipped; 8 only where withEight is set, so the counter counts 8
// while the buffer drops it.
bool Placeholder(char16_t c, bool withEight) { return c == 2 || c == 4 || (withEight && c == 8); }
}  // namespace

void SelTextCount::AddText(const std::u16string& s) {
  for (char16_t c : s)
    if (!Placeholder(c, false)) ++count_;
}

void SelTextCount::AddTextCR(const std::u16string& s) {
  AddText(s);
  // CR and LF count as two.
  count_ += 2;
}

// Capacity is at least 1, so there is always a slot for the terminating 0.
SelTextBuf::SelTextBuf(int capacity) : buffer_(size_t(std::max(1, capacity)), 0), capacity_(std::max(1, capacity)) {}

void SelTextBuf::AddText(const std::u16string& s) {
  for (char16_t c : s) {
    if (Placeholder(c, true)) continue;
    // Stops one short of capacity to leave room for the terminator; the rest of the text is
    // dropped and count_ stops growing.
    if (count_ >= capacity_ - 1) return;
    buffer_[size_t(count_++)] = c;
  }
}

void SelTextBuf::AddTextCR(const std::u16string& s) {
  AddText(s);
  AddText(u"\r\n");
}

int SelTextBuf::Terminate() {
  // Writes 0 after the text and returns how many characters were kept.
  buffer_[size_t(std::min(count_, capacity_ - 1))] = 0;
  return count_;
}

ClipBuffer::ClipBuffer(IClipboard& sink, std::function<std::string(const std::u16string&)> toAnsi)
    : SelTextBuf(Capacity), sink_(sink), toAnsi_(std::move(toAnsi)) {}

int ClipBuffer::Terminate() {
  int n = SelTextBuf::Terminate();
  std::u16string text = Text();
  std::string ansi;
  if (toAnsi_) {
    ansi = toAnsi_(text);
  } else {
    // Without a converter, UTF-16 units below 256 are copied as bytes and any other becomes '?'.
    for (char16_t c : text) ansi.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  // delivered_ keeps what the sink returns.
  delivered_ = sink_.SetText(ansi);
  return n;
}

// ---- stock images ----

namespace {

// A 16 x 16 picture: a grey frame, white inside, and the kind's own mark.
TDIBImage DrawStock(TStockImage which) {
  TDIBImage img(16, 16, 24);
  // Writes one pixel as blue, green, red into the 24-bit row.
  auto put = [&](int x, int y, TColor c) {
    uint8_t* p = img.ScanLine(y) + 3 * x;
    p[0] = ColorBlue(c);
    p[1] = ColorGreen(c);
    p[2] = ColorRed(c);
  };
  const TColor grey = RGBColor(128, 128, 128), white = RGBColor(255, 255, 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) put(x, y, (x == 0 || y == 0 || x == 15 || y == 15) ? grey : white);
  switch (which) {
    case TStockImage::Broken:  // a red cross
      for (int i = 3; i < 13; ++i) {
        put(i, i, RGBColor(255, 0, 0));
        put(15 - i, i, RGBColor(255, 0, 0));
      }
      break;
    case TStockImage::Missing:  // a blue question mark
      for (int x = 5; x < 11; ++x) put(x, 3, RGBColor(0, 0, 255));
      for (int y = 4; y < 7; ++y) put(10, y, RGBColor(0, 0, 255));
      for (int x = 7; x < 10; ++x) put(x, 7, RGBColor(0, 0, 255));
      for (int y = 8; y < 10; ++y) put(7, y, RGBColor(0, 0, 255));
      put(7, 12, RGBColor(0, 0, 255));
      break;
    case TStockImage::Unloaded:  // a green square
      for (int y = 5; y < 11; ++y)
        for (int x = 5; x < 11; ++x) put(x, y, RGBColor(0, 160, 0));
      break;
  }
  return img;
}

}  // namespace

const TDIBImage& StockImage(TStockImage which) {
  // Each picture is drawn once, on the first call; the references returned stay valid for the rest
  // of the program.
  static const TDIBImage broken = DrawStock(TStockImage::Broken), missing = DrawStock(TStockImage::Missing),
                         unloaded = DrawStock(TStockImage::Unloaded);
  switch (which) {
    case TStockImage::Broken: return broken;
    case TStockImage::Missing: return missing;
    // Any other value gives the unloaded picture.
    default: return unloaded;
  }
}

}  // namespace sievra
