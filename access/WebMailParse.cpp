/*
 * Parses the answers of the web-mail services and builds their request text. HTTPMail answers are
 * read as XML one line at a time: an element's value is the text after its tag up to the next "<",
 * with character references decoded. Listed messages are paired by the href and id inside each
 * response element. Page-reading answers are read as HTML link targets, from which message ids are
 * taken and gathered across pages by TPageListing. The address helpers check and resolve http
 * addresses only, and TBodyReader reads a body in blocks up to a limit.
 */
#include "access/WebMailParse.h"

#include <algorithm>

#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers pass only characters that IsHexDigit accepted; "| 0x20" turns 'A'..'F' into 'a'..'f' so
// one subtraction serves both cases.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Writes Cp as one to four UTF-8 bytes. For example, 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6) followed
// by 0xA9 (0x80 | 0xE9 & 0x3F).
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// The reference at S[At] ("&...;"): its length and its text; 0 when it is
// none.
size_t Reference(std::string_view S, size_t At, std::string& Text) {
  static constexpr struct {
    std::string_view Name;
    char Value;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string_view rest = S.substr(At);
  for (const auto& n : kNamed)
    if (rest.substr(0, n.Name.size()) == n.Name) {
      Text.assign(1, n.Value);
      return n.Name.size();
    }
  // Named references are matched case-sensitively. For a numeric one, "&#65;" yields "A" with
  // length 5, and "&#x41;" reads hex digits from index 3 and yields length 6.
  if (rest.size() < 4 || rest[1] != '#') return 0;
  const bool hex = rest[2] == 'x' || rest[2] == 'X';
  size_t i = hex ? 3 : 2;
  uint32_t cp = 0;
  size_t digits = 0;
  for (; i < rest.size() && (hex ? IsHexDigit(rest[i]) : IsDigitChar(rest[i])); ++i, ++digits) {
    // At most eight digits are read, so even eight hex digits still fit in cp without wrapping.
    if (digits >= 8) return 0;
    cp = hex ? cp * 16 + static_cast<uint32_t>(HexValue(rest[i])) : cp * 10 + static_cast<uint32_t>(rest[i] - '0');
  }
  if (digits == 0 || i >= rest.size() || rest[i] != ';') return 0;
  // Zero, values past U+10FFFF and surrogate values are refused, and the "&" is then copied as
  // plain text by the caller.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  Text.clear();
  AppendUtf8(Text, cp);
  return i + 1;
}

// The position of Tag in Line at or after From as an opening tag: Tag ends
// with ">", or it is followed by ">", a blank or "/". npos when none.
size_t FindTag(std::string_view Line, std::string_view Tag, size_t From) {
  for (size_t at = Line.find(Tag, From); at != std::string_view::npos; at = Line.find(Tag, at + 1)) {
    // A tag that already ends in ">" needs no look at the next character. "<D:response" matches
    // "<D:response>" or "<D:response xmlns=...>" but not "<D:responsedescription>".
    if (!Tag.empty() && Tag.back() == '>') return at;
    const size_t end = at + Tag.size();
    if (end < Line.size() && (Line[end] == '>' || Line[end] == ' ' || Line[end] == '\t' || Line[end] == '/')) return at;
  }
  return std::string_view::npos;
}

// The value runs to the next "<" or the end of the line, so a value continued on a following line
// is cut at this line's end.
std::string ValueAfter(std::string_view Line, size_t ValueStart) {
  size_t end = Line.find('<', ValueStart);
  if (end == std::string_view::npos) end = Line.size();
  return DecodeXmlEntities(Line.substr(ValueStart, end - ValueStart));
}

}  // namespace

std::string DecodeXmlEntities(std::string_view S) {
  // Text without "&" is returned as it stands. Otherwise each reference that Reference accepts is
  // replaced, and every other "&" is kept as written.
  if (S.find('&') == std::string_view::npos) return std::string(S);
  std::string r;
  r.reserve(S.size());
  std::string text;
  for (size_t i = 0; i < S.size();) {
    if (S[i] == '&') {
      if (size_t n = Reference(S, i, text)) {
        r += text;
        i += n;
        continue;
      }
    }
    r += S[i++];
  }
  return r;
}

