// The viewer's behaviour without its windows: the document root it owns, the
// properties with their clamps, loading (with the busy state that a raising
// load must not leave set), the choice of layout passes and the scroll bars'
// ranges, scrolling by keys, wheel and bars, the remembered position, mouse
// selection, word selection, auto-scroll steps, links with their names,
// anchors, the history and the visited list, meta refresh and form
// submission. The window shell (HtmlviewWin32) hands it the window's events
// and does what it asks through IViewerWindow. Portable.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "html/Canvas.h"
#include "html/ControlHost.h"
#include "html/HTMLUn2.h"
#include "html/StyleUn.h"
#include "html/Htmlsbs1.h"
#include "rtl/Exceptions.h"

namespace sievra {

class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// What OnLoadError hears when a message took the document's whole memory
// budget: what fitted is shown, the rest left out.
inline constexpr const char* TooLargeToShowWhole =
    "The message is too large to be shown whole; only its beginning is shown.";

// Colours as the window system stores them (system colours 0x800000nn).
inline constexpr TColor clBtnFace = 0x8000000F, clBtnText = 0x80000012, clBlue = 0xFF0000, clPurple = 0x800080;

enum THTMLBorderStyle { htFocused, htNone, htSingle };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum ThtmlViewerOption : uint32_t {
  htOverLinksActive = 1,
  htNoLinkUnderline = 2,
  htPrintTableBackground = 4,
  htPrintMonochromeBlack = 8,
  htShowDummyCaret = 16,
  htShowVScroll = 32,
};
enum TProgressStage { psStarting = 0, psRunning = 1, psEnding = 2 };
// The kinds of a shown file.
enum TViewerKind : uint8_t { vkHTML = 0, vkText = 1, vkImage = 2 };
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual-key and scroll-bar codes as the window system numbers them.
namespace vk {
inline constexpr int Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                     Right = 0x27, Down = 0x28;
}
namespace sb {
inline constexpr int LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, ThumbPosition = 4,
                     ThumbTrack = 5, Top = 6, Bottom = 7, EndScroll = 8;
}
// The engine's cursors (HtmlCursors) and the plain ones.
enum TViewerCursor { vcDefault = 0, vcHand = 1, vcText = 2, vcUpDown = 3, vcUpOnly = 4, vcDownOnly = 5, vcArrow = 6 };

// A remembered place: the top-level item (index + 1, 0 for a bare offset)
// and the offset into it, each a full 32-bit field so that tall items and
// long texts keep their place.
struct TViewPosition {
  int32_t Section = 0;
  int32_t Offset = 0;
  bool operator==(const TViewPosition&) const = default;
};

// A history entry beside its file name and title.
struct PositionObj {
  TViewPosition Pos;
  uint8_t Kind = vkHTML;
};

struct TRightClickParameters {
  std::string URL, Target;
  TImageObj* Image = nullptr;
  int32_t ImageX = 0, ImageY = 0;
  std::u16string ClickWord;
};

// One scroll bar as the window should show it.
struct TBarState {
  bool Visible = false, Enabled = true;
  int32_t Position = 0, Max = 0, Page = 0, SmallChange = 0, LargeChange = 0;
  bool operator==(const TBarState&) const = default;
};

// What the model asks of its window. Natively a recording stand-in fills
// it; the product's shell does the real thing.
class IViewerWindow {
public:
  virtual ~IViewerWindow() = default;
  // The canvas that layout, hit tests and painting measure on.
  virtual ICanvas& Canvas() = 0;
  virtual void Invalidate() = 0;
  // Moves the panel's contents by (dx, dy) and paints only the uncovered
  // strip.
  virtual void ScrollContents(int32_t dx, int32_t dy) = 0;
  virtual void SetBars(const TBarState& vertical, const TBarState& horizontal, int32_t panelWidth,
                       int32_t panelHeight) = 0;
  virtual void SetCursor(TViewerCursor cursor) = 0;
  virtual void SetHoverTimer(bool on) = 0;
  virtual void PostFormSubmit() = 0;   // the shell answers with DeliverFormSubmit
  virtual void PostAutoScroll() = 0;   // the shell runs the auto-scroll loop
  virtual void TakeFocus() = 0;
};

// A window that shows nothing and answers no request: only its canvas
// measures. For a model that runs without a screen.
class TQuietViewerWindow : public IViewerWindow {
public:
  void Invalidate() override {}
  void ScrollContents(int32_t, int32_t) override {}
  void SetBars(const TBarState&, const TBarState&, int32_t, int32_t) override {}
  void SetCursor(TViewerCursor) override {}
  void SetHoverTimer(bool) override {}
  void PostFormSubmit() override {}
  void PostAutoScroll() override {}
  void TakeFocus() override {}
};

// Every file the viewer opens goes through here: the product reads the disk,
// tests record what was asked.
class IViewerFiles {
public:
  virtual ~IViewerFiles() = default;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Read(const std::string& path, std::string& data) = 0;
};
class TDiskViewerFiles final : public IViewerFiles {
public:
  bool Exists(const std::string& path) override;
  bool Read(const std::string& path, std::string& data) override;
  std::vector<std::string> Opened;  // every name asked for, in order
};

// What the parser is handed besides the source and the document root, and
// what it reports back.
struct TParseHooks {
  std::function<void(const std::string& rel, const std::string& rev, const std::string& href)> OnLink;
  std::function<void(const std::string& httpEq, const std::string& name, const std::string& content)> OnMeta;
  std::function<void(const std::string& src, int loop)> OnSound;
  const class THTMLViewerModel* Viewer = nullptr;  // the default fonts and colours
  std::string Title, Base, BaseTarget;  // set by the parser
  // The scanner's place: (position, length), now and then.
  std::function<void(int64_t, int64_t)> OnProgress;
};
// The document builder behind the viewer: HTML into the root, and text as
// preformatted lines.
using TParseFunction = std::function<void(TSectionList& doc, const std::string& source, TParseHooks& hooks)>;

// A refresh META's content: the delay before the first ";" (0 becomes 1)
// and the text after "url=" as written; false when the delay is no number.
bool ParseMetaRefresh(const std::string& content, int32_t& delay, std::string& url);

// The characters SelectWordAt takes into a word.
bool IsWordChar(char16_t c);

// A device name that would block a read (CON, NUL, COM1, "\\.\", "\\?\").
bool IsDeviceName(const std::string& path);

// A path with "." and ".." folded and "/" made "\"; relative ones joined to
// folder first.
std::string ExpandPath(const std::string& name, const std::string& folder);

// Where the tiles of a background image go, for one direction: the first
// tile's start and whether more follow. kind: 0 start edge, 1 centred, 2 far
// edge, 3 and 4 the start and far edges, 5 value per cent of (document -
// image), 6 value pixels.
struct TBgAxis {
  int Kind = 0;
  int32_t Value = 0;
  bool Repeat = true;
};
// The tile origins (panel coordinates) that meet clip; a fixed background is
// placed in the panel, else in the document scrolled by (scrollX, scrollY).
std::vector<TPoint> BackgroundTiles(const TBgAxis& x, const TBgAxis& y, int32_t imageW, int32_t imageH,
                                    int32_t docW, int32_t docH, int32_t panelW, int32_t panelH,
                                    int32_t scrollX, int32_t scrollY, bool fixed, const TRect& clip);

// A handler may handle window messages (OnProgress, to keep the screen
// alive during a long load), and a message may destroy the viewer, start
// another load or feed it input. So: input, painting of the document and
// word selection are refused while a load runs; a load asked for from the
// running load's OnProgress or OnProcessing handler replaces it (the running
// one stops at once, the new one runs after it; elsewhere during a load it is
// ignored); and a model released during one of its calls is cut off from its
// window, files and handlers and freed when that call returns.
class THTMLViewerModel {
public:
  THTMLViewerModel(IViewerWindow& window, IViewerFiles& files);
  // Must not run while a call of the model is on the stack; an owner that
  // may be destroyed from a handler frees the model with Release.
  ~THTMLViewerModel();
  THTMLViewerModel(const THTMLViewerModel&) = delete;
  THTMLViewerModel& operator=(const THTMLViewerModel&) = delete;
  // Frees the model, or, while one of its calls runs further up the stack,
  // detaches it (no window, no files, no handlers; a running load stops at
  // its next progress point) and frees it when that call returns. keep is
  // freed after the model: what the window lent it (canvas, control host,
  // code pages).
  static void Release(std::unique_ptr<THTMLViewerModel> model, std::shared_ptr<void> keep = {});

