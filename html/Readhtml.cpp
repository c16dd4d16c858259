#include "html/Readhtml.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <bitset>
#include <deque>
#include <unordered_map>

#include "html/HtmlLimits.h"
#include "html/HtmlForms.h"
#include "html/HtmlTables.h"
#include "html/Htmlsbs1.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- Tables ----

namespace {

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

struct AttrRow {
  const char* name;
  Symb sym;
};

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
static_assert(96 + sizeof(kOtherEntities) / sizeof(kOtherEntities[0]) == EntityTableRows);

struct CharsetRow {
  const char* text;
  int charset;
};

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
    for (const AttrRow& a : kAttributes) r.emplace(a.name, a.sym);
    return r;
  }();
  return m;
}

const std::unordered_map<std::string_view, int32_t>& EntityMap() {
  static const auto m = [] {
    std::unordered_map<std::string_view, int32_t> r;
    for (int i = 0; i < 96; ++i) r.emplace(kLatin1Names[i], 160 + i);
    for (const EntityRow& e : kOtherEntities) r.emplace(e.name, e.code);
    return r;
  }();
  return m;
}

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

Symb TagSymbol(std::string_view name, bool endTag) {
  auto it = TagMap().find(name);
  if (it == TagMap().end()) return CommandSy;
  if (!endTag) return it->second;
  if (it->second >= TagsWithEnd) return CommandSy;
  return static_cast<Symb>(it->second + TagsWithEnd);
}

Symb AttributeSymbol(std::string_view name) {
  auto it = AttrMap().find(name);
  return it == AttrMap().end() ? OtherAttribute : it->second;
}

int32_t EntityCode(std::string_view name) {
  auto it = EntityMap().find(name);
  return it == EntityMap().end() ? -1 : it->second;
}

std::string SymbName(Symb s) {
  if (s < TagsWithEnd) return kTags[s].name;
  if (s < 2 * TagsWithEnd) return std::string("/") + kTags[s - TagsWithEnd].name;
  if (s < 2 * TagsWithEnd + (TagTableRows - TagsWithEnd)) return kTags[s - TagsWithEnd].name;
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

int CharsetFromName(std::string_view nameIn) {
  const std::string name = LowerCase(nameIn);
  for (const CharsetRow& r : kCharsets)
    if (name.find(r.text) != std::string::npos) return r.charset;
  return -1;
}

// ---- Japanese ----

void JisToShiftJis(uint8_t c1, uint8_t c2, std::string& out) {
  const int s1 = (c1 + 1) / 2 + (c1 >= 0x5F ? 176 : 112);
  int s2;
  if (c1 & 1) s2 = c2 + (c2 >= 96 ? 32 : 31);
  else s2 = c2 + 126;
  out += static_cast<char>(s1);
  out += static_cast<char>(s2);
}

std::string Iso2022JpToShiftJis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool twoByte = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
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
    if (c == 0x8E) {
      // Half-width katakana: the byte after it is already Shift-JIS.
      if (i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) >= 0xA1 && static_cast<uint8_t>(s[i + 1]) <= 0xDF) {
        out += s[i + 1];
        i += 2;
      } else {
        ++i;
      }
    } else if (c == 0x8F) {
      // JIS X 0212 has no Shift-JIS form: its three bytes are dropped.
      i += 3;
    } else if (c >= 0xA1) {
      if (i + 1 >= s.size()) break;
      const auto c2 = static_cast<uint8_t>(s[i + 1]);
      if (c2 < 0xA1) {
        ++i;  // a lone lead byte
        continue;
      }
      JisToShiftJis(c & 0x7F, c2 & 0x7F, out);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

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
  size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  const size_t digitsStart = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  if (p == digitsStart || (p == digitsStart + 1 && s[digitsStart] == '.')) return 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    size_t q = p + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    if (q < s.size() && IsDigit(s[q])) {
      while (q < s.size() && IsDigit(s[q])) ++q;
      p = q;
    }
  }
  std::string text(s.substr(0, std::min<size_t>(p, 400)));
  return RoundAttributeNumber(std::strtod(text.c_str(), nullptr));
}

}  // namespace

// ---- The scanner ----

THtmlScanner::THtmlScanner(std::string_view source, ICodePageConverter& converter) : cp_(converter) {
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

char THtmlScanner::PeekRaw() const {
  if (inInclude_ && includePos_ < include_.size()) return include_[includePos_];
  return pos_ < source_.size() ? source_[pos_] : EofChar;
}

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
        include_.clear();
        inInclude_ = false;
        return RawChar();
      }
      Position = includeIndex_;
      return c;
    }
    inInclude_ = false;
    include_.clear();
  }
  if (pos_ >= source_.size()) {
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
  if (OnProgress && static_cast<int64_t>(pos_) >= nextProgress_) {
    nextProgress_ += 4096;
    OnProgress(static_cast<int64_t>(pos_), static_cast<int64_t>(source_.size()));
  }
  return c;
}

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
  if (c == '-' && PeekRaw() == '-') {
    RawChar();
    if (OnInclude && PeekRaw() == '#' && !inInclude_) {
      RawChar();
      DoInclude();
      inComment_ = false;
      return;
    }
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
  Ch = RawChar();
}

