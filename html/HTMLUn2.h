// What the viewer, the layout and printing share: the screen's colour class
// and the shared palette, image loading with transparency, the image cache,
// client-side image maps, the indent manager of floating objects, the
// selected-text collectors and the stock images. Portable; the Win32 side
// reads the screen and fills the clipboard.
#pragma once
#include "html/URLSubs.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/ControlHost.h"
#include "html/DIBImage.h"
#include "html/DitherUnit.h"
#include "html/HTMLGif2.h"
#include "html/ImageLoader.h"

namespace sievra {

// ---- text and path routines ----

// Wide characters below 33 dropped at both ends.
std::u16string WideTrim(std::u16string_view s);
// 1-based position of a wide substring, 0 when absent.
int WidePos(std::u16string_view sub, std::u16string_view s);

// UrlToFilePath and UrlToServerPath come from the URL routines.

// ---- colour class and shared palette ----

// The colour class of a screen from its bits per pixel times planes: below 5
// counts as 4, above 8 as 24, otherwise 8.
int ColorClassOf(int bitsTimesPlanes);

// The shared palette of an 8-bit screen: entries 0-9 and 246-255 the system
// palette's own (twenty static colours given), 10-224 a cube of the levels
// 55, 115, 165, 205, 235, 255 (blue slowest, red fastest) without white,
// 225-245 greys 130 + 5i for i = 1..24 but 7, 15 and 21.
TPalette MakeSharedPalette(const TPalette& systemColors20);

// The screen the engine draws for; injected (the product reads the display).
struct THtmlScreen {
  int ColorClass = 24;
  TPalette SharedPalette;  // only for class 8
};
THtmlScreen MakeHtmlScreen(int bitsTimesPlanes, const TPalette& systemColors20 = DefaultPalette20());
const THtmlScreen& HtmlScreen();
void SetHtmlScreen(const THtmlScreen& screen);

// ---- image loading ----

enum class TImageType { None, Bmp, Gif87, Gif89, Png, Jpeg };
TImageType SniffImageType(std::string_view firstBytes);

// What the pre-scan of a PNG file finds about its transparency: only colour
// types 2 and 3 are looked at; for type 3 the first palette index whose alpha
// is 0 (-1 when none is).
struct TPngTransparency {
  bool Transparent = false;
  int ColorType = -1;
  int ZeroAlphaIndex = -1;
};
TPngTransparency ScanPngTransparency(std::string_view data);

// The mask of an image: 1 (white) where a pixel is the transparent colour, or
// for an image of 8 bits or fewer where its index is transparentIndex (>= 0).
TDIBImage MakeImageMask(const TDIBImage& image, TColor transparentColor, int transparentIndex = -1);
// The picture at 24 bits with every pixel the mask marks (white) black, ready
// for the three-step masked drawing.
TDIBImage BlackenMasked(const TDIBImage& image, const TDIBImage& mask);

// The picture as the screen shows it: on a 24-bit class kept, else reduced to
// the stock or shared palette.
TDIBImage FitBitmapToScreen(TDIBImage bitmap, const THtmlScreen& screen);

// BMP, PNG or JPEG; see TImageLoader. Sizes are checked against the shared
// pixel limit before decoding.
std::optional<TLoadedImage> LoadImageStream(std::string_view data, uint8_t& transp,
                                            const THtmlScreen& screen = HtmlScreen());
// None when the file cannot be read.
std::optional<TLoadedImage> ReadImageFile(const std::string& name, uint8_t& transp,
                                          const THtmlScreen& screen = HtmlScreen());

// The product's loader: the decoders above on the screen given, GIFs on the
// clock given.
class THtmlImageLoader : public TImageLoader {
public:
  THtmlImageLoader(THtmlScreen screen, TMillisecondClock clock)
      : screen_(std::move(screen)), clock_(std::move(clock)) {}
  std::optional<TLoadedImage> LoadImageStream(std::string_view data, uint8_t& transp) override;
  std::unique_ptr<TGIFImage> LoadGifStream(std::string_view data, bool& nonAnimated) override;

private:
  THtmlScreen screen_;
  TMillisecondClock clock_;
};

// ---- the image cache ----

// One cache entry: a still image (with its mask) or a GIF.
struct TBitmapItem {
  int32_t AccessCount = 0;  // idle count: viewer loads since the last use
  int32_t UsageCount = 0;   // document objects holding the image
  uint8_t Transp = NotTransp;
  std::optional<TLoadedImage> Image;
  std::unique_ptr<TGIFImage> Gif;
  // Image masked by its own transparent colour, made on first use by an
  // image that asks for it (TRANSP) when Image has no mask.
  std::optional<TLoadedImage> CornerMasked;
};

// Image names to entries, sorted, names compared without regard to case.
class TStringBitmapList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Name(int index) const { return items_.at(size_t(index)).first; }
  TBitmapItem& Item(int index) { return *items_.at(size_t(index)).second; }
  int IndexOf(std::string_view name) const;  // -1 when absent
  // Adds the item (replacing one of the same name) and counts one user.
  void AddObject(const std::string& name, std::unique_ptr<TBitmapItem> item);
  // Idle count 0, one more user.
  TBitmapItem& TakeImage(int index);
  void ReleaseImage(std::string_view name);
  int CacheLimit() const { return limit_; }
  // Drops unused items idle for more than n loads; the limit becomes n.
  void SetCacheLimit(int n);
  // At every load: every item one load older; unused items past the limit go.
  void AgeEntries();
  void Clear() { items_.clear(); }

private:
  void Purge(int limit);
  std::vector<std::pair<std::string, std::unique_ptr<TBitmapItem>>> items_;
  int limit_ = 4;
};

