/*
 * Holds the style engine's CSS value parsing, selector matching and cascade. Colours, numbers and
 * lengths, font sizes and simple selectors are parsed into values that the layout uses in pixels
 * or points. TStyleList stores one TProperties record for each canonical simple-selector key, plus
 * a list of descendant rules indexed by the subject's tag, class or id. TProperties::Inherit must
 * run before Combine: it copies the inherited slots from the parent and derives the em and ex
 * sizes. Combine then applies link defaults, simple keys, descendant rules and the style attribute
 * in that order, and resolves the font size to points.
 */
#include "html/StyleUn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "html/HtmlLimits.h"
#include "rtl/SysUtils.h"

namespace sievra {

using namespace Prop;

// Property names in slot order; PropIndex maps a name to its position here, and that position is
// the index used in Props and Assigned.
const std::array<const char*, PropsCount> PropWords = {
    "font-family", "font-size", "font-style", "font-weight", "text-align", "text-decoration",
    "border-style", "color", "background-color", "border-color", "margin-top", "margin-right",
    "margin-bottom", "margin-left", "padding-top", "padding-right", "padding-bottom", "padding-left",
    "border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
    "border-top-style", "border-right-style", "border-bottom-style", "border-left-style", "width",
    "height", "top", "left", "visibility", "line-height", "background-image", "background-position",
    "background-repeat", "background-attachment", "vertical-align", "position", "z-index",
    "list-style-type", "list-style-image", "float", "clear", "text-indent", "page-break-before",
    "page-break-after", "page-break-inside", "text-transform", "display"};

int PropIndex(std::string_view name) {
  // The name-to-slot map is built on the first call, and the function-local static makes that
  // build happen once. Lookup is an exact, case-sensitive match, so "Color" gives -1 just like an
  // unknown name.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < PropsCount; ++i) m.emplace(PropWords[i], i);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

// ---- Colours ----

namespace {

// One row of a colour name table; the rows only feed ColorTable and are read nowhere else.
struct NamedColor {
  const char* name;
  uint32_t value;  // 0xRRGGBB for named colours, the stored value otherwise
};

// CSS colour keywords as 0xRRGGBB, in table order.
const NamedColor kNamedColors[] = {
    {"black", 0x000000}, {"maroon", 0x800000}, {"green", 0x008000}, {"olive", 0x808000},
    {"navy", 0x000080}, {"purple", 0x800080}, {"teal", 0x008080}, {"gray", 0x808080},
    {"silver", 0xC0C0C0}, {"red", 0xFF0000}, {"lime", 0x00FF00}, {"yellow", 0xFFFF00},
    {"blue", 0x0000FF}, {"fuchsia", 0xFF00FF}, {"aqua", 0x00FFFF}, {"white", 0xFFFFFF},
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"blanchedalmond", 0xFFEBCD}, {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A}, {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E}, {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C}, {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B}, {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520},
    {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0}, {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD}, {"oldlace", 0xFDF5E6}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500},
    {"orangered", 0xFF4500}, {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
    {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C},
    {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3}, {"whitesmoke", 0xF5F5F5}, {"yellowgreen", 0x9ACD32}};

// System colours: 0x80000000 plus the index. "highlighttext" stands beside
// the table's misspelt "hightlighttext"; the 3-D light is 22 and the 3-D
// highlight 20, as the system numbers them.
const NamedColor kSystemColors[] = {
    {"background", 1}, {"activecaption", 2}, {"inactivecaption", 3}, {"menu", 4}, {"window", 5},
    {"windowframe", 6}, {"menutext", 7}, {"windowtext", 8}, {"captiontext", 9}, {"activeborder", 10},
    {"inactiveborder", 11}, {"appworkspace", 12}, {"highlight", 13}, {"hightlighttext", 14},
    {"highlighttext", 14}, {"buttonface", 15}, {"buttonshadow", 16}, {"graytext", 17},
    {"buttontext", 18}, {"inactivecaptiontext", 19}, {"buttonhighlight", 20}, {"threeddarkshadow", 21},
    {"threedlightshadow", 22}, {"infotext", 23}, {"infobackground", 24}, {"scrollbar", 0},
    {"threedface", 15}, {"threedhighlight", 20}, {"threedshadow", 16}};

// Swaps the red and blue bytes of an 0xRRGGBB value into 0xBBGGRR order, for example 0xFF8000
// becomes 0x0080FF.
constexpr TColor Bgr(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Built once: "transparent" maps to clNone, named colours are byte-swapped with Bgr, and system
// colours are their index with SysColorBit set. emplace keeps the first entry when a name repeats.
const std::unordered_map<std::string, TColor>& ColorTable() {
  static const std::unordered_map<std::string, TColor> table = [] {
    std::unordered_map<std::string, TColor> m;
    m.emplace("transparent", clNone);
    for (const auto& c : kNamedColors) m.emplace(c.name, Bgr(c.value));
    for (const auto& c : kSystemColors) m.emplace(c.name, SysColorBit | c.value);
    return m;
  }();
  return table;
}

// Only lowercase hex letters are accepted; ParseColor lowercases its text before any digit reaches
// this.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the three components after "rgb(" into red, green and blue. The caller has already checked
// that "rgb(" is present, so the find result is a real position.
bool ParseRgb(std::string_view s, TColor& color) {
  size_t p = s.find("rgb(");
  p += 4;
  int v[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    while (p < s.size() && (s[p] == ' ' || s[p] == ',')) ++p;
    double d = 0;
    std::string unit;
    size_t end = p;
    while (end < s.size() && s[end] != ',' && s[end] != ')') ++end;
    // A component is the text up to the next comma or ')'. A component that is not a number fails
    // the whole colour, and color is then left untouched.
    if (!ParseCssNumber(s.substr(p, end - p), d, unit)) return false;
    // Percentages scale to 0..255 before the clamp, for example 50% gives 127.5, which lround
    // turns into 128; out-of-range values such as 300 or -5 clamp to 255 and 0.
    if (unit == "%") d = d * 255.0 / 100.0;
    d = std::clamp(d, 0.0, 255.0);
    v[k] = static_cast<int>(std::lround(d));
    p = end;
  }
  // Red goes in the low byte, the same order Bgr produces, and the result is marked
  // PaletteRelative like hex colours; named colours from the table are not marked.
  color = (static_cast<TColor>(v[0]) | (static_cast<TColor>(v[1]) << 8) | (static_cast<TColor>(v[2]) << 16)) |
          PaletteRelative;
  return true;
}

}  // namespace

// Returns false and leaves color unchanged on failure. Each thread remembers its last trimmed,
// lowercased text with its result, so a repeated value such as the same "red" on many elements
// skips the parse.
bool ParseColor(std::string_view text, TColor& color) {
  thread_local std::string lastText;
  thread_local bool lastResult = false;
  thread_local TColor lastColor = 0;
  std::string s = LowerCase(Trim(text));
  // Empty text bypasses the cache, so it always reaches the failing branch below.
  if (s == lastText && !s.empty()) {
    if (lastResult) color = lastColor;
    return lastResult;
  }
  bool ok = false;
  TColor c = 0;
  if (s.empty()) {
    ok = false;
  } else if (s.find("rgb(") != std::string::npos) {
    ok = ParseRgb(s, c);
  } else {
    bool lookedUp = false;
    // Text starting with '#' skips the name table; any other text is tried as a name first and
    // then as bare hex, so "fff" is read as white.
    if (s[0] != '#') {
      auto it = ColorTable().find(s);
      if (it != ColorTable().end()) {
        c = it->second;
        ok = lookedUp = true;
      }
    }
    // Every '#' is dropped, not only a leading one, and then one to six hex digits are required.
    if (!lookedUp) {
      std::string hex;
      for (char ch : s)
        if (ch != '#') hex += ch;
      ok = !hex.empty() && hex.size() <= 6 &&
           std::all_of(hex.begin(), hex.end(), [](char ch) { return HexDigit(ch) >= 0; });
      if (ok) {
        // One to three digits are doubled, so "abc" becomes "aabbcc" and then 0xAABBCC, which Bgr
        // stores as 0xCCBBAA. Four or five digits are read as they stand: "1234" is 0x001234.
        if (hex.size() <= 3) {
          std::string wide;
          for (char ch : hex) wide += std::string(2, ch);
          hex = wide;
        }
        uint32_t v = 0;
        for (char ch : hex) v = v * 16 + static_cast<uint32_t>(HexDigit(ch));
        c = Bgr(v) | PaletteRelative;
      }
    }
  }
  // The cache is refreshed on failure too, so a repeated bad value also returns false without
  // parsing.
  lastText = s;
  lastResult = ok;
  lastColor = c;
  if (ok) color = c;
  return ok;
}

// ---- Numbers and units ----

bool ParseCssNumber(std::string_view text, double& value, std::string& unit) {
  // Parses an optional sign, digits and a fraction, and returns false without touching value or
  // unit when there is no digit. The unit comes from the tail, for example " 12.5PT " gives 12.5
  // and "pt".
  size_t p = 0;
  while (p < text.size() && static_cast<unsigned char>(text[p]) <= ' ') ++p;
  bool neg = false;
  // Only one sign is taken; "--1" has no digit after it and fails.
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) neg = text[p++] == '-';
  double v = 0;
  bool digits = false;
  // Digits past the fifteenth no longer change a clamped result.
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    if (v < 1e15) v = v * 10 + (text[p] - '0');
    digits = true;
    ++p;
  }
  if (p < text.size() && text[p] == '.') {
    ++p;
    double scale = 0.1;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      // Fraction digits past the twelfth place are consumed but no longer added.
      if (scale > 1e-12) v += (text[p] - '0') * scale;
      scale /= 10;
      digits = true;
      ++p;
    }
  }
  if (!digits) return false;
  value = neg ? -v : v;
  // The unit is the run of letters (or a per-cent sign) that ends the text,
  // so an exponent ends the number: "1e3pt" is 1 pt.
  std::string_view rest = text.substr(p);
  while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.remove_suffix(1);
  size_t u = rest.size();
  // A trailing '%' is the whole unit; otherwise the unit is the run of ASCII letters at the end,
  // so "10px" splits at the 'p'.
  if (u > 0 && rest[u - 1] == '%') {
    --u;
  } else {
    while (u > 0 && ((rest[u - 1] >= 'a' && rest[u - 1] <= 'z') || (rest[u - 1] >= 'A' && rest[u - 1] <= 'Z'))) --u;
  }
  std::string_view between = rest.substr(0, u);
  // The gap between number and unit counts as an exponent only when it starts with e or E and
  // holds nothing but exponent characters, as in "e3" or "E+2".
  const bool exponent = !between.empty() && (between[0] == 'e' || between[0] == 'E') &&
                        between.find_first_not_of("eE+-0123456789") == std::string_view::npos;
  // Any other non-blank gap makes the unit the whole tail, for example "12abc3" gives unit "abc3",
  // which no caller's unit table knows, so callers fall back. A gap of blanks only, as in "12 px",
  // still yields "px".
  if (!between.empty() && !exponent && Trim(between).size() != 0) {
    unit = LowerCase(Trim(rest));  // not a unit any table knows
  } else if (exponent && u == rest.size()) {
    unit.clear();
  } else {
    unit = LowerCase(rest.substr(u));
  }
  return true;
}

