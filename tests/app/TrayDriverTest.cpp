// The real Sievra.exe driven from outside under Wine, without mail: the
// icon in a notification area of the driver's own, the tray menu by its
// mnemonics, second copies with each switch, the requests of a second copy,
// a restarted shell, the end of the session, a failed start-up and exit.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

const UINT kInvoke = RegisterWindowMessageA("InvokeSievra");
const UINT kTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
const char* const kSuspended = "Sievra is suspended.";

class TrayDriver : public ::testing::Test {
protected:
  TrayDriver() { SaveLoggingSettings(app.Folder()); }

  TTrayHost tray;
  TSievra app;

  // The tip of the last add or modify that the copy's window sent.
  std::string LastTip(HWND Window) const {
    auto recs = tray.Of(Window);
    for (auto it = recs.rbegin(); it != recs.rend(); ++it)
      if (it->Code != NIM_DELETE) return it->Tip;
    return "(none)";
  }
  bool WaitForTip(HWND Window, const std::string& Tip, int Ms = 5000) const {
    return PumpUntil([&] { return LastTip(Window) == Tip; }, Ms);
  }
  // A second copy with a command line: it ends at once with code 0.
  void SecondCopy(const std::string& Args) {
    const DWORD pid = app.Start(Args);
    DWORD code = 99;
    ASSERT_TRUE(app.WaitForExit(pid, 10000, &code)) << Args;
    EXPECT_EQ(code, 0u) << Args;
  }
};

TEST_F(TrayDriver, StartsIntoTheTrayAndEndsFromItsMenu) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(w);
  ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000)) << "the icon was never added here";
  EXPECT_EQ(tray.Of(w).front().Code, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(tray.Of(w).front().Id, 1u);
  const std::string log = app.Log();
  size_t at = 0;
  for (const char* step : {"Init: Configuration", "Init: Folders", "Init: Objects", "Init:   Filters",
                           "Init:   EmailAccounts", "Init: Passwords", "Init: Old messages", "Init: Updates",
                           "Init: Tray icon", "[Init: Done]"}) {
    const size_t next = log.find(step, at);
    EXPECT_NE(next, std::string::npos) << step << " missing or out of order in\n" << log;
    if (next != std::string::npos) at = next;
  }
  for (const char* folder : {"Complaints", "Sounds", "Updates"})
    EXPECT_TRUE(DirectoryExists(app.File(folder))) << folder;

  // "E&xit": the window asks, ends and takes its icon away.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'x'));
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 10000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(tray.Of(w).back().Code, static_cast<DWORD>(NIM_DELETE));
  const std::string end = app.Log();
  EXPECT_NE(end.find("CloseQuery OK"), std::string::npos) << end;
  EXPECT_NE(end.find("FormDestroy OK"), std::string::npos) << end;
  EXPECT_EQ(CountAppWindows(), 0);
}

}  // namespace
