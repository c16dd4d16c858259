/*
 * Holds the viewer's model: it loads a source (a string, lines or a file) into a section list,
 * lays it out at the panel's width, places the scroll bars, paints, and turns mouse and key input
 * into scrolling, selection, hover and link following. LoadSource is the one path every load
 * takes: parse, then hook the forms, read the BODY's background, lay out, report progress, and let
 * events through only while the load's serial is still current. A handler may start another load
 * or release the model while a load runs; Deferred queues that load and makes the running one
 * stale, and TEntry with Release keeps a released model alive until the outermost call returns.
 * History, visited links, form submission and path expansion share currentFile_ and base_, so
 * loads update them before those features read them.
 */
#include "html/Htmlview.h"
#include "html/vwPrint.h"

#include <chrono>
#include <climits>
#include <cstdlib>

#include "html/HtmlBackground.h"
#include "html/HtmlForms.h"
#include "html/Readhtml.h"
#include "html/URLSubs.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Steps of one arrow key or scroll-bar line in pixels; MoveVertical and MoveHorizontal blit the
// contents only for a move of exactly this size.
constexpr int32_t VSmallChange = 16, HSmallChange = 15;

// Sets a flag for a scope and clears it however the scope is left.
class TFlagScope {
public:
  // Used for inLayout_ and loadingFile_, so an exception out of the layout or the load still
  // clears the flag.
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag_;
};

// Both separators count everywhere in path handling here, whatever PathDelim is.
bool IsDelim(char c) { return c == '\\' || c == '/'; }

// Clamps a 64-bit sum to the 32-bit range, for boxes built from a scroll position plus a document
// size.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Truncated to 32 bits, so the value wraps; the image loader gets it as its clock.
uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// What a released model is left with: the canvas it measured on, and
// nothing else.
class TDetachedWindow final : public TQuietViewerWindow {
public:
  // Holds a reference: the canvas must outlive the released model.
  explicit TDetachedWindow(ICanvas& canvas) : canvas_(canvas) {}
  ICanvas& Canvas() override { return canvas_; }

private:
  ICanvas& canvas_;
};

// Every lookup fails, so a released model reads no file by name.
class TDetachedFiles final : public IViewerFiles {
public:
  bool Exists(const std::string&) override { return false; }
  bool Read(const std::string&, std::string&) override { return false; }
};

// Every line, the last included, ends with CR LF; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

}  // namespace

// ---- files ----

bool TDiskViewerFiles::Exists(const std::string& path) {
  // Every path asked about is recorded in Opened, whether or not it exists.
  Opened.push_back(path);
  return FileExists(path);
}

bool TDiskViewerFiles::Read(const std::string& path, std::string& data) {
  Opened.push_back(path);
  return ReadFileBytes(path, data);
}

// ---- free helpers ----

bool ParseMetaRefresh(const std::string& content, int32_t& delay, std::string& url) {
  // Only the text before the first ';' is the delay; with no ';' the whole content is taken.
  const size_t semi = content.find(';');
  const std::string number = Trim(content.substr(0, semi));
  size_t i = 0;
  // One leading sign is allowed; a sign alone or empty text gives false and leaves delay and url
  // untouched.
  if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
  if (i == number.size()) return false;
  int64_t v = 0;
  for (; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
    // Capped at INT32_MAX so long digit strings cannot overflow.
    v = std::min<int64_t>(v * 10 + (number[i] - '0'), INT32_MAX);
  }
  if (number[0] == '-') v = -v;
  // A zero delay becomes 1 and a negative one stays negative. Example: "5; url=a.htm" gives delay
  // 5 and url "a.htm"; "0" gives delay 1 and an empty url.
  delay = v == 0 ? 1 : static_cast<int32_t>(v);
  url.clear();
  const std::string upper = UpperCase(content);
  // "URL=" is found case-insensitively anywhere in the content, and everything after it, trimmed,
  // is the url.
  if (const size_t at = upper.find("URL="); at != std::string::npos) url = Trim(content.substr(at + 4));
  return true;
}

// ASCII letters and digits, plus every code unit from 192 up, so accented and non-Latin letters
// join words; punctuation and blanks end them.
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c >= 192;
}

bool IsDeviceName(const std::string& path) {
  // A "\\.\" or "\\?\" prefix (either separator) marks a device path.
  if (path.size() >= 4 && IsDelim(path[0]) && IsDelim(path[1]) && (path[2] == '.' || path[2] == '?') &&
      IsDelim(path[3]))
    return true;
  size_t start = path.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  // The base name runs from after the last separator or colon to its first dot, so
  // "C:\dir\nul.txt" yields "NUL".
  std::string base = UpperCase(Trim(path.substr(start, path.find('.', start) - start)));
  if (base == "CON" || base == "NUL" || base == "PRN" || base == "AUX" || base == "CONIN$" || base == "CONOUT$" ||
      base == "CLOCK$")
    return true;
  // Exactly four characters: "COM1" and "LPT9" match, "COM10" does not.
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

std::string ExpandPath(const std::string& name, const std::string& folder) {
  std::string full = name;
  // A path starting with a separator or holding a drive colon is kept as given; any other is
  // joined to folder.
  const bool absolute = (!name.empty() && IsDelim(name[0])) || (name.size() >= 2 && name[1] == ':');
  if (!absolute && !folder.empty()) full = IncludeTrailingPathDelimiter(folder) + name;
  // The fixed head: a drive, a "\\host\share" or a root delimiter.
  std::string head;
  size_t at = 0;
  if (full.size() >= 2 && full[1] == ':') {
    head = full.substr(0, 2);
    at = 2;
  } else if (full.size() >= 2 && IsDelim(full[0]) && IsDelim(full[1])) {
    head = std::string(2, PathDelim);
    at = 2;
  }
  // After the head, a separator means the path starts at a root, so ".." can never climb above it.
  const bool rooted = at < full.size() && IsDelim(full[at]);
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = at; i <= full.size(); ++i) {
    if (i == full.size() || IsDelim(full[i])) {
      // ".." removes the last part; when none is left it is kept only in a relative path with no
      // head, so "..\a" stays "..\a".
      if (part == "..") {
        if (!parts.empty() && parts.back() != "..") parts.pop_back();
        else if (!rooted && head.empty()) parts.push_back(part);
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += full[i];
    }
  }
  // Example: "..\a\.\b" in folder "C:\x\y" joins to "C:\x\y\..\a\.\b"; head "C:", rooted, parts x,
  // a, b; result "C:\x\a\b" with PathDelim between the parts.
  std::string out = head;
  if (rooted) out += PathDelim;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += PathDelim;
    out += parts[i];
  }
  return out;
}

namespace {

// The start of the first tile in one direction and the step back to the
// clip edge when the image repeats.
void AxisTiles(const TBgAxis& a, int32_t image, int32_t doc, int32_t panel, int32_t scroll, bool fixed,
               int32_t clipLo, int32_t clipHi, std::vector<int32_t>& out) {
  // A zero or negative image size would never advance the tiling loop, so no tile is made.
  if (image <= 0) return;
  // A fixed background is placed against the panel, otherwise against the whole document.
  const int32_t extent = fixed ? panel : doc;
  int64_t start = 0;
  // Kind 1 centres the image in the extent, 2 and 4 put it at the far end, 5 places it at Value
  // per cent of the free room, 6 at Value pixels, anything else at 0.
  switch (a.Kind) {
    case 1: start = (int64_t(extent) - image) / 2; break;
    case 2: case 4: start = int64_t(extent) - image; break;
    case 5: start = (int64_t(extent) - image) * a.Value / 100; break;
    case 6: start = a.Value; break;
    default: start = 0; break;
  }
  // Document-placed tiles move with the scroll position.
  if (!fixed) start -= scroll;
  if (a.Repeat) {
    // Moves the start to the last tile edge at or before clipLo. Example: image 10, clipLo 0,
    // start 25 goes back 30 to -5; start -23 goes forward 20 to -3.
    if (start > clipLo) start -= (start - clipLo + image - 1) / image * image;
    else start += (clipLo - start) / image * image;
    for (int64_t p = start; p < clipHi; p += image) out.push_back(static_cast<int32_t>(p));
  } else if (start < clipHi && start + image > clipLo) {
    out.push_back(static_cast<int32_t>(start));
  }
}

}  // namespace

// The tile origins covering the clip, row by row: every Y from the vertical axis paired with every
// X from the horizontal one, so an axis with no tiles gives none.
std::vector<TPoint> BackgroundTiles(const TBgAxis& x, const TBgAxis& y, int32_t imageW, int32_t imageH,
                                    int32_t docW, int32_t docH, int32_t panelW, int32_t panelH,
                                    int32_t scrollX, int32_t scrollY, bool fixed, const TRect& clip) {
  std::vector<int32_t> xs, ys;
  AxisTiles(x, imageW, docW, panelW, scrollX, fixed, clip.Left, clip.Right, xs);
  AxisTiles(y, imageH, docH, panelH, scrollY, fixed, clip.Top, clip.Bottom, ys);
  std::vector<TPoint> tiles;
  for (int32_t ty : ys)
    for (int32_t tx : xs) tiles.push_back({tx, ty});
  return tiles;
}

