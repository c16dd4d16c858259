/*
 * Supports HTML layout with a per-document state object and the inline objects that live in it.
 * The document enforces budgets for windows, bytes and image pixels, finds images through its
 * cache or host callbacks, and caches font and bitmap handles for one canvas at a time. When the
 * canvas changes it bumps CanvasGeneration, and font runs record that generation when they refresh
 * their metrics. Font runs switch face with link state and keep the LinkList that hover updates
 * walk. Image and panel objects are built from tag attributes plus style, measured (images fetch
 * on their first Measure) and then drawn. A position-sorted object list and float placement into
 * the indent manager complete the file.
 */
#include "html/Htmlsubs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "html/HtmlDraw.h"
#include "html/HtmlForms.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Works in 64 bits, so negative values and overflowing products both land in 0..MaxObjectPixels;
// for example -5 gives 0.
int32_t ClampPixels(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, MaxObjectPixels)); }

// HSPACE and VSPACE: the smaller of 40 and the absolute value.
int32_t SpaceOf(int32_t v) { return static_cast<int32_t>(std::min<int64_t>(40, std::llabs(int64_t(v)))); }

// Matching ignores case and surrounding blanks, so " absmiddle " gives AMiddle. Any other word,
// BOTTOM included, returns the fallback, which leaves the caller's current alignment unchanged.
int AlignOf(const std::string& value, int fallback) {
  const std::string a = UpperCase(Trim(value));
  if (a == "TOP") return ATop;
  if (a == "MIDDLE" || a == "ABSMIDDLE") return AMiddle;
  if (a == "LEFT") return ALeft;
  if (a == "RIGHT") return ARight;
  return fallback;
}

// A WIDTH attribute: pixels, or "%" 1..100 with percent set.
int32_t WidthOf(const TAttribute& a, bool& percent) {
  // Whether the width is a percentage comes from a '%' in the raw text, but the number is the
  // already parsed a.Value. So "150%" becomes 100 and "0%" becomes 1.
  percent = a.Name.find('%') != std::string::npos;
  if (percent) return std::clamp<int32_t>(a.Value, 1, 100);
  return ClampPixels(a.Value);
}

// Maps each byte to the code point of the same value, for example 0xE9 to U+00E9.
std::u16string Latin1Wide(const std::string& bytes) {
  std::u16string w;
  w.reserve(bytes.size());
  for (unsigned char c : bytes) w += char16_t(c);
  return w;
}

// Without a document there is no code page to use, so the bytes are read as Latin-1.
std::u16string WideOf(const TLayoutDocument* d, const std::string& bytes) {
  return d ? d->ToWide(bytes) : Latin1Wide(bytes);
}

// Style overrides of an image or panel: float, vertical-align, width and
// height.
void ApplyStyle(const TProperties* style, int& align, int32_t& width, int32_t& height, bool& percent) {
  // A null style changes nothing. When the style is present it is applied after the attributes, so
  // its values win over them.
  if (!style) return;
  // A nonzero float value takes the alignment. Otherwise only top, middle, bottom and baseline
  // vertical-align are used, and baseline is treated as bottom; any other value leaves align as it
  // was.
  if (const int f = style->FloatValue()) align = f;
  else if (const int v = style->VerticalAlignValue(); v == ATop || v == AMiddle || v == ABottom || v == ABaseline)
    align = v == ABaseline ? ABottom : v;
  bool pct = false;
  const int32_t w = style->SizeValue(Prop::Width, 0, 96, pct);
  // IntNull and negative results mean no usable width, so the caller's width and percent flag stay
  // unchanged.
  if (w != IntNull && w >= 0) {
    percent = pct;
    width = pct ? std::clamp<int32_t>(w, 1, 100) : ClampPixels(w);
  }
  bool hp = false;
  const int32_t h = style->SizeValue(Prop::Height, 0, 96, hp);
  // A percentage height is ignored, and a pixel height is at least 1.
  if (h != IntNull && !hp && h >= 0) height = std::max<int32_t>(1, ClampPixels(h));
}

const TDIBImage& StockFor(TImageState s) {
  // Only the Error state shows the broken glyph; every other state shows the unloaded glyph.
  return StockImage(s == TImageState::Error ? TStockImage::Broken : TStockImage::Unloaded);
}

// Alt texts and their room are measured in Arial at 8 points.
TFontSpec AltFontSpec(ICanvas& canvas) {
  TMyFont f;
  f.Name = "Arial";
  f.Size = 8;
  return FontSpecOf(f, canvas);
}

}  // namespace

// ---- the document as inline objects see it ----

TLayoutDocument::TLayoutDocument() = default;

TDocumentForms& TLayoutDocument::Forms() {
  // The forms object is created on first use and owned here. After ClearForms the next call builds
  // a fresh one.
  if (!forms_) forms_ = std::make_unique<TDocumentForms>(this);
  return *forms_;
}

void TLayoutDocument::ClearForms() { forms_.reset(); }

TLayoutDocument::~TLayoutDocument() {
  // Runs freed after this point (by a derived document's items) find no list.
  for (TFontObj* r : LinkList) r->InLinkList = false;
  // Clearing InLinkList first means a run destroyed later does not call RemoveLink on this
  // document.
  LinkList.clear();
}

