/*
 * Turns CSS text into style declarations. TSheetParser reads a sheet one character at a time
 * through an IStyleReader, skipping comments, at-rules and HTML comment marks. For each rule it
 * splits the selector list into simple selectors and descendant rules, then passes every
 * declaration through ExpandShorthand and ExpandUrl to the style list. The current character is
 * shared with the caller by reference, so the caller sees what stopped the sheet.
 * ParseStyleAttribute parses a STYLE attribute straight into a TProperties.
 */
#include "html/StylePars.h"

#include <algorithm>

#include "html/HtmlLimits.h"
#include "html/URLSubs.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A value with one pair of enclosing quotes removed and a trailing
// "!important" dropped.
std::string CleanValue(std::string v) {
  // The "!important" match is case-sensitive, but both callers lower-case the value first.
  // Example: "'arial' !important" becomes "'arial'" and then arial.
  v = Trim(v);
  if (v.size() >= 10 && v.compare(v.size() - 10, 10, "!important") == 0) v = Trim(v.substr(0, v.size() - 10));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = Trim(v.substr(1, v.size() - 2));
  return v;
}

// Words of a value, keeping "url(...)", "rgb(...)" and quoted runs whole.
std::vector<std::string> SplitWords(const std::string& v, std::vector<size_t>* starts = nullptr) {
  std::vector<std::string> words;
  size_t p = 0;
  // Blanks and commas separate words and are dropped; every word is non-empty, so callers may read
  // w[0]. Example: "bold 'Times New', serif" gives bold, 'Times New' with its quotes, and serif.
  while (p < v.size()) {
    while (p < v.size() && (IsBlank(v[p]) || v[p] == ',')) ++p;
    if (p >= v.size()) break;
    const size_t b = p;
    if (v[p] == '"' || v[p] == '\'') {
      const char q = v[p];
      const size_t e = v.find(q, p + 1);
      p = e == std::string::npos ? v.size() : e + 1;
    } else {
      while (p < v.size() && !IsBlank(v[p]) && v[p] != ',') {
        // A parenthesis group is kept up to its ')', so "rgb(1, 2, 3)" stays one word.
        if (v[p] == '(') {
          const size_t e = v.find(')', p);
          p = e == std::string::npos ? v.size() : e + 1;
        } else {
          ++p;
        }
      }
    }
    if (starts) starts->push_back(b);
    words.push_back(v.substr(b, p - b));
  }
  return words;
}

bool IsColorWord(const std::string& w) {
  TColor c;
  return w.find("rgb(") == 0 || (w.find("url(") == std::string::npos && ParseColor(w, c));
}

bool IsBorderStyleWord(const std::string& w) {
  static const char* styles[] = {"none", "solid", "dashed", "dotted", "double", "groove", "inset", "outset", "ridge"};
  return std::any_of(std::begin(styles), std::end(styles), [&](const char* s) { return w == s; });
}

// One to four values fill the four sides, and words past the fourth are ignored. Example: margin
// with 1px 2px 3px gives top 1px, right and left 2px, bottom 3px.
void Sides(const std::string& name, const char* suffix, const std::vector<std::string>& w,
           std::vector<std::pair<std::string, std::string>>& out) {
  if (w.empty()) return;
  std::string t, r, b, l;
  switch (std::min<size_t>(w.size(), 4)) {
    case 1: t = r = b = l = w[0]; break;
    case 2: t = b = w[0]; r = l = w[1]; break;
    case 3: t = w[0]; r = l = w[1]; b = w[2]; break;
    default: t = w[0]; r = w[1]; b = w[2]; l = w[3]; break;
  }
  out.emplace_back(name + "-top" + suffix, t);
  out.emplace_back(name + "-right" + suffix, r);
  out.emplace_back(name + "-bottom" + suffix, b);
  out.emplace_back(name + "-left" + suffix, l);
}

}  // namespace

