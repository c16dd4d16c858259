/*
 * Builds a document tree from HTML or plain text. A scanner yields tokens, and the builder's
 * recursive descent (BodyToken, BuildParagraph, BuildList, BuildDivision and the rest) turns them
 * into sections and blocks inside the current cell. A property stack holds the style properties of
 * the open elements; each push cascades the element's own attributes and the style sheets over its
 * parent. After every push or pop, FollowCodePage copies the top record's code page into the
 * scanner. Text gathers in a pending section that SectionDone hands to the current cell; opening a
 * block makes its cell current, and closing it restores the outer cell. The entry points clear the
 * root, lend it a Latin-1/UTF-8 converter when it has none, then run Start, the parse and Finish.
 */
#include "html/Readhtml.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <bitset>
#include <unordered_map>

#include "html/HtmlLimits.h"
#include "html/HtmlForms.h"
#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "html/ReadhtmlBuilder.h"
#include "html/ReadhtmlChars.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- The property stack ----

TPropStack::TPropStack() = default;
TPropStack::~TPropStack() = default;

void TPropStack::Clear() { items_.clear(); }

// Leaves the stack holding only a copy of root. Push refuses while the stack is empty, so SetRoot
// must come before any push.
void TPropStack::SetRoot(const TProperties& root) {
  items_.clear();
  Entry e;
  e.Props = std::make_unique<TProperties>(root);
  items_.push_back(std::move(e));
}

namespace {
// The inline elements whose background colour is drawn behind their text.
bool IsInlineTag(const std::string& tag) {
  static const char* const kInline[] = {"b",   "i",   "em",    "strong", "u",    "cite", "var",
                                        "tt",  "code", "kbd",  "samp",   "s",    "strike", "sub",
                                        "sup", "big", "small", "span",   "font", "a"};
  for (const char* name : kInline)
    if (tag == name) return true;
  return false;
}
}  // namespace

// Recomputes the record at index `at` from the records below it, so `at` must be a valid index. A
// fresh record, just pushed, inherits from its parent and is cascaded with the style list and its
// own properties. An older record whose parent changed is only re-inherited. `enclosing` lists the
// ancestors root first, for selectors that depend on them.
void TPropStack::Combine(const TStyleList& styles, size_t at, bool fresh) {
  std::vector<const TProperties*> enclosing;
  enclosing.reserve(at);
  for (size_t i = 0; i < at; ++i) enclosing.push_back(items_[i].Props.get());
  Entry& e = items_[at];
  const TProperties* parent = at > 0 ? items_[at - 1].Props.get() : nullptr;
  if (fresh) {
    const std::string tag = e.Props->PropTag, cls = e.Props->PropClass, id = e.Props->PropID,
                      pseudo = e.Props->PropPseudo, title = e.Props->PropTitle;
    e.Props->Inherit(tag, parent, styles.PixelsPerInch);
    e.Props->Combine(styles, tag, cls, id, pseudo, title, e.Own.get(), 0, enclosing);
  } else {
    e.Props->ReInherit(styles, parent, e.Own.get(), enclosing);
  }
  // A charset of the record's own, from a FONT CHARSET attribute, is applied after inheritance so
  // that the inherited one does not replace it.
  if (e.Charset >= 0) e.Props->SetCharset(static_cast<uint8_t>(e.Charset));
  // Text takes the nearest inline element's background colour (a transparent
  // one shows its parent's); a block record ends the search: a block paints
  // its own box, and the body's colour is the document's.
  e.InlineBk = clNone;
  // The root never takes an inline background. Example: a span with no background inside a b with
  // a red one gets red; a block record leaves clNone.
  if (at > 0 && IsInlineTag(e.Props->PropTag)) {
    e.InlineBk = e.Props->ColorValue(Prop::BackgroundColor);
    if (e.InlineBk == clNone) e.InlineBk = items_[at - 1].InlineBk;
  }
}

// Returns false and pushes nothing when there is no root or the depth has reached MaxNestingDepth.
// The caller then goes on with the enclosing record on top.
bool TPropStack::Push(const TStyleList& styles, const std::string& tag, const std::string& cls,
                      const std::string& id, const std::string& pseudo, const TProperties* own,
                      const TProperties* style, int charset) {
  if (items_.empty() || items_.size() >= static_cast<size_t>(MaxNestingDepth)) return false;
  Entry e;
  e.Props = std::make_unique<TProperties>();
  e.Props->PropTag = tag;
  e.Props->PropClass = cls;
  e.Props->PropID = id;
  e.Props->PropPseudo = pseudo;
  // Own properties are made only when there are attribute-derived values or a style attribute. The
  // style attribute is updated over the attribute values, so it wins over them.
  if (own || style) {
    e.Own = std::make_unique<TProperties>();
    if (own) *e.Own = *own;
    if (style) e.Own->Update(*style);
  }
  e.Charset = charset;
  items_.push_back(std::move(e));
  Combine(styles, items_.size() - 1, true);
  return true;
}

// Searches from the top down, never reaching the root at index 0, and removes the nearest record
// with that tag even when it is not on top. Records above it are recombined because their parent
// changed. Example: default, b, i and then </b> leaves default, i, with i re-inherited from
// default. Returns false with the stack unchanged when nothing matches.
bool TPropStack::PopByName(const TStyleList& styles, const std::string& tag) {
  for (size_t i = items_.size(); i-- > 1;) {
    if (items_[i].Props->PropTag != tag) continue;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t j = i; j < items_.size(); ++j) Combine(styles, j, false);
    return true;
  }
  return false;
}

// Only drops records from the top, so no recombination is needed. The count is raised to 1 so that
// the root always stays.
void TPropStack::PopTo(size_t count) {
  if (count < 1) count = 1;
  while (items_.size() > count) items_.pop_back();
}

// Records with a charset of their own get the new one as well, so a later Combine re-applies the
// new charset, not the old one.
void TPropStack::SetCharsetAll(uint8_t charset) {
  for (Entry& e : items_) {
    e.Props->SetCharset(charset);
    if (e.Charset >= 0) e.Charset = charset;
  }
}

// Own charsets are cleared (-1) so that a later Combine cannot lay a single-byte charset over
// UTF-8.
void TPropStack::SetUtf8All() {
  for (Entry& e : items_) {
    e.Props->SetCodePageUTF8();
    e.Charset = -1;
  }
}

// ---- The builder ----