void THtmlScanner::DoInclude() {
  const int32_t start = Position;
  auto wordChar = [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; };
  std::string command;
  char c = RawChar();
  while (wordChar(c)) {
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
        while (c != ' ' && c != '\r' && c != '-' && c != '>' && c != EofChar) {
          if (value.size() < static_cast<size_t>(MaxAttributeValueLength)) value += c;
          c = RawChar();
        }
      }
    }
    if (params.size() < 1000) params.push_back(name + "=" + value);
  }
  // The rest of the comment.
  bool afterHyphens = c == '-';
  while (!(c == '>' && afterHyphens)) {
    if (c == EofChar) throw EParseError(std::string("Open Comment at End of HTML File"));
    c = RawChar();
    if (c == '-') afterHyphens = true;
    else if (c != '>' && c != ' ' && c != '\r') afterHyphens = false;
  }
  std::string buffer;
  OnInclude(command, params, buffer);
  if (!buffer.empty()) {
    // The buffer is read first, then the source after the comment; its
    // characters stand at the comment's position.
    include_ = std::move(buffer);
    includePos_ = 0;
    inInclude_ = true;
    includeIndex_ = start;
  }
  Ch = RawChar();
  while (Ch == '<' && !RawMode && PeekRaw() == '!') SkipComment();
}

char THtmlScanner::ReadStyleChar() {
  Ch = RawChar();
  return Ch;
}

char THtmlScanner::PeekStyleChar() { return PeekRaw(); }

void THtmlScanner::AppendCode(uint32_t code, int32_t index, TCharCollection& out, bool named) {
  if (code < 32 || code > 0x10FFFF) return;
  std::string bytes;
  const bool multi = cp_.IsMultiByte(CodePage) || CodePage == cpUtf8;
  if (code < (named ? 128u : 256u) && !multi) {
    bytes = std::string(1, static_cast<char>(code));
  } else if ((code >= 0xD800 && code <= 0xDFFF) || (code > 0xFFFF && CodePage != cpUtf8)) {
    bytes = "?";
  } else if (CodePage == cpUtf8) {
    AppendUtf8(bytes, code);
  } else {
    std::u16string w;
    AppendUtf16(w, code);
    if (!cp_.FromWide(CodePage, w, bytes) || bytes.empty()) bytes = "?";
    if (bytes.size() > 11) bytes.resize(11);
  }
  for (char b : bytes) out.Add(b == 0 ? '?' : b, index);
}

// At "&": a character reference, or the text as written.
void THtmlScanner::ReadEntity(TCharCollection& out) {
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
        code = std::min<uint64_t>(code * 16 + static_cast<uint64_t>(hex(Ch)), 0x7FFFFFFF);
        any = true;
        GetCh();
      }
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
      if (!any) {
        for (char c : written) out.Add(c, at);
        return;
      }
    }
    if (Ch == ';') GetCh();
    AppendCode(static_cast<uint32_t>(code), at, out);
    return;
  }
  std::string name;
  while ((IsLetter(Ch) || IsDigit(Ch)) && name.size() < static_cast<size_t>(MaxEntityNameLength)) {
    name += Ch;
    GetCh();
  }
  const int32_t code = name.empty() ? -1 : EntityCode(name);
  if (code < 0) {
    out.Add('&', at);
    for (char c : name) out.Add(c, at);
    return;
  }
  if (Ch == ';') GetCh();
  AppendCode(static_cast<uint32_t>(code), at, out, true);
}

void THtmlScanner::FlushText() {
  Text.TakeConverted(run_, CodePage, cp_);
  run_.Clear();
}

void THtmlScanner::ConvertRestFromEucJp() {
  if (ShiftJisSource) return;
  ShiftJisSource = true;
  // The current character was read already: the conversion starts with it.
  size_t from = pos_;
  const bool again = !inInclude_ && Ch != EofChar && Position >= 0 && static_cast<size_t>(Position) < pos_;
  if (again) from = static_cast<size_t>(Position);
  if (from >= source_.size()) return;
  source_ = source_.substr(0, from) + EucJpToShiftJis(std::string_view(source_).substr(from));
  if (again) {
    pos_ = from;
    GetCh();
  }
}

void THtmlScanner::ReadTextRun() {
  bool lastBlank = false;
  try {
    ReadTextChars(lastBlank);
  } catch (const EParseError& e) {
    // The text before an open comment is kept: the run goes out as a token
    // of its own and the error comes with the next one.
    if (run_.Size() == 0) throw;
    pendingError_ = e.what();
    Ch = EofChar;
  }
  FlushText();
  Sy = TextSy;
}

void THtmlScanner::ReadTextChars(bool& lastBlank) {
  for (;;) {
    if (Preformatted && Ch == '\r') break;
    if (Preformatted && Ch == ' ') {
      run_.Add(' ', Position);
      GetCh();
      continue;
    }
    if (Ch == ' ' || Ch == '\r') {
      if (!lastBlank) run_.Add(' ', Position);
      lastBlank = true;
      GetCh();
      continue;
    }
    if (Ch == '&') {
      ReadEntity(run_);
      lastBlank = false;
      continue;
    }
    if (Ch == EofChar || (Ch >= 1 && Ch <= 8)) break;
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
    if (run_.Size() >= static_cast<size_t>(MaxTextRunChars)) break;
  }
}