// ---- the model ----

// Counts the model's calls on the stack; a model released meanwhile is freed
// when the outermost one returns (the guard is its first local, so nothing
// of the model is touched after).
class THTMLViewerModel::TEntry {
public:
  // Every public entry that can run a handler makes one of these first.
  explicit TEntry(THTMLViewerModel& model) : model_(model) { ++model_.entryDepth_; }
  ~TEntry() {
    // The model deletes itself only when the last entry returns after Release, so code after a
    // handler never touches freed memory.
    if (--model_.entryDepth_ == 0 && model_.released_) delete &model_;
  }
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

private:
  THTMLViewerModel& model_;
};

void THTMLViewerModel::Release(std::unique_ptr<THTMLViewerModel> model, std::shared_ptr<void> keep) {
  if (!model) return;
  // With no call on the stack the model goes at once.
  if (model->entryDepth_ == 0) {
    model.reset();
    return;
  }
  // Otherwise ownership is given up and the model stays alive until the last TEntry deletes it;
  // keep holds what the caller lends for as long.
  THTMLViewerModel* m = model.release();
  m->lent_ = std::move(keep);
  // The canvas is taken before win_ is replaced, so layout code still running can measure; files
  // and the queued load are cut off.
  m->detachedWindow_ = std::make_unique<TDetachedWindow>(m->win_->Canvas());
  m->detachedFiles_ = std::make_unique<TDetachedFiles>();
  m->win_ = m->detachedWindow_.get();
  m->files_ = m->detachedFiles_.get();
  m->pendingLoad_ = nullptr;
  m->released_ = true;
}

THTMLViewerModel::THTMLViewerModel(IViewerWindow& window, IViewerFiles& files)
    : win_(&window), files_(&files), doc_(std::make_unique<TSectionList>()),
      loader_(HtmlScreen(), SteadyMilliseconds) {
  doc_->ShowImages = true;
  doc_->Loader = &loader_;
  // A table the layout cannot take shows empty; the rest is still shown.
  doc_->KeepLayoutErrors = true;
  // Each document event is passed on only while the model is not released and a handler is
  // assigned.
  doc_->OnPanelCreate = [this](const std::string& name, TControlId window, const std::string& src,
                               const std::string& type, const std::string& attributes) {
    if (!released_ && OnPanelCreate) OnPanelCreate(name, window, src, type, attributes);
  };
  doc_->OnPanelDestroy = [this](const std::string& name, TControlId window) {
    if (!released_ && OnPanelDestroy) OnPanelDestroy(name, window);
  };
  doc_->OnPanelPrint = [this](const std::string& name, ICanvas& canvas, const TRect& box) {
    if (!released_ && OnPanelPrint) OnPanelPrint(name, canvas, box);
    else {
      // Without a handler a printed panel is a white box with a one-pixel frame.
      canvas.FillRect(box, RGBColor(255, 255, 255));
      canvas.FrameRect(box, 0, 1);
    }
  };
  doc_->OnBitmapRequest = [this](const std::string& src, TDIBImage& bitmap, TColor& color) {
    if (released_ || !OnBitmapRequest) return false;
    std::optional<TDIBImage> answer;
    // The colour starts as no transparency, and a handler that leaves the optional empty hands in
    // nothing.
    color = clNone;
    OnBitmapRequest(src, answer, color);
    if (!answer) return false;
    bitmap = std::move(*answer);
    return true;
  };
  doc_->OnProgress = [this] { LayoutProgress(); };
  vbar_.SmallChange = VSmallChange;
  hbar_.SmallChange = HSmallChange;
  // Goes through the setter, so the 6-point floor applies.
  SetDefFontSize(12);
  // The default parsers; both end in Build, plain text with the last argument true.
  ParseHtml = [this](TSectionList& doc, const std::string& source, TParseHooks& hooks) {
    Build(doc, source, hooks, false);
  };
  ParseText = [this](TSectionList& doc, const std::string& source, TParseHooks& hooks) {
    Build(doc, source, hooks, true);
  };
}

void THTMLViewerModel::Build(TSectionList& doc, const std::string& source, TParseHooks& hooks, bool text) {
  ICanvas& canvas = win_->Canvas();
  // The style sheet is rebuilt for every parse from the viewer's defaults and the canvas's fonts
  // and resolution.
  styles_.Clear();
  styles_.SetScreenFonts(canvas.FontFamilies());
  styles_.PixelsPerInch = canvas.PixelsPerInchY();
  styles_.Initialize(DefFontName, defPreFontName_, defFontSize_, DefFontColor, DefHotSpotColor, DefVisitedLinkColor,
                     DefOverLinkColor, !(options_ & htNoLinkUnderline), CharSet, MarginWidth, MarginHeight);
  doc.CodePages = CodePages;
  doc.PixelsPerInch = styles_.PixelsPerInch;
  if (text) {
    // Plain text takes only the progress hook; links, metas, scripts and sheets are not asked for.
    ParsePlainText(source, doc, styles_, hooks.OnProgress);
    return;
  }
  THtmlParseEvents events;
  events.OnLink = hooks.OnLink;
  events.OnMeta = hooks.OnMeta;
  events.OnSoundRequest = [&hooks](const std::string& src, int32_t loop) {
    if (hooks.OnSound) hooks.OnSound(src, loop);
  };
  // Only an assigned handler changes how the source is read.
  if (OnScript)
    events.OnScript = [this](const std::string& name, const std::string& language, const std::string& text) {
      if (!released_ && OnScript) OnScript(name, language, text);
    };
  if (OnInclude)
    events.OnInclude = [this](const std::string& command, const std::vector<std::string>& params, std::string& buffer) {
      if (!released_ && OnInclude) OnInclude(command, params, buffer);
    };
  events.OnProgress = hooks.OnProgress;
  // A stream handler supplies linked sheets and gives their base from the href; without one a file
  // load reads sheets beside the file; a string load gets no sheets.
  if (!released_ && OnhtStreamRequest)
    events.OnSheetRequest = [this](const std::string& href, std::string& text, std::string& base) {
      std::optional<std::string> stream;
      if (!released_ && OnhtStreamRequest) OnhtStreamRequest(href, stream);
      if (!stream) return false;
      text = std::move(*stream);
      base = GetURLBase(href);
      return true;
    };
  else if (loadingFile_)
    events.OnSheetRequest = [this](const std::string& href, std::string& text, std::string& base) {
      std::string path;
      if (released_ || !ReadBesideFile(href, path, text)) return false;
      base = ExtractFilePath(path);
      return true;
    };
  THtmlParseResult result;
  // The title, base and base target are handed back even when the parser throws, so what was read
  // before the fault is kept.
  const auto take = [&] {
    // The title as ANSI text: what the code page cannot hold becomes "?".
    std::string title;
    // Without a converter, or when it fails, every unit below 256 is taken as a byte and every
    // other becomes "?".
    if (!CodePages || !CodePages->FromWide(cpAnsi, result.Title, title)) {
      for (char16_t c : result.Title) title += c < 256 ? char(c) : '?';
    }
    hooks.Title = title;
    hooks.Base = result.Base;
    hooks.BaseTarget = result.BaseTarget;
  };
  try {
    ParseHtmlDocument(source, doc, styles_, events, result, loadCharset_);
  } catch (...) {
    take();
    throw;
  }
  take();
}

THTMLViewerModel::~THTMLViewerModel() {
  // The handlers are not called from the destructor.
  doc_->OnPanelDestroy = nullptr;
  doc_->Clear();
  // The document goes before the image cache, because its images hold uses of the cache's entries.
  doc_.reset();
  cache_.reset();
}

void THTMLViewerModel::SetDefBackground(TColor c) {
  // Ignored while a load is running.
  if (processing_) return;
  defBackground_ = c;
  win_->Invalidate();
}

void THTMLViewerModel::SetHistoryMaxCount(int n) {
  if (n < 0) return;
  historyMax_ = n;
  // Shrinking below the number of entries held drops the whole history instead of trimming it.
  if (n < static_cast<int>(histFiles_.size())) {
    histFiles_.clear();
    histTitles_.clear();
    histPos_.clear();
    historyIndex_ = 0;
    if (!released_ && OnHistoryChange) OnHistoryChange();
  }
}

void THTMLViewerModel::SetDefPreFontName(const std::string& name) {
  // A name equal ignoring case is not replaced; a new one is cut to 32 characters.
  if (!SameText(name, defPreFontName_)) defPreFontName_ = name.substr(0, 32);
}

void THTMLViewerModel::SetDefFontSize(int size) { defFontSize_ = std::max(6, size); }

