#include "html/Htmlsbs1.h"

#include <algorithm>
#include <numeric>

#include "html/HtmlLimits.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -1000000000LL, 1000000000LL));
}

bool IsPlaceholder(char16_t c) { return c == ImageChar || c == ControlChar; }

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
  if (TFontObj* last = Fonts.Last(); last && last->Pos == here) Fonts.RemoveLast();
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
  object->Pos = static_cast<int32_t>(buff_.size());
  Images.Add(std::move(object));
  AddChar(ImageChar, sourcePos);
}

void TSection::AddControl(std::unique_ptr<TFormControlObj> control, int32_t sourcePos) {
  if (!control || finished_ || int64_t(buff_.size()) + 1 >= MaxTextRunChars) return;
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
  int64_t floatTotal = 0, mn = 0, mx = 0;
  for (int i = 0; i < Images.Count(); ++i) {
    TFloatingObj* o = Images[i];
    if (o->PercentWidth()) continue;
    const TFontObj* run = Fonts.FontObjAt(o->Pos);
    o->Measure(canvas, 0, run && run->IsLink() ? run : nullptr);
    if (o->Floating()) floatTotal += o->FullWidth();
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
  mn = std::max(mn, floatTotal);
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
  for (int32_t p = line.Start; objects && p < vis; ++p) {
    const char16_t c = buff_[size_t(p)];
    if (c == ' ') ++blanks;
    if (c == ControlChar) {
      if (TFormControlObj* fc = FormControls.FindControl(p)) {
        const int32_t before = MeasureRange(canvas, line.Start, p - line.Start) + ExtraShare(line, 0, blanks);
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
    const int32_t before = MeasureRange(canvas, line.Start, p - line.Start) + ExtraShare(line, 0, blanks);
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
  std::vector<char> placed(size_t(Images.Count()), 0);
  auto indexOf = [&](const TFloatingObj* o) {
    for (int i = 0; i < Images.Count(); ++i)
      if (Images[i] == o) return i;
    return -1;
  };
  auto floatBelow = [&](int32_t at) { return indents.NextIndentEnd(at) > at; };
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
    lineFloats.clear();
    bool retry = false;
    while (s < n && buff_[size_t(s)] == ImageChar) {
      TFloatingObj* o = Images.FindImage(s);
      if (!o || !o->Floating()) break;
      const int idx = indexOf(o);
      if (idx >= 0 && !placed[size_t(idx)]) {
        const int32_t room = indents.RightEdgeAt(yy) - indents.LeftEdgeAt(yy);
        if (o->FullWidth() > room && floatBelow(yy)) {
          retry = true;
          break;
        }
        PlaceFloat(indents, x, yy, *o);
        placed[size_t(idx)] = 1;
        lineFloats.push_back(o);
      }
      ++s;
    }
    if (retry) {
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
      if (s < end && floatBelow(yy) && lineFloats.empty()) {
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
        if (floatBelow(yy)) {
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
          } else if (floatBelow(yy)) {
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
      const bool objects = Images.ImageCountAt(s) < lineEnd - s;
      for (int32_t p = s; objects && p < lineEnd; ++p) {
        if (buff_[size_t(p)] != ImageChar) continue;
        TFloatingObj* o = Images.FindImage(p);
        const int idx = o ? indexOf(o) : -1;
        if (idx < 0 || !o->Floating() || placed[size_t(idx)]) continue;
        PlaceFloat(indents, x, yy, *o);
        placed[size_t(idx)] = 1;
        lineFloats.push_back(o);
      }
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

namespace sievra {

namespace {

// A resolved length: not given is 0, auto stays auto.
int32_t Px(const TProperties& p, int index, int32_t width, int ppi, bool* para = nullptr) {
  const int32_t v = p.LengthPx(index, width, IntNull, ppi, para);
  return v == IntNull ? 0 : v;
}

int32_t BorderPx(const TProperties& p, int index, int ppi) {
  const int32_t v = p.BorderWidthPx(index, ppi);
  return v == IntNull || v == AutoParagraph ? 0 : std::max(0, v);
}

int32_t Add64(int64_t a, int64_t b) { return Clamp32(a + b); }

}  // namespace

// ---- cells ----

TCellBasic::~TCellBasic() {
  // Children go from the last, as they were made.
  while (!Items.empty()) Items.pop_back();
}

bool TCellBasic::Add(std::unique_ptr<TSectionBase> item) {
  if (!item) return false;
  if (auto* s = dynamic_cast<TSection*>(item.get())) {
    s->FinishSection();
    if (s->Droppable()) return false;  // its runs leave the link list as it goes
  }
  if (auto* b = dynamic_cast<TBlock*>(item.get())) {
    if (b->MyCell.Depth > MaxBlockDepth) return false;
    b->CollapseMargins(*this);
  }
  if (auto* t = dynamic_cast<ThtmlTable*>(item.get()))
    if (t->Depth > MaxBlockDepth || t->TableLevel > MaxTableDepth) return false;
  if (Document) {
    if (Document->ItemCount >= MaxDocumentItems) return false;
    ++Document->ItemCount;
  }
  Items.push_back(std::move(item));
  return true;
}

void TCellBasic::CloneItems(const TCellBasic& source, TLayoutDocument* document) {
  Items.reserve(source.Items.size());
  for (const auto& item : source.Items) Items.push_back(item->CreateClone(document));
  StartY = source.StartY;
  StartCurs = source.StartCurs;
  Len = source.Len;
  CellHeight = source.CellHeight;
  tcContentBot = source.tcContentBot;
  tcDrawTop = source.tcDrawTop;
  tcDrawBot = source.tcDrawBot;
}

int32_t TCellBasic::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                             int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) {
  StartY = y;
  StartCurs = cursor;
  int64_t h = 0;
  maxWidth = 0;
  for (auto& item : Items) {
    int32_t mw = 0;
    // Positioned boxes are placed from the cell's own origin.
    h += item->Layout(canvas, x, Clamp32(int64_t(y) + h), cursor, mw, indents, width, availableHeight, x, y);
    maxWidth = std::max(maxWidth, mw);
  }
  Len = cursor - StartCurs;
  CellHeight = Clamp32(h);
  tcContentBot = Add64(y, h);
  tcDrawTop = y;
  tcDrawBot = tcContentBot;
  for (auto& item : Items) tcDrawBot = std::max(tcDrawBot, item->DrawBot);
  IndexReach();
  return CellHeight;
}

void TCellBasic::IndexReach() {
  const size_t n = Items.size();
  ReachBelow.resize(n);
  ReachAbove.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const TSectionBase& item = *Items[i];
    int32_t bot = std::max({item.DrawBot, item.ContentBot, Add64(item.YValue, item.DrawHeight)});
    ReachBelow[i] = i ? std::max(ReachBelow[i - 1], bot) : bot;
  }
  for (size_t i = n; i-- > 0;) {
    const TSectionBase& item = *Items[i];
    int32_t top = std::min({item.DrawTop, item.YValue, item.ContentTop});
    if (const auto* b = dynamic_cast<const TBlock*>(&item)) top = std::min(top, b->MyRect.Top);
    ReachAbove[i] = i + 1 < n ? std::min(ReachAbove[i + 1], top) : top;
  }
}

void TCellBasic::MinMaxWidth(ICanvas& canvas, int32_t& min, int32_t& max) {
  min = max = 0;
  for (auto& item : Items) {
    int32_t a = 0, b = 0;
    item->WidthRange(canvas, a, b);
    min = std::max(min, a);
    max = std::max(max, b);
  }
}

int32_t TCellBasic::DoPaint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                            IndentManagerBasic& indents) {
  int32_t yy = y;
  size_t first = 0, last = Items.size();
  // Only the items that can meet the clip (document coordinates). A printed
  // page's clip is the page, and no page-break rule looks past it.
  if (Document && ReachBelow.size() == Items.size() && ReachAbove.size() == Items.size()) {
    const int64_t top = int64_t(clip.Top) + Document->YOff, bottom = int64_t(clip.Bottom) + Document->YOff;
    first = size_t(std::lower_bound(ReachBelow.begin(), ReachBelow.end(), top) - ReachBelow.begin());
    last = size_t(std::upper_bound(ReachAbove.begin(), ReachAbove.end(), bottom) - ReachAbove.begin());
    if (first < Items.size()) yy = Items[first]->YValue;
  }
  for (size_t i = first; i < last && i < Items.size(); ++i) yy = Items[i]->Paint(canvas, clip, clipWidth, x, yy, indents);
  return yy;
}

bool TCellBasic::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  for (auto& item : Items)
    if (y >= item->DrawTop && y < std::max(item->DrawBot, item->DrawTop + 1) && item->HitLink(canvas, x, y, hit))
      return true;
  return false;
}

bool TCellBasic::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  for (auto& item : Items)
    if (y >= item->DrawTop && y < item->DrawBot && item->HitObject(x, y, object)) return true;
  return false;
}

int32_t TCellBasic::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  for (auto& item : Items)
    if (const int32_t c = item->CursorAt(canvas, x, y, place); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::FindForward(int32_t from, const std::u16string& text, bool matchCase) {
  for (auto& item : Items)
    if (const int32_t c = item->FindForward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::FindBackward(int32_t from, const std::u16string& text, bool matchCase) {
  for (size_t i = Items.size(); i-- > 0;)
    if (const int32_t c = Items[i]->FindBackward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::SourcePosOf(int32_t cursor) const {
  for (const auto& item : Items)
    if (const int32_t c = item->SourcePosOf(cursor); c >= 0) return c;
  return -1;
}

int32_t TCellBasic::CursorPosOf(int32_t sourcePos, bool backward) const {
  if (backward) {
    for (size_t i = Items.size(); i-- > 0;)
      if (const int32_t c = Items[i]->CursorPosOf(sourcePos, true); c >= 0) return c;
    return -1;
  }
  for (const auto& item : Items)
    if (const int32_t c = item->CursorPosOf(sourcePos, false); c >= 0) return c;
  return -1;
}

bool TCellBasic::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  for (auto& item : Items)
    if (item->PointOfCursor(canvas, cursor, x, y)) return true;
  return false;
}

bool TCellBasic::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  if (pos < StartCurs || pos >= StartCurs + Len) return false;
  for (const auto& item : Items)
    if (item->CharAt(pos, ch, object)) return true;
  return false;
}

void TCellBasic::CopySelection(SelTextCount& out) {
  if (!Document) return;
  for (auto& item : Items) {
    if (item->StartCurs >= Document->SelE) break;
    if (item->StartCurs + item->Len >= Document->SelB) item->CopySelection(out);
  }
}

bool TCellBasic::LineTopOf(int32_t cursor, int32_t& top) const {
  for (const auto& item : Items)
    if (item->LineTopOf(cursor, top)) return true;
  return false;
}

int32_t TCell::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                        int32_t& cursor, int32_t& maxWidth, IndentManagerBasic&) {
  Indents.ResetIndents(x, x + width);
  Indents.CurrentID = this;
  Indents.AddLeftIndent(y, 0);
  Indents.AddRightIndent(y, width);
  const int32_t h = TCellBasic::DoLayout(canvas, x, y, width, availableHeight, cursor, maxWidth, Indents);
  const int32_t lowest = Indents.LowestIndentBottom();
  CellHeight = std::max(h, lowest - y);
  tcDrawBot = std::max(tcDrawBot, lowest);
  return CellHeight;
}

int32_t TBlockCell::DoLayout(ICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t availableHeight,
                             int32_t& cursor, int32_t& maxWidth, IndentManagerBasic& indents) {
  TCellBasic::DoLayout(canvas, x, y, width, availableHeight, cursor, maxWidth, indents);
  // Absolutely positioned boxes add nothing to the cell's content.
  tcContentBot = y;
  tcDrawTop = 990000;
  tcDrawBot = y;
  for (auto& item : Items) {
    const auto* b = dynamic_cast<const TBlock*>(item.get());
    if (!b || b->Positioning != 1) tcContentBot = std::max(tcContentBot, item->ContentBot);
    tcDrawTop = std::min(tcDrawTop, item->DrawTop);
    tcDrawBot = std::max(tcDrawBot, item->DrawBot);
  }
  CellHeight = tcContentBot - y;
  return CellHeight;
}

// ---- blocks ----

TBlock::TBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth)
    : TSectionBase(document), MyCell(document, depth, tagClass.substr(0, tagClass.find('.'))), Props(props),
      TagClass(tagClass) {
  const int ppi = document ? document->PixelsPerInch : 96;
  MarginT = Px(Props, Prop::MarginTop, 0, ppi, &MarginTDefault);
  MarginB = Px(Props, Prop::MarginBottom, 0, ppi, &MarginBDefault);
  if (MarginT == AutoParagraph) MarginT = 0;
  if (MarginB == AutoParagraph) MarginB = 0;
  BkColor = Props.ColorValue(Prop::BackgroundColor);
  BorderColor = Props.ColorValue(Prop::BorderColor);
  TextColor = Props.ColorValue(Prop::Color);
  if (TextColor == clNone) TextColor = 0;
  FloatLR = Props.FloatValue();
  ClearAttr = Props.ClearValue();
  Positioning = Props.PositionValue();
  Hidden = Props.IsHidden();
  DisplayNone = Props.DisplayNone();
  HasBorderStyle = Props.HasBorderStyle();
  PageBreakBefore = Props.PageBreakBeforeValue();
  PageBreakAfter = Props.PageBreakAfterValue();
  PageBreakInsideAvoid = Props.PageBreakInsideAvoid();
  Title = Props.PropTitle;
  BkImageName = BackgroundImageName(Props.StringValue(Prop::BackgroundImage));
  BkSpec = ParseBackgroundSpec(Props.StringValue(Prop::BackgroundPosition), Props.StringValue(Prop::BackgroundRepeat));
  const std::string z = Props.StringValue(Prop::ZIndex);
  if (const int32_t* zi = std::get_if<int32_t>(&Props.Props[Prop::ZIndex])) ZIndex = *zi;
  else if (!z.empty()) ZIndex = std::atoi(z.c_str());
  if (Positioning == 0) ZIndex = 0;
  // Absolutely positioned boxes lose a default top margin; floats keep theirs.
  if (Positioning == 1 && MarginTDefault) MarginT = 0;
}

TBlock::~TBlock() {
  if (bkLoaded_ && BkTile && Document && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(BkImageName)));
}

void TBlock::LoadBackground() {
  if (bkLoaded_ || BkImageName.empty() || !Document || !Document->ShowImages) return;
  bkLoaded_ = true;
  bool pending = false;
  const TBitmapItem* item = Document->GetImage(BkImageName, pending);
  // An image that cannot be had (or is under 1 x 1) leaves the background out.
  if (item) BkTile = TBackgroundTile::Make(*item, BkSpec);
  if (item && !BkTile && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(BkImageName)));
}

TBlock::TBlock(const TBlock& source, TLayoutDocument* document)
    : TSectionBase(document), MyCell(document, source.MyCell.Depth, source.MyCell.OwnerTag), Props(source.Props),
      TagClass(source.TagClass), Title(source.Title) {
  SectionHeight = source.SectionHeight;
  DrawHeight = source.DrawHeight;
  ZIndex = source.ZIndex;
  MarginT = source.MarginT;
  MarginB = source.MarginB;
  MarginTDefault = source.MarginTDefault;
  MarginBDefault = source.MarginBDefault;
  BkColor = source.BkColor;
  BorderColor = source.BorderColor;
  TextColor = source.TextColor;
  FloatLR = source.FloatLR;
  ClearAttr = source.ClearAttr;
  Positioning = source.Positioning;
  Hidden = source.Hidden;
  DisplayNone = source.DisplayNone;
  HasBorderStyle = source.HasBorderStyle;
  IsListBox = source.IsListBox;
  PageBreakBefore = source.PageBreakBefore;
  PageBreakAfter = source.PageBreakAfter;
  PageBreakInsideAvoid = source.PageBreakInsideAvoid;
  BkImageName = source.BkImageName;
  BkSpec = source.BkSpec;
  MyCell.CloneItems(source.MyCell, document);
}

std::unique_ptr<TSectionBase> TBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBlock(*this, document));
}

void TBlock::CollapseMargins(const TCellBasic& parent) {
  if (FloatLR || Positioning == 1) return;
  TSectionBase* prev = nullptr;
  for (size_t i = parent.Items.size(); i-- > 0;) {
    const auto* b = dynamic_cast<const TBlock*>(parent.Items[i].get());
    if (b && b->Positioning == 1) continue;
    prev = parent.Items[i].get();
    break;
  }
  if (!prev) {
    if (MarginTDefault && parent.OwnerTag != "default" && parent.OwnerTag != "body") {
      MarginT = 0;
      MarginTDefault = false;
    }
    return;
  }
  auto* pb = dynamic_cast<TBlock*>(prev);
  if (!pb) {
    if (MarginTDefault && parent.OwnerTag == "li" && (TagClass.rfind("ul.", 0) == 0 || TagClass.rfind("ol.", 0) == 0)) {
      MarginT = 0;
      MarginTDefault = false;
    }
    return;
  }
  if (pb->FloatLR && pb->IsTableBlock && MarginTDefault) {
    MarginT = 0;
    return;
  }
  const int32_t b = pb->MarginB, t = MarginT;
  int32_t m;
  if (b >= 0 && t >= 0) m = std::max(b, t);
  else if (b < 0 && t < 0) m = std::min(b, t);
  else m = b + t;
  MarginT = m;
  MarginTDefault = false;
  pb->MarginB = 0;
  pb->MarginBDefault = false;
}

bool TBlock::DropTrailingMargin(TCellBasic& cell) {
  for (size_t i = cell.Items.size(); i-- > 0;) {
    auto* b = dynamic_cast<TBlock*>(cell.Items[i].get());
    if (!b) return false;
    if (b->Positioning == 1) continue;
    bool dropped = false;
    if (b->MarginBDefault) {
      b->MarginB = 0;
      b->MarginBDefault = false;
      dropped = true;
    }
    if (dynamic_cast<TBlockLI*>(b)) DropTrailingMargin(b->MyCell);
    return dropped;
  }
  return false;
}

void TBlock::ResolveBox(int32_t aw, int32_t ah, int& autoCount) {
  const int ppi = Document ? Document->PixelsPerInch : 96;
  MarginL = Props.LengthPx(Prop::MarginLeft, aw, IntNull, ppi);
  MarginR = Props.LengthPx(Prop::MarginRight, aw, IntNull, ppi);
  PadT = std::max(0, Px(Props, Prop::PaddingTop, aw, ppi));
  PadR = std::max(0, Px(Props, Prop::PaddingRight, aw, ppi));
  PadB = std::max(0, Px(Props, Prop::PaddingBottom, aw, ppi));
  PadL = std::max(0, Px(Props, Prop::PaddingLeft, aw, ppi));
  for (int32_t* p : {&PadT, &PadR, &PadB, &PadL})
    if (*p == AutoParagraph) *p = 0;
  if (HasBorderStyle) {
    BordT = BorderPx(Props, Prop::BorderTopWidth, ppi);
    BordR = BorderPx(Props, Prop::BorderRightWidth, ppi);
    BordB = BorderPx(Props, Prop::BorderBottomWidth, ppi);
    BordL = BorderPx(Props, Prop::BorderLeftWidth, ppi);
  } else {
    BordT = BordR = BordB = BordL = 0;
  }
  bool pct = false;
  BoxWidth = Props.SizeValue(Prop::Width, aw, ppi, pct);
  if (pct && BoxWidth != IntNull) BoxWidth = Clamp32(int64_t(std::max(0, aw)) * BoxWidth / 100);
  BoxHeight = Props.SizeValue(Prop::Height, ah, ppi, pct);
  if (pct && BoxHeight != IntNull) BoxHeight = Clamp32(int64_t(std::max(0, ah)) * BoxHeight / 100);
  BoxTop = Props.LengthPx(Prop::Top, ah, IntNull, ppi);
  BoxLeft = Props.LengthPx(Prop::Left, aw, IntNull, ppi);
  autoCount = 0;
  if (MarginL == AutoParagraph) ++autoCount;
  if (MarginR == AutoParagraph) ++autoCount;
  if (BoxWidth == IntNull || BoxWidth < 0) {
    BoxWidth = IntNull;
    ++autoCount;
  }
  if (MarginL == IntNull) MarginL = 0;
  if (MarginR == IntNull) MarginR = 0;
}

int32_t TBlock::ResolveWidth(ICanvas& canvas, int32_t aw, int32_t, int autoCount) {
  int32_t mn = 0, mx = 0;
  MyCell.MinMaxWidth(canvas, mn, mx);
  const int64_t P = int64_t(PadL) + PadR + BordL + BordR;
  const bool widthAuto = BoxWidth == IntNull;
  const bool mlAuto = MarginL == AutoParagraph, mrAuto = MarginR == AutoParagraph;
  auto fill = [&]() -> int32_t {
    const int64_t ml = mlAuto ? 0 : MarginL, mr = mrAuto ? 0 : MarginR;
    if (Positioning == 1) {
      const int64_t left = BoxLeft == IntNull || BoxLeft == AutoParagraph ? 0 : BoxLeft;
      return Clamp32(std::max<int64_t>(mn, std::min<int64_t>(mx, aw - P - ml - mr - left)));
    }
    return Clamp32(std::max<int64_t>(mn, aw - P - ml - mr));
  };
  int32_t w = 0;
  if (!widthAuto) {
    w = std::max(mn, BoxWidth);
    if (mlAuto && mrAuto) {
      const int32_t m = Clamp32(std::max<int64_t>(0, (aw - w - P) / 2));
      MarginL = MarginR = m;
    } else if (mlAuto) {
      MarginL = Clamp32(std::max<int64_t>(0, aw - w - P - MarginR));
    } else if (mrAuto) {
      MarginR = FloatLR ? 0 : Clamp32(std::max<int64_t>(0, aw - w - P - MarginL));
    }
  } else {
    if (mlAuto) MarginL = 0;
    if (mrAuto) MarginR = 0;
    w = fill();
  }
  (void)autoCount;
  return w;
}

int32_t TBlock::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                       IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t containerLeft,
                       int32_t containerTop) {
  YValue = y;
  StartCurs = cursor;
  if (DisplayNone) {
    SectionHeight = DrawHeight = 0;
    ContentTop = ContentBot = DrawTop = DrawBot = y;
    maxWidth = 0;
    Len = 0;
    return 0;
  }
  ClearAddon = 0;
  if (ClearAttr) {
    int32_t cl = 0, cr = 0;
    indents.ClearBelowIndents(cl, cr);
    const int32_t v = ClearAttr == 1 ? cl : ClearAttr == 2 ? cr : std::max(cl, cr);
    if (v > 0) ClearAddon = std::max(0, v - y - 1);
  }
  maxWidth = aw;
  int autoCount = 0;
  ResolveBox(aw, ah, autoCount);
  int32_t relTop = 0, relLeft = 0;
  if (Positioning == 2) {
    relTop = BoxTop == IntNull || BoxTop == AutoParagraph ? 0 : BoxTop;
    relLeft = BoxLeft == IntNull || BoxLeft == AutoParagraph ? 0 : BoxLeft;
  } else if (Positioning == 1) {
    if (BoxTop == IntNull || BoxTop == AutoParagraph) BoxTop = y - containerTop;
    y = Add64(BoxTop, containerTop);
    if (BoxLeft == IntNull || BoxLeft == AutoParagraph) BoxLeft = x - containerLeft;
    x = Add64(containerLeft, BoxLeft);
  }
  ContentWidth = std::max(0, ResolveWidth(canvas, aw, ah, autoCount));
  const void* savedID = indents.CurrentID;
  const int64_t hExtras = int64_t(MarginL) + MarginR + PadL + PadR + BordL + BordR;
  const int32_t top = Add64(y, ClearAddon);
  DrawTop = MarginT < 0 ? Add64(top, MarginT) : top;
  const int32_t inner = MarginL + PadL + BordL;
  if (FloatLR == ALeft) {
    ContentLeft = Add64(std::max(x, indents.LeftEdgeAt(top)), int64_t(inner) - x);
  } else if (FloatLR == ARight) {
    const int64_t right = std::min<int64_t>(int64_t(x) + aw, indents.RightEdgeAt(top));
    ContentLeft = Clamp32(right - MarginR - PadR - BordR - ContentWidth - x);
  } else {
    ContentLeft = inner;
  }
  if (IsListBox) {
    const int32_t edge = indents.LeftEdgeAt(top);
    if (x + ContentLeft < edge + 35) {
      const int32_t shift = edge + 35 - (x + ContentLeft);
      ContentLeft += shift;
      ContentWidth = std::max(0, ContentWidth - shift);
    }
  }
  ContentTop = Add64(top, int64_t(MarginT) + PadT + BordT);
  const int32_t cx = Add64(x, ContentLeft);
  // A relative box takes its room in the flow and is drawn moved: its
  // content, edges, background and border all sit at the offset.
  const int32_t ox = Add64(cx, relLeft), oy = Add64(ContentTop, relTop);
  indents.CurrentID = this;
  indents.AddLeftIndent(oy, ox - indents.Left);
  indents.AddRightIndent(oy, Add64(ox, ContentWidth) - indents.Left);
  int32_t cellMax = 0;
  MyCell.DoLayout(canvas, ox, oy, ContentWidth, ah, cursor, cellMax, indents);
  Len = cursor - StartCurs;
  maxWidth = Clamp32(int64_t(cellMax) + hExtras);
  if (Positioning) maxWidth = Clamp32(int64_t(maxWidth) - MarginR + (Positioning == 1 ? BoxLeft : relLeft));
  int32_t cbot = std::max(ContentTop, MyCell.tcContentBot - relTop);
  if (BoxHeight != IntNull) cbot = std::max<int32_t>(cbot, Add64(ContentTop, std::max(0, BoxHeight)));
  ContentBottom = cbot;
  const int32_t sectionBot = Add64(cbot, int64_t(PadB) + BordB + MarginB);
  ContentBot = sectionBot;
  const int32_t drawnBot = Add64(cbot, int64_t(relTop) + PadB + BordB);
  DrawBot = std::max(drawnBot, MyCell.tcDrawBot);
  SectionHeight = sectionBot - YValue;
  BoxLeftX = ox - PadL - BordL;
  BoxTopY = oy - PadT - BordT;
  MyRect = TRect{BoxLeftX, BoxTopY, Add64(ox, int64_t(ContentWidth) + PadR + BordR), drawnBot};
  DrawTop = std::min(DrawTop, BoxTopY);
  LoadBackground();
  // Only the edges this box added go; floats inside it stay for what follows.
  indents.RemoveOwned(this);
  indents.CurrentID = savedID;
  // Floating and absolute boxes paint their items too.
  if (DrawList.empty()) FillDrawList();
  if (FloatLR || Positioning == 1) {
    DrawHeight = Positioning == 1 ? 0 : SectionHeight;
    if (FloatLR == ALeft) AddFloatBlock(indents, YValue, MyRect.Right + MarginR, ALeft, SectionHeight);
    else if (FloatLR == ARight) AddFloatBlock(indents, YValue, MyRect.Left - MarginL, ARight, SectionHeight);
    if (Positioning == 1) DrawHeight = DrawBot - YValue;
    SectionHeight = 0;
    ContentBot = YValue;
    return 0;
  }
  DrawHeight = std::max(SectionHeight, DrawBot - YValue);
  return SectionHeight;
}

