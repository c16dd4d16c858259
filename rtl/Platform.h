// The narrow seam between the portable units and the platform. The Win32
// build installs an implementation over the message loop, the system clock,
// the time zone and WinSock; native tests install a deterministic one.
#pragma once
#include <cstdint>
#include <string>

namespace sievra {

using TDateTime = double;  // days since 1899-12-30, fraction = time of day

class IPlatform {
public:
  virtual ~IPlatform() = default;
  // Lets the window system handle pending messages (may re-enter callers).
  virtual void ProcessMessages() = 0;
  // True once the application has been told to end.
  virtual bool Terminating() = 0;
  virtual void Sleep(unsigned ms) = 0;
  // A millisecond clock; wraps like GetTickCount.
  virtual uint32_t TickCount() = 0;
  // Local date and time.
  virtual TDateTime Now() = 0;
  // Minutes with UTC = local time + bias.
  virtual int TimeZoneBias() = 0;
  // Host name of a dotted-quad address; empty when the resolver knows none.
  virtual std::string ReverseLookup(const std::string& ip) = 0;
};

// The platform in use; a portable default (real clock, no message loop)
// until one is installed.
IPlatform& Platform();
// Installs p (not owned); nullptr restores the default.
void SetPlatform(IPlatform* p);

// The default implementation over the C++ standard library, usable as a base.
class TStdPlatform : public IPlatform {
public:
  void ProcessMessages() override {}
  bool Terminating() override { return false; }
  void Sleep(unsigned ms) override;
  uint32_t TickCount() override;
  TDateTime Now() override;
  int TimeZoneBias() override;
  std::string ReverseLookup(const std::string& ip) override { return {}; }
};

}  // namespace sievra
