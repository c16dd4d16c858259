#include "core/Headers.h"

#include "core/SvcString.h"
#include "core/SysUtils.h"

namespace sievra {

namespace {

const char* const kKindNames[HeaderKindCount + 1] = {
    "",           "Cc",           "Comments",  "Content-Type", "Content-Transfer-Encoding",
    "Date",       "Delivered-To", "Errors-To", "From",         "In-Reply-To",
    "Message-Id", "MIME-Version", "Organization", "Priority",   "Received",
    "Reply-To",   "Return-Path",  "Sender",    "Subject",      "To",
    "X-Complain-To"};

// Line begins with Name (ASCII case ignored) directly followed by ":".
bool LineHasName(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' && StartsText(name, line);
}

// Characters that make up a token of a Received line; anything else is a
// token of its own.
bool IsReceivedTokenChar(char c) {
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

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Splits an address list at the commas that separate addresses: commas
// inside double quotes, parentheses and angle brackets do not ("Doe, John"
// <j@x> is one address). Pieces are trimmed; empty ones are dropped.
void SplitAddressList(std::string_view value, TStringList& list) {
  bool quoted = false;
  int parens = 0, angles = 0;
  size_t start = 0;
  auto piece = [&](size_t end) {
    std::string p = Trim(value.substr(start, end - start));
    if (!p.empty()) list.Add(std::move(p));
  };
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '\\' && i + 1 < value.size()) ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    switch (c) {
      case '"': quoted = true; break;
      case '\\': if (i + 1 < value.size()) ++i; break;
      case '(': ++parens; break;
      case ')': if (parens > 0) --parens; break;
      case '<': if (parens == 0) angles = 1; break;
      case '>': if (parens == 0) angles = 0; break;
      case ',':
        if (parens == 0 && angles == 0) {
          piece(i);
          start = i + 1;
        }
        break;
      default: break;
    }
  }
  piece(value.size());
}

}  // namespace

std::string HeaderKindName(int kind) {
  return kind > 0 && kind <= HeaderKindCount ? kKindNames[kind] : std::string();
}

THeaderKind HeaderKindOf(std::string_view name) {
  for (int k = 1; k <= HeaderKindCount; ++k)
    if (SameText(name, kKindNames[k])) return static_cast<THeaderKind>(k);
  return hkNone;
}

void AddHeaderKindNames(TStringList& strings, THeaderKinds kinds) {
  strings.Clear();
  for (int k = 1; k <= HeaderKindCount; ++k)
    if (kinds & (THeaderKinds(1) << k)) strings.Add(kKindNames[k]);
}

int THeaders::Add(std::string s) {
  if (s.empty()) return -1;
  return static_cast<int>(TStringList::Add(std::move(s)));
}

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

std::string THeaders::GetValue(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return {};
  const std::string& line = (*this)[static_cast<size_t>(index)];
  size_t p = line.find(':');
  return p == std::string::npos ? std::string() : Trim(std::string_view(line).substr(p + 1));
}

std::string THeaders::ValueOf(std::string_view name) const { return GetValue(IndexOfName(name)); }

std::string THeaders::ValueOfKind(THeaderKind kind) const { return GetValue(IndexOfKind(kind)); }

int THeaders::FindFirst(std::string_view name) {
  SearchName = Trim(name) + ":";
  SearchLength = static_cast<int>(SearchName.size());
  SearchIndex = static_cast<int>(Count());
  return FindNext();
}

int THeaders::FindNext() {
  if (SearchIndex > static_cast<int>(Count())) SearchIndex = static_cast<int>(Count());
  while (--SearchIndex >= 0)
    if (StartsText(SearchName, (*this)[static_cast<size_t>(SearchIndex)])) return SearchIndex;
  SearchIndex = -1;
  return -1;
}

void THeaders::SetValueOfKind(THeaderKind kind, std::string_view value) {
  int i = IndexOfKind(kind);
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
  if (Kinds != 0) return;
  for (size_t i = 0; i < Count(); ++i) {
    THeaderKind k = HeaderKindOf(GetName(static_cast<int>(i)));
    if (k != hkNone) Kinds |= KindBit(k);
  }
}

std::string THeaders::NormalizedValue(int index, THeaderKind kind) const {
  if (index < 0) return {};
  std::string value = GetValue(index);
  if (kind < 32 && HasKind(AddressKinds, kind)) return ExtractEmailAddress(value);
  if (kind == hkComments || kind == hkMessageId) {
    std::string name, address;
    SplitAddressHeader(value, name, address);
    return AddressDomainPart(address);
  }
  return value;
}

bool THeaders::GetKindValues(THeaderKind kind, TStringList& list, bool validOnly) const {
  list.Clear();
  switch (kind) {
    case hkTo:
    case hkCc: {
      int i = IndexOfKind(kind);
      if (i < 0) break;
      TStringList pieces;
      SplitAddressList(GetValue(i), pieces);
      for (const auto& p : pieces) {
        std::string a = StripAngleBrackets(ExtractEmailAddress(p));
        if (!a.empty()) list.Add(std::move(a));
      }
      break;
    }
    case hkReceived: {
      const std::string name = HeaderKindName(hkReceived);
      for (int i = IndexOfName(name); i >= 0; i = IndexOfFrom(name, i - 1))
        ParseReceived(i, list, validOnly);
      break;
    }
    default:
      list.Add(NormalizedValue(IndexOfKind(kind), kind));
      break;
  }
  return !list.Empty();
}

// Reads the value token by token. Up to the token "by": every token that
// begins with a letter or digit is a host, reduced to its domain part unless
// it is a dotted quad; "[" takes the next token when it is a dotted quad;
// comments are read by the same rules (only their depth is counted, so a
// hostile nesting costs no stack). After "by" the next host ends the line.
void THeaders::ParseReceived(int index, TStringList& list, bool validOnly) const {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return;
  const std::string value = GetValue(index);
  const size_t n = value.size();
  size_t i = 0;
  int depth = 0;
  bool afterBy = false;
  auto readToken = [&]() -> std::string_view {
    size_t s = i;
    while (i < n && IsReceivedTokenChar(value[i])) ++i;
    return std::string_view(value).substr(s, i - s);
  };
  while (i < n) {
    char c = value[i];
    if (IsReceivedTokenChar(c)) {
      std::string_view tok = readToken();
      if (!afterBy && depth == 0 && tok == "by") {
        afterBy = true;
        continue;
      }
      if (!IsAsciiAlnum(tok[0])) continue;
      if (IsDottedQuad(tok)) {
        list.Add(std::string(tok));
      } else {
        std::string host = AddressDomainPart(tok);
        if (!host.empty() && (!validOnly || IsValidDomain(host))) list.Add(std::move(host));
      }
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
      if (IsDottedQuad(tok)) list.Add(std::string(tok));
    }
  }
}

}  // namespace sievra