void TBlock::FillDrawList() {
  for (auto& item : MyCell.Items) DrawList.push_back(item.get());
  // Negative ascending, zero, positive ascending; equal ones in document order.
  std::stable_sort(DrawList.begin(), DrawList.end(),
                   [](const TSectionBase* a, const TSectionBase* b) { return a->ZIndex < b->ZIndex; });
  // In document order only what meets the clip is painted.
  drawInOrder_ = true;
  for (size_t i = 0; i < DrawList.size(); ++i) drawInOrder_ = drawInOrder_ && DrawList[i] == MyCell.Items[i].get();
}

int32_t TBlock::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                      IndentManagerBasic& indents) {
  const int32_t result = YValue + SectionHeight;
  if (DisplayNone || Hidden || !Document) return result;
  const int32_t off = Document->YOff;
  if (DrawBot - off < clip.Top || std::min(DrawTop, MyRect.Top) - off > clip.Bottom) return result;
  const bool printing = canvas.IsPrinting();
  if (printing && Positioning != 1) {
    if (PageBreakBefore && BoxTopY > Document->PageBottom - Document->PageHeight && BoxTopY < Document->PageBottom) {
      Document->PageBottom = BoxTopY;
      Document->PageBreakFound = true;
    }
    // A box that starts on the page, would be cut and fits on a page moves
    // to the next one whole.
    const int64_t pageTop = int64_t(Document->PageBottom) - Document->PageHeight;
    if (PageBreakInsideAvoid && BoxTopY >= pageTop && BoxTopY < Document->PageBottom &&
        ContentBot > Document->PageBottom && int64_t(ContentBot) - BoxTopY <= Document->PageHeight) {
      Document->PageBottom = BoxTopY;
      Document->PageBreakFound = true;
    }
    if (PageBreakAfter && ContentBot <= Document->PageBottom && ContentBot > Document->PageBottom - Document->PageHeight) {
      Document->PageBottom = ContentBot;
      Document->PageBreakFound = true;
    }
  }
  TRect box{MyRect.Left, MyRect.Top - off, MyRect.Right, MyRect.Bottom - off};
  const TRect pad{box.Left + BordL, box.Top + BordT, box.Right - BordR, box.Bottom - BordB};
  // No fill reaches far above the clip.
  TRect fillBox = box;
  fillBox.Top = std::max(fillBox.Top, clip.Top - 2);
  fillBox.Bottom = std::min(fillBox.Bottom, clip.Bottom + 2);
  if (BkColor != clNone && (!printing || Document->PrintBackground) && !fillBox.IsEmpty())
    canvas.FillRect(fillBox, ResolveColor(canvas, BkColor));
  if (BkTile && (!printing || Document->PrintBackground)) BkTile->Paint(canvas, *Document, pad, clip, BkSpec);
  if (HasBorderStyle && (BordT || BordR || BordB || BordL)) {
    const TColor c = ResolveColor(canvas, BorderColor != clNone ? BorderColor : TextColor);
    auto part = [&](TRect r) {
      r.Top = std::max(r.Top, clip.Top - 2);
      r.Bottom = std::min(r.Bottom, clip.Bottom + 2);
      if (!r.IsEmpty()) canvas.FillRect(r, c);
    };
    part(TRect{box.Left, box.Top, box.Right, pad.Top});
    part(TRect{box.Left, pad.Bottom, box.Right, box.Bottom});
    part(TRect{box.Left, pad.Top, pad.Left, pad.Bottom});
    part(TRect{pad.Right, pad.Top, box.Right, pad.Bottom});
  }
  const void* saved = indents.CurrentID;
  indents.CurrentID = this;
  PaintItems(canvas, clip, clipWidth, BoxLeftX + PadL + BordL, y, indents);
  indents.CurrentID = saved;
  DrawAfter(canvas, clip);
  return result;
}

