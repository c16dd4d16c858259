// The HTML scanner: the tag, attribute, entity and charset tables, the
// Japanese conversions and THtmlScanner.
#include "html/Readhtml.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "html/HtmlLimits.h"
#include "html/ReadhtmlChars.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- Tables ----

namespace {

// One row of the tag table: the upper-case name that TagSymbol looks up and the symbol of its
// start tag.
struct TagRow {
  const char* name;
  Symb start;
};

// In table order; the first TagsWithEnd rows have end tags.
const TagRow kTags[TagTableRows] = {
    {"HTML", HtmlSy}, {"TITLE", TitleSy}, {"BODY", BodySy}, {"HEAD", HeadSy}, {"B", BSy}, {"I", ISy},
    {"H", HeadingSy}, {"EM", EmSy}, {"STRONG", StrongSy}, {"U", USy}, {"CITE", CiteSy}, {"VAR", VarSy},
    {"TT", TTSy}, {"CODE", CodeSy}, {"KBD", KbdSy}, {"SAMP", SampSy}, {"OL", OLSy}, {"UL", ULSy},
    {"DIR", DirSy}, {"MENU", MenuSy}, {"DL", DLSy}, {"A", ASy}, {"ADDRESS", AddressSy},
    {"BLOCKQUOTE", BlockQuoteSy}, {"PRE", PreSy}, {"CENTER", CenterSy}, {"TABLE", TableSy},
    {"TD", TDSy}, {"TH", THSy}, {"CAPTION", CaptionSy}, {"FORM", FormSy}, {"TEXTAREA", TextAreaSy},
    {"SELECT", SelectSy}, {"OPTION", OptionSy}, {"FONT", FontSy}, {"SUB", SubSy}, {"SUP", SupSy},
    {"BIG", BigSy}, {"SMALL", SmallSy}, {"P", PSy}, {"MAP", MapSy}, {"FRAMESET", FrameSetSy},
    {"NOFRAMES", NoFramesSy}, {"SCRIPT", ScriptSy}, {"DIV", DivSy}, {"S", SSy}, {"STRIKE", StrikeSy},
    {"TR", TRSy}, {"NOBR", NoBrSy}, {"STYLE", StyleSy}, {"SPAN", SpanSy}, {"COLGROUP", ColGroupSy},
    {"LI", LISy}, {"BR", BRSy}, {"HR", HRSy}, {"DD", DDSy}, {"DT", DTSy}, {"IMG", ImageSy},
    {"BASE", BaseSy}, {"BUTTON", ButtonSy}, {"INPUT", InputSy}, {"SELECTED", SelectedSy},
    {"BASEFONT", BaseFontSy}, {"AREA", AreaSy}, {"FRAME", FrameSy}, {"PAGE", PageSy},
    {"BGSOUND", BgSoundSy}, {"WRAP", WrapSy}, {"META", MetaSy}, {"PANEL", PanelSy}, {"WBR", WbrSy},
    {"LINK", LinkSy}, {"COL", ColSy}};

// One row of the attribute table: the upper-case name that AttributeSymbol looks up and the symbol
// it returns for it.
struct AttrRow {
  const char* name;
  Symb sym;
};

// VALUE appears twice, both times with ValueSy. AttrMap keeps the first row of a repeated name, so
// the second row has no effect.
const AttrRow kAttributes[AttributeTableRows] = {
    {"HREF", HrefSy}, {"NAME", NameSy}, {"SRC", SrcSy}, {"ALT", AltSy}, {"ALIGN", AlignSy},
    {"TEXT", TextSy}, {"BGCOLOR", BGColorSy}, {"LINK", LinkSy}, {"BACKGROUND", BackgroundSy},
    {"COLSPAN", ColSpanSy}, {"ROWSPAN", RowSpanSy}, {"BORDER", BorderSy}, {"CELLPADDING", CellPaddingSy},
    {"CELLSPACING", CellSpacingSy}, {"VALIGN", VAlignSy}, {"WIDTH", WidthSy}, {"START", StartSy},
    {"VALUE", ValueSy}, {"TYPE", TypeSy}, {"CHECKBOX", CheckBoxSy}, {"RADIO", RadioSy},
    {"METHOD", MethodSy}, {"ACTION", ActionSy}, {"CHECKED", CheckedSy}, {"SIZE", SizeSy},
    {"MAXLENGTH", MaxLengthSy}, {"COLS", ColsSy}, {"ROWS", RowsSy}, {"MULTIPLE", MultipleSy},
    {"VALUE", ValueSy}, {"SELECTED", SelectedSy}, {"FACE", FaceSy}, {"COLOR", ColorSy},
    {"TRANSP", TranspSy}, {"CLEAR", ClearSy}, {"ISMAP", IsMapSy}, {"BORDERCOLOR", BorderColorSy},
    {"USEMAP", UseMapSy}, {"SHAPE", ShapeSy}, {"COORDS", CoordsSy}, {"NOHREF", NoHrefSy},
    {"HEIGHT", HeightSy}, {"PLAIN", PlainSy}, {"TARGET", TargetSy}, {"NORESIZE", NoResizeSy},
    {"SCROLLING", ScrollingSy}, {"HSPACE", HSpaceSy}, {"LANGUAGE", LanguageSy},
    {"FRAMEBORDER", FrameBorderSy}, {"MARGINWIDTH", MarginWidthSy}, {"MARGINHEIGHT", MarginHeightSy},
    {"LOOP", LoopSy}, {"ONCLICK", OnClickSy}, {"WRAP", WrapSy}, {"NOSHADE", NoShadeSy},
    {"HTTP-EQUIV", HttpEqSy}, {"CONTENT", ContentSy}, {"ENCTYPE", EncTypeSy}, {"VLINK", VLinkSy},
    {"OLINK", OLinkSy}, {"ACTIVE", ActiveSy}, {"VSPACE", VSpaceSy}, {"CLASS", ClassSy}, {"ID", IDSy},
    {"STYLE", StyleSy}, {"REL", RelSy}, {"REV", RevSy}, {"NOWRAP", NoWrapSy},
    {"BORDERCOLORLIGHT", BorderColorLightSy}, {"BORDERCOLORDARK", BorderColorDarkSy},
    {"CHARSET", CharSetSy}, {"RATIO", RatioSy}, {"TITLE", TitleSy}, {"ONFOCUS", OnFocusSy},
    {"ONBLUR", OnBlurSy}, {"ONCHANGE", OnChangeSy}, {"SPAN", SpanSy}, {"TABINDEX", TabIndexSy},
    {"BGPROPERTIES", BGPropertiesSy}};

// One row of the entity table: a name, matched case-sensitively, and the Unicode code point it
// stands for.
struct EntityRow {
  const char* name;
  int32_t code;
};

// The character entity references of HTML 4.01: Latin-1, symbols and Greek,
// special characters.
const char* const kLatin1Names[96] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo",
    "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",
    "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute",
    "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash",
    "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde",
    "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
    "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
    "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};

// Names outside the Latin-1 block, with their Unicode code points. EntityMap adds them after the
// 96 Latin-1 names.
const EntityRow kOtherEntities[] = {
    // Symbols and Greek letters.
    {"fnof", 402}, {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923},
    {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927}, {"Pi", 928}, {"Rho", 929}, {"Sigma", 931},
    {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949}, {"zeta", 950},
    {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954}, {"lambda", 955}, {"mu", 956},
    {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961}, {"sigmaf", 962},
    {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968},
    {"omega", 969}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"bull", 8226}, {"hellip", 8230},
    {"prime", 8242}, {"Prime", 8243}, {"oline", 8254}, {"frasl", 8260}, {"weierp", 8472},
    {"image", 8465}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501}, {"larr", 8592},
    {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656},
    {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706},
    {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733},
    {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746},
    {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836},
    {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
    {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971}, {"lang", 9001},
    {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829},
    {"diams", 9830},
    // Markup-significant and internationalisation characters.
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"OElig", 338}, {"oelig", 339}, {"Scaron", 352},
    {"scaron", 353}, {"Yuml", 376}, {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195},
    {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364}};
