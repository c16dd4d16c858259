// Classification speed over the shared corpus: messages per second with 0,
// 500 and 5,000 generated filters, text filters on and off, the per-message
// preparation timed apart, and, in the same run, bogofilter (trained on half
// of the corpus into a temporary word list) classifying the same messages.
// A summary with the ratio to bogofilter is printed at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "tests/support/FilterSets.h"
#include "rtl/Registry.h"

namespace sievra {
namespace {

using Clock = std::chrono::steady_clock;

// An unset or empty variable gives def.
std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

// Corpus marks only the first folder's messages as spam, so the spam folder must stay first.
std::vector<std::string> Folders() {
  const std::string root = JoinPath(Env("SIEVRA_SHARED", "/work/shared"), "corpus");
  return {JoinPath(root, "spam"), JoinPath(root, "ham"), JoinPath(root, "hard-ham")};
}

struct TCorpus {
  std::vector<std::string> paths;
  std::vector<bool> spam;
  std::vector<std::unique_ptr<TEmail>> messages;
  size_t bytes = 0;
};

// Loaded once, on first call, and shared by every benchmark and by main. Messages that fail to
// load are skipped, so paths, spam and messages stay aligned by index.
const TCorpus& Corpus() {
  static const TCorpus c = [] {
    TCorpus c;
    auto folders = Folders();
    for (size_t f = 0; f < folders.size(); ++f)
      for (const auto& name : ListFiles(folders[f], "*.eml")) {
        std::string path = JoinPath(folders[f], name);
        auto e = test::LoadCorpusMessage(path);
        if (!e) continue;
        // The sum of message sizes, printed by main in MB.
        c.bytes += static_cast<size_t>(e->Size);
        c.paths.push_back(path);
        c.spam.push_back(f == 0);
        c.messages.push_back(std::move(e));
      }
    return c;
  }();
  return c;
}

// Settings live in a memory registry. The constructor installs them, with the own user and domain
// names, as program-wide globals before any filter runs. The static in Env keeps them alive for
// the whole run.
struct TEnv {
  TMemoryRegistry reg;
  TSettings settings{reg, "/tmp/"};
  TStringList users{"me", "jm"}, domains{"example.com"};
  TEnv() {
    SetProgramSettings(&settings);
    SetOwnUserNames(&users);
    SetOwnDomainNames(&domains);
  }
};
// Each benchmark calls this before MakeList, so the globals are set before any list is built.
TEnv& Env() {
  static TEnv e;
  return e;
}

// A list with the built-ins, the country table and Count generated filters.
std::unique_ptr<TFilterList> MakeList(int count, bool text) {
  auto list = std::make_unique<TFilterList>();
  // With a count of 0 the list stays empty, with neither built-ins nor the country table, which
  // gives the cost of a bare Filter call.
  if (count > 0) {
    list->Countries = test::SampleCountries();
    list->AddSystemFilters();
    test::AddGeneratedFilters(*list, count, text);
  }
  return list;
}

// Rates by benchmark name for the closing summary. The framework may call a benchmark more than
// once while it settles the iteration count, and each call overwrites its key, so the last call's
// rate stays.
std::map<std::string, double>& Figures() {
  static std::map<std::string, double> f;
  return f;
}

void BM_Filter(benchmark::State& state) {
  Env();
  const auto& corpus = Corpus();
  if (corpus.messages.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const bool text = state.range(1) != 0;
  // Text filters are switched off by clearing the ftText bit of the active-filter mask; the end of
  // the function sets 254 back, so the next benchmark starts from the full mask.
  Env().settings.ActiveFilters = text ? 254 : 254 & ~(1 << ftText);
  auto list = MakeList(count, text);
  // Messages are taken in turn, and i wraps to 0 after the last one.
  size_t i = 0, done = 0;
  // A timer of its own, over the whole loop, gives the done/secs figure for the summary apart from
  // the framework's.
  auto start = Clock::now();
  for (auto _ : state) {
    TEmailStatus r;
    benchmark::DoNotOptimize(list->Filter(*corpus.messages[i], nullptr, r));
    if (++i == corpus.messages.size()) i = 0;
    ++done;
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(done));
  // Gives keys such as "filter 500 text on", which main looks up by name for its ratio, so this
  // format and that key must match.
  Figures()["filter " + std::to_string(count) + (text ? " text on" : " text off")] = done / secs;
  Env().settings.ActiveFilters = 254;
}
BENCHMARK(BM_Filter)
    ->ArgsProduct({{0, 500, 5000}, {0, 1}})
    ->ArgNames({"filters", "text"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

void BM_PrepareMessage(benchmark::State& state) {
  Env();
  const auto& corpus = Corpus();
  if (corpus.messages.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  const bool text = state.range(0) != 0;
  Env().settings.ActiveFilters = text ? 254 : 254 & ~(1 << ftText);
  auto list = MakeList(500, text);
  TFilterWork work;
  size_t i = 0, done = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    // Everything a full list asks for: the parts are otherwise computed
    // only when a filter first reads them.
    list->PrepareMessage(*corpus.messages[i], work);
    // Complete computes every part of the message; Release frees the work before the next message
    // reuses it.
    work.Complete();
    benchmark::DoNotOptimize(work.PatternHits().data());
    work.Release();
    if (++i == corpus.messages.size()) i = 0;
    ++done;
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(done));
  Figures()[std::string("prepare 500 ") + (text ? "text on" : "text off")] = done / secs;
  Env().settings.ActiveFilters = 254;
}
BENCHMARK(BM_PrepareMessage)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same work as bogofilter does: the file read and split into header
// lines and body, then classified (500 filters, text filters on).
void BM_ReadAndFilter(benchmark::State& state) {
  Env();
  const auto& corpus = Corpus();
  if (corpus.messages.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  auto list = MakeList(500, true);
  size_t i = 0, done = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    // The file is read and split inside the timed loop, unlike BM_Filter, which uses preloaded
    // messages.
    auto e = test::LoadCorpusMessage(corpus.paths[i]);
    TEmailStatus r;
    benchmark::DoNotOptimize(list->Filter(*e, nullptr, r));
    if (++i == corpus.paths.size()) i = 0;
    ++done;
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(done));
  // main looks this key up by name for its ratio.
  Figures()["read, split and filter 500 text on"] = done / secs;
}
BENCHMARK(BM_ReadAndFilter)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// bogofilter with a word list trained on every other message, classifying
// every message of the corpus in one bulk run (-b: file names on stdin).
void BM_Bogofilter(benchmark::State& state) {
  const auto& corpus = Corpus();
  if (corpus.paths.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  // mkdtemp replaces the Xs in place, so the array then holds the folder's name.
  char dirTemplate[] = "/tmp/sievra-bogo-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = dirTemplate;
  const std::string spamList = dir + "/spam.lst", hamList = dir + "/ham.lst", allList = dir + "/all.lst";
  std::string spam, ham, all;
  for (size_t i = 0; i < corpus.paths.size(); ++i) {
    all += corpus.paths[i] + "\n";
    // Only even indices are trained, into spam or ham by the corpus flag, while all.lst lists
    // every message, so half of the classified messages were seen in training.
    if (i % 2) continue;
    (corpus.spam[i] ? spam : ham) += corpus.paths[i] + "\n";
  }
  WriteFileBytes(spamList, spam);
  WriteFileBytes(hamList, ham);
  WriteFileBytes(allList, all);
  // -d keeps the word list in the temporary folder, which is cleared at the end.
  const std::string bogo = "bogofilter -C -d " + dir;
  // Exit codes: 0 spam, 1 ham, 2 unsure (of the last message), 3 failure.
  auto ran = [](int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) < 3; };
  // Each training list is fed in one bulk run; if either fails, the benchmark is skipped.
  if (!ran(std::system((bogo + " -s -b < " + spamList + " > /dev/null 2>&1").c_str())) ||
      !ran(std::system((bogo + " -n -b < " + hamList + " > /dev/null 2>&1").c_str()))) {
    state.SkipWithError("bogofilter is not installed or could not be trained");
    return;
  }
  size_t done = 0;
  double total = 0;
  for (auto _ : state) {
    // Each pass is timed by hand and reported through SetIterationTime, as UseManualTime at
    // registration requires; the time includes starting bogofilter.
    auto start = Clock::now();
    int rc = std::system((bogo + " -T -b < " + allList + " > /dev/null 2>&1").c_str());
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ran(rc)) {
      state.SkipWithError("bogofilter failed");
      break;
    }
    state.SetIterationTime(secs);
    total += secs;
    // Every pass classifies every corpus message.
    done += corpus.paths.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));
  if (total > 0) Figures()["bogofilter"] = done / total;
  // Known files first, then anything else left, since RemoveEmptyDirectory needs an empty folder.
  for (const char* f : {"/spam.lst", "/ham.lst", "/all.lst", "/wordlist.db"}) RemoveFile(dir + f);
  for (const auto& f : ListFiles(dir, "*")) RemoveFile(JoinPath(dir, f));
  RemoveEmptyDirectory(dir);
}
// Three iterations, each a full pass over the corpus.
BENCHMARK(BM_Bogofilter)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

// A main of its own, so the summary prints after every benchmark has run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& f = sievra::Figures();
  // Corpus() loads the corpus here if no benchmark did.
  std::printf("\nMessages classified per second (%zu corpus messages, %.1f MB):\n", sievra::Corpus().messages.size(),
              sievra::Corpus().bytes / 1048576.0);
  for (const auto& [name, rate] : f) std::printf("  %-38s %12.0f\n", name.c_str(), rate);
  auto bogo = f.find("bogofilter");
  for (const char* key : {"filter 500 text on", "read, split and filter 500 text on"}) {
    auto ours = f.find(key);
    // A ratio is printed only when both rates were recorded and bogofilter's is above 0.
    if (bogo != f.end() && ours != f.end() && bogo->second > 0)
      std::printf("  %-38s %11.1fx bogofilter\n", key, ours->second / bogo->second);
  }
  return 0;
}