void TBlock::PaintItems(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t x, int32_t y,
                        IndentManagerBasic& indents) {
  if (drawInOrder_ && DrawList.size() == MyCell.Items.size()) {
    MyCell.DoPaint(canvas, clip, clipWidth, x, y, indents);
    return;
  }
  for (TSectionBase* item : DrawList) item->Paint(canvas, clip, clipWidth, x, y, indents);
}

bool TBlock::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  if (DisplayNone) return false;
  if (!Title.empty() && x >= MyRect.Left && x < MyRect.Right && y >= MyRect.Top && y < MyRect.Bottom) {
    hit.Title = Title;
    hit.TitleFound = true;
  }
  THitResult inner;
  if (MyCell.HitLink(canvas, x, y, inner)) {
    if (!inner.TitleFound && hit.TitleFound) {
      inner.Title = hit.Title;
      inner.TitleFound = true;
    }
    hit = inner;
    return true;
  }
  return hit.TitleFound;
}

bool TBlock::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  if (DisplayNone) return false;
  for (size_t i = DrawList.size(); i-- > 0;) {
    TSectionBase* item = DrawList[i];
    if (y >= item->DrawTop && y < item->DrawBot && item->HitObject(x, y, object)) return true;
  }
  return false;
}

int32_t TBlock::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  if (DisplayNone) return -1;
  for (size_t i = DrawList.size(); i-- > 0;) {
    TSectionBase* item = DrawList[i];
    if (y >= item->DrawTop && y < std::max(item->DrawBot, item->DrawTop + 1))
      if (const int32_t c = item->CursorAt(canvas, x, y, place); c >= 0) return c;
  }
  return -1;
}

// A box that is not displayed holds no cursor positions: its items were
// never laid out.
int32_t TBlock::FindForward(int32_t from, const std::u16string& t, bool mc) {
  return DisplayNone ? -1 : MyCell.FindForward(from, t, mc);
}
int32_t TBlock::FindBackward(int32_t from, const std::u16string& t, bool mc) {
  return DisplayNone ? -1 : MyCell.FindBackward(from, t, mc);
}
int32_t TBlock::SourcePosOf(int32_t cursor) const { return DisplayNone ? -1 : MyCell.SourcePosOf(cursor); }
int32_t TBlock::CursorPosOf(int32_t s, bool backward) const {
  return DisplayNone ? -1 : MyCell.CursorPosOf(s, backward);
}
bool TBlock::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  return !DisplayNone && MyCell.PointOfCursor(canvas, cursor, x, y);
}
bool TBlock::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  return !DisplayNone && MyCell.CharAt(pos, ch, object);
}
bool TBlock::LineTopOf(int32_t cursor, int32_t& top) const { return !DisplayNone && MyCell.LineTopOf(cursor, top); }

void TBlock::CopySelection(SelTextCount& out) {
  if (DisplayNone || Hidden) return;  // nothing of it shows
  MyCell.CopySelection(out);
  if (TagClass.rfind("p.", 0) == 0 && Document && Document->SelE > StartCurs + Len) out.AddTextCR(u"");
}

void TBlock::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  if (DisplayNone) {
    min = max = 0;
    return;
  }
  if (!widthRangeValid_) {
    int autoCount = 0;
    ResolveBox(0, 0, autoCount);
    MyCell.MinMaxWidth(canvas, cachedMin_, cachedMax_);
    const int64_t extras = int64_t(MarginL == AutoParagraph ? 0 : MarginL) + (MarginR == AutoParagraph ? 0 : MarginR) +
                           PadL + PadR + BordL + BordR;
    if (BoxWidth != IntNull && !Props.Props[Prop::Width].valueless_by_exception()) {
      bool pct = false;
      const int32_t w = Props.SizeValue(Prop::Width, 0, Document ? Document->PixelsPerInch : 96, pct);
      if (!pct && w != IntNull) {
        cachedMin_ = std::max(cachedMin_, w);
        cachedMax_ = std::max(cachedMin_, w);
      }
    }
    cachedMin_ = Clamp32(cachedMin_ + extras);
    cachedMax_ = Clamp32(std::max<int64_t>(cachedMax_, cachedMin_ - extras) + extras);
    widthRangeValid_ = true;
  }
  min = cachedMin_;
  max = cachedMax_;
}

void TBlock::RegisterPosition(std::vector<TSectionBase*>& positions) {
  if (DisplayNone) return;
  for (auto& item : MyCell.Items) item->RegisterPosition(positions);
}

// ---- list items ----

std::u16string ListMarkerText(int style, int32_t n) {
  static const char* const roman[20] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x",
                                        "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx"};
  std::string s;
  if (n < 1 || style == lsDecimal) {
    s = std::to_string(n);
  } else if (style == lsLowerAlpha || style == lsUpperAlpha) {
    s = std::string(1, char((style == lsLowerAlpha ? 'a' : 'A') + std::min(n, 26) - 1));
  } else if (style == lsLowerRoman || style == lsUpperRoman) {
    s = roman[std::min(n, 20) - 1];
    if (style == lsUpperRoman)
      for (char& c : s) c = char(c - 32);
  } else {
    s = std::to_string(n);
  }
  s += '.';
  return std::u16string(s.begin(), s.end());
}

TBlockLI::TBlockLI(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth,
                   TListKind kind, int style, int32_t number, const TMyFont& font)
    : TBlock(document, props, tagClass, depth), Kind(kind), Style(style), ListNumber(number), ItemFont(font) {
  if (const int s = Props.ListStyleTypeValue(); s > 0) Style = s;
  if (kind == lkPlain) {
    const int32_t ml = Props.LengthPx(Prop::MarginLeft, 0, IntNull, document ? document->PixelsPerInch : 96);
    if (ml == IntNull || ml == 0) Props.Set(Prop::MarginLeft, int32_t(16));
  }
}

TBlockLI::TBlockLI(const TBlockLI& source, TLayoutDocument* document)
    : TBlock(source, document), Kind(source.Kind), Style(source.Style), ListNumber(source.ListNumber),
      ItemFont(source.ItemFont), FirstLineBaseline(source.FirstLineBaseline) {}

std::unique_ptr<TSectionBase> TBlockLI::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBlockLI(*this, document));
}

int32_t TBlockLI::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                         IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t cl, int32_t ct) {
  FirstLineBaseline = 0;
  int32_t* saved = Document ? Document->ListItemBaseline : nullptr;
  if (Document) Document->ListItemBaseline = &FirstLineBaseline;
  const int32_t h = TBlock::Layout(canvas, x, y, cursor, maxWidth, indents, aw, ah, cl, ct);
  if (Document) Document->ListItemBaseline = saved;
  return h;
}