// The Latin-1 names and these rows together must fill exactly EntityTableRows entries, so adding
// or removing a row in either list stops the build until the count matches.
static_assert(96 + sizeof(kOtherEntities) / sizeof(kOtherEntities[0]) == EntityTableRows);

// One row of the charset table: a lower-case fragment searched for anywhere inside a charset name,
// and the value CharsetFromName returns when it is found.
struct CharsetRow {
  const char* text;
  int charset;
};

// Rows are tried in order and the first fragment found wins. An earlier fragment therefore shadows
// a later one that contains it, as "8859-1" shadows "8859-15"; here both give 0.
const CharsetRow kCharsets[CharsetTableRows] = {
    {"1252", 0}, {"8859-1", 0}, {"1253", 161}, {"8859-7", 161}, {"1250", 238}, {"8859-2", 238},
    {"1251", 204}, {"8859-5", 204}, {"koi", 204}, {"866", 204}, {"1254", 162}, {"8859-3", 162},
    {"8859-9", 162}, {"1257", 186}, {"8859-4", 186}, {"932", 128}, {"949", 129}, {"936", 134},
    {"950", 136}, {"1255", 177}, {"1256", 178}, {"1258", 163}, {"874", 222}, {"ansi", 0},
    {"default", 1}, {"symbol", 2}, {"shiftjis", 128}, {"shift_jis", 128}, {"x-sjis", 128},
    {"hangeul", 129}, {"gb2312", 134}, {"big5", 136}, {"oem", 255}, {"johab", 130}, {"hebrew", 177},
    {"arabic", 178}, {"greek", 161}, {"turkish", 162}, {"vietnamese", 163}, {"thai", 222},
    {"easteurope", 238}, {"russian", 204}, {"euc-kr", 129}, {"5601", 129}, {"euc-jp", EucJpMarker},
    {"8859-15", 0}};

// Built once, on the first call. The keys view the table's string literals, which live as long as
// the program.
const std::unordered_map<std::string_view, Symb>& TagMap() {
  static const auto m = [] {
    std::unordered_map<std::string_view, Symb> r;
    for (const TagRow& t : kTags) r.emplace(t.name, t.start);
    return r;
  }();
  return m;
}

const std::unordered_map<std::string_view, Symb>& AttrMap() {
  static const auto m = [] {
    std::unordered_map<std::string_view, Symb> r;
    // emplace leaves the first entry in place when a name repeats.
    for (const AttrRow& a : kAttributes) r.emplace(a.name, a.sym);
    return r;
  }();
  return m;
}

