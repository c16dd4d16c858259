// The inline objects of a paragraph: font runs (with a link's four state
// fonts), images, panels and their common floating base, the lists a section
// keeps them in, and how a floating object enters the float tracker. What
// they need of the document (image look-up, the link and ID lists, the
// window budget, the canvas's fonts and bitmaps) is TLayoutDocument, the base
// of the document root. Portable: only the canvas and the control host.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "html/HtmlLimits.h"
#include "html/Canvas.h"
#include "html/HtmlDraw.h"
#include "html/CodePage.h"
#include "html/ControlHost.h"
#include "html/HTMLUn2.h"
#include "html/HtmlTokens.h"
#include "html/IDNameList.h"
#include "html/StyleUn.h"

namespace sievra {

class TFontObj;
class TGIFImage;
class TPanelObj;
class TFloatingObj;
class TDocumentForms;

// Vertical alignment and float codes of inline objects and runs.
enum TAlignment : int {
  ANone = 0, ATop = 1, AMiddle = 2, ABaseline = 3, ABottom = 4, ALeft = 5, ARight = 6,
  ASub = 8, ASuper = 9
};

// What an image request handler answers for a name.
struct TImageAnswer {
  enum TKind { None, Pending, Data } Kind = None;
  std::string Bytes;  // the file for Data
};

// The document as the inline objects see it.
class TLayoutDocument : public IChPosResolver {
public:
  TLayoutDocument();
  ~TLayoutDocument() override;
  TLayoutDocument(const TLayoutDocument&) = delete;
  TLayoutDocument& operator=(const TLayoutDocument&) = delete;

  // ---- set by the viewer ----
  bool ShowImages = true;
  bool PrintCopy = false;
  // Preformatted lines wider than their room continue on the next line
  // (at a blank where one fits, else inside the word) instead of running
  // past the right edge: set for a print copy, where nothing scrolls.
  bool WrapPreformatted = false;
  bool PrintBackground = false;  // printing fills box backgrounds
  bool PrintMonochromeBlack = true;  // form controls framed in black on a one-bit printer
  // The printer canvas's mapping while a page is painted: masked pictures
  // clip to their opaque pixels in device units through it.
  TCanvasMapping PrintMapping;
  int PixelsPerInch = 96;        // of the style's lengths
  int64_t ItemCount = 0;         // items in the tree (capped)
  int64_t MemoryBudget = MaxDocumentBytes;  // bytes the tree may take (see TakeBytes)
  TStringBitmapList* Cache = nullptr;   // the viewer's image cache (not owned)
  TImageLoader* Loader = nullptr;       // decoders (not owned)
  IControlHost* Host = nullptr;         // child windows (not owned)
  // Rewrites an image name before it is looked up (the viewer's name
  // expansion); none keeps the name.
  std::function<std::string(const std::string&)> OnImageName;
  // Asked for an image that is not in the cache; none means no image is
  // ever read from outside.
  std::function<TImageAnswer(const std::string&)> OnImageRequest;
  // Asked before OnImageRequest for an image that is not in the cache: true
  // with a picture handed as a bitmap and its transparent colour (clNone: no
  // transparency); none means no bitmap is ever handed in.
  std::function<bool(const std::string&, TDIBImage&, TColor&)> OnBitmapRequest;
  // A panel was made: name, panel window, SRC, TYPE and the attribute text.
  std::function<void(const std::string&, TControlId, const std::string&, const std::string&,
                     const std::string&)>
      OnPanelCreate;
  // A panel with a window goes (its name and window).
  std::function<void(const std::string&, TControlId)> OnPanelDestroy;
  // A panel drawn into a printed page: its name, the page's canvas and the
  // panel's box; the handler draws it. None draws the panel's plain look.
  std::function<void(const std::string&, ICanvas&, const TRect&)> OnPanelPrint;

  // Attribute texts (ALT) to wide text in the document's code page; without
  // a converter bytes are taken as Latin-1.
  ICodePageConverter* CodePages = nullptr;
  uint32_t CodePage = cpAnsi;
  std::u16string ToWide(const std::string& bytes) const;