// ---- image maps ----

struct TUrlTarget {
  std::string Url, Target;
  int32_t ID = 0;  // serial of the assignment: two links to one URL differ
  void Assign(const std::string& url, const std::string& target);
};

// One area's shape in image pixels: a point (x, y) stands for the pixel whose
// centre is at (x + 0.5, y + 0.5).
struct TMapArea {
  enum TShape { Rect, Circle, Poly } Shape = Rect;
  std::vector<int32_t> Coords;  // rectangle x1 y1 x2 y2; circle x y r; polygon pairs
  std::string Url, Target;
  bool Contains(int32_t x, int32_t y) const;
};

// The numbers of a COORDS attribute: separated by commas and/or blanks, each
// read from at most 20 characters, at most 300 numbers.
std::vector<int32_t> ParseCoords(std::string_view coords);

class TMapItem {
public:
  std::string MapName;
  // An AREA tag: HREF (hasHref false for NOHREF or none), TARGET, SHAPE and
  // COORDS. Too few numbers for the shape add no area.
  void AddMapArea(bool hasHref, const std::string& href, const std::string& target, std::string_view shape,
                  std::string_view coords);
  // The first area holding the point, when its link is not empty.
  std::optional<TUrlTarget> MapUrlAt(int32_t x, int32_t y) const;
  const std::vector<TMapArea>& Areas() const { return areas_; }

private:
  std::vector<TMapArea> areas_;
};

// ---- floating objects ----

inline constexpr int32_t IndentOpenBottom = 9999999;

struct IndentRec {
  int32_t X = 0;
  int32_t YT = 0, YB = IndentOpenBottom;
  const void* ID = nullptr;  // owning block, or none
};

// The edges of a container's text: the records of floats beside it (no
// owner, a closed bottom) and the open edges of the blocks being laid out
// (owned by their block, bottom IndentOpenBottom). Each side keeps its records
// sorted by bottom, so that a query at y looks only at the records ending below
// y: laying out top to bottom, the floats already passed cost nothing more.
class IndentManagerBasic {
public:
  int32_t Left = 0, Width = 0;   // the base
  const void* CurrentID = nullptr;  // the block now being laid out

