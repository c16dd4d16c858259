#include "core/MIME.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "rtl/Messages.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

using Lines = std::vector<std::string>;

inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void TrimTrailingBlanks(Lines& lines) {
  for (auto& l : lines) {
    size_t n = l.size();
    while (n > 0 && IsBlank(l[n - 1])) --n;
    if (n != l.size()) l.resize(n);
  }
}

// The lines as one stream, joined by line feeds.
std::string JoinWithLineFeeds(const Lines& lines) {
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string s;
  s.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

// "Name:" (printable characters without blanks, optional blanks before the
// colon) starts a header line.
bool LooksLikeHeaderLine(const std::string& l) {
  size_t k = 0;
  while (k < l.size() && l[k] > ' ' && l[k] < 127 && l[k] != ':') ++k;
  if (k == 0) return false;
  while (k < l.size() && IsBlank(l[k])) ++k;
  return k < l.size() && l[k] == ':';
}

// Moves the header lines at the top of src[i, end) into Headers and returns
// where the body begins. The headers end at the first empty line (dropped)
// or at the first line that is no header line (kept for the body), so a
// part that lacks its headers does not lose its text.
size_t ReadHeaderBlock(Lines& src, size_t i, size_t end, THeaders& headers) {
  bool any = false;
  while (i < end) {
    std::string& l = src[i];
    if (l.empty()) return i + 1;
    if (IsBlank(l[0]) ? !any : !LooksLikeHeaderLine(l)) break;
    headers.Items().push_back(std::move(l));
    any = true;
    ++i;
  }
  return i;
}

// A parameter of a header value ("boundary" of a Content-Type), quotes
// removed; empty when absent.
std::string HeaderParameter(std::string_view value, std::string_view name) {
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && IsBlank(value[i])) ++i;
    size_t eq = i;
    while (eq < value.size() && value[eq] != '=' && value[eq] != ';') ++eq;
    if (eq >= value.size() || value[eq] == ';') {
      i = eq < value.size() ? eq : std::string_view::npos;
      continue;
    }
    bool match = SameText(Trim(value.substr(i, eq - i)), name);
    size_t v = eq + 1;
    while (v < value.size() && IsBlank(value[v])) ++v;
    std::string result;
    size_t next;
    if (v < value.size() && value[v] == '"') {
      size_t k = v + 1;
      for (; k < value.size() && value[k] != '"'; ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        result += value[k];
      }
      next = value.find(';', k);
    } else {
      next = value.find(';', v);
      result = Trim(value.substr(v, next == std::string_view::npos ? std::string_view::npos : next - v));
    }
    if (match) return result;
    i = next;
  }
  return {};
}

// ---- HTML ----

// Latin-1 names for 192..255 (215 and 247 have none here).
const char* const kLatin1Names[64] = {
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   nullptr,
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   nullptr,
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Unicode code points of the Windows-1252 bytes 0x80..0x9F (0 = unused).
const unsigned short kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int kEntityUnknown = -1;
constexpr int kEntityNothing = 0;
constexpr int kEntityBlank = 256;

int CodePointToByte(uint32_t v) {
  if (v == 9 || v == 10 || v == 13 || v == 32 || v == 160) return kEntityBlank;
  if (v < 32 || v == 127) return kEntityNothing;
  if (v < 256) return static_cast<int>(v);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == v) return 0x80 + i;
  return kEntityNothing;  // not in the code page
}