  // ---- lists of the document ----
  std::vector<TFontObj*> LinkList;     // link runs in document order
  TIDNameList IDNameList{this};
  std::set<std::string> PendingNames;  // images asked for and not delivered yet
  std::vector<TGIFImage*> AnimList;    // animated images of the objects
  std::vector<TPanelObj*> PanelList;
  std::vector<TMapItem> MapList;       // client-side image maps

  // ---- layout and paint state ----
  int32_t SelB = 0, SelE = 0;  // the selection as cursor positions, SelB <= SelE
  int32_t YOff = 0;            // the scroll offset painting subtracts
  int32_t LayoutCount = 0;     // layouts so far
  int32_t SectionCount = 0;    // ordinals given to finished paragraphs
  // A list item waiting for the baseline of its first line: set only for the
  // span of that item's layout (TListBaselineScope), never left dangling.
  int32_t* ListItemBaseline = nullptr;
  // Set by a viewer: a table over the column limit is laid out empty and
  // its error kept in LayoutError (the first one) instead of raised, so the
  // rest of the document is still laid out.
  bool KeepLayoutErrors = false;
  std::string LayoutError;
  // Raised every 50 paragraphs of a layout (not in a print copy).
  std::function<void()> OnProgress;
  // Floating objects queued while the text is painted, drawn after it.
  struct TDeferredDraw {
    TFloatingObj* Object;
    int32_t X, Y;
  };
  std::vector<TDeferredDraw> DrawList;
  void DrawDeferred(ICanvas& canvas);
  // Printing: the bottom of the page being printed, its height, and whether
  // a page break moved it already.
  int32_t PageBottom = 2147483647, PageHeight = 2147483647;
  bool PageBreakFound = false;
  // Hover state of the hit tests.
  TFontObj* LinkHover = nullptr;
  TFloatingObj* HoverObject = nullptr;
  const TMapItem* FindMap(std::string_view upperName) const;

  // The cache entry of an image (upper-cased, trimmed name), counted as one
  // more user; none when nothing could be had. pending tells that the request
  // handler will deliver later.
  TBitmapItem* GetImage(const std::string& name, bool& pending);

  // Live child windows (form controls and panels) are capped per document;
  // false when the budget is spent and the object must be drawn instead.
  bool TakeWindows(int count);
  int WindowsInUse() const { return windowsInUse_; }
  void ReturnWindows(int count);

  // Decoded image pixels are capped per document; past the cap images show
  // broken.
  bool TakeImagePixels(uint64_t pixels);

  // The memory the tree's content takes (an estimate from the sizes of what
  // is added) is capped per document: false when the bytes do not fit, and
  // from then on the document is marked as cut.
  bool TakeBytes(int64_t bytes);
  // Counts bytes that are taken all the same (an item holding content that
  // came within the budget).
  void ForceBytes(int64_t bytes) { bytesInUse_ += std::max<int64_t>(0, bytes); }
  bool OverBudget() const { return overBudget_; }
  // A style record for a block: one of the recent ones when it holds the
  // same values (counted once against the budget), else a new copy.
  std::shared_ptr<const TProperties> ShareProps(const TProperties& props);
  void ForgetSharedProps() { sharedProps_.clear(); }
  int64_t BytesInUse() const { return bytesInUse_; }
  void ResetBudget() {
    bytesInUse_ = 0;
    overBudget_ = false;
  }

  // Fonts and device bitmaps made on a canvas, kept until the canvas changes.
  TFontId FontFor(ICanvas& canvas, const TFontSpec& spec);
  TBitmapId BitmapFor(ICanvas& canvas, const TDIBImage& image);
  void ReleaseCanvasResources();
  // Grows whenever the handles above were given up: runs re-read their fonts.
  uint32_t CanvasGeneration = 1;

  // Takes a run out of the link list (a run going away).
  void RemoveLink(const TFontObj* run);
  void RemoveAnim(const TGIFImage* gif);
  void RemovePanel(const TPanelObj* panel);

  // The forms and form controls of the document (made on first use, freed
  // with the document or its Clear).
  TDocumentForms& Forms();
  void ClearForms();

