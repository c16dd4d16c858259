// A TCP client connection: host, port and the connect operation.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "netlib/IdTCPConnection.h"

namespace sievra {

class TIdTCPClient : public TIdTCPConnection {
public:
  std::string Host;
  uint16_t Port = 0;
  std::string BoundIP;
  uint16_t BoundPort = 0;
  int BoundPortMin = 0;
  int BoundPortMax = 0;
  int ConnectTimeout = 60000;  // ms, used when Connect is given no limit

  std::function<void()> OnConnected;

  // timeout <= 0 uses ConnectTimeout. EIdAlreadyConnected while connected.
  virtual void Connect(int timeout = -1);
};

}  // namespace sievra
