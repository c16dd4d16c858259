/*
 * Parses the lines of one protocol reply into a text code, a numeric code and the text of each
 * line, and joins that text back with CR LF. ParseResponse clears first, so a reused reply keeps
 * nothing from an earlier parse.
 */
#include "netlib/IdRFCReply.h"

#include <algorithm>

#include "rtl/SysUtils.h"

namespace sievra {

void TIdRFCReply::SetNumericCode(int code) {
  numericCode_ = code;
  if (code > 0) TextCode = IntToStr(code);
}

void TIdRFCReply::Clear() {
  numericCode_ = 0;
  TextCode.clear();
  Text.Clear();
}

void TIdRFCReply::ParseResponse(const TStringList& lines) {
  Clear();
  if (lines.Empty()) return;
  std::string code = lines[0].substr(0, 4);
  if (code.size() == 4 && code[3] == '-') code.resize(3);
  code = Trim(code);
  TextCode = code;
  numericCode_ = 0;
  // The first line "250-Hello" gives code "250" and NumericCode 250, while a code such as "+OK"
  // leaves NumericCode at 0.
  if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    numericCode_ = std::stoi(code);
  for (size_t i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // Continuation lines that do not repeat the code keep all their text.
    bool hasCode = i == 0 || (line.size() >= 4 && line.compare(0, 3, code) == 0 &&
                              (line[3] == '-' || line[3] == ' '));
    // A later line that is just the code, such as "250", adds an empty text line.
    if (i > 0 && line == code) Text.Add(std::string());
    else if (!hasCode) Text.Add(line);
    else Text.Add(line.size() > 4 ? line.substr(4) : std::string());
  }
}

std::string TIdRFCReply::TextString() const {
  std::string s;
  for (size_t i = 0; i < Text.Count(); ++i) {
    if (i) s += "\r\n";
    s += Text[i];
  }
  return s;
}

}  // namespace sievra
