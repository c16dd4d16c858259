// What the HTML scanner hands the document builder: tag attributes, and the
// text collectors that keep each character's source position. Portable.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/CodePage.h"

namespace sievra {

class TProperties;

// One attribute of a tag: its symbol (the scanner's table), the numeric
// reading of its value and the value as written, references decoded.
struct TAttribute {
  uint8_t Which = 0;
  int32_t Value = 0;
  std::string Name;  // the value text
};

class TAttributeList {
public:
  TAttributeList();
  ~TAttributeList();
  TAttributeList(TAttributeList&&) noexcept;
  TAttributeList& operator=(TAttributeList&&) noexcept;

  void Clear();
  void Add(TAttribute a) { items_.push_back(std::move(a)); }
  size_t Count() const { return items_.size(); }
  const TAttribute& operator[](size_t i) const { return items_[i]; }
  // The first attribute with the symbol.
  const TAttribute* Find(uint8_t which) const;
  // CLASS and ID lower-cased; the STYLE attribute parsed into a record the
  // list owns (none without one).
  std::string TheClass(uint8_t classSymbol) const;
  std::string TheID(uint8_t idSymbol) const;
  const TProperties* TheStyle(uint8_t styleSymbol) const;

private:
  std::vector<TAttribute> items_;
  mutable std::unique_ptr<TProperties> style_;
  mutable bool styleDone_ = false;
  mutable std::string id_;
  mutable bool idDone_ = false;
};

// One run of 8-bit characters being gathered, each with its source index.
class TCharCollection {
public:
  void Add(char c, int32_t index) {
    S += c;
    Indices.push_back(index);
  }
  void Clear() {
    S.clear();
    Indices.clear();
  }
  size_t Size() const { return S.size(); }
  std::string S;
  std::vector<int32_t> Indices;
};

// A run of wide characters with their source indexes.
class TokenObj {
public:
  void Clear() {
    S.clear();
    I.clear();
  }
  void AddUnicodeChar(char16_t c, int32_t index) {
    S += c;
    I.push_back(index);
  }
  // Converts the collection with the code page (the system page when that
  // fails) and appends it. When the wide length differs from the byte
  // length, each wide character takes the index of the byte where its
  // character began.
  void AddConverted(const TCharCollection& text, uint32_t codePage, ICodePageConverter& cp) {
    Convert(text, codePage, cp, nullptr);
  }
  // The same, free to take the collection's indexes instead of copying them
  // (the collection's are then left empty or unchanged).
  void TakeConverted(TCharCollection& text, uint32_t codePage, ICodePageConverter& cp) {
    Convert(text, codePage, cp, &text.Indices);
  }
  size_t Leng() const { return S.size(); }
  std::u16string S;
  std::vector<int32_t> I;

private:
  void Convert(const TCharCollection& text, uint32_t codePage, ICodePageConverter& cp,
               std::vector<int32_t>* take);
};

}  // namespace sievra
