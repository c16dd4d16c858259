#include "html/Htmlsbs1.h"

#include <algorithm>
#include <numeric>

#include "html/Htmlsbs1Lengths.h"
#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

using boxmath::Clamp32;

bool IsPlaceholder(char16_t c) { return c == ImageChar || c == ControlChar; }

// What a paragraph's character takes against the document's memory budget:
// the text, its break flag and source position, and a share of its lines and
// of the layout's working arrays.
constexpr int64_t kBytesPerChar = 12;
// An image or panel, and a form control: the object, its names and texts.
constexpr int64_t kObjectBytes = int64_t(sizeof(TImageObj)) + 256;
constexpr int64_t kControlBytes = int64_t(sizeof(TFormControlObj)) + 256;

// The first piece of text a fit measures: about what the room holds at half
// the widest character. room is below 2^31, so twice it fits 32 unsigned bits.
int32_t FirstFitPiece(int64_t room, int32_t widest) {
  const uint32_t half = uint32_t(std::max<int64_t>(room, 0)) * 2u / uint32_t(std::max(1, widest));
  return int32_t(std::clamp<int64_t>(int64_t(half) + 8, 16, 1 << 20));
}

char16_t AsciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }
char16_t AsciiUpper(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c; }

// The share of a line's justification pixels that the blanks from first to
// first + count take.
int32_t ExtraShare(const LineRec& line, int32_t first, int32_t count) {
  if (line.Spaces <= 0 || count <= 0) return 0;
  const int64_t e = line.Extra;
  return static_cast<int32_t>(e * (first + count) / line.Spaces - e * first / line.Spaces);
}

// Selects a run's font on the canvas only when it changes.
void SelectRun(ICanvas& canvas, TFontObj* run, TFontId& selected) {
  if (!run) return;
  run->Update(canvas);
  if (run->CanvasFont() != selected) {
    canvas.SelectFont(run->CanvasFont());
    selected = run->CanvasFont();
  }
}

TColor PrintColor(ICanvas& canvas, TColor c) {
  if (!canvas.IsPrinting()) return c;
  const TColor white = RGBColor(255, 255, 255);
  if (canvas.ColorBits() < 2 && c != white) return 0;
  if (ColorRed(c) >= 0xE0 && ColorGreen(c) >= 0xE0) return 0;
  return c;
}

}  // namespace

// ---- the item base ----

std::unique_ptr<TSectionBase> TSectionBase::CreateClone(TLayoutDocument* document) const {
  auto c = std::make_unique<TSectionBase>(document);
  c->SectionHeight = SectionHeight;
  c->ZIndex = ZIndex;
  return c;
}

int32_t TSectionBase::Layout(ICanvas&, int32_t, int32_t y, int32_t&, int32_t&, IndentManagerBasic&, int32_t,
                             int32_t, int32_t, int32_t) {
  ContentTop = YValue = DrawTop = y;
  ContentBot = y + SectionHeight;
  DrawBot = y + std::max(DrawHeight, SectionHeight);
  return SectionHeight;
}

int32_t TSectionBase::Paint(ICanvas&, const TRect&, int32_t, int32_t, int32_t, IndentManagerBasic&) {
  return YValue + SectionHeight;
}

// ---- building a paragraph ----

TSection::TSection(TLayoutDocument* document, const TMyFont& font, const TFontInfoArray* linkFonts,
                   const TUrlTarget* link)
    : TSectionBase(document) {
  auto run = std::make_unique<TFontObj>(document, font, 0, linkFonts);
  if (link) run->UrlTarget = *link;
  Fonts.Add(std::move(run));
}

TSection::~TSection() = default;

TSection::TSection(const TSection& source, TLayoutDocument* document) : TSectionBase(document) {
  SectionHeight = source.SectionHeight;
  DrawHeight = source.DrawHeight;
  StartCurs = source.StartCurs;
  Len = source.Len;
  ZIndex = source.ZIndex;
  ContentTop = source.ContentTop;
  ContentBot = source.ContentBot;
  DrawTop = source.DrawTop;
  DrawBot = source.DrawBot;
  YValue = source.YValue;
  NoBreak = source.NoBreak;
  TextTransform = source.TextTransform;
  Justify = source.Justify;
  ClearAttr = source.ClearAttr;
  LineHeightPx = source.LineHeightPx;
  TextIndent = source.TextIndent;
  TextIndentPercent = source.TextIndentPercent;
  Keep = source.Keep;
  Ordinal = source.Ordinal;
  for (int i = 0; i < source.Fonts.Count(); ++i) {
    const TFontObj* r = source.Fonts[i];
    auto run = std::make_unique<TFontObj>(document, r->TheFont, r->Pos, r->FIArray.get());
    if (r->FIArray) {
      // The state font as the source shows it.
      run->SetVisited(r->Visited);
      run->SetHover(r->Hover);
    }
    run->UrlTarget = r->UrlTarget;
    run->BkColor = r->BkColor;
    run->Title = r->Title;
    run->VAlign = r->VAlign;
    run->ScriptCharset = r->ScriptCharset;
    Fonts.Add(std::move(run));
  }
  for (int i = 0; i < source.Images.Count(); ++i) Images.Add(source.Images[i]->Clone(document));
  for (int i = 0; i < source.FormControls.Count(); ++i) FormControls.Add(source.FormControls[i]->Clone(document));
  Lines = source.Lines;
  buff_ = source.buff_;
  brk_ = source.brk_;
  sourceOf_ = source.sourceOf_;
  index_ = source.index_;
  finished_ = source.finished_;
  layoutX_ = source.layoutX_;
}

std::unique_ptr<TSectionBase> TSection::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TSection(*this, document));
}

std::unique_ptr<TSectionBase> TPreFormated::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TPreFormated(*this, document));
}

void TSection::AddChar(char16_t ch, int32_t sourcePos) {
  if (finished_ || int64_t(buff_.size()) >= MaxTextRunChars) return;
  if (Document && !Document->TakeBytes(kBytesPerChar)) return;
  if (TextTransform == 1) ch = AsciiUpper(ch);
  else if (TextTransform == 2) ch = AsciiLower(ch);
  buff_ += ch;
  brk_ += (NoBreak || Preformatted()) ? 'n' : 'y';
  sourceOf_.push_back(sourcePos);
  Changed();
}

void TSection::AddText(const std::u16string& text, const std::vector<int32_t>& sourcePos) {
  if (finished_) return;
  // The text is copied only to change its case.
  std::u16string transformed;
  if (TextTransform && Document && Document->CodePages) {
    transformed = text;
    if (TextTransform == 1) Document->CodePages->WideUpper(transformed);
    else if (TextTransform == 2) Document->CodePages->WideLower(transformed);
  }
  const std::u16string& t = transformed.empty() ? text : transformed;
  // A long text (a giant paragraph comes in one piece) is given its room
  // at once, still growing geometrically, instead of by repeated doubling.
  const size_t want = std::min<size_t>(buff_.size() + t.size(), size_t(MaxTextRunChars));
  if (want > buff_.capacity()) {
    const size_t room = std::min<size_t>(std::max(want, buff_.capacity() * 2), size_t(MaxTextRunChars));
    buff_.reserve(room);
    brk_.reserve(room + 1);  // and the end's flag
    sourceOf_.reserve(room);
  }
  const int keep = TextTransform;
  if (Document && Document->CodePages) TextTransform = 0;  // done above
  int32_t last = sourcePos.empty() ? 0 : sourcePos.back();
  for (size_t i = 0; i < t.size(); ++i) AddChar(t[i], i < sourcePos.size() ? sourcePos[i] : ++last);
  TextTransform = keep;
}

