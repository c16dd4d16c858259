// The socket and timer classes over POSIX sockets, for the native build
// (tests). SocketWait is the "window system": one poll over every live
// socket, then the events and the due timers, on the calling thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "rtl/SocketErrors.h"
#include "winlib/SendQueue.h"
#include "winlib/Sockets.h"

namespace sievra {

namespace {

// Milliseconds on a monotonic clock, so timer due times do not jump when the wall clock is set.
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One running timer: due is the NowMs value at which it next fires, and interval is kept beside it
// so the next due time can be set after firing.
struct TimerEntry {
  TTimer* timer;
  uint64_t due;
  unsigned interval;
};

// Each socket Impl is in this list from its construction to its destruction; SocketWait searches
// it after each handler call, because a handler may have destroyed a socket.
std::vector<TClientSocket::Impl*> g_sockets;
std::vector<TimerEntry> g_timers;
uintptr_t g_nextTimerId = 1;

}  // namespace

// The state of one socket: fd is -1 while closed, connecting holds until a poll reports how the
// connect ended, and connected holds while the connection stands.
struct TClientSocket::Impl {
  explicit Impl(TClientSocket& o) : owner(o) { g_sockets.push_back(this); }
  ~Impl() { g_sockets.erase(std::find(g_sockets.begin(), g_sockets.end(), this)); }

  TClientSocket& owner;
  int fd = -1;
  bool connecting = false;
  bool connected = false;
  bool eof = false;     // the peer closed; noticed while reading
  bool dying = false;   // the owner is being destroyed: no more events
  std::string in;       // received but not yet read
  TSendQueue out;

  // Sends what the system takes; false on a send error (reported).
  bool Flush() {
    int err = 0;
    // The sender maps send results onto TSendQueue's rules: a positive count, 0 for would-block or
    // a closed fd, -1 with err set. A zero-byte send with no errno counts as EPIPE. MSG_NOSIGNAL
    // keeps a closed peer from raising SIGPIPE.
    bool ok = out.Flush([&](const char* data, size_t size) -> long long {
      if (fd < 0) return 0;
      for (;;) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) return n;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        err = n < 0 ? errno : EPIPE;
        return -1;
      }
    });
    // Fail closes the handle and reports the error as a WinSock code, so callers see the same
    // codes on every platform.
    if (!ok) Fail(eeSend, WinSockErrorOf(err));
    return ok;
  }

  // Reads what waits until `in` holds a chunk; what is left stays with the
  // system, and the next poll finds it.
  void Drain() {
    if (fd < 0 || eof) return;
    char buf[TClientSocket::ReceiveChunk];
    // Each read asks only for the room left below ReceiveChunk: with 60000 bytes already in `in`,
    // at most 5536 more are read, so `in` never grows past 65536.
    while (in.size() < sizeof buf) {
      ssize_t n = ::recv(fd, buf, sizeof buf - in.size(), MSG_DONTWAIT);
      if (n > 0) {
        in.append(buf, static_cast<size_t>(n));
        continue;
      }
      // A zero-byte read sets eof; later Drain calls then return at once, and SocketWait ends the
      // connection only after `in` has been read empty.
      if (n == 0) eof = true;
      else if (errno == EINTR) continue;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(eeReceive, WinSockErrorOf(errno));
      break;
    }
  }

  // CloseHandle leaves connected as it was; Lost and Fail clear it. Clearing `out` frees queued
  // streams with Sent still false.
  void CloseHandle() {
    if (fd >= 0) {
      // Nothing more is read: the receiving side is shut before the close.
      ::shutdown(fd, SHUT_RD);
      ::close(fd);
    }
    fd = -1;
    connecting = false;
    out.Clear();
  }

  // The connection ends: the handle goes, and OnDisconnect tells the owner.
  void Lost() {
    // connected is read before the close, so OnDisconnect fires only for a connection that stood,
    // not for a connect still under way.
    bool was = connected;
    connected = false;
    CloseHandle();
    if (was && !dying && owner.OnDisconnect) owner.OnDisconnect(owner);
  }

  // The handle closes first, so handlers see an inactive socket. OnError may zero c to take the
  // error over; otherwise RaiseSocketError throws after OnDisconnect has run. While dying, nothing
  // is reported.
  void Fail(TErrorEvent where, int code) {
    bool wasConnected = connected;
    CloseHandle();
    connected = false;
    if (!dying) {
      int c = code;
      if (owner.OnError) owner.OnError(owner, where, c);
      if (wasConnected && owner.OnDisconnect) owner.OnDisconnect(owner);
      if (c != 0) RaiseSocketError(c);
    }
  }
};