// The byte an entity name stands for, kEntityBlank, kEntityNothing, or
// kEntityUnknown.
int ResolveEntity(std::string_view name) {
  if (name[0] == '#') {
    size_t i = 1;
    int base = 10;
    if (i < name.size() && (name[i] == 'x' || name[i] == 'X')) {
      base = 16;
      ++i;
    }
    if (i >= name.size()) return kEntityUnknown;
    uint32_t v = 0;
    for (; i < name.size(); ++i) {
      int d = base == 16 ? HexValue(name[i]) : (IsDigit(name[i]) ? name[i] - '0' : -1);
      if (d < 0) return kEntityUnknown;
      if (v < 0x110000) v = v * base + static_cast<uint32_t>(d);
    }
    return CodePointToByte(v);
  }
  if (name == "amp") return '&';
  if (name == "copy") return 169;
  if (name == "nbsp") return kEntityBlank;
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  for (int i = 0; i < 64; ++i)
    if (kLatin1Names[i] && name == kLatin1Names[i]) return 192 + i;
  return kEntityUnknown;
}

enum TTagAction { taDrop, taWordBreak, taLineBreak, taParagraph, taHead, taStyle, taScript, taImage };

struct TTagEntry {
  const char* name;
  TTagAction action;
};

const TTagEntry kTags[] = {
    {"BR", taLineBreak},     {"CENTER", taLineBreak}, {"DIV", taLineBreak},    {"/DIV", taLineBreak},
    {"/LI", taLineBreak},    {"TR", taLineBreak},     {"/TR", taLineBreak},    {"P", taParagraph},
    {"OL", taParagraph},     {"UL", taParagraph},     {"/OL", taParagraph},    {"/UL", taParagraph},
    {"TABLE", taParagraph},  {"/TABLE", taParagraph}, {"/TD", taWordBreak},    {"HEAD", taHead},
    {"STYLE", taStyle},      {"SCRIPT", taScript},    {"IMG", taImage},
    // Block elements: their text must not run into the next word.
    {"/P", taWordBreak},     {"LI", taWordBreak},     {"TD", taWordBreak},     {"TH", taWordBreak},
    {"/TH", taWordBreak},    {"HR", taWordBreak},     {"/CENTER", taWordBreak}, {"BODY", taWordBreak},
    {"/BODY", taWordBreak},  {"TITLE", taWordBreak},  {"/TITLE", taWordBreak}, {"BLOCKQUOTE", taWordBreak},
    {"/BLOCKQUOTE", taWordBreak}, {"PRE", taWordBreak}, {"/PRE", taWordBreak}, {"DT", taWordBreak},
    {"DD", taWordBreak},     {"H1", taWordBreak},     {"H2", taWordBreak},     {"H3", taWordBreak},
    {"H4", taWordBreak},     {"H5", taWordBreak},     {"H6", taWordBreak},     {"/H1", taWordBreak},
    {"/H2", taWordBreak},    {"/H3", taWordBreak},    {"/H4", taWordBreak},    {"/H5", taWordBreak},
    {"/H6", taWordBreak},
};

// The tags we act on, by their names packed into two words (at most 16
// characters, zero-padded), in an open-addressed table of 128 slots.
struct TTagTable {
  struct Slot {
    uint64_t lo = 0, hi = 0;
    size_t size = 0;  // 0: free
    TTagAction action = taDrop;
  };
  std::array<Slot, 128> slots{};

  static bool Pack(std::string_view name, uint64_t& lo, uint64_t& hi) {
    if (name.empty() || name.size() > 16) return false;
    char b[16] = {};
    std::memcpy(b, name.data(), name.size());
    std::memcpy(&lo, b, 8);
    std::memcpy(&hi, b + 8, 8);
    return true;
  }
  static size_t Home(uint64_t lo, uint64_t hi) {
    return static_cast<size_t>(((lo ^ (hi * 0x2545F4914F6CDD1Dull)) * 0x9E3779B97F4A7C15ull) >> 57);
  }

  TTagTable() {
    for (const auto& t : kTags) {
      uint64_t lo = 0, hi = 0;
      const std::string_view name(t.name);
      Pack(name, lo, hi);
      size_t at = Home(lo, hi);
      while (slots[at].size) at = (at + 1) % slots.size();
      slots[at] = {lo, hi, name.size(), t.action};
    }
  }