void TBlockLI::DrawAfter(ICanvas& canvas, const TRect& clip) {
  if (!Document || FirstLineBaseline == 0 || Kind == lkDefinition || Style == lsNoMarker) return;
  const int32_t b = FirstLineBaseline - Document->YOff;
  if (b < clip.Top - 50 || b > clip.Bottom + 50) return;
  const int32_t l = BoxLeftX + PadL + BordL;
  const TColor c = ResolveColor(canvas, ItemFont.Color);
  int style = Style;
  if (Kind == lkOrdered || style == lsDecimal || style == lsLowerAlpha || style == lsUpperAlpha ||
      style == lsLowerRoman || style == lsUpperRoman) {
    if (Kind == lkOrdered && style == lsNone) style = lsDecimal;
    const std::u16string text = ListMarkerText(style, ListNumber);
    const TFontId prev = canvas.SelectFont(Document->FontFor(canvas, FontSpecOf(ItemFont, canvas)));
    const int32_t w = canvas.TextExtent(text.data(), int(text.size())).cx;
    canvas.SetTextBackground(clNone);
    canvas.SetTextColor(c);
    canvas.TextOutBaseline(l - 10 - w, b, text.data(), int(text.size()));
    canvas.SelectFont(prev);
    return;
  }
  switch (style) {
    case lsCircle: canvas.Ellipse(TRect{l - 16, b - 8, l - 9, b - 1}, c, clNone); break;
    case lsSquare: canvas.FillRect(TRect{l - 15, b - 6, l - 10, b - 1}, c); break;
    case lsDisc:
    default: canvas.Ellipse(TRect{l - 15, b - 8, l - 10, b - 3}, c, c); break;
  }
}

// ---- the body ----

TBodyBlock::TBodyBlock(TLayoutDocument* document, const TProperties& props, const std::string& tagClass, int depth)
    : TBlock(document, props, tagClass, depth) {
  // The body's background is the document's, not a box's.
  if (auto* list = dynamic_cast<TSectionList*>(document)) {
    if (BkColor != clNone) list->SetBackgroundColor(BkColor);
    if (!BkImageName.empty()) list->SetBackgroundImage(BkImageName, BkSpec);
  }
  BkColor = clNone;
  BkImageName.clear();
}

std::unique_ptr<TSectionBase> TBodyBlock::CreateClone(TLayoutDocument* document) const {
  return std::unique_ptr<TSectionBase>(new TBodyBlock(*this, document));
}

int32_t TBodyBlock::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                           IndentManagerBasic& indents, int32_t aw, int32_t ah, int32_t, int32_t) {
  YValue = DrawTop = y;
  StartCurs = cursor;
  int autoCount = 0;
  ResolveBox(aw, ah, autoCount);
  if (MarginL == AutoParagraph) MarginL = 0;
  if (MarginR == AutoParagraph) MarginR = 0;
  ContentLeft = MarginL + PadL + BordL;
  ContentWidth = std::max(0, Clamp32(int64_t(aw) - MarginL - MarginR - PadL - PadR - BordL - BordR));
  ContentTop = Add64(y, int64_t(MarginT) + PadT + BordT);
  const void* savedID = indents.CurrentID;
  indents.CurrentID = this;
  const int32_t cx = Add64(x, ContentLeft);
  indents.AddLeftIndent(ContentTop, cx - indents.Left);
  indents.AddRightIndent(ContentTop, Add64(cx, ContentWidth) - indents.Left);
  int32_t cellMax = 0;
  MyCell.DoLayout(canvas, cx, ContentTop, ContentWidth, ah, cursor, cellMax, indents);
  Len = cursor - StartCurs;
  const int32_t lowest = indents.LowestIndentBottom();
  indents.RemoveOwned(this);
  indents.CurrentID = savedID;
  ContentBottom = std::max({ContentTop, MyCell.tcContentBot, lowest});
  ContentBot = Add64(ContentBottom, int64_t(PadB) + BordB + MarginB);
  DrawBot = std::max(ContentBot, MyCell.tcDrawBot);
  SectionHeight = ContentBot - y;
  DrawHeight = DrawBot - y;
  BoxLeftX = cx - PadL - BordL;
  MyRect = TRect{BoxLeftX, ContentTop - PadT - BordT, cx + ContentWidth + PadR + BordR, ContentBot - MarginB};
  maxWidth = std::max(aw, Clamp32(int64_t(cellMax) + MarginL + MarginR + PadL + PadR + BordL + BordR));
  if (DrawList.empty()) FillDrawList();
  return SectionHeight;
}

int32_t TBodyBlock::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t, int32_t y,
                          IndentManagerBasic& indents) {
  const void* saved = indents.CurrentID;
  indents.CurrentID = this;
  PaintItems(canvas, clip, clipWidth, BoxLeftX + PadL + BordL, y, indents);
  indents.CurrentID = saved;
  return YValue + SectionHeight;
}

// ---- rules and page breaks ----

THorzLine::THorzLine(TLayoutDocument* document, const TAttributeList& attributes) : TSectionBase(document) {
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case SizeSy:
        if (a.Value >= 1 && a.Value <= 20) Thickness = a.Value;
        break;
      case ColorSy: {
        TColor c = clNone;
        if (ParseColor(a.Name, c)) Color = c;
        break;
      }
      case NoShadeSy: NoShade = true; break;
      case AlignSy:
        if (SameText(Trim(a.Name), "left")) Align = ALeft;
        else if (SameText(Trim(a.Name), "right")) Align = ARight;
        break;
      case WidthSy:
        Percent = a.Name.find('%') != std::string::npos;
        WidthValue = Percent ? std::clamp<int32_t>(a.Value, 0, 100) : std::clamp<int32_t>(a.Value, 0, MaxObjectPixels);
        break;
      default: break;
    }
  }
}

std::unique_ptr<TSectionBase> THorzLine::CreateClone(TLayoutDocument* document) const {
  auto c = std::make_unique<THorzLine>(document, TAttributeList{});
  c->Thickness = Thickness;
  c->Color = Color;
  c->NoShade = NoShade;
  c->Align = Align;
  c->WidthValue = WidthValue;
  c->Percent = Percent;
  c->SectionHeight = SectionHeight;
  return c;
}

void THorzLine::CopySelection(SelTextCount& out) {
  if (Document && StartCurs >= Document->SelB && StartCurs < Document->SelE) out.AddTextCR(u"");
}

int32_t THorzLine::Layout(ICanvas&, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                          IndentManagerBasic& indents, int32_t aw, int32_t, int32_t, int32_t) {
  YValue = ContentTop = DrawTop = y;
  StartCurs = cursor;
  Len = 0;
  const int32_t left = std::max(x, indents.LeftEdgeAt(y));
  const int32_t room = std::max(0, std::min(Add64(x, aw), indents.RightEdgeAt(y)) - left);
  int32_t w = room;
  if (WidthValue >= 0) w = Percent ? Clamp32(int64_t(room) * WidthValue / 100) : std::min(room, WidthValue);
  XStart = Align == ALeft ? left : Align == ARight ? left + room - w : left + (room - w) / 2;
  Width = w;
  // Space around the rule as a paragraph margin would give.
  SectionHeight = Thickness + 2 * 6;
  DrawHeight = SectionHeight;
  ContentBot = DrawBot = y + SectionHeight;
  maxWidth = WidthValue >= 0 && !Percent ? WidthValue : 0;
  return SectionHeight;
}

int32_t THorzLine::Paint(ICanvas& canvas, const TRect& clip, int32_t, int32_t, int32_t, IndentManagerBasic&) {
  const int32_t off = Document ? Document->YOff : 0;
  const int32_t top = YValue + 6 - off, bottom = top + Thickness;
  if (bottom < clip.Top || top > clip.Bottom || Width <= 0) return YValue + SectionHeight;
  const TRect r{XStart, top, XStart + Width, bottom};
  if (Color != clNone) {
    canvas.FillRect(r, ResolveColor(canvas, Color));
  } else {
    const bool mono = NoShade || (canvas.IsPrinting() && canvas.ColorBits() == 1);
    const TColor dark = mono ? 0 : canvas.SysColor(16);
    const TColor light = mono ? 0 : canvas.IsPrinting() ? RGBColor(0xC0, 0xC0, 0xC0) : canvas.SysColor(20);
    canvas.Line(r.Left, r.Top, r.Right - 1, r.Top, dark, 1);
    canvas.Line(r.Left, r.Top, r.Left, r.Bottom - 1, dark, 1);
    canvas.Line(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1, light, 1);
    canvas.Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, light, 1);
  }
  return YValue + SectionHeight;
}

std::unique_ptr<TSectionBase> TPage::CreateClone(TLayoutDocument* document) const {
  return std::make_unique<TPage>(document);
}

int32_t TPage::Paint(ICanvas& canvas, const TRect&, int32_t, int32_t, int32_t, IndentManagerBasic&) {
  if (canvas.IsPrinting() && Document) {
    const int32_t pageTop = Document->PageBottom - Document->PageHeight;
    if (YValue > pageTop + 5 && YValue < Document->PageBottom) {
      Document->PageBottom = YValue;
      Document->PageBreakFound = true;
    }
  }
  return YValue;
}

// ---- the document root ----

TSectionList::TSectionList() : TLayoutDocument(), TCell(this, 0, "default") {}

TSectionList::~TSectionList() {
  StopAnimation();
  Clear();
}

void TSectionList::StopAnimation() {
  if (Timers && timerInterval_) Timers->StopTimer(AnimationTimerId);
  timerInterval_ = 0;
}

void TSectionList::StartAnimation(uint32_t interval) {
  if (!Timers || PrintCopy || AnimList.empty() || timerInterval_ == interval) return;
  if (timerInterval_) Timers->StopTimer(AnimationTimerId);
  timerInterval_ = interval;
  Timers->StartTimer(AnimationTimerId, interval, [this] { AnimationTick(); });
}

void TSectionList::AnimationTick() {
  for (TGIFImage* g : AnimList)
    if (g->Shown && g->Animating())
      g->StepAnimation([this](const TRect& r) {
        if (OnInvalidate) OnInvalidate(r);
      });
  StartAnimation(40);
}

bool TSectionList::MouseHover(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit, bool leftDown) {
  TFontObj* const oldRun = LinkHover;
  TFloatingObj* const oldObject = HoverObject;
  LinkHover = nullptr;
  HoverObject = nullptr;
  HitLink(canvas, x, y, hit);
  if (!hit.LinkFound) LinkHover = nullptr;
  bool changed = false;
  // Runs of one link (split by other markup) light up together.
  const bool sameLink = LinkHover && oldRun && LinkHover->UrlTarget.ID == oldRun->UrlTarget.ID;
  if (ShowHover && LinkHover != oldRun && !sameLink) {
    SetLinkHover(*this, oldRun, false);
    SetLinkHover(*this, LinkHover, true);
    changed = true;
  }
  if (HoverObject != oldObject) {
    if (oldObject) oldObject->HoverState = 0;
    if (HoverObject) HoverObject->HoverState = leftDown ? 2 : 1;
    changed = true;
  }
  return changed;
}

bool TSectionList::MouseButton(bool down) {
  if (!HoverObject || HoverObject->HoverState == (down ? 2 : 1)) return false;
  HoverObject->HoverState = down ? 2 : 1;
  return true;
}

bool TSectionList::MouseLeave() {
  const bool changed = (ShowHover && LinkHover) || HoverObject;
  if (ShowHover) SetLinkHover(*this, LinkHover, false);
  if (HoverObject) HoverObject->HoverState = 0;
  LinkHover = nullptr;
  HoverObject = nullptr;
  return changed;
}

void TSectionList::ReleaseBackground() {
  if (bkTile_ && Cache) Cache->ReleaseImage(UpperCase(Trim(BackgroundImage)));
  bkTile_.reset();
  bkLoaded_ = false;
}

void TSectionList::SetBackgroundColor(TColor color) {
  BackgroundColor = color;
  if (OnBackgroundChange) OnBackgroundChange(color);
}

void TSectionList::SetBackgroundImage(const std::string& name, const TBackgroundSpec& position) {
  ReleaseBackground();
  BackgroundImage = BackgroundImageName(name);
  BackgroundPos = position;
}

const TBackgroundTile* TSectionList::BackgroundBitmap() {
  if (!bkLoaded_ && !BackgroundImage.empty() && ShowImages) {
    bkLoaded_ = true;
    bool pending = false;
    const TBitmapItem* item = GetImage(BackgroundImage, pending);
    if (item) bkTile_ = TBackgroundTile::Make(*item, BackgroundPos);
    if (item && !bkTile_ && Cache) Cache->ReleaseImage(UpperCase(Trim(BackgroundImage)));
  }
  return bkTile_.get();
}

void TSectionList::PaintBackground(ICanvas& canvas, const TRect& clip, int32_t width, int32_t height) {
  if (clip.IsEmpty()) return;
  const bool printing = canvas.IsPrinting();
  if (printing && !PrintBackground) return;
  canvas.FillRect(clip, ResolveColor(canvas, BackgroundColor != clNone ? BackgroundColor : TColor(0xFFFFFF)));
  if (const TBackgroundTile* tile = BackgroundBitmap()) {
    const TRect doc{0, -YOff, std::max(width, clip.Right), Clamp32(int64_t(std::max(height, clip.Bottom + YOff)) - YOff)};
    tile->Paint(canvas, *this, doc, clip, BackgroundPos);
  }
}