TClientSocket::TClientSocket() : impl_(std::make_unique<Impl>(*this)) {}

TClientSocket::~TClientSocket() {
  // dying is set before the close, so neither Lost nor Fail runs a handler of an owner being
  // destroyed.
  impl_->dying = true;
  impl_->CloseHandle();
}

bool TClientSocket::Open(int& ErrorCode) {
  ErrorCode = 0;
  Impl& s = *impl_;
  // Reopening closes any old handle first, and its queued output is dropped.
  if (s.fd >= 0) s.CloseHandle();
  s.connected = false;
  s.eof = false;
  s.in.clear();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(Port);
  // Only a dotted IPv4 address is accepted; anything else returns code 10049 before a socket is
  // made.
  if (inet_pton(AF_INET, Address.c_str(), &sa.sin_addr) != 1) {
    ErrorCode = 10049;
    return false;
  }
  s.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s.fd < 0) {
    ErrorCode = WinSockErrorOf(errno);
    return false;
  }
  // Non-blocking, so connect returns at once and sends and reads never stall the wait loop.
  fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
  int one = 1;
  setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // An immediate success is still marked connecting: the next SocketWait sees the socket writable,
  // finds SO_ERROR zero and fires OnConnect there, as for EINPROGRESS.
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    s.connecting = true;  // reported by the next wait, as WinSock does
  } else if (errno == EINPROGRESS) {
    s.connecting = true;
  } else {
    ErrorCode = WinSockErrorOf(errno);
    s.CloseHandle();
    return false;
  }
  return true;
}

void TClientSocket::Close() {
  // Close also acts when the fd is gone but connected is still set, so OnDisconnect is still told.
  if (impl_->fd >= 0 || impl_->connected) impl_->Lost();
}

bool TClientSocket::Active() const { return impl_->fd >= 0; }
bool TClientSocket::Connected() const { return impl_->connected; }

void TClientSocket::SetNotices(unsigned Notices) { notices_ = Notices; }

bool TClientSocket::SendText(std::string_view Text) {
  Impl& s = *impl_;
  if (!s.connected) return false;
  s.out.Append(Text);
  // Flush sends at once what the system takes; the rest waits for POLLOUT in SocketWait. A send
  // error goes through Fail, which may raise.
  return s.Flush();
}

bool TClientSocket::SendStream(std::unique_ptr<TSocketStream> Stream) {
  Impl& s = *impl_;
  if (!s.connected) return false;
  s.out.Append(std::move(Stream));
  return s.Flush();
}

size_t TClientSocket::PendingOutput() const { return impl_->out.Pending(); }

// Drain first tops `in` up to at most a chunk; the swap hands that over and leaves `in` empty.
std::string TClientSocket::ReceiveText() {
  impl_->Drain();
  std::string r;
  r.swap(impl_->in);
  return r;
}

size_t TClientSocket::ReceiveLength() {
  size_t n = impl_->in.size();
  int pending = 0;
  // Adds what the system holds but Drain has not yet read; when FIONREAD fails or gives 0, only
  // `in` counts.
  if (impl_->fd >= 0 && ::ioctl(impl_->fd, FIONREAD, &pending) == 0 && pending > 0) n += static_cast<size_t>(pending);
  return n;
}

// ---- timers ----

TTimer::TTimer() = default;

TTimer::~TTimer() {
  // Disabling before Update removes the entry from g_timers, so SocketWait never fires a destroyed
  // timer.
  enabled_ = false;
  Update();
}

void TTimer::Update() {
  // The old entry is always dropped and a new one added due a full interval later: a 1000 ms timer
  // enabled at 5000 is due at 6000, even if it was already running.
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [this](const TimerEntry& e) { return e.timer == this; }),
                 g_timers.end());
  if (enabled_) {
    if (!id_) id_ = g_nextTimerId++;
    g_timers.push_back({this, NowMs() + interval_, interval_});
  }
}

// ---- the event loop ----

