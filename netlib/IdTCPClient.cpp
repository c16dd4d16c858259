/*
 * Opens a client connection: a new socket handler replaces the old one, and the input state is
 * reset before the host is resolved and connected.
 */
#include "netlib/IdTCPClient.h"

#include "netlib/IdException.h"

namespace sievra {

void TIdTCPClient::Connect(int timeout) {
  if (io_ && io_->Connected()) throw EIdAlreadyConnected();
  io_ = std::make_unique<TIdIOHandlerSocket>();
  ResetConnection();
  try {
    DoStatus(hsResolving, Host);
    DoStatus(hsConnecting, Host);
    io_->Open(Host, Port, SessionWait(timeout > 0 ? timeout : ConnectTimeout > 0 ? ConnectTimeout : -1),
              WaitControl(), BoundIP, BoundPort, BoundPortMin, BoundPortMax);
  } catch (...) {
    // On failure the half-opened handler is dropped, so Connected() reports false and the next
    // Connect can run.
    io_.reset();
    throw;
  }
  DoStatus(hsConnected);
  if (OnConnected) OnConnected();
}

}  // namespace sievra
