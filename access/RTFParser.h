// Converts the RTF body of a MAPI message to text for the filters: control
// words are dropped except paragraph breaks and hexadecimal escapes, the
// font, colour, style, field, picture-number, background and information
// groups are skipped, and the HTML tags an RTF made from HTML carries are
// copied, each closing tag followed by a line break. Portable.
#pragma once
#include <string>
#include <string_view>

namespace sievra {

class TRTFParser {
public:
  // The text of Rtf. Resets FromHTML first.
  std::string Convert(std::string_view Rtf);
  // The RTF said it was converted from HTML (control word "fromhtml1").
  bool FromHTML = false;

private:
  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;

  // Reads the control word after a backslash; Braces gets +1 when a "{"
  // ended the word, -1 when a "}" did.
  std::string ReadWord(int& Braces);
  void DoWord(const std::string& Word, int Braces);
  // Skips the rest of the current group, Depth groups deep.
  void SkipGroup(int Depth);
  void CopyTag();
};

}  // namespace sievra
