// The high-resolution clock of the Wine benchmarks. Win32.
#pragma once
#include <windows.h>

namespace sievra::bench {

// Milliseconds of the performance counter.
inline double NowMs() {
  static const LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(freq.QuadPart);
}

}  // namespace sievra::bench
