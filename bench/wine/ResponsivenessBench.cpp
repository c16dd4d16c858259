// Responsiveness during a check: Sievra.exe checks an account on a scripted
// POP3 server that waits one second before each reply, while this program
// asks the application window for an answer every 10 ms (SendMessageTimeout)
// and opens and closes the tray menu. Prints the answer times (the goal: the
// worst under 50 ms) and how long the menu took to come up. Run under Wine
// by tools/bench ("tools/bench bench_responsiveness").
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "tests/access/MailServers.h"
#include "bench/wine/BenchClock.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;
using sievra::bench::NowMs;

namespace {

std::string Message(int i) {
  return Lines({"From: sender" + std::to_string(i) + "@example.com", "To: ann@home.example",
                "Subject: Weekly figures " + std::to_string(i), "Message-ID: <" + std::to_string(i) + "@example.com>",
                "", "The figures of the week.", ""});
}

}  // namespace

int main() {
  try {
    TTrayHost tray;
    TScriptedMailServer server("pop3_scripted.py");
    server.Start();
    std::vector<std::pair<std::string, std::string>> msgs;
    for (int i = 0; i < 3; ++i) msgs.push_back({"uid-" + std::to_string(i), Message(i)});
    std::vector<std::pair<std::string, std::string>> stall;
    for (const char* cmd : {"GREETING", "USER", "PASS", "STAT", "UIDL", "LIST", "TOP", "RETR", "DELE", "QUIT"})
      stall.push_back({cmd, JNum(1)});
    server.SetScenario(JObj({{"messages", JMessages(msgs)}, {"stall", JObj(stall)}}));

    TSievra app;
    SaveLoggingSettings(app.Folder(), [](TSettings& s) { s.Logging = false; });
    TSeedAccount a;
    a.Port = server.Port();
    a.CheckTypes = 1 << 0;  // on start-up
    AddPOP3Account(app.Folder(), a);
    const DWORD pid = app.Start();
    HWND w = app.WaitForWindow(pid, 30000);
    if (!w) throw std::runtime_error("no application window");
    // The driver's thread handles its messages while it waits: the tray
    // host that the program's icon requests go to lives on it.
    if (!PumpUntil([&] { return server.Process().Log().find("CONNECT") != std::string::npos; }, 30000))
      throw std::runtime_error("the check never connected");

    std::vector<double> answers;
    double menuMs = -1, menuClosedMs = -1;
    int failed = 0;
    const double start = NowMs();
    bool menuDone = false;
    auto quitSeen = [&] {
      for (const auto& c : server.Commands())
        if (c.rfind("QUIT", 0) == 0) return true;
      return false;
    };
    while (NowMs() - start < 60000) {
      const double t = NowMs();
      DWORD_PTR r = 0;
      if (!SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &r)) ++failed;
      answers.push_back(NowMs() - t);
      // Halfway into the run (after about four replies) the tray menu.
      if (!menuDone && NowMs() - start > 4000) {
        menuDone = true;
        const double m = NowMs();
        HWND menu = app.OpenTrayMenu(pid);
        if (menu) {
          menuMs = NowMs() - m;
          const double c = NowMs();
          PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
          if (app.WaitForMenusClosed(pid, 5000)) menuClosedMs = NowMs() - c;
        }
      }
      if (answers.size() % 20 == 0 && quitSeen()) break;
      PumpUntil([] { return false; }, 10);
    }
    const double seconds = (NowMs() - start) / 1000;
    std::vector<double> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(p * (sorted.size() - 1))]; };
    printf("probes every 10 ms during a check whose server waits 1 s before each reply (%.1f s)\n", seconds);
    printf("%8s %8s %10s %10s %10s %10s %10s\n", "probes", "failed", "median ms", "p99 ms", "worst ms", "menu ms",
           "close ms");
    printf("%8zu %8d %10.2f %10.2f %10.2f %10.1f %10.1f\n", answers.size(), failed, pct(0.5), pct(0.99),
           sorted.empty() ? 0.0 : sorted.back(), menuMs, menuClosedMs);
    printf("goal: worst answer under 50 ms: %s\n", !sorted.empty() && sorted.back() < 50 && failed == 0 ? "met" : "NOT met");
    if (!quitSeen()) printf("note: the check had not ended when probing stopped\n");
    app.Kill(pid);
  } catch (const std::exception& e) {
    fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