const std::unordered_map<std::string_view, int32_t>& EntityMap() {
  static const auto m = [] {
    std::unordered_map<std::string_view, int32_t> r;
    // The Latin-1 names stand in code-point order from 160: "nbsp" is 160, "iexcl" 161, and so on
    // up to "yuml" at 255.
    for (int i = 0; i < 96; ++i) r.emplace(kLatin1Names[i], 160 + i);
    for (const EntityRow& e : kOtherEntities) r.emplace(e.name, e.code);
    return r;
  }();
  return m;
}

}  // namespace

// An unknown name gives CommandSy. An end tag's symbol is its start symbol shifted up by
// TagsWithEnd. A tag whose start symbol is TagsWithEnd or more has no end form, so its end tag
// also gives CommandSy.
Symb TagSymbol(std::string_view name, bool endTag) {
  auto it = TagMap().find(name);
  if (it == TagMap().end()) return CommandSy;
  if (!endTag) return it->second;
  if (it->second >= TagsWithEnd) return CommandSy;
  return static_cast<Symb>(it->second + TagsWithEnd);
}

// Expects the upper-cased name that ReadAttribute builds. Unknown names give OtherAttribute.
Symb AttributeSymbol(std::string_view name) {
  auto it = AttrMap().find(name);
  return it == AttrMap().end() ? OtherAttribute : it->second;
}

// Case-sensitive lookup. An unknown name gives -1, and ReadEntity then writes the reference back
// as text.
int32_t EntityCode(std::string_view name) {
  auto it = EntityMap().find(name);
  return it == EntityMap().end() ? -1 : it->second;
}

std::string SymbName(Symb s) {
  // Reads the symbol layout back. Below TagsWithEnd are the start tags of the first rows, and the
  // next TagsWithEnd symbols are their end tags. After those come the start tags of the remaining
  // rows, each at its row index plus TagsWithEnd.
  if (s < TagsWithEnd) return kTags[s].name;
  if (s < 2 * TagsWithEnd) return std::string("/") + kTags[s - TagsWithEnd].name;
  if (s < 2 * TagsWithEnd + (TagTableRows - TagsWithEnd)) return kTags[s - TagsWithEnd].name;
  // Symbols past the tag range are found by a linear scan of the attribute table. Names shared
  // with a tag, such as LINK, are already answered by the tag branches above.
  for (const AttrRow& a : kAttributes)
    if (a.sym == s) return a.name;
  switch (s) {
    case OtherAttribute: return "other";
    case CommandSy: return "unknown";
    case EofSy: return "eof";
    case EolSy: return "eol";
    case OtherChar: return "char";
    default: return "?";
  }
}

// Lower-cases the name and returns the value of the first fragment it contains, or -1. For
// "ISO-8859-7", the text "iso-8859-7" holds neither "1252", "8859-1" nor "1253", then matches
// "8859-7" and yields 161.
int CharsetFromName(std::string_view nameIn) {
  const std::string name = LowerCase(nameIn);
  for (const CharsetRow& r : kCharsets)
    if (name.find(r.text) != std::string::npos) return r.charset;
  return -1;
}

// ---- Japanese ----

void JisToShiftJis(uint8_t c1, uint8_t c2, std::string& out) {
  // For the pair 0x30 0x21: s1 = 49 / 2 + 112 = 136 (0x88). The lead 0x30 is even, so s2 = 0x21 +
  // 126 = 159 (0x9F). For odd leads, trail bytes of 96 and above get 32 added instead of 31, so
  // 127 is never produced.
  const int s1 = (c1 + 1) / 2 + (c1 >= 0x5F ? 176 : 112);
  int s2;
  if (c1 & 1) s2 = c2 + (c2 >= 96 ? 32 : 31);
  else s2 = c2 + 126;
  out += static_cast<char>(s1);
  out += static_cast<char>(s2);
}

