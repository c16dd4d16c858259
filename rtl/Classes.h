// The string list of the class layer: an ordered list of byte strings with
// text, name=value and file helpers. Portable.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sievra {

class TStringList {
public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> l) : items_(l) {}

  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](size_t i) const { return items_[i]; }
  std::string& operator[](size_t i) { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  std::vector<std::string>& Items() { return items_; }
  const std::vector<std::string>& Items() const { return items_; }

  // Appends (or, when Sorted, inserts in order); returns the index.
  size_t Add(std::string s);
  void AddStrings(const TStringList& other);
  void Insert(size_t index, std::string s);
  void Delete(size_t index);
  void Clear() { items_.clear(); }
  // First index of s (case per CaseSensitive), -1 when absent.
  int IndexOf(std::string_view s) const;

  // Lines each followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, CR or LF; a final line end adds no empty line.
  void SetText(std::string_view text);

  // "name=value" lines.
  std::string Name(size_t i) const;
  std::string ValueFromIndex(size_t i) const;
  int IndexOfName(std::string_view name) const;  // ASCII case-insensitive
  std::string Value(std::string_view name) const;
  // Sets the value of name; an empty value removes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Entries separated by commas; entries with blanks, commas or quotes are quoted.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  void Sort();
  bool Sorted = false;         // keep in order on Add
  bool CaseSensitive = false;  // for IndexOf and sorting

  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path) const;

private:
  std::vector<std::string> items_;
  int Compare(std::string_view a, std::string_view b) const;
};

// The entries joined by commas; an entry for which NeedsQuotes holds is put
// in double quotes, its quotes doubled.
std::string CommaJoin(const TStringList& List, bool (*NeedsQuotes)(std::string_view));

}  // namespace sievra
