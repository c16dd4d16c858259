// POP3 on loopback against Dovecot, beside Python's poplib sending the same
// commands to the same mailbox: the first check of 1,000 new messages
// (headers only), a steady-state check of 5,000 known messages, the POP3
// client alone on the same commands, and receiving one message of 1 to
// 10 MB (the time must grow linearly with the size).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "access/POP.h"
#include "access/POP3Account.h"
#include "core/Emails.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"
#include "rtl/Registry.h"

namespace {

using namespace sievra;

// Returns def when the variable is unset and also when it is set to an empty string, so an empty
// SIEVRA_SHARED or SIEVRA_SOURCE still falls back to the /work paths.
std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

// Corpus messages (without their mbox line), cycled to Count.
std::vector<std::string> Messages(size_t Count) {
  std::vector<std::string> all;
  const std::string root = JoinPath(Env("SIEVRA_SHARED", "/work/shared"), "corpus");
  for (const char* kind : {"ham", "spam", "hard-ham"})
    for (const auto& name : ListFiles(JoinPath(root, kind), "*.eml")) {
      std::string t;
      ReadFileBytes(JoinPath(JoinPath(root, kind), name), t);
      // Drops the leading mbox "From " line up to and including its newline; if that line has no
      // newline, find gives npos, npos + 1 wraps to 0, and nothing is erased.
      if (t.rfind("From ", 0) == 0) t.erase(0, t.find('\n') + 1);
      all.push_back(t);
    }
  std::vector<std::string> r;
  // Repeats the corpus in order until Count texts exist (with 300 files, text 700 is file 100);
  // with no corpus files, the loop stops at once and the result is empty.
  for (size_t i = 0; i < Count && !all.empty(); ++i) r.push_back(all[i % all.size()]);
  return r;
}

// One Dovecot with one mailbox.
struct TMailbox {
  test::TServerProcess process{"pop3_dovecot.py"};
  explicit TMailbox(const std::vector<std::string>& Texts) {
    const std::string seed = process.WorkPath("seed");
    ForceDirectories(seed);
    // Zero-padded names (000000.eml, 000001.eml, …) sort in the same order as their indices.
    for (size_t i = 0; i < Texts.size(); ++i) WriteFileBytes(JoinPath(seed, Format("%06zu.eml", i)), Texts[i]);
    process.Start({"--seed", process.UnixPath("seed"), "--user", "ann", "--password", "secret"});
    // The server indexes a new maildir on first use; that is not measured.
    TPOP3 warm;
    // Uses the same credentials as the timed clients, so this warm-up pass exercises exactly what
    // they will later use.
    Prepare(warm);
    warm.Connect();
    TStringList l;
    warm.UidlAll(l);
    warm.Quit();
  }
  // The user name and password must match the ones given to Start above, or every later Connect is
  // refused.
  void Prepare(TPOP3& p) const {
    p.Host = "127.0.0.1";
    p.Port = process.Port();
    p.UserName = "ann";
    p.Password = "secret";
    p.SetTimeout(60);
  }
  // Python's rounds for Mode; the seconds of each.
  std::vector<double> Poplib(const std::string& Mode, int Rounds) const {
    // The script reads host, port, user, password, mode and round count from its arguments and
    // prints one time in seconds per round.
    const std::string cmd = Format("/usr/bin/python3 -B '%s/bench/poplib_client.py' 127.0.0.1 %u ann secret %s %d",
                                   Env("SIEVRA_SOURCE", "/work/main").c_str(), static_cast<unsigned>(process.Port()),
                                   Mode.c_str(), Rounds);
    std::vector<double> r;
    // Reads numbers until the first token that is not one or until end of output; a failed popen
    // or a silent script gives an empty vector, which callers treat as failure.
    if (FILE* f = popen(cmd.c_str(), "r")) {
      double s;
      while (std::fscanf(f, "%lf", &s) == 1) r.push_back(s);
      pclose(f);
    }
    return r;
  }
};

TMailbox& NewMailbox() {
  // A function-local static starts the server on first use and keeps it for the rest of the
  // process, so every benchmark on this mailbox shares one running Dovecot.
  static TMailbox m(Messages(1000));
  return m;
}
TMailbox& KnownMailbox() {
  // A separate server from NewMailbox's, so the 5,000-message steady state never mixes with the
  // 1,000-message first check.
  static TMailbox m(Messages(5000));
  return m;
}

// The machine around an account: settings with the text filters off (a
// check of headers only), a data folder, and no pause after a check.
struct TWorld {
  class TQuickPlatform : public TStdPlatform {
  public:
    // Makes the platform's Sleep return at once.
    void Sleep(unsigned) override {}
  } platform;
  std::string folder;
  TMemoryRegistry registry;
  // Kept alive by the static World for the whole process, because SetProgramSettings receives only
  // a raw pointer to it.
  std::unique_ptr<TSettings> settings;
  TWorld() {
    folder = Format("/tmp/sievra-pop3bench-%d/", static_cast<int>(getpid()));
    ForceDirectories(folder);
    // Called before TSettings is built, so the settings and any folders opened later resolve
    // against this per-process folder.
    SetProgramFolder(folder);
    settings = std::make_unique<TSettings>(registry, folder);
    // Clears bit 5 of the mask 254.
    settings->ActiveFilters = 254 & ~(1 << 5);
    settings->Skip = false;
    SetProgramSettings(settings.get());
    SetPlatform(&platform);
  }
};
TWorld& World() {
  static TWorld w;
  return w;
}

std::unique_ptr<TPOP3Account> NewAccount(const TMailbox& Box, int Id) {
  // Built first so the program folder, settings and platform exist before the account creates its
  // folders.
  World();
  auto a = std::make_unique<TPOP3Account>();
  a->Description = "Bench";
  a->Email = "ann@home.example";
  a->DialUp = false;
  a->SetID(Id);
  ForceDirectories(a->Inbox.Folder());
  ForceDirectories(a->Killed.Folder());
  a->POP3Server = "127.0.0.1";
  a->POP3Port = Box.process.Port();
  a->POP3UserName = "ann";
  // Takes the scrambled form, unlike TPOP3::Password in Prepare, which takes the plain text.
  a->Password = ScramblePassword("secret");
  return a;
}

// ---- the first check of 1,000 new messages ----

void BM_AccountFirstCheck1000(benchmark::State& state) {
  TMailbox& box = NewMailbox();
  for (auto _ : state) {
    // Account creation and clearing the inbox happen with the clock stopped, so only Check is
    // timed.
    state.PauseTiming();
    // Reuses ID 1 on every iteration, so the inbox from the previous iteration's check must be
    // cleared below.
    auto a = NewAccount(box, 1);  // a fresh account: every message is new
    a->Inbox.ClearFolder();
    state.ResumeTiming();
    a->Check();
    if (a->NewCount != 1000) state.SkipWithError("not every message was new");
  }
}
BENCHMARK(BM_AccountFirstCheck1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ClientNewHeaders1000(benchmark::State& state) {
  TMailbox& box = NewMailbox();
  for (auto _ : state) {
    TPOP3 p;
    box.Prepare(p);
    p.Connect();
    TStringList uids, sizes;
    p.UidlAll(uids);
    p.ListAll(sizes);
    // Issues the same sequence the account check sends (UIDL, LIST, then TOP for messages 1
    // through MessageCount), but without the account's own handling of the results.
    for (int n = 1; n <= p.MessageCount; ++n) {
      THeaders h;
      p.TopHeaders(n, h);
    }
    p.Quit();
  }
}
BENCHMARK(BM_ClientNewHeaders1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PoplibNewHeaders1000(benchmark::State& state) {
  TMailbox& box = NewMailbox();
  for (auto _ : state) {
    // Starts one Python process per iteration; the time reported is the script's own measured
    // round, so interpreter startup is not counted.
    auto r = box.Poplib("new", 1);
    if (r.empty()) {
      state.SkipWithError("poplib failed");
      break;
    }
    state.SetIterationTime(r[0]);
  }
}
BENCHMARK(BM_PoplibNewHeaders1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- the steady state: 5,000 messages all known ----

void BM_AccountSteadyCheck5000(benchmark::State& state) {
  TMailbox& box = KnownMailbox();
  // ID 2 keeps this account's folders apart from the first-check account's.
  auto a = NewAccount(box, 2);
  a->Inbox.ClearFolder();
  // This first check runs before the timed loop, so it is not measured.
  a->Check();  // learns every message
  if (a->Inbox.Count() != 5000) state.SkipWithError("the first check did not list every message");
  for (auto _ : state) {
    a->Check();
    if (a->NewCount != 0) state.SkipWithError("a known message counted as new");
  }
}
BENCHMARK(BM_AccountSteadyCheck5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ClientSteady5000(benchmark::State& state) {
  TMailbox& box = KnownMailbox();
  for (auto _ : state) {
    TPOP3 p;
    box.Prepare(p);
    p.Connect();
    TStringList uids, sizes;
    p.UidlAll(uids);
    p.ListAll(sizes);
    p.Quit();
  }
}
BENCHMARK(BM_ClientSteady5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PoplibSteady5000(benchmark::State& state) {
  TMailbox& box = KnownMailbox();
  // Collects all ten rounds from a single process up front; they are then consumed from the back,
  // one per iteration, to match Iterations(10).
  auto rounds = box.Poplib("steady", static_cast<int>(10));
  for (auto _ : state) {
    if (rounds.empty()) {
      state.SkipWithError("poplib failed");
      break;
    }
    state.SetIterationTime(rounds.back());
    rounds.pop_back();
  }
}
BENCHMARK(BM_PoplibSteady5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// ---- one large message: linear in its size ----

TMailbox& LargeMailbox() {
  static TMailbox m([] {
    std::vector<std::string> v;
    for (int mb : {1, 2, 5, 10}) {
      std::string t = "From: big@example.org\nSubject: " + std::to_string(mb) + " MB\n\n";
      std::string line = std::string(75, 'x') + "\n";
      while (t.size() < static_cast<size_t>(mb) << 20) t += line;
      v.push_back(t);
    }
    return v;
  }());
  return m;
}

void BM_RetrLarge(benchmark::State& state) {
  TMailbox& box = LargeMailbox();
  // Maps each Arg in MB to that size's position, counting from 1, in the seed order {1, 2, 5, 10}:
  // Arg 5 reads slot 5, which holds message 3.
  static const int numberOf[] = {0, 1, 2, 0, 0, 3, 0, 0, 0, 0, 4};
  const int n = numberOf[state.range(0)];
  TPOP3 p;
  box.Prepare(p);
  // One connection is held for every iteration, so only RETR itself is timed.
  p.Connect();
  for (auto _ : state) {
    TStringList body;
    p.Retr(n, nullptr, body);
    benchmark::DoNotOptimize(body);
  }
  p.Quit();
  // Counts the nominal mb << 20 bytes rather than the message's actual length; the shift is done
  // on int64_t.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
  // Complexity(oN) fits the time against the size in MB.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RetrLarge)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(
    benchmark::oN);

void BM_PoplibRetrLarge(benchmark::State& state) {
  TMailbox& box = LargeMailbox();
  static const int numberOf[] = {0, 1, 2, 0, 0, 3, 0, 0, 0, 0, 4};
  auto rounds = box.Poplib("retr:" + std::to_string(numberOf[state.range(0)]), 5);
  for (auto _ : state) {
    // The library chooses the iteration count here, so a fresh batch of five rounds is requested
    // whenever the previous batch has been used up.
    if (rounds.empty()) rounds = box.Poplib("retr:" + std::to_string(numberOf[state.range(0)]), 5);
    if (rounds.empty()) {
      state.SkipWithError("poplib failed");
      break;
    }
    state.SetIterationTime(rounds.back());
    rounds.pop_back();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_PoplibRetrLarge)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
