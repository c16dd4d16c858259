// Responsiveness during a check: Sievra.exe checks an account on a scripted
// POP3 server that waits one second before each reply, while this program
// asks the application window for an answer every 10 ms (SendMessageTimeout)
// and opens and closes the tray menu. Prints the answer times (the goal: the
// worst under 50 ms) and how long the menu took to come up; beside them the
// answers of an idle window of a process of ours (the floor program of the
// start-up benchmark) probed the same way, which show the delays that come
// from the machine and Wine alone. Run under Wine by tools/bench
// ("tools/bench bench_responsiveness [-- <messages on the server>]").
#include <windows.h>

#include <algorithm>
#include <cstdlib>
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

int main(int argc, char** argv) {
  // The number of messages on the server (3 unless given).
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  try {
    TTrayHost tray;
    TScriptedMailServer server("pop3_scripted.py");
    server.Start();
    std::vector<std::pair<std::string, std::string>> msgs;
    for (int i = 0; i < count; ++i) msgs.push_back({"uid-" + std::to_string(i), Message(i)});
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
    // The idle floor window, probed beside the program's.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string exe = self;
    exe = exe.substr(0, exe.find_last_of('\\') + 1) + "FloorStart.exe";
    std::string cmd = "\"" + exe + "\" \"" + app.Folder() + "Accounts\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      throw std::runtime_error("cannot start " + cmd);
    HWND floor = nullptr;
    if (!PumpUntil([&] { return (floor = FindWindowA("SievraFloor", nullptr)) != nullptr; }, 30000))
      throw std::runtime_error("the floor window never came");
    std::vector<double> floorAnswers;

    const DWORD pid = app.Start();
    HWND w = app.WaitForWindow(pid, 30000);
    if (!w) throw std::runtime_error("no application window");
    // The driver's thread handles its messages while it waits: the tray
    // host that the program's icon requests go to lives on it.
    if (!PumpUntil([&] { return server.Process().Log().find("CONNECT") != std::string::npos; }, 30000))
      throw std::runtime_error("the check never connected");

    std::vector<double> answers;
    double worstAt = 0;  // seconds into the probing
    std::string worstAfter;  // the last command the server had received then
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
      const double f = NowMs();
      if (!SendMessageTimeoutA(floor, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &r)) ++failed;
      floorAnswers.push_back(NowMs() - f);
      if (answers.back() >= *std::max_element(answers.begin(), answers.end())) {
        worstAt = (t - start) / 1000;
        const auto cmds = server.Commands();
        worstAfter = cmds.empty() ? "(none)" : cmds.back();
      }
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
    const auto slow = std::count_if(answers.begin(), answers.end(), [](double a) { return a >= 50; });
    printf("answers of 50 ms or more: %d; the worst %.1f s into the check, after \"%s\"\n", static_cast<int>(slow),
           worstAt, worstAfter.c_str());
    std::sort(floorAnswers.begin(), floorAnswers.end());
    printf("the idle floor window: median %.2f ms, worst %.2f ms, %d answers of 50 ms or more\n",
           floorAnswers.empty() ? 0.0 : floorAnswers[floorAnswers.size() / 2],
           floorAnswers.empty() ? 0.0 : floorAnswers.back(),
           static_cast<int>(std::count_if(floorAnswers.begin(), floorAnswers.end(), [](double a) { return a >= 50; })));
    printf("goal: worst answer under 50 ms: %s\n", !sorted.empty() && sorted.back() < 50 && failed == 0 ? "met" : "NOT met");
    if (!quitSeen()) printf("note: the check had not ended when probing stopped\n");
    app.Kill(pid);
    PostMessageA(floor, WM_USER, 0, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } catch (const std::exception& e) {
    fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