  TTagAction Find(std::string_view name) const {
    uint64_t lo = 0, hi = 0;
    if (!Pack(name, lo, hi)) return taDrop;
    for (size_t at = Home(lo, hi);; at = (at + 1) % slots.size()) {
      const Slot& s = slots[at];
      if (!s.size) return taDrop;
      if (s.lo == lo && s.hi == hi && s.size == name.size()) return s.action;
    }
  }
};

TTagAction TagAction(std::string_view name) {
  static const TTagTable table;
  return table.Find(name);
}

// The name of a tag: "/" kept, upper case, at most 12 characters (longer
// names are no tag we act on and read as "?").
struct TTagName {
  char text[16];
  size_t size = 0;
  std::string_view View() const { return std::string_view(text, size); }
};

// Reads the name of the tag at s[i] == '<'; false when the "<" starts no tag
// ("a < b"). End is the position after the name.
bool ReadTagName(const std::string& s, size_t i, TTagName& name, size_t& end) {
  size_t j = i + 1;
  name.size = 0;
  if (j < s.size() && s[j] == '/') {
    name.text[name.size++] = '/';
    ++j;
  }
  if (j >= s.size() || !IsAlpha(s[j])) return false;
  size_t k = j;
  while (k < s.size() && IsAlnum(s[k])) ++k;
  if (k - j <= 12) {
    for (size_t m = j; m < k; ++m) name.text[name.size++] = UpCase(s[m]);
  } else {
    name.text[0] = '?';
    name.size = 1;
  }
  end = k;
  return true;
}

// Position after the first tag at or after From named A or B; npos when
// there is none.
size_t FindClosingTag(const std::string& s, size_t from, std::string_view a, std::string_view b) {
  TTagName name;
  for (size_t p = s.find('<', from); p != std::string::npos; p = s.find('<', p + 1)) {
    size_t e;
    if (!ReadTagName(s, p, name, e)) continue;
    if (name.View() == a || (!b.empty() && name.View() == b)) {
      size_t gt = s.find('>', e);
      return gt == std::string::npos ? s.size() : gt + 1;
    }
  }
  return std::string::npos;
}

class THtmlConverter {
public:
  explicit THtmlConverter(std::string text) : s_(std::move(text)) {}

