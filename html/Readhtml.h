// The HTML scanner: one document in its code page becomes a stream of
// tokens for the document builder: text runs with the source position of
// every character, start and end tags with their attributes, end of file.
// Line ends are folded, comments and declarations removed, includes expanded
// through a callback, character references decoded; the fixed tables of
// tags, attributes, entities and charsets, and the Japanese conversions to
// Shift-JIS, live here too. The state is the scanner object's own. Portable.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/CodePage.h"
#include "html/HtmlTokens.h"
#include "html/StylePars.h"
#include "rtl/Exceptions.h"

namespace sievra {

class EParseError : public Exception {
public:
  using Exception::Exception;
};

// Symbols of tags, end tags, attributes and tokens. An attribute and a tag of
// the same name share one symbol, as do the TEXT attribute and the text
// token.
enum Symb : uint8_t {
  // Tags with end tags, in table order.
  HtmlSy, TitleSy, BodySy, HeadSy, BSy, ISy, HeadingSy, EmSy, StrongSy, USy, CiteSy, VarSy, TTSy,
  CodeSy, KbdSy, SampSy, OLSy, ULSy, DirSy, MenuSy, DLSy, ASy, AddressSy, BlockQuoteSy, PreSy,
  CenterSy, TableSy, TDSy, THSy, CaptionSy, FormSy, TextAreaSy, SelectSy, OptionSy, FontSy, SubSy,
  SupSy, BigSy, SmallSy, PSy, MapSy, FrameSetSy, NoFramesSy, ScriptSy, DivSy, SSy, StrikeSy, TRSy,
  NoBrSy, StyleSy, SpanSy, ColGroupSy,
  // Their end symbols, in the same order.
  HtmlEndSy, TitleEndSy, BodyEndSy, HeadEndSy, BEndSy, IEndSy, HeadingEndSy, EmEndSy, StrongEndSy,
  UEndSy, CiteEndSy, VarEndSy, TTEndSy, CodeEndSy, KbdEndSy, SampEndSy, OLEndSy, ULEndSy, DirEndSy,
  MenuEndSy, DLEndSy, AEndSy, AddressEndSy, BlockQuoteEndSy, PreEndSy, CenterEndSy, TableEndSy,
  TDEndSy, THEndSy, CaptionEndSy, FormEndSy, TextAreaEndSy, SelectEndSy, OptionEndSy, FontEndSy,
  SubEndSy, SupEndSy, BigEndSy, SmallEndSy, PEndSy, MapEndSy, FrameSetEndSy, NoFramesEndSy,
  ScriptEndSy, DivEndSy, SEndSy, StrikeEndSy, TREndSy, NoBrEndSy, StyleEndSy, SpanEndSy,
  ColGroupEndSy,
  // Tags without end tags.
  LISy, BRSy, HRSy, DDSy, DTSy, ImageSy, BaseSy, ButtonSy, InputSy, SelectedSy, BaseFontSy, AreaSy,
  FrameSy, PageSy, BgSoundSy, WrapSy, MetaSy, PanelSy, WbrSy, LinkSy, ColSy,
  // Attributes with no tag of their name.
  HrefSy, NameSy, SrcSy, AltSy, AlignSy, TextSy, BGColorSy, BackgroundSy, ColSpanSy, RowSpanSy,
  BorderSy, CellPaddingSy, CellSpacingSy, VAlignSy, WidthSy, StartSy, ValueSy, TypeSy, CheckBoxSy,
  RadioSy, MethodSy, ActionSy, CheckedSy, SizeSy, MaxLengthSy, ColsSy, RowsSy, MultipleSy, FaceSy,
  ColorSy, TranspSy, ClearSy, IsMapSy, BorderColorSy, UseMapSy, ShapeSy, CoordsSy, NoHrefSy,
  HeightSy, PlainSy, TargetSy, NoResizeSy, ScrollingSy, HSpaceSy, LanguageSy, FrameBorderSy,
  MarginWidthSy, MarginHeightSy, LoopSy, OnClickSy, NoShadeSy, HttpEqSy, ContentSy, EncTypeSy,
  VLinkSy, OLinkSy, ActiveSy, VSpaceSy, ClassSy, IDSy, RelSy, RevSy, NoWrapSy, BorderColorLightSy,
  BorderColorDarkSy, CharSetSy, RatioSy, OnFocusSy, OnBlurSy, OnChangeSy, TabIndexSy,
  BGPropertiesSy,
  // An attribute not in the table.
  OtherAttribute,
  // Tokens.
  CommandSy,  // an unknown tag, or the end tag of a tag without one
  EofSy, EolSy, OtherChar,
  SymbCount
};
static_assert(SymbCount <= 256);

// Table sizes as the scanner knows them.
inline constexpr int TagTableRows = 73;
inline constexpr int TagsWithEnd = 52;
inline constexpr int AttributeTableRows = 79;
inline constexpr int EntityTableRows = 252;
inline constexpr int CharsetTableRows = 46;

// Name of a symbol (the tag or attribute name in upper case; a token's name
// in lower case) for dumps and messages.
std::string SymbName(Symb s);
// Tag and attribute look-ups on upper-case names; CommandSy or
// OtherAttribute when unknown.
Symb TagSymbol(std::string_view upperName, bool endTag);
Symb AttributeSymbol(std::string_view upperName);
// The code point of a named reference (case-sensitive), or -1.
int32_t EntityCode(std::string_view name);

// The charset marker of EUC-JP sources.
inline constexpr int EucJpMarker = 30;
// A charset name to the Windows font charset (first table row found in the
// lower-cased name), or -1.
int CharsetFromName(std::string_view name);

// Japanese sources to Shift-JIS.
std::string Iso2022JpToShiftJis(std::string_view source);
std::string EucJpToShiftJis(std::string_view source);
// One JIS X 0208 pair (bytes 0x21..0x7E) to its Shift-JIS bytes.
void JisToShiftJis(uint8_t c1, uint8_t c2, std::string& out);

// Rounds a number as the scanner reads attribute values: half to even,
// saturated at +-(2^31-1), NaN 0.
int32_t RoundAttributeNumber(double v);

class THtmlScanner : public IStyleReader {
public:
  // The source is read up to its first NUL or character 26, from the first
  // Next on.
  THtmlScanner(std::string_view source, ICodePageConverter& converter);

