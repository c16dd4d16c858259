// Addresses of redirects and the reading of a response body. A resolved
// Location is an http address with no control characters; the body reader
// is asked only for the free space of its buffer (ASan sees an overflow),
// however the reads are cut.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "access/WebMailParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sievra;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view base = nl == std::string_view::npos ? std::string_view("http://svc.example/a/b?c") : in.substr(0, nl);
  std::string_view loc = nl == std::string_view::npos ? in : in.substr(nl + 1);
  std::string r = ResolveLocation(base, loc);
  if (!r.empty()) {
    THttpUrl u;
    if (!ParseHttpUrl(r, u)) std::abort();
    for (char c : r)
      if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
    if (u.Host.empty() || u.Path.empty() || u.Path[0] != '/') std::abort();
  }
  (void)HostOfUrl(in);
  std::string enc = PercentEncodeQuery(in);
  for (char c : enc)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~%", c))) std::abort();
  // An id made fit for a query: only what cannot stand there changes.
  for (unsigned char c : EscapeForQuery(in))
    if (c <= ' ' || c >= 127 || std::strchr("\"#&<>", c)) std::abort();
  // The body: the input as it comes, cut into reads by its own bytes.
  size_t at = 0, step = 0;
  auto read = [&](char* Into, uint32_t Want, uint32_t& Got) {
    if (at >= in.size()) {
      Got = 0;
      return true;
    }
    uint32_t n = 1 + static_cast<uint8_t>(in[step++ % in.size()]) * 517u;
    n = std::min<uint32_t>({n, Want, static_cast<uint32_t>(in.size() - at)});
    std::memcpy(Into, in.data() + at, n);
    at += n;
    Got = n;
    return true;
  };
  std::string body;
  TBodyReader reader(size / 2 + 1);
  auto result = reader.Read(read, body);
  if (result == TBodyReader::brComplete && body != in) std::abort();
  if (result == TBodyReader::brTooLarge && body != in.substr(0, size / 2 + 1)) std::abort();
  if (reader.LargestAsk() > TBodyReader::BlockSize) std::abort();
  return 0;
}
