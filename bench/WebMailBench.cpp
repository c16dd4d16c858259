// The web kinds under Wine over WinInet, against the scripted services
// (tests/servers/webmail_scripted.py, reached as the proxy): the first
// HTTPMail check of 1,000 new messages (the listing and 1,000 GETs) and a
// steady check of 5,000 known ones, each beside the floor program
// (bench_webmail_floor: the same requests with raw WinInet calls, same Wine,
// same server) and Python's http.client sending them natively; and the
// page-reading listing of 1,000 and 10,000 ids (the time must grow
// linearly). Prints its figures; run by tools/bench.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/WebMailBenchWorld.h"
#include "access/WebMailAccount.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/Platform.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/access/MailServers.h"
#include "tests/access/WebTestHosts.h"
#include "tests/servers/TestServer.h"

namespace {

using namespace sievra;
using test::JArr;
using test::JObj;
using test::JStr;

// Returns Default both when the variable is unset and when it is set to an empty string.
std::string Env(const char* Name, const char* Default) {
  const char* v = std::getenv(Name);
  return v && *v ? v : Default;
}

// Wall time of Work in seconds, taken from steady_clock so that clock changes during a round do
// not skew it.
double Seconds(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// V is taken by value so the caller's rounds stay in order. For an even count this picks the upper
// middle: four rounds give index 2, the third smallest. No rounds give 0.
double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Each figure is printed in milliseconds. "best" is the fastest round.
void Print(const char* Name, const std::vector<double>& Rounds) {
  if (Rounds.empty()) {
    std::printf("%-44s (no figures)\n", Name);
    return;
  }
  std::printf("%-44s median %9.1f ms   best %9.1f ms   (%zu rounds)\n", Name, Median(Rounds) * 1000,
              *std::min_element(Rounds.begin(), Rounds.end()) * 1000, Rounds.size());
}

// Corpus messages with CR LF line ends, cycled to Count; or small ones.
std::vector<std::string> Texts(size_t Count, bool Corpus) {
  std::vector<std::string> all;
  if (Corpus) {
    // The shared folder as a Unix path, seen through Wine's Z: drive.
    std::string root = "Z:" + Env("SIEVRA_SHARED", "/work/shared") + "/corpus";
    // The Unix path becomes a Windows one: SIEVRA_SHARED unset gives Z:\work\shared\corpus.
    std::replace(root.begin(), root.end(), '/', '\\');
    for (const char* kind : {"ham", "spam", "hard-ham"})
      for (const auto& name : ListFiles(JoinPath(root, kind), "*.eml")) {
        std::string t, crlf;
        ReadFileBytes(JoinPath(JoinPath(root, kind), name), t);
        // Drops an mbox "From " separator line up to and including its first newline, so the text
        // starts at the headers.
        if (t.rfind("From ", 0) == 0) t.erase(0, t.find('\n') + 1);
        // Adds a CR before each bare LF and keeps an existing CR LF as it is: "a\nb\r\n" becomes
        // "a\r\nb\r\n".
        for (size_t k = 0; k < t.size(); ++k) {
          if (t[k] == '\n' && (k == 0 || t[k - 1] != '\r')) crlf += '\r';
          crlf += t[k];
        }
        all.push_back(crlf);
      }
  }
  std::vector<std::string> r;
  // Corpus texts are cycled by i % size: three texts and Count 5 give texts 0,1,2,0,1. With no
  // corpus texts, each message is a short one with its own Message-ID.
  for (size_t i = 0; i < Count; ++i)
    r.push_back(all.empty() ? "Message-ID: <n" + std::to_string(i) + "@bench>\r\nFrom: a@b.example\r\nSubject: note " +
                                  std::to_string(i) + "\r\n\r\nshort\r\n"
                            : all[i % all.size()]);
  return r;
}

struct TBench : bench::TWebMailWorld {
  // The active filters are 254 with the ftText bit cleared.
  TBench() : TWebMailWorld("sievra-webbench-", 254 & ~(1 << ftText)) {}

  // The mailbox is a JSON array of {uid "m<i>", text}, indexed like Texts. The scenario is written
  // beside it, so each call replaces both.
  void SetMailbox(const std::vector<std::string>& Texts, const std::string& Scenario) {
    std::vector<std::string> items;
    for (size_t i = 0; i < Texts.size(); ++i)
      items.push_back(JObj({{"uid", JStr("m" + std::to_string(i))}, {"text", JStr(Texts[i])}}));
    WriteFileAtomic(web.WorkPath("mailbox.json"), JArr(items));
    WriteFileAtomic(web.WorkPath("scenario.json"), Scenario);
  }

  // The floor program's rounds.
  std::vector<double> Floor(const std::string& Mode, int Rounds) {
    // The floor program is looked for in this executable's own folder.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string out = web.WorkPath("floor-" + Mode + ".txt");
    std::string cmd = "\"" + ExtractFilePath(self) + "bench_webmail_floor.exe\" " + Mode + " " +
                      std::to_string(Rounds) + " \"" + out + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // If the start fails, no figures come back: Print then shows "(no figures)" and the ratio line
    // is skipped.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    // Waits with no time limit, so a hung floor program stalls the whole benchmark.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return Figures(out);
  }

  // Python's http.client natively (Wine starts it as a Unix process with no
  // handle: its end is a file).
  std::vector<double> Python(const std::string& Mode, int Rounds) {
    const std::string name = "python-" + Mode + ".txt";
    std::string cmd = "/usr/bin/python3 -B " + Env("SIEVRA_SOURCE", "/work/main") + "/bench/webmail_httpclient.py " +
                      std::to_string(web.Port()) + " " + Mode + " " + std::to_string(Rounds) + " " +
                      web.UnixPath(name);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    // The handles are checked before closing because a Unix process started this way may not
    // supply them.
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    for (int waited = 0; waited < 600000 && !FileExists(web.WorkPath(name + ".done")); waited += 50) ::Sleep(50);
    return Figures(web.WorkPath(name));
  }

  // Parses one number per non-empty line, in the format the floor program writes ("%.6f" seconds
  // per round).
  static std::vector<double> Figures(const std::string& Path) {
    std::string text;
    ReadFileBytes(Path, text);
    std::vector<double> r;
    TStringList lines;
    lines.SetText(text);
    for (const auto& l : lines)
      if (!l.empty()) r.push_back(std::atof(l.c_str()));
    return r;
  }
};

// The first check is timed on a fresh account each round. The kind's requests alone are then timed
// on another fresh account, so both measure 1,000 new messages.
void HttpMail(TBench& B) {
  const int rounds = 3;
  B.SetMailbox(Texts(1000, true), "{}");
  std::vector<double> account;
  for (int i = 0; i < rounds; ++i) {
    auto a = B.Account<THotmailAccount>();  // a fresh account: every message is new
    std::vector<std::string> errors;
    a->OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
    account.push_back(Seconds([&] { a->Check(); }));
    if (a->NewCount != 1000 || !errors.empty())
      std::printf("first check: %d new, %zu errors%s%s\n", a->NewCount, errors.size(), errors.empty() ? "" : ": ",
                  errors.empty() ? "" : errors[0].c_str());
  }
  // The kind's own requests alone: log-in (with the listing), every
  // message fetched, log-out; no check cycle around them.
  std::vector<double> requests;
  for (int i = 0; i < rounds; ++i) {
    auto a = B.Account<THotmailAccount>();
    requests.push_back(Seconds([&] {
      a->LoginIncoming();
      // Messages are numbered from 1 to InboxCount. InboxCount is filled by the log-in's listing.
      for (int n = 1; n <= a->InboxCount; ++n) a->FetchHeader(n, "");
      a->LogoutIncoming();
    }));
  }
  std::printf("-- HTTPMail, first check of 1,000 new messages (listing and 1,000 GETs)\n");
  Print("account (THotmailAccount::Check)", account);
  Print("the kind's requests alone", requests);
  std::vector<double> floor = B.Floor("first", rounds);
  Print("floor (raw WinInet, same requests)", floor);
  Print("Python http.client (native)", B.Python("first", rounds));
  // Ratios of medians. They are skipped when the floor gave nothing, since its median would then
  // be 0.
  if (!floor.empty())
    std::printf("%-44s %.2f (requests alone %.2f)\n", "account / floor", Median(account) / Median(floor),
                Median(requests) / Median(floor));

  // The steady check uses 5,000 short synthetic messages, not corpus texts.
  B.SetMailbox(Texts(5000, false), "{}");
  auto a = B.Account<THotmailAccount>();
  // This untimed check makes every message known, so each timed check below should report 0 new.
  a->Check();  // learns every message
  if (a->Inbox.Count() != 5000) std::printf("the first check listed %zu messages\n", a->Inbox.Count());
  std::vector<double> steady;
  for (int i = 0; i < 5; ++i) {
    steady.push_back(Seconds([&] { a->Check(); }));
    if (a->NewCount != 0) std::printf("steady check: %d new\n", a->NewCount);
  }
  // The log-in does the listing, so a log-in and log-out alone times the listing without the check
  // cycle around it.
  std::vector<double> listing;
  for (int i = 0; i < 5; ++i)
    listing.push_back(Seconds([&] {
      a->LoginIncoming();
      a->LogoutIncoming();
    }));
  std::printf("-- HTTPMail, steady check of 5,000 known messages (listing only)\n");
  Print("account (THotmailAccount::Check)", steady);
  Print("the kind's log-in and log-out alone", listing);
  floor = B.Floor("steady", 5);
  Print("floor (raw WinInet, same requests)", floor);
  Print("Python http.client (native)", B.Python("steady", 5));
  if (!floor.empty())
    std::printf("%-44s %.2f (requests alone %.2f)\n", "account / floor", Median(steady) / Median(floor),
                Median(listing) / Median(floor));
}

// Compares the listing time per id at 1,000 and 10,000 ids. For example, 50 ms for 1,000 gives 50
// us, and 600 ms for 10,000 gives 60 us, a ratio of 1.20.
void Pages(TBench& B) {
  std::printf("-- page-reading listing (100 ids a page, each page repeating the last of the one before)\n");
  double perId[2] = {};
  int k = 0;
  for (int count : {1000, 10000}) {
    B.SetMailbox(Texts(static_cast<size_t>(count), false), "{\"page_size\": 100}");
    // One account per mailbox size, reused for its three rounds.
    auto a = B.Account<TYahooAccount>();
    std::vector<double> rounds;
    for (int i = 0; i < 3; ++i) {
      rounds.push_back(Seconds([&] {
        a->LoginIncoming();
        a->LogoutIncoming();
      }));
    }
    if (a->InboxCount != count) std::printf("listed %d ids, not %d\n", a->InboxCount, count);
    const std::string name = "listing of " + std::to_string(count) + " ids (log-in and log-out)";
    Print(name.c_str(), rounds);
    // k indexes perId, so the counts must be exactly the two in the loop.
    perId[k++] = Median(rounds) / count;
  }
  // The ratio is printed as 0 when the smaller listing's per-id time is 0.
  std::printf("%-44s %.1f us and %.1f us (ratio %.2f; 1.00 is linear)\n", "per id", perId[0] * 1e6, perId[1] * 1e6,
              perId[0] > 0 ? perId[1] / perId[0] : 0);
}

}  // namespace

// An exception from building the world or from either benchmark is printed, and the exit code is
// 1.
int main() {
  try {
    TBench bench;
    HttpMail(bench);
    Pages(bench);
  } catch (const std::exception& e) {
    std::printf("bench_webmail: %s\n", e.what());
    return 1;
  }
  return 0;
}
