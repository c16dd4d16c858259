// FTP download throughput on loopback: TIdFTP.Get beside curl fetching the
// same file from the same pyftpdlib server.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "rtl/SysUtils.h"
#include "netlib/IdFTP.h"
#include "tests/servers/TestServer.h"

namespace {

using namespace sievra;

// Each iteration moves 64 MiB (64 << 20 bytes), the figure both benchmarks report through
// SetBytesProcessed.
constexpr size_t kFileSize = 64u << 20;

// Built once, on first use by TheServer, and shared by both benchmarks; the file is pseudo-random
// bytes from a fixed seed, so each run serves the same content.
struct Server {
  test::TServerProcess process{"ftp_pyftpdlib.py"};
  std::string file;
  Server() {
    ForceDirectories(process.WorkPath("root"));
    ForceDirectories(process.WorkPath("out"));
    std::string data(kFileSize, '\0');
    std::mt19937 rng(1);
    for (auto& c : data) c = static_cast<char>(rng());
    file = data;
    // Written before Start, so the server's root holds the file from its first request.
    WriteFileBytes(process.WorkPath("root/big.dat"), data);
    process.Start({"--root", process.UnixPath("root")});
  }
};

Server& TheServer() {
  static Server s;
  return s;
}

void BM_IdFTPGet(benchmark::State& state) {
  Server& s = TheServer();
  TIdFTP ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = s.process.Port();
  ftp.Username = "anonymous";
  ftp.Password = "bench@";
  ftp.Passive = true;
  // Login happens before the timed loop, and one connection serves every iteration.
  ftp.Connect();
  const std::string dest = s.process.WorkPath("out/idftp.dat");
  for (auto _ : state) ftp.Get("big.dat", dest, true, false);
  ftp.Quit();
  // Only the last download's size is checked; a wrong size turns the result into an error.
  if (FileSize(dest) != static_cast<int64_t>(kFileSize)) state.SkipWithError("short download");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
// Wall-clock time, since this process's CPU time would leave out time spent waiting on the socket.
BENCHMARK(BM_IdFTPGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlGet(benchmark::State& state) {
  Server& s = TheServer();
  const std::string dest = s.process.WorkPath("out/curl.dat");
  // curl runs as a child process on each iteration, so its figure includes the process start-up.
  const std::string cmd = Format("curl -s --ftp-pasv -o '%s' ftp://127.0.0.1:%u/big.dat", dest.c_str(),
                                 static_cast<unsigned>(s.process.Port()));
  // A failed run marks an error, but the loop goes on.
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  if (FileSize(dest) != static_cast<int64_t>(kFileSize)) state.SkipWithError("short download");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
