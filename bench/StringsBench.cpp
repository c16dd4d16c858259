// Throughput of the string search over a 100 KB message body (exact and
// case-folding, MB/s), of replace-all, of the address and link harvest, and
// of address validation and mail-date parsing (items/s); and the cost of one
// log line when the log is full (the whole file is rewritten per line).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/LogFile.h"
#include "core/QStrings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"

namespace sievra {
namespace {

std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

void EnsureDomainLists() {
  // The comma expression lets a static bool initializer run LoadDomainLists exactly once, on the
  // first call; benchmarks call this before their loop, so the load is never timed.
  static const bool loaded = (LoadDomainLists(JoinPath(Env("SIEVRA_SOURCE", "/work/main"), "data")), true);
  (void)loaded;
}

// About 100 KB of mail-like text: words, a few addresses and links per line.
const std::string& Body() {
  static const std::string body = [] {
    const char* words[] = {"the",    "offer",  "FREE",     "money",  "click",   "here",   "remove",
                           "Viagra", "credit", "mortgage", "rates",  "limited", "time",   "only",
                           "you",    "have",   "been",     "chosen", "reply",   "now!",   "$$$",
                           "<b>",    "</b>",   "&nbsp;",   "100%",   "guaranteed"};
    // A fixed seed makes the body identical on every run, so throughput figures can be compared
    // between runs.
    std::mt19937 rng(42);
    std::string s;
    int n = 0;
    // Stops at the first point where the text reaches 102,400 bytes, so the body overshoots that
    // by at most one word, one line break and one link pair.
    while (s.size() < 100 * 1024) {
      // sizeof over the array gives its count of 26 words.
      s += words[rng() % (sizeof words / sizeof *words)];
      s += ' ';
      // A CRLF ends every 12th word; every 48th word, which is also a multiple of 12, additionally
      // gets a mailto address and an http link before the line break.
      if (++n % 12 == 0) {
        if (n % 48 == 0) s += "mailto:sales" + std::to_string(n) + "@example.com http://www.shop" +
                              std::to_string(n % 7) + ".co.uk/buy?id=" + std::to_string(n) + " ";
        s += "\r\n";
      }
    }
    return s;
  }();
  return body;
}

void BM_FastPosExact(benchmark::State& state) {
  const std::string& body = Body();
  // The needle never occurs in the body ("unsubscribe" is not in the word list), so every call
  // scans the whole text.
  for (auto _ : state) benchmark::DoNotOptimize(FastPos("unsubscribe me", body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FastPosExact);

void BM_FastPosNoCase(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) benchmark::DoNotOptimize(FastPosNoCase("UNSUBSCRIBE ME", body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FastPosNoCase);

void BM_ContainsWord(benchmark::State& state) {
  const std::string& body = Body();
  // "mortgagex" never occurs in the body, but its first eight letters appear wherever "mortgage"
  // was drawn.
  for (auto _ : state) benchmark::DoNotOptimize(ContainsWord(body, "mortgagex"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ContainsWord);

void BM_FastReplaceNoCase(benchmark::State& state) {
  const std::string& body = Body();
  // The body has "FREE" only in capitals, so how many replacements happen depends on how the last
  // argument treats case.
  for (auto _ : state) benchmark::DoNotOptimize(FastReplace(body, "free", "gratis", false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FastReplaceNoCase);

void BM_Harvest(benchmark::State& state) {
  EnsureDomainLists();
  const std::string& body = Body();
  for (auto _ : state) {
    TStringList addresses, domains;
    HarvestAddressesAndDomains(body, addresses, domains);
    benchmark::DoNotOptimize(addresses.Count() + domains.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_Harvest);

const std::vector<std::string>& Addresses() {
  static const std::vector<std::string> list = {
      "john.doe@example.com",        "sales@mail.example.co.uk",  "x@1.2.3.4",
      "bad..dots@example.com",       "nobody@example.zz",         "someone@localhost",
      "first.last+tag@sub.domain.de", "\"quoted\"@example.net",   "a@b.c.d.e.f.jp",
      "very.long.user.name.with.many.parts@very.long.host.name.example.org"};
  return list;
}

void BM_IsValidEmailAddress(benchmark::State& state) {
  EnsureDomainLists();
  const auto& list = Addresses();
  for (auto _ : state)
    for (const auto& a : list) benchmark::DoNotOptimize(IsValidEmailAddress(a));
  // Counts each address as one item, so items/s means addresses validated per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_IsValidEmailAddress);

void BM_SplitAndValidate(benchmark::State& state) {
  EnsureDomainLists();
  const std::vector<std::string> headers = {"\"John Doe\" <john.doe@example.com>",
                                            "Sales Team <sales@mail.example.co.uk>",
                                            "someone@example.net (Someone)", "bare@example.org"};
  for (auto _ : state)
    for (const auto& h : headers) benchmark::DoNotOptimize(IsValidEmailAddress(ExtractEmailAddress(h)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * headers.size()));
}
BENCHMARK(BM_SplitAndValidate);

void BM_ParseMailDate(benchmark::State& state) {
  const std::vector<std::string> dates = {"Mon, 5 Jan 2004 10:00:00 +0100", "5 Jan 04 10:00 PM EST",
                                          "1/5/2004 10:00:00 AM", "Thu, 12 Sep 2002 23:59:59 -0700 (PDT)"};
  for (auto _ : state)
    for (const auto& d : dates) benchmark::DoNotOptimize(ParseMailDate(d));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * dates.size()));
}
BENCHMARK(BM_ParseMailDate);

// One line added to a full log: the 10,000 kept lines are written again.
void BM_LogAddAtCap(benchmark::State& state) {
  // The pid in the file name keeps concurrent runs from sharing a log file.
  const std::string path = JoinPath(Env("TMPDIR", "/tmp"), "sievra-bench-" + std::to_string(::getpid()) + ".log");
  {
    TLogFile log;
    log.SetFileName(path);
    log.SetEnabled(true);
    TStringList lines;
    // Fills the log to exactly MaxLines before timing starts, so every timed Add happens at the
    // cap.
    for (int i = 0; i < static_cast<int>(TLogFile::MaxLines); ++i)
      lines.Add("POP3: Received 250 bytes of message " + std::to_string(i));
    log.AddStrings(lines);
    for (auto _ : state) log.Add("POP3: RETR 42");
    // Logging is disabled and the block closes, ending the log's lifetime, before the file is
    // removed below.
    log.SetEnabled(false);
  }
  RemoveFile(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAddAtCap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
