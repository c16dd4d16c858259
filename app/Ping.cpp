/*
 * Sends ICMP echoes and resolves host names. TICMP starts Winsock, binds the three echo functions
 * from the installed loader or from icmp.dll, and opens an echo handle; Release undoes all three
 * and is reached both from the destructor and from a failing constructor. Ping resolves the
 * address on first use, sends one echo and copies out the reply record. TPing adds asynchronous
 * name look-ups: one shared message window owns every request's buffer, keyed by task handle, and
 * hands the answer back to its TPing only while the request's Owner is still set.
 */
#include "app/Ping.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "winlib/MessageWindow.h"

namespace sievra {

namespace {

// This is empty until SetIcmpLoader installs a loader; from then on, each new TICMP uses it
// instead of icmp.dll.
TIcmpLoader& Loader() {
  static TIcmpLoader loader;
  return loader;
}

TIcmpApi LoadIcmpDll() {
  TIcmpApi api;
  api.Library = LoadLibraryA("icmp.dll");
  api.Loaded = api.Library != nullptr;
  // A missing library leaves Loaded false and the functions null; a missing function stays null,
  // which the constructor reports.
  if (!api.Library) return api;
  api.CreateFile = reinterpret_cast<decltype(api.CreateFile)>(
      reinterpret_cast<void*>(GetProcAddress(api.Library, "IcmpCreateFile")));
  api.CloseHandle = reinterpret_cast<decltype(api.CloseHandle)>(
      reinterpret_cast<void*>(GetProcAddress(api.Library, "IcmpCloseHandle")));
  api.SendEcho = reinterpret_cast<decltype(api.SendEcho)>(
      reinterpret_cast<void*>(GetProcAddress(api.Library, "IcmpSendEcho")));
  return api;
}

// The reply buffer: the reply record, the echoed data and the 8 bytes of
// the ICMP error the system may add.
constexpr DWORD kReplyExtra = sizeof(ICMP_ECHO_REPLY) + 8;
constexpr int32_t kMaxSize = 65500;

}  // namespace

void SetIcmpLoader(TIcmpLoader L) { Loader() = std::move(L); }

TICMP::TICMP() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) throw TICMPException("Error initializing Winsock.");
  // This is marked before the library is bound, so that Release pairs the WSAStartup with a
  // WSACleanup on any later failure.
  winsock_ = true;
  api_ = Loader() ? Loader()() : LoadIcmpDll();
  try {
    if (!api_.Loaded) throw TICMPException("Unable to load icmp.dll.");
    if (!api_.CreateFile || !api_.CloseHandle || !api_.SendEcho) throw TICMPException("icmp.dll is not valid.");
    icmp_ = api_.CreateFile();
    if (icmp_ == INVALID_HANDLE_VALUE || icmp_ == nullptr) {
      // A null handle is stored as INVALID_HANDLE_VALUE, so Release does not try to close it.
      icmp_ = INVALID_HANDLE_VALUE;
      throw TICMPException("Unable to get ICMP handle.");
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so the handle, the library and Winsock are given
    // back here before the exception is rethrown.
    Release();
    throw;
  }
}

TICMP::~TICMP() { Release(); }

void TICMP::Release() {
  if (icmp_ != INVALID_HANDLE_VALUE && api_.CloseHandle) api_.CloseHandle(icmp_);
  icmp_ = INVALID_HANDLE_VALUE;
  if (api_.Library) FreeLibrary(api_.Library);
  // The state is reset, so a second Release finds nothing to free.
  api_ = {};
  if (winsock_) WSACleanup();
  winsock_ = false;
}

void TICMP::SetAddress(const std::string& Value) {
  // Setting the same address keeps the earlier resolution.
  if (Value != address_) Resolved = false;
  address_ = Value;
}

