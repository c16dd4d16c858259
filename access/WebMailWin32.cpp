// The web kinds' request routine over the system's WinInet: one request
// handle per request, one connection handle per request, port 80, no
// automatic redirects. The blocking calls run on a worker thread while the
// caller handles its messages, so the window answers however slow the
// server is; a Stop or the request's deadline closes the request's
// handles and ends the request at once for the caller. Each wait of
// WinInet (connect, send, receive) has the account's time-out, and the
// body is read as it comes (each read sized by what is there).
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "access/WebMailAccount.h"
#include "access/WebMailParse.h"
#include "rtl/Deadline.h"
#include "rtl/Platform.h"

namespace sievra {

namespace {

// One request, shared by the caller and the worker that runs it: the
// caller may give it up (closing its handles) while the worker waits in
// WinInet, and either may be the last to let it go.
struct TRequestCall {
  // what to send
  HINTERNET Internet = nullptr;
  std::string Host, Target, Verb, UserName, Password, Headers, Body;
  bool HasBody = false;
  size_t BodyLimit = 0;
  DWORD TimeoutMs = 60000;
  // what came
  THttpReply Reply;
  bool Ok = false;
  // The request is sent, and the bytes of the answer's body received so
  // far: the caller's deadline. A request with a body to upload starts its
  // deadline once it is sent (the upload is WinInet's send time-out's);
  // one without, at once (its answer's header counts too).
  std::atomic<bool> Sent{false};
  std::atomic<uint64_t> Moved{0};
  // the handles, and whether the caller closed them
  std::mutex Lock;
  HINTERNET Connection = nullptr, Handle = nullptr;
  bool Cancelled = false;
  HANDLE Done = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  ~TRequestCall() {
    if (Done) CloseHandle(Done);
  }
  // Keeps a handle just made, unless the caller gave up meanwhile (then it
  // is closed at once); false then.
  bool Keep(HINTERNET& Slot, HINTERNET H) {
    std::lock_guard<std::mutex> g(Lock);
    if (Cancelled) {
      InternetCloseHandle(H);
      return false;
    }
    Slot = H;
    return true;
  }
  // Closes both handles once (the worker at its end, or the caller giving
  // up: on Windows a call waiting on them then returns).
  void CloseHandles(bool Cancel) {
    std::lock_guard<std::mutex> g(Lock);
    if (Cancel) Cancelled = true;
    if (Handle) InternetCloseHandle(Handle);
    if (Connection) InternetCloseHandle(Connection);
    Handle = Connection = nullptr;
  }
  // The caller has not given the request up: checked before each call, so
  // that a worker woken after the close never uses a handle value again.
  bool Live() {
    std::lock_guard<std::mutex> g(Lock);
    return !Cancelled;
  }
};

void SetTimeouts(HINTERNET H, DWORD Ms) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
    InternetSetOptionA(H, option, &Ms, sizeof Ms);
}

// The worker's part: connect, send, the status and the answer.
bool Perform(TRequestCall& C) {
  HINTERNET conn = InternetConnectA(C.Internet, C.Host.c_str(), 80, C.UserName.empty() ? nullptr : C.UserName.c_str(),
                                    C.UserName.empty() ? nullptr : C.Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
  if (!conn || !C.Keep(C.Connection, conn)) return false;
  SetTimeouts(conn, C.TimeoutMs);
  HINTERNET req = HttpOpenRequestA(conn, C.Verb.c_str(), C.Target.c_str(), nullptr, nullptr, nullptr,
                                   INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  if (!req || !C.Keep(C.Handle, req)) return false;
  SetTimeouts(req, C.TimeoutMs);
  if (!C.Live()) return false;
  BOOL sent = HttpSendRequestA(req, C.Headers.empty() ? nullptr : C.Headers.c_str(),
                               C.Headers.empty() ? 0 : static_cast<DWORD>(C.Headers.size()),
                               C.HasBody ? const_cast<char*>(C.Body.data()) : nullptr,
                               C.HasBody ? static_cast<DWORD>(C.Body.size()) : 0);
  if (!sent || !C.Live()) return false;
  C.Sent = true;
  char buf[8193] = {};
  DWORD len = sizeof buf - 1;
  if (!HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE, buf, &len, nullptr)) return false;
  THttpReply& reply = C.Reply;
  reply.Status = std::atoi(buf);
  bool ok = true;
  if (reply.Status >= 200 && reply.Status <= 299) {
    DWORD declared = 0, size = sizeof declared;
    const bool known =
        HttpQueryInfoA(req, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &declared, &size, nullptr) != FALSE;
    TBodyReader reader(C.BodyLimit);
    auto result = reader.Read(
        [&](char* Into, uint32_t Want, uint32_t& Got) {
          // A read of a whole block would wait for the block to fill: each
          // read takes what is there (waiting only for its first byte).
          DWORD there = 0;
          if (!C.Live() || !InternetQueryDataAvailable(req, &there, 0, 0)) return false;
          Got = 0;
          if (there == 0) return true;  // the end of the body
          DWORD got = 0;
          if (!C.Live() || !InternetReadFile(req, Into, std::min<DWORD>(Want, there), &got)) return false;
          Got = got;
          C.Moved += got;
          return true;
        },
        reply.Body);
    if (result == TBodyReader::brFailed) ok = false;
    if (result == TBodyReader::brTooLarge) reply.TooLarge = true;
    // A body that ends before its declared length was cut off.
    if (result == TBodyReader::brComplete && known && reply.Body.size() < declared) ok = false;
  } else if (reply.Status == 302) {
    len = sizeof buf - 1;
    buf[0] = 0;
    if (HttpQueryInfoA(req, HTTP_QUERY_LOCATION, buf, &len, nullptr)) reply.Location.assign(buf, len);
  }
  return ok;
}

class TWinInetRequester : public IWebRequester {
public:
  // How long a worker is waited for after its handles were closed. Closing
  // ends a call that waits on Windows; Wine's does not end a wait for the
  // answer's first bytes, so the worker is then left to end on its own at
  // its time-out, and the request has failed for the caller.
  static constexpr DWORD GiveUpMs = 1000;

  ~TWinInetRequester() override { Close(); }

  bool Open(const std::string& UserAgent) override {
    Close();
    inet_ = InternetOpenA(UserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (inet_) SetTimeouts(inet_, limits_.TimeoutMs);
    return inet_ != nullptr;
  }
  void Close() override {
    if (inet_) InternetCloseHandle(inet_);
    inet_ = nullptr;
  }
  bool IsOpen() const override { return inet_ != nullptr; }
  void SetLimits(const TLimits& Limits) override {
    limits_ = Limits;
    limits_.TimeoutMs = std::max(1u, limits_.TimeoutMs);
    if (inet_) SetTimeouts(inet_, limits_.TimeoutMs);
  }

  bool Request(const std::string& Verb, const std::string& Url, const std::string& UserName,
               const std::string& Password, const std::string& Headers, const std::string* Body, size_t BodyLimit,
               THttpReply& Reply) override {
    Reply = THttpReply();
    if (!inet_ || Stopped()) return false;
    // Host and path as written: the escapes of a query (a percent-encoded
    // password) are not undone on the way.
    char host[2049] = {}, path[2049] = {}, extra[2049] = {};
    URL_COMPONENTSA uc = {};
    uc.dwStructSize = sizeof uc;
    uc.lpszHostName = host;
    uc.dwHostNameLength = sizeof host;
    uc.lpszUrlPath = path;
    uc.dwUrlPathLength = sizeof path;
    uc.lpszExtraInfo = extra;
    uc.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(Url.c_str(), 0, 0, &uc) || host[0] == 0) return false;
    auto call = std::make_shared<TRequestCall>();
    if (!call->Done) return false;
    call->Internet = inet_;
    call->Host = host;
    call->Target = std::string(path[0] ? path : "/") + extra;
    call->Verb = Verb;
    call->UserName = UserName;
    call->Password = Password;
    call->Headers = Headers;
    call->HasBody = Body != nullptr;
    if (Body) call->Body = *Body;
    call->BodyLimit = BodyLimit;
    call->TimeoutMs = limits_.TimeoutMs;
    std::thread worker;
    try {
      worker = std::thread([call] {
        call->Ok = Perform(*call);
        call->CloseHandles(false);
        SetEvent(call->Done);
      });
    } catch (const std::exception&) {
      return false;
    }
    const bool ended = WaitFor(*call);
    if (!ended) {
      // WinInet did not give the call back: the worker ends on its own
      // (at its time-out at the latest) and lets the request go.
      worker.detach();
      return false;
    }
    worker.join();
    Platform().ProcessMessages();
    if (call->Cancelled) return false;
    Reply = std::move(call->Reply);
    return call->Ok;
  }

private:
  HINTERNET inet_ = nullptr;
  TLimits limits_;

  bool Stopped() const { return limits_.Stopped && limits_.Stopped(); }

  // Handles messages until the worker is done; a Stop or the deadline
  // closes the request's handles. False when the worker did not end within
  // GiveUpMs after that.
  bool WaitFor(TRequestCall& C) {
    // Silence is WinInet's own time-out for each wait; the overall limit
    // grows with the bytes that came.
    std::optional<TDeadline> deadline;
    const bool limited = limits_.FloorRate != 0;
    uint64_t seen = 0;
    DWORD closedAt = 0;
    bool closed = false;
    for (;;) {
      const DWORD r = MsgWaitForMultipleObjects(1, &C.Done, FALSE, 50, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) return true;
      Platform().ProcessMessages();
      if (WaitForSingleObject(C.Done, 0) == WAIT_OBJECT_0) return true;
      const DWORD now = GetTickCount();
      if (limited && !deadline && (C.Sent || !C.HasBody)) deadline.emplace(limits_.TimeoutMs, limits_.FloorRate);
      const uint64_t moved = C.Moved.load();
      if (deadline && moved > seen) {
        deadline->Progress(static_cast<size_t>(moved - seen));
        seen = moved;
      }
      if (!closed && (Stopped() || (deadline && deadline->Expired()))) {
        C.CloseHandles(true);
        closed = true;
        closedAt = now;
      }
      if (closed && now - closedAt >= GiveUpMs) return false;
    }
  }
};

}  // namespace

std::unique_ptr<IWebRequester> NewWinInetRequester() { return std::make_unique<TWinInetRequester>(); }

}  // namespace sievra