// Looks in three places in order: the cache, keyed by the trimmed upper-case name so lookups
// ignore case; OnBitmapRequest, which supplies a ready bitmap; and OnImageRequest, which supplies
// bytes or says the image is pending. It returns null for an empty name, no cache, a refused pixel
// budget or a failed load.
TBitmapItem* TLayoutDocument::GetImage(const std::string& rawName, bool& pending) {
  pending = false;
  const std::string name = UpperCase(Trim(rawName));
  if (name.empty() || !Cache) return nullptr;
  // A cache hit goes through TakeImage, the same call Clone uses to register one more user of a
  // cached picture.
  if (const int i = Cache->IndexOf(name); i >= 0) return &Cache->TakeImage(i);
  if (OnBitmapRequest) {
    TDIBImage bitmap;
    TColor transparent = clNone;
    if (OnBitmapRequest(rawName, bitmap, transparent) && bitmap.Width() > 0 && bitmap.Height() > 0) {
      // The product is taken in 64 bits, so 65536×65536 does not overflow. The budget is charged
      // before the item exists, so a refusal leaves nothing behind.
      if (!TakeImagePixels(uint64_t(bitmap.Width()) * uint64_t(bitmap.Height()))) return nullptr;
      auto item = std::make_unique<TBitmapItem>();
      TLoadedImage& image = item->Image.emplace();
      image.Bitmap = std::move(bitmap);
      // The colour is compared with its top byte masked off. Masked pixels are blackened and the
      // item is marked LLCorner.
      if (transparent != clNone) {
        image.Mask = MakeImageMask(image.Bitmap, transparent & 0x00FFFFFFu);
        image.Bitmap = BlackenMasked(image.Bitmap, *image.Mask);
        image.Transp = item->Transp = LLCorner;
      }
      Cache->AddObject(name, std::move(item));
      // The pointer handed back is the cache's own entry, so the index is looked up again after
      // AddObject moved the item in.
      const int i = Cache->IndexOf(name);
      return i >= 0 ? &Cache->Item(i) : nullptr;
    }
  }
  if (!OnImageRequest) return nullptr;
  TImageAnswer answer = OnImageRequest(rawName);
  // The caller is told to wait; Fetch records the name in PendingNames so the request is not
  // repeated.
  if (answer.Kind == TImageAnswer::Pending) {
    pending = true;
    return nullptr;
  }
  if (answer.Kind != TImageAnswer::Data || !Loader) return nullptr;
  auto item = std::make_unique<TBitmapItem>();
  try {
    const TImageType type = SniffImageType(answer.Bytes);
    // The type comes from sniffing the bytes, not from the name.
    if (type == TImageType::Gif87 || type == TImageType::Gif89) {
      bool nonAnimated = false;
      item->Gif = Loader->LoadGifStream(answer.Bytes, nonAnimated);
      if (!item->Gif) return nullptr;
      // Every frame is charged: 100×50 with 10 frames costs 50,000 pixels. Negative sizes count as
      // 0 and the frame count as at least 1.
      const uint64_t px = uint64_t(std::max(0, item->Gif->Width())) * uint64_t(std::max(0, item->Gif->Height())) *
                          uint64_t(std::max(1, item->Gif->NumFrames()));
      if (!TakeImagePixels(px)) return nullptr;
    } else {
      uint8_t transp = NotTransp;
      item->Image = Loader->LoadImageStream(answer.Bytes, transp);
      if (!item->Image) return nullptr;
      item->Transp = transp;
      if (!TakeImagePixels(uint64_t(item->Image->Bitmap.Width()) * uint64_t(item->Image->Bitmap.Height())))
        return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;  // a broken file shows the broken image
  }
  // Reached only when loading succeeded and the pixel charge was accepted.
  Cache->AddObject(name, std::move(item));
  const int i = Cache->IndexOf(name);
  return i >= 0 ? &Cache->Item(i) : nullptr;
}

std::u16string TLayoutDocument::ToWide(const std::string& bytes) const {
  std::u16string w;
  // Falls back to Latin-1 when there is no converter or the conversion fails.
  if (CodePages && CodePages->ToWide(CodePage, bytes, w)) return w;
  return Latin1Wide(bytes);
}

bool TLayoutDocument::TakeWindows(int count) {
  // The test is written as in-use > limit - count so the sum cannot overflow. With a limit of 100
  // and 99 in use, count 2 is refused because 99 > 98. A count of zero or less is always refused.
  if (count <= 0 || windowsInUse_ > MaxLiveWindows - count) return false;
  windowsInUse_ += count;
  return true;
}

namespace {
// Whether a block would read the same from either record: the values, the
// title, the charset and the font metrics (not what the element was).
bool SameForABlock(const TProperties& a, const TProperties& b) {
  // Records that carry a font info array never match, so link styles are never shared.
  return !a.FIArray && !b.FIArray && a.Charset == b.Charset && a.CodePage == b.CodePage && a.EmSize == b.EmSize &&
         a.ExSize == b.ExSize && a.PropTitle == b.PropTitle && a.Props == b.Props;
}
}  // namespace

// Searches newest first and returns an equal record if one is held. Otherwise it copies props into
// a new shared record, charges sizeof(TProperties) through ForceBytes rather than TakeBytes's
// check, and keeps at most 16, dropping the oldest. A dropped record stays alive for whoever still
// holds its shared_ptr.
std::shared_ptr<const TProperties> TLayoutDocument::ShareProps(const TProperties& props) {
  for (auto it = sharedProps_.rbegin(); it != sharedProps_.rend(); ++it)
    if (SameForABlock(**it, props)) return *it;
  auto made = std::make_shared<const TProperties>(props);
  ForceBytes(int64_t(sizeof(TProperties)));
  constexpr size_t kRecent = 16;  // a message's styles in use at one time
  if (sharedProps_.size() >= kRecent) sharedProps_.erase(sharedProps_.begin());
  sharedProps_.push_back(made);
  return made;
}

bool TLayoutDocument::TakeBytes(int64_t bytes) {
  // Once over budget the flag stays set, so every later call fails, even for a small amount. The
  // comparison form avoids overflow.
  if (overBudget_ || bytes > MemoryBudget - bytesInUse_) {
    overBudget_ = true;
    return false;
  }
  // A negative request is accepted but adds nothing.
  bytesInUse_ += std::max<int64_t>(0, bytes);
  return true;
}

// Never goes below 0, even if more windows are returned than were taken.
void TLayoutDocument::ReturnWindows(int count) { windowsInUse_ = std::max(0, windowsInUse_ - count); }

bool TLayoutDocument::TakeImagePixels(uint64_t pixels) {
  // Unsigned arithmetic; imagePixels_ never exceeds the maximum, because it only grows when the
  // request fits, so the subtraction cannot wrap.
  if (pixels > MaxDocumentImagePixels - imagePixels_) return false;
  imagePixels_ += pixels;
  return true;
}

void TLayoutDocument::UseCanvas(ICanvas& canvas) {
  // The same canvas object with a new Serial() counts as a different canvas.
  if (canvas_ == &canvas && canvasSerial_ == canvas.Serial()) return;
  // The handles of another canvas are not ours to release: that canvas may
  // be gone; they die with it.
  fonts_.clear();
  bitmaps_.clear();
  canvas_ = &canvas;
  canvasSerial_ = canvas.Serial();
  // Font runs record this generation in Refresh.
  ++CanvasGeneration;
}

TFontId TLayoutDocument::FontFor(ICanvas& canvas, const TFontSpec& spec) {
  UseCanvas(canvas);
  // Colour is not part of the key, so runs that differ only in colour share one font handle.
  auto key = std::make_tuple(spec.Name, spec.Height, spec.Style, spec.Charset);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  const TFontId id = canvas.NewFont(spec);
  fonts_.emplace(std::move(key), id);
  return id;
}

TBitmapId TLayoutDocument::BitmapFor(ICanvas& canvas, const TDIBImage& image) {
  UseCanvas(canvas);
  // Keyed by the image's address, not its content, so two equal bitmaps at different addresses get
  // two handles.
  auto it = bitmaps_.find(&image);
  if (it != bitmaps_.end()) return it->second;
  const TBitmapId id = canvas.CreateBitmap(image);
  bitmaps_.emplace(&image, id);
  return id;
}

// Unlike UseCanvas, this hands every handle back to the current canvas before forgetting it, then
// bumps the generation as well.
void TLayoutDocument::ReleaseCanvasResources() {
  if (canvas_) {
    for (auto& [k, id] : fonts_) canvas_->ReleaseFont(id);
    for (auto& [k, id] : bitmaps_) canvas_->ReleaseBitmap(id);
  }
  fonts_.clear();
  bitmaps_.clear();
  canvas_ = nullptr;
  ++CanvasGeneration;
}

void TLayoutDocument::RemoveLink(const TFontObj* run) {
  // Runs go mostly from the end (a dropped paragraph is the latest).
  for (size_t i = LinkList.size(); i-- > 0;)
    if (LinkList[i] == run) {
      LinkList.erase(LinkList.begin() + std::ptrdiff_t(i));
      return;
    }
}

void TLayoutDocument::RemoveAnim(const TGIFImage* gif) {
  // Erases every entry for this GIF, not just the first.
  std::erase(AnimList, gif);
}

void TLayoutDocument::DrawDeferred(ICanvas& canvas) {
  // Draws in list order, then empties the list, so each entry is drawn once.
  for (const TDeferredDraw& d : DrawList) d.Object->Draw(canvas, d.X, d.Y);
  DrawList.clear();
}

const TMapItem* TLayoutDocument::FindMap(std::string_view upperName) const {
  // Returns the first map whose name matches; later maps with the same name are never found.
  for (const TMapItem& m : MapList)
    if (SameText(m.MapName, upperName)) return &m;
  return nullptr;
}

void TLayoutDocument::RemovePanel(const TPanelObj* panel) { std::erase(PanelList, panel); }

TFontSpec FontSpecOf(const TMyFont& font, ICanvas& canvas) {
  TFontSpec s;
  s.Name = font.Name;
  // Pixel height comes from the canvas's vertical resolution and is at least 1.
  s.Height = std::max<int32_t>(1, font.PixelHeight(canvas.PixelsPerInchY()));
  s.Style = font.Style;
  s.Charset = font.Charset;
  return s;
}

// ---- font runs ----

TFontObj::TFontObj(TLayoutDocument* document, const TMyFont& font, int32_t pos, const TFontInfoArray* linkFonts)
    : Document(document), Pos(pos), TheFont(font) {
  // Only a run given link fonts joins LinkList; plain runs never register, and the destructor
  // removes only those that did.
  if (linkFonts) {
    FIArray = std::make_unique<TFontInfoArray>(*linkFonts);
    PickStateFont();
    if (Document) {
      Document->LinkList.push_back(this);
      InLinkList = true;
    }
  }
}

TFontObj::~TFontObj() {
  if (InLinkList && Document) Document->RemoveLink(this);
}

void TFontObj::PickStateFont() {
  if (!FIArray) return;
  // Visited and hover together pick lsVisitedHover; hover alone picks lsHover.
  const int state = Visited && Hover ? lsVisitedHover : Visited ? lsVisited : Hover ? lsHover : lsNormal;
  const ThtFontInfo& f = FIArray->Ar[size_t(state)];
  TheFont.Name = f.Name;
  TheFont.Size = f.Size;
  TheFont.Style = f.Style;
  TheFont.Color = f.Color;
  TheFont.Charset = f.Charset;
  generation_ = 0;
  // Clearing charsetKnown_ makes the next Refresh probe the character set again for the new face.
  charsetKnown_ = false;
}

void TFontObj::SetVisited(bool on) {
  // No change means no font switch, so metrics stay as they are.
  if (Visited == on) return;
  Visited = on;
  PickStateFont();
}

void TFontObj::SetHover(bool on) {
  if (Hover == on) return;
  Hover = on;
  PickStateFont();
}

// Fills the run's font handle and metrics from the canvas. The character set is worked out only on
// the first call after a face change. For example, a run with set 0 whose face answers with set 0,
// and whose ScriptCharset is 129, ends with charset_ 129.
void TFontObj::Refresh(ICanvas& canvas) {
  TFontSpec spec = FontSpecOf(TheFont, canvas);
  if (!charsetKnown_) {
    // Asked first with the default character set: a symbol font answers
    // with its own set and keeps it, others get the run's set back.
    spec.Charset = 1;
    const TFontId probe = Document->FontFor(canvas, spec);
    const TFontId prev = canvas.SelectFont(probe);
    const TFontMetrics m = canvas.GetFontMetrics();
    canvas.SelectFont(prev);
    // Only set 2, the symbol answer, is kept from the probe; otherwise the run's own set is used.
    charset_ = m.Charset == 2 ? 2 : TheFont.Charset;
    // A symbol font keeps its set, an East Asian set stays; any other run
    // whose text is Japanese or Korean asks for that script's set.
    const bool eastAsian = charset_ >= 128 && charset_ <= 136;
    if (ScriptCharset && charset_ != 2 && !eastAsian) charset_ = ScriptCharset;
    charsetKnown_ = true;
  }
  spec.Charset = charset_;
  canvasFont_ = Document->FontFor(canvas, spec);
  const TFontId prev = canvas.SelectFont(canvasFont_);
  const TFontMetrics m = canvas.GetFontMetrics();
  canvas.SelectFont(prev);
  // FontHeight adds external leading to the cell height. Overhang is a tenth of the height for
  // italics, so a height of 20 gives 2.
  tmHeight = m.Height;
  FontHeight = m.Height + m.ExternalLeading;
  tmMaxCharWidth = m.MaxCharWidth;
  Descent = m.Descent;
  Overhang = (TheFont.Style & fsItalic) ? m.Height / 10 : 0;
  // The canvas and the generation are recorded with the metrics.
  metricsFor_ = &canvas;
  generation_ = Document->CanvasGeneration;
}

void TFontObj::Select(ICanvas& canvas) {
  // Leaves the run's font selected; restoring the previous font is up to the caller.
  Update(canvas);
  canvas.SelectFont(canvasFont_);
}

// Scans for CJK code points and skips everything below U+1100. The first kana returns 128 at once.
// Otherwise any Hangul gives 129 over Han or CJK punctuation, which gives 128. Han followed by
// Hangul gives 129, while Han followed by kana returns 128 at the kana.
uint8_t ScriptCharsetOf(const char16_t* text, size_t count) {
  bool japanese = false, korean = false;
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c < 0x1100) continue;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF61 && c <= 0xFF9F))
      return 128;  // kana decide: a Japanese face has the Han and forms too
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF))
      korean = true;
    else if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
             (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
      japanese = true;
  }
  return korean ? 129 : japanese ? 128 : 0;
}