  TSectionList& Document() { return *doc_; }
  // The document builder by default (ParseHtmlDocument, ParsePlainText);
  // tests may put their own in.
  TParseFunction ParseHtml, ParseText;
  // The code pages the builder decodes with (the document's converter).
  ICodePageConverter* CodePages = nullptr;

  // ---- properties ----
  TColor DefBackground() const { return defBackground_; }
  void SetDefBackground(TColor c);
  THTMLBorderStyle BorderStyle = htFocused;
  int HistoryMaxCount() const { return historyMax_; }
  void SetHistoryMaxCount(int n);
  std::string DefFontName = "Times New Roman";
  const std::string& DefPreFontName() const { return defPreFontName_; }
  void SetDefPreFontName(const std::string& name);
  int DefFontSize() const { return defFontSize_; }
  void SetDefFontSize(int size);
  TColor DefFontColor = clBtnText, DefHotSpotColor = clBlue, DefVisitedLinkColor = clPurple,
         DefOverLinkColor = clBlue;
  int VisitedMaxCount() const { return visitedMax_; }
  void SetVisitedMaxCount(int n);
  int ImageCacheCount() const { return imageCacheCount_; }
  void SetImageCacheCount(int n);
  bool ViewImages() const { return viewImages_; }
  void SetViewImages(bool on);
  bool NoSelect() const { return noSelect_; }
  void SetNoSelect(bool on);
  TScrollStyle ScrollBars = ssBoth;
  uint8_t CharSet = 1;  // DEFAULT_CHARSET
  int32_t MarginHeight = 5, MarginWidth = 10;
  const std::string& ServerRoot() const { return serverRoot_; }
  void SetServerRoot(const std::string& root);
  double PrintMarginLeft = 2.0, PrintMarginRight = 2.0, PrintMarginTop = 2.0, PrintMarginBottom = 2.0;
  double PrintScale() const { return printScale_; }
  void SetPrintScale(double scale);
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t options);
  TViewerCursor Cursor = vcText;  // the viewer's own cursor over text
  // The background stays when the document scrolls (BODY BGPROPERTIES
  // "fixed", background-attachment: fixed); set by every load.
  bool FixedBackground = false;

