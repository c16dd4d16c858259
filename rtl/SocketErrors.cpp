/*
 * Maps a POSIX errno value to the WinSock error number with a linear scan of a fixed table of
 * pairs. Entries for errno names a system lacks are compiled out by their #ifdef guards, and two
 * POSIX values (ESHUTDOWN and EPIPE) share 10058.
 */
#include "rtl/SocketErrors.h"

#include <cerrno>
#include <iterator>

namespace sievra {

namespace {

struct TErrorPair {
  int posix, winsock;
};

// A table, not a switch: several names share a value on some systems
// (EAGAIN and EWOULDBLOCK, EOPNOTSUPP and ENOTSUP); the first pair wins.
constexpr TErrorPair kErrors[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EAGAIN, 10035},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
#ifdef ESOCKTNOSUPPORT
    {ESOCKTNOSUPPORT, 10044},
#endif
    {EOPNOTSUPP, 10045},
#ifdef EPFNOSUPPORT
    {EPFNOSUPPORT, 10046},
#endif
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
#ifdef ESHUTDOWN
    {ESHUTDOWN, 10058},
#endif
    {EPIPE, 10058},
#ifdef ETOOMANYREFS
    {ETOOMANYREFS, 10059},
#endif
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
#ifdef EHOSTDOWN
    {EHOSTDOWN, 10064},
#endif
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
};

constexpr int kSysCallFailure = 10107;

}  // namespace

int WinSockErrorOf(int PosixError) {
  // 0 is checked first so that "no error" never turns into the failure code.
  if (PosixError == 0) return 0;
  // Scanning stops at the first pair whose POSIX side matches, so a repeated errno value only ever
  // reaches its earlier entry.
  for (const TErrorPair& e : kErrors)
    if (e.posix == PosixError) return e.winsock;
  return kSysCallFailure;
}

}  // namespace sievra
