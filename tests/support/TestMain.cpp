// The main of every test program: installs the platform seam, then runs the tests.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include "winlib/Application.h"
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  sievra::InstallWin32Platform();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
