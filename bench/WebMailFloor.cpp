// The floor of the HTTPMail benchmark: the requests of one check sent with
// raw WinInet calls and nothing else (no account, no files, no filters),
// under the same Wine and to the same scripted service as the account.
// Usage: bench_webmail_floor first|steady <rounds> <output file>
// Writes the seconds of each round, one per line; "first" also fetches
// every listed message, "steady" only lists.
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kAgent =
    "Outlook Express/5.01 (MSIE 6.0; Windows NT 5.1; MSN 6.1; MSNbMSFT; MSNmsn-us; MSNc00; TmstmpExt)";

// One request; the body of the answer in Body. False when it did not run.
bool Send(HINTERNET Inet, const char* Verb, const std::string& Url, bool Login, const std::string& Headers,
          std::string& Body) {
  Body.clear();
  char host[256] = {}, path[2048] = {};
  URL_COMPONENTSA uc = {};
  uc.dwStructSize = sizeof uc;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = sizeof path;
  if (!InternetCrackUrlA(Url.c_str(), 0, 0, &uc)) return false;
  HINTERNET conn = InternetConnectA(Inet, host, 80, Login ? "me@home.example" : nullptr, Login ? "pw" : nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  if (!conn) return false;
  bool ok = false;
  if (HINTERNET req = HttpOpenRequestA(conn, Verb, path, nullptr, nullptr, nullptr,
                                       INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT, 0)) {
    if (HttpSendRequestA(req, Headers.c_str(), static_cast<DWORD>(Headers.size()), nullptr, 0)) {
      char status[32] = {};
      DWORD len = sizeof status - 1;
      ok = HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE, status, &len, nullptr) != FALSE;
      std::vector<char> buf(65536);
      DWORD got = 0;
      while (InternetReadFile(req, buf.data(), static_cast<DWORD>(buf.size()), &got) && got > 0)
        Body.append(buf.data(), got);
    }
    InternetCloseHandle(req);
  }
  InternetCloseHandle(conn);
  return ok;
}

// The text of every <Tag>…</Tag> of Body.
std::vector<std::string> Elements(const std::string& Body, const std::string& Tag) {
  std::vector<std::string> r;
  const std::string open = "<" + Tag + ">", close = "</" + Tag + ">";
  for (size_t at = Body.find(open); at != std::string::npos; at = Body.find(open, at)) {
    at += open.size();
    const size_t end = Body.find(close, at);
    if (end == std::string::npos) break;
    r.push_back(Body.substr(at, end - at));
    at = end;
  }
  return r;
}

bool Round(bool Fetch) {
  const std::string agent = std::string("User-Agent: ") + kAgent;
  const std::string find = agent + "\r\nContent-Type: text/xml\r\nDepth: 0\r\nX-Timestamp: folders=0,ACTIVE=0";
  std::string body;
  // The log-out that comes before a log-in, on a handle of its own.
  HINTERNET inet = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!inet) return false;
  Send(inet, "PROPFIND", "http://login.test/cgi-bin/expire", false, agent, body);
  InternetCloseHandle(inet);
  inet = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!inet) return false;
  bool ok = Send(inet, "PROPFIND", "http://svc.test/svcs/hotmail/httpmail.asp", true, find, body);
  std::vector<std::string> inbox = Elements(body, "hm:inbox");
  ok = ok && !inbox.empty() && Send(inet, "PROPFIND", inbox[0], true, find, body);
  std::vector<std::string> hrefs = Elements(body, "D:href");
  if (Fetch)
    for (const auto& h : hrefs) ok = Send(inet, "GET", h, true, agent, body) && ok;
  Send(inet, "PROPFIND", "http://login.test/cgi-bin/expire", false, agent, body);
  InternetCloseHandle(inet);
  return ok && !hrefs.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_webmail_floor first|steady <rounds> <output file>\n");
    return 2;
  }
  const bool fetch = std::strcmp(argv[1], "first") == 0;
  const int rounds = std::atoi(argv[2]);
  std::string out;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!Round(fetch)) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f\n", took.count());
    out += line;
  }
  FILE* f = std::fopen(argv[3], "wb");
  if (!f) return 1;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return 0;
}