void THtmlScanner::Next() {
  if (!pendingError_.empty()) {
    const std::string error = std::move(pendingError_);
    pendingError_.clear();
    throw EParseError(error);
  }
  if (!started_) {
    started_ = true;
    GetCh();
  }
  Attributes.Clear();
  Text.Clear();
  HeadingLevel = 0;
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

void THtmlScanner::ReadTag() {
  TagPosition = Position;
  GetCh();
  const bool end = Ch == '/';
  if (end) GetCh();
  std::string name;
  while (IsLetter(Ch)) {
    if (name.size() < static_cast<size_t>(MaxTagNameLength)) name += Upper(Ch);
    GetCh();
  }
  Sy = name.empty() ? CommandSy : TagSymbol(name, end);
  while (Ch == ' ' || Ch == '\r') GetCh();
  if (Sy == HeadingSy || Sy == HeadingEndSy) {
    if (Ch >= '1' && Ch <= '6') {
      HeadingLevel = Ch - '0';
      GetCh();
    } else {
      Sy = CommandSy;
    }
  }
  while (ReadAttribute()) {
  }
  while (Ch != '>' && Ch != EofChar) GetCh();
  if (Sy == StyleSy && Ch == '>') {
    // The style-sheet parser takes over at the ">".
    styleReading_ = true;
    return;
  }
  if (Ch == '>') GetCh();
}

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
      if (Ch == '\r') {
        GetCh();
      } else if (Ch == '&') {
        ref.Clear();
        ReadEntity(ref);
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
    if (c == '+' || c == '-' || c == '.' || IsDigit(c)) a.Value = NumberOf(a.Name);
    return;
  }
  const char c = Ch;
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

bool THtmlScanner::ReadAttribute() {
  while (Ch == ' ' || Ch == '\r') GetCh();
  if (!IsLetter(Ch)) return false;
  std::string name;
  // After the first letter a name also takes ":", "_", "." and digits, so
  // "v:shapes" is one (unknown) attribute.
  while (IsLetter(Ch) || Ch == '-' || Ch == ':' || Ch == '_' || Ch == '.' || IsDigit(Ch)) {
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
    a.Value = 1;
  }
  if (a.Which == IDSy && !a.Name.empty() && OnID) OnID(a.Name, TagPosition);
  if (Attributes.Count() < static_cast<size_t>(MaxAttributesPerTag)) Attributes.Add(std::move(a));
  return true;
}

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

// ---- The property stack ----

TPropStack::TPropStack() = default;
TPropStack::~TPropStack() = default;

void TPropStack::Clear() { items_.clear(); }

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
  if (e.Charset >= 0) e.Props->SetCharset(static_cast<uint8_t>(e.Charset));
  // Text takes the nearest inline element's background colour (a transparent
  // one shows its parent's); a block record ends the search: a block paints
  // its own box, and the body's colour is the document's.
  e.InlineBk = clNone;
  if (at > 0 && IsInlineTag(e.Props->PropTag)) {
    e.InlineBk = e.Props->ColorValue(Prop::BackgroundColor);
    if (e.InlineBk == clNone) e.InlineBk = items_[at - 1].InlineBk;
  }
}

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

bool TPropStack::PopByName(const TStyleList& styles, const std::string& tag) {
  for (size_t i = items_.size(); i-- > 1;) {
    if (items_[i].Props->PropTag != tag) continue;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t j = i; j < items_.size(); ++j) Combine(styles, j, false);
    return true;
  }
  return false;
}

void TPropStack::PopTo(size_t count) {
  if (count < 1) count = 1;
  while (items_.size() > count) items_.pop_back();
}

void TPropStack::SetCharsetAll(uint8_t charset) {
  for (Entry& e : items_) {
    e.Props->SetCharset(charset);
    if (e.Charset >= 0) e.Charset = charset;
  }
}

void TPropStack::SetUtf8All() {
  for (Entry& e : items_) {
    e.Props->SetCodePageUTF8();
    e.Charset = -1;
  }
}

// ---- The builder ----

