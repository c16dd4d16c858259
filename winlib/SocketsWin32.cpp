// The socket and timer classes over WinSock 2 and window timers. One hidden
// message-only window receives the sockets' WSAAsyncSelect notices and the
// timers' WM_TIMER messages and hands them to their objects, so every event
// runs inside the message processing of a wait loop.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <exception>
#include <map>

#include "winlib/SendQueue.h"
#include "winlib/Sockets.h"

namespace sievra {

namespace {

constexpr UINT WM_SOCKETNOTICE = WM_APP + 0x321;

std::map<SOCKET, TClientSocket::Impl*> g_sockets;
std::map<UINT_PTR, TTimer*> g_timers;
UINT_PTR g_nextTimerId = 1;
HWND g_window = nullptr;
// An exception raised by a handler while the window system dispatched its
// event; it cannot cross the system's frames, so SocketWait raises it.
std::exception_ptr g_pending;

bool StartWinSock() {
  static int result = -1;
  if (result < 0) {
    WSADATA wsa;
    result = WSAStartup(MAKEWORD(2, 2), &wsa) == 0 ? 1 : 0;
  }
  return result == 1;
}

LRESULT CALLBACK NoticeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

HWND NoticeWindow() {
  if (g_window) return g_window;
  HINSTANCE inst = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = NoticeWindowProc;
  wc.hInstance = inst;
  wc.lpszClassName = "SievraSocketNotices";
  RegisterClassA(&wc);
  g_window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  return g_window;
}

void HandleSocketNotice(SOCKET s, LPARAM lp);

LRESULT CALLBACK NoticeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    if (msg == WM_SOCKETNOTICE) {
      HandleSocketNotice(static_cast<SOCKET>(wp), lp);
      return 0;
    }
    if (msg == WM_TIMER) {
      auto it = g_timers.find(static_cast<UINT_PTR>(wp));
      if (it != g_timers.end()) it->second->Fire();
      return 0;
    }
  } catch (...) {
    if (!g_pending) g_pending = std::current_exception();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

struct TClientSocket::Impl {
  explicit Impl(TClientSocket& o) : owner(o) {}

  TClientSocket& owner;
  SOCKET s = INVALID_SOCKET;
  bool connected = false;
  bool dying = false;
  std::string in;  // read on a close notice, not yet handed out
  TSendQueue out;

  // Sends what the system takes; false on a send error (reported).
  bool Flush() {
    int err = 0;
    bool ok = out.Flush([&](const char* data, size_t size) -> long long {
      if (s == INVALID_SOCKET) return 0;
      int n = ::send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
      if (n > 0) return n;
      err = WSAGetLastError();
      return err == WSAEWOULDBLOCK ? 0 : -1;
    });
    if (!ok) Fail(eeSend, err);
    return ok;
  }

  // Reads what waits until `in` holds a chunk; false on an error
  // (reported). What is left stays with the system, which gives another
  // read notice for it after this read.
  bool Drain() {
    char buf[TClientSocket::ReceiveChunk];
    while (s != INVALID_SOCKET && in.size() < sizeof buf) {
      int n = ::recv(s, buf, static_cast<int>(sizeof buf - in.size()), 0);
      if (n > 0) {
        in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) break;
      int err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK) break;
      Fail(eeReceive, err);
      return false;
    }
    return true;
  }

  void CloseHandle() {
    if (s != INVALID_SOCKET) {
      WSAAsyncSelect(s, NoticeWindow(), 0, 0);
      g_sockets.erase(s);
      // Nothing more is read: the receiving side is shut before the close.
      shutdown(s, SD_RECEIVE);
      closesocket(s);
    }
    s = INVALID_SOCKET;
    out.Clear();
  }

  void Lost() {
    bool was = connected;
    connected = false;
    CloseHandle();
    if (was && !dying && owner.OnDisconnect) owner.OnDisconnect(owner);
  }

  void Fail(TErrorEvent where, int code) {
    bool wasConnected = connected;
    connected = false;
    CloseHandle();
    if (dying) return;
    int c = code;
    if (owner.OnError) owner.OnError(owner, where, c);
    if (wasConnected && owner.OnDisconnect) owner.OnDisconnect(owner);
    if (c != 0) RaiseSocketError(c);
  }

  bool Wants(unsigned notice) const { return (owner.Notices() & notice) != 0; }

  void Notice(WORD event, WORD error) {
    switch (event) {
      case FD_CONNECT:
        if (error) {
          Fail(eeConnect, error);
          return;
        }
        connected = true;
        if (Wants(snConnect) && owner.OnConnect) owner.OnConnect(owner);
        return;
      case FD_READ:
        if (!connected) return;
        if (error) {
          Fail(eeReceive, error);
          return;
        }
        if (Wants(snRead) && owner.OnRead) owner.OnRead(owner);
        return;
      case FD_WRITE:
        if (!connected) return;
        if (error) {
          Fail(eeSend, error);
          return;
        }
        if (!Flush()) return;
        if (Wants(snWrite) && owner.OnWrite) owner.OnWrite(owner);
        return;
      case FD_CLOSE: {
        if (!connected) return;
        // What arrived before the close is handed out, a chunk at a time,
        // before the close is told.
        if (!Drain()) return;
        if (error) {
          Fail(eeDisconnect, error);
          return;
        }
        SOCKET mine = s;
        while (!in.empty() && Wants(snRead) && owner.OnRead) {
          owner.OnRead(owner);
          // A reader that took nothing leaves the rest for a later call.
          if (s != mine || !in.empty() || !Drain()) break;
        }
        if (s == mine) Lost();
        return;
      }
    }
  }
};

namespace {

void HandleSocketNotice(SOCKET s, LPARAM lp) {
  auto it = g_sockets.find(s);
  if (it == g_sockets.end()) return;
  it->second->Notice(WSAGETSELECTEVENT(lp), WSAGETSELECTERROR(lp));
}

}  // namespace

TClientSocket::TClientSocket() : impl_(std::make_unique<Impl>(*this)) {}

TClientSocket::~TClientSocket() {
  impl_->dying = true;
  impl_->CloseHandle();
}

bool TClientSocket::Open(int& ErrorCode) {
  ErrorCode = 0;
  Impl& m = *impl_;
  m.CloseHandle();
  m.connected = false;
  m.in.clear();
  if (!StartWinSock()) {
    ErrorCode = WSANOTINITIALISED;
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(Port);
  sa.sin_addr.s_addr = inet_addr(Address.c_str());
  if (sa.sin_addr.s_addr == INADDR_NONE && Address != "255.255.255.255") {
    ErrorCode = WSAEADDRNOTAVAIL;
    return false;
  }
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    ErrorCode = WSAGetLastError();
    return false;
  }
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  m.s = s;
  g_sockets[s] = &m;
  // Every notice is asked for so the state is always known; SetNotices
  // decides which of them reach the handlers.
  if (WSAAsyncSelect(s, NoticeWindow(), WM_SOCKETNOTICE, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    ErrorCode = WSAGetLastError();
    m.CloseHandle();
    return false;
  }
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      ErrorCode = err;
      m.CloseHandle();
      return false;
    }
  }
  return true;
}