void SetLinkHover(TLayoutDocument& document, TFontObj* run, bool on) {
  if (!run) return;
  // The run changes even when it is not in LinkList; the neighbour walk below then does nothing.
  run->SetHover(on);
  auto& list = document.LinkList;
  auto it = std::find(list.begin(), list.end(), run);
  if (it == list.end()) return;
  const int32_t id = run->UrlTarget.ID;
  // Walks outward from the run both ways, stopping at the first neighbour with another
  // UrlTarget.ID. This lights up one link split over adjacent runs together.
  for (auto b = it; b != list.begin() && (*(b - 1))->UrlTarget.ID == id;) (*--b)->SetHover(on);
  for (auto f = it + 1; f != list.end() && (*f)->UrlTarget.ID == id; ++f) (*f)->SetHover(on);
}

void TFontList::Add(std::unique_ptr<TFontObj> run) { items_.push_back(std::move(run)); }

// Finds the last run whose Pos is at most pos, using binary search that relies on items_ being in
// Pos order. With runs at 0, 10 and 25, pos 12 gives 1; a pos before the first run gives 0.
size_t TFontList::SearchIndex(int32_t pos) const {
  auto it = std::upper_bound(items_.begin(), items_.end(), pos,
                             [](int32_t p, const std::unique_ptr<TFontObj>& r) { return p < r->Pos; });
  return it == items_.begin() ? 0 : size_t(it - items_.begin()) - 1;
}