void TSectionList::Clear() {
  StopAnimation();
  // Runs and objects go with the items; the lists they would take themselves
  // out of are emptied first so the teardown stays linear.
  for (TFontObj* r : LinkList) r->InLinkList = false;
  LinkList.clear();
  AnimList.clear();
  PositionList.clear();
  PanelList.clear();
  Items.clear();
  ClearForms();  // one default form per document
  IDNameList.Clear();
  ReleaseBackground();
  BackgroundImage.clear();
  BackgroundColor = clNone;
  PendingNames.clear();
  MapList.clear();
  DrawList.clear();
  LinkHover = nullptr;
  HoverObject = nullptr;
  ItemCount = 0;
  SectionCount = 0;
}

int32_t TSectionList::DoLayoutDocument(ICanvas& canvas, int32_t width, int32_t height, int32_t& maxWidth) {
  ++LayoutCount;
  StopAnimation();
  for (const auto& form : Forms().Forms()) form->SetSizes(canvas);
  int32_t cursor = 0;
  IndentManagerBasic unused;
  const int32_t h = TCell::DoLayout(canvas, 0, 0, std::max(0, width), height, cursor, maxWidth, unused);
  if (!PrintCopy && PositionList.empty())
    for (auto& item : Items) item->RegisterPosition(PositionList);
  if (!PrintCopy && Host)
    for (TPanelObj* p : PanelList)
      if (p->Window && !p->Shown) Host->MoveControl(p->Window, TRect{-4000, -4000, -4000 + p->ImageWidth, -4000 + p->ImageHeight});
  // Animated images start again from their first frame.
  for (TGIFImage* g : AnimList)
    if (g->Animate()) {
      g->SelectFrame(1);
      g->SetAnimating(!PrintCopy);
    }
  StartAnimation(50);
  return h;
}

void TSectionList::PaintDocument(ICanvas& canvas, const TRect& clip) {
  PageBottom = Clamp32(int64_t(YOff) + clip.Bottom);
  PageBreakFound = false;
  DrawList.clear();
  const uint32_t interval = timerInterval_;
  StopAnimation();
  for (TGIFImage* g : AnimList) g->Shown = false;
  DoPaint(canvas, clip, clip.Width(), 0, 0, Indents);
  DrawDeferred(canvas);
  StartAnimation(interval ? interval : 50);
  if (showControlsAfterPaint_ && Host && !PrintCopy) {
    for (TPanelObj* p : PanelList)
      if (p->Window && !p->Shown) Host->ShowControl(p->Window, false);
    TFormControlObj::HideUnpainted(Forms());
    showControlsAfterPaint_ = false;
  }
}

TSectionBase* TSectionList::ItemAtY(int32_t y, int& index) const {
  for (size_t i = PositionList.size(); i-- > 0;)
    if (PositionList[i]->ItemTop() <= y) {
      index = static_cast<int>(i);
      return PositionList[i];
    }
  index = -1;
  return nullptr;
}

bool TSectionList::CopyToClipboard(IClipboard& sink) {
  if (SelE <= SelB) return false;
  ClipBuffer buffer(sink);
  for (auto& item : Items) {
    if (item->StartCurs >= SelE) break;
    if (item->StartCurs + item->Len >= SelB) item->CopySelection(buffer);
  }
  buffer.Terminate();
  return buffer.Delivered();  // a clipboard held by another program takes nothing
}

void TSectionList::SetYOffset(int32_t y) {
  YOff = y;
  showControlsAfterPaint_ = true;
  for (TPanelObj* p : PanelList) p->Shown = false;
  TFormControlObj::MarkUnpainted(Forms());
}

int32_t TSectionList::LineTopOfCursor(int32_t pos) const {
  int32_t top = 0;
  return TCellBasic::LineTopOf(pos, top) ? top : 0;
}

std::unique_ptr<TSectionList> TSectionList::CreatePrintCopy() const {
  auto copy = std::make_unique<TSectionList>();
  copy->PrintCopy = true;
  copy->WrapPreformatted = true;
  copy->ShowImages = ShowImages;
  copy->Cache = Cache;
  copy->Loader = Loader;
  copy->PixelsPerInch = PixelsPerInch;
  copy->PrintBackground = PrintBackground;
  copy->CodePages = CodePages;
  copy->CodePage = CodePage;
  copy->MapList = MapList;
  copy->OnPanelPrint = OnPanelPrint;
  copy->BackgroundColor = BackgroundColor;
  copy->BackgroundImage = BackgroundImage;
  copy->BackgroundPos = BackgroundPos;
  copy->CloneItems(*this, copy.get());
  copy->ItemCount = ItemCount;
  return copy;
}

}  // namespace sievra

namespace sievra {

namespace {

int64_t SumOf(const std::vector<int32_t>& v, int from = 0, int to = -1) {
  if (to < 0) to = static_cast<int>(v.size());
  int64_t s = 0;
  for (int i = from; i < to; ++i) s += v[size_t(i)];
  return s;
}

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1000000000LL)); }

// Grows v[from, from + n) to sum at least need: by share of the values, or
// all to the first when they sum below 1; the rounding goes to the last.
void GrowTo(std::vector<int32_t>& v, int from, int n, int64_t need, const std::vector<int32_t>* shares = nullptr) {
  const std::vector<int32_t>& by = shares ? *shares : v;
  const int64_t sum = SumOf(v, from, from + n), bySum = SumOf(by, from, from + n);
  if (sum >= need) return;
  const int64_t gap = need - sum;
  if (bySum < 1) {
    if (shares) {
      for (int i = 0; i < n; ++i) v[size_t(from + i)] = Sat(v[size_t(from + i)] + gap / n + (i == n - 1 ? gap % n : 0));
    } else {
      v[size_t(from)] = Sat(v[size_t(from)] + gap);
    }
    return;
  }
  int64_t given = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t add = gap * by[size_t(from + i)] / bySum;
    v[size_t(from + i)] = Sat(v[size_t(from + i)] + add);
    given += add;
  }
  v[size_t(from + n - 1)] = Sat(v[size_t(from + n - 1)] + (gap - given));
}

void Prepare(int cols, std::vector<int32_t>& mins, std::vector<int32_t>& maxs) {
  cols = std::clamp(cols, 0, MaxSpan - 1);
  mins.assign(size_t(cols), 0);
  maxs.assign(size_t(cols), 0);
}

bool Fits(const TColumnCell& c, int cols) {
  return c.ColSpan >= 1 && c.Column >= 0 && c.Column < cols && c.ColSpan <= cols - c.Column;
}

int MaxColSpan(const std::vector<TColumnCell>& cells, int cols) {
  int m = 0;
  for (const TColumnCell& c : cells)
    if (Fits(c, cols)) m = std::max(m, c.ColSpan);
  return m;
}

}  // namespace

void ColumnMinMax(const std::vector<TColumnCell>& cells, int cols, std::vector<int32_t>& mins,
                  std::vector<int32_t>& maxs) {
  Prepare(cols, mins, maxs);
  cols = static_cast<int>(mins.size());
  const int top = MaxColSpan(cells, cols);
  for (int span = 1; span <= top; ++span)
    for (const TColumnCell& c : cells) {
      if (!Fits(c, cols) || c.ColSpan != span) continue;
      int64_t cmin = std::max(0, c.CMin), cmax = std::max<int64_t>(cmin, c.CMax);
      const size_t k = size_t(c.Column);
      if (span == 1) {
        // A pixel request sets the column's wish (never below the content's
        // minimum).
        if (c.WidthPx >= 0) cmax = std::max<int64_t>(cmin, int64_t(c.WidthPx) + c.Extras);
        mins[k] = std::max(mins[k], Sat(cmin));
        maxs[k] = std::max(maxs[k], Sat(cmax));
      } else {
        if (c.WidthPx >= 0) {
          cmin = std::max<int64_t>(cmin, c.WidthPx);
          cmax = std::max<int64_t>(cmin, c.WidthPx);
        }
        GrowTo(mins, c.Column, span, cmin);
        GrowTo(maxs, c.Column, span, cmax);
      }
    }
  for (size_t i = 0; i < mins.size(); ++i) maxs[i] = std::max(maxs[i], mins[i]);
}

void ColumnMinMaxPercent(const std::vector<TColumnCell>& cells, int cols, int32_t tableWidth,
                         std::vector<int32_t>& mins, std::vector<int32_t>& maxs, std::vector<int32_t>& pcts) {
  Prepare(cols, mins, maxs);
  cols = static_cast<int>(mins.size());
  pcts.assign(size_t(cols), 0);
  const int top = MaxColSpan(cells, cols);
  for (int span = 1; span <= top; ++span)
    for (const TColumnCell& c : cells) {
      if (!Fits(c, cols) || c.ColSpan != span) continue;
      int64_t cmin = std::max(0, c.CMin), cmax = std::max<int64_t>(cmin, c.CMax);
      int64_t pct = 0;
      if (c.Percent >= 0) pct = std::min(c.Percent, 1000);
      else if (c.WidthPx >= 0 && tableWidth > 0) pct = std::min<int64_t>(1000, int64_t(c.WidthPx) * 1000 / tableWidth);
      const int n = span, k0 = c.Column;
      const size_t k = size_t(k0);
      if (span == 1) {
        if (c.WidthPx >= 0) cmax = std::max<int64_t>(cmin, int64_t(c.WidthPx) + c.Extras);
        mins[k] = std::max(mins[k], Sat(cmin));
        maxs[k] = std::max(maxs[k], Sat(cmax));
        pcts[k] = std::max(pcts[k], Sat(pct));
        continue;
      }
      if (c.WidthPx >= 0) {
        cmin = std::max<int64_t>(cmin, c.WidthPx);
        cmax = std::max<int64_t>(cmin, c.WidthPx);
      }
      const int64_t s = SumOf(pcts, k0, k0 + n);
      int z = 0;
      for (int i = 0; i < n; ++i) z += pcts[size_t(k0 + i)] == 0;
      if (pct == 0 && s == 0) {
        GrowTo(maxs, k0, n, cmax);
        GrowTo(mins, k0, n, cmin);
        continue;
      }
      std::vector<int32_t> without(mins.size(), 0);  // the columns that had no percentage
      for (int i = 0; i < n; ++i) without[size_t(k0 + i)] = pcts[size_t(k0 + i)] == 0 ? 1 : 0;
      if (z == 0 && pct > s && s > 0) {
        int64_t given = 0;
        for (int i = 0; i < n; ++i) {
          const int64_t v = int64_t(pcts[size_t(k0 + i)]) * pct / s;
          given += v - pcts[size_t(k0 + i)];
          pcts[size_t(k0 + i)] = Sat(v);
        }
        pcts[size_t(k0 + n - 1)] = Sat(pcts[size_t(k0 + n - 1)] + (pct - s - given));
      } else if (z > 0) {
        const int64_t each = std::max<int64_t>(0, (pct - s) / z);
        for (int i = 0; i < n; ++i)
          if (pcts[size_t(k0 + i)] == 0) pcts[size_t(k0 + i)] = Sat(each);
      }
      // Shortfalls: the maxima by percentage share (or by minima when some
      // column had none), the minima by percentage share (or equally over
      // the columns without one).
      if (z == 0) {
        GrowTo(maxs, k0, n, cmax, &pcts);
        GrowTo(mins, k0, n, cmin, &pcts);
      } else {
        GrowTo(maxs, k0, n, cmax, &mins);
        GrowTo(mins, k0, n, cmin, &without);
      }
    }
  for (size_t i = 0; i < mins.size(); ++i) maxs[i] = std::max(maxs[i], mins[i]);
}

std::vector<int32_t> WidthsFromMinMax(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs, int32_t w,
                                      bool force) {
  const size_t n = std::min(mins.size(), maxs.size());
  std::vector<int32_t> out(mins.begin(), mins.begin() + std::ptrdiff_t(n));
  if (n == 0) return out;
  const int64_t minTotal = SumOf(out), maxTotal = SumOf(std::vector<int32_t>(maxs.begin(), maxs.begin() + std::ptrdiff_t(n)));
  if (minTotal >= w) return out;
  if (maxTotal <= w && !force) return std::vector<int32_t>(maxs.begin(), maxs.begin() + std::ptrdiff_t(n));
  const int64_t room = int64_t(w) - minTotal;
  int64_t given = 0;
  for (size_t i = 0; i < n; ++i) {
    int64_t add;
    if (maxTotal > minTotal) add = int64_t(std::max(0, maxs[i] - mins[i])) * room / (maxTotal - minTotal);
    else if (minTotal > 0) add = int64_t(mins[i]) * room / minTotal;
    else add = room / int64_t(n);
    out[i] = Sat(int64_t(mins[i]) + add);
    given += add;
  }
  if (force || maxTotal > w) out[0] = Sat(out[0] + (room - given));  // rounding: the sum is W
  return out;
}

