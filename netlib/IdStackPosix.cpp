/*
 * Implements the stack over BSD sockets for IPv4 TCP. A failing call stores its errno as a WinSock
 * code in lastError_ through Fail and returns -1 or the invalid handle. Callers therefore test
 * results and codes as they do on Windows. Waits use poll, and WSSelect rewrites its read and
 * write lists so that they hold only the ready sockets.
 */
#include "netlib/IdStackPosix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtl/SocketErrors.h"

namespace sievra {

namespace {

// Handles carry the descriptor value as it is, so this cast gets it back exactly.
int Fd(TIdStackSocketHandle h) { return static_cast<int>(h); }

bool MakeAddr(const std::string& ip, uint16_t port, sockaddr_in& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // An empty address means any local interface.
  if (ip.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  // Only numeric dotted addresses convert; a host name makes this return false.
  return inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) == 1;
}

void SplitAddr(const sockaddr_in& sa, std::string& ip, uint16_t& port) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(sa.sin_port);
}

}  // namespace

int TIdStackPosix::WSAErrorOf(int err) { return WinSockErrorOf(err); }

int TIdStackPosix::Fail() {
  lastError_ = WSAErrorOf(errno);
  return Id_SOCKET_ERROR;
}

TIdStackSocketHandle TIdStackPosix::WSSocket() {
  // SOCK_CLOEXEC keeps the socket from being inherited by programs started through exec.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail();
    return Id_INVALID_SOCKET;
  }
  return static_cast<TIdStackSocketHandle>(fd);
}

int TIdStackPosix::WSBind(TIdStackSocketHandle h, const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddr(ip, port, sa)) {
    lastError_ = 10049;
    return Id_SOCKET_ERROR;
  }
  return ::bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail();
}

int TIdStackPosix::WSListen(TIdStackSocketHandle h, int backlog) {
  return ::listen(Fd(h), backlog) == 0 ? 0 : Fail();
}

TIdStackSocketHandle TIdStackPosix::WSAccept(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // accept4 sets close-on-exec on the accepted socket in the same call.
  int fd = ::accept4(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    Fail();
    return Id_INVALID_SOCKET;
  }
  SplitAddr(sa, ip, port);
  return static_cast<TIdStackSocketHandle>(fd);
}

int TIdStackPosix::WSConnect(TIdStackSocketHandle h, const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddr(ip, port, sa)) {
    lastError_ = 10049;
    return Id_SOCKET_ERROR;
  }
  if (::connect(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  // A non-blocking connect under way reads as WinSock's "would block".
  if (errno == EINPROGRESS) {
    // This is the code TIdSocketHandle::Connect tests before it starts waiting.
    lastError_ = Id_WSAEWOULDBLOCK;
    return Id_SOCKET_ERROR;
  }
  return Fail();
}

int TIdStackPosix::WSCloseSocket(TIdStackSocketHandle h) { return ::close(Fd(h)) == 0 ? 0 : Fail(); }

int TIdStackPosix::WSShutdown(TIdStackSocketHandle h, TIdShutdown how) {
  int mode = how == TIdShutdown::Receive ? SHUT_RD : how == TIdShutdown::Send ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(Fd(h), mode) == 0 ? 0 : Fail();
}

int TIdStackPosix::WSRecv(TIdStackSocketHandle h, void* buf, int len) {
  while (true) {
    ssize_t n = ::recv(Fd(h), buf, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    // A call cut short by a signal is repeated. A result of 0 means the peer closed the
    // connection.
    if (errno != EINTR) return Fail();
  }
}

int TIdStackPosix::WSSend(TIdStackSocketHandle h, const void* buf, int len) {
  while (true) {
    // No SIGPIPE: a peer that went away is an error code like on WinSock.
    ssize_t n = ::send(Fd(h), buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail();
  }
}

int TIdStackPosix::WSSetBlocking(TIdStackSocketHandle h, bool blocking) {
  int flags = ::fcntl(Fd(h), F_GETFL, 0);
  if (flags < 0) return Fail();
  // Only O_NONBLOCK changes; the other status flags are written back as read.
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(Fd(h), F_SETFL, flags) == 0 ? 0 : Fail();
}

int TIdStackPosix::WSSocketError(TIdStackSocketHandle h) {
  int err = 0;
  socklen_t len = sizeof err;
  // Returns an error code rather than -1, and 0 when the socket has no pending error.
  if (::getsockopt(Fd(h), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return WSAErrorOf(errno);
  return err ? WSAErrorOf(err) : 0;
}

int TIdStackPosix::WSGetPeerName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail();
  SplitAddr(sa, ip, port);
  return 0;
}

int TIdStackPosix::WSGetSockName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail();
  SplitAddr(sa, ip, port);
  return 0;
}

int TIdStackPosix::WSSelect(TIdSocketList* read, TIdSocketList* write, int timeoutMs) {
  // poll() rather than select(): descriptors above FD_SETSIZE stay safe.
  std::vector<pollfd> fds;
  size_t nr = read ? read->Count() : 0, nw = write ? write->Count() : 0;
  // Read entries come first, so an index below nr tells which list a ready entry belongs to. A
  // socket in both lists gets two entries.
  for (size_t i = 0; i < nr; ++i) fds.push_back({Fd((*read)[i]), POLLIN, 0});
  for (size_t i = 0; i < nw; ++i) fds.push_back({Fd((*write)[i]), POLLOUT, 0});
  int n;
  do {
    // A negative timeout becomes poll's unlimited -1. After EINTR the poll restarts with the full
    // timeout.
    n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail();
  std::vector<TIdStackSocketHandle> r, w;
  for (size_t i = 0; i < fds.size(); ++i) {
    // Any event counts as ready, including error and hang-up, so a failed socket appears in its
    // list.
    if (!fds[i].revents) continue;
    (i < nr ? r : w).push_back(static_cast<TIdStackSocketHandle>(fds[i].fd));
  }
  // Each list keeps only its ready sockets, in their original order.
  if (read) read->Items() = r;
  if (write) write->Items() = w;
  return static_cast<int>(r.size() + w.size());
}

int TIdStackPosix::WSWait(TIdStackSocketHandle h, bool forWrite, int timeoutMs) {
  pollfd p{Fd(h), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail();
  return n > 0 ? 1 : 0;
}

std::string TIdStackPosix::WSGetHostByName(const std::string& name, int& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Only IPv4 results are requested, and only the first one is returned.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
    error = Id_WSAHOST_NOT_FOUND;
    // The code is stored as well, so that WSGetLastError agrees with error.
    lastError_ = error;
    return {};
  }
  std::string ip;
  uint16_t port;
  SplitAddr(*reinterpret_cast<sockaddr_in*>(res->ai_addr), ip, port);
  ::freeaddrinfo(res);
  return ip;
}

std::string TIdStackPosix::WSGetHostName() {
  char name[256] = {};
  // Leaving the last byte zero keeps the name terminated even if gethostname truncates it.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> TIdStackPosix::LocalAddresses() {
  std::vector<std::string> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Interfaces without an IPv4 address are skipped. If getifaddrs fails, the list is empty.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    std::string ip;
    uint16_t port;
    SplitAddr(*reinterpret_cast<sockaddr_in*>(a->ifa_addr), ip, port);
    result.push_back(ip);
  }
  ::freeifaddrs(list);
  return result;
}

// poll has no such limit, but lists made by NewSocketList stop at FD_SETSIZE entries.
size_t TIdStackPosix::SocketListCapacity() const { return FD_SETSIZE; }

}  // namespace sievra
