// What the web-mail kinds read out of their answers and build into their
// requests: values of the HTTPMail service's XML answers (one element per
// line, entities decoded), the messages of an Inbox answer with each id
// paired to its address inside its own response, the pages of the
// page-reading provider (the form token, message ids, the comma-separated
// address book), addresses of redirects, query values, the submission text
// of an outgoing mail, and the reading of a response body into a bounded
// buffer. Portable, no platform calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rtl/Classes.h"

namespace sievra {

class THeaders;

// ---- XML answers ----

// The five predefined entities and decimal and hexadecimal character
// references ("&#38;", "&#x26;") replaced; a reference to a code point
// above 127 becomes its UTF-8 bytes, one to 0, to a surrogate or beyond
// U+10FFFF stays as written, as does an "&" that begins none of these.
std::string DecodeXmlEntities(std::string_view S);

// The value of the element Tag (for example "<hm:inbox>") in Line: the text
// after the opening tag up to the next "<" (the end of the line when none),
// entities decoded. False when the line does not hold the tag.
bool XmlLineValue(std::string_view Line, std::string_view Tag, std::string& Value);
// The value in the first line that holds Tag; empty when none does.
std::string XmlValue(const TStringList& Lines, std::string_view Tag);
// The value in every line that holds Tag, in order, appended to Values.
void XmlValues(const TStringList& Lines, std::string_view Tag, std::vector<std::string>& Values);

// The four folder addresses of the service root's answer.
struct TWebFolders {
  std::string Inbox, DeletedItems, SendMsg, Contacts;
};
TWebFolders ParseWebFolders(const TStringList& Lines);

// A message of an Inbox answer.
struct TDavMessage {
  std::string Id;
  std::string Href;
};
// The messages of an Inbox answer: one per "<D:response>" that holds both
// a "<D:id>" and a "<D:href>" with non-empty values, in answer order; a
// response lacking either is left out and shifts no other. A value seen
// outside any response is ignored; an id listed twice keeps its first
// response only (Duplicates counts the others).
std::vector<TDavMessage> ParseDavMessages(const TStringList& Lines, size_t* Duplicates = nullptr);

// The contact addresses of a contacts answer: every "<c:mail>", then every
// "<c:busmail>", then every "<c:othermail>" value, each percent-decoded,
// empty ones left out.
void ParseContacts(const TStringList& Lines, std::vector<std::string>& Addresses);

// ---- provider pages ----

// The form token of the folder page: in the first line that holds both
// ".crumb" and "<input", from ".crumb" on the text after the next "=" and
// the next double quote, up to the following double quote. Empty when no
// line has it or the quotes are not there.
std::string ParseCrumb(const TStringList& Lines);

// The link targets of one line of HTML: the "href" values of its tags,
// their entities decoded, in line order. Text outside the tags (subjects,
// sender names) is never taken for one.
void ParseLinkTargets(std::string_view Line, std::vector<std::string>& Targets);

// The message ids of a listing page: in every link target, the text after
// "?MsgId=" up to the next "&" or "#" (the end of the target when none),
// as it stands there; empty ids and ids with blanks or control characters
// left out. Appended to Ids in page order.
void ParsePageMsgIds(const TStringList& Lines, std::vector<std::string>& Ids);

// The Inbox listing across pages: ids in the order first seen, each once
// (a set look-up, not a scan), ending when a page adds none or after
// MaxPages pages.
class TPageListing {
public:
  static constexpr int DefaultMaxPages = 1000;
  explicit TPageListing(int MaxPages = DefaultMaxPages) : maxPages_(MaxPages) {}
  // Adds the ids of one page; the number of new ones.
  size_t AddPage(const TStringList& Lines);
  // Another page is to be asked for: the last page added something and the
  // page limit is not reached.
  bool WantsMore() const { return pages_ == 0 || (lastAdded_ > 0 && pages_ < maxPages_); }
  int Pages() const { return pages_; }
  const std::vector<std::string>& Ids() const { return ids_; }
  std::vector<std::string>& Ids() { return ids_; }

private:
  int maxPages_;
  int pages_ = 0;
  size_t lastAdded_ = 0;
  std::vector<std::string> ids_;
  std::unordered_set<std::string> seen_;
};

// The addresses of one address-book line: split as comma-separated text
// (double quotes group, "" inside them is a quote), every field after the
// first that holds "@", trimmed, appended to Addresses.
void ParseAddressBookLine(std::string_view Line, std::vector<std::string>& Addresses);

// ---- addresses ----

// The parts of an "http://host[:port]/path?query" address (scheme and host
// compared without case). False for another scheme, no host, or a host with
// characters no host name has.
struct THttpUrl {
  std::string Host;  // lower case
  int Port = 80;
  std::string Path;  // from the first "/" on (with the query); "/" when none
};
bool ParseHttpUrl(std::string_view Url, THttpUrl& Parts);
// The host of Url; empty when it is no http address.
std::string HostOfUrl(std::string_view Url);
// A redirect's Location made absolute against the address it answered: an
// absolute http address as it is, "/path" on the same host, "path"
// relative to the request's folder. Empty when it cannot be one (another
// scheme, control characters, empty).
std::string ResolveLocation(std::string_view RequestUrl, std::string_view Location);

// An address as the log may show it: scheme, host, port and path, without
// the query (which may carry a log-in's values) and without any user part.
std::string AddressForLog(std::string_view Url);

// Percent-encoding of a query value: letters, digits and "-._~" stay, every
// other byte becomes "%XX".
std::string PercentEncodeQuery(std::string_view S);

// A value that already is address text (an id taken from a link) made fit
// for a query: blanks, control and non-ASCII bytes, '"', "#", "&", "<" and
// ">" become "%XX"; everything else, "%" above all, stays as it is.
std::string EscapeForQuery(std::string_view S);

// ---- outgoing mail ----

// The submission text of an outgoing mail: "MAIL FROM:<sender>", one
// "RCPT TO:<address>" per recipient, an empty line, the header lines, an
// empty line and the text. False (Text untouched) when the sender or any
// recipient is not a safe address (empty, CR, LF, NUL, "<" or ">"), or a
// header line holds CR, LF or NUL.
bool BuildSubmissionText(const std::string& Sender, const std::vector<std::string>& Recipients,
                         const TStringList& HeaderLines, const TStringList& TextLines, std::string& Text);
// The same test for one address.
bool IsSafeSubmissionAddress(std::string_view Address);

// A message text as an answer gives it: the lines up to the first empty one
// are its header lines (unfolded by the caller), the rest its text. A text
// without an empty line is all header lines and an empty text.
void SplitMessageText(std::string_view Answer, TStringList& HeaderLines, TStringList& TextLines);

// ---- response bodies ----

// Reads a response body block by block into a buffer that grows
// geometrically. Each read is asked only for the free space of the buffer
// (at most BlockSize). The body ends when a read returns 0 bytes; a failed
// read is a failed body. Beyond Limit bytes reading stops and the body is
// too large; Body then holds its first Limit bytes.
class TBodyReader {
public:
  static constexpr size_t BlockSize = 65536;
  // Reads into Buffer at most Want bytes, setting Got; false on failure.
  using TRead = std::function<bool(char* Buffer, uint32_t Want, uint32_t& Got)>;
  enum TResult { brComplete, brFailed, brTooLarge };
  explicit TBodyReader(size_t Limit) : limit_(Limit) {}
  TResult Read(const TRead& ReadBlock, std::string& Body);
  // The largest single request made (for tests).
  uint32_t LargestAsk() const { return largestAsk_; }

private:
  size_t limit_;
  uint32_t largestAsk_ = 0;
};

}  // namespace sievra