std::vector<int32_t> WidthsFromPercent(const std::vector<int32_t>& mins, const std::vector<int32_t>& maxs,
                                       const std::vector<int32_t>& pcts, int32_t w) {
  const size_t n = std::min({mins.size(), maxs.size(), pcts.size()});
  std::vector<int32_t> out(n);
  std::vector<char> fixed(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (pcts[i] > 0) {
      const int64_t v = int64_t(std::max(0, w)) * pcts[i] / 1000;
      out[i] = Sat(std::max<int64_t>(v, mins[i]));
      fixed[i] = v <= mins[i];
    } else {
      out[i] = mins[i];
    }
  }
  int64_t e = SumOf(out) - w;
  if (e > 0) {
    for (int pass = 0; pass < 4 && e > 0; ++pass) {
      int64_t unfixed = 0;
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0 && !fixed[i]) unfixed += pcts[i];
      if (unfixed <= 0) break;
      bool changed = false;
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0 && !fixed[i] && out[i] - e * pcts[i] / unfixed < mins[i]) {
          fixed[i] = 1;
          e -= out[i] - mins[i];
          out[i] = mins[i];
          changed = true;
        }
      if (!changed) {
        int64_t taken = 0;
        for (size_t i = 0; i < n; ++i)
          if (pcts[i] > 0 && !fixed[i]) {
            const int64_t share = e * pcts[i] / unfixed;
            out[i] = Sat(out[i] - share);
            taken += share;
          }
        e -= taken;
        break;
      }
    }
  } else if (e < 0) {
    bool anyPlain = false;
    int64_t slack = 0, unfixed = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pcts[i] <= 0) {
        anyPlain = true;
        slack += std::max(0, maxs[i] - mins[i]);
      } else if (!fixed[i]) {
        unfixed += pcts[i];
      }
    }
    const int64_t room = -e;
    if (!anyPlain) {
      if (unfixed > 0)
        for (size_t i = 0; i < n; ++i)
          if (pcts[i] > 0 && !fixed[i]) out[i] = Sat(out[i] + room * pcts[i] / unfixed);
    } else {
      int plain = 0;
      for (size_t i = 0; i < n; ++i) plain += pcts[i] <= 0;
      for (size_t i = 0; i < n; ++i) {
        if (pcts[i] > 0) continue;
        if (slack > 0 && room / 4 <= slack) out[i] = Sat(out[i] + room * std::max(0, maxs[i] - mins[i]) / slack);
        else out[i] = Sat(out[i] + room / plain);
      }
    }
  }
  // Rounding: the first column takes a shortfall; an excess comes off the
  // first column above its minimum.
  if (n > 0) {
    int64_t diff = int64_t(w) - SumOf(out);
    if (diff > 0) out[0] = Sat(out[0] + diff);
    for (size_t i = 0; i < n && diff < 0; ++i) {
      const int64_t give = std::min<int64_t>(-diff, out[i] - mins[i]);
      if (give <= 0) continue;
      out[i] = Sat(out[i] - give);
      diff += give;
    }
  }
  return out;
}

std::vector<int32_t> WidthsFromPercentNoRequest(std::vector<int32_t> mins, std::vector<int32_t> maxs,
                                                std::vector<int32_t> pcts, int32_t w) {
  const size_t n = std::min({mins.size(), maxs.size(), pcts.size()});
  mins.resize(n);
  maxs.resize(n);
  pcts.resize(n);
  auto fallback = [&]() {
    const int64_t minTotal = SumOf(mins), maxTotal = SumOf(maxs);
    if (maxTotal > w && maxTotal != minTotal) return WidthsFromMinMax(mins, maxs, w, true);
    return maxs;
  };
  if (SumOf(mins) >= w) return mins;
  int64_t p = SumOf(pcts);
  if (p < 1 || p > 1000) return fallback();
  int64_t n1 = 0, r = 0;
  for (size_t i = 0; i < n; ++i) {
    if (pcts[i] > 0) n1 = std::max<int64_t>(n1, int64_t(maxs[i]) * 1000 / pcts[i]);
    else r += maxs[i];
  }
  const int64_t n2 = p < 1000 ? r * 1000 / (1000 - p) : (r < 1 ? 0 : 30000);
  const int64_t t = std::max(n1, n2);
  if (t <= w) {
    std::vector<int32_t> out(n, 0);
    const int64_t rest = t * (1000 - p) / 1000;
    for (size_t i = 0; i < n; ++i)
      out[i] = pcts[i] > 0 ? Sat(t * pcts[i] / 1000) : (r < 1 ? 0 : Sat(rest * maxs[i] / r));
    for (size_t i = 0; i < n; ++i) out[i] = std::max(out[i], mins[i]);
    return out;
  }
  // The room shrinks each pass; at most one pass per column and one more.
  for (size_t pass = 0; pass <= n; ++pass) {
    bool any = false;
    for (size_t i = 0; i < n; ++i)
      if (pcts[i] > 0 && int64_t(w) * pcts[i] / 1000 < mins[i]) pcts[i] = 0;
    int64_t kept = 0, othersMin = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pcts[i] > 0) {
        any = true;
        kept += int64_t(w) * pcts[i] / 1000;
      } else {
        othersMin += mins[i];
      }
    }
    if (!any) return fallback();
    if (kept + othersMin <= w) {
      for (size_t i = 0; i < n; ++i)
        if (pcts[i] > 0) mins[i] = maxs[i] = std::max(mins[i], Sat(int64_t(w) * pcts[i] / 1000));
      return fallback();
    }
    const int64_t room = int64_t(w) - othersMin;
    if (room <= 0 || kept <= 0) break;
    for (size_t i = 0; i < n; ++i)
      if (pcts[i] > 0) pcts[i] = Sat(int64_t(pcts[i]) * room / kept);
  }
  for (size_t i = 0; i < n; ++i) pcts[i] = 0;
  return fallback();
}

}  // namespace sievra

namespace sievra {

// ---- tables ----

TCellObj::TCellObj(TLayoutDocument* document, int depth, int tableLevel, int colSpan, int rowSpan)
    : Cell(document, depth, "td"), ColSpan(std::clamp(colSpan, 1, MaxSpan)), RowSpan(std::clamp(rowSpan, 1, 100000)) {
  Cell.TableLevel = tableLevel;
}

void TCellObj::ApplyStyle(const TProperties& props, int ppi) {
  // Percentages have no width to refer to before the columns are sized;
  // they count as unset.
  auto pad = [&](int index) {
    const int32_t v = props.LengthPx(index, 0, IntNull, ppi);
    return v == IntNull || v == AutoParagraph ? -1 : std::clamp<int32_t>(v, 0, MaxObjectPixels);
  };
  PadT = pad(Prop::PaddingTop);
  PadR = pad(Prop::PaddingRight);
  PadB = pad(Prop::PaddingBottom);
  PadL = pad(Prop::PaddingLeft);
  HasBorderStyle = props.HasBorderStyle();
  BorderColor = props.ColorValue(Prop::BorderColor);
  auto bord = [&](int index) { return HasBorderStyle ? std::min(BorderPx(props, index, ppi), MaxObjectPixels) : 0; };
  BordT = bord(Prop::BorderTopWidth);
  BordR = bord(Prop::BorderRightWidth);
  BordB = bord(Prop::BorderBottomWidth);
  BordL = bord(Prop::BorderLeftWidth);
}

ThtmlTable::ThtmlTable(TLayoutDocument* document, const TAttributeList& attributes, int depth, int tableLevel)
    : TSectionBase(document), Depth(depth), TableLevel(tableLevel) {
  TColor both = clNone, light = clNone, dark = clNone;
  for (size_t i = 0; i < attributes.Count(); ++i) {
    const TAttribute& a = attributes[i];
    switch (a.Which) {
      case BorderSy: Border = a.Value > 0; break;
      case CellPaddingSy: CellPadding = std::clamp<int32_t>(a.Value, 0, 50); break;
      case CellSpacingSy: CellSpacing = std::clamp<int32_t>(a.Value, 0, 40); break;
      case WidthSy:
        WidthPercent = a.Name.find('%') != std::string::npos;
        WidthReq = WidthPercent ? std::clamp<int32_t>(a.Value, 1, 100) * 10 : std::clamp<int32_t>(a.Value, 0, MaxObjectPixels);
        break;
      case BGColorSy: {
        TColor c = clNone;
        if (ParseColor(a.Name, c)) BkColor = c;
        break;
      }
      case BorderColorSy: ParseColor(a.Name, both); break;
      case BorderColorLightSy: ParseColor(a.Name, light); break;
      case BorderColorDarkSy: ParseColor(a.Name, dark); break;
      default: break;
    }
  }
  // BORDERCOLOR stands for both edges; the light and dark ones win over it.
  BorderLight = light != clNone ? light : both;
  BorderDark = dark != clNone ? dark : both;
  if (Border) CellSpacing = std::max<int32_t>(1, CellSpacing + 2);
}

ThtmlTable::~ThtmlTable() {
  if (Document && Document->Cache)
    for (auto& [name, tile] : tiles_)
      if (tile) Document->Cache->ReleaseImage(UpperCase(Trim(name)));
}

const TBackgroundTile* ThtmlTable::CellTile(const std::string& name) {
  if (name.empty() || !Document || !Document->ShowImages) return nullptr;
  for (auto& [n, tile] : tiles_)
    if (n == name) return tile.get();
  bool pending = false;
  const TBitmapItem* item = Document->GetImage(name, pending);
  auto tile = item ? TBackgroundTile::Make(*item, TBackgroundSpec{}) : nullptr;
  if (item && !tile && Document->Cache) Document->Cache->ReleaseImage(UpperCase(Trim(name)));
  tiles_.emplace_back(name, std::move(tile));
  return tiles_.back().second.get();
}

void ThtmlTable::NewRow(const TRowInfo& info) {
  grid_.emplace_back();
  Rows.push_back(info);
  occupied_.assign(cover_.size(), 0);
  for (size_t c = 0; c < cover_.size(); ++c)
    if (cover_[c] > 0) {
      occupied_[c] = 1;
      --cover_[c];
    }
  nextCol_ = 0;
}

bool ThtmlTable::AddCell(std::unique_ptr<TCellObj> cell) {
  if (grid_.empty() || Initialized || !cell) return false;
  if (Document) {
    if (Document->ItemCount >= MaxDocumentItems) return false;
    ++Document->ItemCount;
  }
  int c = nextCol_;
  while (c < int(occupied_.size()) && occupied_[size_t(c)]) ++c;
  // Past the column limit nothing more is kept: the grid will refuse itself.
  if (c + cell->ColSpan > MaxSpan) {
    tooManyColumns_ = true;
    return false;
  }
  const size_t end = size_t(c + cell->ColSpan);
  if (cover_.size() < end) {
    cover_.resize(end, 0);
    occupied_.resize(end, 0);
  }
  for (size_t k = size_t(c); k < end; ++k) {
    occupied_[k] = 1;
    cover_[k] = std::max(cover_[k], cell->RowSpan - 1);
  }
  // A row's height request is the least of its cells'; its cells' page
  // breaks are the row's.
  TRowInfo& info = Rows.back();
  cell->HeightReq = std::max(cell->HeightReq, info.HeightReq);
  info.BreakBefore = info.BreakBefore || cell->BreakBefore;
  info.BreakAfter = info.BreakAfter || cell->BreakAfter;
  info.BreakInsideAvoid = info.BreakInsideAvoid || cell->BreakInsideAvoid;
  std::vector<TCellObj*>& row = grid_.back();
  if (row.size() < end) row.resize(end, nullptr);
  row[size_t(c)] = cell.get();
  at_.emplace_back(int(grid_.size()) - 1, c);
  nextCol_ = int(end);
  cells_.push_back(std::move(cell));
  return true;
}

void ThtmlTable::SetCaption(std::unique_ptr<TCellObj> caption, bool atTop) {
  if (!caption || Initialized) return;
  if (Document) {
    if (Document->ItemCount >= MaxDocumentItems) return;
    ++Document->ItemCount;
  }
  Caption = std::move(caption);
  CaptionAtTop = atTop;
}

void ThtmlTable::InitializeGrid() {
  if (Initialized) return;
  Initialized = true;  // done even when it raises: no second raise
  NumCols = 0;
  for (const auto& row : grid_) NumCols = std::max(NumCols, int(row.size()));
  if (tooManyColumns_ || NumCols > MaxSpan - 1) {
    grid_.clear();
    cells_.clear();
    at_.clear();
    NumCols = 0;
    throw EProcessError("Table has too many Columns");
  }
  const int rows = int(grid_.size());
  for (auto& row : grid_) row.resize(size_t(NumCols), nullptr);
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    cell.RowSpan = std::min(cell.RowSpan, rows - at_[i].first);  // cut to the rows there are
    cell.ColSpan = std::min(cell.ColSpan, NumCols - at_[i].second);
    if (size_t(at_[i].first) < Rows.size()) {
      const TRowInfo& row = Rows[size_t(at_[i].first)];
      if (cell.BkColor == clNone) cell.BkColor = row.BkColor;
      if (cell.BkImage.empty()) cell.BkImage = row.BkImage;
    }
    if (cell.BkColor == clNone) cell.BkColor = BkColor;
    if (cell.WidthPx >= 0) plainSizing_ = true;
    const int32_t frame = Border ? 1 : 0;
    auto in = [&](int32_t padding, int32_t border) {
      return Clamp32(int64_t(padding < 0 ? CellPadding : padding) + (cell.HasBorderStyle ? border : frame));
    };
    cell.InT = in(cell.PadT, cell.BordT);
    cell.InR = in(cell.PadR, cell.BordR);
    cell.InB = in(cell.PadB, cell.BordB);
    cell.InL = in(cell.PadL, cell.BordL);
  }
  // Column specifications give the cells of their columns a width; then the
  // sizing is plain unless every cell asks for a percentage.
  if (!ColSpecs.empty()) {
    for (size_t i = 0; i < cells_.size(); ++i) {
      const size_t c = size_t(at_[i].second);
      if (c >= ColSpecs.size() || ColSpecs[c].Width <= 0) continue;
      TCellObj& cell = *cells_[i];
      if (ColSpecs[c].Percent) {
        cell.Percent = std::clamp<int32_t>(ColSpecs[c].Width, 1, 1000);
        cell.WidthPx = -1;
      } else {
        cell.WidthPx = std::min(ColSpecs[c].Width, MaxObjectPixels);
        cell.Percent = -1;
      }
    }
    plainSizing_ = std::any_of(cells_.begin(), cells_.end(), [](const auto& c) { return c->Percent < 0; });
    ColSpecs.clear();
  }
  Widths.assign(size_t(NumCols), 0);
  RowHeights.assign(size_t(rows), 0);
}