// Walks the bytes with a flag for two-byte mode. ESC $ @ and ESC $ B set the flag, ESC ( B and ESC
// ( J clear it, and each escape is consumed whole.
std::string Iso2022JpToShiftJis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool twoByte = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // An escape with fewer than two bytes after it, or any other escape, is copied as it stands.
    if (c == 0x1B && i + 2 < s.size()) {
      const char a = s[i + 1], b = s[i + 2];
      if (a == '(' && (b == 'B' || b == 'J')) {
        twoByte = false;
        i += 3;
        continue;
      }
      if (a == '$' && (b == '@' || b == 'B')) {
        twoByte = true;
        i += 3;
        continue;
      }
    }
    // In two-byte mode, bytes below 0x21 (blanks, line ends, controls) still pass one at a time,
    // so line breaks survive inside a two-byte run.
    if (twoByte && c >= 0x21) {
      if (i + 1 >= s.size()) break;  // a trailing half pair is dropped
      const auto c2 = static_cast<uint8_t>(s[i + 1]);
      if (c2 < 0x21) {
        // A control byte inside a pair: the lead byte is dropped.
        ++i;
        continue;
      }
      JisToShiftJis(c, c2, out);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::string EucJpToShiftJis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // EUC-JP has no escapes, so each byte is classified by its own value. Bytes below 0xA1 other
    // than 0x8E and 0x8F are copied unchanged.
    if (c == 0x8E) {
      // Half-width katakana: the byte after it is already Shift-JIS.
      if (i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) >= 0xA1 && static_cast<uint8_t>(s[i + 1]) <= 0xDF) {
        out += s[i + 1];
        i += 2;
      } else {
        // A 0x8E without a valid katakana byte after it is dropped alone, and the following byte
        // is read afresh.
        ++i;
      }
    } else if (c == 0x8F) {
      // JIS X 0212 has no Shift-JIS form: its three bytes are dropped.
      i += 3;
    } else if (c >= 0xA1) {
      // A lead byte at the very end has no trail byte, so the output stops before it.
      if (i + 1 >= s.size()) break;
      const auto c2 = static_cast<uint8_t>(s[i + 1]);
      if (c2 < 0xA1) {
        ++i;  // a lone lead byte
        continue;
      }
      // Clearing the top bit of each byte gives the JIS pair: 0xB0 0xA1 becomes 0x30 0x21, which
      // is written as 0x88 0x9F.
      JisToShiftJis(c & 0x7F, c2 & 0x7F, out);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

// Clamps to the symmetric int32 range, so -2147483648 is never returned, and NaN gives 0.
// nearbyint follows the current floating-point rounding mode: in the default mode, 2.5 gives 2 and
// 3.5 gives 4.
int32_t RoundAttributeNumber(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(std::nearbyint(v));  // the default mode rounds half to even
}

namespace {

// The number at the start of a value (sign, digits, fraction, exponent),
// rounded; 0 when none.
int32_t NumberOf(std::string_view s) {
  // Examples: "12px" reads "12" and gives 12; "-3.5" gives -4; ".5" gives 0; "1e3" gives 1000.
  // "1e" keeps only "1", because an exponent needs at least one digit.
  size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  const size_t digitsStart = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  // A bare sign or a lone "." has no digits, so the result is 0 without calling strtod.
  if (p == digitsStart || (p == digitsStart + 1 && s[digitsStart] == '.')) return 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    size_t q = p + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    if (q < s.size() && IsDigit(s[q])) {
      while (q < s.size() && IsDigit(s[q])) ++q;
      p = q;
    }
  }
  // Only the checked prefix, cut at 400 characters, reaches strtod, so trailing text such as "px"
  // is never part of the conversion.
  std::string text(s.substr(0, std::min<size_t>(p, 400)));
  return RoundAttributeNumber(std::strtod(text.c_str(), nullptr));
}

}  // namespace

// ---- The scanner ----

THtmlScanner::THtmlScanner(std::string_view source, ICodePageConverter& converter) : cp_(converter) {
  // The kept source ends at whichever comes first: the MaxHtmlSourceBytes cap, the first NUL byte
  // or the first EofChar byte. The cap is applied first, so neither memchr scans past it, and
  // EofChar can then serve as the end marker without clashing with source bytes.
  size_t end = source.size();
  if (end > static_cast<size_t>(MaxHtmlSourceBytes)) end = static_cast<size_t>(MaxHtmlSourceBytes);
  const void* nul = std::memchr(source.data(), 0, end);
  if (nul) end = static_cast<size_t>(static_cast<const char*>(nul) - source.data());
  const void* eof = std::memchr(source.data(), EofChar, end);
  if (eof) end = static_cast<size_t>(static_cast<const char*>(eof) - source.data());
  source_.assign(source.data(), end);
  // The first character is read by the first Next, so that a comment open
  // at the start raises there, where the caller expects parse errors.
}

// Looks at the next raw byte without consuming it or folding line ends. It reads the include
// buffer while that has bytes left, then the source, and gives EofChar past the end.
char THtmlScanner::PeekRaw() const {
  if (inInclude_ && includePos_ < include_.size()) return include_[includePos_];
  return pos_ < source_.size() ? source_[pos_] : EofChar;
}

// Returns the next character and sets Position to where it was read. CR, LF, CR LF and LF CR each
// fold into one '\r', and tabs become spaces.
char THtmlScanner::RawChar() {
  if (inInclude_) {
    if (includePos_ < include_.size()) {
      char c = include_[includePos_++];
      if (c == '\n' || c == '\r') {
        const char other = c == '\n' ? '\r' : '\n';
        if (includePos_ < include_.size() && include_[includePos_] == other) ++includePos_;
        c = '\r';
      } else if (c == '\t') {
        c = ' ';
      } else if (c == 0 || c == EofChar) {
        // A NUL or EofChar inside an include buffer ends the buffer early, and reading goes on in
        // the source.
        include_.clear();
        inInclude_ = false;
        return RawChar();
      }
      // Every included character reports the position DoInclude saved, so text from an include
      // maps back to one place in the source.
      Position = includeIndex_;
      return c;
    }
    // An exhausted buffer is cleared and the source resumes after the comment.
    inInclude_ = false;
    include_.clear();
  }
  if (pos_ >= source_.size()) {
    // At the end, Position rests at the source length, one past the last byte.
    Position = static_cast<int32_t>(source_.size());
    return EofChar;
  }
  Position = static_cast<int32_t>(pos_);
  char c = source_[pos_++];
  if (c == '\n' || c == '\r') {
    const char other = c == '\n' ? '\r' : '\n';
    if (pos_ < source_.size() && source_[pos_] == other) ++pos_;
    c = '\r';
  } else if (c == '\t') {
    c = ' ';
  }
  // Progress is reported each time reading passes the next 4096-byte mark, with bytes read and the
  // total. Included text never reaches this point, so it does not count.
  if (OnProgress && static_cast<int64_t>(pos_) >= nextProgress_) {
    nextProgress_ += 4096;
    OnProgress(static_cast<int64_t>(pos_), static_cast<int64_t>(source_.size()));
  }
  return c;
}