// Only the first occurrence of Tag in the line counts, and Tag is searched as plain text, so it
// must include its brackets. Value is changed only when true is returned.
bool XmlLineValue(std::string_view Line, std::string_view Tag, std::string& Value) {
  const size_t at = Line.find(Tag);
  if (at == std::string_view::npos || Tag.empty()) return false;
  Value = ValueAfter(Line, at + Tag.size());
  return true;
}

// Returns the value from the first line holding Tag. An empty result stands both for no such tag
// and for an empty value.
std::string XmlValue(const TStringList& Lines, std::string_view Tag) {
  std::string v;
  for (const std::string& line : Lines)
    if (XmlLineValue(line, Tag, v)) return v;
  return {};
}

void XmlValues(const TStringList& Lines, std::string_view Tag, std::vector<std::string>& Values) {
  std::string v;
  for (const std::string& line : Lines)
    if (XmlLineValue(line, Tag, v)) Values.push_back(v);
}

// Each folder address comes from the first line holding its tag (tags matched case-sensitively)
// and is trimmed. A missing tag gives an empty field.
TWebFolders ParseWebFolders(const TStringList& Lines) {
  TWebFolders f;
  f.Inbox = Trim(XmlValue(Lines, "<hm:inbox>"));
  f.DeletedItems = Trim(XmlValue(Lines, "<hm:deleteditems>"));
  f.SendMsg = Trim(XmlValue(Lines, "<hm:sendmsg>"));
  f.Contacts = Trim(XmlValue(Lines, "<hm:contacts>"));
  return f;
}

// Reads the responses in order. Each href or id is taken only while a response is open, and a
// response is listed only when it holds both. A later response with an id already listed is
// counted in Duplicates instead of listed.
std::vector<TDavMessage> ParseDavMessages(const TStringList& Lines, size_t* Duplicates) {
  static constexpr std::string_view kOpen = "<D:response", kClose = "</D:response>", kHref = "<D:href>",
                                    kId = "<D:id>";
  std::vector<TDavMessage> out;
  std::unordered_set<std::string> seen;
  size_t dups = 0;
  bool open = false;
  TDavMessage cur;
  // Ends the current response, whether ended by its closing tag, by the next opening tag or by the
  // end of the lines. The state is reset in every case, so nothing carries into the next response.
  auto finish = [&] {
    if (open && !cur.Id.empty() && !cur.Href.empty()) {
      if (seen.insert(cur.Id).second)
        out.push_back(std::move(cur));
      else
        ++dups;
    }
    cur = TDavMessage();
    open = false;
  };
  for (const std::string& lineText : Lines) {
    std::string_view line = lineText;
    size_t pos = 0;
    // Where each mark stands next: a search is made again only once the
    // reading has passed the place it found, so the line is read once
    // however many marks it holds.
    size_t candidates[4];
    bool found[4] = {false, false, false, false};
    auto findMark = [&](int k) {
      switch (k) {
        case 0: return FindTag(line, kOpen, pos);
        case 1: return line.find(kClose, pos);
        case 2: return line.find(kHref, pos);
        default: return line.find(kId, pos);
      }
    };
    while (pos < line.size()) {
      // The next of the four marks in this line, in the order they stand.
      size_t best = std::string_view::npos;
      int which = -1;
      for (int k = 0; k < 4; ++k)
        if (!found[k] || (candidates[k] != std::string_view::npos && candidates[k] < pos)) {
          candidates[k] = findMark(k);
          found[k] = true;
        }
      for (int k = 0; k < 4; ++k)
        if (candidates[k] < best) {
          best = candidates[k];
          which = k;
        }
      // No mark is left after pos, so the rest of the line holds nothing to read.
      if (which < 0) break;
      switch (which) {
        case 0:
          finish();
          open = true;
          pos = best + kOpen.size();
          break;
        case 1:
          finish();
          pos = best + kClose.size();
          break;
        case 2:
        case 3: {
          const size_t start = best + (which == 2 ? kHref.size() : kId.size());
          std::string value = Trim(ValueAfter(line, start));
          // A second element of the same name in one response makes the
          // pairing doubtful: the response is not listed.
          if (open) {
            std::string& slot = which == 2 ? cur.Href : cur.Id;
            if (slot.empty())
              slot = std::move(value);
            else if (slot != value) {
              cur = TDavMessage();
              open = false;
            }
          }
          // Reading resumes just after the opening tag rather than after the value, so a mark
          // later on the same line is still found.
          pos = start;
          break;
        }
      }
    }
  }
  // The last response counts even without a closing tag.
  finish();
  if (Duplicates) *Duplicates = dups;
  return out;
}