// Returns points for a CSS font-size: s is the default size and parent is the enclosing size, both
// in points. The result is clamped to MinFontPoints..MaxFontPoints, and text that is not
// recognised gives s.
double FontSizeToPoints(std::string_view textIn, double parent, double s, int ppi) {
  const std::string text = LowerCase(Trim(textIn));
  double r = s;
  static const std::pair<const char*, double> words[] = {
      {"xx-small", 1 / 1.5}, {"x-small", 1 / 1.2}, {"small", 1}, {"medium", 1.2},
      {"large", 1.5}, {"x-large", 2}, {"xx-large", 3}};
  double v = 0;
  std::string unit;
  // "smaller" and "larger" scale the parent by 0.75 and 1.25, so a 16 pt parent gives 12 pt and 20
  // pt.
  if (text == "smaller") {
    r = 0.75 * parent;
  } else if (text == "larger") {
    r = 1.25 * parent;
  } else if (ParseCssNumber(text, v, unit)) {
    // Absolute units convert at 72 points per inch; pixels and bare numbers use ppi, or 96 when
    // ppi is not positive, so "16px" at 96 ppi is 12 pt. The em unit is the parent size, ex is
    // half of it, and % is a share of the parent; an unknown unit gives s.
    if (unit == "in") r = v * 72;
    else if (unit == "cm") r = v * 72 / 2.54;
    else if (unit == "mm") r = v * 72 / 25.4;
    else if (unit == "pt") r = v;
    else if (unit == "pc") r = v * 12;
    else if (unit == "px" || unit.empty()) r = v * 72 / (ppi > 0 ? ppi : 96);
    else if (unit == "em") r = v * parent;
    else if (unit == "ex") r = v * parent / 2;
    else if (unit == "%") r = v * parent / 100;
    else r = s;
  } else {
    // Size keywords scale the default size, not the parent: with s at 12, "large" gives 18 and
    // "xx-small" gives 8.
    for (const auto& w : words)
      if (text == w.first) r = s * w.second;
  }
  // An infinite or NaN result, which can only come from very large inputs, falls back to s before
  // the clamp.
  if (!std::isfinite(r)) r = s;
  return std::clamp(r, MinFontPoints, MaxFontPoints);
}

// Converts a CSS length to whole pixels. w is the base for percentages, em and ex are the
// element's font metrics, and d is returned for text that does not parse or has an unknown unit.
int32_t LengthToPixels(std::string_view text, int32_t w, int32_t em, int32_t ex, int32_t d, int ppi) {
  double v = 0;
  std::string unit;
  if (!ParseCssNumber(text, v, unit)) return d;
  // The same 96 dpi fallback as FontSizeToPoints: at 96, "1in" is 96 px, "12pt" is 16 px and "1pc"
  // is 16 px; "50%" with w at 600 is 300, and "2em" with em at 16 is 32.
  const double dpi = ppi > 0 ? ppi : 96;
  double r;
  if (unit.empty() || unit == "px") r = v;
  else if (unit == "in") r = v * dpi;
  else if (unit == "cm") r = v * dpi / 2.54;
  else if (unit == "mm") r = v * dpi / 25.4;
  else if (unit == "pt") r = v * dpi / 72;
  else if (unit == "pc") r = v * dpi / 6;
  else if (unit == "em") r = v * em;
  else if (unit == "ex") r = v * ex;
  else if (unit == "%") r = v * w / 100.0;
  else return d;
  if (!std::isfinite(r)) return d;
  // The clamp to ±MaxLengthPixels keeps the value within int32_t before lround and the cast.
  r = std::clamp(r, -MaxLengthPixels, MaxLengthPixels);
  return static_cast<int32_t>(std::lround(r));
}

// Points to pixels at ppi, or 96 when ppi is not positive, with at least 1: 12 pt at 96 ppi is 16
// px.
int32_t TMyFont::PixelHeight(int ppi) const {
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(Size * (ppi > 0 ? ppi : 96) / 72.0)));
}

// ---- Selectors ----

namespace {

// Only lowercase letters count, because selectors are lowercased before parsing; any byte of 0x80
// or more is accepted so non-ASCII class names stay whole.
bool IsSelectorChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// True when w is one of the blank-separated words in words, for example "big" in "note big". The e
// > p test keeps an empty w from matching the gap at the end of the text.
bool HasWord(const std::string& words, const std::string& w) {
  if (words == w) return true;
  size_t p = 0;
  while (p < words.size()) {
    while (p < words.size() && words[p] == ' ') ++p;
    size_t e = words.find(' ', p);
    if (e == std::string::npos) e = words.size();
    if (words.compare(p, e - p, w) == 0 && e > p) return true;
    p = e;
  }
  return false;
}

}  // namespace