  void Run(Lines& out) {
    const size_t n = s_.size();
    size_t i = 0;
    TTagName name;
    while (i < n) {
      char c = s_[i];
      if (static_cast<unsigned char>(c) <= ' ') {
        FlushWord();
        ++i;
        continue;
      }
      if (c == '<') {
        if (i + 1 < n && s_[i + 1] == '!') {
          i = SkipDeclaration(i);
          continue;
        }
        if (i + 1 < n && s_[i + 1] == '?') {
          i = AfterGt(i + 1);
          continue;
        }
        // "</" and no letter is no end tag: browsers read a bogus comment
        // up to the next ">" ("</>" is dropped whole).
        if (i + 2 < n && s_[i + 1] == '/' && !IsAlpha(s_[i + 2])) {
          i = AfterGt(i + 2);
          continue;
        }
        size_t e;
        if (ReadTagName(s_, i, name, e)) {
          i = Tag(name.View(), AfterGt(e));
          continue;
        }
      } else if (c == '&') {
        i = Entity(i);
        continue;
      }
      size_t j = i + 1;
      for (;; ++j) {
        while (j < n && !kStops[static_cast<unsigned char>(s_[j])]) ++j;
        if (j == n || s_[j] != '<' || StartsMarkup(j)) break;
      }
      line_.append(s_, i, j - i);
      i = j;
    }
    EndLine();
    out.swap(out_);
  }

private:
  // Bytes that end a run of word characters: blanks and controls, "&"
  // and "<" (which may start markup).
  static constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c <= ' '; ++c) t[static_cast<size_t>(c)] = true;
    t['&'] = t['<'] = true;
    return t;
  }();
  std::string s_;
  Lines out_;
  // The line so far; the word being read is its tail from wordStart_ on.
  std::string line_;
  size_t wordStart_ = 0;
  // Set once a search for an end found none: later searches would not find
  // one either, so hostile input cannot make them quadratic.
  bool noCommentEnd_ = false, noHeadEnd_ = false, noStyleEnd_ = false, noScriptEnd_ = false;

  // "<" followed by a letter, "/", "!" or "?" starts markup; "a < b" is text.
  bool StartsMarkup(size_t i) const {
    if (i + 1 >= s_.size()) return false;
    char c = s_[i + 1];
    return IsAlpha(c) || c == '/' || c == '!' || c == '?';
  }

  size_t AfterGt(size_t from) const {
    size_t gt = s_.find('>', from);
    return gt == std::string::npos ? s_.size() : gt + 1;
  }

  void FlushWord() {
    if (line_.size() == wordStart_) return;
    line_ += ' ';
    wordStart_ = line_.size();
  }

  void EndLine() {
    FlushWord();
    std::string t = Trim(line_);
    if (!t.empty()) out_.push_back(std::move(t));
    line_.clear();
    wordStart_ = 0;
  }

  // "<!-- ... -->" and "<!DOCTYPE ...>". A comment without its end ends at
  // the next ">", so it cannot hide the rest of the text.
  size_t SkipDeclaration(size_t i) {
    if (s_.compare(i, 4, "<!--") == 0 && !noCommentEnd_) {
      size_t e = s_.find("-->", i + 4);
      if (e != std::string::npos) return e + 3;
      noCommentEnd_ = true;
    }
    return AfterGt(i + 2);
  }

  // Skips to the end of an element whose content is not text; without an
  // end the element's start tag is only dropped.
  size_t SkipTo(size_t after, bool& missing, std::string_view a, std::string_view b) {
    if (missing) return after;
    size_t e = FindClosingTag(s_, after, a, b);
    if (e == std::string::npos) {
      missing = true;
      return after;
    }
    return e;
  }

  size_t Tag(std::string_view name, size_t after) {
    switch (TagAction(name)) {
      case taDrop: break;
      case taWordBreak: FlushWord(); break;
      case taLineBreak: EndLine(); break;
      case taParagraph:
        EndLine();
        out_.emplace_back();
        break;
      case taHead: return SkipTo(after, noHeadEnd_, "/HEAD", "BODY");
      case taStyle: return SkipTo(after, noStyleEnd_, "/STYLE", {});
      case taScript: return SkipTo(after, noScriptEnd_, "/SCRIPT", {});
      case taImage:
        EndLine();
        line_ = LoadStr(sImageLabel);
        wordStart_ = line_.size();
        break;
    }
    return after;
  }

  // "&name;" or "&#nn;": a known entity gives its character; an unknown one
  // ended by ";" gives nothing, and one without ";" stays as written ("AT&T").
  size_t Entity(size_t i) {
    const size_t n = s_.size();
    size_t j = i + 1, k = j;
    while (k < n && k - j < 32 && (IsAlnum(s_[k]) || s_[k] == '#')) ++k;
    if (k == j || (k < n && k - j >= 32)) {
      line_ += '&';
      return j;
    }
    bool semi = k < n && s_[k] == ';';
    int code = ResolveEntity(std::string_view(s_).substr(j, k - j));
    if (code == kEntityUnknown && !semi) {
      line_.append(s_, i, k - i);
      return k;
    }
    if (code == kEntityBlank) FlushWord();
    else if (code > 0) line_ += static_cast<char>(code);
    return semi ? k + 1 : k;
  }
};

// ---- rich and enriched text ----