namespace htmlbuild {

namespace {

TSymbSet Set(std::initializer_list<Symb> list) {
  TSymbSet s;
  for (Symb x : list) s.set(x);
  return s;
}

const TSymbSet& FontTags() {
  static const TSymbSet s = Set({BSy, ISy, EmSy, StrongSy, USy, CiteSy, VarSy, TTSy, CodeSy, KbdSy, SampSy, SSy,
                                 StrikeSy, SubSy, SupSy, BigSy, SmallSy, SpanSy});
  return s;
}

// End tokens sit at the fixed offset HtmlEndSy - HtmlSy from their start tokens. Only tokens from
// HtmlEndSy up to before LISy are treated as end tokens; each is mapped back and tested against
// FontTags.
bool IsFontEnd(Symb sy) {
  return sy >= HtmlEndSy && sy < LISy && FontTags().test(static_cast<size_t>(sy - (HtmlEndSy - HtmlSy)));
}

Symb StartOf(Symb end) { return static_cast<Symb>(end - (HtmlEndSy - HtmlSy)); }

// Tokens BuildInline handles.
const TSymbSet& InlineSet() {
  // Holds the font tags, their end tokens and the other tokens BuildInline dispatches, including
  // the block-like HEADING, HR, PRE and TABLE.
  static const TSymbSet s = [] {
    TSymbSet r = FontTags();
    for (Symb x : {BSy, ISy, EmSy, StrongSy, USy, CiteSy, VarSy, TTSy, CodeSy, KbdSy, SampSy, SSy, StrikeSy,
                   SubSy, SupSy, BigSy, SmallSy, SpanSy})
      r.set(static_cast<size_t>(x + (HtmlEndSy - HtmlSy)));
    for (Symb x : {TextSy, FontSy, FontEndSy, BaseFontSy, ASy, AEndSy, ImageSy, PanelSy, InputSy, SelectSy,
                   TextAreaSy, BRSy, HeadingSy, HRSy, PreSy, TableSy, MapSy, PageSy, ScriptSy, NoBrSy, NoBrEndSy,
                   WbrSy, ButtonSy})
      r.set(x);
    return r;
  }();
  return s;
}

// What a paragraph holds: inline, form, image, link, font, map, page,
// script, panel and no-break tokens, text and unknown tags.
const TSymbSet& ParagraphContent() {
  // Without heading, rule, PRE and table tokens, those end a paragraph. CommandSy (an unknown tag)
  // stays inside it, and BuildInline skips it.
  static const TSymbSet s = [] {
    TSymbSet r = InlineSet();
    for (Symb x : {HeadingSy, HRSy, PreSy, TableSy}) r.reset(x);
    r.set(CommandSy);
    return r;
  }();
  return s;
}

const TSymbSet& SelectEnd() {
  // These tokens end the option list even without /SELECT. EofSy is among them, so DoSelect's loop
  // always ends.
  static const TSymbSet s = Set({PSy, CommandSy, TableEndSy, TDSy, TDEndSy, TRSy, TREndSy, THSy, THEndSy, CaptionSy,
                                 CaptionEndSy, InputSy, SelectEndSy, ColSy, ColGroupSy, EofSy});
  return s;
}

// The point sizes of FONT SIZE 1 to 7, and of the same sizes inside PRE, for a default font size
// of 12; Start scales both tables.
const double kFontSizes[7] = {8, 10, 12, 14, 18, 24, 36};
const double kPreFontSizes[7] = {7, 8, 10, 12, 15, 20, 30};

// 1 stands for left or any unknown value, 2 centre, 3 right, 4 justify.
int JustifyOf(const std::string& align) {
  if (align == "center" || align == "middle") return 2;
  if (align == "right") return 3;
  if (align == "justify") return 4;
  return 1;
}

}  // namespace

// Lower-cases the attribute's text and maps "middle" to "center". Any other value gives an empty
// string, and callers then set no text-align.
std::string AlignText(const TAttribute* a) {
  if (!a) return {};
  std::string v = LowerCase(a->Name);
  if (v == "middle") v = "center";
  if (v == "left" || v == "center" || v == "right" || v == "justify") return v;
  return {};
}

// The scanner decodes the following bytes with the top record's code page, and the document
// follows the root. This must run after every push or pop.
void TBuilder::FollowCodePage() {
  sc_.CodePage = Top().CodePage;
  doc_.CodePage = props_[0].CodePage;
}

// Class, ID and style come from the current tag's attributes. TITLE is stored only when the push
// succeeded; otherwise Top would be the enclosing record.
bool TBuilder::PushTag(const std::string& tag, const TProperties* own, const std::string& pseudo, int charset) {
  const bool ok = props_.Push(styles_, tag, sc_.Attributes.TheClass(ClassSy), sc_.Attributes.TheID(IDSy), pseudo,
                              own, sc_.Attributes.TheStyle(StyleSy), charset);
  if (ok) {
    if (const TAttribute* t = Attr(TitleSy)) Top().PropTitle = t->Name;
    FollowCodePage();
  }
  return ok;
}

// Does nothing when no open record has that tag.
void TBuilder::Pop(const std::string& tag) {
  if (props_.PopByName(styles_, tag)) FollowCodePage();
}

// Closes any pending section first, then starts one from the top record. Font and link information
// are passed only inside a link. A percentage text indent is clamped to 0..90. Only sub or super
// vertical alignment reaches the font run.
void TBuilder::NewSection(bool pre) {
  SectionDone();
  const TProperties& p = Top();
  const TMyFont font = p.GetFont(styles_);
  const TFontInfoArray* lf = inLink_ ? p.FIArray.get() : nullptr;
  if (pre) section_ = std::make_unique<TPreFormated>(&doc_, font, lf, inLink_ ? &link_ : nullptr);
  else section_ = std::make_unique<TSection>(&doc_, font, lf, inLink_ ? &link_ : nullptr);
  section_->Justify = JustifyOf(p.StringValue(Prop::TextAlign));
  section_->TextTransform = p.TextTransformValue();
  section_->NoBreak = noBreak_;
  bool percent = false;
  const int32_t indent = p.TextIndentValue(0, doc_.PixelsPerInch, percent);
  if (percent) section_->TextIndentPercent = std::clamp(indent, 0, 90);
  else section_->TextIndent = indent;
  section_->LineHeightPx = p.LineHeightPx(font.PixelHeight(doc_.PixelsPerInch), doc_.PixelsPerInch);
  if (section_->Fonts.Last()) {
    const int va = p.VerticalAlignValue();
    section_->Fonts.Last()->VAlign = va == ASub || va == ASuper ? va : ANone;
    section_->Fonts.Last()->BkColor = props_.InlineBackground();
  }
}

TSection& TBuilder::EnsureSection() {
  if (!section_) NewSection(inPre_);
  return *section_;
}

// Hands the pending section to the current cell; with no current cell the section is destroyed.
// Either way section_ is empty afterwards.
void TBuilder::SectionDone() {
  if (!section_) return;
  std::unique_ptr<TSection> s = std::move(section_);
  if (cell_) cell_->Add(std::move(s));
}

// Starts a new font run in the pending section from the top record. With no section there is
// nothing to change, because NewSection reads the top record itself.
void TBuilder::ChangeFont() {
  if (!section_) return;
  const TProperties& p = Top();
  const int va = p.VerticalAlignValue();
  section_->ChangeFont(p.GetFont(styles_), inLink_ ? p.FIArray.get() : nullptr, inLink_ ? &link_ : nullptr,
                       va == ASub || va == ASuper ? va : ANone)
      ->BkColor = props_.InlineBackground();
}

// Returns nullptr and leaves cell_ unchanged when the depth would pass MaxBlockDepth or the cell
// refuses the block; the content then goes into the outer cell. A block passed in `made` is
// destroyed in the depth case.
TBlock* TBuilder::OpenBlock(const std::string& tag, std::unique_ptr<TBlock> made) {
  SectionDone();
  const int depth = cell_->Depth + 1;
  if (depth > MaxBlockDepth) return nullptr;
  std::unique_ptr<TBlock> b =
      made ? std::move(made) : std::make_unique<TBlock>(&doc_, Top(), tag + "." + Top().PropClass, depth);
  // The pointer is taken before ownership moves into the cell, so the block's cell can still
  // become current.
  TBlock* raw = b.get();
  if (!cell_->Add(std::move(b))) return nullptr;
  cell_ = &raw->MyCell;
  return raw;
}

// The block may be null. The outer cell is restored anyway, so callers must save cell_ before
// calling OpenBlock.
void TBuilder::CloseBlock(TBlock* block, TCellBasic* outer) {
  SectionDone();
  if (block) TBlock::DropTrailingMargin(block->MyCell);
  cell_ = outer;
}

// ---- start and end ----

void TBuilder::Start(uint8_t charset, bool forceCharset) {
  // Example: with a default size of 15 the scale is 1.25, so SIZE=3 becomes 15 points and SIZE=7
  // becomes 45.
  const double scale = styles_.DefaultFontSize() / 12.0;
  for (int i = 0; i < 7; ++i) {
    fontSizes_[i] = kFontSizes[i] * scale;
    preFontSizes_[i] = kPreFontSizes[i] * scale;
  }
  // The root comes from the "default" style record, else from DefProp, else it is an empty
  // property set.
  TProperties root;
  if (const TProperties* d = styles_.Find("default")) root = *d;
  else if (styles_.DefProp()) root = *styles_.DefProp();
  root.PropTag = "default";
  if (forceCharset) root.SetCharset(charset);
  props_.SetRoot(root);
  FollowCodePage();
  // A refused body (the budget spent) is gone: nothing keeps pointing at it.
  auto body = std::make_unique<TBodyBlock>(&doc_, Top(), "body.", doc_.Depth + 1);
  TBodyBlock* made = body.get();
  // The document may refuse the body. Content then goes straight into the document, and body_
  // stays null.
  if (doc_.Add(std::move(body))) {
    body_ = made;
    cell_ = &body_->MyCell;
  } else {
    body_ = nullptr;
    cell_ = &doc_;
  }
}

// Emits the last pending section and reports the root's code page, or 0 when the stack is already
// empty. It then clears the stack.
void TBuilder::Finish() {
  SectionDone();
  if (body_) TBlock::DropTrailingMargin(body_->MyCell);
  res_.CodePage = props_.Count() ? props_[0].CodePage : 0;
  props_.Clear();
}

void TBuilder::ParseHtml(std::string_view charset) {
  // A given charset is applied before the first token is read, so Next already decodes with it.
  if (!charset.empty()) UseCharset(std::string(charset));
  Next();
  BuildBody(TSymbSet());
}

// Plain text: every character goes into preformatted lines.
void TBuilder::ParseText() {
  // Raw mode makes the scanner pass characters without recognising tags. Every carriage return
  // closes the current line's section with Keep set and opens a new one.
  sc_.RawMode = true;
  PushTag("pre");
  inPre_ = true;
  NewSection(true);
  TCharCollection pending;
  TokenObj wide;
  auto flush = [&]() {
    if (pending.Size() == 0) return;
    wide.Clear();
    wide.AddConverted(pending, sc_.CodePage, *doc_.CodePages);
    section_->AddText(wide.S, wide.I);
    pending.Clear();
  };
  sc_.GetCh();
  while (sc_.Ch != EofChar) {
    if (sc_.Ch == '\r') {
      flush();
      section_->Keep = true;
      NewSection(true);
    } else {
      pending.Add(sc_.Ch, sc_.Position);
      // Multi-byte characters are kept whole: flush between characters only.
      if (pending.Size() > 200 && !doc_.CodePages->IsMultiByte(sc_.CodePage) && sc_.CodePage != cpUtf8) flush();
      else if (pending.Size() > 4096 && static_cast<unsigned char>(sc_.Ch) < 0x80) flush();
    }
    sc_.GetCh();
  }
  flush();
}

// ---- the body ----

void TBuilder::BuildBody(const TSymbSet& term) {
  while (Sy() != EofSy && !term.test(Sy())) BodyToken(term);
}

// One construct of the body.
void TBuilder::BodyToken(const TSymbSet& term) {
  {
    switch (Sy()) {
      case TitleSy: {
        Next();
        // Only a text token directly after TITLE becomes the title; otherwise the title stays as
        // it was.
        if (Sy() == TextSy) {
          res_.Title = sc_.Text.S;
          Next();
        }
        break;
      }
      case BodySy: DoBody(); break;
      case PSy:
      case PEndSy:
        // A lone /P outside a paragraph is skipped.
        if (Sy() == PSy) BuildParagraph(term);
        else Next();
        break;
      case OLSy:
      case ULSy:
      case DirSy:
      case MenuSy:
      case DLSy: BuildList(term); break;
      // A stray LI is the plain kind (a disc, room for it on the left); a
      // stray DD or DT is a definition item, as in a list.
      case LISy: BuildListItem(term, false, lkPlain, lsDisc, 1, listLevel_ + 1, false); break;
      case DDSy:
      case DTSy: BuildListItem(term, false, lkDefinition, lsNone, 1, listLevel_ + 1, false); break;
      case AddressSy:
      case BlockQuoteSy:
      case CenterSy:
      case DivSy:
      case FormSy: BuildDivision(term); break;
      case BaseSy: DoBase(); break;
      case LinkSy: DoLink(); break;
      case MetaSy: DoMeta(); break;
      case BgSoundSy: {
        const TAttribute* src = Attr(SrcSy);
        const TAttribute* loop = Attr(LoopSy);
        // The sound is requested only when SRC is present; the loop count is the LOOP value, or 1
        // without one.
        if (src && ev_.OnSoundRequest) ev_.OnSoundRequest(src->Name, loop ? loop->Value : 1);
        Next();
        break;
      }
      case FormEndSy:
        // A /FORM outside a FORM division still clears the current form, so later controls belong
        // to none.
        form_ = nullptr;
        Next();
        break;
      case StyleSy: DoStyle(); break;
      default:
        if (InlineSet().test(Sy())) BuildInline(term);
        else Next();
        break;
    }
  }
}

void TBuilder::DoBody() {
  // Counts as content when there is no body, the body already has items, or the pending section
  // has text.
  const bool content = !body_ || !body_->MyCell.Items.empty() || (section_ && !section_->Text().empty());
  // BODY attributes take effect only before any content, outside tables and with a root present;
  // otherwise the token is just skipped.
  if (!content && tableDepth_ == 0 && props_.Count() > 0) {
    TProperties& r = props_[0];
    TColor c = 0;
    if (const TAttribute* a = Attr(TextSy); a && ParseColor(a->Name, c)) r.Set(Prop::Color, int32_t(c));
    // Link colours go to the "::link", "::visited" and "::hover" style records; a valid hover
    // colour also turns LinksActive on.
    auto linkColor = [&](Symb which, const char* key) {
      TColor lc = 0;
      if (const TAttribute* a = Attr(which); a && ParseColor(a->Name, lc)) {
        styles_.Record(key).Set(Prop::Color, int32_t(lc));
        return true;
      }
      return false;
    };
    linkColor(LinkSy, "::link");
    linkColor(VLinkSy, "::visited");
    if (linkColor(OLinkSy, "::hover")) styles_.LinksActive = true;
    if (const TAttribute* a = Attr(BGColorSy); a && ParseColor(a->Name, c)) r.Set(Prop::BackgroundColor, int32_t(c));
    if (const TAttribute* a = Attr(BackgroundSy); a && !a->Name.empty())
      r.Set(Prop::BackgroundImage, "url(" + a->Name + ")");
    if (const TAttribute* a = Attr(BGPropertiesSy); a && LowerCase(a->Name) == "fixed")
      r.Set(Prop::BackgroundAttachment, std::string("fixed"));
    // MARGINWIDTH and MARGINHEIGHT below zero count as 0.
    if (const TAttribute* a = Attr(MarginWidthSy)) {
      r.Set(Prop::MarginLeft, std::max<int32_t>(0, a->Value));
      r.Set(Prop::MarginRight, std::max<int32_t>(0, a->Value));
    }
    if (const TAttribute* a = Attr(MarginHeightSy)) {
      r.Set(Prop::MarginTop, std::max<int32_t>(0, a->Value));
      r.Set(Prop::MarginBottom, std::max<int32_t>(0, a->Value));
    }
    // Records above the root follow it; the body is made again with it.
    props_.ReInheritAll(styles_);
    // The body is rebuilt from the changed root. body_ is non-null here, since a missing body
    // counts as content, and it is empty, so the replacement loses nothing.
    auto body = std::make_unique<TBodyBlock>(&doc_, r, "body.", doc_.Depth + 1);
    const bool current = cell_ == &body_->MyCell;
    for (auto& item : doc_.Items)
      if (item.get() == body_) {
        body_ = body.get();
        item = std::move(body);
        break;
      }
    if (current) cell_ = &body_->MyCell;
    // An empty pending section is reopened so its font picks up the new root properties.
    if (section_ && section_->Text().empty()) NewSection(inPre_);
  }
  Next();
}

void TBuilder::DoBase() {
  if (const TAttribute* a = Attr(HrefSy)) res_.Base = a->Name;
  if (const TAttribute* a = Attr(TargetSy)) res_.BaseTarget = a->Name;
  Next();
}

void TBuilder::DoLink() {
  const std::string rel = AttrText(RelSy), rev = AttrText(RevSy), href = AttrText(HrefSy);
  // The sheet's text has its newlines removed and its tabs turned into spaces before it is parsed
  // against the base the handler returns.
  if (LowerCase(rel) == "stylesheet" && !href.empty() && ev_.OnSheetRequest) {
    std::string text, base;
    if (ev_.OnSheetRequest(href, text, base)) {
      std::string clean;
      clean.reserve(text.size());
      for (char c : text) {
        if (c == '\n') continue;
        clean += c == '\t' ? ' ' : c;
      }
      ParseStyleSheetText(styles_, clean, base);
    }
  }
  // OnLink is called for every LINK, whatever its REL.
  if (ev_.OnLink) ev_.OnLink(rel, rev, href);
  Next();
}

void TBuilder::DoMeta() {
  const std::string equiv = AttrText(HttpEqSy), name = AttrText(NameSy), content = AttrText(ContentSy);
  if (ev_.OnMeta) ev_.OnMeta(equiv, name, content);
  // Example: "text/html; charset=ISO-8859-2" is lower-cased, and "iso-8859-2" is passed on;
  // UseCharset cuts it at a space, semicolon or quote.
  if (LowerCase(equiv) == "content-type") {
    const std::string low = LowerCase(content);
    if (const size_t at = low.find("charset="); at != std::string::npos) UseCharset(low.substr(at + 8));
  }
  // The short form names the charset alike.
  if (const TAttribute* a = Attr(CharSetSy)) UseCharset(a->Name);
  Next();
}

// An unknown name (a negative charset) changes no record, though the code page is still re-read.
// For EucJpMarker the scanner converts the rest of the source first, and charset 128 is used.
void TBuilder::UseCharset(std::string name) {
  std::string cs = Trim(LowerCase(name));
  if (const size_t end = cs.find_first_of(" ;\"'"); end != std::string::npos) cs.resize(end);
  if (cs.empty()) return;
  if (cs == "utf-8" || cs == "utf8") {
    props_.SetUtf8All();
  } else {
    int charset = CharsetFromName(cs);
    if (charset == EucJpMarker) {
      sc_.ConvertRestFromEucJp();
      charset = 128;
    }
    if (charset >= 0) props_.SetCharsetAll(static_cast<uint8_t>(charset));
  }
  FollowCodePage();
}

void TBuilder::DoStyle() {
  ParseStyleSheet(styles_, sc_, sc_.Ch, res_.Base);
  Next();
}

// The raw text up to the end tag (its "</name" matched without case); the
// tag itself is skipped to its ">".
std::string TBuilder::ReadRawTo(const char* endTag) {
  const bool raw = sc_.RawMode;
  sc_.RawMode = true;
  const std::string tag = endTag;
  std::string text;
  while (sc_.Ch != EofChar) {
    text += sc_.Ch;
    sc_.GetCh();
    if (text.size() >= tag.size() && Upper(text.back()) == Upper(tag.back())) {
      bool match = true;
      for (size_t i = 0; i < tag.size(); ++i)
        if (Upper(text[text.size() - tag.size() + i]) != Upper(tag[i])) {
          match = false;
          break;
        }
      if (match) {
        text.resize(text.size() - tag.size());
        while (sc_.Ch != '>' && sc_.Ch != EofChar) sc_.GetCh();
        if (sc_.Ch == '>') sc_.GetCh();
        break;
      }
    }
    // Beyond four times MaxAttributeValueLength the first half is dropped, so only the tail is
    // returned; the match needs only the last characters.
    if (text.size() > static_cast<size_t>(MaxAttributeValueLength) * 4) text.erase(0, text.size() / 2);
  }
  sc_.RawMode = raw;
  return text;
}

// With a handler, the script's raw text is passed on with each carriage return widened to CR LF.
// Without one, tokens are skipped up to and past /SCRIPT.
void TBuilder::DoScript() {
  if (ev_.OnScript) {
    const std::string name = AttrText(NameSy), language = AttrText(LanguageSy);
    std::string text = ReadRawTo("</script");
    std::string joined;
    for (char c : text) {
      if (c == '\r') joined += "\r\n";
      else joined += c;
    }
    ev_.OnScript(name, language, joined);
    Next();
    return;
  }
  Next();
  while (Sy() != ScriptEndSy && Sy() != EofSy) Next();
  if (Sy() == ScriptEndSy) Next();
}

// ---- inline tokens ----

void TBuilder::DoFont() {
  const bool isBase = Sy() == BaseFontSy;
  TProperties own;
  bool any = false;
  if (const TAttribute* a = Attr(SizeSy)) {
    int64_t wanted = a->Value;
    // A signed SIZE of two or more characters is relative to the base size. Example: base 3 and a
    // Value of 2 give 5, so fontSizes_[4] is used; results outside 1..7 are clamped.
    if (a->Name.size() >= 2 && (a->Name[0] == '+' || a->Name[0] == '-')) wanted += baseFontSize_;
    const int size = int(std::clamp<int64_t>(wanted, 1, 7));
    own.Set(Prop::FontSize, inPre_ ? preFontSizes_[size - 1] : fontSizes_[size - 1]);
    any = true;
    if (isBase) baseFontSize_ = size;
  }
  TColor c = 0;
  if (const TAttribute* a = Attr(ColorSy); a && ParseColor(a->Name, c)) {
    own.Set(Prop::Color, int32_t(c));
    any = true;
  }
  if (const TAttribute* a = Attr(FaceSy); a && !a->Name.empty()) {
    own.Set(Prop::FontFamily, a->Name);
    any = true;
  }
  int charset = -1;
  if (const TAttribute* a = Attr(CharSetSy)) {
    charset = CharsetFromName(a->Name);
    if (charset == EucJpMarker) charset = 128;
  }
  // A font record is pushed even without attributes, so the matching /FONT pops this one and not
  // an outer one.
  PushTag("font", any ? &own : nullptr, "", charset);
  ChangeFont();
  Next();
}

void TBuilder::EndLink() {
  if (!inLink_) return;
  inLink_ = false;
  Pop("a");
  ChangeFont();
}

// NAME registers the tag's position as a target, without a leading '#'. A new HREF first ends any
// open link, so links never nest.
void TBuilder::DoAnchor() {
  const TAttribute* href = Attr(HrefSy);
  if (const TAttribute* n = Attr(NameSy)) {
    std::string name = n->Name;
    if (!name.empty() && name[0] == '#') name.erase(0, 1);
    if (!name.empty()) doc_.IDNameList.AddChPosObject(name, sc_.TagPosition);
  }
  if (href) {
    EndLink();
    inLink_ = true;
    link_.Assign(href->Name, AttrText(TargetSy));
    PushTag("a", nullptr, "link");
  } else {
    PushTag("a");
  }
  ChangeFont();
  Next();
}

void TBuilder::DoBreak() {
  int clear = 0;
  if (const TAttribute* a = Attr(ClearSy)) {
    const std::string v = LowerCase(a->Name);
    // CLEAR maps to 1 for left, 2 for right and 3 for all or both; anything else means no
    // clearing.
    clear = v == "left" ? 1 : v == "right" ? 2 : (v == "all" || v == "both") ? 3 : 0;
  }
  // A clearing break adds no break character; the new section carries ClearAttr instead.
  if (clear) {
    SectionDone();
    NewSection(inPre_);
    section_->ClearAttr = clear;
  } else {
    EnsureSection().AddChar(BreakChar, sc_.TagPosition);
    SectionDone();
    NewSection(inPre_);
  }
  Next();
}

// The temporary input record gives the control its style. PopTo restores the saved depth, which
// also holds when the push was refused.
void TBuilder::DoInput() {
  const size_t depth = props_.Count();
  PushTag("input");
  if (auto c = NewInputControl(&doc_, Form(), sc_.Attributes, &Top()))
    EnsureSection().AddControl(std::move(c), sc_.TagPosition);
  props_.PopTo(depth);
  FollowCodePage();
  Next();
}

// The options up to a token of the SELECT end set; each OPTION or /OPTION
// closes the pending option, blanks of its text collapsed.
void TBuilder::DoSelect() {
  const size_t depth = props_.Count();
  PushTag("select");
  const int32_t at = sc_.TagPosition;
  std::unique_ptr<TSelectFormControlObj> sel = NewSelectControl(&doc_, Form(), sc_.Attributes, &Top());
  bool pending = false, selected = false;
  std::string value;
  bool hasValue = false;
  std::u16string text;
  int32_t count = 0;
  auto close = [&]() {
    if (!pending) return;
    pending = false;
    // The option text is trimmed of spaces when the option closes. Without VALUE, the shown text
    // converted to the document's code page becomes the value, or an empty one when conversion
    // fails.
    size_t b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    const std::u16string shown = text.substr(b, e - b);
    std::string v = value;
    if (!hasValue) {
      std::string bytes;
      if (!doc_.CodePages->FromWide(doc_.CodePage, shown, bytes)) bytes.clear();
      v = bytes;
    }
    // Options past MaxSelectOptions are dropped. The counter still rises.
    if (sel && ++count <= MaxSelectOptions) sel->AddOption(shown, v, selected);
  };
  Next();
  // Any token outside SelectEnd other than OPTION, /OPTION or text is skipped, so markup inside a
  // SELECT is lost.
  while (!SelectEnd().test(Sy())) {
    if (Sy() == OptionSy || Sy() == OptionEndSy) {
      close();
      if (Sy() == OptionSy) {
        pending = true;
        selected = Attr(SelectedSy) != nullptr;
        hasValue = Attr(ValueSy) != nullptr;
        value = AttrText(ValueSy);
        text.clear();
      }
    } else if (Sy() == TextSy && pending) {
      for (char16_t c : sc_.Text.S) {
        // Runs of spaces collapse while text is collected, and an option keeps at most 10000
        // characters.
        if (c == u' ' && !text.empty() && text.back() == u' ') continue;
        if (text.size() < 10000) text += c;
      }
    }
    Next();
  }
  close();
  if (sel) {
    sel->DoneAdding();
    EnsureSection().AddControl(std::move(sel), at);
  }
  props_.PopTo(depth);
  FollowCodePage();
  if (Sy() == SelectEndSy) Next();
}

// The raw text up to "</textarea", each line end closing a line.
void TBuilder::DoTextArea() {
  const size_t depth = props_.Count();
  PushTag("textarea");
  const int32_t at = sc_.TagPosition;
  auto ta = std::make_unique<TTextAreaFormControlObj>(&doc_, Form(), sc_.Attributes, &Top());
  const std::string raw = ReadRawTo("</textarea");
  std::string lines;
  for (char c : raw) {
    if (c == '\r') lines += "\r\n";
    else lines += c;
  }
  std::u16string wide;
  // When the code page cannot convert the text, each byte is taken as one Latin-1 character.
  if (!doc_.CodePages->ToWide(sc_.CodePage, lines, wide)) {
    wide.clear();
    for (char c : lines) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  ta->AddText(wide);
  ta->DoneAdding();
  EnsureSection().AddControl(std::move(ta), at);
  props_.PopTo(depth);
  FollowCodePage();
  Next();
}

// The map name is upper-cased. At end of file, or at a third token that is neither AREA nor text,
// the function returns without storing the map, leaving that token for the caller.
void TBuilder::BuildMap() {
  TMapItem map;
  map.MapName = UpperCase(AttrText(NameSy));
  int others = 0;
  Next();
  for (;;) {
    if (Sy() == EofSy) return;
    if (Sy() == MapEndSy) {
      if (doc_.MapList.size() < 10000) doc_.MapList.push_back(std::move(map));
      Next();
      return;
    }
    if (Sy() == AreaSy) {
      const TAttribute* href = Attr(HrefSy);
      // NOHREF makes an area without a link even when HREF is given. Maps and areas are each
      // capped at 10000.
      const bool hasHref = href && !Attr(NoHrefSy);
      if (map.Areas().size() < 10000)
        map.AddMapArea(hasHref, href ? href->Name : std::string(), AttrText(TargetSy), AttrText(ShapeSy),
                       AttrText(CoordsSy));
    } else if (Sy() != TextSy) {
      if (++others >= 3) return;
    }
    Next();
  }
}

// TooDeep and the TNest guard bound the recursion depth. A level outside 1..6 skips the token and
// builds nothing.
void TBuilder::BuildHeading(const TSymbSet& term) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  const int level = sc_.HeadingLevel;
  if (level < 1 || level > 6) {
    Next();
    return;
  }
  SectionDone();
  TProperties own;
  const std::string align = AlignText(Attr(AlignSy));
  if (!align.empty()) own.Set(Prop::TextAlign, align);
  const size_t depth = props_.Count();
  PushTag("h" + std::to_string(level), align.empty() ? nullptr : &own);
  Next();
  // A CENTER right after the heading tag centres the heading instead of starting a division.
  if (Sy() == CenterSy) {
    Top().Set(Prop::TextAlign, std::string("center"));
    Next();
  }
  TCellBasic* outer = cell_;
  TBlock* block = OpenBlock("h" + std::to_string(level));
  TSymbSet stop = term;
  stop.set(HeadingEndSy);
  while (Sy() != EofSy && !stop.test(Sy()) && ParagraphContent().test(Sy()) && Sy() != CommandSy) BuildInline(stop);
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
  if (Sy() == HeadingEndSy) Next();
}

// Text goes into the pending section, font tags push or pop a record, and every other token is
// dispatched below.
void TBuilder::BuildInline(const TSymbSet& term) {
  const Symb sy = Sy();
  if (sy == TextSy) {
    EnsureSection().AddText(sc_.Text.S, sc_.Text.I);
    Next();
    return;
  }
  if (FontTags().test(sy)) {
    PushTag(LowerCase(SymbName(sy)));
    ChangeFont();
    Next();
    return;
  }
  if (IsFontEnd(sy)) {
    Pop(LowerCase(SymbName(StartOf(sy))));
    ChangeFont();
    Next();
    return;
  }
  switch (sy) {
    case FontSy:
    case BaseFontSy: DoFont(); return;
    case FontEndSy:
      Pop("font");
      ChangeFont();
      Next();
      return;
    case ASy: DoAnchor(); return;
    case AEndSy:
      if (inLink_) {
        EndLink();
      } else {
        Pop("a");
        ChangeFont();
      }
      Next();
      return;
    case ImageSy:
    case PanelSy: {
      const std::string tag = sy == ImageSy ? "img" : "panel";
      const size_t depth = props_.Count();
      PushTag(tag);
      TSection& s = EnsureSection();
      // The record pushed just before lets the image or panel read its own style. It is popped
      // again right after.
      if (sy == ImageSy) s.AddObject(std::make_unique<TImageObj>(&doc_, 0, sc_.Attributes, &Top()), sc_.TagPosition);
      else s.AddObject(std::make_unique<TPanelObj>(&doc_, 0, sc_.Attributes, &Top()), sc_.TagPosition);
      props_.PopTo(depth);
      FollowCodePage();
      Next();
      return;
    }
    case InputSy: DoInput(); return;
    case SelectSy: DoSelect(); return;
    case TextAreaSy: DoTextArea(); return;
    case ButtonSy: Next(); return;
    case BRSy: DoBreak(); return;
    case HeadingSy: BuildHeading(term); return;
    case HRSy: {
      SectionDone();
      const size_t depth = props_.Count();
      auto rule = std::make_unique<THorzLine>(&doc_, sc_.Attributes);
      // WIDTH, SIZE and COLOR as the rule's own style, which a style
      // attribute overrides.
      TProperties own;
      if (rule->WidthValue >= 0)
        own.Set(Prop::Width, std::to_string(rule->WidthValue) + (rule->Percent ? "%" : "px"));
      // SIZE sets the height only within 1..20.
      if (const TAttribute* a = Attr(SizeSy); a && a->Value >= 1 && a->Value <= 20)
        own.Set(Prop::Height, std::to_string(rule->Thickness) + "px");
      if (rule->Color != clNone) own.Set(Prop::Color, int32_t(rule->Color));
      // The colour before the push is kept to tell a colour of the rule's own from an inherited
      // one. Example: black text and COLOR=red give red, which differs, so the rule takes it;
      // without a colour both are black and the rule keeps its own.
      const TColor around = Top().ColorValue(Prop::Color);
      PushTag("hr", &own);
      // A colour of the rule's own fills it; one it only inherits does not.
      const TColor color = Top().ColorValue(Prop::Color);
      if (color != clNone && color != around) rule->Color = color;
      TCellBasic* outer = cell_;
      const int blockDepth = cell_->Depth + 1;
      TBlock* block = OpenBlock("hr", std::make_unique<THRBlock>(&doc_, Top(), "hr." + Top().PropClass, blockDepth));
      // When the block is refused, the rule goes straight into the current cell.
      if (block) static_cast<THRBlock*>(block)->SetRule(std::move(rule));
      else cell_->Add(std::move(rule));
      CloseBlock(block, outer);
      props_.PopTo(depth);
      FollowCodePage();
      Next();
      return;
    }
    case PreSy: BuildPreformatted(term); return;
    case TableSy: BuildTable(term); return;
    case MapSy: BuildMap(); return;
    case PageSy:
      SectionDone();
      cell_->Add(std::make_unique<TPage>(&doc_));
      Next();
      return;
    case ScriptSy: DoScript(); return;
    // NOBR and /NOBR set the flag for the pending section and for every later one.
    case NoBrSy:
    case NoBrEndSy:
      noBreak_ = sy == NoBrSy;
      if (section_) section_->NoBreak = noBreak_;
      Next();
      return;
    case WbrSy:
      // WBR matters only inside NOBR, where it adds a break opportunity.
      if (noBreak_ && section_) section_->AddBreakOpportunity();
      Next();
      return;
    default: Next(); return;
  }
}

// ---- blocks ----

void TBuilder::BuildParagraph(const TSymbSet& term) {
  // TooDeep and the TNest guard bound the recursion. A pending section is closed here only when P
  // is not a terminator of the caller.
  if (TooDeep()) return;
  const TNest nest(nest_);
  if (!term.test(PSy)) SectionDone();
  // Consecutive P and /P tokens collapse into one paragraph: the last P's
  // attributes win.
  TAttributeList attrs = std::move(sc_.Attributes);
  Next();
  // Consecutive P and /P tokens are skipped, each P replacing the saved attributes.
  while (Sy() == PSy || Sy() == PEndSy) {
    if (Sy() == PSy) attrs = std::move(sc_.Attributes);
    Next();
  }
  // The current token's attributes are set aside so PushTag reads the last P's attributes, then
  // put back for the token that follows.
  TAttributeList saved = std::move(sc_.Attributes);
  sc_.Attributes = std::move(attrs);
  TProperties own;
  const std::string align = AlignText(Attr(AlignSy));
  if (!align.empty()) own.Set(Prop::TextAlign, align);
  const size_t depth = props_.Count();
  PushTag("p", align.empty() ? nullptr : &own);
  sc_.Attributes = std::move(saved);
  TCellBasic* outer = cell_;
  TBlock* block = OpenBlock("p");
  while (Sy() != EofSy && !term.test(Sy()) && ParagraphContent().test(Sy())) BuildInline(term);
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
  ChangeFont();
  if (Sy() == PEndSy) Next();
}

void TBuilder::BuildList(const TSymbSet& term) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  const Symb sy = Sy();
  // The end token lies at the fixed start-to-end offset from the start token.
  const Symb endSy = static_cast<Symb>(sy + (HtmlEndSy - HtmlSy));
  const std::string tag = LowerCase(SymbName(sy));
  const bool counted = sy == OLSy || sy == ULSy || sy == DirSy || sy == MenuSy;
  int32_t number = 1;
  int style = lsDisc;
  TListKind kind = lkUnordered;
  bool plain = false;
  if (sy == OLSy) {
    kind = lkOrdered;
    if (const TAttribute* a = Attr(StartSy)) number = a->Value;
    const std::string t = AttrText(TypeSy);
    // The first letter of TYPE picks the numbering: a, A, i or I; anything else, or no TYPE, gives
    // decimal.
    const char c = t.empty() ? '1' : t[0];
    style = c == 'a' ? lsLowerAlpha : c == 'A' ? lsUpperAlpha : c == 'i' ? lsLowerRoman : c == 'I' ? lsUpperRoman
                                                                                                    : lsDecimal;
  } else if (sy == DLSy || sy == AddressSy || sy == BlockQuoteSy) {
    kind = lkDefinition;
    style = lsNone;
  } else {
    const std::string t = LowerCase(AttrText(TypeSy));
    plain = Attr(PlainSy) != nullptr || t == "none" || t == "plain";
    if (t == "circle") style = lsCircle;
    else if (t == "square") style = lsSquare;
    else style = (listLevel_ % 3 == 0) ? lsDisc : (listLevel_ % 3 == 1) ? lsCircle : lsSquare;
    if (plain) style = lsNoMarker;
  }
  SectionDone();
  const size_t depth = props_.Count();
  PushTag(tag);
  const int css = Top().ListStyleTypeValue();
  // A non-zero list-style-type from the style sheets replaces the marker, except in definition
  // lists.
  if (css != 0 && kind != lkDefinition) style = css;
  TCellBasic* outer = cell_;
  TBlock* block = OpenBlock(tag);
  // The lists that draw markers keep them clear of a left float.
  if (block && counted) block->IsListBox = true;
  if (counted) ++listLevel_;
  TSymbSet inner = term;
  inner.set(endSy);
  Next();
  while (Sy() != EofSy && !term.test(Sy()) && Sy() != endSy) {
    switch (Sy()) {
      case LISy:
      case DDSy:
      case DTSy: {
        // VALUE on an LI restarts the numbering at that number for it and the items after it.
        if (Sy() == LISy)
          if (const TAttribute* v = Attr(ValueSy)) number = v->Value;
        // DD and DT are definition items without markers in any kind of list.
        TListKind k = Sy() == LISy ? kind : lkDefinition;
        BuildListItem(inner, true, k, Sy() == LISy ? style : lsNone, number, listLevel_, plain);
        // The number stops at the 32-bit maximum instead of overflowing.
        if (number < 2147483647) ++number;
        break;
      }
      case OLSy:
      case ULSy:
      case DirSy:
      case MenuSy:
      case DLSy:
      case AddressSy:
      case BlockQuoteSy: BuildList(inner); break;
      case PSy: BuildParagraph(inner); break;
      case DivSy:
      case FormSy:
      case CenterSy: BuildDivision(inner); break;
      default:
        BodyToken(inner);
        break;
    }
  }
  if (counted) --listLevel_;
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
  ChangeFont();
  if (Sy() == endSy) Next();
}

