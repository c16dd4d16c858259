// Arbitrary names through the URL-to-path routines: the result never grows
// past the name (escapes shrink, nothing is added but the root) and carries no
// "/".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/HTMLUn2.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string path = UrlToFilePath(name);
  if (path.size() > name.size()) std::abort();
  if (name.find('/') != std::string_view::npos && path.find('/') != std::string::npos) std::abort();
  std::string server = UrlToServerPath(name, "C:\\root");
  if (server.size() > name.size() + 7) std::abort();
  return 0;
}
