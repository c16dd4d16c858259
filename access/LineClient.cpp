/*
 * Provides the waiting and time-out machinery both clients share. A client sends a command, calls
 * StartReply, loops on WaitStep until its reply is whole or ErrorCode is set, then calls EndReply.
 * WaitStep counts output the system has taken as progress, and ReplyProgress counts input, so both
 * directions extend the deadline. The timer is a separate, coarser guard that also stops a secure
 * login.
 */
#include "access/LineClient.h"

#include "access/SSPI.h"
#include "core/LogFile.h"
#include "rtl/Platform.h"

namespace sievra {

TLineClient::TLineClient(int QuitSeconds)
    : QuitTimeout(QuitSeconds), socket_(std::make_unique<TClientSocket>()), timer_(std::make_unique<TTimer>()) {
  // With the default Timeout of 45 seconds, the interval is 45000 ms.
  timer_->SetInterval(static_cast<unsigned>(Timeout) * 1000);
  timer_->OnTimer = [this](TTimer& t) {
    // The timer fires only once per enabling, turning the time-out into an error code that the
    // waiting loops notice.
    t.SetEnabled(false);
    ErrorCode = peTimeout;
    if (sspi_ && SecureLoginRunning()) sspi_->Abort = true;
  };
}

TLineClient::~TLineClient() {
  // No event may reach a half-destroyed client.
  socket_->OnDisconnect = nullptr;
  socket_->OnError = nullptr;
  socket_->OnRead = nullptr;
}

void TLineClient::LogText(const std::string& Text) {
  if (Log) Log->Add(Text);
}

void TLineClient::SetTimeout(int Seconds) {
  Timeout = Seconds;
  bool on = timer_->Enabled();
  // Zero or negative seconds become one second (0 gives 1000 ms), while Timeout keeps the value as
  // given.
  timer_->SetInterval(static_cast<unsigned>(Seconds > 0 ? Seconds : 1) * 1000);
  timer_->SetEnabled(on);
}

void TLineClient::SetAbort(bool Value) {
  Abort = Value;
  if (Value) {
    ErrorCode = peAborted;
    if (sspi_ && SecureLoginRunning()) sspi_->Abort = true;
  }
}

void TLineClient::WaitStep() {
  Platform().ProcessMessages();
  if (Platform().Terminating() && ErrorCode == 0) ErrorCode = peAborted;
  if (ErrorCode == 0 && reply_) {
    // Data taken by the system counts as traffic as much as data received.
    const size_t pending = socket_->PendingOutput();
    // The queue only shrinks as the system sends, so a mark of 5000 falling to 3000 counts 2000
    // bytes of progress.
    if (pending < pendingMark_) reply_->Progress(pendingMark_ - pending);
    pendingMark_ = pending;
    if (reply_->Expired()) {
      ErrorCode = peTimeout;
      LogText(reply_->Silent() ? "Timed out: the server fell silent." : "Timed out: the server sends too slowly.");
    }
  }
  // With an error already set, the loop exits without another millisecond's wait.
  if (ErrorCode == 0) SocketWait(1);
}

void TLineClient::StartReply() {
  reply_.emplace(static_cast<uint32_t>(Timeout > 0 ? Timeout : 1) * 1000u);
  pendingMark_ = socket_->PendingOutput();
  // Reading is switched back on if StopReading turned it off during the previous reply.
  if (socket_->Connected() && !(socket_->Notices() & snRead)) socket_->SetNotices(socket_->Notices() | snRead);
}

void TLineClient::StopReading() { socket_->SetNotices(socket_->Notices() & ~snRead); }

void TLineClient::EndReply() { reply_.reset(); }

void TLineClient::ReplyProgress(size_t Bytes) {
  if (reply_) reply_->Progress(Bytes);
}

void TLineClient::BindErrorEvent() {
  socket_->OnError = [this](TClientSocket&, TErrorEvent, int& Code) {
    // The first error is kept over later ones. Zeroing Code silences the socket's own report.
    if (ErrorCode == 0) ErrorCode = Code;
    Code = 0;
  };
}

}  // namespace sievra