// The item ends at the next LI, DD, DT, HR or PRE, at a terminator, or at a token that is neither
// a block nor inline; outside a list a P ends it as well.
void TBuilder::BuildListItem(const TSymbSet& term, bool inList, TListKind kind, int style, int32_t number,
                             int level, bool plain) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  (void)level;
  const Symb sy = Sy();
  const std::string tag = sy == DDSy ? "dd" : sy == DTSy ? "dt" : "li";
  SectionDone();
  const size_t depth = props_.Count();
  PushTag(tag);
  TCellBasic* outer = cell_;
  TBlock* block = nullptr;
  // Past MaxBlockDepth no item block is made, and the item's content goes into the outer cell.
  if (cell_->Depth + 1 <= MaxBlockDepth) {
    // A PLAIN list's items are its own kind without a marker (the style);
    // the plain kind with its margin is the stray item's.
    (void)plain;
    auto li = std::make_unique<TBlockLI>(&doc_, Top(), tag + "." + Top().PropClass, cell_->Depth + 1, kind, style,
                                         number, Top().GetFont(styles_));
    block = OpenBlock(tag, std::move(li));
  }
  Next();
  bool done = false;
  while (!done && Sy() != EofSy && !term.test(Sy())) {
    switch (Sy()) {
      case PSy:
        if (inList) BuildParagraph(term);
        else done = true;
        break;
      case OLSy:
      case ULSy:
      case DirSy:
      case MenuSy:
      case DLSy: BuildList(term); break;
      case AddressSy:
      case BlockQuoteSy:
      case CenterSy:
      case DivSy:
      case FormSy: BuildDivision(term); break;
      case CommandSy: Next(); break;
      case LISy:
      case DDSy:
      case DTSy:
      case HRSy:
      case PreSy: done = true; break;
      default:
        if (InlineSet().test(Sy())) BuildInline(term);
        else done = true;
        break;
    }
  }
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
}

