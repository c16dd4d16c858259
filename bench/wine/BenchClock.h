// The clock of the Wine benchmarks: milliseconds of the performance counter.
#pragma once
#include <windows.h>

namespace sievra::bench {

inline double MsNow() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace sievra::bench
