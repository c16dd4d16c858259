// The page-reading provider's pages: the form token, the message ids of a
// listing page and the listing across pages, the comma-separated address
// book. Ids are never empty and never repeat; the listing always ends.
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
  std::string crumb = ParseCrumb(lines);
  if (!crumb.empty() && in.find(".crumb") == std::string_view::npos) std::abort();
  std::vector<std::string> ids;
  ParsePageMsgIds(lines, ids);
  for (const auto& id : ids) {
    if (id.empty() || id.find_first_of("&#") != std::string::npos) std::abort();
    for (char c : id)
      if (static_cast<unsigned char>(c) <= ' ' || c == 127) std::abort();
  }
  // The same page over and over: the listing ends after the second.
  TPageListing listing(50);
  int pages = 0;
  while (listing.WantsMore()) {
    listing.AddPage(lines);
    if (++pages > 2) std::abort();
  }
  std::unordered_set<std::string> seen(listing.Ids().begin(), listing.Ids().end());
  if (seen.size() != listing.Ids().size()) std::abort();
  std::vector<std::string> book;
  for (const auto& line : lines) ParseAddressBookLine(line, book);
  for (const auto& a : book)
    if (a.find('@') == std::string::npos) std::abort();
  return 0;
}