void TBuilder::BuildDivision(const TSymbSet& term) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  const Symb sy = Sy();
  // ADDRESS and BLOCKQUOTE are built as lists.
  if (sy == AddressSy || sy == BlockQuoteSy) {
    BuildList(term);
    return;
  }
  SectionDone();
  const size_t depth = props_.Count();
  TCellBasic* outer = cell_;
  TSymbSet inner = term;
  if (sy == DivSy) {
    TProperties own;
    const std::string align = AlignText(Attr(AlignSy));
    if (!align.empty()) own.Set(Prop::TextAlign, align);
    PushTag("div", align.empty() ? nullptr : &own);
    TBlock* block = OpenBlock("div");
    inner.set(DivEndSy);
    Next();
    BuildBody(inner);
    CloseBlock(block, outer);
    if (Sy() == DivEndSy) Next();
  } else if (sy == CenterSy) {
    PushTag("center");
    inner.set(CenterEndSy);
    Next();
    BuildBody(inner);
    SectionDone();
    if (Sy() == CenterEndSy) Next();
  } else {  // FORM
    inner.set(FormEndSy);
    // Consecutive FORM tokens each start a new form with its own block. The current form is
    // cleared only at /FORM.
    while (Sy() == FormSy) {
      form_ = doc_.Forms().NewForm(sc_.Attributes);
      PushTag("form");
      TBlock* block = OpenBlock("form");
      Next();
      BuildBody(inner);
      CloseBlock(block, outer);
      props_.PopTo(depth);
      if (Sy() == FormEndSy) {
        form_ = nullptr;
        Next();
      }
    }
  }
  props_.PopTo(depth);
  FollowCodePage();
}

