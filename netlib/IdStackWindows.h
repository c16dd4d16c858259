// The socket stack over WinSock 2 (the product).
#pragma once
#include "netlib/IdStack.h"

namespace sievra {

// Overrides TIdStack's socket calls for WinSock 2; the connection code calls them through GStack()
// rather than this type directly, as with WSGetLastError after a failed Recv or Send.
class TIdStackWindows : public TIdStack {
public:
  // Starts WinSock on first use in the process.
  TIdStackWindows();

  TIdStackSocketHandle WSSocket() override;
  int WSBind(TIdStackSocketHandle h, const std::string& ip, uint16_t port) override;
  int WSListen(TIdStackSocketHandle h, int backlog) override;
  // Returns the accepted handle and fills ip and port through the references, as WSGetPeerName and
  // WSGetSockName fill theirs.
  TIdStackSocketHandle WSAccept(TIdStackSocketHandle h, std::string& ip, uint16_t& port) override;
  int WSConnect(TIdStackSocketHandle h, const std::string& ip, uint16_t port) override;
  int WSCloseSocket(TIdStackSocketHandle h) override;
  int WSShutdown(TIdStackSocketHandle h, TIdShutdown how) override;
  int WSRecv(TIdStackSocketHandle h, void* buf, int len) override;
  int WSSend(TIdStackSocketHandle h, const void* buf, int len) override;
  int WSSetBlocking(TIdStackSocketHandle h, bool blocking) override;
  int WSSocketError(TIdStackSocketHandle h) override;
  int WSGetPeerName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) override;
  int WSGetSockName(TIdStackSocketHandle h, std::string& ip, uint16_t& port) override;
  int WSSelect(TIdSocketList* read, TIdSocketList* write, int timeoutMs) override;
  int WSWait(TIdStackSocketHandle h, bool forWrite, int timeoutMs) override;
  // Gives its error through the error reference next to the returned address.
  std::string WSGetHostByName(const std::string& name, int& error) override;
  std::string WSGetHostName() override;
  std::vector<std::string> LocalAddresses() override;
  // TIdTCPConnection reads this after a failed Recv or Send to tell an aborted, shut-down or reset
  // socket from other errors.
  int WSGetLastError() override;
  size_t SocketListCapacity() const override;

private:
  bool ResetAfterClose(TIdStackSocketHandle h);
};

// Makes TIdStackWindows the stack of the process (called at start-up).
void InstallWinsockStack();

}  // namespace sievra