// After reading, skips every comment or declaration that starts at Ch, several in a row if needed,
// so Ch never holds their "<". RawMode turns this off so that "<!" stays text.
void THtmlScanner::GetCh() {
  Ch = RawChar();
  while (Ch == '<' && !RawMode && PeekRaw() == '!') SkipComment();
}

// At "<" before "!": a declaration runs to the next ">", a comment from "--"
// to a run of hyphens, optional blanks and a ">". Ch is then the character
// after it.
void THtmlScanner::SkipComment() {
  inComment_ = true;
  RawChar();  // the "!"
  auto eof = [&]() { throw EParseError(std::string("Open Comment at End of HTML File")); };
  char c = RawChar();
  // Only "<!--" opens a comment. "<!DOCTYPE ...>" or "<!-x>" is a declaration, skipped to its
  // first ">".
  if (c == '-' && PeekRaw() == '-') {
    RawChar();
    // "<!--#" is an include directive when a handler is set. Inside included text it is read as a
    // plain comment, so includes do not nest.
    if (OnInclude && PeekRaw() == '#' && !inInclude_) {
      RawChar();
      DoInclude();
      inComment_ = false;
      return;
    }
    // After the opening "--", "<!---->" reads "-", "-", ">" and ends. "<!-->" meets ">" with no
    // hyphen before it and keeps reading.
    int hyphens = 0;
    bool afterHyphens = false;  // a run of hyphens, then blanks only
    for (;;) {
      c = RawChar();
      if (c == EofChar) eof();
      if (c == '-') {
        ++hyphens;
        afterHyphens = true;
      } else if (c == '>' && afterHyphens) {
        break;
      } else if ((c == ' ' || c == '\r') && hyphens > 0 && afterHyphens) {
        // blanks between the hyphens and ">"
      } else {
        hyphens = 0;
        afterHyphens = false;
      }
    }
  } else {
    while (c != '>') {
      if (c == EofChar) eof();
      c = RawChar();
    }
  }
  inComment_ = false;
  // A comment directly after this one is skipped by the loop in the caller.
  Ch = RawChar();
}

// The directive after "<!--#" is a command word, then name=value parameters, then the rest of the
// comment. The handler may fill a buffer that is read before the source resumes.
void THtmlScanner::DoInclude() {
  // start is the Position of the "#" just read; every character of the buffer reports it.
  const int32_t start = Position;
  auto wordChar = [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; };
  std::string command;
  char c = RawChar();
  while (wordChar(c)) {
    // Command and parameter names keep 255 characters, but longer words are still read to their
    // end.
    if (command.size() < 255) command += c;
    c = RawChar();
  }
  std::vector<std::string> params;
  for (;;) {
    while (c == ' ' || c == '\r') c = RawChar();
    if (!wordChar(c)) break;
    std::string name;
    while (wordChar(c)) {
      if (name.size() < 255) name += c;
      c = RawChar();
    }
    std::string value;
    if (c == '=') {
      c = RawChar();
      if (c == '"' || c == '\'') {
        const char q = c;
        c = RawChar();
        while (c != q && c != EofChar) {
          if (value.size() < static_cast<size_t>(MaxAttributeValueLength)) value += c;
          c = RawChar();
        }
        if (c == q) c = RawChar();
      } else {
        // An unquoted value also stops at "-", so a value running straight into "-->" leaves the
        // hyphens for the end test below.
        while (c != ' ' && c != '\r' && c != '-' && c != '>' && c != EofChar) {
          if (value.size() < static_cast<size_t>(MaxAttributeValueLength)) value += c;
          c = RawChar();
        }
      }
    }
    // Each parameter goes to the handler as "name=value", with an empty value when no "=" follows.
    // Past 1000 parameters, the rest are read and dropped.
    if (params.size() < 1000) params.push_back(name + "=" + value);
  }
  // The rest of the comment.
  bool afterHyphens = c == '-';
  // Any hyphen followed only by blanks and ">" ends the comment. The test starts from the
  // character the parameter loop stopped on, so "-->" right after a value ends it.
  while (!(c == '>' && afterHyphens)) {
    if (c == EofChar) throw EParseError(std::string("Open Comment at End of HTML File"));
    c = RawChar();
    if (c == '-') afterHyphens = true;
    else if (c != '>' && c != ' ' && c != '\r') afterHyphens = false;
  }
  std::string buffer;
  // The handler runs only after the whole comment is consumed. An empty buffer adds nothing to the
  // text.
  OnInclude(command, params, buffer);
  if (!buffer.empty()) {
    // The buffer is read first, then the source after the comment; its
    // characters stand at the comment's position.
    include_ = std::move(buffer);
    includePos_ = 0;
    inInclude_ = true;
    includeIndex_ = start;
  }
  // Reads the next character, from the new buffer when one was set, and skips comments right after
  // it, as GetCh does.
  Ch = RawChar();
  while (Ch == '<' && !RawMode && PeekRaw() == '!') SkipComment();
}

