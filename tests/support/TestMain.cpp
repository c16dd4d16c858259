// The main of every test program: installs the platform seam, then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>

#if defined(_WIN32)
#include "winlib/Application.h"
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  sievra::InstallWin32Platform();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(_WIN32)
  // The test command looks for this line: a program ended in the middle of
  // its tests (by the code under test or by a crash) may still exit with 0
  // under Wine, and must not count as passed.
  std::printf("sievra-tests-ended %d\n", result);
  std::fflush(stdout);
#endif
  return result;
}