// Stops also at /TD and /TH, so an unclosed PRE ends with its table cell. The old PRE state is
// restored afterwards, whatever it was.
void TBuilder::BuildPreformatted(const TSymbSet& term) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  SectionDone();
  const size_t depth = props_.Count();
  PushTag("pre");
  TCellBasic* outer = cell_;
  TBlock* block = OpenBlock("pre");
  const bool wasPre = inPre_;
  inPre_ = true;
  sc_.Preformatted = true;
  NewSection(true);
  Next();
  if (Sy() == EolSy) Next();  // a line end right after the tag shows nothing
  TSymbSet stop = term;
  for (Symb x : {PreEndSy, TDEndSy, THEndSy}) stop.set(x);
  while (Sy() != EofSy && !stop.test(Sy())) {
    switch (Sy()) {
      case EolSy:
      case BRSy:
        SectionDone();
        NewSection(true);
        Next();
        break;
      case TextSy:
        EnsureSection().AddText(sc_.Text.S, sc_.Text.I);
        Next();
        break;
      // Nested PRE, P, /P and headings are ignored inside preformatted text.
      case PreSy:
      case PSy:
      case PEndSy:
      case HeadingSy:
        Next();
        break;
      default:
        if (InlineSet().test(Sy())) BuildInline(stop);
        else Next();
        break;
    }
    // A new line section is opened after an inline construct closed the pending one, unless the
    // loop ends here.
    if (!section_ && Sy() != EofSy && !stop.test(Sy())) NewSection(true);
  }
  sc_.Preformatted = wasPre;
  inPre_ = wasPre;
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
  if (Sy() == PreEndSy) Next();
}

}  // namespace htmlbuild