// Only positions from 0 to oldLength are remapped. A run is then dropped when the next run starts
// at or before it, and the last run is always kept. With runs at 0, 5 and 9 mapped to 0, 5 and 5,
// the middle run is dropped.
void TFontList::Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength) {
  for (auto& r : items_)
    if (r->Pos >= 0 && r->Pos <= oldLength) r->Pos = newPos(r->Pos);
  // A run whose characters all went starts where the next one starts.
  std::vector<std::unique_ptr<TFontObj>> kept;
  kept.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool empty = i + 1 < items_.size() && items_[i + 1]->Pos <= items_[i]->Pos;
    if (!empty) kept.push_back(std::move(items_[i]));
  }
  items_ = std::move(kept);  // the emptied runs are freed here
}

// ---- images ----

TImageObj::TImageObj(TLayoutDocument* document, int32_t pos, const TAttributeList& attributes,
                     const TProperties* style)
    : Document(document) {
  // Reads attributes in order, so a later duplicate overrides an earlier one.
  Pos = pos;
  bool hspaceGiven = false, titleGiven = false;
  int32_t hspace = 0;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case SrcSy: Source = Trim(a.Name); break;
      // ALT sets the title only while no TITLE has been seen; a TITLE after ALT replaces it.
      case AltSy:
        AltText = WideOf(Document, a.Name);
        if (!titleGiven) Title = a.Name;
        break;
      case TitleSy:
        Title = a.Name;
        titleGiven = true;
        break;
      case AlignSy: VAlign = AlignOf(a.Name, VAlign); break;
      case WidthSy: specWidth_ = WidthOf(a, percent_); break;
      case HeightSy: specHeight_ = std::max<int32_t>(1, ClampPixels(a.Value)); break;
      // BORDER=0 sets NoBorder; any other value clears it again.
      case BorderSy: NoBorder = a.Value == 0; break;
      case HSpaceSy:
        hspace = SpaceOf(a.Value);
        hspaceGiven = true;
        break;
      case VSpaceSy: VSpaceT = VSpaceB = SpaceOf(a.Value); break;
      case IsMapSy: IsMap = true; break;
      case UseMapSy: {
        std::string m = UpperCase(Trim(a.Name));
        // "#map1" becomes "MAP1", which is how FindMap callers pass names.
        if (!m.empty() && m[0] == '#') m.erase(0, 1);
        MapName = m;
        break;
      }
      case TranspSy: Transparent = true; break;
      case ActiveSy: Active = true; break;
      case NameSy:
      case IDSy:
        // NAME and ID both register this object; Names keeps them so the destructor can unregister
        // each one.
        if (Document && !a.Name.empty()) {
          Document->IDNameList.AddObject(a.Name, this);
          Names.push_back(a.Name);
        }
        break;
      default: break;
    }
  }
  int32_t w = specWidth_, h = specHeight_;
  bool pct = percent_;
  // Style values are applied after the attributes, so they win.
  ApplyStyle(style, VAlign, w, h, pct);
  specWidth_ = w;
  specHeight_ = h;
  // A negative width counts as not given in Measure, so it cannot be a percentage.
  percent_ = pct && w >= 0;
  // A floating image with no HSPACE gets 3 pixels on each side.
  if (!hspaceGiven && Floating()) hspace = 3;
  HSpaceL = HSpaceR = hspace;
}

