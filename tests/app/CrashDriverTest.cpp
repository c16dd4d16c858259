// The real Sievra.exe "/ONCE" over Dovecot, ended in the middle of checks
// and started again: alone (a crash of the program) and together with its
// wineserver (a power loss: what the registry had not written out is gone)
// after the listing, after some copies, between a copy and its delete and
// before QUIT. A POP3 proxy between the program and Dovecot holds the chosen
// command back and ends the program there; it runs the program under a Wine
// prefix of its own, so that its wineserver can go without this test's.
// Afterwards every ham is on the server byte for byte and every spam has
// exactly one whole killed copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Emails.h"
#include "core/Filters.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/support/CorpusMail.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using namespace sievra::test;

namespace {

std::multiset<std::string> Bag(const std::vector<std::string>& Texts) { return {Texts.begin(), Texts.end()}; }

// A body as compared: line ends made one, trailing line ends dropped.
std::string Normal(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i)
    if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) r += Text[i];
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

std::string BodyOf(const std::string& Text) {
  size_t crlf = Text.find("\r\n\r\n"), lf = Text.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return {};
  if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf)) return Text.substr(crlf + 4);
  return Text.substr(lf + 2);
}

// Runs a program to its end; false when it could not be started or did not end.
bool RunToEnd(const std::string& CommandLine, int Ms) {
  std::string cmd = CommandLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  const bool ended = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(Ms)) == WAIT_OBJECT_0;
  CloseHandle(pi.hProcess);
  return ended;
}

TEST(CrashDriver, EveryPointOfACheckLeavesTheHamAndOneCopyOfEachSpam) {
  std::vector<std::string> ham, spam;
  TFilterList filters;
  SenderFilteredCorpus(filters, 3, 8, ham, spam);
  ASSERT_GE(spam.size(), 6u);
  std::vector<std::string> mixed;
  for (size_t i = 0; i < std::max(ham.size(), spam.size()); ++i) {
    if (i < spam.size()) mixed.push_back(spam[i]);
    if (i < ham.size()) mixed.push_back(ham[i]);
  }
  TDovecotBox box;
  box.Start(mixed);
  TServerProcess proxy("pop3_crash_proxy.py");
  proxy.Start({"--target", std::to_string(box.Port())});

  // The program folder on the drive both prefixes share.
  const std::string folder = IncludeTrailingPathDelimiter(proxy.WorkPath("prog"));
  const std::string unixFolder = proxy.UnixPath("prog");
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_TRUE(CopyFileA(("Z:" + EnvOr("SIEVRA_BUILD", "") + "/app/Sievra.exe").c_str(), (folder + "Sievra.exe").c_str(),
                        FALSE));
  const std::string data = JoinPath(SourceFolder(), "data");
  for (const auto& f : ListFiles(data, "*")) CopyFileA(JoinPath(data, f).c_str(), (folder + f).c_str(), FALSE);
  RemoveProgramKey();
  SaveLoggingSettings(folder, [](TSettings& s) {
    s.Skip = false;
    s.ActiveFilters = 254 & ~(1 << ftText);
    s.SaveKills = true;
  });
  SetProgramFolder(folder);
  filters.FileName = folder + "Filters.dat";
  filters.Save();
  TSeedAccount a;
  a.Port = proxy.Port();
  a.CheckTypes = 0;  // "/ONCE" checks it all the same
  AddPOP3Account(folder, a);
  const std::string reg = proxy.WorkPath("sievra.reg");
  ASSERT_TRUE(RunToEnd("reg.exe export HKCU\\Software\\Tarvane \"" + reg + "\" /y", 30000));
  ASSERT_TRUE(FileExists(reg));

  char display[64] = {};
  GetEnvironmentVariableA("DISPLAY", display, sizeof display);
  // Texts are not filtered: the k-th RETR and DELE of a run are those of
  // its k-th kill.
  const std::vector<std::string> runs = {
      "RETR:1 alone",  // after the listing
      "RETR:3 power",  // after two copies and their deletes
      "DELE:2 alone",  // between a copy and its delete
      "DELE:4 power",
      "QUIT:1 power",  // every spam copied and deleted, none of it final
      "QUIT:1 alone",
      "end",
  };
  std::string plan = "template " + EnvOr("SIEVRA_BUILD", "") + "/wineprefix\n" + "registry " +
                     proxy.UnixPath("sievra.reg") + "\n" + "exe " + unixFolder + "/Sievra.exe\n" + "display " +
                     display + "\n";
  for (const auto& r : runs) plan += "run " + r + "\n";
  ASSERT_TRUE(WriteFileBytes(proxy.WorkPath("plan.tmp"), plan));
  ASSERT_TRUE(MoveFileA(proxy.WorkPath("plan.tmp").c_str(), proxy.WorkPath("plan").c_str()));
  // Each run has a limit of its own in the proxy (at most about 150 s to
  // reach its point, end and let its wineserver go); the runs are waited
  // for as long as one ends within that, so that a loaded machine, where
  // every Wine start is slow, only makes the test longer.
  std::string done;
  for (DWORD last = GetTickCount(); !FileExists(proxy.WorkPath("done")) && GetTickCount() - last < 180000;) {
    Sleep(100);
    std::string now;
    ReadFileBytes(proxy.WorkPath("runs"), now);
    if (now != done) done = now, last = GetTickCount();
  }
  ReadFileBytes(proxy.WorkPath("runs"), done);
  ASSERT_TRUE(FileExists(proxy.WorkPath("done"))) << "the runs did not end; ended so far:\n" << done << proxy.Log();
  std::string expected;
  for (const auto& r : runs) expected += r + (r == "end" ? " ended 0\n" : " stopped\n");
  ASSERT_EQ(expected, done) << proxy.Log();
  // Where the time went, for a run that comes close to its limit.
  std::string log = proxy.Log(), stages;
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, 3, "   ") == 0 || log.find(" s  ", at) < end) stages += log.substr(at, end - at + 1);
  }
  std::cout << stages;

  EXPECT_EQ(box.Left(), Bag(ham)) << "the ham, byte for byte, and no spam";
  const std::string killed = folder + "Accounts\\0000000001\\Killed";
  std::vector<std::string> copies, partial;
  for (const auto& name : ListFiles(killed, "*")) {
    const std::string path = JoinPath(killed, name);
    if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".hdr")) {
      const std::string text = JoinPath(killed, name.substr(0, name.size() - 4) + ".txt");
      std::string body;
      if (ReadFileBytes(text, body))
        copies.push_back(Normal(body));
      else
        partial.push_back(name);
    } else if (name.find('.') == std::string::npos || !SameText(name.substr(name.find('.')), ".txt")) {
      partial.push_back(name);
    }
  }
  EXPECT_TRUE(partial.empty()) << "left half-written: " << partial.front();
  EXPECT_EQ(copies.size(), spam.size()) << "one copy per spam";
  const auto kept = Bag(copies);
  std::map<std::string, size_t> wanted;
  for (const auto& s : spam) ++wanted[Normal(BodyOf(s))];
  for (const auto& [body, n] : wanted)
    EXPECT_EQ(kept.count(body), n) << "copies of the spam whose text starts " << body.substr(0, 60);
  for (const auto& body : kept) EXPECT_TRUE(wanted.count(body)) << "a copy of no spam: " << body.substr(0, 60);
}

}  // namespace