void TClientSocket::Close() {
  if (impl_->s != INVALID_SOCKET || impl_->connected) impl_->Lost();
}

bool TClientSocket::Active() const { return impl_->s != INVALID_SOCKET; }
bool TClientSocket::Connected() const { return impl_->connected; }

void TClientSocket::SetNotices(unsigned Notices) {
  bool readOn = (Notices & snRead) && !(notices_ & snRead);
  notices_ = Notices;
  // Data that arrived while reading was off produced no further notice.
  if (readOn && impl_->connected) PostMessageA(NoticeWindow(), WM_SOCKETNOTICE, impl_->s, WSAMAKESELECTREPLY(FD_READ, 0));
}

bool TClientSocket::SendText(std::string_view Text) {
  Impl& m = *impl_;
  if (!m.connected) return false;
  m.out.Append(Text);
  return m.Flush();
}

bool TClientSocket::SendStream(std::unique_ptr<TSocketStream> Stream) {
  Impl& m = *impl_;
  if (!m.connected) return false;
  m.out.Append(std::move(Stream));
  return m.Flush();
}

size_t TClientSocket::PendingOutput() const { return impl_->out.Pending(); }

std::string TClientSocket::ReceiveText() {
  impl_->Drain();
  std::string r;
  r.swap(impl_->in);
  return r;
}

size_t TClientSocket::ReceiveLength() {
  size_t n = impl_->in.size();
  if (impl_->s != INVALID_SOCKET) {
    u_long pending = 0;
    if (ioctlsocket(impl_->s, FIONREAD, &pending) == 0) n += pending;
  }
  return n;
}

// ---- timers ----

TTimer::TTimer() = default;

TTimer::~TTimer() {
  enabled_ = false;
  Update();
}

void TTimer::Update() {
  if (id_) {
    KillTimer(NoticeWindow(), id_);
    g_timers.erase(id_);
  }
  if (!enabled_) return;
  if (!id_) id_ = g_nextTimerId++;
  g_timers[id_] = this;
  SetTimer(NoticeWindow(), id_, interval_, nullptr);
}

// ---- waiting ----

void SocketWait(unsigned Ms) {
  if (!g_pending) MsgWaitForMultipleObjectsEx(0, nullptr, Ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // The notices of the hidden window are handled here too, so a wait loop
  // works even where nobody else runs the message loop.
  if (g_window) {
    MSG msg;
    while (!g_pending && PeekMessageA(&msg, g_window, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  if (g_pending) {
    std::exception_ptr e = g_pending;
    g_pending = nullptr;
    std::rethrow_exception(e);
  }
}

// ---- names ----

bool LookupHostAddress(const std::string& Name, std::string& Address, int& ErrorCode) {
  ErrorCode = 0;
  if (!StartWinSock()) {
    ErrorCode = WSANOTINITIALISED;
    return false;
  }
  unsigned long a = inet_addr(Name.c_str());
  if (a == INADDR_NONE || Name.empty()) {
    hostent* h = gethostbyname(Name.c_str());
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) {
      ErrorCode = WSAGetLastError();
      if (!ErrorCode) ErrorCode = WSAHOST_NOT_FOUND;
      return false;
    }
    memcpy(&a, h->h_addr_list[0], 4);
  }
  in_addr ia;
  ia.s_addr = a;
  Address = inet_ntoa(ia);
  return true;
}

std::string LocalHostName() {
  if (!StartWinSock()) return {};
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace sievra