TImageObj::~TImageObj() {
  if (!Document) return;
  // Undoes what the constructor and Fetch registered: names, animation entry and the cache use.
  for (const std::string& n : Names) Document->IDNameList.RemoveName(n, this);
  if (gif_) Document->RemoveAnim(gif_.get());
  if (item_ && Document->Cache) Document->Cache->ReleaseImage(cacheName_);
}

// Copies the settings and load state. It shares the cached picture, found by name in the target
// document's cache, and makes its own GIF copy.
std::unique_ptr<TFloatingObj> TImageObj::Clone(TLayoutDocument* document) const {
  std::unique_ptr<TImageObj> c(new TImageObj(document));
  c->CopyBase(*this);
  c->Source = Source;
  c->MapName = MapName;
  c->IsMap = IsMap;
  c->Transparent = Transparent;
  c->Active = Active;
  c->NoBorder = NoBorder;
  c->specWidth_ = specWidth_;
  c->specHeight_ = specHeight_;
  c->percent_ = percent_;
  c->sized_ = sized_;
  c->state_ = state_;
  c->pending_ = pending_;
  // The copy shares the cached picture as one more user.
  if (item_ && document && document->Cache) {
    const int i = document->Cache->IndexOf(cacheName_);
    if (i >= 0) {
      c->item_ = &document->Cache->TakeImage(i);
      c->cacheName_ = cacheName_;
    }
  }
  if (gif_) c->gif_ = TGIFImage::CreateSharedCopy(*gif_);
  // A Real copy with neither a GIF nor a cached item becomes Error, so Draw never looks for a
  // picture that is not there.
  if (state_ == TImageState::Real && !c->gif_ && !c->item_) c->state_ = TImageState::Error;
  return c;
}

const TLoadedImage* TImageObj::StillImage() const {
  if (state_ != TImageState::Real || gif_ || !item_ || !item_->Image) return nullptr;
  // A TRANSPARENT image with no mask of its own uses the corner-masked version Fetch built.
  if (Transparent && !item_->Image->Mask && item_->CornerMasked) return &*item_->CornerMasked;
  return &*item_->Image;
}

const TDIBImage* TImageObj::Still() const {
  const TLoadedImage* i = StillImage();
  return i ? &i->Bitmap : nullptr;
}

const TDIBImage* TImageObj::StillMask() const {
  const TLoadedImage* i = StillImage();
  return i && i->Mask ? &*i->Mask : nullptr;
}

int32_t TImageObj::NaturalWidth() const {
  // Returns 0 when there is no GIF and no still picture.
  if (gif_) return gif_->Width();
  if (const TDIBImage* b = Still()) return b->Width();
  return 0;
}

int32_t TImageObj::NaturalHeight() const {
  if (gif_) return gif_->Height();
  if (const TDIBImage* b = Still()) return b->Height();
  return 0;
}

// Resolves the source through OnImageName and asks GetImage only when the name is not already
// pending. It ends in one of three states: Error, Placeholder (pending) or Real.
void TImageObj::Fetch() {
  std::string name = Source;
  if (Document->OnImageName) name = Document->OnImageName(name);
  const std::string key = UpperCase(Trim(name));
  if (key.empty()) {
    state_ = TImageState::Error;
    return;
  }
  // A name that is already pending is not requested again; this object waits too.
  if (Document->PendingNames.count(key)) {
    pending_ = true;
    state_ = TImageState::Placeholder;
    return;
  }
  bool pending = false;
  TBitmapItem* item = Document->GetImage(name, pending);
  if (!item) {
    if (pending) {
      pending_ = true;
      Document->PendingNames.insert(key);
      state_ = TImageState::Placeholder;
    } else {
      state_ = TImageState::Error;
    }
    return;
  }
  item_ = item;
  cacheName_ = key;
  if (item->Gif) {
    // Each object animates on its own copy of the cached strip.
    gif_ = TGIFImage::CreateSharedCopy(*item->Gif);
    // An Active image has its animation stopped; any other animated GIF joins AnimList.
    if (gif_->Animate()) {
      if (Active) gif_->SetAnimating(false);
      else Document->AnimList.push_back(gif_.get());
    }
  }
  // The corner mask is built once per cached item and shared by every object using it. If the
  // pixel budget refuses, no mask is built and the picture draws unmasked.
  if (Transparent && item->Image && !item->Image->Mask && !item->CornerMasked) {
    // Masked by the bitmap's own transparent colour: the one it names, else
    // its lower-left pixel's.
    const TDIBImage& b = item->Image->Bitmap;
    if (b.Width() > 0 && b.Height() > 0 && Document->TakeImagePixels(uint64_t(b.Width()) * uint64_t(b.Height()))) {
      // Uses the bitmap's named transparent colour, otherwise the pixel at (0, Height-1).
      const TColor clear = b.TransparentColor != clNone ? b.TransparentColor : b.Pixel(0, b.Height() - 1);
      TLoadedImage& m = item->CornerMasked.emplace();
      m.Mask = MakeImageMask(b, clear);
      m.Bitmap = BlackenMasked(b, *m.Mask);
      m.Transp = LLCorner;
    }
  }
  state_ = TImageState::Real;
  // A picture (or GIF screen) of no size is broken, never a division by 0.
  if (NaturalWidth() <= 0 || NaturalHeight() <= 0) state_ = TImageState::Error;
}