  // The top of the line holding a cursor position (anchors); the document
  // root answers from its sections.
  int32_t LineTopOfCursor(int32_t) const override { return 0; }

private:
  void UseCanvas(ICanvas& canvas);
  std::unique_ptr<TDocumentForms> forms_;
  int windowsInUse_ = 0;
  uint64_t imagePixels_ = 0;
  int64_t bytesInUse_ = 0;
  bool overBudget_ = false;
  std::vector<std::shared_ptr<const TProperties>> sharedProps_;  // the most recent last
  ICanvas* canvas_ = nullptr;
  uint64_t canvasSerial_ = 0;
  std::map<std::tuple<std::string, int32_t, uint8_t, uint8_t>, TFontId> fonts_;
  std::map<const TDIBImage*, TBitmapId> bitmaps_;
};

// Points the document's list-item baseline at target for a scope and puts
// back the one before on every way out, a layout error included.
class TListBaselineScope {
public:
  TListBaselineScope(TLayoutDocument* document, int32_t* target)
      : document_(document), saved_(document ? document->ListItemBaseline : nullptr) {
    if (document_) document_->ListItemBaseline = target;
  }
  ~TListBaselineScope() {
    if (document_) document_->ListItemBaseline = saved_;
  }
  TListBaselineScope(const TListBaselineScope&) = delete;
  TListBaselineScope& operator=(const TListBaselineScope&) = delete;
  // The pointer that was set before the scope.
  int32_t* Saved() const { return saved_; }

private:
  TLayoutDocument* document_;
  int32_t* saved_;
};

// A canvas font spec for a style font at the canvas's resolution.
TFontSpec FontSpecOf(const TMyFont& font, ICanvas& canvas);

// ---- font runs ----

class TFontObj {
public:
  // A run from pos on; with link fonts it is a link run (its font follows the
  // visited and hover state).
  TFontObj(TLayoutDocument* document, const TMyFont& font, int32_t pos,
           const TFontInfoArray* linkFonts = nullptr);
  ~TFontObj();
  TFontObj(const TFontObj&) = delete;
  TFontObj& operator=(const TFontObj&) = delete;

  TLayoutDocument* Document;
  int32_t Pos;
  TMyFont TheFont;
  std::unique_ptr<TFontInfoArray> FIArray;
  bool Visited = false, Hover = false;
  // The background of the run's text (an inline element's background
  // colour); clNone: the text is drawn transparent.
  TColor BkColor = clNone;
  // Metrics of the last canvas (Update).
  int32_t FontHeight = 0;  // line height: height plus external leading
  int32_t tmHeight = 0, tmMaxCharWidth = 0, Descent = 0, Overhang = 0;
  TUrlTarget UrlTarget;
  std::string Title;
  int VAlign = ANone;  // ASub or ASuper for sub- and superscript runs
  bool InLinkList = false;
  // The charset the run's text needs when its own is the default or ANSI set
  // (Japanese or Korean characters in a Unicode document); 0 when none. The
  // font is then asked in that set, so that the device maps it to a face
  // that has the glyphs.
  uint8_t ScriptCharset = 0;

  bool IsLink() const { return FIArray != nullptr; }
  void SetVisited(bool on);
  void SetHover(bool on);
  // Reads the metrics on the canvas (once per canvas and font change) and
  // selects the run's font.
  void Select(ICanvas& canvas);
  void Update(ICanvas& canvas) {
    if (Document && !(generation_ == Document->CanvasGeneration && canvasFont_ && metricsFor_ == &canvas))
      Refresh(canvas);
  }
  TFontId CanvasFont() const { return canvasFont_; }

private:
  void PickStateFont();
  ICanvas* metricsFor_ = nullptr;
  uint32_t generation_ = 0;
  void Refresh(ICanvas& canvas);
  TFontId canvasFont_ = 0;
  uint8_t charset_ = 1;
  bool charsetKnown_ = false;
};

// The charset a text's East Asian characters need: SHIFTJIS_CHARSET (128)
// for kana, Han ideographs and full-width forms, HANGEUL_CHARSET (129) for
// Hangul without kana; 0 when the text has none of them.
uint8_t ScriptCharsetOf(const char16_t* text, size_t count);

// Hover over a link lights every run of the same link identity next to it in
// the document's link list (an A element split by other markup).
void SetLinkHover(TLayoutDocument& document, TFontObj* run, bool on);

class TFontList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TFontObj* operator[](int i) const { return items_[size_t(i)].get(); }
  TFontObj* Last() const { return items_.empty() ? nullptr : items_.back().get(); }
  void Add(std::unique_ptr<TFontObj> run);
  void RemoveLast() { items_.pop_back(); }
  // The run of a position: the last whose start is not after it (the first
  // run for positions before it); none when the list is empty.
  TFontObj* FontObjAt(int32_t pos) const { return items_.empty() ? nullptr : items_[IndexAt(pos)].get(); }
  // Characters from pos to the next run's start, or to the end (length).
  int32_t CountAt(int32_t pos, int32_t length) const {
    if (items_.empty()) return std::max<int32_t>(0, length - pos);
    const size_t h = IndexAt(pos);
    // The run after pos's (the first one when pos lies before every run).
    const size_t next = items_[h]->Pos <= pos ? h + 1 : 0;
    const int32_t end = next == items_.size() ? length : items_[next]->Pos;
    return std::max<int32_t>(0, end - pos);
  }
  // After characters were deleted: newPos maps every old position up to the
  // old length to its new one; runs left empty are freed.
  void Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength);
  void Clear() { items_.clear(); }