void ConvertRichText(const std::string& s, bool enriched, Lines& out) {
  const size_t n = s.size();
  std::string line;
  size_t i = 0;
  while (i < n) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      int ends = 0;
      while (i < n && (s[i] == '\r' || s[i] == '\n')) {
        i += (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
        ++ends;
      }
      // A single line end is a blank; in enriched text each further one is
      // a line break.
      if (!enriched || ends == 1) {
        line += ' ';
      } else {
        for (int m = 1; m < ends; ++m) {
          out.push_back(std::move(line));
          line.clear();
        }
      }
      continue;
    }
    if (c == '\t') {
      line += "    ";
      ++i;
      continue;
    }
    if (c == '<') {
      if (enriched && i + 1 < n && s[i + 1] == '<') {
        line += '<';
        i += 2;
        continue;
      }
      // Commands are at most 60 characters; a "<" without a near ">" is text.
      const void* hit = std::memchr(s.data() + i + 1, '>', std::min<size_t>(62, n - i - 1));
      size_t gt = hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : std::string::npos;
      if (gt == std::string::npos) {
        line += '<';
        ++i;
        continue;
      }
      std::string cmd = UpperCase(Trim(std::string_view(s).substr(i + 1, gt - i - 1)));
      i = gt + 1;
      std::string_view skipEnd;
      if (cmd == "NL" || cmd == "NP" || cmd == "/PARAGRAPH") {
        out.push_back(std::move(line));
        line.clear();
      } else if (cmd == "LT") {
        line += '<';
      } else if (cmd == "COMMENT") {
        skipEnd = "</COMMENT>";
      } else if (enriched && cmd == "PARAM") {
        skipEnd = "</PARAM>";
      }
      if (!skipEnd.empty()) {
        size_t p = FastPosNoCase(skipEnd, s, i + 1);
        i = p == 0 ? n : p - 1 + skipEnd.size();
      }
      continue;
    }
    size_t j = i + 1;
    while (j < n && s[j] != '<' && s[j] != '\r' && s[j] != '\n' && s[j] != '\t') ++j;
    line.append(s, i, j - i);
    i = j;
  }
  if (!line.empty()) out.push_back(std::move(line));
}

bool IsAllBlanks(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

}  // namespace

// ---- free routines ----

void DecodeQuotedPrintable(TStringList& list) {
  Lines& lines = list.Items();
  size_t out = 0;
  std::string cur;
  bool pending = false;  // cur holds a line ended by a soft line break
  for (size_t in = 0; in < lines.size(); ++in) {
    std::string& l = lines[in];
    if (!pending && std::memchr(l.data(), '=', l.size()) == nullptr) {
      if (out != in) lines[out] = std::move(l);
      ++out;
      continue;
    }
    const size_t n = l.size();
    bool soft = false;
    for (size_t i = 0; i < n; ++i) {
      // The run up to the next "=" is copied as it is.
      const void* eq = std::memchr(l.data() + i, '=', n - i);
      const size_t at = eq ? static_cast<size_t>(static_cast<const char*>(eq) - l.data()) : n;
      cur.append(l, i, at - i);
      i = at;
      if (i == n) break;
      if (i + 1 == n) {
        soft = true;
        break;
      }
      int h = i + 2 < n ? HexValue(l[i + 1]) : -1;
      int lo = h >= 0 ? HexValue(l[i + 2]) : -1;
      if (lo >= 0) {
        cur += static_cast<char>(h * 16 + lo);
        i += 2;
      } else {
        cur += '=';
      }
    }
    if (soft) {
      pending = true;
      continue;
    }
    // lines[out] (out <= in) has been read already: reuse its buffer.
    lines[out].swap(cur);
    cur.clear();
    ++out;
    pending = false;
  }
  if (pending && !cur.empty()) {
    lines[out].swap(cur);
    ++out;
  }
  lines.resize(out);
}

void HtmlToText(TStringList& lines) {
  THtmlConverter conv(JoinWithLineFeeds(lines.Items()));
  conv.Run(lines.Items());
}

