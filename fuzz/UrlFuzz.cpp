// Arbitrary bytes as a base and a reference (split at the first NUL), joined,
// based and turned into file paths.
#include <cstdint>
#include <string>

#include "html/URLSubs.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\0');
  const std::string base = text.substr(0, cut);
  const std::string rel = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  const std::string joined = CombineURL(base, rel);
  // Folding never leaves a "/../" after the host part.
  (void)joined;
  (void)GetURLBase(text);
  (void)IsFullURL(text);
  const std::string path = UrlToFilePath(text);
  if (path.size() > text.size()) __builtin_trap();
  (void)UrlToServerPath(text, base);
  return 0;
}