TFontObj* TSection::ChangeFont(const TMyFont& font, const TFontInfoArray* linkFonts, const TUrlTarget* link,
                               int vAlign) {
  const int32_t here = static_cast<int32_t>(buff_.size());
  if (TFontObj* last = Fonts.Last(); last && last->Pos == here) {
    Fonts.RemoveLast();
  } else if (const int64_t bytes = int64_t(sizeof(TFontObj) + font.Name.size()); Document && !Document->TakeBytes(bytes)) {
    // The run is made all the same (the budget now being spent, the builder
    // stops at the next token and no text follows).
    Document->ForceBytes(bytes);
  }
  auto run = std::make_unique<TFontObj>(Document, font, here, linkFonts);
  if (link) run->UrlTarget = *link;
  run->VAlign = vAlign;
  TFontObj* r = run.get();
  Fonts.Add(std::move(run));
  Changed();
  return r;
}

void TSection::AddObject(std::unique_ptr<TFloatingObj> object, int32_t sourcePos) {
  if (finished_ || int64_t(buff_.size()) >= MaxTextRunChars) return;
  if (Document && !Document->TakeBytes(kObjectBytes)) return;
  object->Pos = static_cast<int32_t>(buff_.size());
  Images.Add(std::move(object));
  AddChar(ImageChar, sourcePos);
}

void TSection::AddControl(std::unique_ptr<TFormControlObj> control, int32_t sourcePos) {
  if (!control || finished_ || int64_t(buff_.size()) + 1 >= MaxTextRunChars) return;
  if (Document && !Document->TakeBytes(kControlBytes)) return;
  control->Pos = static_cast<int32_t>(buff_.size());
  std::unique_ptr<TImageObj> picture;
  if (auto* image = dynamic_cast<TImageFormControlObj*>(control.get())) picture = std::move(image->NewImage);
  FormControls.Add(std::move(control));
  AddChar(ControlChar, sourcePos);
  if (picture) AddObject(std::move(picture), sourcePos);
}

void TSection::FinishIndex() {
  index_.clear();
  for (size_t i = 0; i < sourceOf_.size(); ++i)
    if (i == 0 || sourceOf_[i] != sourceOf_[i - 1] + 1)
      index_.push_back(IndexObj{static_cast<int32_t>(i), sourceOf_[i]});
  sourceOf_.clear();
  sourceOf_.shrink_to_fit();
  brk_ += 'y';
  if (Document) Ordinal = ++Document->SectionCount;
  finished_ = true;
  Len = static_cast<int32_t>(buff_.size());
  // Each run learns whether its text needs an East Asian charset.
  for (int i = 0; i < Fonts.Count(); ++i) {
    TFontObj* run = Fonts[i];
    const int32_t start = i == 0 ? 0 : std::clamp<int32_t>(run->Pos, 0, Len);
    const int32_t end = i + 1 < Fonts.Count() ? std::clamp<int32_t>(Fonts[i + 1]->Pos, start, Len) : Len;
    run->ScriptCharset = ScriptCharsetOf(buff_.data() + start, size_t(end - start));
  }
  Changed();
}

void TSection::FinishSection() {
  if (finished_) return;
  const size_t n = buff_.size();
  // Every pass keeps a subset of the characters, in place. orig tells where
  // each kept one came from, so runs and objects move once at the end; it is
  // made only when a character first moves (most paragraphs lose none, or
  // only at the end), until then a character's place is its origin.
  std::u16string& t = buff_;
  std::string& b = brk_;
  std::vector<int32_t>& s = sourceOf_;
  std::vector<int32_t> orig;
  auto origOf = [&](size_t i) { return orig.empty() ? static_cast<int32_t>(i) : orig[i]; };
  auto put = [&](size_t to, size_t from) {
    if (to == from) return;
    if (orig.empty()) {
      orig.resize(t.size());
      std::iota(orig.begin(), orig.end(), 0);
    }
    t[to] = t[from];
    b[to] = b[from];
    s[to] = s[from];
    orig[to] = orig[from];
  };
  auto cut = [&](size_t n) {
    if (n == t.size()) return;
    t.resize(n);
    b.resize(n);
    s.resize(n);
    if (!orig.empty()) orig.resize(n);
  };
  auto filter = [&](auto keep) {
    size_t j = 0;
    for (size_t i = 0; i < t.size(); ++i)
      if (keep(i)) put(j++, i);
    cut(j);
  };
  // 1. leading blanks
  {
    size_t k = 0;
    while (k < t.size() && t[k] == ' ') ++k;
    if (k > 0) filter([&](size_t i) { return i >= k; });
  }
  // 2. each pair of blanks to one: the first goes when it may not break,
  // else the second.
  {
    size_t j = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == ' ' && j > 0 && t[j - 1] == ' ') {
        if (b[j - 1] == 'n') put(j - 1, i);
        continue;
      }
      put(j++, i);
    }
    cut(j);
  }
  // 3. a blank after a floating object's placeholder
  if (Images.Count() > 0)
    filter([&](size_t i) {
      if (t[i] != ' ' || i == 0 || t[i - 1] != ImageChar) return true;
      const TFloatingObj* o = Images.FindImage(origOf(i - 1));
      return !(o && o->Floating());
    });
  // 4. a blank before a forced break, then one after it
  if (t.find(BreakChar) != std::u16string::npos) {
    filter([&](size_t i) { return !(t[i] == ' ' && i + 1 < t.size() && t[i + 1] == BreakChar); });
    filter([&](size_t i) { return !(t[i] == ' ' && i > 0 && t[i - 1] == BreakChar); });
  }
  // 5. non-breaking spaces become blanks that may not break
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == NbspChar) {
      t[i] = ' ';
      b[i] = 'n';
    }
  // Old positions to new: a deleted character maps to the next kept one,
  // the first whose origin is not before it (origins only grow).
  const int32_t kept = static_cast<int32_t>(t.size());
  const auto newPos = [&](int32_t p) {
    if (orig.empty()) return std::min(p, kept);
    return static_cast<int32_t>(std::lower_bound(orig.begin(), orig.end(), p) - orig.begin());
  };
  Fonts.Remap(newPos, static_cast<int32_t>(n));
  Images.Remap(newPos, static_cast<int32_t>(n));
  FormControls.Remap(newPos, static_cast<int32_t>(n));
  stopsValid_ = false;
  FinishIndex();
}

void TPreFormated::FinishSection() {
  if (finished_) return;
  for (size_t i = 0; i < buff_.size(); ++i)
    if (buff_[i] == NbspChar) {
      buff_[i] = ' ';
      brk_[i] = 'n';
    }
  FinishIndex();
}

// ---- measuring ----