bool TICMP::ResolveAddress() {
  Resolved = false;
  addr_ = INADDR_NONE;
  const std::string a = Trim(address_);
  if (IsDottedQuad(a)) {
    addr_ = inet_addr(a.c_str());
    // HostName keeps the address as it was given, untrimmed.
    HostName = address_;
  } else {
    // An empty name is not looked up; LastError then comes from WSAGetLastError.
    hostent* h = a.empty() ? nullptr : gethostbyname(a.c_str());
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) {
      LastError = h ? WSANO_DATA : static_cast<DWORD>(WSAGetLastError());
      if (OnDisplay) OnDisplay(*this, "Unable to resolve " + address_);
      return false;
    }
    // Only the first address is used.
    std::memcpy(&addr_, h->h_addr_list[0], sizeof addr_);
    HostName = h->h_name ? h->h_name : a;
  }
  in_addr in;
  in.s_addr = addr_;
  IP = inet_ntoa(in);
  Resolved = true;
  return true;
}

int TICMP::Ping() {
  LastError = 0;
  answered_ = false;
  // An address is resolved once: while Resolved holds, Ping reuses the stored address without a
  // new look-up.
  if (!Resolved) ResolveAddress();
  if (!Resolved || addr_ == INADDR_NONE) {
    LastError = IcmpInvalidAddress;
    if (OnDisplay) OnDisplay(*this, "Invalid address.");
    return 0;
  }
  // Size is held to 0 to kMaxSize, and the reply buffer adds room for the record and the error, so
  // the default 56 gives 56 + sizeof(ICMP_ECHO_REPLY) + 8 bytes.
  const int32_t size = std::clamp<int32_t>(Size, 0, kMaxSize);
  std::vector<char> request(static_cast<size_t>(size), ' ');
  std::vector<char> reply(static_cast<size_t>(size) + kReplyExtra);
  IP_OPTION_INFORMATION options{};
  // TTL is held to 1 to 255 so it fits the option's single byte.
  options.Ttl = static_cast<UCHAR>(std::clamp<int32_t>(TTL, 1, 255));
  if (OnEchoRequest) OnEchoRequest(*this);
  // The error is cleared first, so the error read after the call belongs to this echo.
  SetLastError(0);
  const DWORD n = api_.SendEcho(icmp_, addr_, request.empty() ? nullptr : request.data(), static_cast<WORD>(size),
                                &options, reply.data(), static_cast<DWORD>(reply.size()),
                                static_cast<DWORD>(std::max<int32_t>(Timeout, 0)));
  const DWORD error = GetLastError();
  if (n > 0) {
    std::memcpy(&reply_, reply.data(), sizeof reply_);
    reply_.Data = nullptr;  // pointed into the buffer
    reply_.Options.OptionsData = nullptr;
    // One reply is an answer only with status 0: an "unreachable" or "TTL
    // expired" reply carries no round-trip time of the host.
    answered_ = reply_.Status == IP_SUCCESS;
    LastError = answered_ ? 0 : (reply_.Status ? reply_.Status : static_cast<DWORD>(IP_GENERAL_FAILURE));
  } else {
    reply_ = {};
    // A call with no reply and no system error counts as a timeout.
    LastError = error ? error : static_cast<DWORD>(IP_REQ_TIMED_OUT);
  }
  // OnEchoReply sees the reply count in both cases, including 0.
  if (OnEchoReply) OnEchoReply(*this, static_cast<int>(n));
  return static_cast<int>(n);
}

// ---- asynchronous look-ups ----

struct TPing::TRequest {
  // This holds the hostent and its data that WSAAsyncGetHostByName writes, plus one byte.
  std::vector<char> Buffer = std::vector<char>(MAXGETHOSTSTRUCT + 1);
  TPing* Owner = nullptr;
};

namespace {

// The one window that receives every look-up's answer; it lives as long as
// the program, so an answer that comes after its dialog is gone still finds
// its buffer and frees it.
class TLookupWindow {
public:
  TLookupWindow()
      : window_([this](UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
          if (Msg != WM_DNSLOOKUP) return false;
          // WPARAM is the task handle that WSAAsyncGetHostByName returned, and LPARAM carries the
          // error.
          Answer(reinterpret_cast<HANDLE>(W), WSAGETASYNCERROR(L));
          Result = 0;
          return true;
        }) {}
  HWND Handle() const { return window_.Handle(); }
  void Add(HANDLE Task, std::unique_ptr<TPing::TRequest> Request) { pending_[Task] = std::move(Request); }
  int Count() const { return static_cast<int>(pending_.size()); }

private:
  TMessageWindow window_;
  std::map<HANDLE, std::unique_ptr<TPing::TRequest>> pending_;