namespace {

using TSymbSet = std::bitset<SymbCount>;

// Runs its function when the scope ends, also by an exception.
template <class F>
class TAtExit {
public:
  explicit TAtExit(F f) : f_(std::move(f)) {}
  ~TAtExit() { f_(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

private:
  F f_;
};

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

bool IsFontEnd(Symb sy) {
  return sy >= HtmlEndSy && sy < LISy && FontTags().test(static_cast<size_t>(sy - (HtmlEndSy - HtmlSy)));
}

Symb StartOf(Symb end) { return static_cast<Symb>(end - (HtmlEndSy - HtmlSy)); }

// Tokens BuildInline handles.
const TSymbSet& InlineSet() {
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
  static const TSymbSet s = [] {
    TSymbSet r = InlineSet();
    for (Symb x : {HeadingSy, HRSy, PreSy, TableSy}) r.reset(x);
    r.set(CommandSy);
    return r;
  }();
  return s;
}

const TSymbSet& SelectEnd() {
  static const TSymbSet s = Set({PSy, CommandSy, TableEndSy, TDSy, TDEndSy, TRSy, TREndSy, THSy, THEndSy, CaptionSy,
                                 CaptionEndSy, InputSy, SelectEndSy, ColSy, ColGroupSy, EofSy});
  return s;
}

const double kFontSizes[7] = {8, 10, 12, 14, 18, 24, 36};
const double kPreFontSizes[7] = {7, 8, 10, 12, 15, 20, 30};

int JustifyOf(const std::string& align) {
  if (align == "center" || align == "middle") return 2;
  if (align == "right") return 3;
  if (align == "justify") return 4;
  return 1;
}

std::string AlignText(const TAttribute* a) {
  if (!a) return {};
  std::string v = LowerCase(a->Name);
  if (v == "middle") v = "center";
  if (v == "left" || v == "center" || v == "right" || v == "justify") return v;
  return {};
}

class TBuilder {
public:
  TBuilder(TSectionList& root, TStyleList& styles, const THtmlParseEvents& events, THtmlParseResult& result,
           THtmlScanner& sc)
      : doc_(root), styles_(styles), ev_(events), res_(result), sc_(sc) {}

  void Start(uint8_t charset, bool forceCharset);
  void ParseHtml(std::string_view charset);
  void ParseText();
  void Finish();

private:
  // ---- tokens and properties ----
  void Next() {
    // Past the document's memory budget nothing more would be kept: the
    // source ends there.
    if (doc_.OverBudget()) {
      sc_.Sy = EofSy;
      return;
    }
    sc_.Next();
  }
  Symb Sy() const { return sc_.Sy; }
  const TAttribute* Attr(Symb which) const { return sc_.Attributes.Find(which); }
  std::string AttrText(Symb which) const {
    const TAttribute* a = Attr(which);
    return a ? a->Name : std::string();
  }
  bool PushTag(const std::string& tag, const TProperties* own = nullptr, const std::string& pseudo = "",
               int charset = -1);
  void Pop(const std::string& tag);
  void FollowCodePage();
  TProperties& Top() const { return props_.Last(); }

  // ---- sections ----
  TCellBasic* cell_ = nullptr;
  std::unique_ptr<TSection> section_;
  void NewSection(bool pre = false);
  TSection& EnsureSection();
  void SectionDone();
  void ChangeFont();
  // Opens a block for the top record under the current cell; null when the
  // tree's depth cap refuses it (the content then joins the current cell).
  TBlock* OpenBlock(const std::string& tag, std::unique_ptr<TBlock> made = nullptr);
  void CloseBlock(TBlock* block, TCellBasic* outer);

  // ---- the routines ----
  void BuildBody(const TSymbSet& term);
  void BodyToken(const TSymbSet& term);
  void BuildInline(const TSymbSet& term);
  void BuildParagraph(const TSymbSet& term);
  void BuildList(const TSymbSet& term);
  void BuildListItem(const TSymbSet& term, bool inList, TListKind kind, int style, int32_t number, int level,
                     bool plain);
  void BuildDivision(const TSymbSet& term);
  void BuildPreformatted(const TSymbSet& term);
  void BuildTable(const TSymbSet& term);
  void BuildHeading(const TSymbSet& term);
  void BuildMap();
  void DoBody();
  void DoBase();
  void DoLink();
  void DoMeta();
  // Puts the named charset in force for the whole document: "utf-8" the
  // UTF-8 code page, else the charset table's; an unknown name changes
  // nothing.
  void UseCharset(std::string name);
  void DoStyle();
  void DoScript();
  void DoFont();
  void DoAnchor();
  void EndLink();
  void DoBreak();
  void DoInput();
  void DoSelect();
  void DoTextArea();
  std::string ReadRawTo(const char* endTag);

  TSectionList& doc_;
  TStyleList& styles_;
  const THtmlParseEvents& ev_;
  THtmlParseResult& res_;
  THtmlScanner& sc_;
  TPropStack props_;
  TBodyBlock* body_ = nullptr;
  TUrlTarget link_;
  bool inLink_ = false;
  bool noBreak_ = false;
  bool inPre_ = false;
  int listLevel_ = 0;
  ThtmlForm* form_ = nullptr;  // the FORM open, none outside one
  ThtmlForm* Form() { return form_ ? form_ : doc_.Forms().DefaultForm(); }
  // Recursion of the block builders; past the cap a block tag is skipped
  // and its content joins the enclosing block.
  int nest_ = 0;
  static constexpr int kMaxNest = MaxBlockDepth + 50;
  struct TNest {
    explicit TNest(int& n) : n_(n) { ++n_; }
    ~TNest() { --n_; }
    int& n_;
  };
  bool TooDeep() {
    if (nest_ < kMaxNest) return false;
    Next();
    return true;
  }
  int tableDepth_ = 0;
  int baseFontSize_ = 3;
  double fontSizes_[7] = {}, preFontSizes_[7] = {};
  std::string sheetBase_;
};

void TBuilder::FollowCodePage() {
  sc_.CodePage = Top().CodePage;
  doc_.CodePage = props_[0].CodePage;
}

bool TBuilder::PushTag(const std::string& tag, const TProperties* own, const std::string& pseudo, int charset) {
  const bool ok = props_.Push(styles_, tag, sc_.Attributes.TheClass(ClassSy), sc_.Attributes.TheID(IDSy), pseudo,
                              own, sc_.Attributes.TheStyle(StyleSy), charset);
  if (ok) {
    if (const TAttribute* t = Attr(TitleSy)) Top().PropTitle = t->Name;
    FollowCodePage();
  }
  return ok;
}

void TBuilder::Pop(const std::string& tag) {
  if (props_.PopByName(styles_, tag)) FollowCodePage();
}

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

void TBuilder::SectionDone() {
  if (!section_) return;
  std::unique_ptr<TSection> s = std::move(section_);
  if (cell_) cell_->Add(std::move(s));
}

void TBuilder::ChangeFont() {
  if (!section_) return;
  const TProperties& p = Top();
  const int va = p.VerticalAlignValue();
  section_->ChangeFont(p.GetFont(styles_), inLink_ ? p.FIArray.get() : nullptr, inLink_ ? &link_ : nullptr,
                       va == ASub || va == ASuper ? va : ANone)
      ->BkColor = props_.InlineBackground();
}

TBlock* TBuilder::OpenBlock(const std::string& tag, std::unique_ptr<TBlock> made) {
  SectionDone();
  const int depth = cell_->Depth + 1;
  if (depth > MaxBlockDepth) return nullptr;
  std::unique_ptr<TBlock> b =
      made ? std::move(made) : std::make_unique<TBlock>(&doc_, Top(), tag + "." + Top().PropClass, depth);
  TBlock* raw = b.get();
  if (!cell_->Add(std::move(b))) return nullptr;
  cell_ = &raw->MyCell;
  return raw;
}

void TBuilder::CloseBlock(TBlock* block, TCellBasic* outer) {
  SectionDone();
  if (block) TBlock::DropTrailingMargin(block->MyCell);
  cell_ = outer;
}

// ---- start and end ----

void TBuilder::Start(uint8_t charset, bool forceCharset) {
  const double scale = styles_.DefaultFontSize() / 12.0;
  for (int i = 0; i < 7; ++i) {
    fontSizes_[i] = kFontSizes[i] * scale;
    preFontSizes_[i] = kPreFontSizes[i] * scale;
  }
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
  if (doc_.Add(std::move(body))) {
    body_ = made;
    cell_ = &body_->MyCell;
  } else {
    body_ = nullptr;
    cell_ = &doc_;
  }
}

void TBuilder::Finish() {
  SectionDone();
  if (body_) TBlock::DropTrailingMargin(body_->MyCell);
  res_.CodePage = props_.Count() ? props_[0].CodePage : 0;
  props_.Clear();
}

void TBuilder::ParseHtml(std::string_view charset) {
  if (!charset.empty()) UseCharset(std::string(charset));
  Next();
  BuildBody(TSymbSet());
}

// Plain text: every character goes into preformatted lines.
void TBuilder::ParseText() {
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
        if (Sy() == TextSy) {
          res_.Title = sc_.Text.S;
          Next();
        }
        break;
      }
      case BodySy: DoBody(); break;
      case PSy:
      case PEndSy:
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
        if (src && ev_.OnSoundRequest) ev_.OnSoundRequest(src->Name, loop ? loop->Value : 1);
        Next();
        break;
      }
      case FormEndSy:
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
  const bool content = !body_ || !body_->MyCell.Items.empty() || (section_ && !section_->Text().empty());
  if (!content && tableDepth_ == 0 && props_.Count() > 0) {
    TProperties& r = props_[0];
    TColor c = 0;
    if (const TAttribute* a = Attr(TextSy); a && ParseColor(a->Name, c)) r.Set(Prop::Color, int32_t(c));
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
    auto body = std::make_unique<TBodyBlock>(&doc_, r, "body.", doc_.Depth + 1);
    const bool current = cell_ == &body_->MyCell;
    for (auto& item : doc_.Items)
      if (item.get() == body_) {
        body_ = body.get();
        item = std::move(body);
        break;
      }
    if (current) cell_ = &body_->MyCell;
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
  if (ev_.OnLink) ev_.OnLink(rel, rev, href);
  Next();
}

void TBuilder::DoMeta() {
  const std::string equiv = AttrText(HttpEqSy), name = AttrText(NameSy), content = AttrText(ContentSy);
  if (ev_.OnMeta) ev_.OnMeta(equiv, name, content);
  if (LowerCase(equiv) == "content-type") {
    const std::string low = LowerCase(content);
    if (const size_t at = low.find("charset="); at != std::string::npos) UseCharset(low.substr(at + 8));
  }
  // The short form names the charset alike.
  if (const TAttribute* a = Attr(CharSetSy)) UseCharset(a->Name);
  Next();
}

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
    if (text.size() > static_cast<size_t>(MaxAttributeValueLength) * 4) text.erase(0, text.size() / 2);
  }
  sc_.RawMode = raw;
  return text;
}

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
    clear = v == "left" ? 1 : v == "right" ? 2 : (v == "all" || v == "both") ? 3 : 0;
  }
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
    if (sel && ++count <= MaxSelectOptions) sel->AddOption(shown, v, selected);
  };
  Next();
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
      if (const TAttribute* a = Attr(SizeSy); a && a->Value >= 1 && a->Value <= 20)
        own.Set(Prop::Height, std::to_string(rule->Thickness) + "px");
      if (rule->Color != clNone) own.Set(Prop::Color, int32_t(rule->Color));
      const TColor around = Top().ColorValue(Prop::Color);
      PushTag("hr", &own);
      // A colour of the rule's own fills it; one it only inherits does not.
      const TColor color = Top().ColorValue(Prop::Color);
      if (color != clNone && color != around) rule->Color = color;
      TCellBasic* outer = cell_;
      const int blockDepth = cell_->Depth + 1;
      TBlock* block = OpenBlock("hr", std::make_unique<THRBlock>(&doc_, Top(), "hr." + Top().PropClass, blockDepth));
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
    case NoBrSy:
    case NoBrEndSy:
      noBreak_ = sy == NoBrSy;
      if (section_) section_->NoBreak = noBreak_;
      Next();
      return;
    case WbrSy:
      if (noBreak_ && section_) section_->AddBreakOpportunity();
      Next();
      return;
    default: Next(); return;
  }
}

