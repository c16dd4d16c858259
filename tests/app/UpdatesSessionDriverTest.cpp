// The real Sievra.exe under Wine, its daily update check against a scripted
// FTP server that answers every command a line at a time, each line well
// within the read time-out: the check, which shows no window and keeps the
// tray silent, ends within its session's deadline (the time-out plus the
// little the trickled bytes earn), and the tray answers afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/servers/TestServer.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

// The program's time-out for the update server, which opens the session's
// deadline.
constexpr int kProgramTimeoutMs = 60000;

TEST(UpdatesSessionDriver, TheAutomaticCheckEndsAtItsDeadlineAgainstATricklingServer) {
  TServerProcess server("ftp_scripted.py");
  const std::string root = server.WorkPath("root");
  ASSERT_TRUE(ForceDirectories(root));
  ASSERT_TRUE(WriteFileBytes(root + "\\filters.ver", "65\r\n71\r\n"));
  // Each reply: 900 lines (below the cap of a reply's lines) a tenth of a
  // second apart, a minute and a half; the log-in alone takes four replies.
  server.Start({"--root", server.UnixPath("root"), "--scenario", "slowreplies=900"});

  TTrayHost tray;
  TSievra app;
  SaveLoggingSettings(app.Folder(), [](TSettings& s) {
    s.AutoCheckUpdates = true;
    s.LastUpdate = 70;
  });
  TSeedAccount idle;
  idle.Active = false;
  AddPOP3Account(app.Folder(), idle);
  ASSERT_TRUE(UpdatesFrom(app, server.Port()));

  const DWORD pid = app.StartRunning();
  HWND w = app.WaitForWindow(pid, 10000);
  ASSERT_TRUE(w);
  // The check has begun once the server sees the user name.
  ASSERT_TRUE(PumpUntil([&] { return server.Log().find("USER ") != std::string::npos; }, 40000))
      << app.Log() << server.Log();
  const auto start = std::chrono::steady_clock::now();
  // It ends, failed, within the deadline (about 70 s here, as the trickled
  // bytes extend it at the floor rate) and a margin for Wine, far before the
  // replies would (the log-in alone would take six minutes).
  EXPECT_TRUE(PumpUntil([&] { return app.Log().find("Updates: ") != std::string::npos; },
                        kProgramTimeoutMs + 30000))
      << app.Log() << server.Log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), kProgramTimeoutMs + 30000);
  // The session got no further than the log-in.
  EXPECT_EQ(server.Log().find("RETR"), std::string::npos) << server.Log();
  std::string last;
  ASSERT_TRUE(ReadSettingsValue("LastUpdate", last));
  ASSERT_EQ(last.size(), 4u);
  int32_t lastUpdate = 0;
  std::memcpy(&lastUpdate, last.data(), 4);
  EXPECT_EQ(lastUpdate, 70);
  // The tray answers again: its menu opens the main window.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  EXPECT_TRUE(app.WaitForMainWindow(pid, 10000));
  app.Kill(pid);
}

}  // namespace
