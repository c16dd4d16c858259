// Matching a server's message list against the Inbox: a check that finds
// nothing new over an Inbox of 1,000 to 200,000 messages (ids the length of
// header digests); and the first listing after start, when every message is
// new. Growth is linear when items_per_second stays level as the size grows
// (a search of the Inbox per message would halve it at each doubling). The
// rate steps down once, when the Inbox outgrows the processor's caches
// (from 10,000 to 50,000 messages, depending on the machine and its load),
// and stays nearly level after; a complexity line fitted to these few
// points takes that step for a higher power, so none is fitted.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "access/Account.h"
#include "core/Globals.h"
#include "core/LogFile.h"
#include "rtl/SysUtils.h"

namespace sievra {
namespace {

// A kind whose server is a list of ids; headers are made on demand.
class TListKind : public TAccount {
public:
  explicit TListKind(int Count) {
    for (int i = 0; i < Count; ++i) UIDList.Add(DerivedUid("Message-ID: <" + std::to_string(i) + "@bench>\r\n"));
  }
  std::unique_ptr<TEmail> FetchFirstHeader(const std::string& Uid) override { return FetchHeader(1, Uid); }
  std::unique_ptr<TEmail> FetchHeader(int Number, const std::string& Uid) override {
    if (Number < 1 || static_cast<size_t>(Number) > UIDList.Count()) return nullptr;
    auto e = std::make_unique<TEmail>();
    e->Headers.Add("Message-ID: <" + std::to_string(Number - 1) + "@bench>");
    e->Headers.Add("Subject: message " + std::to_string(Number));
    e->Uid = Uid;
    e->Size = 2000;
    return e;
  }
};

// A data folder of its own, on a memory file system when there is one.
class TBenchFolder {
public:
  TBenchFolder() {
    std::string base = DirectoryExists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string templ = base + "/sievra-bench-XXXXXX";
    path_ = mkdtemp(templ.data()) ? templ + "/" : std::string();
    SetProgramFolder(path_);
    ForceDirectories(AccountsFolder() + "0000000001/Inbox");
    ForceDirectories(AccountsFolder() + "0000000001/Killed");
  }
  ~TBenchFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }

private:
  std::string path_;
};

void BM_MatchListAgainstInbox(benchmark::State& State) {
  TBenchFolder folder;
  const int n = static_cast<int>(State.range(0));
  TListKind kind(n);
  kind.SetID(1);
  kind.ReadMessageList();  // the Inbox now holds every message
  if (kind.Inbox.Count() != static_cast<size_t>(n)) State.SkipWithError("Inbox not filled");
  // As after the check that classified them.
  for (size_t i = 0; i < kind.Inbox.Count(); ++i) kind.Inbox[i]->Status = esChecked;
  for (auto _ : State) {
    kind.NewCount = 0;
    kind.ReadMessageList();
    benchmark::DoNotOptimize(kind.NewCount);
  }
  if (kind.NewCount != 0) State.SkipWithError("messages taken as new");
  State.SetItemsProcessed(State.iterations() * n);
}

// The Inbox sizes: 1,000, 10,000 and 50,000, and enough between and beyond
// them to tell a level rate from a falling one.
void InboxSizes(benchmark::internal::Benchmark* B) {
  for (int n : {1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}) B->Arg(n);
}
BENCHMARK(BM_MatchListAgainstInbox)->Apply(InboxSizes)->Unit(benchmark::kMillisecond);

void BM_FirstListingAfterStart(benchmark::State& State) {
  TBenchFolder folder;
  const int n = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    auto kind = std::make_unique<TListKind>(n);
    kind->SetID(1);
    State.ResumeTiming();
    kind->ReadMessageList();
    benchmark::DoNotOptimize(kind->NewCount);
    State.PauseTiming();
    kind.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * n);
}
BENCHMARK(BM_FirstListingAfterStart)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