void SocketWait(unsigned Ms) {
  uint64_t now = NowMs();
  int timeout = static_cast<int>(Ms);
  // The timeout is the smaller of Ms and the time until the earliest due timer, and 0 for an
  // overdue one: Ms 500 with a timer due in 120 ms gives 120.
  for (const auto& t : g_timers) timeout = std::min<int64_t>(timeout, t.due > now ? int64_t(t.due - now) : 0);

  std::vector<pollfd> fds;
  std::vector<TClientSocket::Impl*> who;
  for (auto* s : g_sockets) {
    if (s->fd < 0) continue;
    short ev = 0;
    // Writability is watched while connecting, because a finished connect shows as writable, and
    // while output waits.
    if (s->connecting || s->out.Pending() != 0) ev |= POLLOUT;
    if (s->connected && (s->owner.Notices() & snRead)) ev |= POLLIN;
    // A socket with buffered input is polled even with no events, so the delivery loop below still
    // visits it.
    if (!ev && s->in.empty()) continue;
    fds.push_back({s->fd, ev, 0});
    who.push_back(s);
  }
  // Data already received (say, before a close) is delivered without waiting.
  for (auto* s : who)
    if (!s->in.empty() && (s->owner.Notices() & snRead)) timeout = 0;
  // With no socket to poll, the call still sleeps until the earliest timer is due.
  if (!fds.empty()) ::poll(fds.data(), fds.size(), timeout);
  else if (timeout > 0) ::usleep(static_cast<useconds_t>(timeout) * 1000);

  for (size_t i = 0; i < fds.size(); ++i) {
    TClientSocket::Impl* s = who[i];
    // A handler may have freed a socket: deal only with live ones.
    if (std::find(g_sockets.begin(), g_sockets.end(), s) == g_sockets.end() || s->fd != fds[i].fd) continue;
    TClientSocket& o = s->owner;
    short re = fds[i].revents;
    // SO_ERROR tells whether the connect succeeded; a non-zero code goes to Fail with eeConnect
    // and OnConnect never fires.
    if (s->connecting && (re & (POLLOUT | POLLERR | POLLHUP))) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len);
      s->connecting = false;
      if (err) {
        s->Fail(eeConnect, WinSockErrorOf(err));
        continue;
      }
      s->connected = true;
      if ((o.Notices() & snConnect) && o.OnConnect) o.OnConnect(o);
      continue;
    }
    if (!s->connected) continue;
    if ((re & POLLOUT) && s->out.Pending() != 0) {
      if (!s->Flush()) continue;
      if ((o.Notices() & snWrite) && o.OnWrite) o.OnWrite(o);
    }
    // OnWrite may have destroyed the socket, so membership is checked again before s is touched.
    if (std::find(g_sockets.begin(), g_sockets.end(), s) == g_sockets.end()) continue;
    // Hangup and error also lead to Drain, which then notes the eof or reports the read error.
    if ((re & (POLLIN | POLLHUP | POLLERR)) || !s->in.empty()) {
      s->Drain();
      if (std::find(g_sockets.begin(), g_sockets.end(), s) == g_sockets.end() || !s->connected) continue;
      if (!s->in.empty() && (o.Notices() & snRead) && o.OnRead) o.OnRead(o);
      if (std::find(g_sockets.begin(), g_sockets.end(), s) == g_sockets.end()) continue;
      // The connection ends only once eof is seen and every received byte was read, so data sent
      // just before the peer closed still reaches OnRead.
      if (s->eof && s->in.empty()) s->Lost();
    }
  }

  now = NowMs();
  std::vector<TTimer*> due;
  // Due timers are collected first and rescheduled from the current time, so a late timer fires
  // once, not once for each missed interval.
  for (auto& t : g_timers)
    if (t.due <= now) {
      due.push_back(t.timer);
      t.due = now + t.interval;
    }
  for (TTimer* t : due)
    if (std::any_of(g_timers.begin(), g_timers.end(), [t](const TimerEntry& e) { return e.timer == t; })) t->Fire();
}

// ---- names ----

bool LookupHostAddress(const std::string& Name, std::string& Address, int& ErrorCode) {
  ErrorCode = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Every resolver failure gives 11001; on success only the first IPv4 address is used.
  if (getaddrinfo(Name.c_str(), nullptr, &hints, &res) != 0 || !res) {
    ErrorCode = 11001;
    return false;
  }
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof buf);
  freeaddrinfo(res);
  Address = buf;
  return true;
}

std::string LocalHostName() {
  char buf[256] = {};
  // Only 255 of the 256 bytes are offered, so the zeroed last byte keeps the name terminated even
  // if it is cut short.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace sievra