// ---- blocks ----

void TBuilder::BuildParagraph(const TSymbSet& term) {
  if (TooDeep()) return;
  const TNest nest(nest_);
  if (!term.test(PSy)) SectionDone();
  // Consecutive P and /P tokens collapse into one paragraph: the last P's
  // attributes win.
  TAttributeList attrs = std::move(sc_.Attributes);
  Next();
  while (Sy() == PSy || Sy() == PEndSy) {
    if (Sy() == PSy) attrs = std::move(sc_.Attributes);
    Next();
  }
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
        if (Sy() == LISy)
          if (const TAttribute* v = Attr(ValueSy)) number = v->Value;
        TListKind k = Sy() == LISy ? kind : lkDefinition;
        BuildListItem(inner, true, k, Sy() == LISy ? style : lsNone, number, listLevel_, plain);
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
    if (!section_ && Sy() != EofSy && !stop.test(Sy())) NewSection(true);
  }
  sc_.Preformatted = wasPre;
  inPre_ = wasPre;
  CloseBlock(block, outer);
  props_.PopTo(depth);
  FollowCodePage();
  if (Sy() == PreEndSy) Next();
}

}  // namespace

// Column assignment of a table's cells: one string per live row with one
// character per column, "o" free and "x" taken. Rows are made when a cell
// reaches them and dropped once passed, so huge row spans cost nothing.
class TCellManager {
public:
  void NewRow() {
    ++row_;
    if (!rows_.empty()) rows_.pop_front();
  }
  // The first free column of the current row for a cell; its column span
  // is cut by the columns it could not take.
  int FindColumn(int& colSpan, int rowSpan) {
    if (row_ < 0) NewRow();
    Ensure(1);
    std::string& r = rows_.front();
    size_t c = 0;
    while (c < r.size() && r[c] == 'x') ++c;
    int taken = 0;
    for (int i = 0; i < colSpan; ++i) {
      const size_t col = c + static_cast<size_t>(i);
      if (col >= kMaxColumns) break;
      if (col < r.size() && r[col] == 'x') break;
      ++taken;
    }
    if (taken == 0) taken = 1;
    if (c < kMaxColumns) {
      colSpan = taken;
      Ensure(static_cast<size_t>(rowSpan));
      for (int k = 0; k < rowSpan; ++k) {
        std::string& row = rows_[static_cast<size_t>(k)];
        const size_t end = std::min(kMaxColumns, c + static_cast<size_t>(taken));
        if (row.size() < end) row.resize(end, 'o');
        for (size_t col = c; col < end; ++col) row[col] = 'x';
      }
    }
    return static_cast<int>(c);
  }

private:
  static constexpr size_t kMaxColumns = 1000;
  void Ensure(size_t n) {
    while (rows_.size() < n) rows_.emplace_back();
  }
  std::deque<std::string> rows_;
  int row_ = -1;
};

