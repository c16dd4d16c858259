/*
 * Builds the text of a message print-out. PrintHeaderLines makes the From, To, Subject and date
 * lines. FormattedPrint decodes a copy of the message, then either escapes those lines into an
 * HTML block spliced in after the body's opening tag or sets them above the plain text lines.
 * RawPrintLines joins the stored header and text lines unchanged.
 */
#include "app/PrintOutLogic.h"

#include "core/MIME.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Only &, < and > are escaped, because the lines land between tags; quotes in the font name are
// escaped separately.
std::string EscapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // "&" first of all, so that a value holding "&lt;" prints as written.
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// These are the characters that can follow a tag name, so "<BODY" followed by one of them is the
// body tag itself.
bool IsTagEnd(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The ">" that closes the tag whose attributes start at From: one inside a
// quoted attribute value is part of the value. A quote that never closes
// leaves the first ">", as the reader then takes it.
size_t TagClose(const std::string& Html, size_t From) {
  const size_t first = Html.find('>', From);
  // Example: for <body onload="a>b"> the scan meets =, jumps past the quoted a>b and returns the
  // final >; with no > at all, the result is npos.
  for (size_t i = From; i < Html.size(); ++i) {
    const char c = Html[i];
    if (c == '>') return i;
    if (c != '=') continue;
    size_t v = i + 1;
    while (v < Html.size() && (Html[v] == ' ' || Html[v] == '\t' || Html[v] == '\r' || Html[v] == '\n')) ++v;
    if (v >= Html.size() || (Html[v] != '"' && Html[v] != '\'')) continue;
    const size_t end = Html.find(Html[v], v + 1);
    if (end == std::string::npos) return first;
    i = end;
  }
  return std::string::npos;
}

}  // namespace

std::vector<std::string> PrintHeaderLines(const THeaders& Headers) {
  std::vector<std::string> lines{"From: " + Headers.ValueOf("From"), "To: " + Headers.ValueOf("To"),
                                 "Subject: " + Headers.ValueOf("Subject")};
  if (Headers.Exists("Date")) {
    const std::string value = Headers.ValueOf("Date");
    const TDateTime date = ParseMailDate(value);
    // A date that cannot be read prints as written rather than as 1899.
    lines.push_back("Date: " + (date == 0 ? value
                                          : FormatDateTime(FormatSettings().ShortDateFormat, date) + " " +
                                                FormatDateTime(FormatSettings().LongTimeFormat, date)));
  }
  // The empty line separates the headers from the text.
  lines.emplace_back();
  return lines;
}

std::vector<std::string> HtmlHeaderBlock(const std::vector<std::string>& Lines, const std::string& PrinterFont) {
  std::vector<std::string> out;
  for (const std::string& line : Lines) out.push_back(EscapeHtml(line) + "<br>");
  std::string face;
  // Quotes in the font name become &quot;, so the face attribute stays closed.
  for (char c : PrinterFont) face += c == '"' ? std::string("&quot;") : std::string(1, c);
  // With no lines, one empty entry still carries the font tag.
  if (out.empty()) out.emplace_back();
  out.front() = "<font face=\"" + face + "\" size=\"3\">" + out.front();
  out.push_back("</font>");
  return out;
}

std::string SpliceHtmlHeader(const std::string& Html, const std::string& Block) {
  const std::string upper = UpperCase(Html);
  size_t at = std::string::npos;
  // Only the first real body tag counts: the loop breaks there, whether or not its closing > was
  // found.
  for (size_t p = upper.find("<BODY"); p != std::string::npos; p = upper.find("<BODY", p + 1)) {
    if (p + 5 < upper.size() && !IsTagEnd(upper[p + 5])) continue;  // "<bodyguard>" is another tag
    const size_t close = TagClose(Html, p + 5);
    if (close != std::string::npos) at = close + 1;
    break;
  }
  // An unclosed body tag leaves at unset, so the block goes after the first > instead. Example:
  // "<html><body>x" puts the block between "<body>" and "x".
  if (at == std::string::npos) {
    const size_t first = Html.find('>');
    at = first == std::string::npos ? 0 : first + 1;
  }
  return Html.substr(0, at) + Block + Html.substr(at);
}

TPrintDocument FormattedPrint(const THeaders& Headers, const TStringList& Text, bool TextLoaded,
                              const std::string& PrinterFont) {
  // The message itself stays as stored: a copy is decoded.
  THeaders headers = Headers;
  TStringList text = Text;
  TPrintDocument doc;
  if (TextLoaded && TDeMIME::IsMime(headers)) {
    TDeMIME mime;
    mime.Decode(headers, text);
    doc.Html = mime.IsHtml;
  }
  // The headers are decoded for every print, MIME or not.
  TDeMIME().SafeDecodeHeaders(headers);
  const std::vector<std::string> block = PrintHeaderLines(headers);
  if (doc.Html) {
    std::string joined;
    for (const std::string& line : HtmlHeaderBlock(block, PrinterFont)) joined += line;
    doc.Source = SpliceHtmlHeader(JoinHtmlLines(text), joined);
    // HTML prints at 1.25 scale, and plain text at 1.0.
    doc.Scale = 1.25;
  } else {
    doc.Lines = block;
    doc.Lines.insert(doc.Lines.end(), text.Items().begin(), text.Items().end());
    doc.Scale = 1.0;
  }
  return doc;
}

std::vector<std::string> RawPrintLines(const THeaders& Headers, const TStringList& Text) {
  std::vector<std::string> lines = Headers.Items();
  lines.emplace_back();
  lines.insert(lines.end(), Text.Items().begin(), Text.Items().end());
  return lines;
}

}  // namespace sievra
