// One socket with its local and peer address, and the wait that every read,
// write and connect of the library goes through.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "netlib/IdStack.h"

namespace sievra {

// How a wait may be ended early: a cancel flag set by the caller (from a
// window message or another thread) and the application's termination.
// With ProcessMessages the window system is served between slices.
struct TIdWaitControl {
  const std::atomic<bool>* CancelFlag = nullptr;
  bool ProcessMessages = false;
};

// Waits until h can be read (or written / its connect has finished): 1
// ready, 0 time-out. timeoutMs < 0 waits without limit. The wait runs in
// short slices so that a cancel is seen; a cancel raises EIdOperationAborted.
int IdWaitFor(TIdStackSocketHandle h, bool forWrite, int timeoutMs, const TIdWaitControl& control);
// Raises EIdOperationAborted when the caller asked to stop.
void IdCheckCancel(const TIdWaitControl& control);

class TIdSocketHandle {
public:
  TIdSocketHandle() = default;
  ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // A new TCP socket ("Cannot allocate socket." on failure).
  void AllocateSocket();
  bool HandleAllocated() const { return handle_ != Id_INVALID_SOCKET; }
  TIdStackSocketHandle Handle() const { return handle_; }
  void CloseSocket();

  // Binds to IP and Port, or with a port range to the first free port of
  // ClientPortMin..ClientPortMax.
  void Bind();
  // Connects to PeerIP:PeerPort within timeoutMs (<= 0: the system's own
  // limit); EIdConnectTimeout, EIdSocketError or EIdOperationAborted on failure.
  void Connect(int timeoutMs, const TIdWaitControl& control = {});
  // Waits for data: true when readable. A handle without a socket fails
  // with EIdConnClosedGracefully.
  bool Readable(int timeoutMs, const TIdWaitControl& control = {});
  int Recv(void* buf, int len);
  int Send(const void* buf, int len);

  void UpdateBindingLocal();
  void UpdateBindingPeer();

  std::string IP;      // local address ("" = any)
  uint16_t Port = 0;   // local port (0 = any)
  std::string PeerIP;
  uint16_t PeerPort = 0;
  int ClientPortMin = 0;
  int ClientPortMax = 0;

private:
  TIdStackSocketHandle handle_ = Id_INVALID_SOCKET;
};

}  // namespace sievra