// Splits text into a leading tag followed by at most one each of .class, #id and :pseudo, in any
// order, so "p.note:hover" gives tag p, class note and pseudo hover.
TSimpleSelector ParseSimpleSelector(std::string_view text) {
  TSimpleSelector s;
  size_t p = 0;
  auto word = [&]() {
    size_t b = p;
    while (p < text.size() && IsSelectorChar(text[p])) ++p;
    return std::string(text.substr(b, p - b));
  };
  s.Tag = word();
  bool bad = false;
  // A second class, an empty word after a separator, or any other separator character marks the
  // selector as bad, for example "p.a.b" or "p[x]".
  while (p < text.size() && !bad) {
    const char c = text[p++];
    std::string w = word();
    if (w.empty()) bad = true;
    else if (c == '.' && s.Class.empty()) s.Class = w;
    else if (c == '#' && s.ID.empty()) s.ID = w;
    else if (c == ':' && s.Pseudo.empty()) s.Pseudo = w;
    else bad = true;
  }
  if (bad) {
    // Not a form the cascade can match: a tag no element has.
    s = TSimpleSelector{};
    // The \x01 prefix cannot come from IsSelectorChar, so no element tag equals it. CanonicalKey
    // checks for the same prefix to keep such selectors verbatim.
    s.Tag = "\x01" + std::string(text);
  }
  return s;
}

// Every part the selector sets must match; the class is tested as one word of the element's class
// list, while tag, id and pseudo must be equal.
bool TSimpleSelector::Matches(const std::string& tag, const std::string& cls, const std::string& id,
                              const std::string& pseudo) const {
  if (!Tag.empty() && Tag != tag) return false;
  if (!Class.empty() && !HasWord(cls, Class)) return false;
  if (!ID.empty() && ID != id) return false;
  if (!Pseudo.empty() && Pseudo != pseudo) return false;
  // A selector with no parts matches nothing, although every earlier test passes for it.
  return !(Tag.empty() && Class.empty() && ID.empty() && Pseudo.empty());
}

// Builds the canonical key in the fixed order tag, class, id, pseudo, so "#x.y" parses and keys as
// ".y#x". The same key is used by the record table and by descendant-rule deduplication.
std::string TSimpleSelector::Key() const {
  std::string k = Tag;
  if (!Class.empty()) k += "." + Class;
  if (!ID.empty()) k += "#" + ID;
  if (!Pseudo.empty()) k += ":" + Pseudo;
  return k;
}

// ---- TProperties ----

