// The parts of the socket and timer classes that do not depend on the
// platform.
#include "winlib/Sockets.h"

#include "rtl/Exceptions.h"

namespace sievra {

namespace {

[[noreturn]] void DefaultSocketErrorProc(int Code) {
  throw Exception("Socket error " + std::to_string(Code));
}

TSocketErrorProc g_errorProc = DefaultSocketErrorProc;

}  // namespace

void SetSocketErrorProc(TSocketErrorProc Proc) { g_errorProc = Proc ? Proc : DefaultSocketErrorProc; }

void RaiseSocketError(int Code) {
  g_errorProc(Code);
  // A procedure that returns must not let the failure pass unseen.
  DefaultSocketErrorProc(Code);
}

void CloseClientSocket(TClientSocket& Socket) noexcept {
  try {
    Socket.Close();
  } catch (...) {
  }
}

void TTimer::SetInterval(unsigned Ms) {
  interval_ = Ms ? Ms : 1;
  if (enabled_) Update();
}

void TTimer::SetEnabled(bool Value) {
  enabled_ = Value;
  Update();
}

void TTimer::Fire() {
  if (enabled_ && OnTimer) OnTimer(*this);
}

}  // namespace sievra