// ---- entry points ----

namespace {

// Latin-1 and UTF-8 only: for a document root without the system's pages.
class TFallbackCodePages final : public ICodePageConverter {
public:
  // Non-UTF-8 bytes are read as Latin-1. For UTF-8, NextChar gives the sequence length. Example:
  // C3 A9 gives ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xE9. A stray byte from 0x80 up, a
  // surrogate or a value above 0x10FFFF becomes U+FFFD.
  bool ToWide(uint32_t codePage, std::string_view bytes, std::u16string& out) override {
    out.clear();
    if (codePage != cpUtf8) {
      for (char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
      return true;
    }
    for (size_t i = 0; i < bytes.size();) {
      const size_t next = NextChar(codePage, bytes, i);
      const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
      uint32_t code = b(i);
      const size_t n = next - i;
      if (n == 2) code = ((b(i) & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
      else if (n == 3) code = ((b(i) & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
      else if (n == 4)
        code = ((b(i) & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu);
      else if (code >= 0x80) code = 0xFFFD;
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
      AppendUtf16(out, code);
      i = next;
    }
    return true;
  }
  bool FromWide(uint32_t, std::u16string_view text, std::string& out) override {
    out.clear();
    // Characters above 255 become '?'.
    for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
    return true;
  }
  size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) override {
    if (pos >= bytes.size()) return bytes.size();
    if (codePage != cpUtf8) return pos + 1;
    const auto c = static_cast<unsigned char>(bytes[pos]);
    // The lead byte gives the length. A sequence whose continuation bytes are missing or wrong
    // advances one byte only. Example: E2 82 at the end of the data gives k = 2, not 3, so pos +
    // 1.
    const size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t k = 1;
    while (k < n && pos + k < bytes.size() && (static_cast<unsigned char>(bytes[pos + k]) & 0xC0) == 0x80) ++k;
    return pos + (k == n ? n : 1);
  }
  // Only the ASCII letters change case.
  void WideUpper(std::u16string& text) override {
    for (char16_t& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
  }
  void WideLower(std::u16string& text) override {
    for (char16_t& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
  }
  bool IsMultiByte(uint32_t) override { return false; }
};

// Anything after the first NUL byte is ignored.
std::string_view CutAtNul(std::string_view s) {
  const size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool HasIso2022Jp(std::string_view s) {
  // Detects the ESC $ @ and ESC $ B escape sequences of ISO-2022-JP.
  return s.find("\x1b$@") != std::string_view::npos || s.find("\x1b$B") != std::string_view::npos;
}

// Runs the builder over the scanner. The pending section is kept and the
// temporaries freed also when the scanner raises; a fallback converter is
// taken off the root again.
void Build(TSectionList& root, TStyleList& styles, const THtmlParseEvents& events, THtmlParseResult& result,
           THtmlScanner& sc, const ICodePageConverter* fallback, bool html, bool iso, std::string_view charset) {
  htmlbuild::TBuilder b(root, styles, events, result, sc);
  // Finish runs, and the fallback converter is taken off the root, also when the scanner raises;
  // the fallback lives on the caller's stack.
  const htmlbuild::TAtExit done([&] {
    b.Finish();
    if (root.CodePages == fallback) root.CodePages = nullptr;
  });
  if (html) {
    // The root's charset is forced to 128 only when the source was converted from ISO-2022-JP.
    b.Start(128, iso);
    b.ParseHtml(charset);
  } else {
    b.Start(0, false);
    b.ParseText();
  }
}

}  // namespace

void ParseHtmlDocument(std::string_view source, TSectionList& root, TStyleList& styles,
                       const THtmlParseEvents& events, THtmlParseResult& result, std::string_view charset) {
  // The result is reset and the root cleared first, so nothing of an earlier parse stays. A
  // charset argument is ignored for converted ISO-2022-JP text.
  result = THtmlParseResult();
  root.Clear();  // nothing of an earlier parse stays
  TFallbackCodePages fallback;
  if (!root.CodePages) root.CodePages = &fallback;
  source = CutAtNul(source);
  std::string converted;
  const bool iso = HasIso2022Jp(source);
  if (iso) {
    converted = Iso2022JpToShiftJis(source);
    source = converted;
    result.ConvertedFromIso2022Jp = true;
  }
  THtmlScanner sc(source, *root.CodePages);
  sc.ShiftJisSource = iso;
  sc.OnInclude = events.OnInclude;
  sc.OnProgress = events.OnProgress;
  // IDs met by the scanner are registered with their positions as link targets.
  sc.OnID = [&root](const std::string& id, int32_t pos) { root.IDNameList.AddChPosObject(id, pos); };
  Build(root, styles, events, result, sc, &fallback, true, iso, iso ? std::string_view() : charset);
}

// The local events and result are discarded; only the root, the styles and the progress callback
// are seen by the caller.
void ParsePlainText(std::string_view source, TSectionList& root, TStyleList& styles,
                    const std::function<void(int64_t, int64_t)>& onProgress) {
  root.Clear();
  TFallbackCodePages fallback;
  if (!root.CodePages) root.CodePages = &fallback;
  THtmlParseEvents events;
  THtmlParseResult result;
  THtmlScanner sc(CutAtNul(source), *root.CodePages);
  sc.OnProgress = onProgress;
  Build(root, styles, events, result, sc, &fallback, false, false, {});
}
}  // namespace sievra
