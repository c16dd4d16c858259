// The WinSock numbers the native socket layers report for POSIX errors.
#include "rtl/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sievra {
namespace {

TEST(SocketErrors, PosixErrorsGetTheirWinSockNumbers) {
  const struct {
    int posix, winsock;
  } cases[] = {
      {0, 0},
      {EINTR, 10004},
      {EACCES, 10013},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {EAGAIN, 10035},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {ENOTSOCK, 10038},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},
      {ENETUNREACH, 10051},
      {ECONNABORTED, 10053},
      {ECONNRESET, 10054},
      {ENOBUFS, 10055},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {EPIPE, 10058},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
#ifdef ESHUTDOWN
      {ESHUTDOWN, 10058},
#endif
#ifdef EHOSTDOWN
      {EHOSTDOWN, 10064},
#endif
      // No WinSock number: the system-call failure, never a number that
      // names another error (10000 + ENOENT would be none, 10000 + 61 is
      // "connection refused").
      {ENOENT, 10107},
      {ENOMEM, 10107},
      {-5, 10107},
  };
  for (const auto& c : cases) EXPECT_EQ(c.winsock, WinSockErrorOf(c.posix)) << c.posix;
}

}  // namespace
}  // namespace sievra
