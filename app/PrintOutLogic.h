// What a message print-out shows, as text: the header block above the
// message (From, To, Subject and the date), spliced into an HTML body or set
// above plain text, and the raw lines "View details" prints. Portable.
#pragma once
#include <string>
#include <vector>

#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

// "From: ", "To: " and "Subject: " with the last value of each name, then
// "Date: " with the last "Date" value read as a mail date in the short date
// and long time form (as written when it is no date), then an empty line.
std::vector<std::string> PrintHeaderLines(const THeaders& Headers);

// The header lines as HTML: "&", "<" and ">" escaped, each line ended by
// "<br>", the first opened by a font tag of face PrinterFont and size 3,
// and a closing "</font>" line.
std::vector<std::string> HtmlHeaderBlock(const std::vector<std::string>& Lines, const std::string& PrinterFont);

// Html with Block inserted right after the ">" that closes its first
// "<body" tag (any case); without one, after the first ">"; without any
// ">", at the start.
std::string SpliceHtmlHeader(const std::string& Html, const std::string& Block);

// A message made ready for the formatted print: decoded, the header block
// in front, and the print scale (1.25 for HTML, 1.0 for text). Only a text
// that was loaded (TextLoaded) is MIME-decoded: a message whose text was
// never fetched holds the program's explanation, which prints as it is.
struct TPrintDocument {
  bool Html = false;
  std::string Source;              // the HTML document
  std::vector<std::string> Lines;  // the text lines
  double Scale = 1.0;
};
TPrintDocument FormattedPrint(const THeaders& Headers, const TStringList& Text, bool TextLoaded,
                              const std::string& PrinterFont);

// The raw print's lines: the header lines as stored, an empty line and the
// text as stored.
std::vector<std::string> RawPrintLines(const THeaders& Headers, const TStringList& Text);

}  // namespace sievra