void RichTextToText(TStringList& lines, bool enriched) {
  std::string s = JoinWithLineFeeds(lines.Items());
  Lines out;
  ConvertRichText(s, enriched, out);
  lines.Items().swap(out);
}

std::string DecodeEncodedWords(std::string_view v, const TBase64& base64) {
  std::string out;
  out.reserve(v.size());
  size_t pos = 0;
  size_t lastWordEnd = std::string_view::npos;
  // Adjacent UTF-8 words are converted together: a sender may split one
  // character across two of them.
  size_t utf8Run = std::string::npos;
  auto convertRun = [&] {
    if (utf8Run == std::string::npos) return;
    out.replace(utf8Run, std::string::npos, Utf8ToAnsi(std::string_view(out).substr(utf8Run)));
    utf8Run = std::string::npos;
  };
  while (pos < v.size()) {
    size_t p = v.find("=?", pos);
    if (p == std::string_view::npos) break;
    // "=?" charset "?" B|Q "?" text "?="
    size_t q = p + 2;
    while (q < v.size() && q - p < 64 && v[q] != '?' && static_cast<unsigned char>(v[q]) > ' ') ++q;
    bool ok = q > p + 2 && q + 2 < v.size() && v[q] == '?' && v[q + 2] == '?';
    char enc = ok ? UpCase(v[q + 1]) : 0;
    size_t t = q + 3, e = std::string_view::npos;
    if (enc == 'B' || enc == 'Q') {
      e = v.find('?', t);
      if (e == std::string_view::npos || e + 1 >= v.size() || v[e + 1] != '=') e = std::string_view::npos;
    }
    if (e == std::string_view::npos) {
      // Not an encoded word: keep "=?" and look for the next one.
      convertRun();
      out.append(v.substr(pos, p + 2 - pos));
      pos = p + 2;
      continue;
    }
    std::string_view between = v.substr(pos, p - pos);
    // Blanks between two adjacent encoded words are not part of the text.
    const bool adjacent = lastWordEnd == pos && IsAllBlanks(between);
    const bool utf8 = IsUtf8Charset(v.substr(p + 2, q - p - 2));
    if (!adjacent || !utf8) convertRun();
    if (!adjacent) out.append(between);
    std::string_view text = v.substr(t, e - t);
    size_t start = out.size();
    if (enc == 'B') {
      out += base64.DecodeString(text);
    } else {
      for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int h, lo;
        if (c == '_') {
          out += ' ';
        } else if (c == '=' && i + 2 < text.size() && (h = HexValue(text[i + 1])) >= 0 &&
                   (lo = HexValue(text[i + 2])) >= 0) {
          out += static_cast<char>(h * 16 + lo);
          i += 2;
        } else {
          out += c;
        }
      }
    }
    // (No byte of a multi-byte UTF-8 character is one of these.)
    for (size_t i = start; i < out.size(); ++i)
      if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0') out[i] = ' ';
    if (utf8 && utf8Run == std::string::npos) utf8Run = start;
    pos = e + 2;
    lastWordEnd = pos;
  }
  convertRun();
  if (pos < v.size()) out.append(v.substr(pos));
  return out;
}

void SplitMessageText(std::string_view text, THeaders& headers, TStringList& body) {
  headers.Clear();
  body.Clear();
  TStringList all;
  all.SetText(text);
  Lines& src = all.Items();
  size_t i = 0;
  if (!src.empty() && StartsStr("From ", src[0])) i = 1;
  size_t b = ReadHeaderBlock(src, i, src.size(), headers);
  src.erase(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(b));
  body.Items().swap(src);
  UnfoldHeaderLines(headers.Lines());
}

// ---- TDeMIME ----

