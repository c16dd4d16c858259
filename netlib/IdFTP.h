// An FTP client (RFC 959) for fetching files: log-in, TYPE, SYST, CWD and
// passive-mode retrieval with the restart probe.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "netlib/IdTCPClient.h"

namespace sievra {

enum TIdFTPTransferType { ftASCII = 0, ftBinary = 1 };

// Host and port of a passive-mode reply ("227 ... (h1,h2,h3,h4,p1,p2)" or the
// numbers as its last word). False unless there are six numbers of 0..255.
bool ParsePASVReply(const std::string& line, std::string& host, uint16_t& port);

class TIdFTP : public TIdTCPClient {
public:
  TIdFTP();

  std::string Username;
  std::string Password;
  // Ignored: every transfer is passive, since active mode (PORT and a local
  // listener) is not built. Kept so that callers can set it.
  bool Passive = false;
  TIdFTPTransferType TransferType = ftBinary;
  TIdRFCReply LoginMsg;
  std::string SystemDesc;  // the SYST reply text, or "Unknown"
  uint64_t MaxFileSize = UINT64_MAX;  // cap of one download
  // The longest one file's data may take in ms, however they trickle in
  // (ReadTimeout limits each wait only); 0: no limit.
  int TransferTimeout = 0;
  std::function<void()> OnAfterClientLogin;

  // Connects, reads the greeting (220) and with autoLogin logs in and sets
  // the transfer type and system description. A failed step disconnects.
  void Connect(bool autoLogin = true, int timeout = -1);
  void Connect(int timeout) override { Connect(true, timeout); }
  void Login();
  void ChangeDir(const std::string& folder);
  // Retrieves sourceFile into destFile. The data go to a temporary file
  // beside destFile that replaces it only when the transfer succeeded.
  void Get(const std::string& sourceFile, const std::string& destFile, bool canOverwrite = false,
           bool resume = false);
  // Whether the server accepts REST (asked once per connection).
  bool CanResume();
  void Quit();
  void Abort();

private:
  // Sends command over a passive data connection into the file at path
  // (appended from offset when resuming).
  void TransferIn(const std::string& command, const std::string& path, int64_t restartAt);
  void SetTransferType(TIdFTPTransferType type);
  std::optional<bool> canResume_;
};

}  // namespace sievra