// Reads through RawChar directly, so comments are not skipped and the style-sheet parser sees
// "<!--" itself.
char THtmlScanner::ReadStyleChar() {
  Ch = RawChar();
  return Ch;
}

// Peeks the raw byte with no line-end folding, for the style-sheet parser.
char THtmlScanner::PeekStyleChar() { return PeekRaw(); }

// Appends the bytes for a code point in the current code page, each tagged with the reference's
// index. Codes below 32 or above 0x10FFFF add nothing.
void THtmlScanner::AppendCode(uint32_t code, int32_t index, TCharCollection& out, bool named) {
  if (code < 32 || code > 0x10FFFF) return;
  std::string bytes;
  const bool multi = cp_.IsMultiByte(CodePage) || CodePage == cpUtf8;
  // In a single-byte code page, a numeric reference below 256 is taken as the page's own byte:
  // "&#233;" gives byte 233 as is. "&eacute;" (also 233) goes through the converter, because named
  // references pass directly only below 128.
  if (code < (named ? 128u : 256u) && !multi) {
    bytes = std::string(1, static_cast<char>(code));
  } else if ((code >= 0xD800 && code <= 0xDFFF) || (code > 0xFFFF && CodePage != cpUtf8)) {
    // Surrogate values, and code points above 0xFFFF outside UTF-8, become "?".
    bytes = "?";
  } else if (CodePage == cpUtf8) {
    AppendUtf8(bytes, code);
  } else {
    std::u16string w;
    AppendUtf16(w, code);
    // A failed or empty conversion becomes "?", and any result is cut to 11 bytes.
    if (!cp_.FromWide(CodePage, w, bytes) || bytes.empty()) bytes = "?";
    if (bytes.size() > 11) bytes.resize(11);
  }
  // A zero byte is written as "?", so no NUL enters the text.
  for (char b : bytes) out.Add(b == 0 ? '?' : b, index);
}

// At "&": a character reference, or the text as written.
void THtmlScanner::ReadEntity(TCharCollection& out) {
  // at is the position of the "&"; every byte the reference produces carries it.
  const int32_t at = Position;
  GetCh();
  if (Ch == '#') {
    GetCh();
    uint64_t code = 0;
    bool any = false;
    std::string written = "&#";
    if (Ch == 'x' || Ch == 'X') {
      const char x = Ch;
      GetCh();
      auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      };
      while (hex(Ch) >= 0) {
        // The value stops growing at 0x7FFFFFFF, so a long digit run cannot overflow. AppendCode
        // then drops it as above 0x10FFFF.
        code = std::min<uint64_t>(code * 16 + static_cast<uint64_t>(hex(Ch)), 0x7FFFFFFF);
        any = true;
        GetCh();
      }
      // "&#x" with no hex digit is kept as written, with the x in its own case. The character
      // after it stays in Ch.
      if (!any) {
        for (char c : written + std::string(1, x)) out.Add(c, at);
        return;
      }
    } else {
      while (IsDigit(Ch)) {
        code = std::min<uint64_t>(code * 10 + static_cast<uint64_t>(Ch - '0'), 0x7FFFFFFF);
        any = true;
        GetCh();
      }
      // "&#" with no digit is kept as those two characters.
      if (!any) {
        for (char c : written) out.Add(c, at);
        return;
      }
    }
    // The closing ";" is optional and is consumed only when present.
    if (Ch == ';') GetCh();
    AppendCode(static_cast<uint32_t>(code), at, out);
    return;
  }
  std::string name;
  // Names are letters and digits, read up to MaxEntityNameLength. The lookup is case-sensitive, so
  // "Auml" and "auml" differ.
  while ((IsLetter(Ch) || IsDigit(Ch)) && name.size() < static_cast<size_t>(MaxEntityNameLength)) {
    name += Ch;
    GetCh();
  }
  const int32_t code = name.empty() ? -1 : EntityCode(name);
  // An unknown name is copied back after the "&": "&ampx" looks up "ampx", finds nothing and stays
  // "&ampx". "&amp" with no ";" still gives "&".
  if (code < 0) {
    out.Add('&', at);
    for (char c : name) out.Add(c, at);
    return;
  }
  if (Ch == ';') GetCh();
  AppendCode(static_cast<uint32_t>(code), at, out, true);
}

// Converts the collected run from the current code page into Text, then empties the run for the
// next token.
void THtmlScanner::FlushText() {
  Text.TakeConverted(run_, CodePage, cp_);
  run_.Clear();
}

// Converts the rest of the source from EUC-JP to Shift-JIS. ShiftJisSource stops a second call
// from converting again.
void THtmlScanner::ConvertRestFromEucJp() {
  if (ShiftJisSource) return;
  ShiftJisSource = true;
  // The current character was read already: the conversion starts with it.
  size_t from = pos_;
  // When Ch came from the source (not an include, not EOF), the conversion restarts at its
  // Position, so Ch itself is reread in converted form. For a CR LF pair, Position is the CR, so
  // the pair is folded again.
  const bool again = !inInclude_ && Ch != EofChar && Position >= 0 && static_cast<size_t>(Position) < pos_;
  if (again) from = static_cast<size_t>(Position);
  // Past the end nothing is converted, but the flag stays set.
  if (from >= source_.size()) return;
  source_ = source_.substr(0, from) + EucJpToShiftJis(std::string_view(source_).substr(from));
  if (again) {
    pos_ = from;
    GetCh();
  }
}

