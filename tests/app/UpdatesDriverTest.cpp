// The daily check for filter updates of the real Sievra.exe under Wine,
// against pyftpdlib on 127.0.0.1: the updates above LastUpdate are fetched
// with the anonymous password the server checks, applied to "Filters.dat",
// logged in "Updates.log", their files removed, and LastUpdate and the day
// of the check stored. The server's names come from "Branding.dat". Against
// a scripted server whose file never ends or trickles in, the window keeps
// answering and no oversize file is kept.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Waits for the server to log Text. The stand-in tray lives on this thread
// and Sievra.exe sends its icon requests there: a wait that did not handle
// them would hold the program inside its timer tick.
bool ServerLogged(const TServerProcess& Server, const std::string& Text, int Ms) {
  return PumpUntil([&] { return Server.Log().find(Text) != std::string::npos; }, Ms);
}

// Clicks the middle of Control (a child of Main) unless Cover hides it there.
bool ClickMiddle(HWND Main, HWND Control, HWND Cover) {
  RECT r{}, c{};
  GetWindowRect(Control, &r);
  const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  if (Cover && GetWindowRect(Cover, &c) && PtInRect(&c, mid)) return false;
  POINT inMain = mid;
  ScreenToClient(Main, &inMain);
  ClickAt(Main, inMain.x, inMain.y);
  return true;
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
  ASSERT_TRUE(UpdatesFrom(app, server.Port()));

  const DWORD pid = app.StartRunning();
  // The first tick of the check timer comes after seven seconds.
  ASSERT_TRUE(PumpUntil([] { return StoredInt("LastUpdate") == 72; }, 40000)) << app.Log() << server.Log();
  EXPECT_TRUE(ServerLogged(server, "PASS vqx", 5000)) << server.Log();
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

// Every file below Folder, with its size.
void FileSizes(const std::string& Folder, std::vector<std::pair<std::string, uint64_t>>& Out) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((Folder + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      FileSizes(Folder + "\\" + name, Out);
    else
      Out.emplace_back(Folder + "\\" + name, (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
  } while (FindNextFileA(h, &d));
  FindClose(h);
}

// Whether the copy's window answers a message within two seconds.
bool Answers(HWND W) {
  DWORD_PTR r = 0;
  return W && SendMessageTimeoutA(W, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &r) != 0;
}

// The automatic check against a server whose "filters.ver" or update file
// never ends or trickles in: the window keeps answering during the
// transfer, an endless file ends at its size limit and is not kept.
struct THostileCase {
  const char* scenario;
  const char* file;      // the file the fault hits
  bool applied;          // the update arrives in the end (a trickle)
};

class UpdatesHostile : public ::testing::TestWithParam<THostileCase> {};

TEST_P(UpdatesHostile, TheWindowAnswersAndNoOversizeFileIsKept) {
  const THostileCase& c = GetParam();
  TServerProcess server("ftp_scripted.py");
  const std::string root = server.WorkPath("root");
  ASSERT_TRUE(ForceDirectories(root));
  ASSERT_TRUE(WriteFileBytes(root + "\\filters.ver", "65\r\n71\r\n"));
  ASSERT_TRUE(WriteFileBytes(root + "\\0000000071.dat", UpdateFile("seventy-one.com")));
  server.Start({"--root", server.UnixPath("root"), "--scenario", c.scenario});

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

  const std::string folder = app.Folder().substr(0, app.Folder().size() - 1);
  std::vector<std::pair<std::string, uint64_t>> before;
  FileSizes(folder, before);

  const DWORD pid = app.StartRunning();
  HWND w = app.WaitForWindow(pid, 10000);
  ASSERT_TRUE(w);
  ASSERT_TRUE(ServerLogged(server, std::string("RETR ") + c.file, 40000)) << app.Log() << server.Log();
  // During the transfer the window answers, again and again.
  int answered = 0;
  for (int i = 0; i < 5; ++i) {
    if (Answers(w)) ++answered;
    Pump(300);
  }
  EXPECT_EQ(answered, 5);
  if (c.applied) {
    EXPECT_TRUE(PumpUntil([] { return StoredInt("LastUpdate") == 71; }, 60000)) << app.Log() << server.Log();
  } else {
    // The client gives up at the limit: the server sees the connection go
    // long before its own end (64 MiB).
    ASSERT_TRUE(ServerLogged(server, "SENT ", 30000)) << server.Log();
    const std::string log = server.Log();
    const uint64_t sent = std::stoull(log.substr(log.find("SENT ") + 5));
    EXPECT_LT(sent, uint64_t(32) << 20);
    EXPECT_TRUE(app.WaitForLog("Updates: ", 20000)) << app.Log();
    EXPECT_EQ(StoredInt("LastUpdate"), 70);
  }
  EXPECT_TRUE(Answers(w));
  // The tray's menu opens the main window once the check is over.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  EXPECT_TRUE(app.WaitForMainWindow(pid, 10000));
  app.Kill(pid);

  // What the program wrote stays small (its own files were there before).
  std::vector<std::pair<std::string, uint64_t>> files;
  FileSizes(folder, files);
  for (const auto& [name, size] : files) {
    bool own = false;
    for (const auto& b : before) own = own || (b.first == name && b.second == size);
    if (!own) {
      EXPECT_LT(size, 1u << 20) << name;
    }
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_EQ(name.find(".bad"), std::string::npos) << name;
  }
  EXPECT_TRUE(ListFiles(app.Folder() + "Updates", "*.dat").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdatesHostile,
    ::testing::Values(THostileCase{"retr=endless,faultfile=filters.ver", "filters.ver", false},
                      THostileCase{"retr=endless,faultfile=0000000071.dat", "0000000071.dat", false},
                      THostileCase{"retr=trickle,faultfile=0000000071.dat", "0000000071.dat", true}),
    [](const ::testing::TestParamInfo<THostileCase>& i) {
      return std::string(i.index == 0 ? "EndlessIndex" : i.index == 1 ? "EndlessUpdate" : "TricklingUpdate");
    });

TEST(UpdatesDriver, TheManualCheckTakesTheMainWindowUntilCancelled) {
  TServerProcess server("ftp_scripted.py");
  ASSERT_TRUE(ForceDirectories(server.WorkPath("root")));
  ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/filters.ver"), "71\r\n72\r\n"));
  ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/0000000071.dat"), UpdateFile("seventy-one.com")));
  ASSERT_TRUE(WriteFileBytes(server.WorkPath("root/0000000072.dat"), std::string(4000, 'x')));
  server.Start({"--scenario", "retr=stall,faultfile=0000000072.dat", "--root", server.UnixPath("root")});

  TTrayHost tray;
  TSievra app;
  SaveLoggingSettings(app.Folder(), [](TSettings& s) { s.LastUpdate = 70; });
  TSeedAccount home;  // checked only when asked; its server refuses
  home.CheckTypes = 0;
  AddPOP3Account(app.Folder(), home);
  ASSERT_TRUE(UpdatesFrom(app, server.Port()));

  const DWORD pid = app.StartRunning();
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  SetForegroundWindow(main);
  PostMessageA(main, WM_SYSKEYDOWN, 'U', 1 << 29);
  HWND check = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (check = TSievra::ShownChildWithText(main, "Check for update")) != nullptr; },
                        5000))
      << "the Updates page";
  HWND tools = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    return (tools = ShownChildOfClass(main, "ToolbarWindow32")) != nullptr;
  }, 5000));
  const size_t checksBefore = Occurrences(app.Log(), "Starting check: ");

  ASSERT_TRUE(IsWindowEnabled(main));
  ASSERT_TRUE(ClickMiddle(main, check, nullptr));
  HWND progress = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (progress = ShownWindow(pid, "Checking for updates...")) != nullptr; }, 10000))
      << app.Log();
  ASSERT_TRUE(ServerLogged(server, "RETR 0000000072.dat", 20000)) << server.Log();
  Pump(500);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes no command while the check runs";
  {
    // The progress dialog opens over the main window.
    RECT d{}, m{};
    GetWindowRect(progress, &d);
    GetWindowRect(main, &m);
    const POINT centre{(d.left + d.right) / 2, (d.top + d.bottom) / 2};
    EXPECT_TRUE(PtInRect(&m, centre)) << d.left << "," << d.top << " over " << m.left << "," << m.top;
  }
  SaveShot(progress, "updates-check-stalled");
  SaveShot(main, "updates-check-main-while-stalled");

  // A second click on "Check for update" and one on Check (the first tool
  // button), where the progress dialog leaves them visible.
  const bool clickedCheck = ClickMiddle(main, check, progress);
  Pump(800);
  const LRESULT size = SendMessageA(tools, TB_GETBUTTONSIZE, 0, 0);
  RECT dlg{};
  GetWindowRect(progress, &dlg);
  POINT first{LOWORD(size) / 2, HIWORD(size) / 2};
  ClientToScreen(tools, &first);
  const bool clickedTools = !PtInRect(&dlg, first);
  if (clickedTools) ClickAt(tools, LOWORD(size) / 2, HIWORD(size) / 2);
  ASSERT_TRUE(clickedCheck || clickedTools) << "the progress dialog hides both buttons";
  Pump(2000);
  EXPECT_EQ(1u, Occurrences(server.Log(), "USER ")) << "a second check logged on: " << server.Log();
  EXPECT_EQ(checksBefore, Occurrences(app.Log(), "Starting check: ")) << "a mail check ran under the update check";
  EXPECT_EQ(progress, ShownWindow(pid, "Checking for updates...")) << "the first check keeps its dialog";
  EXPECT_FALSE(IsWindowEnabled(main));

  HWND cancel = TSievra::ChildWithText(progress, "Cancel");
  ASSERT_TRUE(cancel);
  PostMessageA(cancel, BM_CLICK, 0, 0);
  HWND box = app.WaitForBox(pid, 20000);
  ASSERT_TRUE(box) << "the check's result" << app.Log() << server.Log();
  Pump(500);
  SaveShot(box, "updates-check-cancelled");
  const std::string said = TSievra::BoxText(box);
  EXPECT_EQ(nullptr, ShownWindow(pid, "Checking for updates..."));
  TSievra::CloseBox(box);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(main) && !app.Box(pid); }, 10000))
      << "the main window takes commands again";
  EXPECT_EQ(1u, Occurrences(server.Log(), "USER ")) << server.Log();
  EXPECT_NE(said.find("Aborted."), std::string::npos) << "Cancel is no failed file: " << said;
  EXPECT_TRUE(app.Running(pid));
  app.Kill(pid);
}


}  // namespace
