// The daily check for filter updates of the real Sievra.exe under Wine,
// against pyftpdlib on 127.0.0.1: the updates above LastUpdate are fetched
// with the anonymous password the server checks, applied to "Filters.dat",
// logged in "Updates.log", their files removed, and LastUpdate and the day
// of the check stored. The server's names come from "Branding.dat".
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Filters.h"
#include "core/Settings.h"
#include "rtl/SysUtils.h"
#include "tests/app/Driver.h"
#include "tests/servers/TestServer.h"
#include "tests/standins/TrayHost.h"

using namespace sievra;
using namespace sievra::test;

namespace {

std::string UpdateFile(const char* Domain) {
  TFilterList one;
  one.AutoSave = false;
  auto f = std::make_unique<TSenderFilter>();
  f->Condition1 = fcEquals;
  f->SetPattern1("sales");
  f->Condition2 = fcEndsWith;
  f->SetPattern2(Domain);
  one.Add(std::move(f));
  return one.SaveToString(0xff);
}

int32_t StoredInt(const char* Name) {
  std::string data;
  if (!ReadSettingsValue(Name, data) || data.size() != 4) return -1;
  int32_t v = 0;
  std::memcpy(&v, data.data(), 4);
  return v;
}

struct TListRows {
  int rows;
  bool found = false;
};
BOOL CALLBACK MatchListRows(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<TListRows*>(l);
  char cls[32] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpiA(cls, "SysListView32") == 0 && IsWindowVisible(h) && SendMessageA(h, LVM_GETITEMCOUNT, 0, 0) == f->rows)
    f->found = true;
  return !f->found;
}
// Whether a shown list view of Main holds Rows rows.
bool ShownListWithRows(HWND Main, int Rows) {
  TListRows find{Rows};
  EnumChildWindows(Main, &MatchListRows, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

TEST(UpdatesDriver, TheDailyCheckFetchesAndAppliesTheNewUpdates) {
  TServerProcess server("ftp_pyftpdlib.py");
  const std::string root = server.WorkPath("root");
  ASSERT_TRUE(ForceDirectories(root + "\\vqx-updates"));
  ASSERT_TRUE(WriteFileBytes(root + "\\vqx-updates\\filters.ver", "65\r\n72\r\n"));
  ASSERT_TRUE(WriteFileBytes(root + "\\vqx-updates\\0000000070.dat", UpdateFile("old-seventy.com")));
  ASSERT_TRUE(WriteFileBytes(root + "\\vqx-updates\\0000000071.dat", UpdateFile("seventy-one.com")));
  ASSERT_TRUE(WriteFileBytes(root + "\\vqx-updates\\0000000072.dat", UpdateFile("seventy-two.com")));
  server.Start({"--root", server.UnixPath("root"), "--anonymous-password", "vqx[0-9]{4}@example\\.test"});

  TTrayHost tray;
  TSievra app;
  SaveLoggingSettings(app.Folder(), [](TSettings& s) {
    s.AutoCheckUpdates = true;
    s.LastUpdate = 70;
  });
  TSeedAccount idle;  // an account: no first run
  idle.Active = false;
  AddPOP3Account(app.Folder(), idle);
  std::string branding;
  ASSERT_TRUE(ReadFileBytes(app.File("Branding.dat"), branding));
  branding += "\r\nUPDATEHOST=127.0.0.1\r\nUPDATEPORT=" + std::to_string(server.Port()) +
              "\r\nUPDATEDOMAIN=example.test\r\n";
  ASSERT_TRUE(WriteFileBytes(app.File("Branding.dat"), branding));

  const DWORD pid = app.StartRunning();
  // The first tick of the check timer comes after seven seconds.
  ASSERT_TRUE(PumpUntil([] { return StoredInt("LastUpdate") == 72; }, 40000)) << app.Log() << server.Log();
  EXPECT_TRUE(server.WaitForLog("PASS vqx")) << server.Log();
  EXPECT_EQ(server.Log().find("BADPASS"), std::string::npos);
  std::string lastCheck;
  ASSERT_TRUE(ReadSettingsValue("LastUpdateCheck", lastCheck));
  EXPECT_EQ(lastCheck.size(), 8u);
  // The main window's Updates page lists the two updates applied.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  PostMessageA(main, WM_SYSKEYDOWN, 'U', 1 << 29);
  EXPECT_TRUE(PumpUntil([&] { return ShownListWithRows(main, 2); }, 5000)) << "the Updates page's list";
  app.Kill(pid);

  TFilterList filters;
  filters.FileName = app.File("Filters.dat");
  filters.LoadFromFile();
  std::string added;
  for (const TFilter* f : filters.TypeList(ftSender))
    if (f->UpdateNumber >= 70) added += f->Pattern2 + "=" + std::to_string(f->UpdateNumber) + " ";
  EXPECT_EQ(added, "seventy-one.com=71 seventy-two.com=72 ");
  std::string log;
  ASSERT_TRUE(ReadFileBytes(app.File("Updates\\Updates.log"), log));
  EXPECT_EQ(log.size(), 40u) << "two updates logged";
  EXPECT_TRUE(ListFiles(app.Folder() + "Updates", "*.dat").empty()) << "the applied files are removed";
}

}  // namespace