std::vector<TColumnCell> ThtmlTable::SizingCells(ICanvas& canvas) {
  std::vector<TColumnCell> out;
  out.reserve(cells_.size());
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    const int32_t extras = Clamp32(int64_t(CellSpacing) + cell.InL + cell.InR);
    TColumnCell c;
    c.Column = at_[i].second;
    c.ColSpan = cell.ColSpan;
    int32_t mn = 0, mx = 0;
    cell.Cell.MinMaxWidth(canvas, mn, mx);
    c.CMin = Clamp32(int64_t(mn) + extras);
    c.CMax = Clamp32(int64_t(std::max(mn, mx)) + extras);
    c.Extras = extras;
    c.WidthPx = cell.WidthPx;
    c.Percent = cell.Percent;
    out.push_back(c);
  }
  return out;
}

void ThtmlTable::WidthRange(ICanvas& canvas, int32_t& min, int32_t& max) {
  InitializeGrid();
  std::vector<int32_t> mins, maxs, pcts;
  const auto cells = SizingCells(canvas);
  if (!plainSizing_ || WidthReq > 0) ColumnMinMaxPercent(cells, NumCols, WidthPercent ? 0 : WidthReq, mins, maxs, pcts);
  else ColumnMinMax(cells, NumCols, mins, maxs);
  int64_t mn = CellSpacing, mx = CellSpacing;
  for (int32_t v : mins) mn += v;
  for (int32_t v : maxs) mx += v;
  if (WidthReq > 0 && !WidthPercent) {
    mn = std::max<int64_t>(mn, WidthReq);
    mx = std::max<int64_t>(mx, WidthReq);
  }
  if (Caption) {
    int32_t cmin = 0, cmax = 0;
    Caption->Cell.MinMaxWidth(canvas, cmin, cmax);
    mn = std::max<int64_t>(mn, cmin);
    mx = std::max<int64_t>(mx, cmin);
  }
  min = Clamp32(mn);
  max = Clamp32(std::max(mn, mx));
}

int32_t ThtmlTable::Layout(ICanvas& canvas, int32_t x, int32_t y, int32_t& cursor, int32_t& maxWidth,
                           IndentManagerBasic& indents, int32_t, int32_t availableHeight, int32_t, int32_t) {
  YValue = ContentTop = DrawTop = y;
  StartCurs = cursor;
  SectionHeight = DrawHeight = 0;
  ContentBot = DrawBot = y;
  maxWidth = 0;
  InitializeGrid();
  // A table sits between the floats at its top.
  const int32_t left = std::max(x, indents.LeftEdgeAt(y));
  const int32_t room = std::max(0, indents.RightEdgeAt(y) - left);
  const bool requested = ForcedWidth > 0 || WidthReq > 0;
  const int64_t req = ForcedWidth > 0 ? ForcedWidth
                      : WidthReq <= 0 ? room
                      : WidthPercent  ? int64_t(room) * WidthReq / 1000
                                      : WidthReq;
  const int32_t w = Clamp32(std::max<int64_t>(0, req - CellSpacing));
  std::vector<int32_t> mins, maxs, pcts;
  const auto sizing = SizingCells(canvas);
  if (!plainSizing_ || requested) ColumnMinMaxPercent(sizing, NumCols, w, mins, maxs, pcts);
  else ColumnMinMax(sizing, NumCols, mins, maxs);
  int64_t minTotal = 0;
  for (int32_t v : mins) minTotal += v;
  if (minTotal >= w) Widths = mins;
  else if (requested) Widths = WidthsFromPercent(mins, maxs, pcts, w);
  else if (!plainSizing_) Widths = WidthsFromPercentNoRequest(mins, maxs, pcts, w);
  else Widths = WidthsFromMinMax(mins, maxs, w, false);
  int64_t tw = CellSpacing;
  std::vector<int32_t> colX(size_t(NumCols) + 1, 0);
  for (int c = 0; c < NumCols; ++c) {
    colX[size_t(c) + 1] = Clamp32(int64_t(colX[size_t(c)]) + Widths[size_t(c)]);
    tw += Widths[size_t(c)];
  }
  TableWidth = Clamp32(tw);
  // A caption wider than the grid centres the grid under it.
  CaptionMin = 0;
  if (Caption) {
    int32_t cmax = 0;
    Caption->Cell.MinMaxWidth(canvas, CaptionMin, cmax);
  }
  OuterWidth = std::max(TableWidth, CaptionMin);
  TableX = left + (OuterWidth - TableWidth) / 2;
  captionX_ = left;
  int32_t* baseline = Document ? Document->ListItemBaseline : nullptr;
  if (Document) Document->ListItemBaseline = nullptr;
  CaptionHeight = 0;
  int32_t gridTop = y;
  if (Caption && CaptionAtTop) {
    int32_t mw = 0;
    CaptionY = y;
    CaptionHeight = Caption->Cell.DoLayout(canvas, left, y, OuterWidth, availableHeight, cursor, mw, indents);
    PlaceCaption();
    gridTop = Clamp32(int64_t(y) + CaptionHeight);
  }
  // Every cell is laid out once, at the table's top; rows shift it later.
  const int rows = int(grid_.size());
  RowHeights.assign(size_t(rows), 0);
  int maxRowSpan = 1;
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    const int c = at_[i].second;
    cell.X = Clamp32(int64_t(TableX) + CellSpacing + colX[size_t(c)]);
    cell.Width = std::max(0, colX[size_t(c + cell.ColSpan)] - colX[size_t(c)] - CellSpacing);
    int32_t mw = 0;
    cell.ContentHeight =
        cell.Cell.DoLayout(canvas, Clamp32(int64_t(cell.X) + cell.InL), y,
                           Clamp32(std::max<int64_t>(0, int64_t(cell.Width) - cell.InL - cell.InR)), availableHeight,
                           cursor, mw, indents);
    maxRowSpan = std::max(maxRowSpan, cell.RowSpan);
  }
  // Row heights: single rows first, then each span's shortfall spread.
  for (int span = 1; span <= maxRowSpan; ++span)
    for (size_t i = 0; i < cells_.size(); ++i) {
      TCellObj& cell = *cells_[i];
      if (cell.RowSpan != span) continue;
      const int r = at_[i].first;
      const int64_t h = std::max<int64_t>(int64_t(cell.ContentHeight) + cell.InT + cell.InB, cell.HeightReq) + CellSpacing;
      int64_t sum = 0;
      for (int k = r; k < r + span; ++k) sum += RowHeights[size_t(k)];
      if (h <= sum) continue;
      const int64_t add = (h - sum) / span;
      for (int k = r; k < r + span; ++k) RowHeights[size_t(k)] = Clamp32(RowHeights[size_t(k)] + add);
      RowHeights[size_t(r + span - 1)] = Clamp32(RowHeights[size_t(r + span - 1)] + (h - sum) - add * span);
    }
  // A height request beyond the rows is shared out equally, the last row
  // taking what the division leaves.
  if (rows > 0) {
    int64_t sum = CellSpacing;
    for (int32_t h : RowHeights) sum += h;
    if (HeightReq > sum) {
      const int64_t extra = HeightReq - sum, each = extra / rows;
      for (int r = 0; r < rows; ++r) RowHeights[size_t(r)] = Clamp32(RowHeights[size_t(r)] + each);
      RowHeights[size_t(rows - 1)] = Clamp32(RowHeights[size_t(rows - 1)] + extra - each * rows);
    }
  }
  std::vector<int32_t> rowY(size_t(rows) + 1, gridTop);
  rowTops_.assign(size_t(rows) + 1, gridTop);
  for (int r = 0; r < rows; ++r) rowY[size_t(r) + 1] = Clamp32(int64_t(rowY[size_t(r)]) + RowHeights[size_t(r)]);
  int32_t drawBot = rowY[size_t(rows)];
  for (size_t i = 0; i < cells_.size(); ++i) {
    TCellObj& cell = *cells_[i];
    const int r = at_[i].first;
    cell.Y = rowY[size_t(r)] + CellSpacing;
    cell.Height = std::max(0, rowY[size_t(r + cell.RowSpan)] - rowY[size_t(r)] - CellSpacing);
    const int32_t free = Clamp32(std::max<int64_t>(0, int64_t(cell.Height) - cell.InT - cell.InB - cell.ContentHeight));
    cell.VOffset = cell.VAlign == ATop ? 0 : cell.VAlign == AMiddle ? free / 2 : free;
    cell.DY = Clamp32(int64_t(cell.Y) + cell.InT + cell.VOffset - y);
    drawBot = std::max(drawBot, Clamp32(int64_t(cell.Cell.tcDrawBot) + cell.DY));
  }
  rowTops_ = rowY;
  int32_t bottom = Clamp32(int64_t(rowY[size_t(rows)]) + CellSpacing);
  if (Caption && !CaptionAtTop) {
    int32_t mw = 0;
    CaptionY = bottom;
    CaptionHeight = Caption->Cell.DoLayout(canvas, left, bottom, OuterWidth, availableHeight, cursor, mw, indents);
    PlaceCaption();
    bottom = Clamp32(int64_t(bottom) + CaptionHeight);
  }
  if (Caption) drawBot = std::max({drawBot, bottom, Caption->Cell.tcDrawBot});
  Len = cursor - StartCurs;
  SectionHeight = bottom - y;
  DrawHeight = std::max(SectionHeight, drawBot - y);
  ContentBot = y + SectionHeight;
  DrawBot = y + DrawHeight;
  maxWidth = OuterWidth;
  if (Document) Document->ListItemBaseline = baseline;
  if (baseline) {
    *baseline = ContentBot;
    Document->ListItemBaseline = nullptr;
  }
  return SectionHeight;
}

void ThtmlTable::PlaceCaption() {
  Caption->X = captionX_;
  Caption->Y = CaptionY;
  Caption->Width = OuterWidth;
  Caption->Height = CaptionHeight;
  Caption->ContentHeight = CaptionHeight;
  Caption->VOffset = Caption->DY = 0;
}

std::vector<TCellObj*> ThtmlTable::ReadingOrder() const {
  std::vector<TCellObj*> out;
  out.reserve(cells_.size() + 1);
  if (Caption && CaptionAtTop) out.push_back(Caption.get());
  for (const auto& cp : cells_) out.push_back(cp.get());
  if (Caption && !CaptionAtTop) out.push_back(Caption.get());
  return out;
}