int32_t TSection::SearchPlainEnd(int32_t i, int32_t limit, bool breaks) const {
  if (!stopsValid_) {
    stops_.clear();
    for (size_t k = 0; k < buff_.size(); ++k)
      if (IsPlaceholder(buff_[k]) || buff_[k] == BreakChar) stops_.push_back(int32_t(k));
    stopsValid_ = true;
  }
  auto it = std::lower_bound(stops_.begin(), stops_.end(), i);
  while (!breaks && it != stops_.end() && *it < limit && buff_[size_t(*it)] == BreakChar) ++it;
  return it == stops_.end() ? limit : std::min(limit, std::max(i, *it));
}

int32_t TSection::NextBreakChar(int32_t i) const {
  const int32_t n = static_cast<int32_t>(buff_.size());
  PlainEnd(0, 0, true);  // the stops, made once
  for (auto it = std::lower_bound(stops_.begin(), stops_.end(), i); it != stops_.end(); ++it)
    if (buff_[size_t(*it)] == BreakChar) return *it;
  return n;
}

int32_t TSection::MeasureRange(ICanvas& canvas, int32_t start, int32_t count) {
  const int32_t n = static_cast<int32_t>(buff_.size());
  const int32_t end = std::min(n, start + std::max(0, count));
  int64_t w = 0;
  TFontId own = 0;
  TFontId& selected = inBreaking_ ? breakingFont_ : own;
  int32_t i = std::max(0, start);
  if (plainRun_ && i < end) {
    if (plainRun_->CanvasFont() != selected) {
      canvas.SelectFont(plainRun_->CanvasFont());
      selected = plainRun_->CanvasFont();
    }
    return Clamp32(canvas.TextExtent(buff_.data() + i, end - i).cx);
  }
  while (i < end) {
    const char16_t c = buff_[size_t(i)];
    if (c == ImageChar) {
      if (const TFloatingObj* o = Images.FindImage(i); o && !o->Floating()) w += o->FullWidth();
      ++i;
      continue;
    }
    if (c == ControlChar) {
      if (const TFormControlObj* fc = FormControls.FindControl(i)) w += fc->FullWidth();
      ++i;
      continue;
    }
    if (c == BreakChar) {
      ++i;
      continue;
    }
    TFontObj* run = Fonts.FontObjAt(i);
    const int32_t runEnd = std::min(end, i + std::max(1, Fonts.CountAt(i, n)));
    const int32_t j = PlainEnd(i, runEnd, true);
    SelectRun(canvas, run, selected);
    w += canvas.TextExtent(buff_.data() + i, j - i).cx;
    i = j;
  }
  return Clamp32(w);
}

bool TSection::BreakAfter(int32_t i) const {
  const int32_t n = static_cast<int32_t>(buff_.size());
  if (i < 0 || i >= n) return false;
  if (brk_[size_t(i)] == 'w') return true;
  if (brk_[size_t(i)] != 'y') return false;
  const char16_t c = buff_[size_t(i)];
  if (c == ' ' || c == '-' || c == '?' || c == BreakChar || IsPlaceholder(c) || c >= 0x3000) return true;
  if (i + 1 < n) {
    const char16_t d = buff_[size_t(i + 1)];
    if (d >= 0x3000 || IsPlaceholder(d)) return true;
  }
  return false;
}

int32_t TSection::SwallowBlanks(int32_t i) const {
  const int32_t n = static_cast<int32_t>(buff_.size());
  while (i < n && buff_[size_t(i)] == ' ') ++i;
  return i;
}

void TSection::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  if (minMaxValid_) {
    min = cachedMin_;
    max = cachedMax_;
    return;
  }
  const int32_t n = static_cast<int32_t>(buff_.size());
  // Floats side by side widen the paragraph's natural width; the narrowest
  // it can be is its widest float, since floats that do not fit beside each
  // other wrap below one another.
  int64_t floatTotal = 0, floatWidest = 0, mn = 0, mx = 0;
  for (int i = 0; i < Images.Count(); ++i) {
    TFloatingObj* o = Images[i];
    if (o->PercentWidth()) continue;
    const TFontObj* run = Fonts.FontObjAt(o->Pos);
    o->Measure(canvas, 0, run && run->IsLink() ? run : nullptr);
    if (o->Floating()) {
      floatTotal += o->FullWidth();
      floatWidest = std::max<int64_t>(floatWidest, o->FullWidth());
    }
    else mn = std::max<int64_t>(mn, o->FullWidth());
  }
  // Widest piece between forced breaks; the first piece carries the indent.
  for (int32_t start = 0, piece = 0; start <= n; ++piece) {
    int32_t end = start;
    while (end < n && buff_[size_t(end)] != BreakChar) ++end;
    int64_t w = MeasureRange(canvas, start, end - start);
    if (piece == 0) {
      if (TextIndentPercent > 0) w = w * 100 / (100 - std::min(90, TextIndentPercent));
      else w += TextIndent;
    }
    mx = std::max(mx, w);
    start = end + 1;
    if (end >= n) break;
  }
  // Narrowest: the widest piece no line break can split.
  int32_t i = SwallowBlanks(0);
  int32_t wordStart = i;
  for (; i < n; ++i) {
    if (!BreakAfter(i) && i + 1 < n) continue;
    int32_t e = i + 1;
    while (e > wordStart && (buff_[size_t(e - 1)] == ' ' || buff_[size_t(e - 1)] == BreakChar)) --e;
    mn = std::max<int64_t>(mn, MeasureRange(canvas, wordStart, e - wordStart));
    wordStart = i + 1;
  }
  mn = std::max(mn, floatWidest);
  mx = std::max(mx + floatTotal, mn);
  cachedMin_ = min = Clamp32(mn);
  cachedMax_ = max = Clamp32(mx);
  minMaxValid_ = true;
}

void TPreFormated::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  if (minMaxValid_) {
    min = cachedMin_;
    max = cachedMax_;
    return;
  }
  // The widest line (the text between forced breaks) is the width; a long
  // one is still allowed to be narrower than 2000 pixels.
  const int32_t n = static_cast<int32_t>(buff_.size());
  int32_t widest = 0;
  for (int32_t start = 0; start <= n;) {
    int32_t end = start;
    while (end < n && buff_[size_t(end)] != BreakChar) ++end;
    widest = std::max(widest, MeasureRange(canvas, start, end - start));
    start = end + 1;
  }
  cachedMax_ = max = widest;
  cachedMin_ = min = std::min(widest, 2000);
  // Lines that wrap need no more than their widest character: a long one
  // must not widen its box past the page.
  if (Document && Document->WrapPreformatted) {
    int32_t narrowest = 0;
    for (int32_t p = 0; p < n;) {
      if (TFontObj* run = Fonts.FontObjAt(p)) {
        run->Update(canvas);
        narrowest = std::max(narrowest, run->tmMaxCharWidth);
      }
      p += std::max(1, Fonts.CountAt(p, n));
    }
    PlainEnd(0, 0, true);  // the placeholder positions, made once
    for (int32_t p : stops_)
      if (IsPlaceholder(buff_[size_t(p)])) narrowest = std::max(narrowest, MeasureRange(canvas, p, 1));
    cachedMin_ = min = std::min(min, narrowest);
  }
  minMaxValid_ = true;
}