// Fetches lazily on the first Measure when images are shown. A fixed size is worked out once, but
// a percentage is redone each call because the available width changes. For a 200×100 picture,
// WIDTH=50 gives a height of 50*100/200 = 25; 50% of 600 with no HEIGHT gives 300×150.
void TImageObj::Measure(ICanvas& canvas, int32_t availableWidth, const TFontObj* linkRun) {
  LinkRun = linkRun;
  if (Document && Document->ShowImages && state_ == TImageState::NotAsked) Fetch();
  if (sized_ && !percent_) return;
  const bool real = state_ == TImageState::Real && Document && Document->ShowImages;
  // Computed in 64 bits, with a negative available width treated as 0.
  const int64_t given = percent_ ? int64_t(std::max(0, availableWidth)) * specWidth_ / 100 : specWidth_;
  int64_t w = 0, h = 0;
  if (real) {
    const int64_t iw = NaturalWidth(), ih = NaturalHeight();  // both above 0
    if (percent_) {
      w = given;
      h = specHeight_ >= 0 ? specHeight_ : w * ih / iw;
    } else if (specWidth_ >= 0 && specHeight_ >= 0) {
      w = specWidth_;
      h = specHeight_;
    } else if (specHeight_ >= 0) {
      h = specHeight_;
      w = h * iw / ih;
    } else if (specWidth_ >= 0) {
      w = specWidth_;
      h = w * ih / iw;
    } else {
      w = iw;
      h = ih;
    }
  } else {
    // Without a real picture, only an explicit width and height together set the box.
    const bool explicitSize = specWidth_ >= 0 && specHeight_ >= 0;
    if (explicitSize) {
      w = given;
      h = specHeight_;
    } else {
      const TDIBImage& stock = StockFor(state_);
      w = stock.Width();
      h = stock.Height();
      // Room for the alt text in Arial 8 points beside the glyph.
      const TFontSpec spec = AltFontSpec(canvas);
      // Without a document the font is made just for this measurement and released below.
      const TFontId f = Document ? Document->FontFor(canvas, spec) : canvas.NewFont(spec);
      const TFontId prev = canvas.SelectFont(f);
      const TSize ext = AltText.empty() ? TSize{} : canvas.TextExtent(AltText.data(), int(AltText.size()));
      const int32_t th = canvas.GetFontMetrics().Height;
      canvas.SelectFont(prev);
      if (!Document) canvas.ReleaseFont(f);
      // Room for the text plus 2 pixels plus the 24-pixel glyph column, at least 24 pixels high.
      w = std::max<int64_t>(w, int64_t(ext.cx) + 2 + 24);
      h = std::max<int64_t>(h, std::max<int32_t>(24, th));
    }
  }
  // The link border takes one pixel on each side.
  if (linkRun && !NoBorder) {
    w += 2;
    h += 2;
  }
  ImageWidth = ClampPixels(w);
  ImageHeight = ClampPixels(h);
  sized_ = true;
}

// Draws the picture, or a placeholder, inside a one-pixel frame in the link run's colour when the
// image is in a bordered link. It marks the object as drawn and adds a focus rectangle around the
// box when focused.
void TImageObj::Draw(ICanvas& canvas, int32_t x, int32_t y) {
  Drawn = true;
  const int32_t w = ImageWidth, h = ImageHeight;
  int32_t bx = x, by = y, bw = w, bh = h;
  if (LinkRun && !NoBorder) {
    canvas.FrameRect(TRect{x, y, x + w, y + h}, ResolveColor(canvas, LinkRun->TheFont.Color), 1);
    bx += 1;
    by += 1;
    bw = std::max(0, bw - 2);
    bh = std::max(0, bh - 2);
  }
  const TRect dest{bx, by, bx + bw, by + bh};
  const bool real = state_ == TImageState::Real && Document && Document->ShowImages;
  if (real && gif_) {
    gif_->Draw(bx, by, bw, bh, [&](const ThtBitmap& strip, const TRect& source, const TRect& d) {
      // Printing sends a masked GIF strip through PrintMasked instead of the masked blit.
      if (canvas.IsPrinting() && strip.Transparent && strip.Mask) {
        PrintMasked(canvas, d.Left, d.Top, d.Width(), d.Height(), strip.Bitmap, *strip.Mask, source,
                    Document->PrintMapping);
        return;
      }
      const TBitmapId img = Document->BitmapFor(canvas, strip.Bitmap);
      const TBitmapId mask =
          strip.Transparent && strip.Mask ? Document->BitmapFor(canvas, *strip.Mask) : TBitmapId{0};
      DrawHtBitmap(canvas, img, mask, strip.Bitmap.BitsPerPixel(), source, d);
    });
  } else if (real) {
    const TDIBImage* still = Still();
    const TRect source{0, 0, still->Width(), still->Height()};
    const TDIBImage* mask = StillMask();
    // A printer cannot read back what is under a picture: a masked one is
    // clipped to its opaque pixels, and each goes as a device-independent
    // copy.
    if (canvas.IsPrinting()) {
      if (mask) PrintMasked(canvas, bx, by, bw, bh, *still, *mask, source, Document->PrintMapping);
      else PrintDib(canvas, bx, by, bw, bh, *still);
      // The early return skips the focus rectangle at the end, so it is drawn here.
      if (HasFocus) canvas.DrawFocusRect(TRect{x - 2, y - 2, x + w + 2, y + h + 2});
      return;
    }
    const TBitmapId img = Document->BitmapFor(canvas, *still);
    DrawHtBitmap(canvas, img, mask ? Document->BitmapFor(canvas, *mask) : TBitmapId{0}, still->BitsPerPixel(), source,
                 dest);
  } else if (bw > 0 && bh > 0) {
    // A one-pixel sunken frame, the glyph at the top left, the alt text
    // beside it.
    const TColor shadow = canvas.SysColor(16), light = canvas.SysColor(20);
    canvas.Line(bx, by, bx + bw - 1, by, shadow, 1);
    canvas.Line(bx, by, bx, by + bh - 1, shadow, 1);
    canvas.Line(bx, by + bh - 1, bx + bw, by + bh - 1, light, 1);
    canvas.Line(bx + bw - 1, by, bx + bw - 1, by + bh - 1, light, 1);
    const TDIBImage& stock = StockFor(state_);
    // The glyph is drawn only with at least 2 pixels of room on each side.
    if (Document && bw >= stock.Width() + 4 && bh >= stock.Height() + 4)
      canvas.Blit(bx + 2, by + 2, Document->BitmapFor(canvas, stock), TRect{0, 0, stock.Width(), stock.Height()});
    if (!AltText.empty() && Document) {
      // Saving the state lets the clip to dest be undone after the text.
      const int state = canvas.SaveState();
      canvas.IntersectClipRect(dest);
      const TFontId prev = canvas.SelectFont(Document->FontFor(canvas, AltFontSpec(canvas)));
      const TFontMetrics m = canvas.GetFontMetrics();
      canvas.SetTextBackground(clNone);
      canvas.SetTextColor(0);
      // The text drops 4 pixels only when it fits: bh 30 and a height of 14 give by + 4.
      const int32_t top = bh >= m.Height + 4 ? by + 4 : by;
      canvas.TextOutBaseline(bx + 24, top + m.Ascent, AltText.data(), int(AltText.size()));
      canvas.SelectFont(prev);
      canvas.RestoreState(state);
    }
  }
  if (HasFocus) canvas.DrawFocusRect(TRect{x - 2, y - 2, x + w + 2, y + h + 2});
}