// lastBlank starts false for each run, so a run may open with a space even when the previous run
// ended with one.
void THtmlScanner::ReadTextRun() {
  bool lastBlank = false;
  try {
    ReadTextChars(lastBlank);
  } catch (const EParseError& e) {
    // The text before an open comment is kept: the run goes out as a token
    // of its own and the error comes with the next one.
    if (run_.Size() == 0) throw;
    // Forcing Ch to EofChar ends this run. The next call to Next throws the saved message before
    // it reads anything.
    pendingError_ = e.what();
    Ch = EofChar;
  }
  FlushText();
  Sy = TextSy;
}

// Collects characters until a tag, a line end in preformatted text, EOF, a control byte or the
// length cap.
void THtmlScanner::ReadTextChars(bool& lastBlank) {
  for (;;) {
    // In preformatted text, a line end ends the run so that Next can return EolSy, and every space
    // is kept.
    if (Preformatted && Ch == '\r') break;
    if (Preformatted && Ch == ' ') {
      run_.Add(' ', Position);
      GetCh();
      continue;
    }
    // Outside preformatted text, each run of spaces and line ends becomes one space.
    if (Ch == ' ' || Ch == '\r') {
      if (!lastBlank) run_.Add(' ', Position);
      lastBlank = true;
      GetCh();
      continue;
    }
    if (Ch == '&') {
      ReadEntity(run_);
      // A reference clears lastBlank, so a blank after it is kept: "a &amp; b" keeps both spaces.
      lastBlank = false;
      continue;
    }
    // Control bytes 1 to 8 end the run, and Next then rejects the document.
    if (Ch == EofChar || (Ch >= 1 && Ch <= 8)) break;
    // "<" starts a tag only before "/" or a letter, so "a < b" and "<3" stay text.
    if (Ch == '<') {
      const char n = PeekRaw();
      if (n == '/' || IsLetter(n)) break;
      run_.Add('<', Position);
      lastBlank = false;
      GetCh();
      continue;
    }
    run_.Add(Ch, Position);
    lastBlank = false;
    GetCh();
    // The cap is checked only after a plain character. The text then goes on in a further TextSy
    // token on the next call.
    if (run_.Size() >= static_cast<size_t>(MaxTextRunChars)) break;
  }
}

// Leaves one token in Sy: EofSy, a tag with its Attributes and HeadingLevel, EolSy in preformatted
// text, or TextSy with Text.
void THtmlScanner::Next() {
  // An error held back by ReadTextRun is thrown here, after the text before it has gone out as a
  // token.
  if (!pendingError_.empty()) {
    const std::string error = std::move(pendingError_);
    pendingError_.clear();
    throw EParseError(error);
  }
  // The first character is read here, so an open comment at the very start throws from Next.
  if (!started_) {
    started_ = true;
    GetCh();
  }
  Attributes.Clear();
  Text.Clear();
  HeadingLevel = 0;
  // ReadTag set styleReading_ when it stopped on a STYLE tag's ">". If nothing has moved Ch past
  // it since, the ">" is skipped here.
  if (Ch == '>' && styleReading_) {
    // A STYLE element whose content nobody read: its ">" is consumed here.
    GetCh();
  }
  styleReading_ = false;
  for (;;) {
    if (Ch == EofChar) {
      Sy = EofSy;
      return;
    }
    if (Ch == '<') {
      const char n = PeekRaw();
      if (n == '/' || IsLetter(n)) {
        ReadTag();
        return;
      }
    }
    // Bytes 1 to 8 outside a tag end the scan with EParseError.
    if (Ch >= 1 && Ch <= 8) throw EParseError(std::string("Not an HTML or Text document"));
    if (Preformatted && Ch == '\r') {
      Sy = EolSy;
      GetCh();
      return;
    }
    ReadTextRun();
    // Only dropped references: no text token, read on.
    if (Text.Leng() > 0) return;
  }
}

// TagPosition is the position of the "<" and goes to OnID for this tag's attributes.
void THtmlScanner::ReadTag() {
  TagPosition = Position;
  GetCh();
  const bool end = Ch == '/';
  if (end) GetCh();
  std::string name;
  // The name keeps only letters, upper-cased and cut at MaxTagNameLength, so "<H2>" reads "H" and
  // leaves the "2".
  while (IsLetter(Ch)) {
    if (name.size() < static_cast<size_t>(MaxTagNameLength)) name += Upper(Ch);
    GetCh();
  }
  Sy = name.empty() ? CommandSy : TagSymbol(name, end);
  while (Ch == ' ' || Ch == '\r') GetCh();
  // A heading needs a digit from 1 to 6 after "H", with blanks allowed between: "<H2>" and "<H 2>"
  // give level 2, and "<H7>" becomes CommandSy.
  if (Sy == HeadingSy || Sy == HeadingEndSy) {
    if (Ch >= '1' && Ch <= '6') {
      HeadingLevel = Ch - '0';
      GetCh();
    } else {
      Sy = CommandSy;
    }
  }
  // Attributes are read until a character that cannot start a name. Everything up to ">" is then
  // skipped, so "<A 3x>" still ends at its ">".
  while (ReadAttribute()) {
  }
  while (Ch != '>' && Ch != EofChar) GetCh();
  // For STYLE, Ch is left on ">" and the token returns, so the style-sheet parser starts reading
  // there.
  if (Sy == StyleSy && Ch == '>') {
    // The style-sheet parser takes over at the ">".
    styleReading_ = true;
    return;
  }
  if (Ch == '>') GetCh();
}

