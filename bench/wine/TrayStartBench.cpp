// Start-up to the tray: the time from starting Sievra.exe until its icon is
// added (to a notification area of the benchmark's own), with 5,000, 20,000
// and 50,000 messages in an account's Killed folder (the Inbox is not kept
// on disk: the server holds it), beside the floor program that reads the
// same ".hdr" files and opens a window. Run under Wine by tools/bench
// ("tools/bench bench_traystart -- <message counts>");
// prints one row per size (best of three starts each), also without the
// designed one-second delay before the deferred start-up.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Emails.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// Fills a message folder with Count messages as a check leaves them.
void FillFolder(const std::string& Folder, int Count) {
  TEmailList list(true);
  list.SetFolder(Folder);
  for (int i = 0; i < Count; ++i) {
    auto e = std::make_unique<TEmail>();
    e->Uid = Format("uid-%08d", i);
    e->From = Format("sender%d@example.com", i % 977);
    e->Subject = Format("Message number %d about the weekly figures", i);
    e->Size = 2000 + i % 5000;
    e->Status = esSpam;
    e->Headers.Add("From: " + e->From);
    e->Headers.Add("To: ann@home.example");
    e->Headers.Add("Subject: " + e->Subject);
    e->Headers.Add(Format("Message-ID: <%d@example.com>", i));
    e->Headers.Add("Date: Tue, 8 Dec 2026 10:00:00 +0000");
    const int at = list.Add(std::move(e));
    list[static_cast<size_t>(at)]->Save();
  }
}

// Milliseconds from the start until Done() holds.
template <class Fn>
double TimeUntil(DWORD Start, Fn&& Done) {
  if (!PumpUntil(Done, 120000)) throw std::runtime_error("timed out");
  return static_cast<double>(GetTickCount() - Start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {5000, 20000, 50000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  }
  // The floor program is built beside this one.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string floorExe = JoinPath(ExtractFilePath(self), "FloorStart.exe");
  printf("%10s %12s %16s %12s %8s %16s\n", "messages", "Sievra ms", "less 1 s delay", "floor ms", "ratio",
         "ratio less delay");
  try {
    TTrayHost tray;
    for (int n : sizes) {
      TSievra app;
      // SIEVRA_BENCH_LOG=1 keeps the program's log and prints it after each size.
      const bool log = !EnvOr("SIEVRA_BENCH_LOG", "").empty();
      SaveLoggingSettings(app.Folder(), [log](TSettings& s) { s.Logging = log; });
      TSeedAccount a;
      a.CheckTypes = 0;  // no check at start-up
      AddPOP3Account(app.Folder(), a);
      const std::string accounts = app.File("Accounts");
      const auto ids = ListFolders(accounts);
      if (ids.size() != 1) throw std::runtime_error("no account folder");
      const std::string killed = JoinPath(JoinPath(accounts, ids[0]), "Killed");
      FillFolder(killed, n);
      double best = 1e12, bestFloor = 1e12;
      for (int round = 0; round < 3; ++round) {
        tray.Clear();
        DWORD start = GetTickCount();
        const DWORD pid = app.Start();
        best = std::min(best, TimeUntil(start, [&] { return !tray.Records().empty(); }));
        app.Kill(pid);

        std::string cmd = "\"" + floorExe + "\" \"" + killed + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        start = GetTickCount();
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
          throw std::runtime_error("cannot start " + cmd);
        HWND floor = nullptr;
        bestFloor = std::min(bestFloor, TimeUntil(start, [&] {
          return (floor = FindWindowA("SievraFloor", nullptr)) != nullptr;
        }));
        PostMessageA(floor, WM_USER, 0, 0);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
      if (log) printf("%s\n", app.Log().c_str());
      printf("%10d %12.0f %16.0f %12.0f %8.2f %16.2f\n", n, best, best - 1000, bestFloor, best / bestFloor,
             (best - 1000) / bestFloor);
      fflush(stdout);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
