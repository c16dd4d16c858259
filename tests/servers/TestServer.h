// Starts a Python test server of tests/servers for one test, natively and
// under Wine alike, and stops it again (see serverlib.py for the protocol:
// a work folder with the files port, log, stop and exited).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sievra::test {

class TServerProcess {
public:
  // script: a file name in tests/servers, e.g. "ftp_scripted.py".
  explicit TServerProcess(std::string script);
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // A path inside the server's work folder, as this program opens it and as
  // the server (a Unix program) sees it.
  std::string WorkPath(const std::string& name) const;
  std::string UnixPath(const std::string& name) const;

  // Starts /usr/bin/python3 with the script, "--control <work folder>" and
  // args, and waits until it listens. Raises std::runtime_error on failure.
  void Start(const std::vector<std::string>& args = {});
  uint16_t Port() const { return port_; }
  // What the server logged (one received line or event per line).
  std::string Log() const;
  // Waits until the log holds text (the server logs on its own threads).
  bool WaitForLog(const std::string& text, int ms = 5000) const;
  void Stop();

private:
  std::string script_;
  std::string unixDir_;
  std::string hostDir_;
  uint16_t port_ = 0;
  bool running_ = false;
  long pid_ = 0;
};

}  // namespace sievra::test