// A quoted value is read in RawMode, so "<!" inside it is text; the old RawMode is restored after
// the closing quote.
void THtmlScanner::ReadValue(TAttribute& a, bool quoted) {
  std::string v;
  const size_t cap = static_cast<size_t>(MaxAttributeValueLength);
  TCharCollection ref;
  if (quoted) {
    const char q = Ch;
    const bool raw = RawMode;
    RawMode = true;  // a "<!" inside a value is text
    GetCh();
    while (Ch != q && Ch != EofChar) {
      // A line end inside quotes is removed, not turned into a space.
      if (Ch == '\r') {
        GetCh();
      } else if (Ch == '&') {
        ref.Clear();
        ReadEntity(ref);
        // A decoded reference is added whole or not at all, so the cap never splits its bytes.
        if (v.size() + ref.S.size() <= cap) v += ref.S;
      } else {
        if (v.size() < cap) v += Ch;
        GetCh();
      }
    }
    RawMode = raw;
    if (Ch == q) GetCh();
    a.Name = Trim(v);
    const char c = a.Name.empty() ? 0 : a.Name[0];
    // Value holds the leading number: "12.5em" gives 12 under half-to-even rounding.
    if (c == '+' || c == '-' || c == '.' || IsDigit(c)) a.Value = NumberOf(a.Name);
    return;
  }
  const char c = Ch;
  // An unquoted value that starts with a sign or digit stops at a blank, ">" or "%", and its
  // references are not decoded. WIDTH=50% gives Value 50 and text "50%". In "5%3" the value ends
  // at "5%", and the "3" then ends the attribute list.
  if (c == '+' || c == '-' || IsDigit(c)) {
    while (Ch != ' ' && Ch != '\r' && Ch != EofChar && Ch != '%' && Ch != '>') {
      if (v.size() < cap) v += Ch;
      GetCh();
    }
    a.Value = NumberOf(v);
    if (Ch == '%') {
      v += '%';
      GetCh();
    }
    a.Name = v;
    return;
  }
  // Other unquoted values run to a blank or ">", with references decoded. Value is not set, even
  // for one that starts with ".".
  while (Ch != ' ' && Ch != '\r' && Ch != EofChar && Ch != '>') {
    if (Ch == '&') {
      ref.Clear();
      ReadEntity(ref);
      if (v.size() + ref.S.size() <= cap) v += ref.S;
      continue;
    }
    if (v.size() < cap) v += Ch;
    GetCh();
  }
  a.Name = v;
}

// Reads one attribute and returns true, or returns false when the next non-blank character is not
// a letter.
bool THtmlScanner::ReadAttribute() {
  while (Ch == ' ' || Ch == '\r') GetCh();
  if (!IsLetter(Ch)) return false;
  std::string name;
  // After the first letter a name also takes ":", "_", "." and digits, so
  // "v:shapes" is one (unknown) attribute.
  while (IsLetter(Ch) || Ch == '-' || Ch == ':' || Ch == '_' || Ch == '.' || IsDigit(Ch)) {
    // The name is upper-cased and cut at MaxAttributeNameLength but still read to its end. "-" is
    // allowed, as in HTTP-EQUIV.
    if (name.size() < static_cast<size_t>(MaxAttributeNameLength)) name += Upper(Ch);
    GetCh();
  }
  TAttribute a;
  a.Which = AttributeSymbol(name);
  while (Ch == ' ' || Ch == '\r') GetCh();
  if (Ch == '=') {
    GetCh();
    while (Ch == ' ' || Ch == '\r') GetCh();
    ReadValue(a, Ch == '"' || Ch == '\'');
  } else if (a.Which == BorderSy) {
    // A bare BORDER counts as BORDER=1. Other bare attributes keep empty text.
    a.Value = 1;
  }
  // OnID gets every non-empty ID with the tag's position, even when the attribute is then dropped
  // for exceeding MaxAttributesPerTag.
  if (a.Which == IDSy && !a.Name.empty() && OnID) OnID(a.Name, TagPosition);
  if (Attributes.Count() < static_cast<size_t>(MaxAttributesPerTag)) Attributes.Add(std::move(a));
  return true;
}

// Scans source in the given code page and hands every token to onToken, EofSy included. After a
// STYLE token, the sheet is parsed into a local list that is discarded.
void ScanDocument(std::string_view source, ICodePageConverter& converter, uint32_t codePage,
                  const std::function<void(const THtmlScanner&)>& onToken) {
  THtmlScanner sc(source, converter);
  sc.CodePage = codePage;
  for (;;) {
    sc.Next();
    onToken(sc);
    if (sc.Sy == EofSy) break;
    if (sc.Sy == StyleSy) {
      TStyleList styles;
      ParseStyleSheet(styles, sc, sc.Ch, "");
    }
  }
}

}  // namespace sievra
