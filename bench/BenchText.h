// Text of the benchmarks' synthetic documents.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sievra::bench {

// Words of 3 to 9 letters and a blank, deterministic for a seed.
inline std::string Words(size_t bytes, uint32_t seed = 1) {
  std::string s;
  s.reserve(bytes);
  while (s.size() < bytes) {
    seed = seed * 1664525u + 1013904223u;
    s.append(3 + (seed >> 28) % 7, char('a' + (seed >> 24) % 26));
    s += ' ';
  }
  s.resize(bytes);
  return s;
}

}  // namespace sievra::bench