// Gathers addresses tag by tag: all "<c:mail>" values first, then business, then other. Each is
// percent-decoded and trimmed, blanks are dropped, and repeats are kept.
void ParseContacts(const TStringList& Lines, std::vector<std::string>& Addresses) {
  for (const char* tag : {"<c:mail>", "<c:busmail>", "<c:othermail>"}) {
    std::vector<std::string> values;
    XmlValues(Lines, tag, values);
    for (auto& v : values) {
      std::string a = Trim(PercentDecode(v));
      if (!a.empty()) Addresses.push_back(std::move(a));
    }
  }
}

// Takes the first line holding both ".crumb" and "<input", and returns the text between the first
// two double quotes after the first "=" that follows ".crumb". For example, name=".crumb"
// value="abc" gives "abc". Such a line with no quoted value ends the search empty.
std::string ParseCrumb(const TStringList& Lines) {
  for (const std::string& line : Lines) {
    const size_t at = line.find(".crumb");
    if (at == std::string::npos || line.find("<input") == std::string::npos) continue;
    const size_t eq = line.find('=', at);
    if (eq == std::string::npos) return {};
    const size_t q1 = line.find('"', eq);
    if (q1 == std::string::npos) return {};
    const size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string::npos) return {};
    return DecodeXmlEntities(std::string_view(line).substr(q1 + 1, q2 - q1 - 1));
  }
  return {};
}

namespace {

bool IsHtmlSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f'; }

}  // namespace

// Reads every attribute of every tag, and collects the entity-decoded value of each one named href
// in any letter case. Values may be double-quoted, single-quoted or bare.
void ParseLinkTargets(std::string_view Line, std::vector<std::string>& Targets) {
  const size_t n = Line.size();
  auto skipSpaces = [&](size_t& j) {
    while (j < n && IsHtmlSpace(Line[j])) ++j;
  };
  // Text between tags cannot hold a "<" (it is written "&lt;"): every "<"
  // opens a tag, and only its attributes are read.
  for (size_t i = Line.find('<'); i != std::string_view::npos; i = Line.find('<', i)) {
    size_t j = i + 1;
    while (j < n && !IsHtmlSpace(Line[j]) && Line[j] != '>') ++j;  // the tag's name
    while (j < n && Line[j] != '>') {
      skipSpaces(j);
      const size_t nameAt = j;
      while (j < n && !IsHtmlSpace(Line[j]) && Line[j] != '=' && Line[j] != '>') ++j;
      const std::string_view name = Line.substr(nameAt, j - nameAt);
      skipSpaces(j);
      // The loop goes on from the next character, which starts the next name or is the ">" that
      // ends the tag.
      if (j >= n || Line[j] != '=') continue;  // an attribute without a value
      ++j;
      skipSpaces(j);
      std::string_view value;
      if (j < n && (Line[j] == '"' || Line[j] == '\'')) {
        // A quote with no closing partner takes the rest of the line as the value.
        const size_t close = Line.find(Line[j], j + 1);
        const size_t stop = close == std::string_view::npos ? n : close;
        value = Line.substr(j + 1, stop - j - 1);
        j = close == std::string_view::npos ? n : close + 1;
      } else {
        const size_t valueAt = j;
        while (j < n && !IsHtmlSpace(Line[j]) && Line[j] != '>') ++j;
        value = Line.substr(valueAt, j - valueAt);
      }
      if (SameText(name, "href")) Targets.push_back(DecodeXmlEntities(value));
    }
    // The search for the next tag starts at the ">" or at the line's end, so text inside this tag
    // is not read again.
    i = j;
  }
}

// An id is the text after "?MsgId=" (case-sensitive) in a link target, up to "&", "#" or the end.
// For example, "/ShowLetter?MsgId=12_3&box=Inbox" gives "12_3". The same id may be given once per
// link.
void ParsePageMsgIds(const TStringList& Lines, std::vector<std::string>& Ids) {
  static constexpr std::string_view kMark = "?MsgId=";
  std::vector<std::string> targets;
  for (const std::string& line : Lines) {
    targets.clear();
    ParseLinkTargets(line, targets);
    for (const std::string& t : targets) {
      const size_t at = t.find(kMark);
      if (at == std::string::npos) continue;
      const size_t start = at + kMark.size();
      // find_first_of gives npos when neither mark follows, and min turns npos into the target's
      // end.
      const size_t end = std::min(t.find_first_of("&#", start), t.size());
      std::string id = t.substr(start, end - start);
      // No provider writes an id with blanks or control characters.
      if (!id.empty() && std::none_of(id.begin(), id.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 127;
          }))
        Ids.push_back(std::move(id));
    }
  }
}

