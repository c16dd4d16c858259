/*
 * Implements the blocking connection: ReadFromStack waits on the socket and appends received bytes
 * to inBuf_, and ReadLn, ReadBuffer and ReadStream take bytes from the unread part that starts at
 * inPos_. Every wait goes through EffectiveTimeout and then SessionWait, so a shared session
 * deadline caps each wait and moved bytes extend it. A peer close sets closedGracefully_ and
 * closes the socket; CheckForDisconnect then drops the handler and fires OnDisconnected, and
 * readers raise only once the buffer is empty. Commands go out through WriteLn, and ReadReplyLines
 * gathers each reply before LastCmdResult parses it.
 */
#include "netlib/IdTCPConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rtl/Platform.h"
#include "rtl/SysUtils.h"
#include "netlib/IdException.h"

namespace sievra {

// The socket is allocated first so that a local address or port range can be bound before
// connecting; binding runs only when one of the four bind values is set, otherwise Connect uses an
// unbound socket.
void TIdIOHandlerSocket::Open(const std::string& host, uint16_t port, int timeoutMs,
                              const TIdWaitControl& control, const std::string& boundIP,
                              uint16_t boundPort, int portMin, int portMax) {
  binding_.AllocateSocket();
  binding_.PeerIP = GStack().ResolveHost(host);
  binding_.PeerPort = port;
  if (!boundIP.empty() || boundPort || portMin || portMax) {
    binding_.IP = boundIP;
    binding_.Port = boundPort;
    binding_.ClientPortMin = portMin;
    binding_.ClientPortMax = portMax;
    binding_.Bind();
  }
  binding_.Connect(timeoutMs, control);
}

// Closes the socket of a handler that is still open; no events fire here.
TIdTCPConnection::~TIdTCPConnection() {
  if (io_) io_->Close();
}

// Example: -1 with ReadTimeout 60000 gives 60000; -1 with ReadTimeout 0 gives -1, meaning no
// limit; a 0 passed directly also gives -1, so zero never means "do not wait".
int TIdTCPConnection::EffectiveTimeout(int timeout) const {
  if (timeout < 0) timeout = ReadTimeout;
  return timeout > 0 ? timeout : -1;
}

// Without a deadline the wait passes through unchanged. Otherwise the time left is clamped to
// INT32_MAX to fit an int: waitMs 5000 with 2000 left gives 2000, and waitMs -1 with 2000 left
// also gives 2000, so an unlimited wait becomes bounded. When nothing is left, it raises at once
// instead of waiting.
int TIdTCPConnection::SessionWait(int waitMs) const {
  if (!SessionDeadline) return waitMs;
  const uint32_t left = SessionDeadline->Left();
  if (left == 0) throw EIdReadTimeout();
  const int capped = static_cast<int>(std::min<uint32_t>(left, INT32_MAX));
  return waitMs < 0 ? capped : std::min(waitMs, capped);
}

// Runs before opening, so bytes or a close left over from a previous connection do not carry into
// the new one.
void TIdTCPConnection::ResetConnection() {
  inBuf_.clear();
  inPos_ = 0;
  closedGracefully_ = false;
}

// When everything has been read, both the buffer and the position reset. When more than 64 KiB has
// been consumed and that is also over half the buffer, the front is erased, so a long stream stops
// growing the string and each erase moves fewer bytes than it frees.
void TIdTCPConnection::Consume(size_t n) {
  inPos_ += n;
  if (inPos_ >= inBuf_.size()) {
    inBuf_.clear();
    inPos_ = 0;
  } else if (inPos_ > 65536 && inPos_ > inBuf_.size() / 2) {
    inBuf_.erase(0, inPos_);
    inPos_ = 0;
  }
}

// With nothing consumed, the whole buffer is moved out without a copy; otherwise only the unread
// tail is copied. Either way the buffer is left empty and valid.
std::string TIdTCPConnection::TakeAll() {
  std::string s = inPos_ ? inBuf_.substr(inPos_) : std::move(inBuf_);
  inBuf_.clear();
  inPos_ = 0;
  return s;
}

// The flag is set before the socket closes, so the next CheckForDisconnect tears down the handler
// and fires OnDisconnected even though io_ still exists.
void TIdTCPConnection::MarkClosed() {
  closedGracefully_ = true;
  if (io_) io_->Close();
}

// Does nothing without a handler, so a second call fires no events. Setting closedGracefully_
// makes later reads report a closed connection rather than EIdNotConnected.
void TIdTCPConnection::Disconnect() {
  if (!io_) return;
  DoStatus(hsDisconnecting);
  closedGracefully_ = true;
  io_->Close();
  io_.reset();
  if (OnDisconnected) OnDisconnected();
  DoStatus(hsDisconnected);
}

// The first stage tears a closed connection down only once, because io_ is reset. The second stage
// raises only when the caller asks and no buffered bytes remain; Write passes ignoreBuffer because
// buffered input cannot help a send.
void TIdTCPConnection::CheckForDisconnect(bool raiseException, bool ignoreBuffer) {
  if (io_ && (closedGracefully_ || !io_->Connected())) {
    closedGracefully_ = true;
    io_->Close();
    io_.reset();
    if (OnDisconnected) OnDisconnected();
    DoStatus(hsDisconnected);
  }
  if (closedGracefully_ && !io_ && (ignoreBuffer || InputBufferSize() == 0) && raiseException)
    throw EIdConnClosedGracefully();
}

// Runs CheckForDisconnect without raising first, so a close noticed earlier tears down the handler
// and fires OnDisconnected during this call.
bool TIdTCPConnection::Connected() {
  CheckForDisconnect(false);
  return io_ && io_->Connected();
}

int TIdTCPConnection::ReadFromStack(bool raiseIfDisconnected, int timeout, bool raiseOnTimeout) {
  CheckForDisconnect(raiseIfDisconnected);
  if (!io_) {
    if (raiseIfDisconnected && !closedGracefully_) throw EIdNotConnected();
    return 0;
  }
  TIdSocketHandle& b = io_->Binding();
  // The per-read limit is cut to the session deadline, and SessionWait may raise EIdReadTimeout
  // before any wait.
  if (!b.Readable(SessionWait(EffectiveTimeout(timeout)), WaitControl())) {
    if (raiseOnTimeout) throw EIdReadTimeout();
    return -1;
  }
  const size_t size = static_cast<size_t>(std::max(RecvBufferSize, 1));
  const size_t old = inBuf_.size();
  // Receives straight into new room of RecvBufferSize bytes (at least 1), then trims back to what
  // arrived; on 0 or an error the growth is undone so no stale bytes stay buffered.
  inBuf_.resize(old + size);
  int n = b.Recv(&inBuf_[old], static_cast<int>(size));
  if (n > 0) {
    inBuf_.resize(old + static_cast<size_t>(n));
    if (SessionDeadline) SessionDeadline->Progress(static_cast<size_t>(n));
    // Only the newly received range is masked, so earlier bytes are not filtered twice.
    if (ASCIIFilter)
      for (size_t i = old; i < inBuf_.size(); ++i) inBuf_[i] = static_cast<char>(inBuf_[i] & 0x7F);
    return n;
  }
  inBuf_.resize(old);
  // A zero receive is the peer's orderly close: the socket closes, but buffered bytes stay
  // readable, so the raise waits until they have been taken.
  if (n == 0) {
    MarkClosed();
    if (raiseIfDisconnected && InputBufferSize() == 0) throw EIdConnClosedGracefully();
    return 0;
  }
  int err = GStack().WSGetLastError();
  // An aborted or shut-down socket counts as closed, like a zero read, and raises only when
  // nothing is buffered; any other error raises at once.
  if (err == Id_WSAECONNABORTED || err == Id_WSAESHUTDOWN) {
    MarkClosed();
    if (raiseIfDisconnected && InputBufferSize() == 0) throw EIdSocketError(err);
    return 0;
  }
  // A reset loses data the peer meant to send: the socket is dead, and the
  // failure is raised even when bytes are still buffered.
  if (err == Id_WSAECONNRESET) MarkClosed();
  throw EIdSocketError(err);
}

// Each pass searches only from scanned, the first point where a terminator split across two reads
// could begin. Example: with terminator "\r\n" and 10 bytes buffered without a match, scanned
// becomes 9.
std::string TIdTCPConnection::ReadLn(std::string_view terminator, int timeout, int maxLength) {
  if (terminator.empty()) terminator = "\n";
  if (maxLength < 0) maxLength = MaxLineLength;
  const size_t limit = static_cast<size_t>(std::max(maxLength, 0));
  const bool lf = terminator == "\n";
  // One deadline for the whole line: a server trickling bytes cannot hold it.
  const int wait = EffectiveTimeout(timeout);
  const uint32_t start = Platform().TickCount();
  size_t scanned = 0;
  while (true) {
    std::string_view avail = Available();
    size_t pos = avail.find(terminator, scanned);
    if (pos != std::string_view::npos) {
      size_t len = pos;
      // With the LF terminator, a CR right before it is dropped from the line but still consumed,
      // since Consume uses pos and not len.
      if (lf && len > 0 && avail[len - 1] == '\r') --len;
      // In split mode, an over-long line returns its first limit bytes and leaves the rest,
      // terminator included, for the next call.
      if (len > limit) {
        if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
        std::string line(avail.substr(0, limit));
        Consume(limit);
        return line;
      }
      std::string line(avail.substr(0, len));
      Consume(pos + terminator.size());
      return line;
    }
    // Beyond the limit (a CR may still precede the LF): enforced while reading.
    if (avail.size() > limit + (lf ? 1 : 0)) {
      if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
      std::string line(avail.substr(0, limit));
      Consume(limit);
      return line;
    }
    scanned = avail.size() >= terminator.size() ? avail.size() - terminator.size() + 1 : 0;
    int left = -1;
    if (wait >= 0) {
      uint32_t elapsed = Platform().TickCount() - start;
      // Unsigned tick subtraction keeps the elapsed time correct across a counter wrap.
      if (elapsed >= static_cast<uint32_t>(wait)) throw EIdReadTimeout();
      left = wait - static_cast<int>(elapsed);
    }
    // Without a limit, 0 is passed rather than -1, because -1 would fall back to ReadTimeout while
    // EffectiveTimeout(0) means no limit.
    int n = ReadFromStack(true, left > 0 ? left : (wait >= 0 ? 1 : 0), true);
    // ReadFromStack raises by itself when a close leaves nothing buffered, so this branch handles
    // a close that arrives after a partial line.
    if (n == 0 && closedGracefully_) {
      // The peer closed after a last line without terminator.
      if (InputBufferSize() == 0) throw EIdConnClosedGracefully();
      std::string line = TakeAll();
      if (line.size() > limit) {
        if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
        line.resize(limit);
      }
      return line;
    }
  }
}

std::string TIdTCPConnection::ReadString(size_t count) {
  std::string s(count, '\0');
  if (count) ReadBuffer(&s[0], count);
  return s;
}

// A close with fewer than count bytes buffered raises EIdNotEnoughDataInBuffer, and the bytes
// already buffered stay unconsumed.
void TIdTCPConnection::ReadBuffer(void* buffer, size_t count) {
  while (InputBufferSize() < count) {
    if (ReadFromStack(true, -1, true) == 0 && closedGracefully_) throw EIdNotEnoughDataInBuffer();
  }
  std::memcpy(buffer, inBuf_.data() + inPos_, count);
  Consume(count);
}

// Reads until the peer closes; more than maxBytes raises EIdDataLimitExceeded before the extra
// bytes are appended.
std::string TIdTCPConnection::AllData(size_t maxBytes) {
  std::string result;
  ReadStream([&](const char* p, size_t n) { result.append(p, n); }, -1, maxBytes);
  return result;
}

void TIdTCPConnection::ReadStream(const std::function<void(const char*, size_t)>& sink, int64_t count,
                                  uint64_t maxBytes, int deadlineMs) {
  const uint32_t start = Platform().TickCount();
  BeginWork(wmRead, count > 0 ? count : 0);
  // EndWork runs on every exit, whether by return or exception, matching the BeginWork above.
  struct WorkGuard {
    TIdTCPConnection* c;
    ~WorkGuard() { c->EndWork(wmRead); }
  } guard{this};
  uint64_t done = 0;
  // Hands over what is buffered, trimmed to what count still needs, and checks maxBytes before
  // calling the sink so that the sink never sees bytes past the limit. Example: with count 100, 60
  // done and 80 buffered, take is 40 and the other 40 stay buffered.
  auto deliver = [&]() {
    std::string_view avail = Available();
    size_t take = avail.size();
    if (count >= 0) take = static_cast<size_t>(std::min<uint64_t>(take, static_cast<uint64_t>(count) - done));
    if (!take) return;
    if (done + take > maxBytes) throw EIdDataLimitExceeded();
    sink(avail.data(), take);
    Consume(take);
    done += take;
    DoWork(wmRead, static_cast<int64_t>(done));
  };
  while (true) {
    deliver();
    if (count >= 0 && done >= static_cast<uint64_t>(count)) return;
    // Each wait is the read time-out, cut short by what is left of the
    // deadline: a peer trickling bytes cannot hold the read beyond it.
    int wait = -1;
    // Without a deadline, wait stays -1, which ReadFromStack turns into ReadTimeout. Example:
    // deadline 60000, 59000 elapsed and ReadTimeout 30000 give a wait of at most 1000 ms.
    if (deadlineMs >= 0) {
      const uint32_t elapsed = Platform().TickCount() - start;
      if (elapsed >= static_cast<uint32_t>(deadlineMs)) throw EIdReadTimeout();
      const int left = deadlineMs - static_cast<int>(elapsed);
      const int perRead = EffectiveTimeout(-1);
      wait = perRead < 0 ? left : std::min(perRead, left);
    }
    try {
      ReadFromStack(true, wait, true);
    } catch (const EIdConnClosedGracefully&) {
      // A close ends an open-ended read normally but fails a fixed-count read that came up short.
      if (count >= 0) throw;
      return;
    }
    // A close with bytes still buffered returns 0 without raising, so the loop delivers those
    // bytes first and stops here only once they are gone.
    if (closedGracefully_ && InputBufferSize() == 0) {
      if (count >= 0) throw EIdConnClosedGracefully();
      return;
    }
  }
}

// Sends in pieces of SendBufferSize, waiting for writability before each piece, so ReadTimeout and
// the session deadline bound every piece; a partial send leaves the rest for the next pass.
void TIdTCPConnection::Write(std::string_view data) {
  CheckForDisconnect(true, true);
  if (!io_) throw EIdNotConnected();
  TIdSocketHandle& b = io_->Binding();
  const size_t piece = static_cast<size_t>(std::max(SendBufferSize, 1));
  const int wait = EffectiveTimeout(-1);
  while (!data.empty()) {
    if (!IdWaitFor(b.Handle(), true, SessionWait(wait), WaitControl())) throw EIdReadTimeout();
    int n = b.Send(data.data(), static_cast<int>(std::min(piece, data.size())));
    if (n < 0) {
      int err = GStack().WSGetLastError();
      // These errors mark the connection closed so that later calls see it as closed, and the
      // error still raises.
      if (err == Id_WSAECONNABORTED || err == Id_WSAECONNRESET || err == Id_WSAESHUTDOWN) MarkClosed();
      throw EIdSocketError(err);
    }
    data.remove_prefix(static_cast<size_t>(n));
    if (SessionDeadline) SessionDeadline->Progress(static_cast<size_t>(n));
  }
}

int64_t TIdTCPConnection::WriteFile(const std::string& fileName) {
  if (!FileExists(fileName)) throw EIdFileNotFound(fileName);
  // The unique_ptr deleter closes the file on every exit, as the guard below does for EndWork.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!file) throw EIdFileNotFound(fileName);
  BeginWork(wmWrite);
  struct WorkGuard {
    TIdTCPConnection* c;
    ~WorkGuard() { c->EndWork(wmWrite); }
  } guard{this};
  int64_t sent = 0;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    Write(std::string_view(buffer, n));
    sent += static_cast<int64_t>(n);
    DoWork(wmWrite, sent);
  }
  // fread returning 0 ends the loop both at end of file and on a read error; ferror tells the two
  // apart so that a failed read is not reported as a complete send.
  if (std::ferror(file.get())) throw EIdException(Format(LoadStr(sIdCannotReadFile).c_str(), fileName.c_str()));
  return sent;
}

