// The style-sheet parser: CSS text from a STYLE element, an external sheet
// or a STYLE attribute becomes declarations of the style list, with the
// shorthand properties expanded and "url(" values made absolute. Portable.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "html/StyleUn.h"

namespace sievra {

// The end-of-input character of readers.
inline constexpr char EofChar = 26;

// Characters of a sheet, one at a time; EofChar at the end and after it.
class IStyleReader {
public:
  virtual ~IStyleReader() = default;
  virtual char ReadStyleChar() = 0;
  // The character ReadStyleChar would give, not consumed.
  virtual char PeekStyleChar() = 0;
};

class TStringStyleReader final : public IStyleReader {
public:
  explicit TStringStyleReader(std::string text) : text_(std::move(text)) {}
  char ReadStyleChar() override { return pos_ < text_.size() ? text_[pos_++] : EofChar; }
  char PeekStyleChar() override { return pos_ < text_.size() ? text_[pos_] : EofChar; }

private:
  std::string text_;
  size_t pos_ = 0;
};

// Reads rules until the end of input or a "<" (the STYLE end tag). ch is the
// current character on entry and the one that stopped the sheet on return.
void ParseStyleSheet(TStyleList& styles, IStyleReader& reader, char& ch, const std::string& baseUrl);
// A whole sheet held in a string.
void ParseStyleSheetText(TStyleList& styles, const std::string& text, const std::string& baseUrl);
// Applies the declarations of a STYLE attribute to an element's record.
void ParseStyleAttribute(TProperties& props, const std::string& text);

// One declaration expanded: a shorthand gives its longhand properties; any
// other property is returned as it is.
void ExpandShorthand(const std::string& property, const std::string& value,
                     std::vector<std::pair<std::string, std::string>>& out);

}  // namespace sievra
