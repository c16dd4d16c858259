// A blocking TCP connection with line-oriented reading and writing and
// command/reply handling of text Internet protocols (three-digit codes,
// multi-line replies "code-" ... "code "). Every wait has a limit and can be
// cancelled between reads.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netlib/IdComponent.h"
#include "netlib/IdRFCReply.h"
#include "netlib/IdSocketHandle.h"
#include "rtl/Deadline.h"

namespace sievra {

// The socket I/O of a connection.
class TIdIOHandlerSocket {
public:
  // Resolves host, connects to it within timeoutMs (bound to boundIP /
  // boundPort or a port range when given).
  void Open(const std::string& host, uint16_t port, int timeoutMs, const TIdWaitControl& control,
            const std::string& boundIP = "", uint16_t boundPort = 0, int portMin = 0, int portMax = 0);
  void Close() { binding_.CloseSocket(); }
  bool Connected() const { return binding_.HandleAllocated(); }
  TIdSocketHandle& Binding() { return binding_; }

private:
  TIdSocketHandle binding_;
};

enum TIdMaxLineAction { maException, maSplit };

class TIdTCPConnection : public TIdComponent {
public:
  TIdTCPConnection() = default;
  ~TIdTCPConnection() override;

  TIdRFCReply Greeting;
  TIdRFCReply LastCmdResult;

  bool ASCIIFilter = false;             // clears the high bit of received bytes
  int ReadTimeout = 60000;              // ms; 0 = no limit
  int RecvBufferSize = 32768;
  int SendBufferSize = 32768;
  int MaxLineLength = 16384;
  TIdMaxLineAction MaxLineAction = maException;
  int MaxReplyLines = 1000;             // lines of one multi-line reply
  // Set by the caller to stop a wait; seen between reads (not owned).
  const std::atomic<bool>* CancelFlag = nullptr;
  // Serve the window system while waiting.
  bool ProcessMessagesWhileWaiting = false;
  // One limit for the whole session: connecting, every reply and every
  // transfer (an FTP session's data connections share it), however slowly
  // the server answers. Bytes moved either way extend it at its floor rate.
  // Null: only the limits of each wait.
  std::shared_ptr<TDeadline> SessionDeadline;
  void StartSessionDeadline(uint32_t TimeoutMs, uint32_t FloorRate = TDeadline::DefaultFloorRate,
                            uint32_t CapMs = TDeadline::NoCap) {
    SessionDeadline = std::make_shared<TDeadline>(TimeoutMs, FloorRate, CapMs);
  }

  std::function<void()> OnDisconnected;

  virtual void Disconnect();
  bool Connected();
  // Shuts a closed connection down; raises EIdConnClosedGracefully when it
  // is closed and (unless ignoreBuffer) nothing is left to read.
  void CheckForDisconnect(bool raiseException = true, bool ignoreBuffer = false);
  bool ClosedGracefully() const { return closedGracefully_; }

  // Waits for data and appends what arrives to the input buffer; returns
  // the count, 0 when closed, -1 on a time-out without raising.
  // timeout -1 means ReadTimeout.
  int ReadFromStack(bool raiseIfDisconnected = true, int timeout = -1, bool raiseOnTimeout = true);
  // One line without its terminator (LF, a CR before it removed). At the
  // close of the connection a last line without terminator is returned.
  std::string ReadLn(std::string_view terminator = "\n", int timeout = -1, int maxLength = -1);
  // Exactly count bytes.
  std::string ReadString(size_t count);
  void ReadBuffer(void* buffer, size_t count);
  // Everything until the peer closes, at most maxBytes (more raises
  // EIdDataLimitExceeded).
  std::string AllData(size_t maxBytes = kDefaultMaxData);
  // count bytes (or, with -1, everything until the peer closes) handed to
  // sink piece by piece, at most maxBytes; with deadlineMs >= 0 the whole
  // read ends with EIdReadTimeout after that long, however the bytes come.
  void ReadStream(const std::function<void(const char*, size_t)>& sink, int64_t count = -1,
                  uint64_t maxBytes = UINT64_MAX, int deadlineMs = -1);

  void Write(std::string_view data);
  void WriteLn(std::string_view text = "");
  // Sends the whole file; EIdFileNotFound (File "name" not found) when it
  // does not exist. Returns the bytes sent.
  int64_t WriteFile(const std::string& fileName);

  // Reads one reply into LastCmdResult; raises EIdProtocolReplyError when
  // allowedCodes is not empty and does not hold its code. Returns the code.
  int GetResponse(const std::vector<int>& allowedCodes);
  int SendCmd(std::string_view command, const std::vector<int>& allowedCodes);
  // Reads a reply's lines into lines without parsing or checking them.
  void ReadReplyLines(TStringList& lines);

  size_t InputBufferSize() const { return inBuf_.size() - inPos_; }
  TIdIOHandlerSocket* IOHandler() { return io_.get(); }

  static constexpr size_t kDefaultMaxData = 16u << 20;

protected:
  // The wait limit in ms (<0: none) for timeout as callers pass it.
  int EffectiveTimeout(int timeout) const;
  // A wait of waitMs (<0: none) cut to what the session has left; raises
  // EIdReadTimeout when the session is over.
  int SessionWait(int waitMs) const;
  TIdWaitControl WaitControl() const { return {CancelFlag, ProcessMessagesWhileWaiting}; }
  // A fresh connection state before opening io.
  void ResetConnection();

  std::unique_ptr<TIdIOHandlerSocket> io_;
  bool closedGracefully_ = false;

private:
  void MarkClosed();
  std::string_view Available() const { return std::string_view(inBuf_).substr(inPos_); }
  void Consume(size_t n);
  std::string TakeAll();

  std::string inBuf_;
  size_t inPos_ = 0;
};

}  // namespace sievra
