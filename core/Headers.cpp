/*
 * Holds a message's header lines and looks them up by name or by known kind; most searches run
 * from the last line upward, so the newest occurrence wins. Kind names come from one table indexed
 * by kind value, and HeaderKindOf maps a name back through a length-bucketed index built once.
 * Value views point into the stored lines, which is why GetKindValues and ParseReceived copy them
 * into strings before returning. Received lines are tokenised to collect the relaying hosts.
 */
#include "core/Headers.h"

#include <array>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Entry 0 is blank so that entry k is the name of kind k, which is also bit k in THeaderKinds.
const char* const kKindNames[HeaderKindCount + 1] = {
    "",           "Cc",           "Comments",  "Content-Type", "Content-Transfer-Encoding",
    "Date",       "Delivered-To", "Errors-To", "From",         "In-Reply-To",
    "Message-Id", "MIME-Version", "Organization", "Priority",   "Received",
    "Reply-To",   "Return-Path",  "Sender",    "Subject",      "To",
    "X-Complain-To"};

// Line begins with Name (ASCII case ignored) directly followed by ":".
bool LineHasName(std::string_view line, std::string_view name) {
  // The length test comes first so that reading line[name.size()] stays in range; "Subject:"
  // matches name "Subject" but "Subjects:" does not.
  return line.size() > name.size() && line[name.size()] == ':' && StartsText(name, line);
}

// Characters that make up a token of a Received line; anything else is a
// token of its own.
constexpr bool IsReceivedTokenCharSlow(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '/': case '?': case '@': case '^': case '_': case '`': case '{': case '|':
    case '}': case '~':
      return true;
    default:
      return false;
  }
}

// Built at compile time from the slow test; indexing through unsigned char maps bytes above 127 to
// entries that are all false.
constexpr std::array<bool, 256> kTokenTable = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = IsReceivedTokenCharSlow(static_cast<char>(c));
  return t;
}();

inline bool IsReceivedTokenChar(char c) { return kTokenTable[static_cast<unsigned char>(c)]; }

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string HeaderKindName(int kind) {
  return kind > 0 && kind <= HeaderKindCount ? kKindNames[kind] : std::string();
}

THeaderKind HeaderKindOf(std::string_view name) {
  // Only the names of the same length and first letter are compared.
  struct TByLength {
    uint8_t kinds[HeaderKindCount];
    uint8_t first[32] = {};
    uint8_t count[32] = {};
    // Groups the kinds in kinds[] by name length: first[len] is where the group of length len
    // starts and count[len] is its size. Each kind is placed once, provided every name is shorter
    // than 32.
    TByLength() {
      uint8_t n = 0;
      for (size_t len = 0; len < 32; ++len) {
        first[len] = n;
        for (int k = 1; k <= HeaderKindCount; ++k)
          if (std::string_view(kKindNames[k]).size() == len) kinds[n++] = static_cast<uint8_t>(k);
        count[len] = static_cast<uint8_t>(n - first[len]);
      }
    }
  };
  static const TByLength table;
  if (name.empty() || name.size() >= 32) return hkNone;
  // OR-ing 0x20 lowercases an ASCII letter; SameText still makes the final decision. Example:
  // "received" has length 8, whose group holds Comments, Priority, Received and Reply-To; the
  // letter skips the first two and SameText accepts Received.
  const char c = static_cast<char>(name[0] | 0x20);
  for (size_t i = table.first[name.size()]; i < size_t(table.first[name.size()]) + table.count[name.size()]; ++i) {
    const char* kn = kKindNames[table.kinds[i]];
    if ((kn[0] | 0x20) == c && SameText(name, kn)) return static_cast<THeaderKind>(table.kinds[i]);
  }
  return hkNone;
}

// Bit k of kinds selects kind k; bit 0 is never tested.
void AddHeaderKindNames(TStringList& strings, THeaderKinds kinds) {
  strings.Clear();
  for (int k = 1; k <= HeaderKindCount; ++k)
    if (kinds & (THeaderKinds(1) << k)) strings.Add(kKindNames[k]);
}

int THeaders::Add(std::string s) {
  if (s.empty()) return -1;
  return static_cast<int>(lines_.Add(std::move(s)));
}