int32_t TSection::FitCount(ICanvas& canvas, int32_t start, int32_t end, int32_t width, int32_t& used) {
  used = 0;
  if (start >= end) return 0;
  // Fast path: the widest character of every run in range times the count.
  // The scans stop as soon as the product passes the width, so a long
  // paragraph costs nothing here.
  if (Images.ImageCountAt(start) >= end - start && int64_t(end - start) <= std::max(0, width)) {
    int64_t widest = 0;
    bool fits = true;
    for (int32_t p = start; p < end && fits;) {
      TFontObj* run = Fonts.FontObjAt(p);
      if (!run) break;
      run->Update(canvas);
      widest = std::max<int64_t>(widest, run->tmMaxCharWidth);
      fits = widest * (end - start) <= width;
      p += std::max(1, Fonts.CountAt(p, end));
    }
    for (int32_t p = start; p < end && fits; ++p) fits = buff_[size_t(p)] != ControlChar;
    if (fits) {
      used = -1;  // not measured
      return end - start;
    }
  }
  int64_t w = 0;
  int32_t i = start;
  TFontId own = 0;
  TFontId& selected = inBreaking_ ? breakingFont_ : own;
  if (plainRun_) return FitPlain(canvas, start, end, width, used, selected);
  // Text is measured in pieces: the first about what the room holds at half
  // the widest character, then doubling, so a line costs little more than
  // its own length whatever the room.
  int32_t piece = 0;
  while (i < end) {
    const char16_t c = buff_[size_t(i)];
    if (c == ImageChar) {
      const TFloatingObj* o = Images.FindImage(i);
      const int32_t ow = o ? o->FullWidth() : 0;
      if (w + ow > width) break;
      w += ow;
      ++i;
      continue;
    }
    if (c == ControlChar) {
      const TFormControlObj* fc = FormControls.FindControl(i);
      const int32_t cw = fc ? fc->FullWidth() : 0;
      if (w + cw > width) break;
      w += cw;
      ++i;
      continue;
    }
    TFontObj* run = Fonts.FontObjAt(i);
    const int32_t runEnd = std::min(end, i + std::max(1, Fonts.CountAt(i, end)));
    // A line measures only up to its width: no character is narrower than
    // one pixel, so more than the room left cannot fit.
    const int64_t room = width - w;
    if (piece == 0) {
      int32_t widest = 0;
      if (run) {
        run->Update(canvas);
        widest = run->tmMaxCharWidth;
      }
      piece = FirstFitPiece(room, widest);
    }
    const int32_t limit =
        static_cast<int32_t>(std::min<int64_t>({runEnd, i + std::max<int64_t>(room, 0) + 1, int64_t(i) + piece}));
    piece = piece < (1 << 20) ? piece * 2 : piece;
    // Forced breaks lie outside the range: only objects and controls stop it.
    const int32_t j = PlainEnd(i, limit, false);
    SelectRun(canvas, run, selected);
    const int32_t candidate = j - i;
    int32_t extent = 0;
    const int k = room < 0 ? 0 : canvas.TextFit(buff_.data() + i, candidate, static_cast<int32_t>(room), extent);
    w += extent;
    i += k;
    if (k < candidate) break;  // the run did not fit completely
  }
  used = Clamp32(w);
  return i - start;
}

int32_t TSection::FitPlain(ICanvas& canvas, int32_t start, int32_t end, int32_t width, int32_t& used,
                           TFontId& selected) {
  // As the general fitting, with one run and nothing but text in range.
  // The run was brought up to date when breaking began.
  TFontObj* run = plainRun_;
  if (run->CanvasFont() != selected) {
    canvas.SelectFont(run->CanvasFont());
    selected = run->CanvasFont();
  }
  const int32_t widest = run->tmMaxCharWidth;
  int64_t w = 0;
  int32_t i = start, piece = 0;
  while (i < end) {
    const int64_t room = width - w;
    if (piece == 0) {
      // Lines mostly have the same room: the first piece is remembered.
      if (room != plainRoom_) {
        plainRoom_ = room;
        plainPiece_ = FirstFitPiece(room, widest);
      }
      piece = plainPiece_;
    }
    const int32_t limit =
        static_cast<int32_t>(std::min<int64_t>({end, i + std::max<int64_t>(room, 0) + 1, int64_t(i) + piece}));
    piece = piece < (1 << 20) ? piece * 2 : piece;
    const int32_t candidate = limit - i;
    int32_t extent = 0;
    const int k = room < 0 ? 0 : canvas.TextFit(buff_.data() + i, candidate, static_cast<int32_t>(room), extent);
    w += extent;
    i += k;
    if (k < candidate) break;
  }
  used = Clamp32(w);
  return i - start;
}

int32_t TSection::PreformattedWrap(int32_t start, int32_t fitEnd) const {
  const int32_t n = static_cast<int32_t>(buff_.size());
  // Blanks that follow what fits end the line with it: they print as nothing.
  if (fitEnd < n && buff_[size_t(fitEnd)] == ' ') return SwallowBlanks(fitEnd);
  // Else after the last blank that follows some text of the line (breaking
  // after the indentation alone would gain nothing), blanks kept as they are.
  int32_t text = start;
  while (text < fitEnd && buff_[size_t(text)] == ' ') ++text;
  for (int32_t j = fitEnd - 1; j > text; --j)
    if (buff_[size_t(j)] == ' ') return j + 1;
  // One word wider than the room: cut where the room ends, one character
  // at least.
  return std::max(fitEnd, start + 1);
}

int32_t TSection::ClearAddOn(IndentManagerBasic& indents, int32_t y) const {
  if (!ClearAttr) return 0;
  int32_t cl = 0, cr = 0;
  indents.ClearBelowIndents(cl, cr);
  const int32_t v = ClearAttr == 1 ? cl : ClearAttr == 2 ? cr : std::max(cl, cr);
  return v > 0 ? std::max(0, v - y - 1) : 0;
}

