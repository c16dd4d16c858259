// The netlib tests use the product's WinSock stack on Windows; natively the
// library's own BSD-socket stack is the default.
#if defined(_WIN32)
#include "netlib/IdStackWindows.h"

namespace {
const bool installed = (sievra::InstallWinsockStack(), true);
}
#endif