// Searches upward from start, clamped to the last line; a negative start or an empty list gives -1
// at once.
int THeaders::IndexOfFrom(std::string_view name, int start) const {
  int last = static_cast<int>(Count()) - 1;
  if (start > last) start = last;
  for (int i = start; i >= 0; --i)
    if (LineHasName((*this)[static_cast<size_t>(i)], name)) return i;
  return -1;
}

int THeaders::IndexOfKind(THeaderKind kind) const {
  std::string name = HeaderKindName(kind);
  return name.empty() ? -1 : IndexOfName(name);
}

std::string THeaders::GetName(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return {};
  const std::string& line = (*this)[static_cast<size_t>(index)];
  size_t p = line.find(':');
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

// The value is the trimmed text after the first colon, so "Subject:  Hi " gives "Hi".
std::string THeaders::GetValue(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return {};
  const std::string& line = (*this)[static_cast<size_t>(index)];
  size_t p = line.find(':');
  return p == std::string::npos ? std::string() : Trim(std::string_view(line).substr(p + 1));
}

std::string THeaders::ValueOf(std::string_view name) const { return GetValue(IndexOfName(name)); }

std::string THeaders::ValueOfKind(THeaderKind kind) const { return GetValue(IndexOfKind(kind)); }

// The trailing colon keeps "To" from matching a "To-Do:" line. SearchIndex starts one past the end
// because FindNext decrements before testing, so the last matching line is found first.
int THeaders::FindFirst(std::string_view name) {
  SearchName = Trim(name) + ":";
  SearchLength = static_cast<int>(SearchName.size());
  SearchIndex = static_cast<int>(Count());
  return FindNext();
}

int THeaders::FindNext() {
  // Clamps the cursor when lines were removed since the last call; once the search is exhausted
  // the cursor stays at -1 and later calls keep returning -1.
  if (SearchIndex > static_cast<int>(Count())) SearchIndex = static_cast<int>(Count());
  while (--SearchIndex >= 0)
    if (StartsText(SearchName, (*this)[static_cast<size_t>(SearchIndex)])) return SearchIndex;
  SearchIndex = -1;
  return -1;
}

void THeaders::SetValueOfKind(THeaderKind kind, std::string_view value) {
  int i = IndexOfKind(kind);
  // Only an existing line is rewritten, with the canonical spelling of the name; a missing header
  // is not added.
  if (i >= 0) (*this)[static_cast<size_t>(i)] = HeaderKindName(kind) + ": " + std::string(value);
}

void THeaders::RemoveAll(std::string_view name) {
  auto& items = Items();
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (!LineHasName(items[i], name)) {
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
  items.resize(out);
}

std::string THeaders::Extract(std::string_view name) {
  int i = IndexOfName(name);
  if (i < 0) return {};
  std::string v = GetValue(i);
  Delete(static_cast<size_t>(i));
  return v;
}

// Drops only the one Status and one X-UIDL line that IndexOfName picks; each kept line ends with
// CRLF, including the last.
std::string THeaders::TextWithoutStatus() const {
  int status = IndexOfName("Status");
  int uidl = IndexOfName("X-UIDL");
  std::string r;
  for (size_t i = 0; i < Count(); ++i) {
    if (static_cast<int>(i) == status || static_cast<int>(i) == uidl) continue;
    r += (*this)[i];
    r += "\r\n";
  }
  return r;
}

void THeaders::UpdateKinds() {
  // A nonzero mask counts as already computed, so a list naming no known kind is rescanned on each
  // call. The name is not trimmed, so "Subject :" is not recognised.
  if (Kinds != 0) return;
  for (const std::string& line : *this) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    THeaderKind k = HeaderKindOf(std::string_view(line).substr(0, colon));
    if (k != hkNone) Kinds |= KindBit(k);
  }
}

std::string_view THeaders::ValueView(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return {};
  std::string_view line = (*this)[static_cast<size_t>(index)];
  size_t p = line.find(':');
  return p == std::string_view::npos ? std::string_view() : TrimView(line.substr(p + 1));
}

namespace {

// The value of an address kind reduced as the filters compare it (see
// NormalizedValue).
std::string_view NormalizedView(std::string_view value, THeaderKind kind) {
  if (kind < 32 && HasKind(AddressKinds, kind)) return ExtractEmailAddressView(value);
  // Comments and Message-Id are compared by the domain part of the address they contain.
  if (kind == hkComments || kind == hkMessageId) return AddressDomainPartView(ExtractEmailAddressView(value));
  return value;
}

}  // namespace

std::string THeaders::NormalizedValue(int index, THeaderKind kind) const {
  if (index < 0) return {};
  return std::string(NormalizedView(ValueView(index), kind));
}

void THeaders::AddKindValueViews(THeaderKind kind, int index, std::vector<std::string_view>& list,
                                 bool validOnly) const {
  switch (kind) {
    case hkTo:
    case hkCc:
      // Each address of the list is added without angle brackets; empty results are dropped, and a
      // missing line adds nothing.
      if (index < 0) break;
      SplitAddressList(ValueView(index), [&](std::string_view p) {
        std::string_view a = StripAngleBracketsView(ExtractEmailAddressView(p));
        if (!a.empty()) list.push_back(a);
      });
      break;
    case hkReceived:
      ParseReceivedViews(index, list, validOnly);
      break;
    default:
      // Exactly one entry is added, an empty view when the header is missing.
      list.push_back(index < 0 ? std::string_view() : NormalizedView(ValueView(index), kind));
      break;
  }
}

bool THeaders::GetKindValues(THeaderKind kind, TStringList& list, bool validOnly) const {
  list.Clear();
  std::vector<std::string_view> views;
  if (kind == hkReceived) {
    const std::string name = HeaderKindName(hkReceived);
    // Walks every Received line from the last upward, since IndexOfFrom(name, i - 1) resumes just
    // above the line found; the hosts of all lines land in one list.
    for (int i = IndexOfName(name); i >= 0; i = IndexOfFrom(name, i - 1)) ParseReceivedViews(i, views, validOnly);
  } else {
    AddKindValueViews(kind, IndexOfKind(kind), views, validOnly);
  }
  // The views point into the header lines, so they are copied into owned strings.
  for (std::string_view v : views) list.Add(std::string(v));
  return !list.Empty();
}

// Reads the value token by token. Up to the token "by": every token that
// begins with a letter or digit is a host, reduced to its domain part unless
// it is a dotted quad; "[" takes the next token when it is a dotted quad;
// comments are read by the same rules (only their depth is counted, so a
// hostile nesting costs no stack). After "by" the next host ends the line.
void THeaders::ParseReceived(int index, TStringList& list, bool validOnly) const {
  std::vector<std::string_view> views;
  ParseReceivedViews(index, views, validOnly);
  for (std::string_view v : views) list.Add(std::string(v));
}

void THeaders::ParseReceivedViews(int index, std::vector<std::string_view>& list, bool validOnly) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return;
  const std::string_view value = ValueView(index);
  const size_t n = value.size();
  size_t i = 0;
  int depth = 0;
  bool afterBy = false;
  auto readToken = [&]() -> std::string_view {
    size_t s = i;
    while (i < n && IsReceivedTokenChar(value[i])) ++i;
    return value.substr(s, i - s);
  };
  while (i < n) {
    char c = value[i];
    if (IsReceivedTokenChar(c)) {
      std::string_view tok = readToken();
      // "by" is matched case-sensitively and only outside comments, so "(by hand)" does not switch
      // to the receiving host.
      if (!afterBy && depth == 0 && tok == "by") {
        afterBy = true;
        continue;
      }
      // A token starting with punctuation, such as "-" or "..", is skipped; readToken returns at
      // least one character here, so tok[0] is in range.
      if (!IsAsciiAlnum(tok[0])) continue;
      if (IsDottedQuad(tok)) {
        list.push_back(tok);
      } else {
        std::string_view host = AddressDomainPartView(tok);
        if (!host.empty() && (!validOnly || IsValidDomain(host))) list.push_back(host);
      }
      // After "by" the first alphanumeric token ends the parse even when validOnly rejected it.
      if (afterBy) return;
      continue;
    }
    ++i;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '[' && !afterBy && i < n && IsReceivedTokenChar(value[i])) {
      std::string_view tok = readToken();
      if (IsDottedQuad(tok)) list.push_back(tok);
    }
  }
}

}  // namespace sievra
