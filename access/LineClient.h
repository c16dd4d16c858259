// What the POP3 and SMTP clients share: the class layer's non-blocking
// socket, the time-out timer, the waits that let the window system run,
// the error code kept until the end of an operation, the log and the abort
// request. Portable (the socket comes from the class layer).
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "rtl/Deadline.h"
#include "winlib/Sockets.h"

namespace sievra {

class TLogFile;
class TSSPI;

// Error codes both clients give (beside their own, and WinSock's).
enum TClientError : int {
  peTimeout = -1,
  peAborted = -2,
  peSecureLogin = -3,
  peTooLong = 5,  // a reply beyond any sensible size (a broken or hostile server)
};

// The most a reply may hold: a line, a whole SMTP reply (however many
// lines), and a whole message. A server that sends more is not waited for.
inline constexpr size_t MaxReplyLine = 64 * 1024;
inline constexpr size_t MaxSMTPReply = 1024 * 1024;
inline constexpr size_t MaxReplyData = 128u * 1024 * 1024;

// The code given when the server closes the connection before its reply is
// complete (WinSock's "connection reset"): a cut-off reply is never a reply.
inline constexpr int ConnectionLostCode = 10054;

class TLineClient {
public:
  virtual ~TLineClient();
  TLineClient(const TLineClient&) = delete;
  TLineClient& operator=(const TLineClient&) = delete;

  // Stores Timeout and the timer interval, keeping the timer's state.
  void SetTimeout(int Seconds);
  // Stores Abort; true sets the code "aborted" and stops a secure login.
  void SetAbort(bool Value);

  TClientSocket& Socket() { return *socket_; }
  TTimer& Timer() { return *timer_; }
  TSSPI* SSPI() { return sspi_.get(); }

  int Timeout = 45;  // seconds
  int QuitTimeout;   // seconds the server gets to answer QUIT
  int ErrorCode = 0;
  bool Abort = false;
  TLogFile* Log = nullptr;

protected:
  explicit TLineClient(int QuitSeconds);
  // A secure login is under way: an abort or the time-out stops its
  // exchange too.
  virtual bool SecureLoginRunning() const = 0;
  void LogText(const std::string& Text);
  // One step of a wait: window messages, then a millisecond on the socket.
  // The program ending counts as an abort.
  // A wait the reply's deadline has ended sets the code "time-out".
  void WaitStep();
  // The deadline of one exchange (a reply awaited, data sent): Timeout
  // seconds of silence end it, and so does an overall limit that starts
  // at Timeout and grows with every byte that moves at the floor rate, so
  // that a steady slow transfer finishes and a trickle does not hold the
  // check for ever. Started when the command goes out, ended with its reply.
  void StartReply();
  void EndReply();
  // Bytes of the reply that arrived.
  void ReplyProgress(size_t Bytes);
  // Past a reply's cap nothing more is read: the rest stays with the
  // system, so that the wait ends at its next step however long the server
  // goes on. The next command reads again.
  void StopReading();
  bool ReplyAwaited() const { return reply_.has_value(); }
  // The socket's error event keeps the first code and silences the
  // socket's own report.
  void BindErrorEvent();

  std::unique_ptr<TClientSocket> socket_;
  std::unique_ptr<TTimer> timer_;
  std::unique_ptr<TSSPI> sspi_;

private:
  std::optional<TDeadline> reply_;
  size_t pendingMark_ = 0;  // output still queued at the last look
};

}  // namespace sievra
