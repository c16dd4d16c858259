// The web kinds' request routine over the system's WinInet: one request
// handle per request, one connection handle per request, port 80, no
// automatic redirects, the body read in blocks of 64 KiB.
#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "access/WebMailAccount.h"
#include "access/WebMailParse.h"
#include "rtl/Platform.h"

namespace sievra {

namespace {

class THandle {
public:
  explicit THandle(HINTERNET H = nullptr) : h_(H) {}
  ~THandle() {
    if (h_) InternetCloseHandle(h_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HINTERNET h_;
};

class TWinInetRequester : public IWebRequester {
public:
  ~TWinInetRequester() override { Close(); }

  bool Open(const std::string& UserAgent) override {
    Close();
    inet_ = InternetOpenA(UserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    return inet_ != nullptr;
  }
  void Close() override {
    if (inet_) InternetCloseHandle(inet_);
    inet_ = nullptr;
  }
  bool IsOpen() const override { return inet_ != nullptr; }

  bool Request(const std::string& Verb, const std::string& Url, const std::string& UserName,
               const std::string& Password, const std::string& Headers, const std::string* Body, size_t BodyLimit,
               THttpReply& Reply) override {
    Reply = THttpReply();
    if (!inet_) return false;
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
    std::string target = std::string(path[0] ? path : "/") + extra;
    THandle conn(InternetConnectA(inet_, host, 80, UserName.empty() ? nullptr : UserName.c_str(),
                                  UserName.empty() ? nullptr : Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!conn) return false;
    THandle req(HttpOpenRequestA(conn.get(), Verb.c_str(), target.c_str(), nullptr, nullptr, nullptr,
                                 INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
    if (!req) return false;
    BOOL sent = HttpSendRequestA(req.get(), Headers.empty() ? nullptr : Headers.c_str(),
                                 Headers.empty() ? 0 : static_cast<DWORD>(Headers.size()),
                                 Body ? const_cast<char*>(Body->data()) : nullptr,
                                 Body ? static_cast<DWORD>(Body->size()) : 0);
    if (!sent) return false;
    char buf[8193] = {};
    DWORD len = sizeof buf - 1;
    if (!HttpQueryInfoA(req.get(), HTTP_QUERY_STATUS_CODE, buf, &len, nullptr)) return false;
    Reply.Status = std::atoi(buf);
    bool ok = true;
    if (Reply.Status >= 200 && Reply.Status <= 299) {
      DWORD declared = 0, size = sizeof declared;
      const bool known = HttpQueryInfoA(req.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &declared,
                                        &size, nullptr) != FALSE;
      TBodyReader reader(BodyLimit);
      auto result = reader.Read(
          [&](char* Into, uint32_t Want, uint32_t& Got) {
            DWORD got = 0;
            if (!InternetReadFile(req.get(), Into, Want, &got)) return false;
            Got = got;
            return true;
          },
          Reply.Body);
      if (result == TBodyReader::brFailed) ok = false;
      if (result == TBodyReader::brTooLarge) Reply.TooLarge = true;
      // A body that ends before its declared length was cut off.
      if (result == TBodyReader::brComplete && known && Reply.Body.size() < declared) ok = false;
    } else if (Reply.Status == 302) {
      len = sizeof buf - 1;
      buf[0] = 0;
      if (HttpQueryInfoA(req.get(), HTTP_QUERY_LOCATION, buf, &len, nullptr)) Reply.Location.assign(buf, len);
    }
    Platform().ProcessMessages();
    return ok;
  }

private:
  HINTERNET inet_ = nullptr;
};

}  // namespace

std::unique_ptr<IWebRequester> NewWinInetRequester() { return std::make_unique<TWinInetRequester>(); }

}  // namespace sievra
