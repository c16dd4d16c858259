/*
 * Implements TStringList, an ordered list of strings: Add keeps the list in order when Sorted is
 * set, and every comparison follows CaseSensitive. Its text forms are built on the same items:
 * CRLF-separated lines, name=value pairs found by the first '=', and comma text with quoting that
 * SetCommaText reads back.
 */
#include "rtl/Classes.h"

#include <algorithm>

#include "rtl/SysUtils.h"

namespace sievra {

int TStringList::Compare(std::string_view a, std::string_view b) const {
  // The case-sensitive result is reduced to -1, 0 or 1.
  if (CaseSensitive) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return CompareText(a, b);
}

size_t TStringList::Add(std::string s) {
  if (!Sorted) {
    items_.push_back(std::move(s));
    return items_.size() - 1;
  }
  // upper_bound places a new string after any equal ones, so equal strings keep the order in which
  // they were added.
  auto it = std::upper_bound(items_.begin(), items_.end(), s,
                             [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
  size_t i = static_cast<size_t>(it - items_.begin());
  items_.insert(it, std::move(s));
  return i;
}

void TStringList::AddStrings(const TStringList& other) {
  for (const auto& s : other.items_) Add(s);
}

void TStringList::Insert(size_t index, std::string s) {
  // An index past the end appends instead of failing.
  if (index > items_.size()) index = items_.size();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(s));
}

void TStringList::Delete(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (Compare(items_[i], s) == 0) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string r;
  size_t n = 0;
  // Each item counts 2 extra bytes for its CRLF, and reserving the total avoids regrowth.
  for (const auto& s : items_) n += s.size() + 2;
  r.reserve(n);
  for (const auto& s : items_) {
    r += s;
    r += "\r\n";
  }
  return r;
}

// CR, LF and CRLF each end a line, so "a\r\nb\rc\n" gives a, b and c. A trailing terminator adds
// no empty last item, but a blank line between two terminators does.
void TStringList::SetText(std::string_view t) {
  items_.clear();
  size_t i = 0, start = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\r' || c == '\n') {
      items_.emplace_back(t.substr(start, i - start));
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < t.size()) items_.emplace_back(t.substr(start));
}

std::string TStringList::Name(size_t i) const {
  // An item without '=' has an empty name and value.
  size_t p = items_[i].find('=');
  return p == std::string::npos ? std::string() : items_[i].substr(0, p);
}

std::string TStringList::ValueFromIndex(size_t i) const {
  size_t p = items_[i].find('=');
  return p == std::string::npos ? std::string() : items_[i].substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    size_t p = items_[i].find('=');
    if (p != std::string::npos && SameText(std::string_view(items_[i]).substr(0, p), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(static_cast<size_t>(i));
}

// An empty value deletes the pair instead of storing "name="; a new pair goes through Add, so a
// sorted list places it in order.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(static_cast<size_t>(i));
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i >= 0) items_[static_cast<size_t>(i)] = line;
  else Add(line);
}

std::string CommaJoin(const TStringList& List, bool (*NeedsQuotes)(std::string_view)) {
  std::string r;
  for (size_t i = 0; i < List.Count(); ++i) {
    if (i) r += ',';
    const std::string& s = List[i];
    if (!NeedsQuotes(s)) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) {
      // A quote inside is doubled: a"b becomes "a""b".
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

std::string TStringList::CommaText() const {
  // Empty strings, strings containing a space, comma or quote, and strings with a control byte are
  // quoted, so that each can be read back as a single item.
  return CommaJoin(*this, [](std::string_view s) {
    return s.empty() || s.find_first_of(" ,\"") != std::string_view::npos ||
           std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
  });
}

void TStringList::SetCommaText(std::string_view t) {
  items_.clear();
  size_t i = 0;
  while (i < t.size()) {
    // Spaces and commas before an item are skipped; a comma at the start or right after another
    // comma adds an empty item, so "a,,b" gives a, an empty item, then b.
    while (i < t.size() && (t[i] == ' ' || t[i] == ',')) {
      if (t[i] == ',' && (i == 0 || t[i - 1] == ',')) items_.emplace_back();
      ++i;
    }
    if (i >= t.size()) break;
    std::string item;
    // A quoted item ends at a lone quote, a doubled quote adds one quote, and anything after the
    // closing quote up to the next comma is dropped.
    if (t[i] == '"') {
      ++i;
      while (i < t.size()) {
        if (t[i] == '"') {
          if (i + 1 < t.size() && t[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += t[i++];
      }
      while (i < t.size() && t[i] != ',') ++i;
    } else {
      while (i < t.size() && t[i] != ',' && t[i] != ' ') item += t[i++];
      while (i < t.size() && t[i] == ' ') ++i;
    }
    items_.push_back(item);
    if (i < t.size() && t[i] == ',') ++i;
  }
}

void TStringList::Sort() {
  // stable_sort keeps equal strings in their current order, as Add does.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

// Returns false when the file cannot be read, and the list is left unchanged in that case.
bool TStringList::LoadFromFile(const std::string& path) {
  std::string data;
  if (!ReadFileBytes(path, data)) return false;
  SetText(data);
  return true;
}

bool TStringList::SaveToFile(const std::string& path) const { return WriteFileBytes(path, Text()); }

}  // namespace sievra