private:
  // The index of the run of pos (as FontObjAt); the list must not be empty.
  size_t IndexAt(int32_t pos) const {
    // Layout asks along the text: the last run found, or the one after it,
    // usually holds the position, so a search is rarely needed.
    for (size_t h = hint_; h < items_.size() && h <= hint_ + 1; ++h)
      if (items_[h]->Pos <= pos && (h + 1 == items_.size() || pos < items_[h + 1]->Pos)) return hint_ = h;
    return hint_ = SearchIndex(pos);
  }
  size_t SearchIndex(int32_t pos) const;

  std::vector<std::unique_ptr<TFontObj>> items_;
  mutable size_t hint_ = 0;  // the last index found
};

// ---- floating objects ----

class TFloatingObj : public TIDObject {
public:
  int32_t Pos = 0;  // character position in the paragraph
  int VAlign = ABottom;
  int32_t HSpaceL = 0, HSpaceR = 0, VSpaceT = 0, VSpaceB = 0;
  int32_t ImageWidth = 0, ImageHeight = 0;  // the drawn box
  int32_t DrawXX = 0, DrawYY = 0;           // box left within the paragraph, box top
  std::u16string AltText;
  std::string Title;
  bool Drawn = false;
  // Under the mouse: 0 normal, 1 hovered, 2 pressed (the left button down).
  int HoverState = 0;

  bool Floating() const { return VAlign == ALeft || VAlign == ARight; }
  int32_t FullWidth() const { return ImageWidth + HSpaceL + HSpaceR; }
  int32_t FullHeight() const { return ImageHeight + VSpaceT + VSpaceB; }
  int32_t YPosition() const override { return DrawYY; }
  // Sizes the object for the available width (every layout and width range).
  virtual void Measure(ICanvas& canvas, int32_t availableWidth, const TFontObj* linkRun) = 0;
  // Draws the box with its top left at (x, y).
  virtual void Draw(ICanvas& canvas, int32_t x, int32_t y) = 0;
  virtual bool PercentWidth() const { return false; }
  // A copy for another document (a print copy): pictures shared, no window.
  virtual std::unique_ptr<TFloatingObj> Clone(TLayoutDocument* document) const = 0;

protected:
  void CopyBase(const TFloatingObj& source) {
    Pos = source.Pos;
    VAlign = source.VAlign;
    HSpaceL = source.HSpaceL;
    HSpaceR = source.HSpaceR;
    VSpaceT = source.VSpaceT;
    VSpaceB = source.VSpaceB;
    ImageWidth = source.ImageWidth;
    ImageHeight = source.ImageHeight;
    DrawXX = source.DrawXX;
    DrawYY = source.DrawYY;
    AltText = source.AltText;
    Title = source.Title;
  }
};

// Which picture an image object shows.
enum class TImageState { NotAsked, Real, Placeholder, Error };

class TImageObj final : public TFloatingObj {
public:
  // From an IMG tag's attributes; the style (when given) overrides float,
  // vertical alignment, width and height.
  TImageObj(TLayoutDocument* document, int32_t pos, const TAttributeList& attributes,
            const TProperties* style = nullptr);
  ~TImageObj() override;

