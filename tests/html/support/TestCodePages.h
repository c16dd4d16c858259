// The code-page converter the engine's tests run on: glibc's iconv natively,
// the system's own conversions under Wine.
#pragma once
#if defined(_WIN32)
#include "html/CodePageWin32.h"
namespace sievra::testing {
using TTestCodePages = TWin32CodePages;
}
#else
#include "tests/html/support/IconvCodePages.h"
namespace sievra::testing {
using TTestCodePages = TIconvCodePages;
}
#endif