void TSection::FinishLine(ICanvas& canvas, LineRec& line, IndentManagerBasic& indents, bool first, bool last,
                          int32_t indentPx, int32_t x, const std::vector<TFloatingObj*>& floats, int32_t fitStart,
                          int32_t fitEnd, int32_t fitWidth) {
  const int32_t n = static_cast<int32_t>(buff_.size());
  const int32_t end = std::min(n, line.Start + line.Ln);
  // The tallest run of the line gives its text height.
  int32_t ht = 0, desc = 0;
  if (plainRun_) {
    ht = std::max(ht, plainRun_->FontHeight);
    desc = std::max(desc, plainRun_->Descent);
  }
  for (int32_t p = line.Start; !plainRun_ && p < std::max(end, line.Start + 1);) {
    TFontObj* run = Fonts.FontObjAt(p);
    if (!run) break;
    run->Update(canvas);
    ht = std::max(ht, run->FontHeight);
    desc = std::max(desc, run->Descent);
    p += std::max(1, Fonts.CountAt(p, n));
  }
  line.LineHt = ht;
  line.Descent = desc;
  if (LineHeightPx >= 0) {
    const int32_t lead = LineHeightPx - ht;
    line.SpaceBefore = lead / 2;
    line.SpaceAfter = lead - lead / 2;
  }
  // What is drawn: the line less the blanks and forced break it ends with.
  int32_t vis = end;
  while (vis > line.Start && (buff_[size_t(vis - 1)] == ' ' || buff_[size_t(vis - 1)] == BreakChar)) --vis;
  // Lines without objects skip the object passes.
  const bool objects =
      !plainRun_ && (Images.ImageCountAt(line.Start) < vis - line.Start || FormControls.Count() > 0);
  for (int32_t p = line.Start; objects && p < vis; ++p) {
    int32_t h = 0, align = ABottom;
    if (buff_[size_t(p)] == ControlChar) {
      const TFormControlObj* fc = FormControls.FindControl(p);
      if (!fc) continue;
      h = fc->FullHeight();
      align = fc->VAlign;
    } else if (buff_[size_t(p)] == ImageChar) {
      const TFloatingObj* o = Images.FindImage(p);
      if (!o || o->Floating()) continue;
      h = o->FullHeight();
      align = o->VAlign;
    } else {
      continue;
    }
    switch (align) {
      case ATop: line.SpaceAfter = std::max(line.SpaceAfter, h - ht); break;
      case AMiddle:
        line.SpaceBefore = std::max(line.SpaceBefore, (h - ht + 1) / 2);
        line.SpaceAfter = std::max(line.SpaceAfter, (h - ht) / 2);
        break;
      default: line.SpaceBefore = std::max(line.SpaceBefore, h - (ht - desc)); break;
    }
  }
  // Text widths add up, so a line fitted over fitStart..fitEnd needs only
  // what lies past its drawn part (a blank, the start of a word) measured.
  // Before fitStart there are only floats, which take no width.
  const int32_t width = fitEnd >= vis && vis >= fitStart && fitStart >= line.Start
                            ? std::max(0, fitWidth - MeasureRange(canvas, vis, fitEnd - vis))
                            : MeasureRange(canvas, line.Start, vis - line.Start);
  const int32_t left = indents.LeftEdgeAt(line.Top), right = indents.RightEdgeAt(line.Top);
  const int32_t ind = first ? indentPx : 0;
  int32_t lx = left + ind;
  line.Spaces = line.Extra = 0;
  switch (Justify) {
    case 2: lx = Clamp32((int64_t(left) + right - width) / 2); break;
    case 3: lx = right - width; break;
    case 4:
      if (!last) {
        int32_t spaces = 0;
        for (int32_t p = line.Start; p < vis; ++p) spaces += buff_[size_t(p)] == ' ';
        const int32_t extra = right - left - ind - width;
        if (spaces > 0 && extra > 0) {
          line.Spaces = spaces;
          line.Extra = extra;
        }
      }
      break;
    default: break;
  }
  line.LineIndent = lx - x;
  line.DrawWidth = right - left;
  line.Width = width;
  // Inline objects take their places on the line.
  int32_t blanks = 0;
  int32_t measuredTo = line.Start, measured = 0;
  // The width from the line start to an object: what was measured up to the
  // previous one and on from it (a text stretch ends at every object).
  auto widthTo = [&](int32_t p) {
    measured = Clamp32(int64_t(measured) + MeasureRange(canvas, measuredTo, p - measuredTo));
    measuredTo = p;
    return measured;
  };
  for (int32_t p = line.Start; objects && p < vis; ++p) {
    const char16_t c = buff_[size_t(p)];
    if (c == ' ') ++blanks;
    if (c == ControlChar) {
      if (TFormControlObj* fc = FormControls.FindControl(p)) {
        const int32_t before = widthTo(p) + ExtraShare(line, 0, blanks);
        fc->DrawXX = line.LineIndent + before + fc->HSpaceL;
        fc->YValue = line.Top;
        const int32_t textTop = line.Top + line.SpaceBefore;
        switch (fc->VAlign) {
          case ATop: fc->DrawYY = textTop + fc->VSpaceT; break;
          case AMiddle: fc->DrawYY = textTop + (ht - fc->FullHeight()) / 2 + fc->VSpaceT; break;
          default: fc->DrawYY = line.Baseline() - fc->FullHeight() + fc->VSpaceT; break;
        }
      }
      continue;
    }
    if (c != ImageChar) continue;
    TFloatingObj* o = Images.FindImage(p);
    if (!o || o->Floating()) continue;
    const int32_t before = widthTo(p) + ExtraShare(line, 0, blanks);
    o->DrawXX = line.LineIndent + before + o->HSpaceL;
    const int32_t h = o->FullHeight();
    const int32_t textTop = line.Top + line.SpaceBefore;
    switch (o->VAlign) {
      case ATop: o->DrawYY = textTop + o->VSpaceT; break;
      case AMiddle: o->DrawYY = textTop + (ht - h) / 2 + o->VSpaceT; break;
      default: o->DrawYY = line.Baseline() - h + o->VSpaceT; break;
    }
  }
  line.DrawBot = line.Top + line.Height();
  for (const TFloatingObj* f : floats)
    line.DrawBot = std::max(line.DrawBot, f->DrawYY + f->ImageHeight + f->VSpaceB);
}

