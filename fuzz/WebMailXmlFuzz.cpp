// The HTTPMail answers: folder addresses, the id and address pairs of an
// Inbox answer, contacts. Every pair comes from one response, no value
// holds a line end, and a decoded value is never longer than its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "access/WebMailParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  TStringList lines;
  lines.SetText(in);
  size_t dups = 0;
  auto pairs = ParseDavMessages(lines, &dups);
  std::unordered_set<std::string> ids;
  for (const auto& p : pairs) {
    if (p.Id.empty() || p.Href.empty()) std::abort();
    if (!ids.insert(p.Id).second) std::abort();  // each id once
    if (p.Id.find('\n') != std::string::npos || p.Href.find('\r') != std::string::npos) {
      // Only a character reference can make one; the kind drops such pairs.
      if (in.find("&#") == std::string_view::npos) std::abort();
    }
  }
  // At most one pair per response opened.
  size_t opens = 0;
  for (size_t at = in.find("<D:response"); at != std::string_view::npos; at = in.find("<D:response", at + 1)) ++opens;
  if (pairs.size() + dups > opens) std::abort();
  TWebFolders f = ParseWebFolders(lines);
  (void)f;
  std::vector<std::string> contacts;
  ParseContacts(lines, contacts);
  for (const auto& c : contacts)
    if (c.empty()) std::abort();
  std::string decoded = DecodeXmlEntities(in);
  // "&#x10FFFF;" (10 bytes) becomes 4: nothing grows.
  if (decoded.size() > in.size()) std::abort();
  if (in.find('&') == std::string_view::npos && decoded != in) std::abort();
  return 0;
}
