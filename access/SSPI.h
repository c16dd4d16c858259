// Secure password login: the "AUTH <package>" exchange of a POP3 or SMTP
// session, in which client and server pass Base64 tokens until a security
// package of the system's security support provider interface is
// satisfied. The POP3 and SMTP clients lend it their connected socket and
// time-out timer for the length of the login. Portable: the security
// library is reached through TSecurityLibrary (the system's on Win32).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "winlib/Sockets.h"

namespace sievra {

class TLogFile;

// Status codes of the security interface the login looks at.
inline constexpr uint32_t SecOk = 0;
inline constexpr uint32_t SecContinueNeeded = 0x00090312;
// A status with the top bit set is a failure.
inline bool SecFailed(uint32_t Status) { return (Status & 0x80000000u) != 0; }

// The system's security library, narrowed to what the login uses.
class TSecurityLibrary {
public:
  struct Package {
    std::string Name;
    uint32_t MaxToken = 0;
  };
  virtual ~TSecurityLibrary() = default;
  // Binds the library's function table; false when there is none.
  virtual bool Load() = 0;
  virtual void Unload() = 0;
  // The installed packages; false (with Status) when they cannot be listed.
  virtual bool EnumeratePackages(std::vector<Package>& Packages, uint32_t& Status) = 0;
  // Outbound credentials of Package for the identity; the status.
  virtual uint32_t AcquireCredentials(const std::string& Package, const std::string& User,
                                      const std::string& Domain, const std::string& Password) = 0;
  // Creates (Input null) or advances the context; Output gets the token to
  // send (at most MaxToken bytes). The status.
  virtual uint32_t InitializeContext(const std::string* Input, std::string& Output, uint32_t MaxToken) = 0;
  // Releases the context and the credentials.
  virtual void Release() = 0;
};

// The system's library: "SECUR32.DLL", else "SECURITY.DLL" (none natively).
std::unique_ptr<TSecurityLibrary> NewSystemSecurityLibrary();
// Tests put their own library in place of the system's; an empty function
// restores the system's.
using TSecurityLibraryFactory = std::function<std::unique_ptr<TSecurityLibrary>()>;
void SetSecurityLibraryFactory(TSecurityLibraryFactory Factory);

class TSSPI {
public:
  explicit TSSPI(std::string PackageName);
  ~TSSPI();
  TSSPI(const TSSPI&) = delete;
  TSSPI& operator=(const TSSPI&) = delete;

  // Loads the library and checks that the package is installed; false with
  // LastError when not.
  bool Init();
  // Runs the exchange on Socket (which is connected, or will be). POP3 mode
  // wants "+OK" to the last token, SMTP mode a reply beginning with "2".
  // False leaves LastError (empty when the wait was aborted: the client
  // then reports its own time-out or abort).
  bool Login(const std::string& UserAtDomain, const std::string& Password, bool SmtpMode);

  std::string PackageName;
  uint32_t MaxToken = 0;
  TClientSocket* Socket = nullptr;  // lent
  TTimer* Timer = nullptr;          // lent
  bool LineReceived = false;
  std::string Received;
  uint32_t Status = 0;
  std::string FunctionName;
  std::string LastError;
  bool Abort = false;
  TLogFile* Log = nullptr;
  TBase64 Base64;

private:
  std::unique_ptr<TSecurityLibrary> library_;
  bool loaded_ = false;
  bool lost_ = false;  // the connection failed or ended during the login
  int socketError_ = 0;

  void LogText(const std::string& Text);
  bool SendAndWait(const std::string& Line);
  void SetStatusError();
  std::string ReplyLine() const;
};

}  // namespace sievra