int32_t TSection::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                         IndentManagerBasic& indents, int32_t availableWidth, int32_t, int32_t, int32_t) {
  YValue = ContentTop = DrawTop = y;
  StartCurs = cursor;
  Lines.clear();
  layoutX_ = x;
  const int32_t n = static_cast<int32_t>(buff_.size());
  Len = n;
  const int32_t addOn = ClearAddOn(indents, y);
  if (n == 0) {
    SectionHeight = addOn;
    if (Preformatted() && Fonts.Count() > 0)
      SectionHeight += static_cast<int32_t>(std::clamp(Fonts[0]->TheFont.Size, 0.0, 1000.0));
    DrawHeight = SectionHeight;
    ContentBot = DrawBot = y + SectionHeight;
    maxWidth = 0;
    return SectionHeight;
  }
  const int32_t indentPx =
      TextIndentPercent > 0 ? Clamp32(int64_t(std::max(0, availableWidth)) * std::min(90, TextIndentPercent) / 100)
                            : TextIndent;
  int64_t mw = int64_t(indents.RightEdgeAt(y)) - x;
  for (int i = 0; i < Images.Count(); ++i) {
    TFloatingObj* o = Images[i];
    const TFontObj* run = Fonts.FontObjAt(o->Pos);
    o->Measure(canvas, availableWidth, run && run->IsLink() ? run : nullptr);
    mw = std::max<int64_t>(mw, o->FullWidth());
  }
  for (int i = 0; i < FormControls.Count(); ++i) mw = std::max<int64_t>(mw, FormControls[i]->FullWidth());
  TFloatPlacer floats(*this, indents, x);
  int32_t yy = y, lowest = y, cur = 0, nextBreak = -1;
  bool first = true;
  auto emptyLine = [&](int32_t height) {
    LineRec e;
    e.Start = cur;
    e.Top = yy;
    e.LineHt = height;
    e.LineIndent = 0;
    e.DrawBot = yy + height;
    Lines.push_back(e);
    yy += height;
  };
  if (addOn > 0) emptyLine(addOn);
  struct TBreaking {
    TSection& s;
    explicit TBreaking(TSection& section) : s(section) {
      s.inBreaking_ = true;
      s.breakingFont_ = 0;
    }
    ~TBreaking() { End(); }
    void End() {
      s.inBreaking_ = false;
      s.plainRun_ = nullptr;
    }
  } breaking(*this);
  const bool preformatted = Preformatted();
  PlainEnd(0, 0, true);  // the stops, made once
  if (!preformatted && stops_.empty() && Fonts.Count() == 1 && Fonts[0]->Pos <= 0 && Images.Count() == 0 &&
      FormControls.Count() == 0) {
    plainRun_ = Fonts[0];
    plainRun_->Update(canvas);
    plainRoom_ = INT64_MIN;  // no room comes out as that
  }
  std::vector<TFloatingObj*> lineFloats;
  while (cur < n) {
    // Floats at the start of the line are placed at once.
    int32_t s = cur;
    if (!floats.AtLineStart(cur, yy, s, lineFloats)) {
      emptyLine(indents.NextIndentEnd(yy) - yy);
      continue;
    }
    if (nextBreak < s) nextBreak = NextBreakChar(s);
    const int32_t end = nextBreak;
    const int32_t left = indents.LeftEdgeAt(yy), right = indents.RightEdgeAt(yy);
    const int32_t width = right - left - (first ? indentPx : 0);
    int32_t lineEnd = 0;
    int32_t knownEnd = -1, knownWidth = 0;  // what fitting measured
    if (preformatted) {
      // A line wraps only in a print copy, and only when wider than its
      // room; beside a float the text goes below it instead.
      if (s < end && floats.Below(yy) && lineFloats.empty()) {
        emptyLine(indents.NextIndentEnd(yy) - yy);
        continue;
      }
      lineEnd = end < n ? end + 1 : end;
      if (Document && Document->WrapPreformatted && s < end) {
        int32_t used = 0;
        const int32_t fit = FitCount(canvas, s, end, std::max(0, width), used);
        if (fit < end - s) lineEnd = std::max(std::min(PreformattedWrap(s, s + fit), end), s + 1);
        if (lineEnd == end && end < n) ++lineEnd;  // the forced break goes with the line
        mw = std::max<int64_t>(mw, int64_t(MeasureRange(canvas, s, std::min(lineEnd, end) - s)) + left - x);
      } else {
        mw = std::max<int64_t>(mw, int64_t(MeasureRange(canvas, s, end - s)) + left - x);
      }
    } else {
      int32_t used = 0;
      // More text than the room in a plain paragraph: no quick answer to try.
      int32_t fit = plainRun_ && int64_t(end) - s > std::max(0, width)
                        ? FitPlain(canvas, s, end, width, used, breakingFont_)
                        : FitCount(canvas, s, end, width, used);
      if (fit == 0 && s < end) {
        if (floats.Below(yy)) {
          emptyLine(indents.NextIndentEnd(yy) - yy);
          continue;
        }
        fit = 1;
        used = -1;  // one character taken whatever its width
      }
      const int32_t fitEnd = s + fit;
      // Fitting counts a float met in the line as taking room; the line's
      // width does not: such lines are measured again.
      if (used >= 0 && Images.ImageCountAt(s) >= fitEnd - s) {
        knownEnd = fitEnd;
        knownWidth = used;
      }
      if (fitEnd >= end) {
        lineEnd = end < n ? end + 1 : n;  // a forced break ends the line after it
      } else {
        const int32_t last = fitEnd - 1;
        const char16_t lc = buff_[size_t(last)], nc = buff_[size_t(fitEnd)];
        const bool lastMayBreak = brk_[size_t(last)] == 'y';
        if (IsPlaceholder(lc) || (lc == ' ' && lastMayBreak)) {
          lineEnd = SwallowBlanks(fitEnd);
        } else if (nc == ' ' && lastMayBreak) {
          lineEnd = SwallowBlanks(fitEnd);
        } else if (IsPlaceholder(nc) && lastMayBreak) {
          lineEnd = fitEnd;
        } else {
          int32_t j = last;
          for (; j >= s; --j) {
            const char16_t c = buff_[size_t(j)];
            if (brk_[size_t(j)] == 'w') break;
            if (brk_[size_t(j)] == 'y' && (IsPlaceholder(c) || c == ' ' || c == '-' || c == '?' || c >= 0x3000))
              break;
          }
          if (j >= s) {
            lineEnd = SwallowBlanks(j + 1);
          } else if (floats.Below(yy)) {
            emptyLine(indents.NextIndentEnd(yy) - yy);
            continue;
          } else {
            // Overlong: on to the next break point, whatever the width.
            int32_t k = last;
            // Characters that may not break (NOBR) are passed over.
            for (; k < end; ++k) {
              const char16_t c = buff_[size_t(k)];
              if (brk_[size_t(k)] == 'w') break;
              if (brk_[size_t(k)] != 'n' && (c == '-' || c == '?' || c >= 0x3000)) break;
              if (k + 1 < n) {
                const char16_t d = buff_[size_t(k + 1)];
                if (d == BreakChar) break;
                if (brk_[size_t(k + 1)] != 'n' && (IsPlaceholder(d) || d == ' ')) break;
              }
            }
            lineEnd = SwallowBlanks(std::min(end, k + 1));
            if (lineEnd < n && buff_[size_t(lineEnd)] == BreakChar) ++lineEnd;
            mw = std::max<int64_t>(mw, int64_t(MeasureRange(canvas, s, lineEnd - s)) + left - x);
          }
        }
      }
      // Floats met inside the line are placed beside it.
      floats.InLine(s, lineEnd, yy, lineFloats);
    }
    lineEnd = std::clamp(lineEnd, cur + 1, n);
    LineRec& line = Lines.emplace_back();
    line.Start = cur;
    line.Ln = lineEnd - cur;
    line.Top = yy;
    FinishLine(canvas, line, indents, first, lineEnd >= n, indentPx, x, lineFloats, s, knownEnd, knownWidth);
    yy = Clamp32(int64_t(yy) + line.Height());
    lowest = std::max(lowest, line.DrawBot);
    cur = lineEnd;
    first = false;
  }
  breaking.End();  // the progress report below may paint
  SectionHeight = yy - y;
  cursor += n;
  lineReach_.resize(Lines.size());
  for (size_t i = 0; i < Lines.size(); ++i) {
    const int32_t r = std::max(Lines[i].DrawBot, Lines[i].Top + Lines[i].Height());
    lineReach_[i] = i ? std::max(lineReach_[i - 1], r) : r;
  }
  if (Document && Document->ListItemBaseline) {
    for (const LineRec& l : Lines)
      if (l.Ln > 0) {
        *Document->ListItemBaseline = l.Baseline();
        Document->ListItemBaseline = nullptr;
        break;
      }
  }
  DrawHeight = std::max(SectionHeight, lowest - y);
  ContentBot = y + SectionHeight;
  DrawBot = y + DrawHeight;
  maxWidth = Clamp32(mw);
  if (Document && !Document->PrintCopy && Ordinal > 0 && Ordinal % 50 == 0 &&
      reportedAt_ != Document->LayoutCount) {
    reportedAt_ = Document->LayoutCount;
    if (Document->OnProgress) Document->OnProgress();
  }
  return SectionHeight;
}

// ---- painting ----

