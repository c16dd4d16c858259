#include "access/LineClient.h"

#include "access/SSPI.h"
#include "core/LogFile.h"
#include "rtl/Platform.h"

namespace sievra {

TLineClient::TLineClient(int QuitSeconds)
    : QuitTimeout(QuitSeconds), socket_(std::make_unique<TClientSocket>()), timer_(std::make_unique<TTimer>()) {
  timer_->SetInterval(static_cast<unsigned>(Timeout) * 1000);
  timer_->OnTimer = [this](TTimer& t) {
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
  if (ErrorCode == 0) SocketWait(1);
}

void TLineClient::BindErrorEvent() {
  socket_->OnError = [this](TClientSocket&, TErrorEvent, int& Code) {
    if (ErrorCode == 0) ErrorCode = Code;
    Code = 0;
  };
}

}  // namespace sievra