namespace {

// The slots that Inherit copies from the parent element; every other slot starts empty for each
// element.
constexpr int kInherited[] = {FontFamily, FontSize,   FontStyle,     FontWeight,     TextAlign,
                              TextDecoration, Color, Visibility,    LineHeight,     ZIndex,
                              ListStyleType,  ListStyleImage, TextIndent, TextTransform};

// Box slots (margins through Left) read as IntNull when unset instead of as an empty variant; the
// constructor and Inherit set them so, and LengthPx relies on it.
bool IsBoxSlot(int i) { return i >= MarginTop && i <= Left; }

// Slots whose numbers are lengths and get clamped to ±MaxLengthPixels in Set: margins through the
// border widths, Width through Left, and TextIndent. The border style slots in between are left
// out.
bool IsLengthSlot(int i) { return (i >= MarginTop && i <= BorderLeftWidth) || (i >= Width && i <= Left) || i == TextIndent; }

// The string held in a property value, or null when it holds a number or nothing.
const std::string* Text(const TPropValue& v) { return std::get_if<std::string>(&v); }

// Strips bytes up to and including the space character from both ends, so tabs and line breaks go
// too.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A name of a font-family list without blanks and quotes.
std::string_view FaceName(std::string_view name) {
  // Quotes are removed only when both ends carry the same quote character, and the blanks inside
  // them are trimmed again.
  name = TrimView(name);
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
    name = TrimView(name.substr(1, name.size() - 2));
  return name;
}

// A font-family list without the names too long to be a face, and no longer
// than the cap (whole names only).
std::string CapFamily(std::string_view family) {
  // The quick check passes only when the whole list is within MaxFontFamilyLength and every name
  // is within MaxFaceNameLength; such a list is returned byte for byte.
  bool fits = family.size() <= static_cast<size_t>(MaxFontFamilyLength);
  for (size_t p = 0; fits && p <= family.size();) {
    size_t e = family.find(',', p);
    if (e == std::string_view::npos) e = family.size();
    fits = FaceName(family.substr(p, e - p)).size() <= static_cast<size_t>(MaxFaceNameLength);
    p = e + 1;
  }
  // From here on the list is rebuilt: empty and over-long names are dropped, kept parts are joined
  // with ", ", and the first part that would pass the cap ends the list.
  if (fits) return std::string(family);
  std::string out;
  size_t p = 0;
  while (p <= family.size()) {
    size_t e = family.find(',', p);
    if (e == std::string_view::npos) e = family.size();
    const std::string_view part = TrimView(family.substr(p, e - p));
    p = e + 1;
    const std::string_view name = FaceName(part);
    if (name.empty() || name.size() > static_cast<size_t>(MaxFaceNameLength)) continue;
    // The check adds 2 for the separator even before the first part, so a lone part must fit in
    // two bytes less than the cap.
    if (out.size() + 2 + part.size() > static_cast<size_t>(MaxFontFamilyLength)) break;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

// Box slots start as IntNull so that LengthPx can tell an unset margin from a zero one.
TProperties::TProperties() {
  for (int i = MarginTop; i <= Left; ++i) Props[i] = IntNull;
}

// Copying goes through operator=, which deep-copies the font array.
TProperties::TProperties(const TProperties& o) { *this = o; }

TProperties& TProperties::operator=(const TProperties& o) {
  if (this == &o) return *this;
  Props = o.Props;
  Assigned = o.Assigned;
  PropTag = o.PropTag;
  PropClass = o.PropClass;
  PropID = o.PropID;
  PropPseudo = o.PropPseudo;
  PropTitle = o.PropTitle;
  PropStyle = o.PropStyle;
  // FIArray is owned by each record; the copy gets its own array so that changing one record's
  // link fonts leaves the other's alone.
  FIArray = o.FIArray ? std::make_unique<TFontInfoArray>(*o.FIArray) : nullptr;
  Charset = o.Charset;
  CodePage = o.CodePage;
  EmSize = o.EmSize;
  ExSize = o.ExSize;
  Index = o.Index;
  ColorFromLink = o.ColorFromLink;
  parentPoints_ = o.parentPoints_;
  return *this;
}

// Resets the record for a new element with the given tag. All slots become unassigned, so
// ColorValue and ApplyOwn see only what the cascade sets later, even for slots copied here.
void TProperties::Inherit(const std::string& tag, const TProperties* parent, int ppi) {
  Props.fill(TPropValue{});
  Assigned.fill(false);
  for (int i = MarginTop; i <= Left; ++i) Props[i] = IntNull;
  FIArray.reset();
  ColorFromLink = false;
  PropTag = tag;
  // With no parent the inherited slots stay empty, and Charset, CodePage, title, the em and ex
  // sizes and parentPoints_ keep whatever they held before.
  if (!parent) return;
  for (int i : kInherited) Props[i] = parent->Props[i];
  Charset = parent->Charset;
  CodePage = parent->CodePage;
  PropTitle = parent->PropTitle;
  if (parent->FIArray) FIArray = std::make_unique<TFontInfoArray>(*parent->FIArray);
  // The parent's size is expected in points after its own ResolveFontSize; when that slot is
  // empty, 12 points is assumed.
  double pts = 12;
  if (const double* d = std::get_if<double>(&parent->Props[FontSize])) pts = *d;
  else if (const int32_t* n = std::get_if<int32_t>(&parent->Props[FontSize])) pts = *n;
  parentPoints_ = pts;
  // Derives the em size from the parent's points and makes ex half of it: 12 pt at 96 ppi gives an
  // em of 16 and an ex of 8.
  EmSize = std::max<int32_t>(1, static_cast<int32_t>(std::lround(pts * (ppi > 0 ? ppi : 96) / 72.0)));
  ExSize = EmSize / 2;
}

// Copies only the slots the source assigned, so a later source overrides earlier ones slot by slot
// and leaves the rest untouched.
void TProperties::ApplyOwn(const TProperties& s) {
  for (int i = 0; i < PropsCount; ++i)
    if (s.Assigned[i]) {
      Props[i] = s.Props[i];
      Assigned[i] = true;
    }
}

void TProperties::Update(const TProperties& source) { ApplyOwn(source); }

// Out-of-range indices are ignored. Values are stored as given apart from the font-family cap and
// the length clamp, and the slot is then marked assigned.
void TProperties::Set(int index, const TPropValue& value) {
  if (index < 0 || index >= PropsCount) return;
  TPropValue v = value;
  if (index == FontFamily)
    if (const std::string* t = Text(v)) {
      // A family of nothing but names too long to be faces is none.
      std::string family = CapFamily(*t);
      // A non-empty family whose every name is over-long or empty is dropped, and the earlier
      // value stays in place; an empty family is stored as empty.
      if (family.empty() && !t->empty()) return;
      v = std::move(family);
    }
  if (IsLengthSlot(index)) {
    const auto lim = static_cast<int32_t>(MaxLengthPixels);
    if (const int32_t* n = std::get_if<int32_t>(&v)) v = std::clamp(*n, -lim, lim);
    // A non-finite double in a length slot is stored as 0 rather than clamped.
    if (const double* d = std::get_if<double>(&v))
      v = std::isfinite(*d) ? std::clamp(*d, -MaxLengthPixels, MaxLengthPixels) : 0.0;
  }
  Props[index] = v;
  Assigned[index] = true;
}

// Looks the charset up in a fixed table and, on a hit, takes the code page from the same row.
void TProperties::SetCharset(uint8_t cs) {
  struct Row { uint8_t charset; uint32_t page; };
  static const Row rows[] = {{0, 1252}, {1, 0},      {2, 0},      {77, 2},     {128, 932},
                             {129, 949}, {130, 1361}, {134, 936},  {136, 950},  {161, 1253},
                             {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
                             {204, 1251}, {222, 874},  {238, 1250}, {255, 1}};
  for (const Row& r : rows)
    if (r.charset == cs) {
      Charset = cs;
      CodePage = r.page;
      return;
    }
  Charset = cs;  // outside the table the code page stays
}

// Sets only the code page; Charset keeps its value.
void TProperties::SetCodePageUTF8() { CodePage = 65001; }

// Leaves the FontSize slot holding points as a double. Text is resolved against the parent's
// points from Inherit, numbers are clamped to the font range, and an empty slot takes the parent's
// size.
void TProperties::ResolveFontSize(const TProperties* parent, double s, int ppi) {
  (void)parent;
  TPropValue& v = Props[FontSize];
  if (const std::string* t = Text(v)) {
    // Relative sizes such as "1.25em" or "75%" use parentPoints_, so Inherit must have run first:
    // with a parent of 16 pt, "75%" becomes 12 pt.
    v = FontSizeToPoints(*t, parentPoints_, s, ppi);
  } else if (const double* d = std::get_if<double>(&v)) {
    v = std::isfinite(*d) ? std::clamp(*d, MinFontPoints, MaxFontPoints) : s;
  } else if (const int32_t* n = std::get_if<int32_t>(&v)) {
    v = std::clamp(static_cast<double>(*n), MinFontPoints, MaxFontPoints);
  } else {
    v = parentPoints_;
  }
}

namespace {

// The simple keys of an element in cascade order.
void ApplyKeys(TProperties& p, const TStyleList& styles, const std::string& T, const std::string& C,
               const std::string& I, const std::string& P) {
  // Builds one key from separator and part pairs and applies the matching record if there is one.
  // Any empty part skips the key, so a rule needing an id is never tried for an element without
  // one.
  auto apply = [&](std::initializer_list<std::pair<const char*, const std::string*>> parts) {
    std::string key;
    for (const auto& [sep, part] : parts) {
      if (part->empty()) return;
      key += sep;
      key += *part;
    }
    if (const TProperties* r = styles.Find(key)) p.Update(*r);
  };
  // Visited and hover states run after the link state in MakeLinkFonts, which already applied the
  // tag, class and tag.class keys; skipping them here keeps state rules from being overwritten by
  // those plain ones.
  const bool vh = P == "visited" || P == "hover";
  if (!vh) apply({{"", &T}});
  apply({{":", &P}});
  if (!vh) {
    apply({{".", &C}});
    apply({{"", &T}, {".", &C}});
  }
  apply({{"", &T}, {":", &P}});
  apply({{".", &C}, {":", &P}});
  apply({{"", &T}, {".", &C}, {":", &P}});
  // Keys are applied from least to most specific, so an id rule overrides a class rule, and
  // tag.class#id:pseudo comes last and wins.
  if (!I.empty()) {
    apply({{"#", &I}});
    apply({{"", &T}, {"#", &I}});
    apply({{".", &C}, {"#", &I}});
    apply({{"#", &I}, {":", &P}});
    apply({{"", &T}, {"#", &I}, {":", &P}});
    apply({{"", &T}, {".", &C}, {"#", &I}});
    apply({{".", &C}, {"#", &I}, {":", &P}});
    apply({{"", &T}, {".", &C}, {"#", &I}, {":", &P}});
  }
}

// Rule.Ancestors lists the nearest ancestor selector first and enclosing lists elements with the
// innermost last. Each selector must match an element further out than the previous match, and the
// scan takes the innermost such element.
bool AncestorsMatch(const TDescendantRule& rule, std::span<const TProperties* const> enclosing, int64_t& steps) {
  size_t j = enclosing.size();
  for (const TSimpleSelector& a : rule.Ancestors) {
    while (j > 0) {
      const TProperties* e = enclosing[j - 1];
      --j;
      ++steps;
      // Each enclosing element examined adds one step to the caller's budget count, so long
      // ancestor chains use up the shared budget faster.
      if (e && a.Matches(e->PropTag, e->PropClass, e->PropID, e->PropPseudo)) goto found;
    }
    return false;
  found:;
  }
  return true;
}

// Applies every descendant rule whose subject and ancestors match, with rules fetched by tag, then
// class, then id. The list's shared step budget is charged for each rule tried.
void ApplyDescendants(TProperties& p, const TStyleList& styles, const std::string& T, const std::string& C,
                      const std::string& I, const std::string& P, std::span<const TProperties* const> enclosing) {
  // The zero spend only tests the budget, so an exhausted list skips all descendant matching for
  // this and later elements.
  if (styles.DescendantRules().empty() || !styles.SpendDescendantSteps(0)) return;
  std::vector<const TDescendantRule*> rules;
  for (const std::string* prefix : {&T, &C, &I}) {
    if (prefix->empty()) continue;
    rules.clear();
    // The index stores each rule under the first of its subject's tag, class or id, so a rule with
    // both a tag and a class is found only under the tag.
    std::string key = prefix == &T ? T : (prefix == &C ? "." + C : "#" + I);
    styles.DescendantsFor(key, rules);
    for (const TDescendantRule* r : rules) {
      int64_t steps = 1;
      if (r->Subject.Matches(T, C, I, P) && AncestorsMatch(*r, enclosing, steps)) p.Update(r->Props);
      // The budget is charged after each rule, so a rule that matched is still applied before the
      // walk stops.
      if (!styles.SpendDescendantSteps(steps)) return;
    }
  }
}

}  // namespace

// Runs the cascade for one element on top of what Inherit left. Order sets precedence: "::link"
// defaults for elements with a pseudo state, simple keys, descendant rules, then the style
// attribute, each overriding earlier slots.
void TProperties::Combine(const TStyleList& styles, const std::string& tag, const std::string& cls,
                          const std::string& id, const std::string& pseudo, const std::string& title,
                          const TProperties* styleAttr, int32_t index,
                          std::span<const TProperties* const> enclosing) {
  PropTag = tag;
  PropClass = cls;
  PropID = id;
  PropPseudo = pseudo;
  if (!title.empty()) PropTitle = title;
  Index = index;
  // The snapshot holds only the inherited values, so each link state in MakeLinkFonts starts from
  // the same point rather than from the normal cascade.
  const TProperties base = *this;
  if (!pseudo.empty())
    if (const TProperties* link = styles.Find("::link")) Update(*link);
  ApplyKeys(*this, styles, tag, cls, id, pseudo);
  ApplyDescendants(*this, styles, tag, cls, id, pseudo, enclosing);
  // The style attribute comes after every stylesheet rule, so its slots win.
  if (styleAttr) Update(*styleAttr);
  // Font size is resolved only after every source has had its say, so a relative size from any
  // rule uses the parent's points.
  ResolveFontSize(nullptr, styles.DefaultFontSize(), styles.PixelsPerInch);
  // Elements with a pseudo state get their own four-state font array built from the snapshot; this
  // replaces any array copied from the parent.
  if (!pseudo.empty()) {
    TProperties b = base;
    b.MakeLinkFonts(styles, styleAttr, enclosing);
    FIArray = std::move(b.FIArray);
  }
}

// Builds fonts for the four link states (normal, visited, hover, visited and hover). Each state
// repeats the link cascade from a copy of this record and then adds the "::visited" and "::hover"
// records and keys as needed.
void TProperties::MakeLinkFonts(const TStyleList& styles, const TProperties* styleAttr,
                                std::span<const TProperties* const> enclosing) {
  const TProperties base = *this;
  auto state = [&](bool visited, bool hover) {
    TProperties s = base;
    if (const TProperties* r = styles.Find("::link")) s.Update(*r);
    ApplyKeys(s, styles, PropTag, PropClass, PropID, "link");
    ApplyDescendants(s, styles, PropTag, PropClass, PropID, "link", enclosing);
    // Visited is applied before hover, so in the combined state a hover rule overrides a visited
    // one for the same slot.
    if (visited) {
      if (const TProperties* r = styles.Find("::visited")) s.Update(*r);
      ApplyKeys(s, styles, PropTag, PropClass, PropID, "visited");
    }
    if (hover) {
      if (const TProperties* r = styles.Find("::hover")) s.Update(*r);
      ApplyKeys(s, styles, PropTag, PropClass, PropID, "hover");
    }
    if (styleAttr) s.Update(*styleAttr);
    s.ResolveFontSize(nullptr, styles.DefaultFontSize(), styles.PixelsPerInch);
    const TMyFont f = s.GetFont(styles);
    return ThtFontInfo{f.Name, f.Size, f.Style, f.Color, f.Charset};
  };
  FIArray = std::make_unique<TFontInfoArray>();
  FIArray->Ar[lsNormal] = state(false, false);
  FIArray->Ar[lsVisited] = state(true, false);
  FIArray->Ar[lsHover] = state(false, true);
  FIArray->Ar[lsVisitedHover] = state(true, true);
}

// Recomputes this element after its parent or the stylesheet changed, keeping its tag, class, id,
// pseudo, title and index.
void TProperties::ReInherit(const TStyleList& styles, const TProperties* parent, const TProperties* styleAttr,
                            std::span<const TProperties* const> enclosing) {
  const std::string tag = PropTag, cls = PropClass, id = PropID, pseudo = PropPseudo, title = PropTitle;
  const int32_t index = Index;
  const uint8_t cs = Charset;
  const uint32_t cp = CodePage;
  // A charset or code page that differs from the parent's belongs to this element itself, so it is
  // put back after Inherit overwrites it with the parent's.
  const bool ownCharset = parent == nullptr || parent->Charset != cs || parent->CodePage != cp;
  Inherit(tag, parent, styles.PixelsPerInch);
  if (ownCharset) {
    Charset = cs;
    CodePage = cp;
  }
  Combine(styles, tag, cls, id, pseudo, title, styleAttr, index, enclosing);
}

// Returns the slot's text, or an empty string for numbers, empty slots and out-of-range indices.
std::string TProperties::StringValue(int index) const {
  if (index < 0 || index >= PropsCount) return {};
  const std::string* t = Text(Props[index]);
  return t ? *t : std::string();
}

// Builds the font for this element from the resolved slots. The family is the first listed face
// the list knows as installed, written with its screen spelling; otherwise it is the first usable
// name even if not installed.
TMyFont TProperties::GetFont(const TStyleList& styles) const {
  TMyFont f;
  f.Charset = Charset;
  const std::string family = StringValue(FontFamily);
  std::string first;
  size_t p = 0;
  while (p <= family.size()) {
    size_t e = family.find(',', p);
    if (e == std::string::npos) e = family.size();
    std::string name(FaceName(std::string_view(family).substr(p, e - p)));
    if (name.size() > static_cast<size_t>(MaxFaceNameLength)) name.clear();  // no face is named so
    const std::string lower = LowerCase(name);
    // Generic family names map to fixed faces, and those faces are then checked as installed like
    // any other name.
    if (lower == "serif") name = "Times New Roman";
    else if (lower == "monospace") name = "Courier New";
    else if (lower == "sans-serif") name = "Arial";
    else if (lower == "cursive") name = "Lucida Handwriting";
    if (!name.empty()) {
      if (first.empty()) first = name;
      if (styles.FontExists(name)) {
        f.Name = styles.ScreenFontName(name);
        break;
      }
    }
    p = e + 1;
  }
  // When no face is installed the first named one is used, so f.Name stays empty only for an empty
  // or wholly unusable list.
  if (f.Name.empty()) f.Name = first;
  if (const double* d = std::get_if<double>(&Props[FontSize])) f.Size = *d;
  else if (const int32_t* n = std::get_if<int32_t>(&Props[FontSize])) f.Size = *n;
  else f.Size = parentPoints_;
  const std::string weight = StringValue(FontWeight);
  double w = 0;
  std::string unit;
  // Numeric weights count as bold from 600 up with no unit: "700" is bold, while "500" and "600px"
  // are not.
  if (weight == "bold" || weight == "bolder" || (ParseCssNumber(weight, w, unit) && unit.empty() && w >= 600))
    f.Style |= fsBold;
  const std::string style = StringValue(FontStyle);
  if (style == "italic" || style == "oblique") f.Style |= fsItalic;
  const std::string deco = StringValue(TextDecoration);
  if (deco.find("underline") != std::string::npos) f.Style |= fsUnderline;
  if (deco.find("line-through") != std::string::npos) f.Style |= fsStrikeOut;
  // The colour is taken only when the slot holds a number; otherwise f.Color keeps the TMyFont
  // default.
  if (const int32_t* c = std::get_if<int32_t>(&Props[Color])) f.Color = static_cast<TColor>(*c);
  return f;
}

// Returns a slot as pixels with the sentinels IntNull, AutoParagraph and ParagraphSpace handled.
// para is set only for ParagraphSpace, which is returned as ParagraphSpacePx.
int32_t TProperties::LengthPx(int index, int32_t w, int32_t d, int ppi, bool* para) const {
  if (para) *para = false;
  if (index < 0 || index >= PropsCount) return d;
  const TPropValue& v = Props[index];
  if (const int32_t* n = std::get_if<int32_t>(&v)) {
    // IntNull and AutoParagraph are returned as they are so that callers can tell unset and auto
    // from real lengths.
    if (*n == IntNull || *n == AutoParagraph) return *n;
    if (*n == ParagraphSpace) {
      if (para) *para = true;
      return ParagraphSpacePx;
    }
    const auto lim = static_cast<int32_t>(MaxLengthPixels);
    return std::clamp(*n, -lim, lim);
  }
  if (const double* x = std::get_if<double>(&v))
    return std::isfinite(*x) ? static_cast<int32_t>(std::lround(std::clamp(*x, -MaxLengthPixels, MaxLengthPixels))) : d;
  // Text is converted with this element's em and ex sizes, so "2em" at a 16 px em gives 32; "auto"
  // becomes AutoParagraph.
  if (const std::string* t = Text(v)) {
    if (*t == "auto") return AutoParagraph;
    return LengthToPixels(*t, w, EmSize, ExSize, d, ppi);
  }
  // An empty box slot reads as unset, while any other empty slot gives the caller's default.
  return IsBoxSlot(index) ? IntNull : d;
}

// Border keywords map to fixed widths of 2, 4 and 6 pixels; anything else goes through LengthPx,
// where unparsable text gives IntNull.
int32_t TProperties::BorderWidthPx(int index, int ppi) const {
  if (const std::string* t = Text(Props[index])) {
    if (*t == "thin") return 2;
    if (*t == "medium") return 4;
    if (*t == "thick") return 6;
  }
  return LengthPx(index, 0, IntNull, ppi);
}

// For a percentage, returns the percent number itself with percent set, for example "50%" gives
// 50, clamped to 0..100000; other values are pixels, and "auto" reads as IntNull.
int32_t TProperties::SizeValue(int index, int32_t w, int ppi, bool& percent) const {
  percent = false;
  if (const std::string* t = Text(Props[index])) {
    double v = 0;
    std::string unit;
    if (ParseCssNumber(*t, v, unit) && unit == "%") {
      percent = true;
      return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 100000.0)));
    }
  }
  const int32_t r = LengthPx(index, w, IntNull, ppi);
  return r == AutoParagraph ? IntNull : r;
}

// Only assigned slots count, so a colour copied in by Inherit but not set by this element's
// cascade reads as clNone.
TColor TProperties::ColorValue(int index) const {
  if (!Assigned[index]) return clNone;
  if (const int32_t* c = std::get_if<int32_t>(&Props[index])) return static_cast<TColor>(*c);
  return clNone;
}

namespace {
// Returns the code of the first row whose text equals v exactly, or def when no row matches.
int Lookup(const std::string& v, std::initializer_list<std::pair<const char*, int>> rows, int def) {
  for (const auto& r : rows)
    if (v == r.first) return r.second;
  return def;
}
}  // namespace

// Both "top" and "text-top" give 1; unknown or empty values give 0.
int TProperties::VerticalAlignValue() const {
  return Lookup(StringValue(VerticalAlign),
                {{"top", 1}, {"text-top", 1}, {"middle", 2}, {"baseline", 3}, {"bottom", 4}, {"sub", 8},
                 {"super", 9}},
                0);
}

int TProperties::FloatValue() const { return Lookup(StringValue(Float), {{"left", 5}, {"right", 6}}, 0); }
int TProperties::ClearValue() const {
  return Lookup(StringValue(Clear), {{"left", 1}, {"right", 2}, {"both", 3}}, 0);
}
int TProperties::ListStyleTypeValue() const {
  return Lookup(StringValue(ListStyleType),
                {{"blank", 0}, {"circle", 1}, {"decimal", 2}, {"disc", 3}, {"lower-alpha", 4},
                 {"lower-roman", 5}, {"none", 6}, {"square", 7}, {"upper-alpha", 8}, {"upper-roman", 9}},
                0);
}
int TProperties::PositionValue() const {
  return Lookup(StringValue(Position), {{"absolute", 1}, {"relative", 2}}, 0);
}
// Declare stores visibility as 1 for "hidden" and 2 for "visible", so only an explicit hidden
// value counts.
bool TProperties::IsHidden() const {
  const int32_t* v = std::get_if<int32_t>(&Props[Visibility]);
  return v && *v == 1;
}
bool TProperties::DisplayNone() const { return StringValue(Display) == "none"; }
// An empty style string and "none" both mean no border style.
bool TProperties::HasBorderStyle() const {
  const std::string* t = Text(Props[BorderStyle]);
  return t && !t->empty() && *t != "none";
}
bool TProperties::PageBreakBeforeValue() const { return StringValue(PageBreakBefore) == "always"; }
bool TProperties::PageBreakAfterValue() const { return StringValue(PageBreakAfter) == "always"; }
bool TProperties::PageBreakInsideAvoid() const { return StringValue(PageBreakInside) == "avoid"; }

// Returns the line height in pixels, or -1 when it is unset or cannot be parsed. A unitless number
// scales fontHeight, so "1.5" with a 16 px font gives 24.
int32_t TProperties::LineHeightPx(int32_t fontHeight, int ppi) const {
  const TPropValue& v = Props[LineHeight];
  if (const std::string* t = Text(v)) {
    double x = 0;
    std::string unit;
    if (!ParseCssNumber(*t, x, unit)) return -1;
    if (unit.empty())
      return static_cast<int32_t>(std::lround(std::clamp(x * fontHeight, -MaxLengthPixels, MaxLengthPixels)));
    // A length with a unit uses fontHeight as the base for percentages, so "150%" at 16 px also
    // gives 24.
    return LengthToPixels(*t, fontHeight, EmSize, ExSize, -1, ppi);
  }
  if (const int32_t* n = std::get_if<int32_t>(&v)) return *n;
  if (const double* d = std::get_if<double>(&v))
    return static_cast<int32_t>(std::lround(std::clamp(*d, -MaxLengthPixels, MaxLengthPixels)));
  return -1;
}

// Percentages return the signed percent number with percent set; other values are pixels, and
// unset or "auto" read as 0.
int32_t TProperties::TextIndentValue(int32_t w, int ppi, bool& percent) const {
  percent = false;
  if (const std::string* t = Text(Props[TextIndent])) {
    double v = 0;
    std::string unit;
    if (ParseCssNumber(*t, v, unit) && unit == "%") {
      percent = true;
      return static_cast<int32_t>(std::lround(std::clamp(v, -100000.0, 100000.0)));
    }
  }
  const int32_t r = LengthPx(TextIndent, w, 0, ppi);
  return r == IntNull || r == AutoParagraph ? 0 : r;
}

// Declare stores 1 for uppercase and 2 for lowercase; 0 means none or unset.
int TProperties::TextTransformValue() const {
  const int32_t* v = std::get_if<int32_t>(&Props[TextTransform]);
  return v ? *v : 0;
}

// ---- TStyleList ----

TStyleList::TStyleList() { Clear(); }

// Maps each face's lowercase name to its own spelling so that lookups ignore case and the spelling
// can be returned unchanged.
void TStyleList::SetScreenFonts(const std::vector<std::string>& faces) {
  fonts_.clear();
  for (const auto& f : faces) fonts_.emplace(LowerCase(f), f);
}

bool TStyleList::FontExists(const std::string& face) const { return fonts_.count(LowerCase(face)) != 0; }

// Returns the face as given when it is not in the list.
std::string TStyleList::ScreenFontName(const std::string& face) const {
  auto it = fonts_.find(LowerCase(face));
  return it == fonts_.end() ? face : it->second;
}

// Empties all records and rules, including the descendant step budget, and then recreates the
// "default" record.
void TStyleList::Clear() {
  keys_.clear();
  descendants_.clear();
  descIndex_.clear();
  descDirty_ = false;
  descSteps_ = 0;
  lastOfOrder_.clear();
  LinksActive = false;
  RuleCount = 0;
  serial_ = 0;
  // Records sit behind unique_ptr, so this pointer stays valid while other keys are added, until
  // the next Clear.
  defProp_ = &Record("default");
}

// Returns the record for key and creates an empty one on first use; callers check the record cap
// themselves before calling.
TProperties& TStyleList::Record(const std::string& key) {
  auto& slot = keys_[key];
  if (!slot) slot = std::make_unique<TProperties>();
  return *slot;
}

const TProperties* TStyleList::Find(const std::string& key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second.get();
}

namespace {

// Keys of the form "::name" and the records "default" and "null" are kept as they are. Other
// selectors are reduced to Key order so that "#x.y" and ".y#x" share one record.
std::string CanonicalKey(const std::string& selector) {
  if (selector.rfind("::", 0) == 0 || selector == "default" || selector == "null") return selector;
  TSimpleSelector s = ParseSimpleSelector(selector);
  // Unparsable selectors keep their text as the key, so no element's key lookup reaches them.
  if (!s.Tag.empty() && s.Tag[0] == '\x01') return selector;
  return s.Key();
}

}  // namespace

// Stores one declaration in rec. Shorthand and side border styles update each other, colours are
// parsed, and a link colour spreads to visited and hover records; list may be null, and then
// nothing spreads.
void TStyleList::Declare(TStyleList* list, TProperties& rec, const std::string& key, int prop,
                         const std::string& valueIn) {
  // Over-long values are cut to MaxDeclarationValueLength bytes before any parsing.
  std::string value = valueIn.size() > static_cast<size_t>(MaxDeclarationValueLength)
                          ? valueIn.substr(0, MaxDeclarationValueLength)
                          : valueIn;
  auto store = [&](TProperties& r, int i, TPropValue v) {
    r.Props[i] = std::move(v);
    r.Assigned[i] = true;
  };
  switch (prop) {
    // The shorthand sets all four side styles along with itself.
    case BorderStyle:
      store(rec, BorderStyle, value);
      for (int i = BorderTopStyle; i <= BorderLeftStyle; ++i) store(rec, i, value);
      break;
    case BorderTopStyle:
    case BorderRightStyle:
    case BorderBottomStyle:
    case BorderLeftStyle:
      store(rec, prop, value);
      // A side style other than "none" also sets the shorthand, so HasBorderStyle sees any visible
      // side.
      if (value != "none") store(rec, BorderStyle, value);
      break;
    case Color: {
      TColor c;
      // A colour that does not parse is ignored, and the previous colour stays; this colour is the
      // record's own, so ColorFromLink is cleared.
      if (!ParseColor(value, c)) break;
      store(rec, Color, static_cast<int32_t>(c));
      rec.ColorFromLink = false;
      // A link colour also colours visited and hovered links, and a visited
      // colour hovered ones, until they have colours of their own.
      auto spread = [&](const std::string& from, const char* to) {
        if (!list) return;
        // Replaces the state suffix of key, so "a:link" gives "a:visited" and "a:hover".
        const std::string other = key.substr(0, key.size() - from.size()) + to;
        // Spreading never creates a record past MaxStyleRecordsPerDocument, but it may update one
        // that already exists.
        if (!list->Find(other) && list->keys_.size() >= static_cast<size_t>(MaxStyleRecordsPerDocument)) return;
        TProperties& o = list->Record(other);
        // A colour spread earlier is overwritten by a later spread, while a state record with its
        // own colour keeps it.
        if (!o.Assigned[Color] || o.ColorFromLink) {
          store(o, Color, static_cast<int32_t>(c));
          o.ColorFromLink = true;
        }
      };
      auto endsWith = [&](const std::string& s) {
        return key.size() >= s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0;
      };
      if (endsWith(":link")) {
        spread(":link", ":visited");
        spread(":link", ":hover");
      } else if (endsWith(":visited")) {
        spread(":visited", ":hover");
      }
      break;
    }
    case BackgroundColor:
    case BorderColor: {
      TColor c;
      // Unlike Color, a bad background or border colour is stored as clNone, which replaces any
      // earlier colour.
      if (!ParseColor(value, c)) c = clNone;
      store(rec, prop, static_cast<int32_t>(c));
      break;
    }
    case FontFamily: {
      std::string family = CapFamily(value);
      // Same rule as Set: a family that caps to nothing from non-empty text is dropped.
      if (!family.empty() || value.empty()) store(rec, FontFamily, std::move(family));
      break;
    }
    case Visibility:
      // Visibility values other than the two keywords are ignored, and the slot keeps its earlier
      // value.
      if (value == "visible") store(rec, Visibility, 2);
      else if (value == "hidden") store(rec, Visibility, 1);
      break;
    case TextTransform:
      // Any value other than the two keywords stores 0, which clears an earlier transform.
      store(rec, TextTransform, value == "uppercase" ? 1 : value == "lowercase" ? 2 : 0);
      break;
    default:
      store(rec, prop, value);
      break;
  }
}

// Adds one declaration from a stylesheet. Unknown properties and empty selectors are dropped;
// selectors with a blank or '>' become descendant rules, and all others go to the record for their
// canonical key.
void TStyleList::AddDeclaration(const std::string& selectorIn, const std::string& property,
                                const std::string& value) {
  const int prop = PropIndex(property);
  if (prop < 0) return;
  const std::string selector = LowerCase(Trim(selectorIn));
  if (selector.empty()) return;
  // Any ":hover" selector turns on LinksActive, including ones that later fail the caps.
  if (selector.find(":hover") != std::string::npos) LinksActive = true;
  if (selector.find_first_of(" >") != std::string::npos) {
    const int32_t serial = AddDescendantRule(selector);
    if (serial >= 0) AddDeclarationTo(serial, property, value);
    return;
  }
  const std::string key = CanonicalKey(selector);
  // Past the cap new keys make no records.
  if (!Find(key) && keys_.size() >= static_cast<size_t>(MaxStyleRecordsPerDocument)) return;
  Declare(this, Record(key), key, prop, value);
  // Declarations on plain "a" also go to "::link", which Combine applies first for elements with a
  // pseudo state.
  if (key == "a") Declare(this, Record("::link"), "::link", prop, value);
}

// Splits the selector into parts at blanks and '>', treating both the same, so "ul > li" and "ul
// li" give the same rule. Returns the rule's serial, or -1 when there are no parts, too many
// ancestors, or the rule cap is reached.
int32_t TStyleList::AddDescendantRule(const std::string& selectorIn) {
  const std::string selector = LowerCase(Trim(selectorIn));
  if (selector.find(":hover") != std::string::npos) LinksActive = true;
  std::vector<std::string> parts;
  size_t p = 0;
  while (p < selector.size()) {
    while (p < selector.size() && (selector[p] == ' ' || selector[p] == '>')) ++p;
    size_t e = p;
    while (e < selector.size() && selector[e] != ' ' && selector[e] != '>') ++e;
    if (e > p) parts.emplace_back(selector.substr(p, e - p));
    p = e;
  }
  if (parts.empty() || parts.size() - 1 > static_cast<size_t>(MaxAncestorsPerSelector)) return -1;
  TDescendantRule rule;
  rule.Subject = ParseSimpleSelector(parts.back());
  // Ancestors are stored nearest first: "div ul li" gives subject li and ancestors ul, then div.
  for (size_t i = parts.size() - 1; i-- > 0;) rule.Ancestors.push_back(ParseSimpleSelector(parts[i]));
  // The same selector as the newest rule of its order is that rule: applying
  // the two one after the other is applying the one with both blocks.
  const auto order = std::make_pair(rule.Subject.Key(), rule.Ancestors.size());
  if (auto it = lastOfOrder_.find(order); it != lastOfOrder_.end()) {
    const TDescendantRule& last = descendants_[it->second];
    if (last.Subject == rule.Subject && last.Ancestors == rule.Ancestors) return last.Serial;
  }
  // A duplicate of the newest rule of its order reuses that rule even at the cap; only new rules
  // are refused.
  if (descendants_.size() >= static_cast<size_t>(MaxDescendantRulesPerDocument)) return -1;
  // Serials rise strictly with each append, which keeps descendants_ sorted by serial for
  // AddDeclarationTo.
  rule.Serial = ++serial_;
  lastOfOrder_[order] = descendants_.size();
  descendants_.push_back(std::move(rule));
  descDirty_ = true;
  return serial_;
}

void TStyleList::AddDeclarationTo(int32_t serial, const std::string& property, const std::string& value) {
  const int prop = PropIndex(property);
  if (prop < 0 || serial <= 0 || descendants_.empty()) return;
  // Rules are appended in serial order; the newest is the usual target.
  TDescendantRule* rule = nullptr;
  if (descendants_.back().Serial == serial) {
    rule = &descendants_.back();
  } else {
    // A binary search by serial, valid because rules are only appended with rising serials.
    auto it = std::lower_bound(descendants_.begin(), descendants_.end(), serial,
                               [](const TDescendantRule& r, int32_t s) { return r.Serial < s; });
    if (it != descendants_.end() && it->Serial == serial) rule = &*it;
  }
  if (!rule) return;
  const std::string key = rule->Subject.Key();
  // No list is passed, so a link colour in a descendant rule does not spread to visited or hover
  // rules.
  Declare(nullptr, rule->Props, key, prop, value);
}

// Parses one declaration straight into a record, such as one built from a style attribute, with no
// list, so no colour spreading happens.
void SetDeclaration(TProperties& rec, const std::string& property, const std::string& value) {
  const int prop = PropIndex(property);
  if (prop >= 0) TStyleList::Declare(nullptr, rec, std::string(), prop, value);
}

// Replaces the whole record for the selector's canonical key, creating it if needed; this call
// does not check the record cap.
void TStyleList::AddCopy(const std::string& selector, const TProperties& record) {
  Record(CanonicalKey(LowerCase(Trim(selector)))) = record;
}

// Rebuilds the prefix index on first use after rules were added. It is const because only the
// lazily built index changes; rules with no tag, class or id in their subject get no entry and so
// are never fetched.
void TStyleList::SortDescendants() const {
  struct Entry {
    std::string Prefix, Key;
    size_t Count;
    int32_t Serial;
    size_t Index;
  };
  std::vector<Entry> entries;
  entries.reserve(descendants_.size());
  for (size_t i = 0; i < descendants_.size(); ++i) {
    const TDescendantRule& r = descendants_[i];
    const TSimpleSelector& s = r.Subject;
    std::string prefix = !s.Tag.empty() ? s.Tag : !s.Class.empty() ? "." + s.Class
                                                : !s.ID.empty()    ? "#" + s.ID
                                                                   : std::string();
    if (!prefix.empty()) entries.push_back({std::move(prefix), s.Key(), r.Ancestors.size(), r.Serial, i});
  }
  // Within one prefix, rules are ordered by full key, then by fewer ancestors, then by age, which
  // sets their override order in ApplyDescendants.
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return std::tie(x.Prefix, x.Key, x.Count, x.Serial) < std::tie(y.Prefix, y.Key, y.Count, y.Serial);
  });
  descIndex_.clear();
  descIndex_.reserve(entries.size());
  for (Entry& e : entries) descIndex_.emplace_back(std::move(e.Prefix), e.Index);
  descDirty_ = false;
}