int32_t TSection::Paint(ICanvas& canvas, const TRect& clip, int32_t, int32_t x, int32_t, IndentManagerBasic&) {
  const int32_t result = YValue + SectionHeight;
  if (buff_.empty() || Lines.empty() || !Document) return result;
  const int32_t off = Document->YOff;
  if (DrawBot - off < clip.Top || DrawTop - off > clip.Bottom) return result;
  const bool printing = canvas.IsPrinting();
  const bool selecting = !Document->PrintCopy && Document->SelE > Document->SelB;
  const int32_t n = static_cast<int32_t>(buff_.size());
  size_t firstLine = 0;
  if (lineReach_.size() == Lines.size())
    firstLine = size_t(std::lower_bound(lineReach_.begin(), lineReach_.end(), int64_t(clip.Top) + off) - lineReach_.begin());
  for (size_t li = firstLine; li < Lines.size(); ++li) {
    const LineRec& line = Lines[li];
    if (line.Top - off > clip.Bottom) break;
    if (std::max(line.DrawBot, line.Top + line.Height()) - off < clip.Top) continue;
    // A line that ended on an earlier page is not printed again.
    if (printing && int64_t(line.Top) + line.Height() - off <= clip.Top) continue;
    if (line.Ln == 0) continue;
    if (printing && line.Top + line.Height() > Document->PageBottom) {
      if (line.Height() < Document->PageHeight && !Document->PageBreakFound) {
        Document->PageBottom = line.Top;
        Document->PageBreakFound = true;
        break;
      }
    }
    const int32_t end = std::min(n, line.Start + line.Ln);
    int32_t vis = end;
    while (vis > line.Start && (buff_[size_t(vis - 1)] == ' ' || buff_[size_t(vis - 1)] == BreakChar)) --vis;
    int32_t xx = x + line.LineIndent;
    const int32_t base = line.Baseline() - off;
    int32_t blanksSeen = 0;
    TFontId selected = 0;
    TColor lastColor = clNone, lastBack = 0xFFFFFFFF;
    int32_t i = line.Start;
    while (i < vis) {
      const char16_t c = buff_[size_t(i)];
      if (c == ImageChar) {
        if (TFloatingObj* o = Images.FindImage(i)) {
          if (o->Floating()) {
            Document->DrawList.push_back({o, x + o->DrawXX, o->DrawYY - off});
          } else {
            o->Draw(canvas, x + o->DrawXX, o->DrawYY - off);
            // An image button's picture: its focus button sits at the
            // picture's corner, and a focus frame goes round the picture.
            if (o->Pos > 0 && buff_[size_t(o->Pos - 1)] == ControlChar)
              if (auto* button = dynamic_cast<TImageFormControlObj*>(FormControls.FindControl(o->Pos - 1));
                  button && button->MyImage == o) {
                const int32_t px = x + o->DrawXX, py = o->DrawYY - off;
                if (button->TheControl && !printing) button->Draw(canvas, px, py);
                if (button->Active && !printing)
                  canvas.DrawFocusRect(TRect{px - 1, py - 1, px + o->ImageWidth + 1, py + o->ImageHeight + 1});
              }
            xx += o->FullWidth();
          }
        }
        ++i;
        continue;
      }
      if (c == ControlChar) {
        if (TFormControlObj* fc = FormControls.FindControl(i)) {
          fc->Draw(canvas, x + fc->DrawXX, fc->DrawYY - off);
          xx += fc->FullWidth();
        }
        ++i;
        continue;
      }
      if (c == BreakChar) {
        ++i;
        continue;
      }
      TFontObj* run = Fonts.FontObjAt(i);
      int32_t j = std::min(vis, i + std::max(1, Fonts.CountAt(i, n)));
      const bool sel = selecting && StartCurs + i >= Document->SelB && StartCurs + i < Document->SelE;
      for (int32_t k = i; k < j; ++k) {
        const char16_t d = buff_[size_t(k)];
        if (d == ImageChar || d == ControlChar || d == BreakChar) {
          j = k;
          break;
        }
        if (selecting && k > i && (StartCurs + k == Document->SelB || StartCurs + k == Document->SelE)) {
          j = k;
          break;
        }
      }
      int32_t blanks = 0;
      for (int32_t k = i; k < j; ++k) blanks += buff_[size_t(k)] == ' ';
      TColor color = 0, runBack = clNone;
      int32_t y = base;
      SelectRun(canvas, run, selected);
      if (run) {
        color = ResolveColor(canvas, run->TheFont.Color);
        if (run->BkColor != clNone && (!canvas.IsPrinting() || Document->PrintBackground))
          runBack = ResolveColor(canvas, run->BkColor);
        if (run->VAlign == ASub) y += run->Descent / 2 + 1;
        else if (run->VAlign == ASuper) y -= run->FontHeight / 3;
      }
      color = PrintColor(canvas, color);
      // Selected text is inverted: the run's background (or the inverted
      // text colour) on the text colour.
      const TColor text = sel ? (runBack != clNone ? runBack : color ^ 0x00FFFFFFu) : color;
      const TColor back = sel ? color : runBack;
      if (back != lastBack) {
        canvas.SetTextBackground(back);
        lastBack = back;
      }
      if (text != lastColor) {
        canvas.SetTextColor(text);
        lastColor = text;
      }
      const int32_t extra = ExtraShare(line, blanksSeen, blanks);
      xx = canvas.TextOutBaseline(xx, y, buff_.data() + i, j - i, extra, extra ? blanks : 0);
      blanksSeen += blanks;
      i = j;
    }
  }
  return result;
}

// ---- hit tests and cursor positions ----

const LineRec* TSection::LineAtY(int32_t y) const {
  if (Lines.empty() || y < ContentTop || y >= std::max(ContentBot, ContentTop + 1)) return nullptr;
  auto it = std::upper_bound(Lines.begin(), Lines.end(), y, [](int32_t v, const LineRec& l) { return v < l.Top; });
  if (it == Lines.begin()) return &Lines.front();
  return &*(it - 1);
}

// The x offset of a character within its line (count characters from the
// line's start), with the justification in force.
int32_t TSection::XInLine(ICanvas& canvas, const LineRec& line, int32_t count) {
  int32_t blanks = 0;
  for (int32_t p = line.Start; p < line.Start + count && p < int32_t(buff_.size()); ++p)
    blanks += buff_[size_t(p)] == ' ';
  return MeasureRange(canvas, line.Start, count) + ExtraShare(line, 0, std::min(blanks, line.Spaces));
}

bool TSection::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  object = Images.PtInObject(x - layoutX_, y);
  return object != nullptr;
}

