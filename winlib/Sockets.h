// The non-blocking client socket and the timer of the class layer. Both
// report through events that run on the user-interface thread while a wait
// loop hands control to the window system: on Win32 the socket asks WinSock
// for its notices on a hidden window (WSAAsyncSelect) and the timer is a
// window timer; in the native build (tests only) a small poll loop run by
// SocketWait plays that part over POSIX sockets.
//
// Error codes are WinSock's everywhere (10061 refused, 10054 reset ...), so
// the callers and their texts do not care which implementation runs.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sievra {

// Sleeps at most Ms milliseconds but wakes as soon as a socket notice, a
// timer or any other window message is waiting. Wait loops call it between
// two rounds of message processing. (Natively it also delivers the events.)
// An exception raised by an event handler of the class layer while the
// window system dispatched it is raised here.
void SocketWait(unsigned Ms);

// The procedure called with the WinSock code of a socket error that no
// OnError handler took (the handler leaves ErrorCode non-zero); it is
// expected to raise. The program installs one that raises its socket error
// text; the default raises an Exception naming the code.
using TSocketErrorProc = void (*)(int Code);
void SetSocketErrorProc(TSocketErrorProc Proc);
// Calls the installed procedure (and raises if it returns).
[[noreturn]] void RaiseSocketError(int Code);

// Resolves Name to a dotted IPv4 address; false with the socket library's
// error code (11001 host not found ...) when it cannot.
bool LookupHostAddress(const std::string& Name, std::string& Address, int& ErrorCode);
// The local host's name; empty when it cannot be had.
std::string LocalHostName();

// Which notices a socket delivers (as WSAAsyncSelect asks for them).
enum TSocketNotice : unsigned {
  snRead = 1,
  snWrite = 2,
  snConnect = 16,
  snClose = 32,
};

// Where a socket error happened.
enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeLookup };

// A block of bytes handed to the socket to send; the socket frees it once
// its last byte has left (the owner learns of that in its destructor).
class TSocketStream {
public:
  explicit TSocketStream(std::string data) : Data(std::move(data)) {}
  virtual ~TSocketStream() = default;
  std::string Data;
  // Set before the stream is freed when all of it was sent (not when the
  // connection ended first).
  bool Sent = false;
};

class TClientSocket {
public:
  TClientSocket();
  ~TClientSocket();
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  // The dotted IPv4 address and port Open connects to.
  std::string Address;
  uint16_t Port = 0;

  // Starts connecting; OnConnect (or OnError with eeConnect) follows. False
  // with ErrorCode when no socket could be made.
  bool Open(int& ErrorCode);
  // Closes the connection; fires OnDisconnect when it was connected.
  void Close();
  bool Active() const;     // opened and not yet closed
  bool Connected() const;  // the connection stands

  // The notices delivered from now on (a set of TSocketNotice).
  void SetNotices(unsigned Notices);
  unsigned Notices() const { return notices_; }

  // Queues Text for sending; what the system does not take at once goes out
  // on later write notices. False when not connected.
  bool SendText(std::string_view Text);
  // Queues Stream; it is freed when everything queued before and in it has
  // been sent (or when the socket closes).
  bool SendStream(std::unique_ptr<TSocketStream> Stream);
  // Bytes queued but not yet taken by the system.
  size_t PendingOutput() const;

  // What was received and not yet read, at most ReceiveChunk bytes; empty
  // when nothing is waiting. The rest waits for the next call (and its
  // read notice), so that a reader checks its cap between two chunks and a
  // flood is never held whole.
  static constexpr size_t ReceiveChunk = 65536;
  std::string ReceiveText();
  // Bytes waiting to be read (0 when none).
  size_t ReceiveLength();

  // The events. OnError's handler sets ErrorCode to 0 to take the error
  // over; a code left non-zero goes to the socket error procedure.
  std::function<void(TClientSocket&)> OnConnect;
  std::function<void(TClientSocket&)> OnRead;
  std::function<void(TClientSocket&)> OnWrite;
  std::function<void(TClientSocket&)> OnDisconnect;
  std::function<void(TClientSocket&, TErrorEvent, int& ErrorCode)> OnError;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
  unsigned notices_ = 0;
  friend struct Impl;
};

// Ends Socket's connection when a session is over: Close (the receiving side
// shut, the handle closed, OnDisconnect told), with any exception raised on
// the way swallowed, so that ending a session never raises.
void CloseClientSocket(TClientSocket& Socket) noexcept;

class TTimer {
public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return interval_; }
  // A new interval restarts a running timer.
  void SetInterval(unsigned Ms);
  bool Enabled() const { return enabled_; }
  // Enabling (also when already enabled) starts a full interval.
  void SetEnabled(bool Value);

  std::function<void(TTimer&)> OnTimer;

  // Fires the timer's event (the platform part calls it).
  void Fire();

private:
  void Update();  // platform part: (re)starts or stops the system timer
  unsigned interval_ = 1000;
  bool enabled_ = false;
  uintptr_t id_ = 0;
};

}  // namespace sievra