  // ---- events ----
  std::function<void(const std::string&)> OnHotSpotCovered;
  std::function<void(const std::string&, bool&)> OnHotSpotClick;
  std::function<void()> OnHistoryChange;
  // psStarting (0) when a load starts; psRunning with a rising percentage
  // (parsing 0..75, layout 75..100) at most once per point; psEnding (100)
  // when it is done. A stopped load reports no psEnding.
  std::function<void(TProgressStage, int)> OnProgress;
  std::function<void(bool)> OnProcessing;
  std::function<void(const std::string&, int, bool)> OnSoundRequest;
  std::function<void(const std::string&, const std::string&, const std::string&)> OnMeta, OnLink;
  std::function<void(int32_t, const std::string&)> OnMetaRefresh;
  std::function<void(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::vector<std::string>&)>
      OnFormSubmit;
  std::function<void(std::string&)> OnParseBegin;
  std::function<void()> OnParseEnd;
  // SCRIPT elements (name, language, text) and include comments (command,
  // parameters, the text to put in their place), handed to the parser; left
  // unassigned, scripts are skipped and includes stay comments.
  std::function<void(const std::string&, const std::string&, const std::string&)> OnScript;
  std::function<void(const std::string&, const std::vector<std::string>&, std::string&)> OnInclude;
  // A form control of the document was clicked, took or lost the focus, or
  // changed (the control and its script attribute).
  std::function<void(TFormControlObj*, const std::string&)> OnObjectClick, OnObjectFocus, OnObjectBlur,
      OnObjectChange;
  // A PANEL element was made: its name, window (0 without one), SRC, TYPE
  // and attribute text.
  std::function<void(const std::string&, TControlId, const std::string&, const std::string&, const std::string&)>
      OnPanelCreate;
  // A panel with a window goes (name, window); a panel drawn into a printed
  // page (name, the page's canvas, its box) is drawn by the handler.
  std::function<void(const std::string&, TControlId)> OnPanelDestroy;
  std::function<void(const std::string&, ICanvas&, const TRect&)> OnPanelPrint;
  // Requests by name, asked only when assigned, each leaving its answer
  // empty when it has none: an image as a bitmap with its transparent colour
  // (clNone: opaque), asked first; an image as the file's bytes; a LINK style
  // sheet's text. Unassigned, a string load reads nothing by name and a
  // file load reads beside the file.
  std::function<void(const std::string&, std::optional<TDIBImage>&, TColor&)> OnBitmapRequest;
  std::function<void(const std::string&, std::optional<std::string>&)> OnImageRequest, OnhtStreamRequest;
  std::function<void(const TRightClickParameters&)> OnRightClick;
  // Over an image (document coordinates of the pointer).
  std::function<void(TImageObj*, TMouseButton, uint32_t, int32_t, int32_t)> OnImageClick;
  std::function<void(TImageObj*, uint32_t, int32_t, int32_t)> OnImageOver;
  std::function<void(TMouseButton, uint32_t, int32_t, int32_t)> OnMouseDouble;
  // A load raised: reported once per load, with what was built shown.
  std::function<void(const std::string&)> OnLoadError;
  // Printing: per printed page the header and footer (canvas, page, width,
  // height, stop), and the page notification before the first page and
  // after each one.
  std::function<void(ICanvas&, int32_t, int32_t, int32_t, bool&)> OnPrintHeader, OnPrintFooter;
  std::function<void(bool&)> OnPageEvent;