bool TSection::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  if (TFloatingObj* o = Images.PtInObject(x - layoutX_, y)) {
    hit.Object = o;
    if (Document) Document->HoverObject = o;
    if (!o->Title.empty()) {
      hit.Title = o->Title;
      hit.TitleFound = true;
    }
    if (auto* img = dynamic_cast<TImageObj*>(o)) {
      const int32_t ix = x - layoutX_ - img->DrawXX, iy = y - img->DrawYY;
      // An image button: its control and the point inside the picture.
      if (img->Pos > 0 && buff_[size_t(img->Pos - 1)] == ControlChar)
        if (auto* button = dynamic_cast<TImageFormControlObj*>(FormControls.FindControl(img->Pos - 1));
            button && button->MyImage == img) {
          hit.FormControl = button;
          hit.ObjectX = ix;
          hit.ObjectY = iy;
          return true;
        }
      if (!img->MapName.empty() && Document) {
        if (const TMapItem* map = Document->FindMap(img->MapName)) {
          if (auto u = map->MapUrlAt(ix, iy)) {
            hit.Link = *u;
            hit.LinkFound = true;
          }
          return hit.LinkFound || hit.TitleFound;
        }
      }
      TFontObj* run = Fonts.FontObjAt(img->Pos);
      if (run && run->IsLink()) {
        hit.Link = run->UrlTarget;
        if (img->IsMap) hit.Link.Url += "?" + std::to_string(ix) + "," + std::to_string(iy);
        hit.LinkFound = true;
        if (Document) Document->LinkHover = run;
      }
    }
    return hit.LinkFound || hit.TitleFound;
  }
  const LineRec* line = LineAtY(y);
  if (!line || line->Ln == 0) return false;
  const int32_t lx = layoutX_ + line->LineIndent;
  if (x < lx) return false;
  // The character under x.
  int32_t lo = 0, hi = line->Ln;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (lx + XInLine(canvas, *line, mid) <= x) lo = mid;
    else hi = mid - 1;
  }
  if (lo >= line->Ln) return false;
  const int32_t i = line->Start + lo;
  if (lx + XInLine(canvas, *line, lo + 1) <= x) return false;  // past the text
  TFontObj* run = Fonts.FontObjAt(i);
  if (!run || buff_[size_t(i)] == ImageChar) return false;
  if (run->IsLink()) {
    hit.Link = run->UrlTarget;
    hit.LinkFound = true;
    if (Document) Document->LinkHover = run;
  }
  if (!run->Title.empty()) {
    hit.Title = run->Title;
    hit.TitleFound = true;
  }
  return hit.LinkFound || hit.TitleFound;
}

int32_t TSection::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  const LineRec* line = LineAtY(y);
  if (!line) return -1;
  place.LineHeight = line->Height();
  place.LineTop = line->Top;
  const int32_t lx = layoutX_ + line->LineIndent;
  if (x < lx || line->Ln == 0) {
    place.X = lx;
    return StartCurs + line->Start;
  }
  int32_t lo = 0, hi = line->Ln;  // the characters that fit up to x
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (lx + XInLine(canvas, *line, mid) <= x) lo = mid;
    else hi = mid - 1;
  }
  int32_t k = lo;
  int32_t at = lx + XInLine(canvas, *line, k);
  if (k < line->Ln) {
    const int32_t next = lx + XInLine(canvas, *line, k + 1);
    if (at + (next - at) / 2 < x) {
      ++k;
      at = next;
    }
  }
  place.X = at;
  return StartCurs + line->Start + k;
}

bool TSection::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  const int32_t k = cursor - StartCurs;
  if (k < 0 || k >= Len || Lines.empty()) return false;
  const LineRec* hit = nullptr;
  for (const LineRec& l : Lines)
    if (l.Ln > 0 && k >= l.Start && k < l.Start + l.Ln) {
      hit = &l;
      break;
    }
  if (!hit) return false;
  y = hit->Top;
  x = layoutX_ + hit->LineIndent + XInLine(canvas, *hit, k - hit->Start);
  return true;
}

int32_t TSection::SourcePosOf(int32_t cursor) const {
  const int32_t k = cursor - StartCurs;
  if (k < 0 || k >= Len || index_.empty()) return -1;
  auto it = std::upper_bound(index_.begin(), index_.end(), k, [](int32_t v, const IndexObj& e) { return v < e.Pos; });
  if (it == index_.begin()) return -1;
  --it;
  return it->Index + (k - it->Pos);
}

int32_t TSection::CursorPosOf(int32_t sourcePos, bool backward) const {
  if (index_.empty() || Len == 0) return -1;
  const int32_t firstSource = index_.front().Index;
  const IndexObj& lastEntry = index_.back();
  const int32_t lastSource = lastEntry.Index + (Len - 1 - lastEntry.Pos);
  if (sourcePos < firstSource || sourcePos > lastSource) return -1;
  for (size_t e = 0; e < index_.size(); ++e) {
    const int32_t endPos = e + 1 < index_.size() ? index_[e + 1].Pos : Len;
    const int32_t from = index_[e].Index, to = from + (endPos - index_[e].Pos);  // [from, to)
    if (sourcePos >= from && sourcePos < to) return StartCurs + index_[e].Pos + (sourcePos - from);
    if (e + 1 < index_.size() && sourcePos >= to && sourcePos < index_[e + 1].Index) {
      // In a gap the source left out (a tag): the next character forward,
      // the previous one backward.
      return StartCurs + (backward ? endPos - 1 : index_[e + 1].Pos);
    }
  }
  return StartCurs + Len - 1;
}

namespace {
std::u16string Lowered(const std::u16string& s, ICodePageConverter* cp) {
  std::u16string t = s;
  if (cp) cp->WideLower(t);
  else
    for (char16_t& c : t) c = AsciiLower(c);
  return t;
}
}  // namespace

int32_t TSection::FindForward(int32_t from, const std::u16string& text, bool matchCase) {
  if (text.empty() || Len == 0) return -1;
  const int32_t k = std::max(0, from - StartCurs);
  if (k >= Len) return -1;
  const std::u16string hay = matchCase ? buff_ : Lowered(buff_, Document ? Document->CodePages : nullptr);
  const size_t p = hay.find(text, size_t(k));
  return p == std::u16string::npos ? -1 : StartCurs + static_cast<int32_t>(p);
}

int32_t TSection::FindBackward(int32_t from, const std::u16string& text, bool matchCase) {
  if (text.empty() || Len == 0) return -1;
  const int32_t k = std::min(from - StartCurs, Len);
  if (k <= 0) return -1;
  const std::u16string hay = matchCase ? buff_ : Lowered(buff_, Document ? Document->CodePages : nullptr);
  const size_t p = hay.rfind(text, size_t(k - 1));
  return p == std::u16string::npos ? -1 : StartCurs + static_cast<int32_t>(p);
}

bool TSection::LineTopOf(int32_t cursor, int32_t& top) const {
  const int32_t k = cursor - StartCurs;
  if (k < 0 || k >= Len) return false;
  for (const LineRec& l : Lines)
    if (l.Ln > 0 && k >= l.Start && k < l.Start + l.Ln) {
      top = l.Top;
      return true;
    }
  return false;
}

bool TSection::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  const int32_t k = pos - StartCurs;
  if (k < 0 || k >= Len) return false;
  ch = buff_[size_t(k)];
  object = ch == ImageChar ? Images.FindImage(k) : nullptr;
  return true;
}

void TSection::CopySelection(SelTextCount& out) {
  if (!Document || Len == 0) return;
  const int32_t from = std::max(Document->SelB - StartCurs, 0), to = std::min(Document->SelE - StartCurs, Len);
  if (from >= to) return;
  for (const LineRec& line : Lines) {
    const int32_t a = std::max(from, line.Start), b = std::min(to, line.Start + line.Ln);
    if (a >= b) continue;
    std::u16string part;
    for (int32_t p = a; p < b; ++p) {
      const char16_t c = buff_[size_t(p)];
      if (c == BreakChar) {
        out.AddTextCR(part);
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) out.AddText(part);
  }
  if (Document->SelE >= StartCurs + Len) out.AddTextCR(u"");
}

}  // namespace sievra

