// The domain look-up dialog over 30 service-name prefixes (31 names), each
// resolved through the system resolver and pinged, beside the floor
// program (LookupsFloor.exe) resolving and pinging the same names one
// after another in the same Wine: the dialog should stay within 1.5 times
// the floor. Run by tools/bench inside a private network namespace where
// dnsmasq answers every name under bench.test with a loopback address
// (lookups-bench.conf); prints the best of five runs of each.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/wine/BenchClock.h"
#include "app/DlgDNS.h"
#include "app/DlgLayout.h"
#include "core/Globals.h"
#include "rtl/SysUtils.h"
#include "services/Lookups.h"
#include "winlib/Answerer.h"
#include "winlib/Application.h"

using namespace sievra;
using sievra::bench::NowMs;

namespace {

const char* const kHost = "host.bench.test";

// One run of the dialog: from showing to the end of its look-ups, and
// from its first row to the end (the look-ups without the dialog's first
// drawing).
double RunDialog(int& Rows, int& Answered, double& FromFirstRow) {
  SetModalAnswerer([](const TModalQuestion&) { return std::nullopt; });
  TDNSDlg dlg;
  dlg.Host = kHost;
  double start = 0, firstRow = 0, end = 0;
  dlg.OnRowAdded = [&](int Row) {
    if (Row == 0) firstRow = NowMs();
  };
  dlg.OnShow = [&, show = dlg.OnShow] {
    start = NowMs();
    if (show) show();
  };
  dlg.OnFinished = [&] {
    end = NowMs();
    PostMessageA(dlg.btnClose->Handle(), BM_CLICK, 0, 0);
  };
  dlg.ShowModal();
  SetModalAnswerer(nullptr);
  Rows = dlg.lvDNS->Count();
  Answered = 0;
  for (int i = 0; i < Rows; ++i) {
    char buf[64] = {};
    LVITEMA it{};
    it.iSubItem = 2;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(dlg.lvDNS->Handle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    if (std::string(buf).find(" ms") != std::string::npos) ++Answered;
  }
  FromFirstRow = end - firstRow;
  return end - start;
}

// The dialog's two steps alone, without the dialog: each name's
// asynchronous look-up answered through the message loop, and each echo.
void RunSteps(const TStringList& Names, double& Lookups, double& Echoes) {
  TForm form(DialogArgs("Steps", 100, 100, nullptr));
  TPing ping(form);
  std::vector<std::string> ips;
  const double t0 = NowMs();
  for (const auto& n : Names) {
    ping.DnsLookup(n);
    while (!ping.Done) {
      Application().ProcessMessages();
      if (!ping.Done) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    ips.push_back(ping.IP);
  }
  const double t1 = NowMs();
  for (const auto& ip : ips) {
    ping.ICMP().SetAddress(ip);
    ping.Ping();
  }
  Lookups = t1 - t0;
  Echoes = NowMs() - t1;
}

// One run of the floor program over Names; its own time.
double RunFloor(const std::string& Exe, const std::string& Result, const TStringList& Names, int& Answered) {
  std::string cmd = "\"" + Exe + "\" \"" + Result + "\"";
  for (const auto& n : Names) cmd += " " + n;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(Exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  WaitForSingleObject(pi.hProcess, 120000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string text;
  double ms = -1;
  Answered = 0;
  if (ReadFileBytes(Result, text)) std::sscanf(text.c_str(), "%lf %d", &ms, &Answered);
  return ms;
}

}  // namespace

int main() {
  InstallWin32Platform();
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "sievra-bench-lookups\\";
  ForceDirectories(folder);
  SetProgramFolder(folder);
  std::string prefixes;
  for (int i = 1; i <= 30; ++i) prefixes += Format("p%02d.\r\n", i);
  WriteFileBytes(folder + "Lookups.txt", prefixes);
  const TStringList names = LookupNames(kHost, ParseLookupPrefixes(prefixes));
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string floorExe = ExtractFilePath(self) + "LookupsFloor.exe";

  double dialog = 1e30, rowsOnly = 1e30, floor = 1e30, lookups = 1e30, echoes = 1e30;
  int rows = 0, dialogAnswered = 0, floorAnswered = 0;
  for (int round = 0; round < 5; ++round) {
    double fromFirstRow = 0;
    dialog = std::min(dialog, RunDialog(rows, dialogAnswered, fromFirstRow));
    rowsOnly = std::min(rowsOnly, fromFirstRow);
    const double f = RunFloor(floorExe, folder + "floor.txt", names, floorAnswered);
    if (f < 0) {
      std::printf("the floor program did not run: %s\n", floorExe.c_str());
      return 1;
    }
    floor = std::min(floor, f);
    double l = 0, e = 0;
    RunSteps(names, l, e);
    lookups = std::min(lookups, l);
    echoes = std::min(echoes, e);
  }
  std::printf("%6s %10s %12s %12s %8s\n", "names", "answered", "dialog ms", "floor ms", "ratio");
  std::printf("%6d %4d / %-4d %12.1f %12.1f %8.2f\n", static_cast<int>(names.Count()), dialogAnswered, floorAnswered,
              dialog, floor, dialog / floor);
  std::printf("the dialog from its first row: %.1f ms (%.2f times the floor)\n", rowsOnly, rowsOnly / floor);
  std::printf("the dialog's steps alone: look-ups %.1f ms, echoes %.1f ms\n", lookups, echoes);
  if (rows != static_cast<int>(names.Count()) || dialogAnswered != rows || floorAnswered != rows) {
    std::printf("not every name was answered: is dnsmasq serving bench.test?\n");
    return 1;
  }
  return 0;
}