void THTMLViewerModel::SetVisitedMaxCount(int n) {
  visitedMax_ = std::max(0, n);
  // A zero maximum forgets every visited link and redraws all link runs as unvisited.
  if (visitedMax_ == 0) {
    visited_.clear();
    for (TFontObj* r : doc_->LinkList) r->SetVisited(false);
    win_->Invalidate();
  } else if (static_cast<int>(visited_.size()) > visitedMax_) {
    visited_.resize(size_t(visitedMax_));
  }
}

void THTMLViewerModel::SetImageCacheCount(int n) {
  // Held between 0 and 20; a cache already made takes the new limit at once.
  imageCacheCount_ = std::clamp(n, 0, 20);
  if (cache_) cache_->SetCacheLimit(imageCacheCount_);
}

void THTMLViewerModel::SetViewImages(bool on) {
  if (processing_ || on == viewImages_) return;
  viewImages_ = on;
  doc_->ShowImages = on;
  // Images change sizes, so the document is laid out again and the view is put back on the same
  // section and offset.
  const TViewPosition pos = GetPosition();
  LayoutDocument();
  RestorePosition(pos);
  win_->Invalidate();
}

void THTMLViewerModel::SetNoSelect(bool on) {
  noSelect_ = on;
  if (on) {
    if (doc_->SelE > doc_->SelB) win_->Invalidate();
    // Turning selection off collapses it to the caret and ends a drag.
    doc_->SelB = doc_->SelE = caretPos_;
    anchor_ = -1;
  }
}

void THTMLViewerModel::SetServerRoot(const std::string& root) {
  serverRoot_ = Trim(root);
  // Only one trailing backslash is stripped.
  if (!serverRoot_.empty() && serverRoot_.back() == '\\') serverRoot_.pop_back();
}

void THTMLViewerModel::SetPrintScale(double scale) { printScale_ = std::clamp(scale, 0.25, 4.0); }

void THTMLViewerModel::Print(int32_t fromPage, int32_t toPage) {
  TEntry entry(*this);
  printPage_ = 0;
  // During a load nothing is printed: the page-event handler is called once with a cancel flag,
  // and the page count stays 0.
  if (processing_) {
    bool cancel = false;
    if (!released_ && OnPageEvent) OnPageEvent(cancel);
    return;
  }
  TPrintJob job;
  job.Title = PrintTitle.empty() ? title_ : PrintTitle;
  job.ScreenPixelsPerInch = win_->Canvas().PixelsPerInchY();
  job.Scale = printScale_;
  job.MarginLeft = PrintMarginLeft;
  job.MarginTop = PrintMarginTop;
  job.MarginRight = PrintMarginRight;
  job.MarginBottom = PrintMarginBottom;
  job.PrintBackground = options_ & htPrintTableBackground;
  job.PrintMonochromeBlack = options_ & htPrintMonochromeBlack;
  job.OnPrintHeader = OnPrintHeader;
  job.OnPrintFooter = OnPrintFooter;
  job.OnPageEvent = OnPageEvent;
  // printPage_ takes what PrintDocument returns.
  printPage_ = PrintDocument(*doc_, job, fromPage, toPage);
}

void THTMLViewerModel::SetOptions(uint32_t options) {
  // Only a change of htShowVScroll affects the layout width, so only it lays the document out
  // again.
  const bool relayout = (options ^ options_) & htShowVScroll;
  options_ = options;
  doc_->PrintBackground = options & htPrintTableBackground;
  if (relayout && !processing_ && !doc_->Items.empty()) {
    const TViewPosition pos = GetPosition();
    LayoutDocument();
    RestorePosition(pos);
  }
}

// ---- loading ----

void THTMLViewerModel::HandDefaults() {
  doc_->ShowImages = viewImages_;
  // Copies the viewer's settings into the document after every Clear.
  doc_->ShowHover = options_ & htOverLinksActive;
  doc_->BkColor = defBackground_;
  doc_->PrintBackground = options_ & htPrintTableBackground;
}

void THTMLViewerModel::FireStatus(const std::function<void()>& call, uint32_t serial) {
  // statusDepth_ tells Deferred that a status handler is running, so a load it starts is queued
  // rather than refused.
  ++statusDepth_;
  try {
    call();
  } catch (...) {
    --statusDepth_;
    throw;
  }
  --statusDepth_;
  // If the handler started another load or released the model, the serial is stale and the running
  // load stops through TLoadStopped.
  if (Stale(serial)) throw TLoadStopped{};
}

void THTMLViewerModel::ReportStage(TProgressStage stage, int percent, uint32_t serial) {
  if (released_ || !OnProgress) return;
  // A copy: the handler may assign another while it runs.
  const auto handler = OnProgress;
  FireStatus([&] { handler(stage, percent); }, serial);
}

void THTMLViewerModel::Progress(int percent) {
  if (!processing_) return;
  percent = std::clamp(percent, 0, 100);
  // Reports only rise: an equal or lower percentage is not sent again.
  if (percent <= lastPercent_) return;
  lastPercent_ = percent;
  ReportStage(psRunning, percent, loadSerial_);
}

// The scanner reads the first 75 per cent.
void THTMLViewerModel::ParseProgress(int64_t position, int64_t length) {
  // Example: position 50 of 200 gives 18 per cent.
  if (length > 0) Progress(static_cast<int>(std::clamp<int64_t>(position, 0, length) * 75 / length));
}

// Layout the rest: a report comes about every 50 paragraphs of a pass.
void THTMLViewerModel::LayoutProgress() {
  ++layoutReports_;
  // Example: 200 sections and the second report give 75 + min(200, 100) * 25 / 200 = 87 per cent;
  // a new layout pass starts the count again, and lower numbers are not reported.
  const int64_t sections = std::max<int64_t>(1, doc_->SectionCount);
  Progress(75 + static_cast<int>(std::min<int64_t>(sections, int64_t(layoutReports_) * 50) * 25 / sections));
}

bool THTMLViewerModel::Deferred(std::function<void()> load) {
  // Outside a load the call goes ahead at once.
  if (!processing_) return false;
  // During a load the request is consumed either way; it is kept only when it came from a status
  // handler, and the newest replaces any queued one.
  if (statusDepth_ > 0 && !released_) {
    pendingLoad_ = std::move(load);
    ++loadSerial_;  // the running load is stale now
  }
  return true;
}

void THTMLViewerModel::RunPending() {
  // A loop: a queued load may queue another while it runs.
  while (pendingLoad_ && !released_ && !processing_) {
    const std::function<void()> load = std::move(pendingLoad_);
    pendingLoad_ = nullptr;
    load();
  }
}