namespace {

int VAlignOf(const std::string& v) {
  const std::string l = LowerCase(v);
  if (l == "top" || l == "baseline") return ATop;
  if (l == "middle" || l == "center") return AMiddle;
  if (l == "bottom") return ABottom;
  return -1;
}

struct TColSpec {
  std::string Align;
  int VAlign = -1;
  int32_t Width = 0;
  bool Percent = false;
};

TAttributeList CopyAttributes(const TAttributeList& from) {
  TAttributeList to;
  for (size_t i = 0; i < from.Count(); ++i) to.Add(from[i]);
  return to;
}

}  // namespace

void TBuilder::BuildTable(const TSymbSet& term) {
  if (tableDepth_ >= MaxTableDepth) {
    // Too deep: the tag is skipped and the content joins the enclosing cell.
    Next();
    return;
  }
  if (TooDeep()) return;
  const TNest nest(nest_);
  ++tableDepth_;
  EndLink();
  SectionDone();
  const size_t depth = props_.Count();
  PushTag("table");
  TCellBasic* outer = cell_;
  const bool wasPre = inPre_;
  const bool scanPre = sc_.Preformatted;
  const bool wasNoBreak = noBreak_;
  inPre_ = false;
  sc_.Preformatted = false;
  const int boxDepth = outer->Depth + 1;
  const int cellDepth = boxDepth + 1;
  const TAttributeList tableAttrs = CopyAttributes(sc_.Attributes);
  const TProperties tableProps = Top();
  auto table = std::make_unique<ThtmlTable>(&doc_, sc_.Attributes, cellDepth, tableDepth_);
  ThtmlTable* t = table.get();
  TCellManager columns;
  std::vector<TColSpec> cols;
  TColSpec group;
  bool inGroup = false;
  size_t groupStart = 0;
  bool groupFresh = false;
  constexpr size_t kMaxTableColumns = 1000;
  bool rowOpen = false;
  size_t rowDepth = props_.Count();
  int rowVAlign = -1;
  TSymbSet cellTerm = term;
  for (Symb x : {TRSy, TREndSy, TDSy, TDEndSy, THSy, THEndSy, TableEndSy, CaptionSy, CaptionEndSy, ColSy,
                 ColGroupSy, ColGroupEndSy})
    cellTerm.set(x);
  auto addCol = [&](const TColSpec& c) {
    if (cols.size() >= kMaxTableColumns) return;
    cols.push_back(c);
    TColObj o;
    o.Width = c.Width;
    o.Percent = c.Percent;
    o.Align = c.Align == "left" ? ALeft : c.Align == "right" ? ARight : c.Align == "center" ? AMiddle : 0;
    o.VAlign = c.VAlign < 0 ? 0 : c.VAlign;
    t->ColSpecs.push_back(o);
  };
  auto readCol = [&]() {
    TColSpec c;
    c.Align = AlignText(Attr(AlignSy));
    c.VAlign = VAlignOf(AttrText(VAlignSy));
    if (const TAttribute* w = Attr(WidthSy)) {
      if (w->Name.find('%') != std::string::npos) {
        c.Percent = true;
        c.Width = std::clamp<int32_t>(w->Value, 1, 100) * 10;
      } else {
        c.Width = std::clamp<int32_t>(w->Value, 0, MaxObjectPixels);
      }
    }
    return c;
  };
  auto openRow = [&](bool fromTag) {
    TRowInfo info;
    if (fromTag) {
      TColor bk = clNone;
      if (const TAttribute* b = Attr(BGColorSy); b && ParseColor(b->Name, bk)) info.BkColor = bk;
      else info.BkColor = Top().ColorValue(Prop::BackgroundColor);
      info.BkImage = AttrText(BackgroundSy);
      if (const TAttribute* h = Attr(HeightSy); h && h->Name.find('%') == std::string::npos)
        info.HeightReq = std::clamp<int32_t>(h->Value, 0, MaxObjectPixels);
      info.BreakBefore = Top().PageBreakBeforeValue();
      info.BreakAfter = Top().PageBreakAfterValue();
      info.BreakInsideAvoid = Top().PageBreakInsideAvoid();
    }
    t->NewRow(info);
    columns.NewRow();
    rowOpen = true;
  };
  {
  // The table joins the enclosing cell also when a parse error ends the
  // parse inside it.
  const TAtExit finish([&] {
    cell_ = outer;
    SectionDone();
    props_.PopTo(depth);
    FollowCodePage();
    if (boxDepth <= MaxBlockDepth) {
      auto box = std::make_unique<TTableBlock>(&doc_, tableAttrs, tableProps, std::move(table),
                                               "table." + tableProps.PropClass, boxDepth);
      cell_->Add(std::move(box));
    }
    inPre_ = wasPre;
    sc_.Preformatted = scanPre;
    noBreak_ = wasNoBreak;
    --tableDepth_;
  });
  Next();
  while (Sy() != EofSy && Sy() != TableEndSy) {
    switch (Sy()) {
      case TRSy: {
        props_.PopTo(rowDepth);
        PushTag("tr");
        rowVAlign = VAlignOf(AttrText(VAlignSy));
        openRow(true);
        Next();
        break;
      }
      case TDSy:
      case THSy: {
        if (!rowOpen) {
          props_.PopTo(rowDepth);
          rowVAlign = -1;
          openRow(false);
        }
        const bool th = Sy() == THSy;
        int colSpan = std::clamp<int32_t>(Attr(ColSpanSy) ? Attr(ColSpanSy)->Value : 1, 1, MaxSpan);
        const int rowSpan = std::clamp<int32_t>(Attr(RowSpanSy) ? Attr(RowSpanSy)->Value : 1, 1, 1000);
        const int col = columns.FindColumn(colSpan, rowSpan);
        const TColSpec* spec = col >= 0 && static_cast<size_t>(col) < cols.size() ? &cols[size_t(col)] : nullptr;
        TProperties own;
        bool any = false;
        std::string align = spec ? spec->Align : std::string();
        if (const std::string a = AlignText(Attr(AlignSy)); !a.empty()) align = a;
        if (!align.empty()) {
          own.Set(Prop::TextAlign, align);
          any = true;
        }
        const size_t before = props_.Count();
        PushTag(th ? "th" : "td", any ? &own : nullptr);
        int valign = VAlignOf(AttrText(VAlignSy));
        if (valign < 0) valign = rowVAlign;
        if (spec && spec->VAlign >= 0) valign = spec->VAlign;
        auto cell = std::make_unique<TCellObj>(&doc_, cellDepth, tableDepth_, colSpan, rowSpan);
        cell->VAlign = valign < 0 ? AMiddle : valign;
        if (const TAttribute* w = Attr(WidthSy)) {
          if (w->Name.find('%') != std::string::npos) cell->Percent = std::clamp<int32_t>(w->Value, 1, 100) * 10;
          else if (w->Value > 0) cell->WidthPx = std::min<int32_t>(w->Value, MaxObjectPixels);
        }
        if (const TAttribute* h = Attr(HeightSy)) cell->HeightReq = std::clamp<int32_t>(h->Value, 0, MaxObjectPixels);
        TColor bk = clNone;
        if (const TAttribute* b = Attr(BGColorSy); b && ParseColor(b->Name, bk)) cell->BkColor = bk;
        else cell->BkColor = Top().ColorValue(Prop::BackgroundColor);
        cell->BkImage = AttrText(BackgroundSy);
        cell->ApplyStyle(Top(), doc_.PixelsPerInch);
        if (Attr(NoWrapSy)) noBreak_ = true;
        {
          // Kept in the table also when a parse error ends the parse here.
          cell_ = &cell->Cell;
          const TAtExit done([&] {
            SectionDone();
            noBreak_ = wasNoBreak;
            cell_ = outer;
            t->AddCell(std::move(cell));
            props_.PopTo(before);
            FollowCodePage();
          });
          Next();
          BuildBody(cellTerm);
        }
        break;
      }
      case TREndSy:
        props_.PopTo(rowDepth);
        rowOpen = false;
        Next();
        break;
      case CaptionSy: {
        const bool atTop = LowerCase(AttrText(AlignSy)) != "bottom";
        const size_t before = props_.Count();
        PushTag("caption");
        auto cap = std::make_unique<TCellObj>(&doc_, cellDepth, tableDepth_, 1, 1);
        {
          cell_ = &cap->Cell;
          const TAtExit done([&] {
            SectionDone();
            cell_ = outer;
            t->SetCaption(std::move(cap), atTop);
            props_.PopTo(before);
            FollowCodePage();
          });
          Next();
          BuildBody(cellTerm);
        }
        if (Sy() == CaptionEndSy) Next();
        break;
      }
      case ColGroupSy:
      case ColSy: {
        TColSpec c = readCol();
        const TAttribute* span = Attr(SpanSy);
        const int n = std::clamp<int32_t>(span ? span->Value : 1, 1, 100);
        if (Sy() == ColGroupSy) {
          group = c;
          inGroup = true;
          // A group's columns stand when it holds no COL.
          groupStart = cols.size();
          for (int i = 0; i < n; ++i) addCol(c);
          groupFresh = true;
        } else {
          if (inGroup) {
            if (groupFresh) {
              cols.resize(groupStart);
              t->ColSpecs.resize(groupStart);
              groupFresh = false;
            }
            if (c.Align.empty()) c.Align = group.Align;
            if (c.VAlign < 0) c.VAlign = group.VAlign;
            if (c.Width == 0) {
              c.Width = group.Width;
              c.Percent = group.Percent;
            }
          }
          for (int i = 0; i < n; ++i) addCol(c);
        }
        Next();
        break;
      }
      case ColGroupEndSy:
        inGroup = false;
        Next();
        break;
      case TDEndSy:
      case THEndSy:
      case CaptionEndSy: Next(); break;
      default: {
        // Outside a cell: into the cell that held the table.
        cell_ = outer;
        BodyToken(cellTerm);
        SectionDone();
        break;
      }
    }
  }
  }
  if (Sy() == TableEndSy) Next();
}