  // The code page of the current properties (entities are encoded for it and
  // text converted from it).
  uint32_t CodePage = 0;
  // Called with (position, length) every 4096 characters.
  std::function<void(int64_t, int64_t)> OnProgress;
  // Include callback: command, "name=value" parameters; a non-empty buffer
  // is read in place of the comment.
  std::function<void(const std::string&, const std::vector<std::string>&, std::string&)> OnInclude;
  // A tag's ID attribute with a value, and the tag's position.
  std::function<void(const std::string&, int32_t)> OnID;

  // Fetches the next token into Sy (with Attributes, HeadingLevel and Text).
  void Next();
  Symb Sy = EofSy;
  int HeadingLevel = 0;
  TAttributeList Attributes;
  TokenObj Text;
  // The source position of the current tag's "<".
  int32_t TagPosition = 0;

  // Character level, for the builder's raw readers and the style parser.
  char Ch = EofChar;
  int32_t Position = -1;  // index of Ch in the source
  bool RawMode = false;
  // Inside PRE: blanks are kept and each line end is an EolSy token.
  bool Preformatted = false;
  // The source after the current character is converted from EUC-JP to
  // Shift-JIS (a META charset met mid-source), once per document: a source
  // already in Shift-JIS (converted before, from EUC-JP or ISO-2022-JP) is
  // left as it is.
  void ConvertRestFromEucJp();
  bool ShiftJisSource = false;
  void GetCh();  // next character, comments removed unless raw
  // IStyleReader: characters for the style-sheet parser (the STYLE
  // element's content), comments left to it.
  char ReadStyleChar() override;
  char PeekStyleChar() override;
  const std::string& Source() const { return source_; }

private:
  char RawChar();        // one folded character, no comment handling
  char PeekRaw() const;  // the next source byte, not consumed
  void SkipComment();
  void DoInclude();
  void ReadTag();
  bool ReadAttribute();
  void ReadTextRun();
  void ReadTextChars(bool& lastBlank);
  void ReadEntity(TCharCollection& out);
  // A reference's character in the document's code page: a numeric code
  // below 256 is that byte of the page, a named one (past ASCII) and any
  // code of 256 or more go through Unicode.
  void AppendCode(uint32_t code, int32_t index, TCharCollection& out, bool named = false);
  void ReadValue(TAttribute& a, bool quoted);
  void FlushText();