std::vector<TRect> RectsOutside(const TRect& outer, std::vector<TRect> holes) {
  std::vector<TRect> out;
  if (outer.IsEmpty()) return out;
  // Holes cut to the outer rectangle, by top; the band edges are every top
  // and bottom.
  std::vector<int32_t> edges{outer.Top, outer.Bottom};
  size_t n = 0;
  for (const TRect& h : holes) {
    const TRect c{std::max(h.Left, outer.Left), std::max(h.Top, outer.Top), std::min(h.Right, outer.Right),
                  std::min(h.Bottom, outer.Bottom)};
    if (c.IsEmpty()) continue;
    holes[n++] = c;
    edges.push_back(c.Top);
    edges.push_back(c.Bottom);
  }
  holes.resize(n);
  std::sort(holes.begin(), holes.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // A sweep down the bands: the holes across a band are those begun and
  // not yet ended; the spans between them are the band's rectangles.
  std::vector<TRect> active;
  std::vector<std::pair<int32_t, int32_t>> spans, last;
  size_t next = 0, lastFirst = 0;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int32_t top = edges[e], bottom = edges[e + 1];
    std::erase_if(active, [top](const TRect& h) { return h.Bottom <= top; });
    while (next < holes.size() && holes[next].Top <= top) active.push_back(holes[next++]);
    std::sort(active.begin(), active.end(), [](const TRect& a, const TRect& b) { return a.Left < b.Left; });
    spans.clear();
    int32_t x = outer.Left;
    for (const TRect& h : active) {
      if (h.Left > x) spans.emplace_back(x, h.Left);
      x = std::max(x, h.Right);
    }
    if (x < outer.Right) spans.emplace_back(x, outer.Right);
    if (!spans.empty() && spans == last && out.back().Bottom == top) {
      for (size_t i = lastFirst; i < out.size(); ++i) out[i].Bottom = bottom;
      continue;
    }
    lastFirst = out.size();
    for (const auto& [l, r] : spans) out.push_back(TRect{l, top, r, bottom});
    last = spans;
  }
  return out;
}

int32_t ThtmlTable::Paint(ICanvas& canvas, const TRect& clip, int32_t clipWidth, int32_t, int32_t,
                          IndentManagerBasic& indents) {
  const int32_t result = YValue + SectionHeight;
  if (!Document) return result;
  const int32_t off = Document->YOff;
  const bool printing = canvas.IsPrinting();
  const int rows = int(grid_.size());
  if (printing) {
    // A table or row starting low on the page that would be cut, and that
    // fits on a page, starts the next one; rows keep their break flags.
    const int64_t height = Document->PageHeight;
    auto pageTop = [&] { return int64_t(Document->PageBottom) - height; };
    auto breakAt = [&](int32_t at) {
      Document->PageBottom = at;
      Document->PageBreakFound = true;
    };
    auto moves = [&](int32_t top, int32_t bot) {
      return top > pageTop() + height * 2 / 3 && top < Document->PageBottom && bot > Document->PageBottom &&
             int64_t(bot) - top <= height;
    };
    if (moves(YValue, YValue + SectionHeight)) breakAt(YValue);
    for (int r = 0; r < rows && size_t(r) + 1 < rowTops_.size(); ++r) {
      const int32_t top = rowTops_[size_t(r)], bot = rowTops_[size_t(r) + 1];
      if (top >= Document->PageBottom) break;
      const TRowInfo* info = size_t(r) < Rows.size() ? &Rows[size_t(r)] : nullptr;
      if (info && info->BreakBefore && top > pageTop() && top < Document->PageBottom) breakAt(top);
      else if (info && info->BreakInsideAvoid && top >= pageTop() && bot > Document->PageBottom && int64_t(bot) - top <= height)
        breakAt(top);
      else if (moves(top, bot)) breakAt(top);
      else if (info && info->BreakAfter && bot <= Document->PageBottom && bot > pageTop()) breakAt(bot);
    }
  }
  if (DrawBot - off < clip.Top || YValue - off > clip.Bottom) return result;
  const bool backgrounds = !printing || Document->PrintBackground;
  auto paintCell = [&](TCellObj& cell, int32_t pad) {
    Document->YOff = off - cell.DY;
    cell.Cell.DoPaint(canvas, clip, clipWidth, cell.X + pad, 0, indents);
    Document->YOff = off;
  };
  if (Caption && CaptionAtTop && CaptionY < Document->PageBottom) paintCell(*Caption, 0);
  const int32_t gridTop = rowTops_.empty() ? YValue : rowTops_.front();
  const int32_t gridBot = rowTops_.empty() ? YValue : Clamp32(int64_t(rowTops_.back()) + CellSpacing);
  const TRect outer{TableX, gridTop - off, TableX + TableWidth, gridBot - off};
  // The cells drawn at this paint: in the clip, and not left to the next page.
  auto drawn = [&](const TCellObj& cell, TRect& box) {
    box = TRect{cell.X, cell.Y - off, cell.X + cell.Width, cell.Y + cell.Height - off};
    return !(printing && cell.Y >= Document->PageBottom) && box.Bottom >= clip.Top && box.Top <= clip.Bottom;
  };
  if (BkColor != clNone && backgrounds && rows > 0) {
    // The table's colour fills the spacing: the grid within the clip less
    // the cells, which paint their own colours.
    const TRect area{std::max(outer.Left, clip.Left), std::max(outer.Top, clip.Top), std::min(outer.Right, clip.Right),
                     std::min(outer.Bottom, clip.Bottom)};
    std::vector<TRect> cellBoxes;
    TRect box;
    for (const auto& cp : cells_)
      if (drawn(*cp, box)) cellBoxes.push_back(box);
    const std::vector<TRect> spacing = RectsOutside(area, std::move(cellBoxes));
    if (!spacing.empty())
      if (const TRegionId region = canvas.CreateRegionFromRects(spacing)) {
        canvas.FillRegion(region, ResolveColor(canvas, BkColor));
        canvas.ReleaseRegion(region);
      }
  }
  const TColor shadow = canvas.SysColor(16), light = canvas.SysColor(20);
  auto frame = [&](const TRect& r, TColor topLeft, TColor bottomRight) {
    canvas.Line(r.Left, r.Top, r.Right - 1, r.Top, topLeft, 1);
    canvas.Line(r.Left, r.Top, r.Left, r.Bottom - 1, topLeft, 1);
    canvas.Line(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1, bottomRight, 1);
    canvas.Line(r.Right - 1, r.Top, r.Right - 1, r.Bottom, bottomRight, 1);
  };
  for (auto& cp : cells_) {
    TCellObj& cell = *cp;
    TRect box;
    if (!drawn(cell, box)) continue;
    if (cell.BkColor != clNone && backgrounds) canvas.FillRect(box, ResolveColor(canvas, cell.BkColor));
    if (backgrounds && !cell.BkImage.empty())
      if (const TBackgroundTile* tile = CellTile(cell.BkImage)) tile->Paint(canvas, *Document, box, clip, TBackgroundSpec{});
    paintCell(cell, cell.InL);
    if (cell.HasBorderStyle && (cell.BordT || cell.BordR || cell.BordB || cell.BordL)) {
      // The ring between the cell's box and its padding box.
      const TColor c = ResolveColor(canvas, cell.BorderColor != clNone ? cell.BorderColor : 0);
      const TRect in{Clamp32(int64_t(box.Left) + cell.BordL), Clamp32(int64_t(box.Top) + cell.BordT),
                     Clamp32(int64_t(box.Right) - cell.BordR), Clamp32(int64_t(box.Bottom) - cell.BordB)};
      const TRect inner{std::min(in.Left, box.Right), std::min(in.Top, box.Bottom), std::max(in.Right, box.Left),
                        std::max(in.Bottom, box.Top)};
      for (const TRect& r : {TRect{box.Left, box.Top, box.Right, inner.Top}, TRect{box.Left, inner.Bottom, box.Right, box.Bottom},
                             TRect{box.Left, inner.Top, inner.Left, inner.Bottom},
                             TRect{inner.Right, inner.Top, box.Right, inner.Bottom}})
        if (!r.IsEmpty()) canvas.FillRect(r, c);
    } else if (Border && !cell.Cell.Items.empty()) {
      frame(box, shadow, light);  // sunken
    }
  }
  if (Border && rows > 0) {
    // Custom edge colours replace the 3D ones; an edge not given keeps its own.
    const bool custom = BorderLight != clNone || BorderDark != clNone;
    const TColor l = custom && BorderLight != clNone ? ResolveColor(canvas, BorderLight) : light;
    const TColor d = custom && BorderDark != clNone ? ResolveColor(canvas, BorderDark) : shadow;
    frame(outer, l, d);  // raised
  }
  if (Caption && !CaptionAtTop && (!printing || CaptionY < Document->PageBottom)) paintCell(*Caption, 0);
  return result;
}

bool ThtmlTable::HitLink(ICanvas& canvas, int32_t x, int32_t y, THitResult& hit) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) return cp->Cell.HitLink(canvas, x, y - cp->DY, hit);
  return false;
}

bool ThtmlTable::HitObject(int32_t x, int32_t y, TFloatingObj*& object) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) return cp->Cell.HitObject(x, y - cp->DY, object);
  return false;
}

int32_t ThtmlTable::CursorAt(ICanvas& canvas, int32_t x, int32_t y, TCursorPlace& place) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Contains(x, y)) {
      const int32_t c = cp->Cell.CursorAt(canvas, x, y - cp->DY, place);
      if (c >= 0) place.LineTop += cp->DY;
      return c;
    }
  return -1;
}

int32_t ThtmlTable::FindForward(int32_t from, const std::u16string& text, bool matchCase) {
  for (TCellObj* cp : ReadingOrder())
    if (const int32_t c = cp->Cell.FindForward(from, text, matchCase); c >= 0) return c;
  return -1;
}

int32_t ThtmlTable::FindBackward(int32_t from, const std::u16string& text, bool matchCase) {
  const auto order = ReadingOrder();
  for (size_t i = order.size(); i-- > 0;)
    if (const int32_t c = order[i]->Cell.FindBackward(from, text, matchCase); c >= 0) return c;
  return -1;
}

bool ThtmlTable::PointOfCursor(ICanvas& canvas, int32_t cursor, int32_t& x, int32_t& y) {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.PointOfCursor(canvas, cursor, x, y)) {
      y += cp->DY;
      return true;
    }
  return false;
}

bool ThtmlTable::CharAt(int32_t pos, char16_t& ch, TFloatingObj*& object) const {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.CharAt(pos, ch, object)) return true;
  return false;
}

bool ThtmlTable::LineTopOf(int32_t cursor, int32_t& top) const {
  for (TCellObj* cp : ReadingOrder())
    if (cp->Cell.LineTopOf(cursor, top)) {
      top += cp->DY;
      return true;
    }
  return false;
}

void ThtmlTable::CopySelection(SelTextCount& out) {
  for (TCellObj* cp : ReadingOrder()) cp->Cell.CopySelection(out);
}

std::unique_ptr<TSectionBase> ThtmlTable::CreateClone(TLayoutDocument* document) const {
  auto t = std::make_unique<ThtmlTable>(document, TAttributeList{}, Depth, TableLevel);
  t->Border = Border;
  t->CellPadding = CellPadding;
  t->CellSpacing = CellSpacing;
  t->WidthReq = WidthReq;
  t->WidthPercent = WidthPercent;
  t->BkColor = document && document->PrintCopy && !document->PrintBackground ? clNone : BkColor;
  t->ZIndex = ZIndex;
  t->ForcedWidth = ForcedWidth;
  t->HeightReq = HeightReq;
  t->BorderLight = BorderLight;
  t->BorderDark = BorderDark;
  t->ColSpecs = ColSpecs;
  t->Rows = Rows;
  t->Rows.resize(grid_.size());
  auto cloneCell = [document](const TCellObj& s) {
    auto c = std::make_unique<TCellObj>(document, s.Cell.Depth, s.Cell.TableLevel, s.ColSpan, s.RowSpan);
    c->VAlign = s.VAlign;
    c->WidthPx = s.WidthPx;
    c->Percent = s.Percent;
    c->HeightReq = s.HeightReq;
    c->BkColor = s.BkColor;
    c->BkImage = s.BkImage;
    c->BreakBefore = s.BreakBefore;
    c->BreakAfter = s.BreakAfter;
    c->BreakInsideAvoid = s.BreakInsideAvoid;
    c->PadT = s.PadT, c->PadR = s.PadR, c->PadB = s.PadB, c->PadL = s.PadL;
    c->BordT = s.BordT, c->BordR = s.BordR, c->BordB = s.BordB, c->BordL = s.BordL;
    c->InT = s.InT, c->InR = s.InR, c->InB = s.InB, c->InL = s.InL;
    c->BorderColor = s.BorderColor;
    c->HasBorderStyle = s.HasBorderStyle;
    c->Cell.CloneItems(s.Cell, document);
    return c;
  };
  if (Caption) {
    t->Caption = cloneCell(*Caption);
    t->CaptionAtTop = CaptionAtTop;
  }
  for (size_t r = 0; r < grid_.size(); ++r) t->grid_.emplace_back(grid_[r].size(), nullptr);
  for (size_t i = 0; i < cells_.size(); ++i) {
    auto c = cloneCell(*cells_[i]);
    t->grid_[size_t(at_[i].first)][size_t(at_[i].second)] = c.get();
    t->cells_.push_back(std::move(c));
  }
  t->at_ = at_;
  t->NumCols = NumCols;
  t->Initialized = Initialized;
  t->plainSizing_ = plainSizing_;
  t->tooManyColumns_ = tooManyColumns_;
  return t;
}

}  // namespace sievra