// ---- panels ----

namespace {
// A static white rectangle with a single border, a child window, hidden.
constexpr uint32_t PanelStyle = 0x40000000u /* child */ | 0x00800000u /* border */ | 0x0006u /* white */;
}  // namespace

// Starts at 30×20 with HSPACE 3. It also builds attributeText: each attribute as its symbol name
// (or ? when unrecognised), =, and its quoted text, separated by spaces. This text is handed to
// OnPanelCreate.
TPanelObj::TPanelObj(TLayoutDocument* document, int32_t pos, const TAttributeList& attributes,
                     const TProperties* style)
    : Document(document) {
  Pos = pos;
  ImageWidth = 30;
  ImageHeight = 20;
  int32_t hspace = 3;
  std::string attributeText;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    if (!attributeText.empty()) attributeText += ' ';
    attributeText += (a.Which == OtherAttribute ? std::string("?") : SymbName(Symb(a.Which))) + "=\"" + a.Name + "\"";
    switch (a.Which) {
      case NameSy: Name = a.Name; break;
      case SrcSy: Source = a.Name; break;
      case TypeSy: Type = a.Name; break;
      case AltSy: AltText = WideOf(Document, a.Name); Title = a.Name; break;
      case AlignSy: VAlign = AlignOf(a.Name, VAlign); break;
      case WidthSy: {
        const int32_t v = WidthOf(a, percent_);
        // A percentage goes to percentValue_ and leaves ImageWidth at its pixel value.
        if (percent_) percentValue_ = v;
        else ImageWidth = v;
        break;
      }
      case HeightSy: ImageHeight = ClampPixels(a.Value); break;
      case HSpaceSy: hspace = SpaceOf(a.Value); break;
      case VSpaceSy: VSpaceT = VSpaceB = SpaceOf(a.Value); break;
      case RatioSy: {
        const double r = std::strtod(a.Name.c_str(), nullptr);
        // strtod gives 0 for text it cannot read; infinity and NaN also become 0.
        Ratio = std::isfinite(r) ? r : 0;
        break;
      }
      default: break;
    }
  }
  int32_t w = percent_ ? percentValue_ : ImageWidth, h = ImageHeight;
  bool pct = percent_;
  ApplyStyle(style, VAlign, w, h, pct);
  percent_ = pct;
  // A style width in percent is clamped to 1..100 here.
  if (percent_) percentValue_ = std::clamp<int32_t>(w, 1, 100);
  else ImageWidth = w;
  ImageHeight = h;
  HSpaceL = HSpaceR = hspace;
  if (!Document) return;
  // Panels count against the same window budget as form controls, whether
  // or not anyone listens for their creation.
  if (Document->Host && !Document->PrintCopy && Document->TakeWindows(1)) {
    Window = Document->Host->CreateControl("STATIC", PanelStyle, TRect{-4000, -4000, -3970, -3980}, u"");
    if (!Window) Document->ReturnWindows(1);
  }
  // Called even when no window was made, and in that case it passes a null window.
  if (Document->OnPanelCreate) Document->OnPanelCreate(Name, Window, Source, Type, attributeText);
  // Registered so the destructor's RemovePanel finds it.
  Document->PanelList.push_back(this);
}

TPanelObj::~TPanelObj() {
  if (!Document) return;
  Document->RemovePanel(this);
  // The listener hears of the window before the host destroys it.
  if (Window && Document->OnPanelDestroy) Document->OnPanelDestroy(Name, Window);
  if (Window && Document->Host) {
    Document->Host->DestroyControl(Window);
    Document->ReturnWindows(1);
  }
}

// Builds the copy through a constructor that takes no attributes, so it has no window, does not
// call OnPanelCreate and does not join PanelList. Draw then gives it the print callback or the
// plain box.
std::unique_ptr<TFloatingObj> TPanelObj::Clone(TLayoutDocument* document) const {
  std::unique_ptr<TPanelObj> c(new TPanelObj(document));
  c->CopyBase(*this);
  c->Name = Name;
  c->Source = Source;
  c->Type = Type;
  c->Ratio = Ratio;
  c->percent_ = percent_;
  c->percentValue_ = percentValue_;
  return c;  // no window: a copy draws the panel's look
}

void TPanelObj::Measure(ICanvas&, int32_t availableWidth, const TFontObj*) {
  // Only percentage widths change here: 25% of 640 gives 160. The window moves with its new size
  // but stays off-screen until Draw.
  if (!percent_ || availableWidth < 1) return;
  ImageWidth = ClampPixels(int64_t(availableWidth) * percentValue_ / 100);
  if (Window && Document && Document->Host)
    Document->Host->MoveControl(Window, TRect{-4000, -4000, -4000 + ImageWidth, -4000 + ImageHeight});
}

