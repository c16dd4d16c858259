#include "core/SvcString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "core/Globals.h"
#include "core/LogFile.h"
#include "rtl/Messages.h"
#include "core/QStrings.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

inline unsigned char U8(char c) { return static_cast<unsigned char>(c); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- domain lists ----

struct TDomainLists {
  std::unordered_set<std::string> gtld, tld, sld;
  bool loaded = false;
};

TDomainLists& Lists() {
  static TDomainLists l;
  return l;
}

// Loads once from the data folder when nobody has loaded the lists yet, so
// that a missed start-up call cannot make every address look invalid.
TDomainLists& Domains() {
  auto& l = Lists();
  if (!l.loaded && !DataFolder().empty()) LoadDomainLists(DataFolder());
  return l;
}

bool ReadList(const std::string& folder, const char* name, std::unordered_set<std::string>& set) {
  set.clear();
  std::string data;
  std::string path = JoinPath(folder, name);
  if (!ReadFileBytes(path, data)) {
    LogFile().Add(std::string("Domain list \"") + name + "\" could not be read: " + path);
    return false;
  }
  TStringList lines;
  lines.SetText(data);
  for (const auto& raw : lines) {
    std::string entry = LowerCase(Trim(raw));
    while (!entry.empty() && entry.front() == '.') entry.erase(entry.begin());
    while (!entry.empty() && entry.back() == '.') entry.pop_back();
    if (entry.empty() || entry[0] == '#' || entry[0] == ';') continue;
    set.insert(std::move(entry));
  }
  return true;
}

}  // namespace

void LoadDomainLists(const std::string& Folder) {
  auto& l = Lists();
  l.loaded = true;
  try {
    // Each file on its own: one missing list must not leave the others empty.
    ReadList(Folder, "GTLD.dat", l.gtld);
    ReadList(Folder, "TLD.dat", l.tld);
    ReadList(Folder, "SLD.dat", l.sld);
  } catch (...) {
    // Start-up goes on with whatever could be read.
  }
}

void LoadDomainLists() { LoadDomainLists(DataFolder()); }

void ClearDomainLists() {
  auto& l = Lists();
  l.gtld.clear();
  l.tld.clear();
  l.sld.clear();
  l.loaded = false;
}

size_t GenericTopLevelDomainCount() { return Domains().gtld.size(); }
size_t TopLevelDomainCount() { return Domains().tld.size(); }
size_t SecondLevelDomainCount() { return Domains().sld.size(); }

std::string BlankControlChars(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return r;
}

bool IsKnownTopLevelDomain(std::string_view Label) {
  auto& set = Domains().tld;
  return !Label.empty() && set.count(LowerCase(Label)) != 0;
}

bool IsListedSecondLevelDomain(std::string_view Domain) {
  auto& set = Domains().sld;
  return !Domain.empty() && set.count(LowerCase(Domain)) != 0;
}

// ---- addresses ----

namespace {

// Finds c outside double-quoted text at or after from; npos when none.
size_t FindUnquoted(std::string_view s, char c, size_t from = 0) {
  bool quoted = false;
  for (size_t i = from; i < s.size(); ++i) {
    char ch = s[i];
    if (quoted && ch == '\\' && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (ch == '"') quoted = !quoted;
    else if (!quoted && ch == c) return i;
  }
  return std::string_view::npos;
}

// A display name without its surrounding quotes and quoting backslashes.
std::string CleanName(std::string_view s) {
  std::string t = Trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    std::string r;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i] == '\\' && i + 2 < t.size()) ++i;
      r += t[i];
    }
    return Trim(r);
  }
  return t;
}

std::string_view CleanAddressView(std::string_view s) {
  std::string_view a = TrimView(s);
  if (StartsText("SMTP:", a)) a = TrimView(a.substr(5));
  return a;
}

// The address part of an address header value (as SplitAddressHeader
// finds it), a view into S.
std::string_view AddressOf(std::string_view S) {
  std::string_view v = TrimView(S);
  size_t lt = FindUnquoted(v, '<');
  if (lt != std::string_view::npos) {
    size_t gt = v.find('>', lt + 1);
    return CleanAddressView(v.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
  }
  size_t paren = FindUnquoted(v, '(');
  return CleanAddressView(paren != std::string_view::npos ? v.substr(0, paren) : v);
}

}  // namespace