// ---- entry points ----

namespace {

// Latin-1 and UTF-8 only: for a document root without the system's pages.
class TFallbackCodePages final : public ICodePageConverter {
public:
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
    for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
    return true;
  }
  size_t NextChar(uint32_t codePage, std::string_view bytes, size_t pos) override {
    if (pos >= bytes.size()) return bytes.size();
    if (codePage != cpUtf8) return pos + 1;
    const auto c = static_cast<unsigned char>(bytes[pos]);
    const size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t k = 1;
    while (k < n && pos + k < bytes.size() && (static_cast<unsigned char>(bytes[pos + k]) & 0xC0) == 0x80) ++k;
    return pos + (k == n ? n : 1);
  }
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

std::string_view CutAtNul(std::string_view s) {
  const size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool HasIso2022Jp(std::string_view s) {
  return s.find("\x1b$@") != std::string_view::npos || s.find("\x1b$B") != std::string_view::npos;
}

// Runs the builder over the scanner. The pending section is kept and the
// temporaries freed also when the scanner raises; a fallback converter is
// taken off the root again.
void Build(TSectionList& root, TStyleList& styles, const THtmlParseEvents& events, THtmlParseResult& result,
           THtmlScanner& sc, const ICodePageConverter* fallback, bool html, bool iso, std::string_view charset) {
  TBuilder b(root, styles, events, result, sc);
  const TAtExit done([&] {
    b.Finish();
    if (root.CodePages == fallback) root.CodePages = nullptr;
  });
  if (html) {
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
  sc.OnID = [&root](const std::string& id, int32_t pos) { root.IDNameList.AddChPosObject(id, pos); };
  Build(root, styles, events, result, sc, &fallback, true, iso, iso ? std::string_view() : charset);
}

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