void TPanelObj::Draw(ICanvas& canvas, int32_t x, int32_t y) {
  Drawn = true;
  const TRect r{x, y, x + ImageWidth, y + ImageHeight};
  // A live window is moved over the box and shown instead of anything being painted.
  if (Window && Document && Document->Host && !Document->PrintCopy && !canvas.IsPrinting()) {
    Document->Host->MoveControl(Window, r);
    Document->Host->ShowControl(Window, true);
    Shown = true;
    return;
  }
  // Printing, or a print copy, lets OnPanelPrint draw the panel when it is set.
  if (Document && (Document->PrintCopy || canvas.IsPrinting()) && Document->OnPanelPrint) {
    Document->OnPanelPrint(Name, canvas, r);
    return;
  }
  // The panel's look, drawn into the page: white with a single border.
  canvas.FillRect(r, RGBColor(255, 255, 255));
  // The frame is drawn in colour 0 with a width of 1.
  canvas.FrameRect(r, 0, 1);
}

// ---- the object list ----

void TImageObjList::Add(std::unique_ptr<TFloatingObj> object) {
  // Objects come in document order; one out of order is put in its place.
  auto it = std::upper_bound(items_.begin(), items_.end(), object->Pos,
                             [](int32_t p, const std::unique_ptr<TFloatingObj>& o) { return p < o->Pos; });
  // upper_bound puts the object after any others with the same Pos, so equal positions keep their
  // insertion order.
  items_.insert(it, std::move(object));
}

TFloatingObj* TImageObjList::FindImage(int32_t pos) const {
  // Binary search finds the first object at exactly pos; it relies on the order Add keeps.
  auto it = std::lower_bound(items_.begin(), items_.end(), pos,
                             [](const std::unique_ptr<TFloatingObj>& o, int32_t p) { return o->Pos < p; });
  return it != items_.end() && (*it)->Pos == pos ? it->get() : nullptr;
}

int TImageObjList::IndexAt(int32_t pos) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), pos,
                             [](const std::unique_ptr<TFloatingObj>& o, int32_t p) { return o->Pos < p; });
  return it != items_.end() && (*it)->Pos == pos ? int(it - items_.begin()) : -1;
}

int32_t TImageObjList::WidthAt(int32_t pos, int& align, TFloatingObj*& object) const {
  object = FindImage(pos);
  // When nothing is at pos, both sizes are 0 and the alignment is ANone.
  align = object ? object->VAlign : ANone;
  return object ? object->FullWidth() : 0;
}

int32_t TImageObjList::HeightAt(int32_t pos, int& align) const {
  TFloatingObj* o = FindImage(pos);
  align = o ? o->VAlign : ANone;
  return o ? o->FullHeight() : 0;
}

// Returns the distance from pos to the next object at or after it, or NoImage when there is none.
// With objects at 5 and 20, pos 6 gives 14 and pos 5 gives 0.
int32_t TImageObjList::SearchCountAt(int32_t pos) const {
  // The first object at or after pos: index i with items_[i-1] < pos <= items_[i].
  const size_t n = items_.size();
  const auto fits = [&](size_t i) { return (i == n || items_[i]->Pos >= pos) && (i == 0 || items_[i - 1]->Pos < pos); };
  // The hint remembers the last answer. Checking it and the next index first makes forward scans
  // cheap, and a hint past the end is clamped.
  size_t i = hint_ <= n ? hint_ : n;
  if (!fits(i) && !(i < n && fits(i + 1)))
    i = size_t(std::lower_bound(items_.begin(), items_.end(), pos,
                                [](const std::unique_ptr<TFloatingObj>& o, int32_t p) { return o->Pos < p; }) -
               items_.begin());
  else if (!fits(i))
    ++i;
  hint_ = i;
  return i == n ? NoImage : items_[i]->Pos - pos;
}

TFloatingObj* TImageObjList::PtInObject(int32_t x, int32_t y) const {
  // Returns the first object in list order whose drawn box holds the point; the right and bottom
  // edges are outside, and spacing is not counted.
  for (const auto& o : items_)
    if (x >= o->DrawXX && x < o->DrawXX + o->ImageWidth && y >= o->DrawYY && y < o->DrawYY + o->ImageHeight)
      return o.get();
  return nullptr;
}

void TImageObjList::Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength) {
  // Unlike font runs, no object is dropped when its position collapses onto another.
  for (auto& o : items_)
    if (o->Pos >= 0 && o->Pos <= oldLength) o->Pos = newPos(o->Pos);
}

// ---- float placement ----

void PlaceFloat(IndentManagerBasic& indents, int32_t containerX, int32_t y, TFloatingObj& object) {
  // The record spans the object's full height, with its bottom kept below IndentOpenBottom. For a
  // right float with right edge 500, FullWidth 110, HSpaceL 5 and containerX 100, start is 390 and
  // DrawXX is 295.
  IndentRec r;
  r.YT = y;
  r.YB = static_cast<int32_t>(std::min<int64_t>(int64_t(y) + object.FullHeight(), IndentOpenBottom - 1));
  r.ID = nullptr;
  if (object.VAlign == ARight) {
    const int32_t start = indents.RightEdgeAt(y) - object.FullWidth();
    object.DrawXX = start + object.HSpaceL - containerX;
    // Indent records hold X relative to indents.Left, while DrawXX is relative to the container.
    r.X = start - indents.Left;
    indents.AddRight(r);
  } else {
    const int32_t edge = indents.LeftEdgeAt(y);
    object.DrawXX = edge - containerX + object.HSpaceL;
    r.X = edge - indents.Left + object.FullWidth();
    indents.AddLeft(r);
  }
  object.DrawYY = y + object.VSpaceT;
}

void AddFloatBlock(IndentManagerBasic& indents, int32_t y, int32_t edgeX, int kind, int32_t height) {
  IndentRec r;
  // X is stored relative to indents.Left, like the records PlaceFloat makes.
  r.X = edgeX - indents.Left;
  r.YT = y;
  // Bottoms stay below the open mark; the clamp's floor never passes its ceiling.
  r.YB = static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + std::max(0, height), std::min(y, IndentOpenBottom - 1),
                                                  IndentOpenBottom - 1));
  r.ID = nullptr;
  // Only ARight goes to the right list; every other kind goes to the left.
  if (kind == ARight) indents.AddRight(r);
  else indents.AddLeft(r);
}

}  // namespace sievra
