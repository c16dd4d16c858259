// A reply of a text Internet protocol: a three-digit code and the text of
// each line.
#pragma once
#include <string>

#include "rtl/Classes.h"

namespace sievra {

class TIdRFCReply {
public:
  int NumericCode() const { return numericCode_; }
  // A positive code also sets TextCode to its decimal text.
  void SetNumericCode(int code);
  std::string TextCode;
  TStringList Text;

  void Clear();
  // Parses the lines of one reply: the code from the first line, the text
  // of every line after its code and separator.
  void ParseResponse(const TStringList& lines);
  // The text lines joined with CR LF.
  std::string TextString() const;

private:
  int numericCode_ = 0;
};

}  // namespace sievra