std::string_view TrimView(std::string_view S) {
  size_t a = 0, b = S.size();
  while (a < b && U8(S[a]) <= ' ') ++a;
  while (b > a && U8(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

void SplitAddressHeader(std::string_view S, std::string& Name, std::string& Address) {
  std::string t = Trim(S);
  std::string_view v(t);
  Name.clear();
  Address = std::string(AddressOf(v));
  size_t lt = FindUnquoted(v, '<');
  if (lt != std::string_view::npos) {
    Name = CleanName(v.substr(0, lt));
  } else {
    size_t paren = FindUnquoted(v, '(');
    if (paren != std::string_view::npos) {
      size_t close = v.rfind(')');
      std::string_view comment = close != std::string_view::npos && close > paren
                                     ? v.substr(paren + 1, close - paren - 1)
                                     : v.substr(paren + 1);
      Name = CleanName(comment);
    }
  }
  if (Name.empty()) Name = Address;
}

std::string AddressDisplayName(std::string_view S) {
  std::string name, addr;
  SplitAddressHeader(S, name, addr);
  return name;
}

std::string_view ExtractEmailAddressView(std::string_view S) { return TrimView(AddressOf(S)); }

std::string ExtractEmailAddress(std::string_view S) { return std::string(ExtractEmailAddressView(S)); }

std::string_view AddressUserPartView(std::string_view Addr) {
  size_t at = Addr.find('@');
  if (at == std::string_view::npos) return {};
  std::string_view user = Addr.substr(0, at);
  size_t colon = user.rfind(':');
  if (colon != std::string_view::npos) user = user.substr(colon + 1);
  return user;
}

std::string AddressUserPart(std::string_view Addr) { return std::string(AddressUserPartView(Addr)); }

std::string_view AddressDomainPartView(std::string_view Addr) {
  size_t at = Addr.rfind('@');
  return at == std::string_view::npos ? Addr : Addr.substr(at + 1);
}

std::string AddressDomainPart(std::string_view Addr) { return std::string(AddressDomainPartView(Addr)); }

std::string JoinAddress(std::string_view User, std::string_view Domain) {
  if (User.empty()) return std::string(Domain);
  if (Domain.empty()) return std::string(User);
  std::string r(User);
  r += '@';
  r += Domain;
  return r;
}

namespace {
// RFC 822 atom characters: printable ASCII except the specials.
bool IsAtomChar(char c) {
  unsigned char u = U8(c);
  if (u <= 32 || u >= 127) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';':
    case ':': case '\\': case '"': case '.': case '[': case ']':
      return false;
    default:
      return true;
  }
}

// The four parts of a dotted quad (untrimmed input); false when it is none.
bool ParseDottedQuad(std::string_view s, uint32_t* value) {
  uint32_t v = 0;
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int n = 0;
    while (i < s.size() && IsDigitChar(s[i]) && i - start < 3) n = n * 10 + (s[i++] - '0');
    if (i == start || n > 255 || (i < s.size() && IsDigitChar(s[i]))) return false;
    v = (v << 8) | static_cast<uint32_t>(n);
    ++parts;
    if (parts == 4) break;
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
  if (i != s.size()) return false;
  if (value) *value = v;
  return true;
}

std::string QuadText(uint32_t v) {
  return IntToStr(v >> 24) + "." + IntToStr((v >> 16) & 255) + "." + IntToStr((v >> 8) & 255) + "." +
         IntToStr(v & 255);
}
}  // namespace

bool IsValidDotAtom(std::string_view S) {
  if (S.empty()) return false;
  bool needAtom = true;  // at the start and after each dot
  for (char c : S) {
    if (c == '.') {
      if (needAtom) return false;
      needAtom = true;
    } else if (IsAtomChar(c)) {
      needAtom = false;
    } else {
      return false;
    }
  }
  return !needAtom;
}

bool IsDottedQuad(std::string_view S) { return ParseDottedQuad(TrimView(S), nullptr); }

bool IsValidDomain(std::string_view S) {
  if (ParseDottedQuad(S, nullptr)) return true;
  // An address literal, as ToAddressLiteral writes it.
  if (S.size() > 2 && S.front() == '[' && S.back() == ']' && ParseDottedQuad(S.substr(1, S.size() - 2), nullptr))
    return true;
  if (!IsValidDotAtom(S)) return false;
  size_t dot = S.rfind('.');
  if (dot == std::string_view::npos) return false;  // one label only
  // With no list of top-level domains every well-formed domain passes.
  if (TopLevelDomainCount() == 0) return true;
  return IsKnownTopLevelDomain(S.substr(dot + 1));
}

bool IsValidEmailAddress(std::string_view S) {
  size_t at = S.find('@');
  if (at == std::string_view::npos) return false;
  return IsValidDotAtom(S.substr(0, at)) && IsValidDomain(S.substr(at + 1));
}

std::string ToAddressLiteral(std::string_view Addr) {
  if (Addr.find('@') == std::string_view::npos) return std::string(Addr);
  std::string domain = AddressDomainPart(Addr);
  if (!IsDottedQuad(domain)) return std::string(Addr);
  return AddressUserPart(Addr) + "@[" + Trim(domain) + "]";
}

void ToAddressLiterals(TStringList& List) {
  for (auto& line : List) line = ToAddressLiteral(line);
}

std::string RegistrableDomain(std::string_view AddrOrHost) {
  std::string domain = AddressDomainPart(AddrOrHost);
  std::string_view d(domain);
  // An IP address is its own registrable unit.
  if (IsDottedQuad(d)) return domain;
  if (d.size() > 2 && d.front() == '[' && d.back() == ']') return domain;
  size_t last = d.rfind('.');
  if (last == std::string_view::npos || last == 0) return domain;
  size_t second = d.rfind('.', last - 1);
  if (second == std::string_view::npos) return domain;  // two labels
  std::string lastTwo(d.substr(second + 1));
  if (!IsListedSecondLevelDomain(lastTwo) || second == 0) return lastTwo;
  size_t third = d.rfind('.', second - 1);
  return std::string(third == std::string_view::npos ? d : d.substr(third + 1));
}

std::string TopLevelLabel(std::string_view AddrOrHost) {
  std::string domain = AddressDomainPart(AddrOrHost);
  size_t dot = domain.rfind('.');
  return dot == std::string::npos ? domain : domain.substr(dot + 1);
}

std::string_view StripAngleBracketsView(std::string_view S) {
  std::string_view t = TrimView(S);
  size_t end = t.size();
  while (end > 0 && t[end - 1] == '>') --end;
  size_t start = 0;
  while (start < end && t[start] == '<') ++start;
  return TrimView(t.substr(start, end - start));
}

std::string StripAngleBrackets(std::string_view S) { return std::string(StripAngleBracketsView(S)); }

std::string StripQuotes(std::string_view S) {
  if (S.size() < 2) return std::string(S);
  if (S.front() == '"') S.remove_prefix(1);
  if (!S.empty() && S.back() == '"') S.remove_suffix(1);
  return std::string(S);
}

// ---- harvesting ----

std::string PercentDecode(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '%') {
      r += S[i];
      continue;
    }
    if (i + 2 >= S.size()) {
      // "%" with fewer than two characters after it: dropped, the rest kept.
      continue;
    }
    int hi = HexValue(S[i + 1]), lo = HexValue(S[i + 2]);
    if (hi < 0 || lo < 0) {
      r += S[i];
      continue;
    }
    r += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return r;
}

namespace {

// Adds to a list only what it does not hold yet (a hash of its entries
// keeps a text with many addresses linear).
class TUniqueAdder {
public:
  explicit TUniqueAdder(TStringList& list) : list_(list), seen_(list.begin(), list.end()) {}
  void Add(const std::string& s) {
    if (seen_.insert(s).second) list_.Add(s);
  }

private:
  TStringList& list_;
  std::unordered_set<std::string> seen_;
};

// One number of a numeric host: decimal, octal (leading 0) or hex (0x).
bool ParseHostNumber(std::string_view s, uint64_t& v) {
  if (s.empty()) return false;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 12) return false;
  v = 0;
  for (char c : s) {
    int d = HexValue(c);
    if (d < 0 || d >= base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  return true;
}

// Numeric host forms that browsers accept ("3232235777", "0xC0A80101",
// "0300.0250.1.1", "192.168.257") written as a dotted quad; empty when the
// host is not numeric.
std::string NumericHostToQuad(std::string_view host) {
  if (host.empty() || !IsDigitChar(host[0])) return {};
  uint64_t parts[4];
  int n = 0;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (n == 4 || !ParseHostNumber(part, parts[n])) return {};
    ++n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The last part fills the remaining bytes.
  uint64_t value = 0;
  for (int i = 0; i < n - 1; ++i) {
    if (parts[i] > 255) return {};
    value |= parts[i] << (8 * (3 - i));
  }
  uint64_t lastMax = n == 1 ? 0xFFFFFFFFull : (1ull << (8 * (4 - (n - 1)))) - 1;
  if (parts[n - 1] > lastMax) return {};
  value |= parts[n - 1];
  return QuadText(static_cast<uint32_t>(value));
}

bool IsUrlEnd(char c) {
  unsigned char u = U8(c);
  return u <= 32 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' ||
         c == ']' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`';
}

// The registrable domain of the link starting at pos (after its scheme, if
// any); empty when the link names no valid host.
std::string LinkDomain(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && !IsUrlEnd(text[end])) ++end;
  std::string_view raw = text.substr(pos, end - pos);
  // The path starts at the first raw delimiter; percent-decoding must not
  // move it.
  size_t cut = raw.find_first_of("/?#\\");
  if (cut != std::string_view::npos) raw = raw.substr(0, cut);
  std::string host = PercentDecode(raw);
  size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  cut = host.find_first_of("/?#\\:");
  if (cut != std::string::npos) host.erase(cut);
  while (!host.empty() && host.back() == '.') host.pop_back();
  host = LowerCase(host);
  std::string quad = NumericHostToQuad(host);
  if (!quad.empty()) return quad;
  if (!IsValidDomain(host)) return {};
  return RegistrableDomain(host);
}

// Characters of the user part of an address found in running text: the
// atom characters without "/", which belongs to paths.
bool IsHarvestUserChar(char c) { return c == '.' || (IsAtomChar(c) && c != '/'); }

bool IsHostChar(char c) { return IsAsciiLetter(c) || IsDigitChar(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

void HarvestAddressesAndDomains(std::string_view Text, TStringList& Addresses, TStringList& Domains) {
  TUniqueAdder addresses(Addresses), domains(Domains);
  // E-mail addresses: around every "@".
  for (size_t at = Text.find('@'); at != std::string_view::npos; at = Text.find('@', at + 1)) {
    size_t start = at;
    while (start > 0 && IsHarvestUserChar(Text[start - 1])) --start;
    // The user part of a link ("http://user:pw@host", ".../go@host") is no
    // address; a "mailto:" link is.
    if (start > 0 && (Text[start - 1] == ':' || Text[start - 1] == '/') &&
        !(start >= 7 && SameText(Text.substr(start - 7, 7), "mailto:")))
      continue;
    size_t end = at + 1;
    while (end < Text.size() && IsHostChar(Text[end])) ++end;
    std::string_view user = Text.substr(start, at - start);
    std::string_view domain = Text.substr(at + 1, end - at - 1);
    while (!user.empty() && user.front() == '.') user.remove_prefix(1);
    while (!domain.empty() && (domain.back() == '.' || domain.back() == '-')) domain.remove_suffix(1);
    if (user.empty() || domain.empty()) continue;
    std::string addr = LowerCase(user) + "@" + LowerCase(domain);
    if (IsValidEmailAddress(addr)) addresses.Add(addr);
  }
  // Web links: "http://", "https://" and bare "www." forms.
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c != 'h' && c != 'H' && c != 'w' && c != 'W') continue;
    std::string_view rest = Text.substr(i);
    size_t hostStart;
    if (StartsText("http://", rest)) {
      hostStart = i + 7;
    } else if (StartsText("https://", rest)) {
      hostStart = i + 8;
    } else if (StartsText("www.", rest) && (i == 0 || !IsHostChar(Text[i - 1]))) {
      hostStart = i;
    } else {
      continue;
    }
    std::string domain = LinkDomain(Text, hostStart);
    if (!domain.empty()) domains.Add(domain);
    // Go on after the link, so its own "www." is not read again.
    size_t end = hostStart;
    while (end < Text.size() && !IsUrlEnd(Text[end])) ++end;
    i = std::max(end, hostStart + 1) - 1;
  }
}

// ---- hosts ----

void ReverseLookupHost(const std::string& IP, std::string& HostName) {
  HostName = IP;
  if (!IsDottedQuad(IP)) return;
  std::string name = Platform().ReverseLookup(Trim(IP));
  if (!name.empty()) HostName = name;
}

void SplitHostPort(std::string_view S, std::string& Host, int& Port, int DefaultPort) {
  size_t colon = S.find(':');
  if (colon == std::string_view::npos) {
    Host = std::string(S);
    Port = DefaultPort;
    return;
  }
  Host = Trim(S.substr(0, colon));
  std::string p = Trim(S.substr(colon + 1));
  int v = IsAllDigits(p) && p.size() <= 5 ? SafeStrToInt(p) : 0;
  Port = v >= 1 && v <= 65535 ? v : DefaultPort;
}

// ---- dates ----

namespace {

const char kMonths[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TDateReader {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i >= s.size(); }
  char Peek() const { return AtEnd() ? '\0' : s[i]; }
  void SkipBlanks() {
    while (!AtEnd() && (IsBlank(s[i]) || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  void SkipBlanksAndCommas() {
    while (!AtEnd() && (IsBlank(s[i]) || s[i] == ',' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // A run of up to maxDigits digits; false when there is none or it is longer.
  bool Number(int& v, int& digits, int maxDigits = 4) {
    size_t start = i;
    v = 0;
    while (!AtEnd() && IsDigitChar(s[i])) {
      if (i - start >= static_cast<size_t>(maxDigits)) return false;
      v = v * 10 + (s[i++] - '0');
    }
    digits = static_cast<int>(i - start);
    return digits > 0;
  }
  std::string Word() {
    size_t start = i;
    while (!AtEnd() && IsAsciiLetter(s[i])) ++i;
    return std::string(s.substr(start, i - start));
  }
};

// 1..12 for a month name (its first three letters), 0 when unknown.
int KnownMonth(std::string_view name) {
  if (name.size() < 3) return 0;
  std::string up = UpperCase(name.substr(0, 3));
  for (int m = 0; m < 12; ++m)
    if (up.compare(0, 3, kMonths + m * 3, 3) == 0) return m + 1;
  return 0;
}

bool IsWeekday(std::string_view name) {
  static const char kDays[] = "SUNMONTUEWEDTHUFRISAT";
  if (name.size() < 3) return false;
  std::string up = UpperCase(name.substr(0, 3));
  for (int d = 0; d < 7; ++d)
    if (up.compare(0, 3, kDays + d * 3, 3) == 0) return true;
  return false;
}

// Month from its name; an unknown name gives January.
int MonthOfName(std::string_view name) {
  int m = KnownMonth(name);
  return m ? m : 1;
}

int FullYear(int y, int digits) {
  if (digits <= 2) return y < 80 ? 2000 + y : 1900 + y;
  if (digits == 3) return 1900 + y;  // years counted from 1900 by old mailers
  return y;
}

// Time "hh:mm[:ss] [AM|PM]"; the reader stands on the first digit.
bool ReadTime(TDateReader& r, int& h, int& n, int& sec) {
  int digits;
  if (!r.Number(h, digits, 2) || r.Peek() != ':') return false;
  ++r.i;
  if (!r.Number(n, digits, 2)) return false;
  sec = 0;
  if (r.Peek() == ':') {
    ++r.i;
    if (!r.Number(sec, digits, 2)) return false;
  }
  if (r.Peek() == '.') {  // fractions of a second
    ++r.i;
    int frac;
    if (!r.Number(frac, digits, 9)) return false;
  }
  size_t save = r.i;
  r.SkipBlanks();
  std::string w = UpperCase(r.Word());
  if (w == "AM" || w == "PM") {
    if (h < 1 || h > 12) return false;
    if (w == "AM" && h == 12) h = 0;
    if (w == "PM" && h != 12) h += 12;
  } else {
    r.i = save;
  }
  if (sec == 60) sec = 59;  // a leap second
  return h <= 23 && n <= 59 && sec <= 59;
}

// Zone: "+hhmm" / "-hhmm" or a name of RFC 822; 0 minutes when absent.
void ReadZone(TDateReader& r, int& zone) {
  zone = 0;
  r.SkipBlanks();
  char c = r.Peek();
  if (c == '+' || c == '-') {
    ++r.i;
    int v, digits;
    if (r.Number(v, digits, 4) && digits == 4 && v % 100 < 60 && v / 100 <= 23) {
      zone = (v / 100) * 60 + v % 100;
      if (c == '-') zone = -zone;
    }
    return;
  }
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"UT", 0},   {"GMT", 0},  {"UTC", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  std::string w = UpperCase(r.Word());
  for (const auto& z : kZones)
    if (w == z.name) zone = z.hours * 60;
}

}  // namespace

TDateTime ParseMailDate(std::string_view S, int* ZoneMinutes) {
  if (ZoneMinutes) *ZoneMinutes = 0;
  TDateReader r{S};
  r.SkipBlanksAndCommas();
  int year = 0, month = 1, day = 0, digits = 0;
  int h = 0, n = 0, sec = 0;
  bool timeRead = false;
  std::string monthFirst;  // a month name that comes before the day
  if (IsAsciiLetter(r.Peek())) {
    // The weekday is optional: a leading word is skipped unless it is the
    // month of an asctime-style date ("Jan  5 10:00:00 2004").
    std::string word = r.Word();
    while (r.Peek() == '.') ++r.i;
    r.SkipBlanksAndCommas();
    if (IsAsciiLetter(r.Peek())) monthFirst = r.Word();
    else if (KnownMonth(word)) monthFirst = word;
  }
  if (!monthFirst.empty()) {
    // Month name, day, then the time and the year in either order.
    month = MonthOfName(monthFirst);
    while (r.Peek() == '.') ++r.i;
    r.SkipBlanksAndCommas();
    if (!r.Number(day, digits, 2)) return 0;
    r.SkipBlanksAndCommas();
    size_t save = r.i;
    int probe;
    if (r.Number(probe, digits, 2) && r.Peek() == ':') {
      r.i = save;
      if (!ReadTime(r, h, n, sec)) return 0;
      timeRead = true;
      r.SkipBlanks();
      // A zone may stand between the time and the year.
      if (!IsDigitChar(r.Peek())) {
        int ignored;
        ReadZone(r, ignored);
        r.SkipBlanks();
      }
    } else {
      r.i = save;
    }
    if (!r.Number(year, digits, 4)) return 0;
    year = FullYear(year, digits);
  } else {
    int first;
    if (!r.Number(first, digits, 4)) return 0;
    char delim = r.Peek();
    if (delim == '/' && digits == 4) {
      // year/month/day, which some mailers write
      ++r.i;
      year = first;
      if (!r.Number(month, digits, 2) || r.Peek() != '/') return 0;
      ++r.i;
      if (!r.Number(day, digits, 2)) return 0;
    } else if (delim == '/') {
      // month/day/year
      ++r.i;
      month = first;
      if (!r.Number(day, digits, 2) || r.Peek() != '/') return 0;
      ++r.i;
      if (!r.Number(year, digits, 4)) return 0;
      year = FullYear(year, digits);
    } else if (delim == '-' && digits <= 2 && r.i + 1 < S.size() && IsAsciiLetter(S[r.i + 1])) {
      // day-month name-year, as in "05-Jan-04"
      ++r.i;
      day = first;
      month = MonthOfName(r.Word());
      if (r.Peek() != '-') return 0;
      ++r.i;
      if (!r.Number(year, digits, 4)) return 0;
      year = FullYear(year, digits);
    } else if (delim == '-') {
      // year-month-day
      ++r.i;
      year = FullYear(first, digits);
      if (!r.Number(month, digits, 2) || r.Peek() != '-') return 0;
      ++r.i;
      if (!r.Number(day, digits, 2)) return 0;
      if (r.Peek() == 'T' || r.Peek() == 't') ++r.i;
    } else if (IsBlank(delim)) {
      // day month-name year
      if (digits > 2) return 0;
      day = first;
      r.SkipBlanks();
      if (!IsAsciiLetter(r.Peek())) return 0;
      month = MonthOfName(r.Word());
      while (r.Peek() == '.' || r.Peek() == ',') ++r.i;
      r.SkipBlanks();
      if (!r.Number(year, digits, 4)) return 0;
      year = FullYear(year, digits);
    } else {
      return 0;
    }
  }
  r.SkipBlanksAndCommas();
  if (IsAsciiLetter(r.Peek())) {
    // A weekday after the date ("2002/09/14 Sat 13:06:03").
    size_t save = r.i;
    if (IsWeekday(r.Word())) r.SkipBlanksAndCommas();
    else r.i = save;
  }
  if (!timeRead && IsDigitChar(r.Peek())) {
    if (!ReadTime(r, h, n, sec)) return 0;
    timeRead = true;
  }
  int zone = 0;
  if (timeRead) ReadZone(r, zone);
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(h, n, sec, 0, time)) return 0;
  if (ZoneMinutes) *ZoneMinutes = zone;
  // Before 1899-12-30 the time of day counts away from zero.
  return date < 0 ? date - time : date + time;
}

std::string FormatMailDate(TDateTime DT) {
  // Years 1..9999; before 1899 the time of day counts down from the day.
  if (!std::isfinite(DT) || DT <= -693594.0 || DT >= 2958466.0) return {};
  try {
    int y, mo, d, h, n, s, ms;
    DecodeDate(DT, y, mo, d);
    DecodeTime(DT, h, n, s, ms);
    if (y < 1 || y > 9999 || mo < 1 || mo > 12) return {};
    int east = -Platform().TimeZoneBias();  // local time minus UTC
    char sign = east < 0 ? '-' : '+';
    int a = east < 0 ? -east : east;
    return Format("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kDayNames[DayOfWeek(DT) - 1], d,
                  kMonthNames[mo - 1], y, h, n, s, sign, a / 60 % 100, a % 60);
  } catch (...) {
    return {};
  }
}

// ---- header lines ----

void UnfoldHeaderLines(TStringList& Lines) {
  auto& items = Lines.Items();
  std::vector<std::string> out;
  out.reserve(items.size());
  for (auto& line : items) {
    if (!line.empty() && IsBlank(line[0]) && !out.empty()) {
      size_t k = 0;
      while (k < line.size() && IsBlank(line[k])) ++k;
      out.back() += ' ';
      out.back().append(line, k, std::string::npos);
    } else {
      // A leading continuation line has nothing to join: it stays.
      out.push_back(std::move(line));
    }
  }
  items = std::move(out);
}

void FoldLongLines(TStringList& Lines) {
  constexpr size_t kMax = 998;
  auto& items = Lines.Items();
  std::vector<std::string> out;
  out.reserve(items.size());
  for (auto& line : items) {
    // The line is walked by offset (pos) so that a huge line costs linear
    // time; every piece after the first starts with a tab (tab = 1).
    const size_t n = line.size();
    size_t pos = 0, tab = 0;
    while (tab + (n - pos) > kMax) {
      // A blank at the very start of a piece (its tab) is no cut point:
      // cutting there would make no progress.
      size_t cut = 0;
      for (size_t k = kMax - 1; k >= 1; --k)
        if (IsBlank(line[pos + k - tab])) {
          cut = k;
          break;
        }
      std::string piece(tab, '\t');
      if (cut == 0) {
        piece.append(line, pos, kMax - tab);
        pos += kMax - tab;
      } else {
        // The blank gives way to the tab, so unfolding restores the line.
        piece.append(line, pos, cut - tab);
        pos += cut - tab + 1;
      }
      out.push_back(std::move(piece));
      tab = 1;
    }
    std::string last(tab, '\t');
    last.append(line, pos, std::string::npos);
    out.push_back(std::move(last));
  }
  items = std::move(out);
}

// ---- phrases ----

std::string DateTimeCaption(std::string_view Prefix, TDateTime DT) {
  if (DT == 0) return {};
  std::string r(Prefix);
  r += ' ';
  if (std::floor(DT) == Date()) r += TimeToStr(DT);
  else r += DateTimeToStr(DT);
  return r;
}

std::string CountPhrase(int64_t N, std::string_view Noun) {
  std::string r = N == 0 ? std::string("no") : N == 1 ? std::string("one") : IntToStr(N);
  r += ' ';
  r += Noun;
  if (N != 1) r += 's';
  return r;
}

std::string DurationText(int64_t Seconds) {
  if (Seconds <= 0) return {};
  struct {
    int64_t value;
    TMsgId one, many;
  } parts[] = {{Seconds / 3600, sHour, sHours},
               {(Seconds / 60) % 60, sMinute, sMinutes},
               {Seconds % 60, sSecond, sSeconds}};
  std::string r;
  for (const auto& p : parts) {
    if (p.value == 0) continue;
    if (!r.empty()) r += ' ';
    r += IntToStr(p.value) + " " + LoadStr(p.value == 1 ? p.one : p.many);
  }
  return r;
}

namespace {
// Length of the program part of a trimmed command line.
size_t ProgramPartLength(std::string_view line) {
  // A quoted program ends at its closing quote.
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close != std::string_view::npos) return close + 1;
  }
  for (size_t i = 0; i < line.size(); ++i) {
    if (!IsBlank(line[i])) continue;
    std::string prefix(line.substr(0, i));
    if (ExtractFileExt(prefix).size() > 1) return i;
  }
  return line.size();
}
}  // namespace

std::string ExtractProgramPath(std::string_view CommandLine, bool RemoveQuotes) {
  std::string line = Trim(CommandLine);
  std::string path = Trim(std::string_view(line).substr(0, ProgramPartLength(line)));
  if (RemoveQuotes) path = StripQuotes(path);
  return path;
}

std::string ExtractProgramParams(std::string_view CommandLine) {
  std::string line = Trim(CommandLine);
  return Trim(std::string_view(line).substr(ProgramPartLength(line)));
}

// ---- passwords ----

namespace {
constexpr unsigned char kScrambleKey = 0xA7;
}

std::string ScramblePassword(std::string_view S) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(S.size() * 2);
  for (char c : S) {
    unsigned char b = U8(c) ^ kScrambleKey;
    r += kHex[b >> 4];
    r += kHex[b & 15];
  }
  return r;
}

std::string UnscramblePassword(std::string_view S) {
  std::string r;
  r.reserve(S.size() / 2);
  for (size_t i = 0; i + 1 < S.size(); i += 2) {
    int hi = HexValue(S[i]), lo = HexValue(S[i + 1]);
    if (hi < 0 || lo < 0) continue;
    r += static_cast<char>((hi * 16 + lo) ^ kScrambleKey);
  }
  return r;
}

// ---- UTF-8 ----

namespace {

TAnsiEncoder g_ansiEncoder = nullptr;

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF) into UTF-16; false on the first invalid byte.
bool Utf8ToWide(std::string_view Text, std::u16string& Out) {
  Out.clear();
  Out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const auto b = static_cast<unsigned char>(Text[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (b < 0x80) {
      Out.push_back(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      n = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      n = 3;
    } else {
      return false;
    }
    if (i + n >= Text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(Text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(cp));
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string WideToWindows1252(std::u16string_view Wide) {
  // The characters of 0x80 to 0x9F; 0 where the page has none.
  static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(Wide.size());
  for (size_t i = 0; i < Wide.size(); ++i) {
    const char16_t c = Wide[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A surrogate pair is one character the page lacks.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Wide.size() && Wide[i + 1] >= 0xDC00 && Wide[i + 1] <= 0xDFFF) ++i;
    char r = '?';
    for (int k = 0; k < 32; ++k)
      if (high[k] != 0 && high[k] == c) r = static_cast<char>(0x80 + k);
    out.push_back(r);
  }
  return out;
}

void SetAnsiEncoder(TAnsiEncoder Encoder) { g_ansiEncoder = Encoder; }

std::string Utf8ToAnsi(std::string_view Text) {
  bool ascii = true;
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(Text);
  std::u16string wide;
  if (!Utf8ToWide(Text, wide)) return std::string(Text);
  return g_ansiEncoder ? g_ansiEncoder(wide) : WideToWindows1252(wide);
}

bool IsUtf8Charset(std::string_view Charset) {
  // A language suffix of RFC 2231 ("utf-8*en") belongs to no charset.
  Charset = Charset.substr(0, Charset.find('*'));
  const std::string c = UpperCase(Trim(Charset));
  return c == "UTF-8" || c == "UTF8";
}

}  // namespace sievra