bool THTMLViewerModel::LoadSource(const std::string& source, uint8_t parseKind, bool keepFile) {
  // Each load takes a new serial; Stale compares against it, so any later load or a Deferred bump
  // ends this one.
  const uint32_t serial = ++loadSerial_;
  processing_ = true;
  lastPercent_ = 0;
  std::string error;
  bool stopped = false;
  // A handler that handles messages may release the viewer or start another
  // load: after each the load goes on only when it is still the current one.
  const auto processing = [&](bool on) {
    if (released_ || !OnProcessing) return;
    const auto handler = OnProcessing;
    FireStatus([&] { handler(on); }, serial);
  };
  try {
    processing(true);
    refreshDelay_ = 0;
    ReportStage(psStarting, 0, serial);
    // The cache is made on the first load and kept across loads; AgeEntries lets entries not used
    // again expire.
    if (!cache_) {
      cache_ = std::make_unique<TStringBitmapList>();
      cache_->SetCacheLimit(imageCacheCount_);
    }
    doc_->Clear();
    doc_->Cache = cache_.get();
    cache_->AgeEntries();
    HandDefaults();
    caretPos_ = 0;
    anchor_ = -1;
    doc_->SelB = doc_->SelE = 0;
    // The empty request with the last argument true comes before the new source is parsed.
    if (!released_ && OnSoundRequest) OnSoundRequest("", 0, true);
    source_ = source;
    if (!released_ && OnParseBegin) OnParseBegin(source_);
    TParseHooks hooks;
    hooks.Viewer = this;
    hooks.OnLink = [this](const std::string& rel, const std::string& rev, const std::string& href) {
      if (!released_ && OnLink) OnLink(rel, rev, href);
    };
    hooks.OnMeta = [this](const std::string& h, const std::string& n, const std::string& c) { HandleMeta(h, n, c); };
    hooks.OnSound = [this](const std::string& src, int loop) {
      if (!released_ && OnSoundRequest) OnSoundRequest(src, loop, false);
    };
    hooks.OnProgress = [this](int64_t position, int64_t length) { ParseProgress(position, length); };
    // What was built before a fault is still shown.
    try {
      const TParseFunction& parse = parseKind == vkText ? ParseText : ParseHtml;
      if (parse) parse(*doc_, source_, hooks);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (Stale(serial)) throw TLoadStopped{};
    // A document cut by the memory budget reports TooLargeToShowWhole when nothing else went
    // wrong.
    if (error.empty() && doc_->OverBudget()) error = TooLargeToShowWhole;
    if (!released_ && OnParseEnd) OnParseEnd();
    // Forms are hooked after the parse and before layout, so the forms' handlers are in place when
    // the document is laid out.
    HookForms();
    // The page colour: the BODY's background, painted behind everything.
    pageColor_ = clNone;
    FixedBackground = false;
    // Only the first BODY block counts; its background colour and a "fixed" attachment set the
    // page's background.
    for (const auto& item : doc_->Items)
      if (const auto* body = dynamic_cast<const TBodyBlock*>(item.get())) {
        pageColor_ = body->Props.ColorValue(Prop::BackgroundColor);
        FixedBackground = LowerCase(Trim(body->Props.StringValue(Prop::BackgroundAttachment))) == "fixed";
        break;
      }
    doc_->ShowHover = HoverActive();
    title_ = hooks.Title;
    // An empty base from the document keeps the one set before.
    if (!hooks.Base.empty()) base_ = hooks.Base;
    baseTarget_ = hooks.BaseTarget;
    // A layout error is reported only when the parse had none.
    const std::string layoutError = LayoutDocumentChecked();
    if (error.empty()) error = layoutError;
    if (Stale(serial)) throw TLoadStopped{};
  } catch (const TLoadStopped&) {
    stopped = true;
  } catch (const std::exception& e) {
    if (error.empty()) error = e.what();
  }
  // Cleared here as well, since a stop can leave the layout's scope by an exception.
  inLayout_ = false;
  if (!stopped) {
    vbar_.Position = hbar_.Position = 0;
    ScrollToY(0);
    // A string load forgets the current file; a file load keeps the name LoadFile set.
    if (!keepFile) {
      currentFile_.clear();
      currentKind_ = vkHTML;
    }
    try {
      ReportStage(psEnding, 100, serial);
    } catch (const TLoadStopped&) {
      stopped = true;
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
  }
  processing_ = false;
  // A released model sends nothing more and reports failure.
  if (released_) return false;
  // What a handler let paint meanwhile was refused: all of it again.
  win_->Invalidate();
  if (stopped) {
    // A replaced load ends quietly, leaving nothing half-built; its busy
    // state is still reported.
    ClearDocument();
    if (OnProcessing) OnProcessing(false);
    return false;
  }
  if (OnProcessing) OnProcessing(false);
  // Each handler below may start another load; once stale, the rest are not called and the result
  // is false.
  if (Stale(serial)) return false;
  if (!error.empty() && OnLoadError) OnLoadError(error);
  if (Stale(serial)) return false;
  if (refreshDelay_ > 0 && OnMetaRefresh) OnMetaRefresh(refreshDelay_, refreshURL_);
  return !Stale(serial);
}

TImageAnswer THTMLViewerModel::AskImageHandler(const std::string& image) {
  TImageAnswer answer;
  std::optional<std::string> stream;
  // The handler fills the optional with the image's bytes; left empty the answer is None, never
  // Pending.
  if (!released_ && OnImageRequest) OnImageRequest(image, stream);
  if (stream) {
    answer.Kind = TImageAnswer::Data;
    answer.Bytes = std::move(*stream);
  }
  return answer;
}

void THTMLViewerModel::UseImageHandler() {
  // Without a handler the document asks nobody, so images not in the cache stay unloaded.
  if (!released_ && OnImageRequest)
    doc_->OnImageRequest = [this](const std::string& image) { return AskImageHandler(image); };
  else doc_->OnImageRequest = nullptr;
}

bool THTMLViewerModel::ReadBesideFile(const std::string& name, std::string& path, std::string& data) {
  path = ExpandName(name);
  // Device names and missing files fail before any read.
  if (IsDeviceName(path) || !files_->Exists(path)) return false;
  return files_->Read(path, data);
}

void THTMLViewerModel::LoadFromString(const std::string& source, const std::string& charset) {
  TEntry entry(*this);
  // Deferred gets a copy of the arguments, because a queued load runs after this call has
  // returned.
  if (released_ || Deferred([this, source, charset] { LoadFromString(source, charset); })) return;
  UseImageHandler();  // without one a message reads nothing by name
  // The charset is this load's only.
  struct TForget {
    std::string& charset;
    ~TForget() { charset.clear(); }
  } forget{loadCharset_ = charset};
  LoadSource(source, vkHTML, false);
  RunPending();
}

void THTMLViewerModel::LoadStrings(const std::vector<std::string>& lines, uint8_t kind) {
  TEntry entry(*this);
  if (released_ || Deferred([this, lines, kind] { LoadStrings(lines, kind); })) return;
  UseImageHandler();
  // Any kind but text is read as HTML.
  LoadSource(Join(lines), kind == vkText ? vkText : vkHTML, false);
  RunPending();
}

void THTMLViewerModel::LoadFile(const std::string& name, uint8_t kind) {
  TEntry entry(*this);
  const auto later = [this, name, kind] {
    // A queued load has no caller to throw to, so its file error goes to the load-error handler.
    try {
      LoadFile(name, kind);
    } catch (const EInOutError& e) {
      if (!released_ && OnLoadError) OnLoadError(e.what());
    }
  };
  if (released_ || Deferred(later)) return;
  const size_t hash = name.find('#');
  // Everything after the first '#' is an anchor to scroll to; the file name before it is trimmed.
  const std::string file = Trim(name.substr(0, hash));
  const std::string anchor = hash == std::string::npos ? std::string() : name.substr(hash + 1);
  if (file.empty() || IsDeviceName(file) || !files_->Exists(file))
    throw EInOutError("Can't locate file: " + name);
  std::string source;
  // An image file is not read here: its document is a single IMG tag naming it, cut to 255
  // characters.
  if (kind != vkImage && !files_->Read(file, source)) throw EInOutError("Can't locate file: " + name);
  if (kind == vkImage) source = ("<img src=\"" + file + "\">").substr(0, 255);
  const std::string oldFile = currentFile_;
  // Normalised before the load, so links and images resolve against it during the parse.
  currentFile_ = ExpandPath(file, "");
  currentKind_ = kind;
  // A file's images and sheets are found beside it; device names never.
  doc_->OnImageRequest = [this](const std::string& image) {
    // An assigned request handler comes first; otherwise the image is read from disk beside the
    // file.
    if (!released_ && OnImageRequest) return AskImageHandler(image);
    TImageAnswer answer;
    std::string path;
    if (!released_ && ReadBesideFile(image, path, answer.Bytes)) answer.Kind = TImageAnswer::Data;
    return answer;
  };
  bool loaded;
  {
    // loadingFile_ lets Build read linked sheets from disk during this load only.
    TFlagScope loading(loadingFile_);
    loaded = LoadSource(source, kind == vkText ? vkText : vkHTML, true);
  }
  if (loaded) {
    CheckVisitedLinks();
    // A found anchor decides the scroll; otherwise a different file starts at the top and a reload
    // of the same file keeps its place.
    if (!(anchor.empty() ? false : ScrollToAnchor(anchor)) && !SameText(oldFile, currentFile_)) ScrollToY(0);
  }
  RunPending();
}

void THTMLViewerModel::Clear() {
  TEntry entry(*this);
  // Clear also empties the image cache, which ClearDocument alone keeps.
  if (released_ || Deferred([this] { Clear(); })) return;
  ClearDocument();
  if (cache_) cache_->Clear();
  if (!released_ && OnSoundRequest) OnSoundRequest("", 0, true);
  win_->Invalidate();
}

void THTMLViewerModel::ClearDocument() {
  // The hover timer is stopped first, so it cannot fire on the freed document.
  hoverTimer_ = false;
  win_->SetHoverTimer(false);
  doc_->Clear();
  HandDefaults();
  title_.clear();
  base_.clear();
  baseTarget_.clear();
  url_.clear();
  target_.clear();
  source_.clear();
  pageColor_ = clNone;
  docHeight_ = maxWidth_ = 0;
  vbar_.Max = 0;
  vbar_.Position = hbar_.Position = 0;
  vbar_.Visible = hbar_.Visible = false;
  // With no document the panel has the whole client area, with no bars.
  panelW_ = std::max(0, width_ - BorderWidth());
  panelH_ = std::max(0, height_ - BorderWidth());
  caretPos_ = 0;
  anchor_ = -1;
  doc_->SelB = doc_->SelE = 0;
  doc_->SetYOffset(0);
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
}

void THTMLViewerModel::HandleMeta(const std::string& httpEq, const std::string& name, const std::string& content) {
  if (!released_ && OnMeta) OnMeta(httpEq, name, content);
  // A refresh is recorded only when someone will be told of it; LoadSource reports it once the
  // load ends.
  if (released_ || !OnMetaRefresh || !SameText(httpEq, "refresh")) return;
  int32_t delay = 0;
  std::string url;
  if (ParseMetaRefresh(content, delay, url)) {
    refreshDelay_ = delay;
    refreshURL_ = url;
  }
}

// ---- layout ----

void THTMLViewerModel::LayoutAt(int32_t width) {
  // Layout progress counts again from zero in every pass.
  layoutReports_ = 0;
  width = std::max(0, width);
  // passes_ records each pass's width; SetBars sizes the horizontal bar from the last one.
  passes_.push_back(width);
  maxWidth_ = 0;
  docHeight_ = doc_->DoLayoutDocument(win_->Canvas(), width, std::max(0, height_ - BorderWidth()), maxWidth_);
}

std::string THTMLViewerModel::LayoutDocumentChecked() {
  TFlagScope inLayout(inLayout_);
  passes_.clear();
  std::string error;
  const int32_t bw = BorderWidth();
  const int32_t w = std::max(0, width_ - bw), h = std::max(0, height_ - bw);
  const int32_t sbw = win_->Canvas().ScrollBarWidth();
  const bool hMay = ScrollBars == ssBoth || ScrollBars == ssHorizontal;
  try {
    // With no vertical bar possible, the layout takes the full width.
    if (ScrollBars == ssNone || ScrollBars == ssHorizontal) {
      LayoutAt(w);
    } else if (!(options_ & htShowVScroll) && source_.size() < 4000) {
      const auto needV = [&] {
        // A bar is needed when the document is at least as tall as the panel, or when a horizontal
        // bar will take sbw of the height and the document is at least as tall as what is left.
        return docHeight_ >= h || (hMay && maxWidth_ > w - sbw && docHeight_ >= h - sbw);
      };
      LayoutAt(w);
      if (needV()) {
        LayoutAt(w - sbw);
        // If the narrower layout no longer needs the bar, the full width is laid out again so no
        // bar shows over an empty gutter.
        if (!needV()) LayoutAt(w);
      }
    } else {
      LayoutAt(w - sbw);
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // An exception comes first; otherwise the table error the document kept, which is cleared for
  // the next layout.
  if (error.empty()) error = doc_->LayoutError;
  doc_->LayoutError.clear();
  SetBars();
  return error;
}

void THTMLViewerModel::LayoutDocument() { LayoutDocumentChecked(); }

void THTMLViewerModel::SetBars() {
  const int32_t bw = BorderWidth();
  const int32_t w = std::max(0, width_ - bw), h = std::max(0, height_ - bw);
  const int32_t sbw = win_->Canvas().ScrollBarWidth();
  const int32_t lw = passes_.empty() ? w : passes_.back();
  const bool hMay = ScrollBars == ssBoth || ScrollBars == ssHorizontal;
  const bool vMay = ScrollBars == ssBoth || ScrollBars == ssVertical;
  // The horizontal bar shows when content is wider than the width it was laid out at.
  hbar_.Visible = hMay && maxWidth_ > lw;
  // The vertical decision uses the height left after the horizontal bar.
  panelH_ = std::max(0, h - (hbar_.Visible ? sbw : 0));
  const bool vNeeded = docHeight_ > panelH_;
  vbar_.Visible = vMay && (vNeeded || (options_ & htShowVScroll));
  // A forced bar is shown but disabled when the document fits.
  vbar_.Enabled = vNeeded;
  panelW_ = std::max(0, w - (vbar_.Visible ? sbw : 0));
  vbar_.Max = docHeight_;
  // Page one above the panel height, so the thumb covers the visible part; a page step keeps
  // VSmallChange pixels of overlap.
  vbar_.Page = panelH_ + 1;
  vbar_.SmallChange = VSmallChange;
  vbar_.LargeChange = std::max(1, panelH_ - VSmallChange);
  hbar_.Max = std::max(maxWidth_, lw);
  hbar_.Page = lw;
  hbar_.SmallChange = HSmallChange;
  hbar_.LargeChange = std::max(1, lw - 20);
  // Positions are clamped to the new ranges and the document's offset follows.
  vbar_.Position = std::clamp(vbar_.Position, 0, MaxVPos());
  hbar_.Position = std::clamp(hbar_.Position, 0, MaxHPos());
  doc_->SetYOffset(vbar_.Position);
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
}

void THTMLViewerModel::SetControlSize(int32_t width, int32_t height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // During a load only the bars are placed; the document is laid out when the load ends.
  if (processing_) {
    SetBars();
    return;
  }
  const TViewPosition pos = GetPosition();
  LayoutDocument();
  // When the document is shorter than the panel it goes back to the top instead of to the kept
  // position.
  if (panelH_ <= docHeight_) RestorePosition(pos);
  else ScrollToY(0);
  MoveHorizontal(hbar_.Position);
  win_->Invalidate();
}

// ---- scrolling ----

void THTMLViewerModel::ScrollToY(int32_t y) {
  // Clamped to 0 through docHeight_ - panelH_; a document shorter than the panel always sits at 0.
  vbar_.Position = std::max(0, std::min(y, docHeight_ - panelH_));
  doc_->SetYOffset(vbar_.Position);
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
  win_->Invalidate();
}

void THTMLViewerModel::MoveVertical(int32_t to, bool oneStepAllowed, bool scrollAlways) {
  to = std::max(0, std::min(to, docHeight_ - panelH_));
  const int32_t old = vbar_.Position;
  if (to == old) return;
  vbar_.Position = to;
  doc_->SetYOffset(to);
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
  const bool oneStep = oneStepAllowed && std::abs(to - old) == vbar_.SmallChange;
  // A blit is used only when the contents truly move one step or the caller asks for it; a fixed
  // background must stay put, so it always repaints.
  if (!FixedBackground && (scrollAlways || oneStep)) win_->ScrollContents(0, old - to);
  else win_->Invalidate();
}

void THTMLViewerModel::MoveHorizontal(int32_t to) {
  to = std::clamp(to, 0, MaxHPos());
  const int32_t old = hbar_.Position;
  if (to == old) return;
  hbar_.Position = to;
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
  if (!FixedBackground && std::abs(to - old) == hbar_.SmallChange) win_->ScrollContents(old - to, 0);
  else win_->Invalidate();
}

// Returns whether the key was used; any key first ends middle-button scroll mode.
bool THTMLViewerModel::KeyDown(int key) {
  if (processing_) return false;  // the document is being built
  if (scrollMode_) {
    scrollMode_ = false;
    win_->SetCursor(Cursor);
    return true;
  }
  const int32_t pos = vbar_.Position;
  switch (key) {
    case vk::Prior: MoveVertical(pos - vbar_.LargeChange, true, false); return true;
    case vk::Next: MoveVertical(pos + vbar_.LargeChange, true, false); return true;
    case vk::Up: MoveVertical(pos - vbar_.SmallChange, true, false); return true;
    case vk::Down: MoveVertical(pos + vbar_.SmallChange, true, false); return true;
    case vk::Home: MoveVertical(0, true, false); return true;
    case vk::End: MoveVertical(MaxVPos(), true, false); return true;
    case vk::Left: MoveHorizontal(hbar_.Position - hbar_.SmallChange); return true;
    case vk::Right: MoveHorizontal(hbar_.Position + hbar_.SmallChange); return true;
    default: return false;
  }
}

void THTMLViewerModel::MouseWheel(int32_t delta, int lines) {
  if (processing_) return;
  int32_t to = vbar_.Position;
  if (lines >= 1) {
    const int64_t step = int64_t(VSmallChange) * lines;
    to = static_cast<int32_t>(std::clamp<int64_t>(delta < 0 ? to + step : to - step, INT32_MIN, INT32_MAX));
  } else {
    to = static_cast<int32_t>(std::clamp<int64_t>(int64_t(to) - delta / 2, INT32_MIN, INT32_MAX));
  }
  MoveVertical(to, true, false);
}

void THTMLViewerModel::VScroll(int code, int32_t trackPos) {
  if (processing_) return;
  int64_t to = vbar_.Position;
  switch (code) {
    case sb::LineUp: to -= vbar_.SmallChange; break;
    case sb::LineDown: to += vbar_.SmallChange; break;
    case sb::PageUp: to -= vbar_.LargeChange; break;
    case sb::PageDown: to += vbar_.LargeChange; break;
    case sb::ThumbPosition: case sb::ThumbTrack: to = trackPos; break;
    case sb::Top: to = 0; break;
    case sb::Bottom: to = MaxVPos(); break;
    default: return;
  }
  // Scroll-bar moves always blit.
  MoveVertical(static_cast<int32_t>(std::clamp<int64_t>(to, 0, MaxVPos())), false, true);
}

void THTMLViewerModel::HScroll(int code, int32_t trackPos) {
  if (processing_) return;
  int64_t to = hbar_.Position;
  switch (code) {
    case sb::LineUp: to -= hbar_.SmallChange; break;
    case sb::LineDown: to += hbar_.SmallChange; break;
    case sb::PageUp: to -= hbar_.LargeChange; break;
    case sb::PageDown: to += hbar_.LargeChange; break;
    case sb::ThumbPosition: case sb::ThumbTrack: to = trackPos; break;
    case sb::Top: to = 0; break;
    case sb::Bottom: to = MaxHPos(); break;
    default: return;
  }
  // Horizontal bar moves always repaint the whole panel.
  hbar_.Position = static_cast<int32_t>(std::clamp<int64_t>(to, 0, MaxHPos()));
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
  win_->Invalidate();
}

TViewPosition THTMLViewerModel::GetPosition() const {
  // The position is the section under the top edge (1-based, 0 when none) and the offset into it,
  // so it survives a layout that moves sections.
  int index = -1;
  if (const TSectionBase* item = doc_->ItemAtY(vbar_.Position, index))
    return {index + 1, vbar_.Position - item->ItemTop()};
  return {0, vbar_.Position};
}

void THTMLViewerModel::RestorePosition(const TViewPosition& pos) {
  const auto& list = doc_->PositionList;
  // A section number out of range falls back to the offset as an absolute Y.
  if (pos.Section > 0 && size_t(pos.Section - 1) < list.size()) {
    const int64_t y = int64_t(list[size_t(pos.Section - 1)]->ItemTop()) + pos.Offset;
    ScrollToY(static_cast<int32_t>(std::clamp<int64_t>(y, 0, INT32_MAX)));
  } else {
    ScrollToY(pos.Offset);
  }
}

// ---- painting ----

void THTMLViewerModel::PaintBackground(ICanvas& canvas, const TRect& clip) {
  // Nothing is painted during a layout; PaintDocument skips it too.
  if (inLayout_) return;
  if (processing_) {
    // A handler let the panel paint while the document is being built: the
    // plain colour until the load ends and paints again.
    canvas.FillRect(clip, ResolveColor(canvas, defBackground_));
    return;
  }
  // The page colour wins over the document's own colour, which wins over the viewer's default.
  const TColor bk = pageColor_ != clNone ? pageColor_ : doc_->BkColor != clNone ? doc_->BkColor : defBackground_;
  canvas.FillRect(clip, ResolveColor(canvas, bk));
  if (!viewImages_) return;
  if (!BackgroundImage) {
    // The document's own image: loaded on first use from the cache, or
    // through the request handler a file load installs; a message (a string
    // load) has none, so a name it gives shows the colour alone.
    if (const TBackgroundTile* tile = doc_->BackgroundBitmap()) {
      // A fixed background covers the panel; a scrolled one covers the document, at least the
      // panel's size, moved by the scroll positions.
      const TRect box = FixedBackground
                            ? TRect{0, 0, panelW_, panelH_}
                            : TRect{-hbar_.Position, -vbar_.Position,
                                    Clamp32(int64_t(std::max(maxWidth_, panelW_)) - hbar_.Position),
                                    Clamp32(int64_t(std::max(docHeight_, panelH_)) - vbar_.Position)};
      tile->Paint(canvas, *doc_, box, clip, doc_->BackgroundPos);
    }
    return;
  }
  if (BackgroundImage->Width() <= 0 || BackgroundImage->Height() <= 0) return;
  const int32_t iw = BackgroundImage->Width(), ih = BackgroundImage->Height();
  const auto tiles = BackgroundTiles(BackgroundX, BackgroundY, iw, ih, std::max(maxWidth_, panelW_),
                                     std::max(docHeight_, panelH_), panelW_, panelH_, hbar_.Position,
                                     vbar_.Position, FixedBackground, clip);
  // Device bitmaps come from the document's per-canvas store, kept until the canvas changes.
  const TBitmapId image = doc_->BitmapFor(canvas, *BackgroundImage);
  const TBitmapId mask = BackgroundMask ? doc_->BitmapFor(canvas, *BackgroundMask) : 0;
  for (const TPoint& t : tiles) {
    const TRect dest{t.X, t.Y, t.X + iw, t.Y + ih};
    // With a mask the image is drawn through it so transparent pixels leave the colour showing.
    if (mask) canvas.MaskedBlit(dest, image, mask, TRect{0, 0, iw, ih}, smColorOnColor);
    else canvas.Blit(t.X, t.Y, image, TRect{0, 0, iw, ih});
  }
}

void THTMLViewerModel::PaintDocument(ICanvas& canvas, const TRect& clip) {
  if (inLayout_ || processing_) return;
  doc_->PaintDocument(canvas, clip);
}

// ---- mouse and selection ----

int32_t THTMLViewerModel::CursorAtPanel(int32_t x, int32_t y) {
  TCursorPlace place;
  // Panel coordinates become document coordinates by adding the scroll positions.
  return doc_->CursorAt(win_->Canvas(), x + hbar_.Position, y + vbar_.Position, place);
}

bool THTMLViewerModel::LinkAt(int32_t x, int32_t y, THitResult& hit) {
  // A plain look-up: the run drawn hovered stays the one MouseMove chose.
  TFontObj* const hovered = doc_->LinkHover;
  // The hit test may set LinkHover, so it is put back afterwards.
  const bool found = doc_->TCellBasic::HitLink(win_->Canvas(), x + hbar_.Position, y + vbar_.Position, hit);
  doc_->LinkHover = hovered;
  return found;
}

bool THTMLViewerModel::HoverActive() const { return (options_ & htOverLinksActive) || styles_.LinksActive; }

bool THTMLViewerModel::WordAt(int32_t pos, int32_t& start, int32_t& end) const {
  char16_t ch = 0;
  TFloatingObj* object = nullptr;
  // A position counts when CharAt finds a character there and it is a word character.
  const auto word = [&](int32_t p) { return p >= 0 && doc_->CharAt(p, ch, object) && IsWordChar(ch); };
  if (pos < 0) return false;
  start = end = pos;
  while (word(start - 1)) --start;
  while (word(end)) ++end;
  return end > start;
}

void THTMLViewerModel::MouseDown(TMouseButton button, uint32_t, int32_t x, int32_t y) {
  if (processing_) return;
  win_->TakeFocus();
  hotSpotClicked_ = false;
  // Any button pressed during middle-button scroll mode only ends that mode.
  if (scrollMode_) {
    scrollMode_ = false;
    win_->SetCursor(Cursor);
    return;
  }
  if (button == mbMiddle) {
    scrollMode_ = true;
    scrollStartY_ = y;
    win_->SetCursor(vcUpDown);
    return;
  }
  if (button != mbLeft) return;
  leftDown_ = selecting_ = downOnDocument_ = true;
  const int32_t pos = CursorAtPanel(x, y);
  if (pos >= 0) {
    if (doc_->SelE > doc_->SelB) win_->Invalidate();
    // A press on text collapses the selection and sets the anchor that ExtendSelection measures
    // from.
    doc_->SelB = doc_->SelE = anchor_ = caretPos_ = pos;
  }
}

void THTMLViewerModel::MouseMove(uint32_t shift, int32_t x, int32_t y, bool leftHeld) {
  TEntry entry(*this);
  if (processing_ || released_) return;
  if (scrollMode_) {
    if (std::abs(y - scrollStartY_) > 20 && !autoScrolling_) win_->PostAutoScroll();
    return;
  }
  THitResult hit;
  bool link = false;
  if (HoverActive()) {
    // The link under the pointer is drawn in its hover colours; every run
    // of it lights up together and the one left goes back.
    doc_->ShowHover = true;
    // A hover change redraws the panel; a held button is passed on.
    if (doc_->MouseHover(win_->Canvas(), x + hbar_.Position, y + vbar_.Position, hit, leftHeld || leftDown_))
      win_->Invalidate();
    link = hit.LinkFound;
  } else {
    link = LinkAt(x, y, hit) && hit.LinkFound;
  }
  // Only looked for when an image handler is assigned.
  auto* image = (OnImageClick || OnImageOver) ? dynamic_cast<TImageObj*>(hit.Object) : nullptr;
  // The hand over a link, an arrow over an image, the viewer's cursor over text, and the default
  // elsewhere.
  const TViewerCursor cursor = link ? vcHand : image ? vcArrow : (CursorAtPanel(x, y) >= 0 ? Cursor : vcDefault);
  if (image && OnImageOver) OnImageOver(image, shift, x + hbar_.Position, y + vbar_.Position);
  win_->SetCursor(cursor);
  // The hover timer runs while the hand shows or a link is drawn lit.
  const bool timer = cursor == vcHand || (doc_->ShowHover && doc_->LinkHover);
  if (timer != hoverTimer_) {
    hoverTimer_ = timer;
    win_->SetHoverTimer(hoverTimer_);
  }
  const std::string url = link ? hit.Link.Url : std::string(), target = link ? hit.Link.Target : std::string();
  // The covered-link handler hears only changes, with an empty URL when leaving a link.
  if (url != url_ || target != target_) {
    url_ = url;
    target_ = target;
    if (!released_ && OnHotSpotCovered) OnHotSpotCovered(url_);
  }
  if (leftHeld || leftDown_) {
    // Dragging above or below the panel starts auto scrolling, which calls AutoScrollStep.
    if ((y < 1 || y >= panelH_) && !autoScrolling_) win_->PostAutoScroll();
    if (!noSelect_) ExtendSelection(x, y);
  }
}

void THTMLViewerModel::ExtendSelection(int32_t x, int32_t y) {
  if (!selecting_ || anchor_ < 0 || processing_) return;
  // Y is held inside the panel so the cursor look-up lands on a visible line.
  y = std::clamp(y, 0, panelH_);
  const int32_t pos = CursorAtPanel(x, y);
  if (pos < 0) return;
  if (!noSelect_) {
    doc_->SelB = std::min(anchor_, pos);
    doc_->SelE = std::max(anchor_, pos);
  }
  win_->Invalidate();
  caretPos_ = pos;
}

void THTMLViewerModel::MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  TEntry entry(*this);
  if (processing_ || released_) return;
  if (scrollMode_) {
    // The release of the press that started scroll mode, at the same height, keeps the mode; any
    // other release ends it.
    if (!(button == mbMiddle && y == scrollStartY_)) {
      scrollMode_ = false;
      win_->SetCursor(Cursor);
    }
    return;
  }
  if (!released_ && OnImageClick) {
    THitResult hit;
    LinkAt(x, y, hit);
    if (auto* image = dynamic_cast<TImageObj*>(hit.Object))
      OnImageClick(image, button, shift, x + hbar_.Position, y + vbar_.Position);
  }
  if (button == mbRight && OnRightClick) {
    TRightClickParameters p;
    THitResult hit;
    if (LinkAt(x, y, hit)) {
      if (hit.LinkFound) {
        p.URL = hit.Link.Url;
        p.Target = hit.Link.Target;
      }
      if (auto* img = dynamic_cast<TImageObj*>(hit.Object)) {
        p.Image = img;
        // The click point relative to the image's box.
        p.ImageX = x + hbar_.Position - img->DrawXX;
        p.ImageY = y + vbar_.Position - img->DrawYY;
      }
    }
    int32_t start = 0, end = 0;
    // The word under the click is read character by character into the parameters.
    if (WordAt(CursorAtPanel(x, y), start, end)) {
      char16_t ch = 0;
      TFloatingObj* object = nullptr;
      for (int32_t i = start; i < end && doc_->CharAt(i, ch, object); ++i) p.ClickWord += ch;
    }
    hoverTimer_ = false;
    win_->SetHoverTimer(false);
    OnRightClick(p);
    return;
  }
  if (button != mbLeft) return;
  autoScrolling_ = false;
  ExtendSelection(x, y);
  selecting_ = false;
  leftDown_ = false;
  const bool wasDown = downOnDocument_;
  downOnDocument_ = false;
  // A link is followed only when the press started on the document and no text was selected by
  // dragging.
  if (wasDown && doc_->SelE == doc_->SelB) {
    THitResult hit;
    if (LinkAt(x, y, hit) && hit.LinkFound) {
      url_ = hit.Link.Url;
      target_ = hit.Link.Target;
      hotSpotClicked_ = true;
      FollowLink(url_);
    }
  }
}

void THTMLViewerModel::SelectWordAt(int32_t x, int32_t y, uint32_t shift) {
  TEntry entry(*this);
  // A double click on a link that was just followed selects nothing.
  if (processing_ || hotSpotClicked_ || released_) return;
  if (!noSelect_) {
    int32_t start = 0, end = 0;
    if (WordAt(CursorAtPanel(x, y), start, end)) {
      doc_->SelB = start;
      doc_->SelE = end;
      caretPos_ = start;
      anchor_ = start;
      win_->Invalidate();
    }
  }
  if (!released_ && OnMouseDouble) OnMouseDouble(mbLeft, shift, x, y);
}

void THTMLViewerModel::SelectAll() {
  if (noSelect_ || processing_ || doc_->Items.empty()) return;
  const TSectionBase& last = *doc_->Items.back();
  doc_->SelB = 0;
  // The end is the last section's start plus its length.
  doc_->SelE = last.StartCurs + last.Len;
  win_->Invalidate();
}

int32_t THTMLViewerModel::GetSelLength() const {
  // Signed by the caret's side: caret at SelB gives SelE - SelB, else SelB - SelE. Example: SelB
  // 5, SelE 9 gives 4 with the caret at 5 and -4 with it at 9.
  return caretPos_ == doc_->SelB ? doc_->SelE - doc_->SelB : doc_->SelB - doc_->SelE;
}

int32_t THTMLViewerModel::SelStart() const { return doc_->SelB; }

bool THTMLViewerModel::CopyToClipboard(IClipboard& clipboard) {
  return !processing_ && doc_->CopyToClipboard(clipboard);
}

void THTMLViewerModel::SetAutoScrolling(bool on) { autoScrolling_ = on; }

bool THTMLViewerModel::AutoScrollStep(int32_t x, int32_t y) {
  if (processing_ || released_) {
    autoScrolling_ = false;
    return false;
  }
  int32_t step = 0;
  if (scrollMode_) {
    const int32_t dist = y - scrollStartY_;
    // A 20-pixel dead zone around the starting point stops the scroll.
    if (std::abs(dist) <= 20) {
      win_->SetCursor(vcUpDown);
      autoScrolling_ = false;
      return false;
    }
    // Beyond 60 pixels from the start the step is 32, otherwise 8.
    step = std::abs(dist) > 60 ? 32 : 8;
    if (dist < 0) step = -step;
    win_->SetCursor(dist < 0 ? vcUpOnly : vcDownOnly);
  } else if (leftDown_ && (y < 0 || y >= panelH_)) {
    const int32_t outside = y < 0 ? -y : y - panelH_ + 1;
    // A drag less than 15 pixels outside the panel steps one small change, further out eight.
    step = outside < 15 ? vbar_.SmallChange : 8 * vbar_.SmallChange;
    if (y < 0) step = -step;
  } else {
    autoScrolling_ = false;
    return false;
  }
  autoScrolling_ = true;
  ScrollToY(static_cast<int32_t>(std::clamp<int64_t>(int64_t(vbar_.Position) + step, 0, INT32_MAX)));
  if (!scrollMode_) ExtendSelection(x, y);
  win_->Invalidate();
  return true;
}

void THTMLViewerModel::HoverCheck(bool pointerOverPanel) {
  TEntry entry(*this);
  // Runs only when the pointer has left the panel; it drops the hover state, the timer and the
  // covered URL.
  if (pointerOverPanel || processing_ || released_) return;
  if (doc_->LinkHover) {
    SetLinkHover(*doc_, doc_->LinkHover, false);
    doc_->LinkHover = nullptr;
    win_->Invalidate();
  }
  doc_->HoverObject = nullptr;
  hoverTimer_ = false;
  win_->SetHoverTimer(false);
  if (!url_.empty()) {
    url_.clear();
    target_.clear();
    if (!released_ && OnHotSpotCovered) OnHotSpotCovered("");
  }
}

// ---- links, names, history ----

int32_t THTMLViewerModel::FirstCursorFrom(int32_t sourcePos) const {
  if (doc_->Items.empty()) return 0;
  const TSectionBase& last = *doc_->Items.back();
  // Source places grow with the cursor: the first cursor at or after it.
  int32_t lo = 0, hi = last.StartCurs + last.Len;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t s = doc_->SourcePosOf(mid);
    if (s >= 0 && s < sourcePos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool THTMLViewerModel::ScrollToAnchor(const std::string& dest) {
  if (processing_) return false;
  const std::string name = !dest.empty() && dest[0] == '#' ? dest.substr(1) : dest;
  if (name.empty()) return false;
  // Names are stored upper-cased, so the look-up is case-insensitive.
  TIDObject* object = doc_->IDNameList.Find(UpperCase(name));
  if (!object) return false;
  int32_t y = object->YPosition();
  // The builder names anchors by their tag's place in the source: the line
  // that shows the first character from there.
  if (const auto* at = dynamic_cast<const TChPosObj*>(object)) {
    // Such an object's own Y is replaced by the top of the line showing the first cursor at or
    // after its source place.
    y = doc_->LineTopOfCursor(FirstCursorFrom(at->ChPos));
  }
  ScrollToY(y);
  hbar_.Position = 0;
  win_->SetBars(vbar_, hbar_, panelW_, panelH_);
  AddVisited(currentFile_ + "#" + name);
  return true;
}

std::string THTMLViewerModel::ExpandName(const std::string& name) const {
  const size_t scheme = name.find("://");
  if (scheme != std::string::npos && scheme >= 1 && !StartsText("file://", name)) return name;
  std::string path = UrlToServerPath(Trim(name), serverRoot_);
  const bool unc = path.size() >= 2 && IsDelim(path[0]) && IsDelim(path[1]);
  // A path rooted at a single separator is normalised as it stands; a drive, a UNC path or the
  // base "DosPath" is returned unchanged.
  if (!path.empty() && IsDelim(path[0]) && !unc) return ExpandPath(path, "");
  if ((path.size() >= 2 && path[1] == ':') || unc || SameText(base_, "DosPath")) return path;
  // Other names are relative to the base's folder when a base is set, else to the current file's
  // folder.
  const std::string folder = !base_.empty() ? ExtractFilePath(UrlToFilePath(base_)) : ExtractFilePath(currentFile_);
  return ExpandPath(path, folder);
}

std::string THTMLViewerModel::LinkTarget(const std::string& url) const {
  // A bare fragment belongs to the current file.
  if (!url.empty() && url[0] == '#') return currentFile_ + url;
  const size_t hash = url.find('#');
  if (hash == std::string::npos) return ExpandName(url);
  return ExpandName(url.substr(0, hash)) + url.substr(hash);
}

void THTMLViewerModel::AddVisited(const std::string& name) {
  if (visitedMax_ <= 0) return;
  // Case-insensitive; a name seen before moves to the front, so the list runs most recent first.
  const auto it = std::find_if(visited_.begin(), visited_.end(), [&](const std::string& v) { return SameText(v, name); });
  if (it != visited_.end()) {
    std::rotate(visited_.begin(), it, it + 1);
  } else {
    visited_.insert(visited_.begin(), name);
    bool changed = false;
    // Only a new name changes runs; the ones whose expanded target matches it are marked visited.
    for (TFontObj* r : doc_->LinkList)
      if (!r->Visited && SameText(LinkTarget(r->UrlTarget.Url), name)) {
        r->SetVisited(true);
        changed = true;
      }
    if (changed) win_->Invalidate();
  }
  // The oldest names fall off past the maximum.
  if (static_cast<int>(visited_.size()) > visitedMax_) visited_.resize(size_t(visitedMax_));
}

void THTMLViewerModel::CheckVisitedLinks() {
  // After a load, every link run whose expanded target is in the list is marked visited.
  if (visited_.empty()) return;
  for (TFontObj* r : doc_->LinkList) {
    const std::string target = LinkTarget(r->UrlTarget.Url);
    for (const std::string& v : visited_)
      if (SameText(v, target)) {
        r->SetVisited(true);
        break;
      }
  }
}

void THTMLViewerModel::PushHistory(const std::string& oldFile, const std::string& oldTitle,
                                   const TViewPosition& oldPos, uint8_t oldKind) {
  if (historyMax_ < 1 || currentFile_.empty()) return;
  const TViewPosition now = GetPosition();
  // Nothing is recorded when file, kind and position are all unchanged.
  if (SameText(oldFile, currentFile_) && oldKind == currentKind_ && oldPos == now) return;
  if (histFiles_.empty()) {
    // The first entry is the page left, when there was one.
    if (!oldFile.empty()) {
      histFiles_.push_back(oldFile);
      histTitles_.push_back(oldTitle);
      histPos_.push_back({oldPos, oldKind});
    }
  } else if (size_t(historyIndex_) < histPos_.size()) {
    // Otherwise the current entry keeps the position it was left at.
    histPos_[size_t(historyIndex_)] = {oldPos, oldKind};
  }
  // Entries before historyIndex_ are dropped, then the new page goes in front at index 0.
  const size_t drop = std::min(histFiles_.size(), size_t(std::max(0, historyIndex_)));
  histFiles_.erase(histFiles_.begin(), histFiles_.begin() + ptrdiff_t(drop));
  histTitles_.erase(histTitles_.begin(), histTitles_.begin() + ptrdiff_t(drop));
  histPos_.erase(histPos_.begin(), histPos_.begin() + ptrdiff_t(drop));
  histFiles_.insert(histFiles_.begin(), currentFile_);
  histTitles_.insert(histTitles_.begin(), title_);
  histPos_.insert(histPos_.begin(), PositionObj{now, currentKind_});
  historyIndex_ = 0;
  // The oldest entries fall off past the maximum.
  if (static_cast<int>(histFiles_.size()) > historyMax_) {
    histFiles_.resize(size_t(historyMax_));
    histTitles_.resize(size_t(historyMax_));
    histPos_.resize(size_t(historyMax_));
  }
  if (!released_ && OnHistoryChange) OnHistoryChange();
}

void THTMLViewerModel::LoadHtmlFile(const std::string& name) {
  const std::string oldFile = currentFile_, oldTitle = title_;
  const TViewPosition oldPos = GetPosition();
  const uint8_t oldKind = currentKind_;
  LoadFile(name, vkHTML);
  // A history entry is made only when the file or its kind changed; a failed load throws before
  // this.
  if (!SameText(oldFile, currentFile_) || oldKind != currentKind_) PushHistory(oldFile, oldTitle, oldPos, oldKind);
}

void THTMLViewerModel::LoadPictureFile(const std::string& name) {
  const std::string oldFile = currentFile_, oldTitle = title_;
  const TViewPosition oldPos = GetPosition();
  const uint8_t oldKind = currentKind_;
  LoadFile(name, vkImage);
  if (!SameText(oldFile, currentFile_) || oldKind != currentKind_) PushHistory(oldFile, oldTitle, oldPos, oldKind);
}

void THTMLViewerModel::FollowLink(const std::string& url) {
  TEntry entry(*this);
  if (processing_ || released_) return;
  bool handled = false;
  // A handler that sets handled takes the click over entirely.
  if (!released_ && OnHotSpotClick) OnHotSpotClick(url, handled);
  if (handled) return;
  const TViewPosition oldPos = GetPosition();
  // A bare fragment scrolls within the page and is recorded in history and the visited list only
  // when the anchor exists.
  if (!url.empty() && url[0] == '#') {
    if (ScrollToAnchor(url)) {
      PushHistory(currentFile_, title_, oldPos, currentKind_);
      AddVisited(currentFile_ + url);
    }
    return;
  }
  const size_t hash = url.find('#');
  const std::string dest = hash == std::string::npos ? std::string() : url.substr(hash);
  const std::string name = ExpandName(url.substr(0, hash));
  // Cut to five characters, so ".HTML" and ".JPEG" still match; other extensions do nothing.
  const std::string ext = UpperCase(ExtractFileExt(name)).substr(0, 5);
  try {
    if (ext == ".HTM" || ext == ".HTML") {
      // The same file with a fragment only scrolls.
      if (!SameText(name, currentFile_)) {
        LoadHtmlFile(name + dest);
        AddVisited(name + dest);
      } else if (!dest.empty() && ScrollToAnchor(dest)) {
        PushHistory(currentFile_, title_, oldPos, currentKind_);
      }
    } else if (ext == ".BMP" || ext == ".GIF" || ext == ".JPG" || ext == ".JPEG" || ext == ".PNG") {
      LoadPictureFile(name);
    }
  } catch (const EInOutError& e) {
    // A link to a file that is not there leaves the page as it was.
    if (!released_ && OnLoadError) OnLoadError(e.what());
  }
}

// ---- forms ----

void THTMLViewerModel::HookForms() {
  TDocumentForms& forms = doc_->Forms();
  focusedControl_ = nullptr;
  // Every repaint request also checks whether the focused control changed, and scrolls a newly
  // focused one into view.
  forms.OnRepaint = [this] {
    win_->Invalidate();
    TFormControlObj* focused = doc_->Forms().Focused;
    if (focused != focusedControl_) {
      focusedControl_ = focused;
      if (focused) ControlFocused(focused->YPosition());
    }
  };
  forms.OnFormSubmit = [this](const TFormSubmission& s) { SubmitForm(s.Action, s.Target, s.EncType, s.Method, s.Pairs); };
  // The wrappers hold a reference to the model's handler member, so a handler assigned later is
  // the one called.
  const auto forward = [this](std::function<void(TFormControlObj*, const std::string&)>& handler) {
    return [this, &handler](TFormControlObj* control, const std::string& attribute) {
      if (!released_ && handler) handler(control, attribute);
    };
  };
  forms.OnObjectClick = forward(OnObjectClick);
  forms.OnObjectFocus = forward(OnObjectFocus);
  forms.OnObjectBlur = forward(OnObjectBlur);
  forms.OnObjectChange = forward(OnObjectChange);
}

void THTMLViewerModel::SubmitForm(const std::string& action, const std::string& target, const std::string& encType,
                                  const std::string& method, const std::vector<std::string>& results) {
  // The submission is stored and posted; DeliverFormSubmit hands it on later, after the forms code
  // has returned, and a later submission before then replaces it.
  if (released_ || !OnFormSubmit) return;
  submitAction_ = action;
  submitTarget_ = target;
  submitEncType_ = encType;
  submitMethod_ = method;
  submitResults_ = results;
  win_->PostFormSubmit();
}

void THTMLViewerModel::DeliverFormSubmit() {
  TEntry entry(*this);
  if (!released_ && OnFormSubmit)
    OnFormSubmit(submitAction_, submitTarget_, submitEncType_, submitMethod_, submitResults_);
}

void THTMLViewerModel::ControlFocused(int32_t y) {
  if (processing_) return;
  const int32_t top = vbar_.Position;
  // A control above the top, or within 20 pixels of the bottom, is scrolled to the middle of the
  // panel.
  if (y < top || y > top + panelH_ - 20) ScrollToY(y - panelH_ / 2);
}

}  // namespace sievra