// Adds the page's ids not seen on any earlier page, in the order first met. It counts the page and
// stores in lastAdded_ how many were new, which is 0 for a page repeating only known ids.
size_t TPageListing::AddPage(const TStringList& Lines) {
  std::vector<std::string> page;
  ParsePageMsgIds(Lines, page);
  size_t added = 0;
  for (auto& id : page)
    if (seen_.insert(id).second) {
      ids_.push_back(std::move(id));
      ++added;
    }
  ++pages_;
  lastAdded_ = added;
  return added;
}

// Splits one comma-separated line. Quotes may start anywhere in a field, a doubled quote inside
// quotes stands for one quote, and commas inside quotes stay in the field.
void ParseAddressBookLine(std::string_view Line, std::vector<std::string>& Addresses) {
  std::vector<std::string> fields;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < Line.size() && Line[i + 1] == '"') {
          cur += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  fields.push_back(std::move(cur));
  for (size_t f = 1; f < fields.size(); ++f)
    if (fields[f].find('@') != std::string::npos) {
      std::string a = Trim(fields[f]);
      if (!a.empty()) Addresses.push_back(std::move(a));
    }
}

bool ParseHttpUrl(std::string_view Url, THttpUrl& Parts) {
  static constexpr std::string_view kScheme = "http://";
  if (Url.size() < kScheme.size() || !SameText(Url.substr(0, kScheme.size()), kScheme))
    return false;
  std::string_view rest = Url.substr(kScheme.size());
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  int port = 80;
  const size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view p = authority.substr(colon + 1);
    // One to five digits, then a range check, so "0" and "99999" fail while 65535 passes.
    if (p.empty() || p.size() > 5) return false;
    port = 0;
    for (char c : p) {
      if (!IsDigitChar(c)) return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
  }
  if (host.empty() || host.size() > 253) return false;
  // Characters such as "@" or a second ":" are not allowed here, so an authority holding a user
  // name fails the parse.
  for (char c : host)
    if (!(IsDigitChar(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_'))
      return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  Parts.Host = LowerCase(std::string(host));
  Parts.Port = port;
  // An empty path or a bare fragment becomes "/", and a query alone gets "/" put before it. Any
  // fragment is then removed.
  if (path.empty() || path[0] == '#')
    Parts.Path = "/";
  else if (path[0] == '?')
    Parts.Path = "/" + std::string(path);
  else
    Parts.Path = std::string(path);
  if (size_t hash = Parts.Path.find('#'); hash != std::string::npos) Parts.Path.erase(hash);
  return true;
}

std::string HostOfUrl(std::string_view Url) {
  THttpUrl u;
  return ParseHttpUrl(Url, u) ? u.Host : std::string();
}

// Gives the absolute address a 302 Location leads to, or an empty string when it cannot be
// followed. An http address is kept as it is. Any other scheme, and any "//" address, is refused.
std::string ResolveLocation(std::string_view RequestUrl, std::string_view Location) {
  std::string loc = Trim(std::string(Location));
  if (loc.empty()) return {};
  for (char c : loc)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return {};
  THttpUrl u;
  if (ParseHttpUrl(loc, u)) return loc;
  if (loc.find("://") != std::string::npos || StartsText("//", loc)) return {};
  THttpUrl base;
  if (!ParseHttpUrl(RequestUrl, base)) return {};
  std::string origin = "http://" + base.Host + (base.Port == 80 ? std::string() : ":" + IntToStr(base.Port));
  if (loc[0] == '/') return origin + loc;
  std::string folder = base.Path.substr(0, base.Path.find('?'));
  folder = folder.substr(0, folder.rfind('/') + 1);
  return origin + folder + loc;
}

// Keeps scheme, host, any port that is not 80 and the path, and leaves out query and fragment, so
// a logged address carries none of their values.
std::string AddressForLog(std::string_view Url) {
  THttpUrl u;
  if (!ParseHttpUrl(Url, u)) return "(no http address)";
  return "http://" + u.Host + (u.Port == 80 ? std::string() : ":" + IntToStr(u.Port)) +
         u.Path.substr(0, u.Path.find_first_of("?#"));
}

// Keeps letters, digits and "-._~", and writes every other byte as "%" followed by two uppercase
// hex digits. For example, "a b@c" becomes "a%20b%40c".
std::string PercentEncodeQuery(std::string_view S) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(S.size());
  for (unsigned char c : S) {
    if (IsDigitChar(static_cast<char>(c)) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

// Encodes only control bytes, space, bytes of 127 and above, and the characters quote, "#", "&",
// "<" and ">". For example, "a b&c" becomes "a%20b%26c", while "?", "=" and "/" pass unchanged.
std::string EscapeForQuery(std::string_view S) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(S.size());
  for (unsigned char c : S) {
    // A "%" stays: the value already is address text.
    if (c <= ' ' || c >= 127 || c == '"' || c == '#' || c == '&' || c == '<' || c == '>') {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The address is written inside "<...>" on a line of its own, so a line break, an angle bracket or
// NUL would end that line or those brackets early.
bool IsSafeSubmissionAddress(std::string_view Address) {
  if (Trim(std::string(Address)).empty()) return false;
  for (char c : Address)
    if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0') return false;
  return true;
}

// Builds the MAIL FROM line, one RCPT TO line per recipient, a blank line, the header lines,
// another blank line and the text. It returns false and leaves Text unchanged when any address
// fails the check, there is no recipient, or a header line holds CR, LF or NUL.
bool BuildSubmissionText(const std::string& Sender, const std::vector<std::string>& Recipients,
                         const TStringList& HeaderLines, const TStringList& TextLines, std::string& Text) {
  if (!IsSafeSubmissionAddress(Sender) || Recipients.empty()) return false;
  for (const auto& r : Recipients)
    if (!IsSafeSubmissionAddress(r)) return false;
  for (const auto& h : HeaderLines)
    if (h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  std::string t = "MAIL FROM:<" + Sender + ">\r\n";
  for (const auto& r : Recipients) t += "RCPT TO:<" + r + ">\r\n";
  t += "\r\n";
  t += HeaderLines.Text();
  t += "\r\n";
  t += TextLines.Text();
  Text = std::move(t);
  return true;
}

// The first empty line separates the header lines from the text and is itself dropped. With no
// empty line, every line goes to HeaderLines and TextLines stays empty. A line of blanks does not
// count as empty.
void SplitMessageText(std::string_view Answer, TStringList& HeaderLines, TStringList& TextLines) {
  TStringList all;
  all.SetText(Answer);
  auto& items = all.Items();
  auto blank = std::find(items.begin(), items.end(), std::string());
  HeaderLines.Items().assign(std::make_move_iterator(items.begin()), std::make_move_iterator(blank));
  TextLines.Items().clear();
  if (blank != items.end())
    TextLines.Items().assign(std::make_move_iterator(blank + 1), std::make_move_iterator(items.end()));
}

// The buffer can hold one byte more than limit_. A body of exactly limit_ bytes ends when the next
// read returns 0, and ends as complete. One more byte fills the buffer and ends as too large, with
// the first limit_ bytes kept.
TBodyReader::TResult TBodyReader::Read(const TRead& ReadBlock, std::string& Body) {
  const size_t cap = limit_ + 1;  // one byte past the limit tells a body too large
  std::string buf;
  size_t used = 0;
  for (;;) {
    if (used == buf.size()) {
      if (buf.size() >= cap) {
        // What came up to the limit stays for the caller (the header lines
        // of a message too large to take whole).
        buf.resize(limit_);
        Body = std::move(buf);
        return brTooLarge;
      }
      // The buffer doubles, starting at BlockSize, but never past cap. Each read asks for at most
      // BlockSize bytes, and largestAsk_ records the largest request made.
      size_t grown = std::max<size_t>(BlockSize, buf.size() * 2);
      buf.resize(std::min(grown, cap));
    }
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(BlockSize, buf.size() - used));
    largestAsk_ = std::max(largestAsk_, want);
    uint32_t got = 0;
    if (!ReadBlock(&buf[used], want, got)) return brFailed;
    // A read of zero bytes marks the end of the body. A reader that reports more bytes than were
    // asked for fails the whole read.
    if (got == 0) break;
    if (got > want) return brFailed;
    used += got;
  }
  buf.resize(used);
  Body = std::move(buf);
  return brComplete;
}

}  // namespace sievra