void TDeMIME::ReadType(const THeaders& headers, std::string& contentType, std::string& major, std::string& subtype,
                       std::string& encoding) {
  contentType = headers.ValueOfKind(hkContentType);
  major = "TEXT";
  subtype = "PLAIN";
  {
    std::string_view type(contentType);
    type = type.substr(0, type.find(';'));
    std::string u = UpperCase(Trim(type));
    size_t slash = u.find('/');
    if (slash != std::string::npos && slash > 0) {
      major = Trim(std::string_view(u).substr(0, slash));
      std::string_view rest = std::string_view(u).substr(slash + 1);
      subtype = std::string(rest.substr(0, rest.find_first_of(" \t")));
    }
  }
  std::string v = Trim(headers.ValueOfKind(hkContentTransferEncoding));
  encoding = UpperCase(std::string_view(v).substr(0, v.find_first_of("; \t")));
  if (encoding != "8BIT" && encoding != "BINARY" && encoding != "QUOTED-PRINTABLE" && encoding != "BASE64")
    encoding = "7BIT";
}

bool TDeMIME::OnlyTrimsLines(const THeaders& headers) const {
  if (depth_ != 0) return false;
  std::string contentType, major, subtype, encoding;
  ReadType(headers, contentType, major, subtype, encoding);
  return major == "TEXT" && encoding != "BASE64" && encoding != "QUOTED-PRINTABLE" && subtype != "HTML" &&
         subtype != "RICHTEXT" && subtype != "ENRICHED" && !IsUtf8Charset(HeaderParameter(contentType, "charset"));
}

bool TDeMIME::IsMime(const THeaders& headers) {
  return headers.Exists("Content-Type") || headers.Exists("MIME-Version");
}

bool TDeMIME::Decode(const THeaders& headers, TStringList& lines) {
  if (depth_ == 0) {
    IsHtml = false;
    HtmlCharset.clear();
  }
  if (depth_ >= MaxDepth) return false;
  struct TDepth {
    int& d;
    explicit TDepth(int& v) : d(v) { ++d; }
    ~TDepth() { --d; }
  } depth(depth_);

  TrimTrailingBlanks(lines.Items());

  std::string contentType, major, subtype, encoding;
  ReadType(headers, contentType, major, subtype, encoding);

  if (major == "TEXT") {
    DecodeText(subtype, encoding, lines);
    if (subtype == "HTML") HtmlCharset = Trim(HeaderParameter(contentType, "charset"));
    // Plain text in UTF-8 is read in the program's code page (HTML names
    // its own charset to the viewer).
    if (subtype != "HTML" && IsUtf8Charset(HeaderParameter(contentType, "charset")))
      for (auto& l : lines.Items()) l = Utf8ToAnsi(l);
    return true;
  }
  if (major == "MULTIPART") {
    // Without a usable boundary the body is read as plain text.
    std::string boundary = HeaderParameter(contentType, "boundary");
    if (!boundary.empty()) DecodeMultipart(subtype, boundary, encoding, lines);
    else DecodeText("PLAIN", encoding, lines);
    return true;
  }
  if (major == "MESSAGE") {
    if (subtype != "RFC822") return false;
    if (encoding == "BASE64") {
      std::string joined;
      for (const auto& l : lines) joined += l;
      lines.SetText(Base64.DecodeString(joined));
    } else if (encoding == "QUOTED-PRINTABLE") {
      DecodeQuotedPrintable(lines);
    }
    DecodeEnclosed(lines);
    return true;
  }
  TMsgId label = sUnknownPartLabel;
  if (major == "APPLICATION") label = sAttachmentLabel;
  else if (major == "IMAGE") label = sImageLabel;
  else if (major == "AUDIO") label = sAudioLabel;
  else if (major == "VIDEO") label = sVideoLabel;
  std::string text = LoadStr(label);
  if (text.empty()) text = LoadStr(sUnknownPartLabel);
  lines.Clear();
  lines.Add(std::move(text));
  return true;
}

