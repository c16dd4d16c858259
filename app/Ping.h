// ICMP echo and host look-ups. TICMP sends echo requests through the
// system's "icmp.dll" (bound by name) and resolves host names; TPing wraps
// one and adds asynchronous name look-ups answered by a window message.
// Win32.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Exceptions.h"
#include "winlib/Controls.h"

namespace sievra {

class TICMPException : public Exception {
public:
  using Exception::Exception;
};

// The three functions of "icmp.dll". Tests give their own (odd statuses,
// a missing library or function, no handle).
struct TIcmpApi {
  HMODULE Library = nullptr;  // freed by the TICMP; nullptr for test functions
  bool Loaded = false;        // the library was found
  HANDLE(WINAPI* CreateFile)() = nullptr;
  BOOL(WINAPI* CloseHandle)(HANDLE) = nullptr;
  DWORD(WINAPI* SendEcho)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD) = nullptr;
};
using TIcmpLoader = std::function<TIcmpApi()>;
// Installs Loader for the TICMPs made after it; nullptr: "icmp.dll".
void SetIcmpLoader(TIcmpLoader Loader);

// The echo's own status for a host that did not answer.
inline constexpr DWORD IcmpInvalidAddress = 11018;

class TICMP {
public:
  using TDisplayEvent = std::function<void(TICMP& Sender, const std::string& Text)>;
  using TEchoRequestEvent = std::function<void(TICMP& Sender)>;
  using TEchoReplyEvent = std::function<void(TICMP& Sender, int Result)>;

  // Starts WinSock 1.1 and binds "icmp.dll"; raises TICMPException with
  // "Error initializing Winsock.", "Unable to load icmp.dll.", "icmp.dll is
  // not valid." or "Unable to get ICMP handle.".
  TICMP();
  ~TICMP();
  TICMP(const TICMP&) = delete;
  TICMP& operator=(const TICMP&) = delete;

  const std::string& Address() const { return address_; }
  // A changed address must be resolved again.
  void SetAddress(const std::string& Value);
  // A dotted address is used as it is; a name is looked up (the first
  // address and the official name kept). False, with LastError and
  // "Unable to resolve " + Address through OnDisplay, when it fails.
  bool ResolveAddress();
  // Sends one echo; returns the number of replies. LastError is 0 only
  // when the host answered (the reply's status 0); else the system's error
  // or the reply's own status.
  int Ping();
  // The last echo was answered: a reply with status 0.
  bool Answered() const { return answered_; }
  // Round-trip time of the last answered echo, in ms.
  DWORD RoundTripTime() const { return reply_.RoundTripTime; }
  const ICMP_ECHO_REPLY& Reply() const { return reply_; }

  std::string HostName;
  std::string IP;
  int32_t Size = 56;
  int32_t Timeout = 5000;
  int32_t TTL = 64;
  TDisplayEvent OnDisplay;
  TEchoRequestEvent OnEchoRequest;
  TEchoReplyEvent OnEchoReply;
  DWORD LastError = 0;
  bool Resolved = false;

private:
  TIcmpApi api_;
  HANDLE icmp_ = INVALID_HANDLE_VALUE;
  bool winsock_ = false;
  ICMP_ECHO_REPLY reply_{};
  std::string address_;
  IPAddr addr_ = INADDR_NONE;
  bool answered_ = false;
  void Release();
};

// The window message that answers an asynchronous host look-up.
inline constexpr UINT WM_DNSLOOKUP = WM_USER + 101;
// The error of a cancelled look-up (WSAEINTR).
inline constexpr int DnsLookupCancelled = 10004;

// The asynchronous look-ups whose answer has not come yet, cancelled or
// not: each keeps its buffer until then.
int PendingDnsLookups();

class TPing : public TWinControl {
public:
  using TDnsLookupDoneEvent = std::function<void(TPing& Sender, int Error)>;
  // A hidden child of Parent.
  explicit TPing(TWinControl& Parent);
  ~TPing() override;

  // Starts the look-up of Host: a dotted address answers at once; a name
  // is answered later by OnDnsLookupDone (Error 0 with IP set, else the
  // socket error). Raises Exception "DNS lookup failed, error #%d" when it
  // cannot start.
  void DnsLookup(const std::string& Host);
  // Drops the pending look-up: OnDnsLookupDone (10004) at once; its late
  // answer is ignored.
  void CancelDnsLookup();
  // Pings Address (the TICMP's).
  int Ping() { return icmp_->Ping(); }
  bool Pending() const { return task_ != nullptr; }

  TICMP& ICMP() { return *icmp_; }
  bool Done = false;
  std::string IP;
  TDnsLookupDoneEvent OnDnsLookupDone;

  struct TRequest;
  // The answer of Request's look-up (from the shared look-up window).
  void LookupAnswered(TRequest& Request, int Error);

private:
  std::unique_ptr<TICMP> icmp_;
  HANDLE task_ = nullptr;
  // The pending request. Its buffer belongs to the shared look-up window
  // until the request's own message has come: Wine writes it and posts the
  // answer even after a cancel has reported success.
  TRequest* request_ = nullptr;
};

}  // namespace sievra