// Always ends with CRLF, whatever terminator ReadLn is given.
void TIdTCPConnection::WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

// Blank lines before the first line are skipped but counted toward MaxReplyLines. A first line
// shorter than 4 characters, or without '-' at index 3, is a single-line reply. Example:
// "250-first" sets code "250", and reading continues until a line starts with "250 ", compared
// ignoring case, or is exactly "250".
void TIdTCPConnection::ReadReplyLines(TStringList& lines) {
  lines.Clear();
  int count = 0;
  std::string line;
  do {
    if (++count > MaxReplyLines) throw EIdDataLimitExceeded();
    line = ReadLn();
  } while (line.empty());
  lines.Add(line);
  if (line.size() < 4 || line[3] != '-') return;
  const std::string code = line.substr(0, 3);
  // Only the closing "code " line (or the bare code) ends the reply: text
  // lines of any length, empty ones included, belong to it.
  while (true) {
    if (++count > MaxReplyLines) throw EIdDataLimitExceeded();
    line = ReadLn();
    lines.Add(line);
    if (line.size() >= 4 && SameText(std::string_view(line).substr(0, 4), code + " ")) return;
    if (SameText(line, code)) return;
  }
}

// An empty allowedCodes accepts any code.
int TIdTCPConnection::GetResponse(const std::vector<int>& allowedCodes) {
  TStringList lines;
  ReadReplyLines(lines);
  LastCmdResult.ParseResponse(lines);
  int code = LastCmdResult.NumericCode();
  if (!allowedCodes.empty() && std::find(allowedCodes.begin(), allowedCodes.end(), code) == allowedCodes.end())
    throw EIdProtocolReplyError(code, LastCmdResult.TextString());
  return code;
}

int TIdTCPConnection::SendCmd(std::string_view command, const std::vector<int>& allowedCodes) {
  WriteLn(command);
  return GetResponse(allowedCodes);
}

}  // namespace sievra