void TStyleList::DescendantsFor(const std::string& prefix, std::vector<const TDescendantRule*>& out) const {
  // The lazy sort means rule additions cost nothing until the first lookup.
  if (descDirty_) SortDescendants();
  auto b = std::lower_bound(descIndex_.begin(), descIndex_.end(), prefix,
                            [](const std::pair<std::string, size_t>& e, const std::string& p) { return e.first < p; });
  for (auto it = b; it != descIndex_.end() && it->first == prefix; ++it) out.push_back(&descendants_[it->second]);
}

// Charges steps against MaxDescendantMatchSteps and reports whether budget remains. Once the
// budget is reached it stays spent until Clear, so every later element skips descendant rules.
bool TStyleList::SpendDescendantSteps(int64_t steps) const {
  if (descSteps_ >= MaxDescendantMatchSteps) return false;
  // The sum is capped at the maximum, so a large charge cannot overflow: at 95 of 100, a charge of
  // 10 leaves 100 and returns false.
  descSteps_ = std::min(MaxDescendantMatchSteps, descSteps_ + steps);
  return descSteps_ < MaxDescendantMatchSteps;
}

// Clears the list and fills in the built-in defaults: the "default" record, link state colours,
// and records for common tags, with sizes scaled from s in points.
void TStyleList::Initialize(const std::string& fontName, const std::string& preFontName, double s,
                            TColor defaultColor, TColor hotSpot, TColor visited, TColor over, bool underline,
                            uint8_t charset, int32_t marginWidth, int32_t marginHeight) {
  Clear();
  defaultSize_ = s;
  auto set = [](TProperties& r, int i, TPropValue v) {
    r.Props[i] = std::move(v);
    r.Assigned[i] = true;
  };
  auto col = [](TColor c) { return static_cast<int32_t>(c); };
  // The default record holds the base font, colour, body margins and visible state that every
  // cascade starts from.
  TProperties& d = *defProp_;
  set(d, FontFamily, fontName);
  set(d, FontSize, s);
  set(d, FontStyle, std::string("none"));
  set(d, FontWeight, std::string("normal"));
  set(d, TextAlign, std::string("left"));
  set(d, TextDecoration, std::string("none"));
  set(d, TextTransform, 0);
  set(d, Color, col(defaultColor));
  set(d, MarginTop, marginHeight);
  set(d, MarginBottom, marginHeight);
  set(d, MarginLeft, marginWidth);
  set(d, MarginRight, marginWidth);
  set(d, Visibility, 2);
  d.SetCharset(charset);

  // Link state colours are marked PaletteRelative like parsed hex colours, and link underlining
  // follows the underline flag.
  TProperties& link = Record("::link");
  set(link, Color, col(hotSpot | PaletteRelative));
  set(link, TextDecoration, std::string(underline ? "underline" : "none"));
  set(Record("::visited"), Color, col(visited | PaletteRelative));
  set(Record("::hover"), Color, col(over | PaletteRelative));
  Record("null");

  // Preformatted text uses preFontName at ten twelfths of s, so 12 pt becomes 10 pt.
  TProperties& pre = Record("pre");
  set(pre, FontFamily, preFontName);
  set(pre, FontSize, s * 10 / 12);
  set(pre, FontStyle, std::string("none"));
  set(pre, FontWeight, std::string("normal"));
  set(pre, TextDecoration, std::string("none"));

  TProperties& p = Record("p");
  set(p, MarginTop, ParagraphSpace);
  set(p, MarginBottom, ParagraphSpace);
  // A paragraph inside pre gets no top margin, while other paragraphs keep the ParagraphSpace
  // margins set above.
  const int32_t serial = AddDescendantRule("pre p");
  // Clear has just emptied the rule list, so the rule added above is its last element.
  TProperties& pp = descendants_.back().Props;
  (void)serial;
  set(pp, MarginTop, 0);

  for (const char* k : {"ul", "ol", "menu", "dir"}) {
    TProperties& r = Record(k);
    set(r, MarginLeft, 35);
    set(r, MarginTop, ParagraphSpace);
    set(r, MarginBottom, ParagraphSpace);
    set(r, ListStyleType, std::string("blank"));
  }
  TProperties& dl = Record("dl");
  set(dl, MarginLeft, 0);
  set(dl, MarginTop, 0);
  set(dl, MarginBottom, 0);
  set(dl, ListStyleType, std::string("none"));
  TProperties& dd = Record("dd");
  set(dd, MarginLeft, 40);
  set(dd, MarginTop, 0);
  set(dd, MarginBottom, 0);
  TProperties& bq = Record("blockquote");
  set(bq, MarginLeft, 35);
  set(bq, MarginTop, ParagraphSpace);
  set(bq, MarginBottom, 14);
  for (const char* k : {"code", "tt", "kbd", "samp"}) {
    TProperties& r = Record(k);
    set(r, FontFamily, preFontName);
    set(r, FontSize, std::string("0.833em"));
  }
  for (const char* k : {"b", "strong", "th"}) set(Record(k), FontWeight, std::string("bold"));
  set(Record("sup"), FontSize, std::string("75%"));
  set(Record("sup"), VerticalAlign, std::string("super"));
  set(Record("sub"), FontSize, std::string("75%"));
  set(Record("sub"), VerticalAlign, std::string("sub"));
  set(Record("big"), FontSize, std::string("1.25em"));
  set(Record("small"), FontSize, std::string("0.75em"));
  set(Record("table"), TextAlign, std::string("none"));
  for (const char* k : {"i", "em", "cite", "var", "address"}) set(Record(k), FontStyle, std::string("italic"));
  set(Record("u"), TextDecoration, std::string("underline"));
  for (const char* k : {"s", "strike"}) set(Record(k), TextDecoration, std::string("line-through"));
  for (const char* k : {"center", "caption"}) set(Record(k), TextAlign, std::string("center"));
  // Form controls get fixed font settings so that inherited text styling does not reach them;
  // textarea then switches to the preformatted face.
  for (const char* k : {"input", "select", "textarea"}) {
    TProperties& r = Record(k);
    set(r, FontFamily, std::string("MS sans serif, sans-serif"));
    set(r, FontSize, std::string("10pt"));
    set(r, FontStyle, std::string("none"));
    set(r, FontWeight, std::string("normal"));
    set(r, TextAlign, std::string("left"));
    set(r, TextDecoration, std::string("none"));
    set(r, Color, col(defaultColor));
  }
  set(Record("textarea"), FontFamily, preFontName);
  TProperties& hr = Record("hr");
  set(hr, MarginLeft, 0);
  set(hr, MarginRight, 0);
  set(hr, MarginTop, 10);
  set(hr, MarginBottom, 10);
  // Headings scale their sizes from s: with s at 12, h1 is 24 pt and h6 is 8 pt; with s at 10, h1
  // is 20 pt.
  const int sizes[] = {24, 18, 14, 12, 10, 8};
  for (int i = 0; i < 6; ++i) {
    TProperties& h = Record("h" + std::to_string(i + 1));
    set(h, FontSize, sizes[i] * s / 12);
    set(h, MarginTop, 19);
    set(h, MarginBottom, 19);
    set(h, FontWeight, std::string("bold"));
  }
}

}  // namespace sievra
