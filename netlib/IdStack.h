// The socket stack: the one global object through which every connection of
// the library creates, connects, reads, writes and closes sockets and
// resolves host names. TIdStackWindows (WinSock 2) serves the product;
// TIdStackPosix (BSD sockets) serves the native build. Results follow the
// BSD convention (-1 on failure) and LastError gives WinSock error codes on
// every platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace sievra {

using TIdStackSocketHandle = uintptr_t;
inline constexpr TIdStackSocketHandle Id_INVALID_SOCKET = ~static_cast<TIdStackSocketHandle>(0);
inline constexpr int Id_SOCKET_ERROR = -1;

// WinSock error codes the library tests for.
enum : int {
  Id_WSAEINTR = 10004,
  Id_WSAEWOULDBLOCK = 10035,
  Id_WSAEINPROGRESS = 10036,
  Id_WSAECONNABORTED = 10053,
  Id_WSAECONNRESET = 10054,
  Id_WSAESHUTDOWN = 10058,
  Id_WSAETIMEDOUT = 10060,
  Id_WSAECONNREFUSED = 10061,
  Id_WSANOTINITIALISED = 10093,
  Id_WSAHOST_NOT_FOUND = 11001,
};

enum class TIdShutdown { Receive = 0, Send = 1, Both = 2 };

class TIdStack;

// A list of sockets for TIdStack::Select; it holds at most as many sockets
// as the platform's descriptor set.
class TIdSocketList {
public:
  explicit TIdSocketList(size_t capacity) : capacity_(capacity) {}
  void Add(TIdStackSocketHandle h);  // EIdStackSetSizeExceeded when full
  void Remove(TIdStackSocketHandle h);
  bool Contains(TIdStackSocketHandle h) const;
  size_t Count() const { return items_.size(); }
  size_t Capacity() const { return capacity_; }
  TIdStackSocketHandle operator[](size_t i) const;  // EIdStackSetSizeExceeded outside
  void Clear() { items_.clear(); }
  std::vector<TIdStackSocketHandle>& Items() { return items_; }

private:
  size_t capacity_;
  std::vector<TIdStackSocketHandle> items_;
};

class TIdStack {
public:
  virtual ~TIdStack() = default;

  // A blocking IPv4 TCP socket, or Id_INVALID_SOCKET (see LastError).
  virtual TIdStackSocketHandle WSSocket() = 0;
  virtual int WSBind(TIdStackSocketHandle h, const std::string& ip, uint16_t port) = 0;
  virtual int WSListen(TIdStackSocketHandle h, int backlog) = 0;
  virtual TIdStackSocketHandle WSAccept(TIdStackSocketHandle h, std::string& ip, uint16_t& port) = 0;
  virtual int WSConnect(TIdStackSocketHandle h, const std::string& ip, uint16_t port) = 0;
  virtual int WSCloseSocket(TIdStackSocketHandle h) = 0;
  virtual int WSShutdown(TIdStackSocketHandle h, TIdShutdown how) = 0;
  virtual int WSRecv(TIdStackSocketHandle h, void* buf, int len) = 0;
  virtual int WSSend(TIdStackSocketHandle h, const void* buf, int len) = 0;
  virtual int WSSetBlocking(TIdStackSocketHandle h, bool blocking) = 0;
  // The pending error of a socket (SO_ERROR), e.g. after a non-blocking connect.
  virtual int WSSocketError(TIdStackSocketHandle h) = 0;
  virtual int WSGetPeerName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) = 0;
  virtual int WSGetSockName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) = 0;
  // Waits until the listed sockets can be read or written; the lists keep
  // only the ready ones. Returns their count, 0 on time-out, -1 on failure.
  // A negative timeout waits without limit.
  virtual int WSSelect(TIdSocketList* read, TIdSocketList* write, int timeoutMs) = 0;
  // Waits for one socket: 1 ready, 0 time-out, -1 failure.
  virtual int WSWait(TIdStackSocketHandle h, bool forWrite, int timeoutMs) = 0;
  // The platform's host look-up: a dotted quad, or "" with error set.
  virtual std::string WSGetHostByName(const std::string& name, int& error) = 0;
  virtual std::string WSGetHostName() = 0;
  virtual std::vector<std::string> LocalAddresses() = 0;
  // The WinSock error code of the last failed call.
  virtual int WSGetLastError() = 0;
  // Capacity of the platform's descriptor set.
  virtual size_t SocketListCapacity() const = 0;

  TIdSocketList NewSocketList() const { return TIdSocketList(SocketListCapacity()); }

  // "LOCALHOST" in any case is 127.0.0.1, a dotted quad stays as it is,
  // any other name goes to the platform's look-up; failure raises EIdSocketError.
  std::string ResolveHost(const std::string& host);
  // Raises EIdSocketError when result is Id_SOCKET_ERROR and the last error
  // is not among ignore; returns result otherwise.
  int CheckForSocketError(int result, std::initializer_list<int> ignore = {});
  [[noreturn]] void RaiseSocketError(int error);

  static bool IsIP(const std::string& s);
  static uint16_t HToNS(uint16_t v);
  static uint32_t HToNL(uint32_t v);
  static uint16_t NToHS(uint16_t v) { return HToNS(v); }
  static uint32_t NToHL(uint32_t v) { return HToNL(v); }
};

// Makes the stack of the platform; installed once at start-up.
using TIdStackFactory = std::function<std::unique_ptr<TIdStack>()>;
void SetStackFactory(TIdStackFactory factory);

// The global stack. It exists while at least one library component exists
// and is made on first use, so a stack that cannot start (a missing WinSock
// library) fails the first connection and is tried again on the next.
TIdStack& GStack();
// Component counting (TIdComponent).
void AddStackUser();
void ReleaseStackUser();

}  // namespace sievra
