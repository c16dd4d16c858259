// Arbitrary COORDS and SHAPE values: the area list and hit tests over a grid
// never fail; numbers are capped at 300.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/HTMLUn2.h"

using namespace sievra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* shapes[4] = {"rect", "circle", "poly", "default"};
  std::string_view coords(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (ParseCoords(coords).size() > 300) std::abort();
  TMapItem map;
  map.AddMapArea(true, "u", "", shapes[data[0] % 4], coords);
  map.AddMapArea((data[0] & 4) != 0, "v", "", shapes[(data[0] >> 3) % 4], coords.substr(coords.size() / 2));
  for (int y = -50; y < 300; y += 13)
    for (int x = -50; x < 300; x += 11) {
      auto hit = map.MapUrlAt(x, y);
      if (hit && hit->Url.empty()) std::abort();
    }
  map.MapUrlAt(INT32_MIN, INT32_MAX);
  return 0;
}