  // ---- printing ----
  // Prints pages fromPage..toPage (1-based) on the current printer; does
  // nothing while loading or when the document is empty.
  void Print(int32_t fromPage, int32_t toPage);
  // The last page handled by the last Print.
  int32_t PrintPage() const { return printPage_; }
  // The print job's name; empty takes the document's title.
  std::string PrintTitle;

  // ---- loading ----
  // charset: what the message names outside the document (its MIME
  // header); the document's own META wins over it.
  void LoadFromString(const std::string& source, const std::string& charset = {});
  void LoadStrings(const std::vector<std::string>& lines, uint8_t kind);
  void LoadTextStrings(const std::vector<std::string>& lines) { LoadStrings(lines, vkText); }
  void LoadFile(const std::string& name, uint8_t kind);
  void Clear();
  bool Processing() const { return processing_; }
  bool InLayout() const { return inLayout_; }
  const std::string& CurrentFile() const { return currentFile_; }
  uint8_t CurrentKind() const { return currentKind_; }
  const std::string& Title() const { return title_; }
  const std::string& Base() const { return base_; }
  void SetBase(const std::string& base) { base_ = base; }
  const std::string& BaseTarget() const { return baseTarget_; }
  const std::string& Source() const { return source_; }

  // ---- layout and scrolling ----
  void SetControlSize(int32_t width, int32_t height);  // WM_SIZE
  int32_t ControlWidth() const { return width_; }
  int32_t ControlHeight() const { return height_; }
  void LayoutDocument();
  // The widths the last LayoutDocument laid out at, in order.
  const std::vector<int32_t>& LayoutPasses() const { return passes_; }
  int32_t DocHeight() const { return docHeight_; }
  int32_t MaxWidth() const { return maxWidth_; }
  int32_t PanelWidth() const { return panelW_; }
  int32_t PanelHeight() const { return panelH_; }
  const TBarState& VBar() const { return vbar_; }
  const TBarState& HBar() const { return hbar_; }
  int32_t Position() const { return vbar_.Position; }
  int32_t HPosition() const { return hbar_.Position; }
  void ScrollToY(int32_t y);
  bool KeyDown(int key);
  // One wheel message; lines is the system's wheel-lines setting.
  void MouseWheel(int32_t delta, int lines);
  void VScroll(int code, int32_t trackPos);
  void HScroll(int code, int32_t trackPos);
  TViewPosition GetPosition() const;
  void RestorePosition(const TViewPosition& pos);

