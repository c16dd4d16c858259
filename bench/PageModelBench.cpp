// The Inbox page's model over an in-memory folder of 10,000 to 50,000
// messages: filling the rows with the first sort (newest on top), re-sorting
// by each column, and the keep-selection reload. Sorting should grow as
// n log n and the reload linearly (compare the rows of different sizes).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/MessagePageLogic.h"
#include "core/Emails.h"

namespace sievra {
namespace {

TEmailList& Folder(int N) {
  static std::vector<std::pair<int, std::unique_ptr<TEmailList>>> made;
  for (auto& m : made)
    if (m.first == N) return *m.second;
  auto list = std::make_unique<TEmailList>(true);
  std::mt19937 rng(7);
  const char* names[] = {"Alice", "bob", "Carol", "dave", "Shop News", "spammer", "Eve", "Mallory"};
  for (int i = 0; i < N; ++i) {
    auto e = std::make_unique<TEmail>();
    e->From = std::string("\"") + names[rng() % 8] + std::to_string(rng() % 1000) + "\" <x" + std::to_string(i) +
              "@example.com>";
    e->Subject = "Subject " + std::to_string(rng() % 100000) + " about things";
    e->Date = 45000 + static_cast<double>(rng() % 100000) / 100.0;
    e->Size = static_cast<int32_t>(rng() % 200000);
    e->Reason = "Reason " + std::to_string(rng() % 50);
    e->Status = static_cast<TEmailStatus>(rng() % 6);
    list->Add(std::move(e));
  }
  made.emplace_back(N, std::move(list));
  return *made.back().second;
}

void BM_FillAndFirstSort(benchmark::State& State) {
  TEmailList& f = Folder(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TMessagePageModel m(TMessagePageKind::Inbox);
    m.Load(&f);
    benchmark::DoNotOptimize(m.Count());
  }
  State.SetComplexityN(State.range(0));
}

void BM_SortByColumn(benchmark::State& State) {
  TEmailList& f = Folder(static_cast<int>(State.range(0)));
  const int column = static_cast<int>(State.range(1));
  TMessagePageModel m(TMessagePageKind::Inbox);
  m.Load(&f);
  std::vector<int> sel = {0, 5, 10};
  for (auto _ : State) {
    m.ColumnClick(column, sel);  // each click flips the direction: a full sort every time
    benchmark::DoNotOptimize(sel.data());
  }
  State.SetLabel("column " + std::to_string(column));
}

void BM_KeepSelectionReload(benchmark::State& State) {
  TEmailList& f = Folder(static_cast<int>(State.range(0)));
  TMessagePageModel m(TMessagePageKind::Inbox);
  m.Load(&f);
  std::vector<int> sel;
  for (int i = 0; i < 100; ++i) sel.push_back(i * 7);
  for (auto _ : State) {
    m.Load(&f);
    benchmark::DoNotOptimize(KeptRows(sel, m.Count()));
  }
}

BENCHMARK(BM_FillAndFirstSort)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SortByColumn)
    ->ArgsProduct({{10000, 50000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepSelectionReload)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
