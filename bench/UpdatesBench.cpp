// Filter updates and address-book import over large lists:
// - applying an update of 2,000 filters (1,000 new, 500 already present,
//   500 delete markers) to a list of 20,000, beside one save of that list
//   (the floor: the apply saves it once, plus the log);
// - merging 10,000 to 50,000 addresses (half new) from a text file into
//   10,000 friends, beside reading the same file and beside the one save of
//   the list the merge ends with (a part of every merge).
// Each row reports the bytes written per run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "core/Filters.h"
#include "rtl/SysUtils.h"
#include "services/AddressBook.h"
#include "services/Updates.h"

namespace sievra {
namespace {

// A filter of one address (User at a domain ending in Domain).
template <class Kind>
std::unique_ptr<TFilter> AddressFilter(const std::string& User, const std::string& Domain, TFilterOrigin Origin) {
  auto f = std::make_unique<Kind>();
  f->Condition1 = fcEquals;
  f->SetPattern1(User);
  f->Condition2 = fcEndsWith;
  f->SetPattern2(Domain);
  f->Origin = Origin;
  return f;
}

std::unique_ptr<TFilter> Sender(const std::string& User, const std::string& Domain, TFilterOrigin Origin) {
  return AddressFilter<TSenderFilter>(User, Domain, Origin);
}

std::unique_ptr<TFilter> Friend(const std::string& User, const std::string& Domain) {
  return AddressFilter<TFriendFilter>(User, Domain, foUser);
}

// A folder of its own below /tmp for one benchmark, removed afterwards.
struct TBenchFolder {
  std::string path;
  TBenchFolder() {
    char templ[] = "/tmp/sievra-bench-XXXXXX";
    if (char* p = mkdtemp(templ)) path = p;
  }
  ~TBenchFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string operator/(const std::string& Name) const { return JoinPath(path, Name); }
};

std::string Name(const char* Stem, int I) { return Stem + std::to_string(I); }

// A list of N sender filters from updates, saved as its file image.
std::string ListImage(int N) {
  TFilterList l;
  l.AutoSave = false;
  for (int i = 0; i < N; ++i) l.Add(Sender(Name("user", i), Name("host", i % 997) + ".com", foUpdate));
  return l.SaveToString(0xff);
}

std::string UpdateImage(int ListSize) {
  TFilterList l;
  l.AutoSave = false;
  for (int i = 0; i < 1000; ++i) l.Add(Sender(Name("new", i), "fresh.com", foUpdate));
  for (int i = 0; i < 500; ++i) l.Add(Sender(Name("user", i * 7 % ListSize), Name("host", i * 7 % ListSize % 997) + ".com", foUpdate));
  for (int i = 0; i < 500; ++i) {
    const int n = ListSize - 1 - i * 11 % ListSize;
    auto m = Sender(Name("user", n), Name("host", n % 997) + ".com", foUpdate);
    m->SetFlag(ffUpdateDelete, true);
    l.Add(std::move(m));
  }
  return l.SaveToString(0xff);
}

void BM_ApplyUpdate(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TBenchFolder tmp;
  const std::string folder = tmp / "Updates";
  ForceDirectories(folder);
  const std::string list = ListImage(size), update = UpdateImage(size);
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TFilterList filters;
    filters.FileName = tmp / "Filters.dat";
    filters.AutoSave = true;  // as the program runs: the batch must save once anyway
    filters.LoadFromString(list);
    WriteFileBytes(JoinPath(folder, UpdateFileName(71)), update);
    RemoveFile(JoinPath(folder, "Updates.log"));
    TUpdates updates(folder);
    state.ResumeTiming();
    if (!updates.ApplyAll(filters)) state.SkipWithError("the apply failed");
    state.PauseTiming();
    written = FileSize(filters.FileName) + FileSize(JoinPath(folder, "Updates.log"));
    if (updates.Items().empty() || updates.Items()[0].Added != 1000 || updates.Items()[0].Deleted != 500)
      state.SkipWithError("unexpected counts");
    state.ResumeTiming();
  }
  state.counters["bytes_written"] = static_cast<double>(written);
}
BENCHMARK(BM_ApplyUpdate)->Arg(20000)->Unit(benchmark::kMillisecond);

// The floor: one save of the list the apply ends with.
void BM_SaveListFloor(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TBenchFolder tmp;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.AutoSave = false;
  filters.LoadFromString(ListImage(size + 500));
  for (auto _ : state) filters.Save();
  state.counters["bytes_written"] = static_cast<double>(FileSize(filters.FileName));
}
BENCHMARK(BM_SaveListFloor)->Arg(20000)->Unit(benchmark::kMillisecond);

// N addresses, every other one already a friend.
std::string AddressFile(int N) {
  std::string text;
  for (int i = 0; i < N; ++i) text += (i % 2 ? Name("known", i / 2 % 10000) : Name("new", i)) + "@mail" + std::to_string(i % 50) + ".com\r\n";
  return text;
}

std::string FriendsImage() {
  TFilterList l;
  l.AutoSave = false;
  for (int i = 0; i < 10000; ++i) {
    const int j = i;
    l.Add(Friend(Name("known", j), "mail" + std::to_string((2 * j + 1) % 50) + ".com"));
  }
  return l.SaveToString(0xff);
}

void BM_MergeAddresses(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TBenchFolder tmp;
  const std::string file = tmp / "book.txt";
  WriteFileBytes(file, AddressFile(n));
  const std::string friends = FriendsImage();
  int64_t added = 0;
  // The list and the importer of a run are freed outside the timing, with
  // the making of the next: freeing them is no part of the merge.
  std::unique_ptr<TFilterList> filters;
  std::unique_ptr<TTextFile> book;
  for (auto _ : state) {
    state.PauseTiming();
    book.reset();
    filters = std::make_unique<TFilterList>();
    filters->FileName = tmp / "Filters.dat";
    filters->LoadFromString(friends);
    book = std::make_unique<TTextFile>();
    book->Filters = filters.get();
    book->Folder = file;
    book->FileType = 4;
    state.ResumeTiming();
    book->Import();
    added = book->Added;
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["addresses_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MergeAddresses)->Arg(10000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One save of the list the merge of N addresses ends with (what the merge
// must write, beside the reading floor below).
void BM_SaveMergedList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TBenchFolder tmp;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.AutoSave = false;
  filters.LoadFromString(FriendsImage());
  for (int i = 0; i < n; i += 2) filters.Add(Friend(Name("new", i), "mail" + std::to_string(i % 50) + ".com"));
  for (auto _ : state) filters.Save();
  state.counters["bytes_written"] = static_cast<double>(FileSize(filters.FileName));
}
BENCHMARK(BM_SaveMergedList)->Arg(10000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The floor: reading and splitting the same file.
void BM_ReadAddressFileFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TBenchFolder tmp;
  const std::string file = tmp / "book.txt";
  WriteFileBytes(file, AddressFile(n));
  for (auto _ : state) {
    std::string data;
    ReadFileBytes(file, data);
    TStringList lines;
    ReadTextLines(data, lines);
    benchmark::DoNotOptimize(lines.Count());
  }
}
BENCHMARK(BM_ReadAddressFileFloor)->Arg(10000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sievra

BENCHMARK_MAIN();