  // Painting in two steps, clip in panel coordinates: the background with
  // its tiles, then the document, for which the shell moves the canvas's
  // origin left by the horizontal position and hands the clip moved right
  // by it. Neither draws while the document is being laid out.
  void PaintBackground(ICanvas& canvas, const TRect& clip);
  void PaintDocument(ICanvas& canvas, const TRect& clip);
  // The background image: the document's (BODY BACKGROUND or the body's
  // style), tiled from the cache or from what a file load's request handler
  // delivers, scrolled with the document or, when fixed, with the panel.
  // An image set here instead (tests, hosts) wins, placed by BackgroundX
  // and BackgroundY. None of either paints the colour alone.
  const TDIBImage* BackgroundImage = nullptr;
  const TDIBImage* BackgroundMask = nullptr;
  TBgAxis BackgroundX, BackgroundY;

  // ---- mouse and selection (panel coordinates) ----
  void MouseDown(TMouseButton button, uint32_t shift, int32_t x, int32_t y);
  void MouseMove(uint32_t shift, int32_t x, int32_t y, bool leftHeld);
  void MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y);
  void ExtendSelection(int32_t x, int32_t y);
  void SelectWordAt(int32_t x, int32_t y, uint32_t shift = 0);
  void SelectAll();
  int32_t GetSelLength() const;
  int32_t SelStart() const;
  bool CopyToClipboard(IClipboard& clipboard);
  int32_t CaretPos() const { return caretPos_; }
  int32_t Anchor() const { return anchor_; }
  bool ScrollMode() const { return scrollMode_; }
  // One step of the auto-scroll loop with the pointer at (x, y); false when
  // the loop ends (the shell waits 100 ms between steps).
  bool AutoScrollStep(int32_t x, int32_t y);
  bool AutoScrolling() const { return autoScrolling_; }
  void SetAutoScrolling(bool on);
  // The hover timer's tick: whether the pointer is still over the panel.
  void HoverCheck(bool pointerOverPanel);
  const std::string& HoverURL() const { return url_; }

  // ---- links and names ----
  bool ScrollToAnchor(const std::string& dest);
  void FollowLink(const std::string& url);
  std::string ExpandName(const std::string& name) const;
  // The history: file names, titles and positions, newest first.
  const std::vector<std::string>& HistoryFiles() const { return histFiles_; }
  const std::vector<std::string>& HistoryTitles() const { return histTitles_; }
  const std::vector<PositionObj>& HistoryPositions() const { return histPos_; }
  int HistoryIndex() const { return historyIndex_; }
  // The visited list, newest first.
  const std::vector<std::string>& Visited() const { return visited_; }
  void AddVisited(const std::string& name);
  void CheckVisitedLinks();

  // ---- forms ----
  void SubmitForm(const std::string& action, const std::string& target, const std::string& encType,
                  const std::string& method, const std::vector<std::string>& results);
  void DeliverFormSubmit();
  // A form control at document Y took the focus.
  void ControlFocused(int32_t y);

