/*
 * Implements the stack over WinSock 2 for IPv4 TCP, calling WinSock through the entry points of
 * IdWinsock2. Results and error codes are WinSock's own, and WSGetLastError reads WSAGetLastError.
 * The constructor runs InitializeWinSock, and InstallWinsockStack registers a factory so that
 * GStack builds this stack when it is first used.
 */
#include <winsock2.h>
#include <windows.h>

#include "netlib/IdStackWindows.h"

#include <cstring>

#include "netlib/IdWinsock2.h"

namespace sievra {

using namespace ws2;

namespace {

// WS(name) calls the entry held in fn_name through Fn, typed as the declaration of ::name in
// winsock2.h.
#define WS(name) Fn<decltype(&::name)>(fn_##name)

SOCKET S(TIdStackSocketHandle h) { return static_cast<SOCKET>(h); }

bool MakeAddr(const std::string& ip, uint16_t port, sockaddr_in& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // TIdStack::HToNS gives network byte order, as htons does.
  sa.sin_port = TIdStack::HToNS(port);
  if (ip.empty()) {
    sa.sin_addr.s_addr = 0;  // INADDR_ANY
    return true;
  }
  unsigned long a = WS(inet_addr)(ip.c_str());
  // inet_addr returns INADDR_NONE both for bad text and for the broadcast address, so that one
  // address is let through.
  if (a == INADDR_NONE && ip != "255.255.255.255") return false;
  sa.sin_addr.s_addr = a;
  return true;
}

void SplitAddr(const sockaddr_in& sa, std::string& ip, uint16_t& port) {
  const char* text = WS(inet_ntoa)(sa.sin_addr);
  ip = text ? text : "";
  port = TIdStack::NToHS(sa.sin_port);
}

// Fills an fd_set from a list (the list never holds more than FD_SETSIZE).
void FillSet(fd_set& set, TIdSocketList* list) {
  // WinSock's fd_set is a count plus an array, and it is filled here directly instead of through
  // FD_SET.
  set.fd_count = 0;
  if (!list) return;
  for (size_t i = 0; i < list->Count(); ++i) set.fd_array[set.fd_count++] = S((*list)[i]);
}

void KeepReady(const fd_set& set, TIdSocketList* list) {
  if (!list) return;
  std::vector<TIdStackSocketHandle> ready;
  // select leaves only the ready sockets in the set, and these replace the list's contents.
  for (u_int i = 0; i < set.fd_count; ++i) ready.push_back(static_cast<TIdStackSocketHandle>(set.fd_array[i]));
  list->Items() = ready;
}

}  // namespace

TIdStackWindows::TIdStackWindows() { InitializeWinSock(); }

TIdStackSocketHandle TIdStackWindows::WSSocket() {
  SOCKET s = WS(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? Id_INVALID_SOCKET : static_cast<TIdStackSocketHandle>(s);
}

int TIdStackWindows::WSBind(TIdStackSocketHandle h, const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddr(ip, port, sa)) {
    WS(WSASetLastError)(WSAEADDRNOTAVAIL);
    return Id_SOCKET_ERROR;
  }
  return WS(bind)(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int TIdStackWindows::WSListen(TIdStackSocketHandle h, int backlog) { return WS(listen)(S(h), backlog); }

TIdStackSocketHandle TIdStackWindows::WSAccept(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  SOCKET s = WS(accept)(S(h), reinterpret_cast<sockaddr*>(&sa), &len);
  if (s == INVALID_SOCKET) return Id_INVALID_SOCKET;
  SplitAddr(sa, ip, port);
  return static_cast<TIdStackSocketHandle>(s);
}

int TIdStackWindows::WSConnect(TIdStackSocketHandle h, const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddr(ip, port, sa)) {
    WS(WSASetLastError)(WSAEADDRNOTAVAIL);
    return Id_SOCKET_ERROR;
  }
  return WS(connect)(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int TIdStackWindows::WSCloseSocket(TIdStackSocketHandle h) { return WS(closesocket)(S(h)); }

int TIdStackWindows::WSShutdown(TIdStackSocketHandle h, TIdShutdown how) {
  // TIdShutdown's values 0, 1 and 2 pass unchanged, matching SD_RECEIVE, SD_SEND and SD_BOTH.
  return WS(shutdown)(S(h), static_cast<int>(how));
}

int TIdStackWindows::WSRecv(TIdStackSocketHandle h, void* buf, int len) {
  int n = WS(recv)(S(h), static_cast<char*>(buf), len, 0);
  // recv returns 0 for an orderly close. When the socket also shows an error, the close is
  // reported as a reset instead.
  if (n == 0 && ResetAfterClose(h)) {
    WS(WSASetLastError)(WSAECONNRESET);
    return Id_SOCKET_ERROR;
  }
  return n;
}

bool TIdStackWindows::ResetAfterClose(TIdStackSocketHandle h) {
  // Some WinSock implementations (Wine's) let select() swallow a reset, so
  // that recv() reports it as an orderly close. WSAPoll still shows it as an
  // error; systems without WSAPoll report the reset through recv() itself.
  struct PollFd {
    SOCKET fd;
    SHORT events;
    SHORT revents;
  };
  constexpr SHORT kPollRdNorm = 0x0100, kPollErr = 0x0001;
  using TWSAPoll = int(WSAAPI*)(PollFd*, ULONG, INT);
  TWSAPoll poll = nullptr;
  try {
    // When Fn raises a std::exception for WSAPoll, the zero from recv stands as an orderly close.
    poll = Fn<TWSAPoll>(fn_WSAPoll);
  } catch (const std::exception&) {
    return false;
  }
  PollFd p{S(h), kPollRdNorm, 0};
  // A zero timeout only checks the current state, and the error flag in revents marks the reset.
  return poll(&p, 1, 0) > 0 && (p.revents & kPollErr);
}

int TIdStackWindows::WSSend(TIdStackSocketHandle h, const void* buf, int len) {
  return WS(send)(S(h), static_cast<const char*>(buf), len, 0);
}

int TIdStackWindows::WSSetBlocking(TIdStackSocketHandle h, bool blocking) {
  // FIONBIO takes 1 for non-blocking and 0 for blocking.
  u_long mode = blocking ? 0 : 1;
  return WS(ioctlsocket)(S(h), static_cast<long>(FIONBIO), &mode);
}

int TIdStackWindows::WSSocketError(TIdStackSocketHandle h) {
  int err = 0;
  int len = sizeof err;
  if (WS(getsockopt)(S(h), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return WSGetLastError();
  // Unlike the POSIX stack, this code is WinSock's already and needs no translation.
  return err;
}

int TIdStackWindows::WSGetPeerName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (WS(getpeername)(S(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Id_SOCKET_ERROR;
  SplitAddr(sa, ip, port);
  return 0;
}

int TIdStackWindows::WSGetSockName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (WS(getsockname)(S(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Id_SOCKET_ERROR;
  SplitAddr(sa, ip, port);
  return 0;
}

int TIdStackWindows::WSSelect(TIdSocketList* read, TIdSocketList* write, int timeoutMs) {
  fd_set r, w;
  FillSet(r, read);
  FillSet(w, write);
  // For example, 1500 ms becomes 1 s and 500000 us. A negative timeout passes no timeval, so
  // select waits without limit.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // WinSock ignores select's first argument, so 0 is passed.
  int n = WS(select)(0, read ? &r : nullptr, write ? &w : nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
  // On failure both lists are left as they were.
  if (n < 0) return n;
  KeepReady(r, read);
  KeepReady(w, write);
  return n;
}

int TIdStackWindows::WSWait(TIdStackSocketHandle h, bool forWrite, int timeoutMs) {
  fd_set set, failed;
  set.fd_count = 1;
  set.fd_array[0] = S(h);
  // A failed non-blocking connect is reported in the exception set.
  failed = set;
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int n = WS(select)(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, forWrite ? &failed : nullptr,
                     timeoutMs < 0 ? nullptr : &tv);
  if (n < 0) return Id_SOCKET_ERROR;
  return n > 0 ? 1 : 0;
}

std::string TIdStackWindows::WSGetHostByName(const std::string& name, int& error) {
  hostent* he = WS(gethostbyname)(name.c_str());
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0]) {
    // Without a hostent the last WinSock error is used. An unusable hostent, or an error of 0,
    // becomes host not found.
    error = he ? WSAHOST_NOT_FOUND : WSGetLastError();
    if (!error) error = WSAHOST_NOT_FOUND;
    return {};
  }
  in_addr a;
  // Only the first address is returned.
  std::memcpy(&a, he->h_addr_list[0], sizeof a);
  const char* text = WS(inet_ntoa)(a);
  return text ? text : "";
}

std::string TIdStackWindows::WSGetHostName() {
  char name[256] = {};
  if (WS(gethostname)(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> TIdStackWindows::LocalAddresses() {
  std::vector<std::string> result;
  // Local addresses come from resolving the machine's own host name, and any failure gives an
  // empty list.
  hostent* he = WS(gethostbyname)(WSGetHostName().c_str());
  if (!he || he->h_addrtype != AF_INET) return result;
  for (char** p = he->h_addr_list; p && *p; ++p) {
    in_addr a;
    std::memcpy(&a, *p, sizeof a);
    const char* text = WS(inet_ntoa)(a);
    if (text) result.push_back(text);
  }
  return result;
}

int TIdStackWindows::WSGetLastError() { return WS(WSAGetLastError)(); }

// FillSet relies on this limit, which TIdSocketList::Add enforces by throwing once a list is full.
size_t TIdStackWindows::SocketListCapacity() const { return FD_SETSIZE; }

void InstallWinsockStack() {
  // The stack is built on the first GStack call, so WinSock starts then and not when the factory
  // is installed.
  SetStackFactory([] { return std::unique_ptr<TIdStack>(new TIdStackWindows()); });
}

}  // namespace sievra
