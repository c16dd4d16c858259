// The socket stack over BSD sockets (native build). Error numbers are
// reported as the WinSock codes of the same meaning.
#pragma once
#include "netlib/IdStack.h"

namespace sievra {

class TIdStackPosix : public TIdStack {
public:
  TIdStackSocketHandle WSSocket() override;
  int WSBind(TIdStackSocketHandle h, const std::string& ip, uint16_t port) override;
  int WSListen(TIdStackSocketHandle h, int backlog) override;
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
  std::string WSGetHostByName(const std::string& name, int& error) override;
  std::string WSGetHostName() override;
  std::vector<std::string> LocalAddresses() override;
  int WSGetLastError() override { return lastError_; }
  size_t SocketListCapacity() const override;

  // The WinSock code of an errno value.
  static int WSAErrorOf(int err);

private:
  int Fail();  // records errno, returns -1
  int lastError_ = 0;
};

}  // namespace sievra