  void Clear();
  void ResetIndents(int32_t left, int32_t width);
  // An open record (bottom IndentOpenBottom) owned by the current block.
  void AddLeftIndent(int32_t top, int32_t x);
  void AddRightIndent(int32_t top, int32_t x);
  // Any record (a float's, or a test's own).
  void AddLeft(const IndentRec& r) { Insert(left_, r); }
  void AddRight(const IndentRec& r) { Insert(right_, r); }
  // Drops the records owned by the block (its edges, when it is done).
  void RemoveOwned(const void* id);
  size_t LeftCount() const { return left_.size(); }
  size_t RightCount() const { return right_.size(); }
  // Records apply at y when top <= y < bottom and their owner is none or the
  // current block.
  // base + the largest left indent, else the base
  int32_t LeftEdgeAt(int32_t y) const {
    if (left_.empty()) return Left;
    if (!Remembered(leftMemo_, y)) return SearchLeftEdge(y);
    return leftMemo_.any ? Left + leftMemo_.x : Left;
  }
  // base + the smallest right indent, else the width
  int32_t RightEdgeAt(int32_t y) const {
    if (right_.empty()) return Width;
    if (!Remembered(rightMemo_, y)) return SearchRightEdge(y);
    return rightMemo_.any ? Left + rightMemo_.x : Width;
  }
  int32_t LowestIndentBottom() const;    // the largest bottom of unowned records (0 when none)
  // One more than the largest bottom of unowned records on each side (0 when none).
  void ClearBelowIndents(int32_t& clearLeft, int32_t& clearRight) const;
  // The nearest closed bottom below y on either side, y itself when none.
  int32_t NextIndentEnd(int32_t y) const;

private:
  // Sorted by bottom, records of equal bottom in the order they came.
  std::vector<IndentRec> left_, right_;
  // Owned records with a closed bottom (none in layout): RemoveOwned then
  // looks at every record, not only the open tail.
  size_t ownedClosed_ = 0;
  void Insert(std::vector<IndentRec>& list, IndentRec r);
  int32_t SearchLeftEdge(int32_t y) const;
  int32_t SearchRightEdge(int32_t y) const;
  // The last answer of a side: the record found (any, x) holds for every y
  // in [from, to) while the lists (version) and the current block stay; a
  // paragraph's lines then ask without a search.
  struct EdgeMemo {
    uint64_t version = 0;
    const void* owner = nullptr;
    int32_t from = 1, to = 0;  // empty
    bool any = false;
    int32_t x = 0;
  };
  bool Remembered(const EdgeMemo& m, int32_t y) const {
    return m.version == version_ && m.owner == CurrentID && y >= m.from && y < m.to;
  }
  // Keeps m true after r is added to its side.
  template <class Better>
  void Amend(EdgeMemo& m, const IndentRec& r, Better better) const;
  template <class Better>
  void Search(const std::vector<IndentRec>& list, int32_t y, EdgeMemo& m, Better better) const;
  uint64_t version_ = 1;  // changes with every record added or removed
  mutable EdgeMemo leftMemo_, rightMemo_;
  void RemoveOwnedFrom(std::vector<IndentRec>& list, const void* id);
  static bool LargestUnownedBottom(const std::vector<IndentRec>& list, int32_t& bottom);
};

// ---- selected text ----

// Characters of a selection: placeholders 2, 4 and 8 stand for inline objects.
class SelTextCount {
public:
  virtual ~SelTextCount() = default;
  virtual void AddText(const std::u16string& s);
  virtual void AddTextCR(const std::u16string& s);  // then CR LF
  virtual int Terminate() { return count_; }
  int Count() const { return count_; }

protected:
  int count_ = 0;
};

// Copies into a buffer of capacity characters (capacity - 1 and a zero).
class SelTextBuf : public SelTextCount {
public:
  explicit SelTextBuf(int capacity);
  void AddText(const std::u16string& s) override;
  void AddTextCR(const std::u16string& s) override;
  int Terminate() override;
  std::u16string Text() const { return std::u16string(buffer_.data(), size_t(count_)); }

protected:
  std::vector<char16_t> buffer_;
  int capacity_;
};

// A SelTextBuf of 32500 characters whose text, when closed, goes to the
// clipboard through toAnsi (characters past 255 as "?" by default).
class ClipBuffer : public SelTextBuf {
public:
  static constexpr int Capacity = 32500;
  explicit ClipBuffer(IClipboard& sink, std::function<std::string(const std::u16string&)> toAnsi = {});
  int Terminate() override;
  // Whether the clipboard took the text at Terminate.
  bool Delivered() const { return delivered_; }

private:
  IClipboard& sink_;
  bool delivered_ = false;
  std::function<std::string(const std::u16string&)> toAnsi_;
};

// ---- stock images ----

// Our own pictures for an image that is missing (resource 1002), broken
// (1001) or not loaded yet (1005), 24 bits per pixel.
enum class TStockImage { Broken = 1001, Missing = 1002, Unloaded = 1005 };
const TDIBImage& StockImage(TStockImage which);

}  // namespace sievra