  TLayoutDocument* Document;
  std::string Source;   // SRC
  std::string MapName;  // USEMAP, upper-cased
  bool IsMap = false, Transparent = false, Active = false, NoBorder = false;
  std::vector<std::string> Names;  // NAME and ID as registered
  bool HasFocus = false;           // an image-type form control holding the focus
  const TFontObj* LinkRun = nullptr;

  void Measure(ICanvas& canvas, int32_t availableWidth, const TFontObj* linkRun) override;
  void Draw(ICanvas& canvas, int32_t x, int32_t y) override;
  bool PercentWidth() const override { return percent_; }
  std::unique_ptr<TFloatingObj> Clone(TLayoutDocument* document) const override;

  TImageState State() const { return state_; }
  bool Pending() const { return pending_; }
  // The picture's own size (0 when there is none).
  int32_t NaturalWidth() const;
  int32_t NaturalHeight() const;
  TGIFImage* Gif() const { return gif_.get(); }

private:
  explicit TImageObj(TLayoutDocument* document) : Document(document) {}
  void Fetch();
  // The still picture this object draws (masked by its own colour under
  // TRANSP), or none.
  const TLoadedImage* StillImage() const;
  const TDIBImage* Still() const;
  const TDIBImage* StillMask() const;
  int32_t specWidth_ = -1, specHeight_ = -1;  // -1: not given
  bool percent_ = false;
  bool sized_ = false;
  TImageState state_ = TImageState::NotAsked;
  bool pending_ = false;
  TBitmapItem* item_ = nullptr;  // the cache's entry we hold a use of
  std::string cacheName_;
  std::unique_ptr<TGIFImage> gif_;
};

class TPanelObj final : public TFloatingObj {
public:
  TPanelObj(TLayoutDocument* document, int32_t pos, const TAttributeList& attributes,
            const TProperties* style = nullptr);
  ~TPanelObj() override;

  TLayoutDocument* Document;
  std::string Name, Source, Type;
  double Ratio = 0;
  TControlId Window = 0;  // 0 when the window budget was spent or there is no host
  bool Shown = false;

  void Measure(ICanvas& canvas, int32_t availableWidth, const TFontObj* linkRun) override;
  void Draw(ICanvas& canvas, int32_t x, int32_t y) override;
  bool PercentWidth() const override { return percent_; }
  std::unique_ptr<TFloatingObj> Clone(TLayoutDocument* document) const override;

private:
  explicit TPanelObj(TLayoutDocument* document) : Document(document) {}
  int32_t percentValue_ = 0;
  bool percent_ = false;
};

// The inline and floating objects of a paragraph, by character position.
class TImageObjList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TFloatingObj* operator[](int i) const { return items_[size_t(i)].get(); }
  void Add(std::unique_ptr<TFloatingObj> object);
  // The object at a position, none when there is none.
  TFloatingObj* FindImage(int32_t pos) const;
  // The index of the object at a position, -1 when there is none.
  int IndexAt(int32_t pos) const;
  // Its full width (with both spaces) and full height; 0 when none.
  int32_t WidthAt(int32_t pos, int& align, TFloatingObj*& object) const;
  int32_t HeightAt(int32_t pos, int& align) const;
  // Characters from pos to the next object's position (a large number when
  // there is none).
  int32_t ImageCountAt(int32_t pos) const { return items_.empty() ? NoImage : SearchCountAt(pos); }
  static constexpr int32_t NoImage = 99999999;
  // The object whose box holds the point (X within the paragraph, Y in the
  // document).
  TFloatingObj* PtInObject(int32_t x, int32_t y) const;
  void Remap(const std::function<int32_t(int32_t)>& newPos, int32_t oldLength);

private:
  int32_t SearchCountAt(int32_t pos) const;

  std::vector<std::unique_ptr<TFloatingObj>> items_;
  // Where the last search ended: lines ask in text order, so the next
  // answer is usually there or one further, with no search.
  mutable size_t hint_ = 0;
};

// ---- float placement ----

// Enters a floating image or panel at Y (in the document) into the left or
// right float list and sets its box; containerX is the paragraph's X.
void PlaceFloat(IndentManagerBasic& indents, int32_t containerX, int32_t y, TFloatingObj& object);
// Enters a floated block: a left one records its right edge, a right one its
// left edge, from Y for height pixels.
void AddFloatBlock(IndentManagerBasic& indents, int32_t y, int32_t edgeX, int kind, int32_t height);

}  // namespace sievra
