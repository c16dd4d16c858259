// An FTP client (RFC 959) for fetching files: log-in, TYPE, SYST, CWD and
// passive-mode retrieval with the restart probe.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "netlib/IdTCPClient.h"
#include "rtl/Platform.h"

namespace sievra {

enum TIdFTPTransferType { ftASCII = 0, ftBinary = 1 };

// ---- directory listings ----

enum TIdDirItemType { ditDirectory, ditFile, ditSymbolicLink };

// One entry of a listing.
struct TIdFTPListItem {
  std::string Data;  // the listing line
  TIdDirItemType ItemType = ditFile;
  std::string FileName;
  std::string LinkTarget;         // a UNIX link's target ("name -> target")
  int64_t Size = 0;
  TDateTime ModifiedDate = 0;     // 0 when the line gives none
  std::string Permissions;        // UNIX: the nine characters after the type
  std::string OwnerName, GroupName;
};

// The entries of a listing. Recognised: UNIX lines ("drwxr-xr-x 2 owner
// group 512 Jan 12 2003 name", with a time instead of the year for the last
// half-year), lines of the "<DIR>" form ("mm/dd/yyyy hh:mm <DIR> name" or a
// size in place of "<DIR>"; "-" for "/" and a 12-hour time with AM/PM too)
// and "DSK:" lines ("DSK:[folder]NAME size"); "TOTAL" lines and empty lines
// are skipped. Any other line raises EIdInvalidFTPListingFormat.
class TIdFTPListItems {
public:
  void LoadList(const std::vector<std::string>& Lines);
  size_t Count() const { return items_.size(); }
  const TIdFTPListItem& operator[](size_t i) const { return items_[i]; }
  // The time of a UNIX line without a year is taken in the year that puts
  // it at or before this moment (default: now).
  TDateTime Today = 0;

private:
  std::vector<TIdFTPListItem> items_;
};

// ---- log-in through an FTP proxy ----

// How the log-in tells the proxy which server is meant. None: the plain
// log-in to Host. UserSite: "USER user@host". Site: "SITE host", then the
// plain log-in. Open: "OPEN host", then the plain log-in. UserProxy: "USER
// user@proxyuser@host" and "PASS password@proxypassword". Transparent: not
// supported (fails with "Command not supported.").
enum TIdFtpProxyType { fpcmNone, fpcmUserSite, fpcmSite, fpcmOpen, fpcmUserProxy, fpcmTransparent };

struct TIdFtpProxySettings {
  TIdFtpProxyType ProxyType = fpcmNone;
  std::string Host;
  uint16_t Port = 21;
  std::string UserName;
  std::string Password;
};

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
  // A proxy type other than none with a proxy host: the connection goes to
  // the proxy, and the log-in names Host to it.
  TIdFtpProxySettings ProxySettings;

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
