// The first HTTPMail check of a large mailbox in the 32-bit program under
// Wine, against the scripted service (tests/servers/webmail_scripted.py,
// reached as the proxy): mailboxes of about 30 MB and 300 MB (corpus
// messages padded to about 1 MB each), every message new, text filters on
// (so each text is read back for filtering). Prints the mailbox size, the
// time of the check and the process's peak memory after it. The peak is
// kept for the life of the process, so the smaller mailbox goes first: a
// peak that holds at the larger one shows it bounded by a message, not by
// the mailbox. Run by tools/bench.
// Usage: bench_webmail_bigbox [MB ...]   (default 30 300)
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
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
using test::JObj;
using test::JStr;

constexpr size_t MessageBytes = 1000 * 1000;

std::string Env(const char* Name, const char* Default) {
  const char* v = std::getenv(Name);
  return v && *v ? v : Default;
}

struct TMemory {
  double peakPagefile, peakWorkingSet;
};

TMemory Memory() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return {c.PeakPagefileUsage / 1048576.0, c.PeakWorkingSetSize / 1048576.0};
}

// A few corpus messages with CR LF line ends (the shared folder seen
// through Wine's Z: drive).
std::vector<std::string> CorpusTexts() {
  std::string root = "Z:" + Env("SIEVRA_SHARED", "/work/shared") + "/corpus";
  std::replace(root.begin(), root.end(), '/', '\\');
  std::vector<std::string> all;
  for (const char* kind : {"ham", "spam"}) {
    int taken = 0;
    for (const auto& name : ListFiles(JoinPath(root, kind), "*.eml")) {
      if (taken++ == 20) break;
      std::string t, crlf;
      ReadFileBytes(JoinPath(JoinPath(root, kind), name), t);
      if (t.rfind("From ", 0) == 0) t.erase(0, t.find('\n') + 1);
      for (size_t k = 0; k < t.size(); ++k) {
        if (t[k] == '\n' && (k == 0 || t[k - 1] != '\r')) crlf += '\r';
        crlf += t[k];
      }
      all.push_back(crlf);
    }
  }
  if (all.empty()) all.push_back("From: a@b.example\r\nSubject: note\r\n\r\nshort\r\n");
  return all;
}

// Message N: a corpus message with its own Message-ID, its body padded with
// text lines to about MessageBytes.
std::string BigMessage(const std::string& Base, size_t N) {
  std::string t = "Message-ID: <big" + std::to_string(N) + "@bench.example>\r\n" + Base;
  const std::string line = "padding padding padding padding padding padding padding padding " + std::to_string(N) + "\r\n";
  if (t.size() < MessageBytes) {
    t.reserve(MessageBytes + line.size());
    if (t.size() < 2 || t.compare(t.size() - 2, 2, "\r\n") != 0) t += "\r\n";
    while (t.size() < MessageBytes) t += line;
  }
  return t;
}

struct TBench : bench::TWebMailWorld {
  // The text filters too (254): every text is read back.
  TBench() : TWebMailWorld("sievra-bigbox-", 254) {}
  ~TBench() { DeleteFileA(web.WorkPath("mailbox.json").c_str()); }

  // Written a message at a time, so that this process never holds the
  // mailbox. Returns the bytes of message text.
  double WriteMailbox(size_t Count) {
    const std::vector<std::string> base = CorpusTexts();
    const std::string path = web.WorkPath("mailbox.json");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    double bytes = 0;
    std::fputs("[", f);
    for (size_t i = 0; i < Count; ++i) {
      const std::string text = BigMessage(base[i % base.size()], i);
      bytes += static_cast<double>(text.size());
      const std::string item = JObj({{"uid", JStr("m" + std::to_string(i))}, {"text", JStr(text)}});
      if (i) std::fputs(",", f);
      std::fwrite(item.data(), 1, item.size(), f);
    }
    std::fputs("]", f);
    std::fclose(f);
    WriteFileAtomic(web.WorkPath("scenario.json"), "{}");
    return bytes;
  }
};

void Run(TBench& B, size_t Megabytes) {
  const double bytes = B.WriteMailbox(Megabytes);
  const TMemory before = Memory();
  auto a = B.Account<THotmailAccount>();
  std::vector<std::string> errors;
  a->OnIncomingError = [&](TAccount&, const std::exception& e) { errors.push_back(e.what()); };
  // The peak when the listing ends (every message fetched and stored) and
  // when the filtering begins.
  TMemory listed{}, bodies{};
  size_t loaded = 0;
  a->OnReadingBodies = [&](TAccount& A) {
    listed = Memory();
    for (size_t i = 0; i < A.Inbox.Count(); ++i) loaded += A.Inbox[i]->TextLoaded ? 1 : 0;
  };
  a->OnFiltering = [&](TAccount&) { bodies = Memory(); };
  const auto start = std::chrono::steady_clock::now();
  a->Check();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const TMemory after = Memory();
  std::printf("%5zu messages, %7.1f MB: first check %7.1f s; peak pagefile %6.1f MB (before %6.1f), "
              "peak working set %6.1f MB (before %6.1f)\n",
              Megabytes, bytes / 1048576.0, seconds, after.peakPagefile, before.peakPagefile, after.peakWorkingSet,
              before.peakWorkingSet);
  std::printf("      peak pagefile when the listing ended %6.1f MB, when the filtering began %6.1f MB; "
              "%zu texts in memory after the listing\n",
              listed.peakPagefile, bodies.peakPagefile, loaded);
  if (a->NewCount != static_cast<int>(Megabytes) || !errors.empty())
    std::printf("      %d new, %zu errors%s%s\n", a->NewCount, errors.size(), errors.empty() ? "" : ": ",
                errors.empty() ? "" : errors[0].c_str());
  std::fflush(stdout);
  // The stored copies go before the next, larger mailbox.
  const std::string inbox = a->Inbox.Folder(), killed = a->Killed.Folder();
  a.reset();
  TBench::RemoveTree(IncludeTrailingPathDelimiter(inbox));
  TBench::RemoveTree(IncludeTrailingPathDelimiter(killed));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i)
    if (std::atoi(argv[i]) > 0) sizes.push_back(static_cast<size_t>(std::atoi(argv[i])));
  if (sizes.empty()) sizes = {30, 300};
  std::sort(sizes.begin(), sizes.end());
  try {
    TBench bench;
    std::printf("-- HTTPMail, first check of a large mailbox (messages of about 1 MB, text filters on)\n");
    for (size_t mb : sizes) Run(bench, mb);
  } catch (const std::exception& e) {
    std::printf("bench_webmail_bigbox: %s\n", e.what());
    return 1;
  }
  return 0;
}