private:
  class TEntry;
  struct TLoadStopped {};
  void HandDefaults();
  // Empties the document and what was taken from it (Clear without the
  // image cache and the sound request).
  void ClearDocument();
  // False when the load stopped: the viewer was released or another load
  // replaced it.
  bool LoadSource(const std::string& source, uint8_t parseKind, bool keepFile);
  // A load or clear asked for while a load runs: true when it is not to run
  // now (kept to run after the running load when asked from its status
  // handlers, else dropped).
  bool Deferred(std::function<void()> load);
  void RunPending();
  bool Stale(uint32_t serial) const { return released_ || serial != loadSerial_; }
  // Fires a status handler of the running load (OnProgress, OnProcessing);
  // afterwards a load that was replaced or whose viewer went stops.
  void FireStatus(const std::function<void()>& call, uint32_t serial);
  // OnProgress with a stage of the load numbered serial.
  void ReportStage(TProgressStage stage, int percent, uint32_t serial);
  void Progress(int percent);
  void ParseProgress(int64_t position, int64_t length);
  void LayoutProgress();
  void HookForms();
  void Build(TSectionList& doc, const std::string& source, TParseHooks& hooks, bool text);
  void LayoutAt(int32_t width);
  std::string LayoutDocumentChecked();  // the text of what raised, else empty
  bool WordAt(int32_t pos, int32_t& start, int32_t& end) const;
  std::string LinkTarget(const std::string& url) const;
  int32_t FirstCursorFrom(int32_t sourcePos) const;
  void SetBars();
  void MoveVertical(int32_t to, bool oneStepAllowed, bool scrollAlways);
  void MoveHorizontal(int32_t to);
  void HandleMeta(const std::string& httpEq, const std::string& name, const std::string& content);
  // The image stream handler's answer for a name; and the document's image
  // requests pointed at it when assigned, else at nothing.
  TImageAnswer AskImageHandler(const std::string& image);
  void UseImageHandler();
  // A file page's image or sheet, read beside the file (ExpandName); device
  // names are refused before any file call. The path read is given back.
  bool ReadBesideFile(const std::string& name, std::string& path, std::string& data);
  void PushHistory(const std::string& oldFile, const std::string& oldTitle, const TViewPosition& oldPos,
                   uint8_t oldKind);
  void LoadHtmlFile(const std::string& name);
  void LoadPictureFile(const std::string& name);
  int32_t CursorAtPanel(int32_t x, int32_t y);
  bool LinkAt(int32_t x, int32_t y, THitResult& hit);
  // Links light up under the pointer: htOverLinksActive, or the document
  // asked for it (OLINK, a :hover rule).
  bool HoverActive() const;
  int32_t BorderWidth() const { return BorderStyle == htNone ? 0 : 2; }
  int32_t MaxVPos() const { return std::max<int32_t>(0, docHeight_ - panelH_); }
  int32_t MaxHPos() const { return std::max<int32_t>(0, hbar_.Max - panelW_); }

  // Freed last: what the window lent a released model.
  std::shared_ptr<void> lent_;
  std::unique_ptr<IViewerWindow> detachedWindow_;
  std::unique_ptr<IViewerFiles> detachedFiles_;
  IViewerWindow* win_;
  IViewerFiles* files_;
  std::unique_ptr<TSectionList> doc_;
  std::unique_ptr<TStringBitmapList> cache_;
  // Decodes what a request handler delivers (on the screen read when the
  // viewer was made; GIFs on a steady millisecond clock).
  THtmlImageLoader loader_;
  TStyleList styles_;
  TColor defBackground_ = clBtnFace;
  TColor pageColor_ = clNone;  // the BODY's background of the page shown
  int historyMax_ = 0, visitedMax_ = 50, imageCacheCount_ = 5, defFontSize_ = 12;
  std::string defPreFontName_ = "Courier New", serverRoot_;
  bool viewImages_ = true, noSelect_ = false;
  bool loadingFile_ = false;
  std::string loadCharset_;  // the charset a LoadFromString was given  // a LoadFile parse: its LINK sheets are read beside the file
  double printScale_ = 1.0;
  int32_t printPage_ = 0;
  uint32_t options_ = htPrintTableBackground | htPrintMonochromeBlack;

  std::string currentFile_, title_, base_, baseTarget_, source_;
  uint8_t currentKind_ = vkHTML;
  bool processing_ = false, inLayout_ = false;
  int32_t width_ = 150, height_ = 150, docHeight_ = 0, maxWidth_ = 0, panelW_ = 146, panelH_ = 146;
  std::vector<int32_t> passes_;
  TBarState vbar_, hbar_;
  int32_t caretPos_ = 0, anchor_ = -1;
  bool leftDown_ = false, selecting_ = false, scrollMode_ = false, autoScrolling_ = false,
       hotSpotClicked_ = false, downOnDocument_ = false, hoverTimer_ = false;
  int32_t scrollStartY_ = 0;
  std::string url_, target_;
  int32_t refreshDelay_ = 0;
  std::string refreshURL_;
  std::vector<std::string> histFiles_, histTitles_, visited_;
  std::vector<PositionObj> histPos_;
  int historyIndex_ = 0;
  std::string submitAction_, submitTarget_, submitEncType_, submitMethod_;
  std::vector<std::string> submitResults_;
  const void* focusedControl_ = nullptr;  // the form control last scrolled to

  // Re-entry: calls of the model on the stack, released by its owner, status
  // handlers of a load running, the number of the current load, and a load
  // asked for from them.
  int entryDepth_ = 0, statusDepth_ = 0;
  bool released_ = false;
  uint32_t loadSerial_ = 0;
  std::function<void()> pendingLoad_;
  // Progress of the running load: the last percentage reported, reports of
  // the current layout pass.
  int lastPercent_ = 0;
  int32_t layoutReports_ = 0;
};

}  // namespace sievra