// The transfer encoding goes first, so that the HTML conversion and the
// filters see the real characters, not soft line breaks and "=3D" codes.
void TDeMIME::DecodeText(const std::string& subtype, const std::string& encoding, TStringList& lines) {
  if (encoding == "BASE64") {
    size_t total = 0;
    for (const auto& l : lines) total += l.size();
    std::string joined;
    joined.reserve(total);
    for (const auto& l : lines) joined += l;
    std::string decoded = Base64.DecodeString(joined);
    lines.Clear();
    lines.Add(std::move(decoded));
  } else if (encoding == "QUOTED-PRINTABLE") {
    DecodeQuotedPrintable(lines);
  }
  if (subtype == "HTML") {
    IsHtml = true;
    if (ConvertHtml) HtmlToText(lines);
  } else if (subtype == "RICHTEXT") {
    RichTextToText(lines, false);
  } else if (subtype == "ENRICHED") {
    RichTextToText(lines, true);
  }
}

void TDeMIME::DecodeMultipart(const std::string& subtype, const std::string& boundary,
                              const std::string& encoding, TStringList& list) {
  Lines& src = list.Items();
  const std::string delimiter = "--" + boundary;
  const size_t n = src.size();
  // A delimiter line is "--" boundary, alone or followed by "--" (the last).
  auto delimiterAt = [&](size_t k, bool& last) {
    const std::string& l = src[k];
    if (l.size() < delimiter.size() || l.compare(0, delimiter.size(), delimiter) != 0) return false;
    std::string_view rest = std::string_view(l).substr(delimiter.size());
    last = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
    return last || IsAllBlanks(rest);
  };
  bool last = false;
  size_t first = 0;
  while (first < n && !delimiterAt(first, last)) ++first;
  if (first == n) {
    // No delimiter at all: dropping everything would hide the text.
    DecodeText("PLAIN", encoding, list);
    return;
  }
  const bool alternative = subtype == "ALTERNATIVE";
  if (!alternative && subtype != "MIXED" && subtype != "PARALLEL" && subtype != "RELATED" && subtype != "REPORT") {
    src.erase(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(first));
    return;
  }
  Lines result;
  size_t i = first + 1;
  for (int parts = 0; !last && parts < MaxParts && i < n; ++parts) {
    size_t d = i;
    bool endsHere = false;
    while (d < n && !delimiterAt(d, endsHere)) ++d;
    THeaders headers;
    size_t b = ReadHeaderBlock(src, i, d, headers);
    TStringList body;
    body.Items().assign(std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(b)),
                        std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(d)));
    UnfoldHeaderLines(headers.Lines());
    DecodeHeaders(headers);
    Decode(headers, body);
    Lines& decoded = body.Items();
    if (result.empty()) result.swap(decoded);
    else result.insert(result.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
    if (alternative) break;
    last = endsHere;
    i = d + 1;
  }
  src.swap(result);
}

void TDeMIME::DecodeEnclosed(TStringList& list) {
  Lines& src = list.Items();
  THeaders headers;
  size_t b = ReadHeaderBlock(src, 0, src.size(), headers);
  TStringList body;
  body.Items().assign(std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(b)),
                      std::make_move_iterator(src.end()));
  UnfoldHeaderLines(headers.Lines());
  DecodeHeaders(headers);
  Decode(headers, body);
  Lines result;
  result.reserve(headers.Count() + 1 + body.Count());
  for (auto& h : headers.Items()) result.push_back(std::move(h));
  result.emplace_back();
  for (auto& l : body.Items()) result.push_back(std::move(l));
  src.swap(result);
}

void TDeMIME::DecodeHeaders(THeaders& headers) {
  for (auto& line : headers.Items()) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find("=?", colon + 1) == std::string::npos) continue;
    std::string value = Trim(std::string_view(line).substr(colon + 1));
    std::string decoded = DecodeEncodedWords(value, Base64);
    if (decoded != value) line = line.substr(0, colon) + ": " + decoded;
  }
}

bool TDeMIME::SafeDecodeHeaders(THeaders& headers) {
  try {
    DecodeHeaders(headers);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace sievra