void ExpandShorthand(const std::string& prop, const std::string& value,
                     std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  if (prop == "margin" || prop == "padding") {
    Sides(prop, "", SplitWords(value), out);
  } else if (prop == "border-width") {
    Sides("border", "-width", SplitWords(value), out);
  } else if (prop == "border" || prop == "border-top" || prop == "border-right" || prop == "border-bottom" ||
             prop == "border-left") {
    // Each word is classed on its own, in any order: style, then color (always border-color, even
    // for one side), else width, which border sets on all four sides. Example: border "1px solid
    // red" gives four widths of 1px, border-style solid and border-color red.
    for (const std::string& w : SplitWords(value)) {
      if (IsBorderStyleWord(w)) {
        out.emplace_back(prop + "-style", w);
      } else if (IsColorWord(w)) {
        out.emplace_back("border-color", w);
      } else if (prop == "border") {
        for (const char* side : {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"})
          out.emplace_back(side, w);
      } else {
        out.emplace_back(prop + "-width", w);
      }
    }
  } else if (prop == "font") {
    std::vector<size_t> starts;
    const std::vector<std::string> words = SplitWords(value, &starts);
    // Only the first six words are looked at. A word starting with '/', as in "12px /1.5", is the
    // line height; normal counts as a weight, and 100 to 900 match as a digit followed by "00".
    for (size_t i = 0; i < words.size() && i < 6; ++i) {
      const std::string& w = words[i];
      if (w[0] == '/') {
        out.emplace_back("line-height", w.substr(1));
      } else if (w == "italic" || w == "oblique") {
        out.emplace_back("font-style", w);
      } else if (w == "normal" || w == "bolder" || w == "lighter" || w == "bold" ||
                 (w.size() == 3 && w[0] >= '1' && w[0] <= '9' && w[1] == '0' && w[2] == '0')) {
        out.emplace_back("font-weight", w);
      } else if (w == "small-caps") {
        out.emplace_back("font-variant", w);
      } else if ((w[0] >= '0' && w[0] <= '9') || w[0] == '.' || w == "larger" || w == "smaller" ||
                 w == "xx-small" || w == "x-small" || w == "small" || w == "medium" || w == "large" ||
                 w == "x-large" || w == "xx-large") {
        // "12px/1.5" is a size and a line height.
        const size_t slash = w.find('/');
        out.emplace_back("font-size", w.substr(0, slash));
        if (slash != std::string::npos) out.emplace_back("line-height", w.substr(slash + 1));
      } else {
        // The family runs from its first word to the end of the value.
        out.emplace_back("font-family", Trim(value.substr(starts[i])));
        break;
      }
    }
  } else if (prop == "background") {
    // Unrecognised words are joined in order, with single spaces, into one background-position;
    // none is dropped.
    std::string position;
    for (const std::string& w : SplitWords(value)) {
      if (w.find("url(") == 0) out.emplace_back("background-image", w);
      else if (w == "none") continue;
      else if (w == "repeat" || w == "repeat-x" || w == "repeat-y" || w == "no-repeat")
        out.emplace_back("background-repeat", w);
      else if (w == "fixed" || w == "scroll") out.emplace_back("background-attachment", w);
      else if (IsColorWord(w)) out.emplace_back("background-color", w);
      else position += (position.empty() ? "" : " ") + w;
    }
    if (!position.empty()) out.emplace_back("background-position", position);
  } else if (prop == "list-style") {
    for (const std::string& w : SplitWords(value)) {
      if (w.find("url(") == 0) out.emplace_back("list-style-image", w);
      else out.emplace_back("list-style-type", w);
    }
  } else {
    out.emplace_back(prop, value);
  }
}

namespace {

// "url(" values against the sheet's base.
std::string ExpandUrl(const std::string& value, const std::string& base) {
  // Only the first "url(" counts, and only "url(path)" is returned: text before it or after its
  // ')' is not kept. An empty base returns the value unchanged.
  const size_t p = value.find("url(");
  if (p == std::string::npos || base.empty()) return value;
  size_t e = value.find(')', p);
  if (e == std::string::npos) e = value.size();
  std::string path = CleanValue(value.substr(p + 4, e - p - 4));
  // A base without "://" is a file path: the path is converted and, unless it has a drive letter
  // or starts with two backslashes, appended to base by plain concatenation with no separator
  // added. Otherwise a relative path is combined with the base URL.
  if (base.find("://") == std::string::npos) {
    path = UrlToFilePath(path);
    const bool absolute = (path.size() >= 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
    if (!absolute) path = base + path;
  } else if (!IsFullURL(path)) {
    path = CombineURL(base, path);
  }
  return "url(" + path + ")";
}

class TSheetParser {
public:
  TSheetParser(TStyleList& styles, IStyleReader& reader, char& ch, const std::string& base)
      : styles_(styles), reader_(reader), ch_(ch), base_(base) {}

  void Run() {
    SkipComments();
    // A sheet wrapped in an HTML comment reads as if the marks were absent.
    for (;;) {
      if (IsBlank(ch_) || ch_ == '!' || ch_ == '-' || ch_ == '>') {
        Get();
      } else if (ch_ == '<' && Peek() == '!') {
        Get();
        Get();
      } else {
        break;
      }
    }
    // The sheet ends at a tag; "<!" (comment marks) is skipped as a stray.
    while (ch_ != EofChar && !(ch_ == '<' && Peek() != '!')) {
      if (ch_ == '@') {
        SkipAtRule();
      } else if (IsBlank(ch_) || ch_ == '-' || ch_ == '>' || ch_ == '}' || ch_ == ';' || ch_ == '!') {
        Get();  // between rules, strays included: every turn consumes
      } else if (ch_ == '<' && Peek() == '!') {
        Get();
      } else {
        Rule();
      }
    }
  }

private:
  char Raw() {
    const char c = reader_.ReadStyleChar();
    return c == '\r' ? ' ' : c;
  }

  char Peek() { return reader_.PeekStyleChar(); }

  // The next character with comments skipped; a comment ends at "*/", a
  // "<" or the end of input.
  void Get() {
    ch_ = Raw();
    SkipComments();
  }

  void SkipComments() {
    while (ch_ == '/' && Peek() == '*') {
      Raw();
      char prev = 0;
      for (;;) {
        const char c = Raw();
        if (c == EofChar || c == '<') {
          ch_ = c;
          return;
        }
        if (prev == '*' && c == '/') break;
        prev = c;
      }
      ch_ = Raw();
    }
  }

  // Ends after a ';' outside braces, or after the '}' closing its outermost '{'. Example: "@media
  // print { a { color: red } }" takes depth 1, 2, 1, 0 and returns after the last '}'. Stops
  // without consuming at '<' or end of input.
  void SkipAtRule() {
    int depth = 0;
    while (ch_ != EofChar && ch_ != '<') {
      if (ch_ == ';' && depth == 0) {
        Get();
        return;
      }
      if (ch_ == '{') ++depth;
      if (ch_ == '}' && --depth <= 0) {
        Get();
        return;
      }
      Get();
    }
  }

  void Rule() {
    std::string selectors;
    while (ch_ != '{' && ch_ != EofChar && ch_ != '<') {
      if (selectors.size() < 4096) selectors += ch_;
      Get();
    }
    if (ch_ != '{') return;
    Get();
    // Every rule with a block counts. Past MaxRulesPerSheet the block is still read, so parsing
    // stays in step, but with no selectors its declarations go nowhere.
    const bool keep = ++styles_.RuleCount <= MaxRulesPerSheet;
    // The selector list: comma-separated, lower-cased and trimmed.
    std::vector<std::string> simple;
    std::vector<int32_t> serials;
    if (keep) {
      size_t p = 0;
      int taken = 0;
      // p <= size reads the piece after the last comma, or the whole list when there is no comma;
      // p = e + 1 then passes the end. Only non-empty selectors count toward MaxSelectorsPerRule.
      while (p <= selectors.size() && taken < MaxSelectorsPerRule) {
        size_t e = selectors.find(',', p);
        if (e == std::string::npos) e = selectors.size();
        std::string s = LowerCase(Trim(std::string_view(selectors).substr(p, e - p)));
        for (char& c : s)
          if (IsBlank(c)) c = ' ';
        if (!s.empty()) {
          ++taken;
          // A space or '>' marks a descendant or child selector, which is registered as a rule of
          // its own and addressed by its serial.
          if (s.find_first_of(" >") != std::string::npos) {
            // A selector repeated in the list is the rule already taken.
            const int32_t serial = styles_.AddDescendantRule(s);
            if (serial > 0 && std::find(serials.begin(), serials.end(), serial) == serials.end())
              serials.push_back(serial);
          } else {
            simple.push_back(s);
          }
        }
        p = e + 1;
      }
    }
    Block(simple, serials);
  }

  // Reads declarations up to the closing '}', which is consumed; at '<' or end of input it returns
  // without consuming. Both ':' and '=' separate name and value.
  void Block(const std::vector<std::string>& simple, const std::vector<int32_t>& serials) {
    std::vector<std::pair<std::string, std::string>> decls;
    for (;;) {
      while (IsBlank(ch_) || ch_ == ';') Get();
      if (ch_ == '}') {
        Get();
        return;
      }
      if (ch_ == EofChar || ch_ == '<') return;
      std::string name;
      while (IsNameChar(ch_)) {
        if (name.size() < 64) name += ch_;
        Get();
      }
      while (IsBlank(ch_)) Get();
      if (name.empty() || (ch_ != ':' && ch_ != '=')) {
        // No declaration here: skip to its end.
        while (ch_ != ';' && ch_ != '}' && ch_ != EofChar && ch_ != '<') Get();
        continue;
      }
      Get();
      std::string value;
      while (ch_ != ';' && ch_ != '}' && ch_ != EofChar && ch_ != '<') {
        if (value.size() < static_cast<size_t>(MaxDeclarationValueLength)) value += ch_;
        Get();
      }
      name = LowerCase(Trim(name));
      value = CleanValue(LowerCase(value));
      ExpandShorthand(name, value, decls);
      // Each longhand, with any url( made absolute against base_, goes to every simple selector
      // and every descendant serial of the rule.
      for (auto& [prop, val] : decls) {
        if (val.find("url(") != std::string::npos) val = ExpandUrl(val, base_);
        for (const std::string& s : simple) styles_.AddDeclaration(s, prop, val);
        for (int32_t serial : serials) styles_.AddDeclarationTo(serial, prop, val);
      }
    }
  }

  TStyleList& styles_;
  IStyleReader& reader_;
  char& ch_;
  const std::string& base_;
};

}  // namespace

void ParseStyleSheet(TStyleList& styles, IStyleReader& reader, char& ch, const std::string& baseUrl) {
  if (ch == '\r') ch = ' ';
  TSheetParser(styles, reader, ch, baseUrl).Run();
}

void ParseStyleSheetText(TStyleList& styles, const std::string& text, const std::string& baseUrl) {
  TStringStyleReader reader(text);
  char ch = reader.ReadStyleChar();
  // A "<" inside an external sheet is not an end tag: read past it.
  for (;;) {
    ParseStyleSheet(styles, reader, ch, baseUrl);
    if (ch == EofChar) break;
    ch = reader.ReadStyleChar();
  }
}

void ParseStyleAttribute(TProperties& props, const std::string& textIn) {
  const std::string text = LowerCase(textIn);
  std::vector<std::pair<std::string, std::string>> decls;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && !IsNameChar(text[p])) ++p;
    const size_t b = p;
    while (p < text.size() && IsNameChar(text[p])) ++p;
    const std::string name = text.substr(b, p - b);
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (name.empty()) break;
    if (p >= text.size() || (text[p] != ':' && text[p] != '=')) {
      const size_t semi = text.find(';', p);
      p = semi == std::string::npos ? text.size() : semi + 1;
      continue;
    }
    ++p;
    // The value runs to the next ';' and is cut to MaxDeclarationValueLength characters; p stays
    // at the ';' for the next turn to skip. url( values are not expanded here.
    size_t e = text.find(';', p);
    if (e == std::string::npos) e = text.size();
    const std::string value = CleanValue(text.substr(p, std::min<size_t>(e - p, MaxDeclarationValueLength)));
    p = e;
    ExpandShorthand(name, value, decls);
    for (const auto& [prop, val] : decls) SetDeclaration(props, prop, val);
  }
}

}  // namespace sievra