  void Answer(HANDLE Task, int Error) {
    auto it = pending_.find(Task);
    // An answer for an unknown task is dropped.
    if (it == pending_.end()) return;
    // The request leaves the map before its owner is told, and it is freed when Answer returns,
    // after the callback.
    std::unique_ptr<TPing::TRequest> r = std::move(it->second);
    pending_.erase(it);
    if (r->Owner) r->Owner->LookupAnswered(*r, Error);
  }
};

TLookupWindow& LookupWindow() {
  static TLookupWindow* w = new TLookupWindow;  // never freed: answers may come late
  return *w;
}

// The TPing's own control is a hidden, zero-sized static window.
TControlArgs PingArgs() {
  TControlArgs a;
  a.Visible = false;
  a.TabStop = false;
  a.Width = 0;
  a.Height = 0;
  return a;
}

}  // namespace

int PendingDnsLookups() { return LookupWindow().Count(); }

TPing::TPing(TWinControl& Parent) : icmp_(std::make_unique<TICMP>()) {
  CreateHandle("STATIC", &Parent, PingArgs(), 0, 0);
}

TPing::~TPing() {
  if (request_) {
    // The owner is cleared so a late answer only frees the buffer; the request stays in the shared
    // map until that answer comes.
    request_->Owner = nullptr;
    WSACancelAsyncRequest(task_);
  }
}

void TPing::DnsLookup(const std::string& Host) {
  // A look-up that is still pending is cancelled first, which reports DnsLookupCancelled before
  // the new look-up starts.
  if (request_) CancelDnsLookup();
  Done = false;
  IP.clear();
  const std::string host = Trim(Host);
  // A dotted address needs no look-up and is reported at once with error 0.
  if (IsDottedQuad(host)) {
    IP = host;
    Done = true;
    if (OnDnsLookupDone) OnDnsLookupDone(*this, 0);
    return;
  }
  auto r = std::make_unique<TRequest>();
  HANDLE task = WSAAsyncGetHostByName(LookupWindow().Handle(), WM_DNSLOOKUP, host.c_str(), r->Buffer.data(),
                                      static_cast<int>(r->Buffer.size()));
  // On failure the request was never added to the map, so its buffer is freed along with r.
  if (!task) throw Exception(Format("DNS lookup failed, error #%d", WSAGetLastError()));
  // The owner and the member pointers are set only after the task has started.
  r->Owner = this;
  request_ = r.get();
  task_ = task;
  LookupWindow().Add(task, std::move(r));
}

void TPing::CancelDnsLookup() {
  if (!request_) return;
  request_->Owner = nullptr;
  WSACancelAsyncRequest(task_);
  request_ = nullptr;
  task_ = nullptr;
  Done = true;
  if (OnDnsLookupDone) OnDnsLookupDone(*this, DnsLookupCancelled);
}

void TPing::LookupAnswered(TRequest& Request, int Error) {
  // An answer for an older request, whether cancelled or replaced, is ignored.
  if (&Request != request_) return;
  request_ = nullptr;
  task_ = nullptr;
  Done = true;
  if (!Error) {
    const auto* h = reinterpret_cast<const hostent*>(Request.Buffer.data());
    if (h->h_addrtype == AF_INET && h->h_addr_list && h->h_addr_list[0]) {
      in_addr in;
      std::memcpy(&in, h->h_addr_list[0], sizeof in);
      IP = inet_ntoa(in);
    } else {
      // A name with no IPv4 address reports WSANO_DATA and leaves IP empty.
      Error = WSANO_DATA;
    }
  }
  if (OnDnsLookupDone) OnDnsLookupDone(*this, Error);
}

}  // namespace sievra
