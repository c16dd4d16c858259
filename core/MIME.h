// Turns a MIME message body into plain readable text, in place, for the
// text filters and the message view: transfer encodings, HTML, rich and
// enriched text, multipart bodies, enclosed messages, labels for other parts,
// and encoded words in header values. Portable.
#pragma once
#include <string>
#include <string_view>

#include "core/Base64.h"
#include "core/Headers.h"
#include "rtl/Classes.h"

namespace sievra {

class TDeMIME {
public:
  // Parts read of one multipart body; the rest is ignored.
  static constexpr int MaxParts = 100;
  // Nesting levels of parts and enclosed messages that are decoded; deeper
  // ones are left as they are, so a hostile message cannot exhaust the stack.
  static constexpr int MaxDepth = 20;

  // True when a "Content-Type" or a "MIME-Version" line exists.
  static bool IsMime(const THeaders& headers);

  // Decodes the body Lines in place according to Headers; true when the body
  // was handled (false: left as it was). Sets IsHtml. A text part other than
  // HTML whose charset is UTF-8 is converted to the program's code page.
  bool Decode(const THeaders& headers, TStringList& lines);
  // True when Decode would do no more to a body under Headers than remove
  // the trailing blanks of its lines (plain text in no transfer encoding),
  // leaving IsHtml off.
  bool OnlyTrimsLines(const THeaders& headers) const;

  // Replaces the encoded words ("=?charset?B|Q?text?=") of every header value
  // by their bytes; words in UTF-8 are converted to the program's code page
  // (Utf8ToAnsi), other charsets are kept byte for byte. Decoded CR, LF and
  // NUL become blanks, so a header never gains a line break.
  void DecodeHeaders(THeaders& headers);
  // The same; false instead of an exception.
  bool SafeDecodeHeaders(THeaders& headers);

  TBase64 Base64;
  // A text part decoded by the last Decode was HTML.
  bool IsHtml = false;
  // The charset its Content-Type names for that HTML part (empty when none):
  // the viewer reads the document in it unless the document names its own.
  std::string HtmlCharset;
  // Convert HTML parts to plain text (callers that want text switch it on).
  bool ConvertHtml = false;

private:
  int depth_ = 0;

  // The Content-Type value, its major type and subtype (upper case,
  // TEXT/PLAIN when there is none) and the transfer encoding (7BIT when
  // absent or unknown).
  static void ReadType(const THeaders& headers, std::string& contentType, std::string& major, std::string& subtype,
                       std::string& encoding);

  void DecodeText(const std::string& subtype, const std::string& encoding, TStringList& lines);
  void DecodeMultipart(const std::string& subtype, const std::string& boundary, const std::string& encoding,
                       TStringList& lines);
  void DecodeEnclosed(TStringList& lines);
};

// The decoded value of one header value: encoded words replaced (adjacent
// ones joined without the blanks between them, UTF-8 ones in the program's
// code page), CR, LF and NUL made blanks.
std::string DecodeEncodedWords(std::string_view value, const TBase64& base64);
// Quoted-printable lines decoded: "=" at a line end joins the next line,
// "=" and two hexadecimal digits give that byte.
void DecodeQuotedPrintable(TStringList& lines);
// HTML (or rich / enriched text) lines converted to plain text lines.
void HtmlToText(TStringList& lines);
void RichTextToText(TStringList& lines, bool enriched);

// Splits a whole message (CR LF or LF line ends) into its unfolded header
// lines and its body lines. A leading mailbox envelope line ("From ...") is
// skipped; the headers end at the first empty line (which is dropped) or at
// the first line that is not a header line.
void SplitMessageText(std::string_view text, THeaders& headers, TStringList& body);

}  // namespace sievra