  std::string source_;
  size_t pos_ = 0;  // next byte of source_
  std::string include_;
  size_t includePos_ = 0;
  bool inInclude_ = false;
  int32_t includeIndex_ = 0;
  bool inComment_ = false;
  int64_t nextProgress_ = 4096;
  ICodePageConverter& cp_;
  TCharCollection run_;
  bool styleReading_ = false;
  std::string pendingError_;  // raised by the next Next: the text before it went out first
  bool started_ = false;
};

// Reads a whole document's tokens: (symbol, level, attributes, text) through
// a callback; used by tests, fuzzing and the benchmark.
void ScanDocument(std::string_view source, ICodePageConverter& converter, uint32_t codePage,
                  const std::function<void(const THtmlScanner&)>& onToken);

// ---- The document builder ----

class TSectionList;

// The property stack: element 0 is the document's root record; every other
// record was pushed for an element (its tag name lower-cased in PropTag) and
// keeps what the element gave itself (attributes and its STYLE attribute),
// so that records above a popped one are inherited again from their new
// parent. At most MaxNestingDepth records; pushes past it are refused.
class TPropStack {
public:
  TPropStack();
  ~TPropStack();
  void Clear();
  size_t Count() const { return items_.size(); }
  TProperties& Last() const { return *items_.back().Props; }
  TProperties& operator[](size_t i) const { return *items_[i].Props; }
  // Pushes a record for the tag inherited from the top and combined with the
  // sheet; own holds the element's attribute-derived values (may be none),
  // style its STYLE attribute. False when the stack is full.
  bool Push(const TStyleList& styles, const std::string& tag, const std::string& cls, const std::string& id,
            const std::string& pseudo, const TProperties* own, const TProperties* style, int charset = -1);
  // Removes the nearest record pushed for the tag and inherits every record
  // above it again; false when there is none.
  bool PopByName(const TStyleList& styles, const std::string& tag);
  // Removes the records above count.
  void PopTo(size_t count);
  // The root record (element 0), replacing the stack's contents.
  void SetRoot(const TProperties& root);
  // Inherits every record above the root again (after the root changed).
  void ReInheritAll(const TStyleList& styles) {
    for (size_t i = 1; i < items_.size(); ++i) Combine(styles, i, false);
  }
  // The background colour behind text of the top record: the nearest inline
  // element's up to the enclosing block; clNone when none.
  TColor InlineBackground() const { return items_.empty() ? clNone : items_.back().InlineBk; }
  // Sets the charset (and its code page) of every record.
  void SetCharsetAll(uint8_t charset);
  void SetUtf8All();

private:
  struct Entry {
    std::unique_ptr<TProperties> Props, Own;
    int Charset = -1;
    TColor InlineBk = clNone;
  };
  void Combine(const TStyleList& styles, size_t at, bool fresh);
  std::vector<Entry> items_;
};

// The viewer's callbacks of a parse; each may be unassigned.
struct THtmlParseEvents {
  // LINK: REL, REV, HREF.
  std::function<void(const std::string&, const std::string&, const std::string&)> OnLink;
  // META: HTTP-EQUIV, NAME, CONTENT.
  std::function<void(const std::string&, const std::string&, const std::string&)> OnMeta;
  // BGSOUND: SRC, LOOP (1 when absent).
  std::function<void(const std::string&, int32_t)> OnSoundRequest;
  // Include comments (the scanner's callback).
  std::function<void(const std::string&, const std::vector<std::string>&, std::string&)> OnInclude;
  // SCRIPT with a handler: NAME, LANGUAGE, the text (lines joined by CR LF).
  std::function<void(const std::string&, const std::string&, const std::string&)> OnScript;
  // A LINK style sheet by HREF: its text and the base of its "url(" values;
  // false when it is not to be had. Unassigned, no sheet is read.
  std::function<bool(const std::string&, std::string&, std::string&)> OnSheetRequest;
  // The scanner's progress: (position, length).
  std::function<void(int64_t, int64_t)> OnProgress;
};

// What the builder collected for the viewer.
struct THtmlParseResult {
  std::u16string Title;
  std::string Base, BaseTarget;
  bool ConvertedFromIso2022Jp = false;
  uint32_t CodePage = 0;  // the root record's at the end
};

// Parses HTML into the document root (cleared first: a TBodyBlock is
// appended to it). The style list is the viewer's, initialised for the load;
// STYLE elements and LINK sheets add rules to it. The document's CodePages
// converter must be set. EParseError from the scanner passes to the caller;
// what was built up to then stays in the root. A document root with more
// than MaxDocumentItems items, or nesting deeper than the tree's caps, keeps
// what fits.
// charset is what the message names outside the document (its MIME
// header): in force from the start, until the document's own META names one.
void ParseHtmlDocument(std::string_view source, TSectionList& root, TStyleList& styles,
                       const THtmlParseEvents& events, THtmlParseResult& result, std::string_view charset = {});
// Shows the source as plain text: one TPreFormated section per line inside
// the body block, no tags, comments or references. onProgress, when given,
// hears (position, length) as the scanner reads.
void ParsePlainText(std::string_view source, TSectionList& root, TStyleList& styles,
                    const std::function<void(int64_t, int64_t)>& onProgress = {});

}  // namespace sievra
