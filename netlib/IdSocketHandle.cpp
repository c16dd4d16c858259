/*
 * Waits on sockets in short slices that check for a cancel, and wraps one socket handle with its
 * local and peer addresses. Connect makes the socket non-blocking, waits through IdWaitFor until
 * it can write, and then reads the pending error. Bind and Connect then refresh the address fields
 * from the stack.
 */
#include "netlib/IdSocketHandle.h"

#include <algorithm>

#include "rtl/Platform.h"
#include "netlib/IdException.h"

namespace sievra {

namespace {
// Longest single wait, so that a cancel or the program's end is seen soon.
constexpr int kWaitSlice = 50;
}  // namespace

void IdCheckCancel(const TIdWaitControl& control) {
  if ((control.CancelFlag && control.CancelFlag->load()) || Platform().Terminating())
    throw EIdOperationAborted();
}

int IdWaitFor(TIdStackSocketHandle h, bool forWrite, int timeoutMs, const TIdWaitControl& control) {
  TIdStack& stack = GStack();
  // Tick counts are unsigned, so the elapsed difference stays right even when the counter wraps.
  const uint32_t start = Platform().TickCount();
  while (true) {
    IdCheckCancel(control);
    int slice = kWaitSlice;
    if (timeoutMs >= 0) {
      uint32_t elapsed = Platform().TickCount() - start;
      // With timeoutMs 120 the slices are 50, 50 and 20 ms. A zero slice polls without waiting.
      if (elapsed >= static_cast<uint32_t>(timeoutMs)) slice = 0;
      else slice = std::min<int>(slice, timeoutMs - static_cast<int>(elapsed));
    }
    int r = stack.WSWait(h, forWrite, slice);
    if (r > 0) return 1;
    // An interrupted wait is retried, and any other failure raises EIdSocketError.
    if (r < 0) stack.CheckForSocketError(r, {Id_WSAEINTR});
    // Readiness is tested before the limit, so a socket that became ready in the last slice is
    // still reported.
    if (timeoutMs >= 0 && Platform().TickCount() - start >= static_cast<uint32_t>(timeoutMs)) return 0;
    if (control.ProcessMessages) Platform().ProcessMessages();
  }
}

TIdSocketHandle::~TIdSocketHandle() { CloseSocket(); }

void TIdSocketHandle::AllocateSocket() {
  CloseSocket();
  handle_ = GStack().WSSocket();
  if (handle_ == Id_INVALID_SOCKET) throw EIdException(sIdCannotAllocateSocket);
}

void TIdSocketHandle::CloseSocket() {
  if (handle_ == Id_INVALID_SOCKET) return;
  // The handle is marked unallocated before the close call, so the object stops referring to it
  // even if closing fails.
  TIdStackSocketHandle h = handle_;
  handle_ = Id_INVALID_SOCKET;
  GStack().WSCloseSocket(h);
}

void TIdSocketHandle::Bind() {
  TIdStack& stack = GStack();
  if (ClientPortMin == 0 && ClientPortMax == 0) {
    if (stack.WSBind(handle_, IP, Port) == Id_SOCKET_ERROR) throw EIdCouldNotBindSocket();
  } else {
    if (ClientPortMin > ClientPortMax) throw EIdInvalidPortRange(ClientPortMin, ClientPortMax);
    bool bound = false;
    for (int p = ClientPortMin; p <= ClientPortMax && !bound; ++p) {
      // Ports outside 0..65535 are skipped, and the first bind that succeeds ends the loop.
      if (p < 0 || p > 65535) continue;
      bound = stack.WSBind(handle_, IP, static_cast<uint16_t>(p)) == 0;
    }
    if (!bound) throw EIdCanNotBindPortInRange(ClientPortMin, ClientPortMax);
  }
  // Reads back the address actually bound, so Port 0 becomes the port the system chose.
  UpdateBindingLocal();
}

void TIdSocketHandle::Connect(int timeoutMs, const TIdWaitControl& control) {
  TIdStack& stack = GStack();
  // Non-blocking connect and a sliced wait: a limit without a connect thread.
  stack.CheckForSocketError(stack.WSSetBlocking(handle_, false));
  if (stack.WSConnect(handle_, PeerIP, PeerPort) == Id_SOCKET_ERROR) {
    int err = stack.WSGetLastError();
    // Only a connect still under way goes on to the wait; any other error closes the socket.
    if (err != Id_WSAEWOULDBLOCK && err != Id_WSAEINPROGRESS) {
      CloseSocket();
      throw EIdSocketError(err);
    }
    int ready;
    try {
      ready = IdWaitFor(handle_, true, timeoutMs > 0 ? timeoutMs : -1, control);
    } catch (...) {
      CloseSocket();
      throw;
    }
    if (!ready) {
      CloseSocket();
      throw EIdConnectTimeout();
    }
    // Being writable only means the connect has finished. The pending error tells whether it
    // worked.
    err = stack.WSSocketError(handle_);
    if (err) {
      CloseSocket();
      throw EIdSocketError(err);
    }
  }
  // An immediate success skips the wait. The socket goes back to blocking mode for Recv and Send.
  stack.CheckForSocketError(stack.WSSetBlocking(handle_, true));
  UpdateBindingLocal();
  UpdateBindingPeer();
}

bool TIdSocketHandle::Readable(int timeoutMs, const TIdWaitControl& control) {
  if (!HandleAllocated()) throw EIdConnClosedGracefully();
  return IdWaitFor(handle_, false, timeoutMs, control) > 0;
}

int TIdSocketHandle::Recv(void* buf, int len) { return GStack().WSRecv(handle_, buf, len); }
int TIdSocketHandle::Send(const void* buf, int len) { return GStack().WSSend(handle_, buf, len); }

void TIdSocketHandle::UpdateBindingLocal() { GStack().WSGetSockName(handle_, IP, Port); }
void TIdSocketHandle::UpdateBindingPeer() { GStack().WSGetPeerName(handle_, PeerIP, PeerPort); }

}  // namespace sievra
