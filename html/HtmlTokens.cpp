#include "html/HtmlTokens.h"

#include "html/StylePars.h"
#include "html/StyleUn.h"
#include "rtl/SysUtils.h"

namespace sievra {

TAttributeList::TAttributeList() = default;
TAttributeList::~TAttributeList() = default;
TAttributeList::TAttributeList(TAttributeList&&) noexcept = default;
TAttributeList& TAttributeList::operator=(TAttributeList&&) noexcept = default;

void TAttributeList::Clear() {
  items_.clear();
  style_.reset();
  styleDone_ = idDone_ = false;
  id_.clear();
}

const TAttribute* TAttributeList::Find(uint8_t which) const {
  for (const TAttribute& a : items_)
    if (a.Which == which) return &a;
  return nullptr;
}

std::string TAttributeList::TheClass(uint8_t sym) const {
  const TAttribute* a = Find(sym);
  return a ? LowerCase(Trim(a->Name)) : std::string();
}

std::string TAttributeList::TheID(uint8_t sym) const {
  if (!idDone_) {
    const TAttribute* a = Find(sym);
    id_ = a ? LowerCase(Trim(a->Name)) : std::string();
    idDone_ = true;
  }
  return id_;
}

const TProperties* TAttributeList::TheStyle(uint8_t sym) const {
  if (!styleDone_) {
    styleDone_ = true;
    if (const TAttribute* a = Find(sym)) {
      style_ = std::make_unique<TProperties>();
      ParseStyleAttribute(*style_, a->Name);
    }
  }
  return style_.get();
}

namespace {

// Pages whose ASCII bytes are not ASCII characters (stateful or 7-bit).
bool AsciiTransparent(uint32_t cp) { return cp != 50220 && cp != 50221 && cp != 50222 && cp != 65000 && cp != 1200; }

}  // namespace

void TokenObj::Convert(const TCharCollection& text, uint32_t codePage, ICodePageConverter& cp,
                       std::vector<int32_t>* take) {
  const std::string& b = text.S;
  if (b.empty()) return;
  bool ascii = AsciiTransparent(codePage);
  for (size_t i = 0; ascii && i < b.size(); ++i) ascii = static_cast<unsigned char>(b[i]) < 0x80;
  if (ascii) {
    S.reserve(S.size() + b.size());
    for (char c : b) S += static_cast<char16_t>(c);
    if (take && I.empty()) I.swap(*take);
    else I.insert(I.end(), text.Indices.begin(), text.Indices.end());
    return;
  }
  std::u16string w;
  uint32_t page = codePage;
  if (!cp.ToWide(page, b, w)) {
    page = 0;
    if (!cp.ToWide(page, b, w)) {
      // Nothing converts it: each byte stands for itself.
      w.clear();
      for (char c : b) w += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
  }
  if (w.size() == b.size()) {
    S += w;
    if (take && I.empty()) I.swap(*take);
    else I.insert(I.end(), text.Indices.begin(), text.Indices.end());
    return;
  }
  // A multi-byte page: walk the characters; a character of four UTF-8 bytes
  // gives two wide units with the same index.
  size_t wi = 0;
  for (size_t p = 0; p < b.size() && wi < w.size();) {
    const size_t next = cp.NextChar(page, b, p);
    const size_t step = next > p ? next - p : 1;
    size_t units = 1;
    if (w[wi] >= 0xD800 && w[wi] < 0xDC00 && wi + 1 < w.size()) units = 2;
    for (size_t k = 0; k < units; ++k) {
      S += w[wi++];
      I.push_back(text.Indices[p]);
    }
    p += step;
  }
  // Units the walk did not reach (a converter that expands more than the
  // boundaries say) take the last byte's index.
  for (; wi < w.size(); ++wi) {
    S += w[wi];
    I.push_back(text.Indices.back());
  }
}

}  // namespace sievra
