// The real Sievra.exe driven from outside under Wine, without mail: the
// icon in a notification area of the driver's own, the tray menu by its
// mnemonics, second copies with each switch, the requests of a second copy,
// a restarted shell, the end of the session, a failed start-up and exit.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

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
  TrayDriver() {
    SaveLoggingSettings(app.Folder());
    // An idle account: with none the start-up opens the main window (the
    // first run), which has a test of its own.
    TSeedAccount idle;
    idle.Active = false;
    AddPOP3Account(app.Folder(), idle);
  }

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

// A window that looks like the program's to a search by title alone.
class TDecoy {
public:
  TDecoy() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TDecoy::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SievraDecoy";
    RegisterClassA(&wc);
    handle_ = CreateWindowExA(0, wc.lpszClassName, "Tarvane Sievra", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              wc.hInstance, nullptr);
  }
  ~TDecoy() { DestroyWindow(handle_); }
  static int Requests;

private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kInvoke) ++Requests;
    return DefWindowProcA(h, msg, wp, lp);
  }
  HWND handle_;
};
int TDecoy::Requests = 0;

TEST_F(TrayDriver, SuspendAndResumeFromTheMenuSecondCopiesAndRequests) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000));
  const std::string normal = LastTip(w);
  EXPECT_NE(normal, kSuspended);
  // A value the running copy never wrote: a second copy that saved its
  // settings would overwrite it.
  std::string before;
  ASSERT_TRUE(ReadSettingsValue("IconMode", before));
  TDecoy decoy;
  TDecoy::Requests = 0;

  ASSERT_TRUE(app.PickTrayMenu(pid, 's'));
  EXPECT_TRUE(WaitForTip(w, kSuspended));
  struct Step {
    const char* Args;  // a second copy's command line, or null for a posted code
    WPARAM Code;
    bool Suspended;
  } steps[] = {
      {"RESUME", 0, false},  {"/SUSPENDED", 0, true}, {"resume", 0, false}, {"SUSPEND", 0, true},
      {"/SUSPENDED", 0, true},  // already suspended: stays so
      {nullptr, 8, false},   {nullptr, 8, false},     {nullptr, 1, true},   {nullptr, 1, true},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.Args ? st.Args : ("code " + std::to_string(st.Code)).c_str());
    if (st.Args) SecondCopy(st.Args);
    else PostMessageA(w, kInvoke, st.Code, 0);
    EXPECT_TRUE(WaitForTip(w, st.Suspended ? kSuspended : normal));
    Pump(200);  // nothing else follows
    EXPECT_EQ(LastTip(w), st.Suspended ? kSuspended : normal);
  }
  ASSERT_TRUE(app.PickTrayMenu(pid, 's'));
  EXPECT_TRUE(WaitForTip(w, normal));
  EXPECT_EQ(TDecoy::Requests, 0) << "a window of another class took a request";
  EXPECT_EQ(CountAppWindows(), 1);
  EXPECT_TRUE(app.Running(pid));
  std::string after;
  ASSERT_TRUE(ReadSettingsValue("IconMode", after));
  EXPECT_EQ(after, before);
}

TEST_F(TrayDriver, TheAboutBoxByMenuSwitchAndRequestOpensOnce) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'a'));
  HWND box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  EXPECT_NE(TSievra::BoxText(box).find("Tarvane Sievra"), std::string::npos) << TSievra::BoxText(box);
  // While it is shown a request for it and a second copy's switch open no other.
  PostMessageA(w, kInvoke, 2, 0);
  SecondCopy("ABOUT");
  Pump(500);
  EXPECT_EQ(app.Box(pid), box);
  TSievra::CloseBox(box);
  ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  SecondCopy("about");
  box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  TSievra::CloseBox(box);
  ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  PostMessageA(w, kInvoke, 2, 0);
  box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  TSievra::CloseBox(box);
  ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  EXPECT_TRUE(app.Running(pid));
}

TEST_F(TrayDriver, AboutAsTheFirstCopysSwitchShowsTheBoxThenEnds) {
  // With no account at all the first-run road is taken instead.
  TSeedAccount idle;
  idle.Active = false;
  AddPOP3Account(app.Folder(), idle);
  const DWORD pid = app.Start("ABOUT");
  HWND box = app.WaitForBox(pid, 20000);
  ASSERT_TRUE(box) << app.Log();
  TSievra::CloseBox(box);
  DWORD code = 99;
  ASSERT_TRUE(app.WaitForExit(pid, 10000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_NE(app.Log().find("FormDestroy OK"), std::string::npos);
}

TEST_F(TrayDriver, SwitchesOfTheFirstCopy) {
  struct Case {
    const char* Args;
    bool Suspended;
  } cases[] = {
      {"/SUSPENDED", true},
      {"/APPDELAY 5 suspend", true},
      {"/APPDELAY /SUSPENDED", false},  // the missing number takes the next text, never read as a switch
      {"/OPEN", true},  // the main window suspends checking while it is open
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    RemoveFile(app.File("Sievra.log"));
    const DWORD pid = app.StartRunning(c.Args);
    HWND w = app.Window(pid);
    ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000));
    Pump(300);
    EXPECT_EQ(LastTip(w) == kSuspended, c.Suspended) << LastTip(w);
    app.Kill(pid);
  }
}

TEST_F(TrayDriver, RequestsThatOpenTheMainWindowLeaveOneCopyAnswering) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  for (const char* args : {"", "/OPEN", "OPEN", "SETTINGS", "/ONCE"}) SecondCopy(args);
  for (WPARAM code : {0, 4, 3, 16}) PostMessageA(w, kInvoke, code, 0);
  DWORD_PTR r = 0;
  EXPECT_TRUE(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r));
  EXPECT_EQ(CountAppWindows(), 1);
  EXPECT_TRUE(app.Running(pid));
  EXPECT_FALSE(app.Box(pid));
}

TEST_F(TrayDriver, TwoCopiesStartedAtOnceLeaveExactlyOne) {
  const DWORD a = app.Start(), b = app.Start();
  ASSERT_TRUE(PumpUntil([&] { return !app.Running(a) || !app.Running(b); }, 15000));
  ASSERT_TRUE(app.WaitForLog("[Init: Done]", 20000));
  Pump(500);
  EXPECT_NE(app.Running(a), app.Running(b));
  EXPECT_EQ(CountAppWindows(), 1);
  const DWORD runner = app.Running(a) ? a : b;
  EXPECT_TRUE(app.Window(runner));
}

TEST_F(TrayDriver, ARestartedShellGetsTheIconAgain) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000));
  tray.Clear();
  PostMessageA(HWND_BROADCAST, kTaskbarCreated, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000));
  EXPECT_EQ(tray.Of(w).front().Code, static_cast<DWORD>(NIM_ADD));
  EXPECT_TRUE(app.Running(pid));
}

TEST_F(TrayDriver, TheEndOfTheSessionSavesTheSettingsBeforeTheSendReturns) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  DeleteSettingsValue("IconMode");
  std::string v;
  ASSERT_FALSE(ReadSettingsValue("IconMode", v));
  DWORD_PTR r = 0;
  ASSERT_TRUE(SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 10000, &r));
  EXPECT_EQ(r, static_cast<DWORD_PTR>(TRUE));
  ASSERT_TRUE(SendMessageTimeoutA(w, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 10000, &r));
  EXPECT_TRUE(ReadSettingsValue("IconMode", v)) << "not saved when the send returned";
  // Wine does not end the process: the driver does, as the system would.
  EXPECT_TRUE(app.Running(pid));
  app.Kill(pid);
}

TEST_F(TrayDriver, AFailedStartUpSaysWhyAndEndsWithoutAnIcon) {
  // "Branding.dat" missing, of binary garbage, or without its address.
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 256);
  const std::string noAddress = "INFO=Tarvane\r\nURL\r\n=x\r\n";
  const std::string* contents[] = {nullptr, &garbage, &noAddress};
  for (const std::string* content : contents) {
    SCOPED_TRACE(content ? content->substr(0, 12) : "missing");
    RemoveFile(app.File("Branding.dat"));
    if (content) {
      FILE* f = std::fopen(app.File("Branding.dat").c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(content->data(), 1, content->size(), f);
      std::fclose(f);
    }
    SaveLoggingSettings(app.Folder());
    tray.Clear();
    std::string before;
    ASSERT_TRUE(ReadSettingsValue("IconMode", before));
    const DWORD pid = app.Start();
    HWND box = app.WaitForBox(pid, 20000);
    ASSERT_TRUE(box);
    const std::string text = TSievra::BoxText(box);
    EXPECT_NE(text.find("An error occurred during startup: Unable to retrieve version settings."), std::string::npos)
        << text;
    EXPECT_NE(text.find("The program will terminate."), std::string::npos) << text;
    DeleteSettingsValue("IconMode");
    TSievra::CloseBox(box);
    DWORD code = 99;
    ASSERT_TRUE(app.WaitForExit(pid, 10000, &code));
    HWND none = nullptr;
    for (const auto& rec : tray.Records()) none = rec.Owner;
    EXPECT_FALSE(none) << "an icon was shown";
    // Nothing was made, so nothing is saved over what the key holds.
    std::string v;
    EXPECT_FALSE(ReadSettingsValue("IconMode", v));
  }
}

TEST_F(TrayDriver, TheAboutBoxFromTheTraySitsInTheCornerBesideTheTaskbar) {
  const DWORD pid = app.StartRunning();
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The shell's answer for the bar's edge leaves out the registered bar.
  const int t = TTrayHost::Thickness;
  struct Case {
    UINT Edge;
    int Right, Bottom;  // the box's right and bottom edge; -1: its left or top at 0
    int Left, Top;      // checked where Right or Bottom is -1
  } cases[] = {
      {ABE_BOTTOM, sw, sh - t, 0, 0},
      {ABE_RIGHT, sw - t, sh, 0, 0},
      {ABE_TOP, sw, -1, 0, t},
      {ABE_LEFT, -1, sh, t, 0},
  };
  for (const Case& c : cases) {
    tray.SetEdge(c.Edge);
    Pump(200);
    ASSERT_TRUE(app.PickTrayMenu(pid, 'a')) << c.Edge;
    HWND box = app.WaitForBox(pid, 5000);
    ASSERT_TRUE(box) << c.Edge;
    RECT r;
    GetWindowRect(box, &r);
    if (c.Right >= 0) EXPECT_EQ(r.right, c.Right) << "edge " << c.Edge;
    else EXPECT_EQ(r.left, c.Left) << "edge " << c.Edge;
    if (c.Bottom >= 0) EXPECT_EQ(r.bottom, c.Bottom) << "edge " << c.Edge;
    else EXPECT_EQ(r.top, c.Top) << "edge " << c.Edge;
    TSievra::CloseBox(box);
    ASSERT_TRUE(PumpUntil([&] { return !app.Box(pid); }, 5000));
  }
  // A taskbar that is hidden tells nothing: the work area's bottom-right.
  ShowWindow(tray.Handle(), SW_HIDE);
  tray.SetEdge(ABE_TOP);
  ShowWindow(tray.Handle(), SW_HIDE);
  ASSERT_TRUE(app.PickTrayMenu(pid, 'a'));
  HWND box = app.WaitForBox(pid, 5000);
  ASSERT_TRUE(box);
  RECT r, work;
  GetWindowRect(box, &r);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  TSievra::CloseBox(box);
}

}  // namespace

namespace {

BOOL CALLBACK CountMainWindows(HWND h, LPARAM lp) {
  char cls[32] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpA(cls, "TMainWindow") == 0 && IsWindowVisible(h)) ++*reinterpret_cast<int*>(lp);
  return TRUE;
}

// The tray road to the main window: the menu's Open and the "/OPEN" switch,
// a second copy's request while it is open, and the close that resumes
// checking and gives the tray its icon back.
TEST_F(TrayDriver, TheMainWindowOpensFromTheTrayAndItsCloseResumesChecking) {
  const DWORD pid = app.StartRunning();
  HWND w = app.Window(pid);
  ASSERT_TRUE(PumpUntil([&] { return !tray.Of(w).empty(); }, 5000));
  ASSERT_FALSE(app.MainWindow(pid));
  ASSERT_TRUE(app.PickTrayMenu(pid, 'O'));
  HWND main = app.WaitForMainWindow(pid, 10000);
  ASSERT_TRUE(main);
  char title[64] = {};
  GetWindowTextA(main, title, sizeof title);
  EXPECT_STREQ("Tarvane Sievra", title);
  EXPECT_TRUE(TSievra::ChildWithText(main, "    Killed Mail")) << "the Killed page is shown";
  EXPECT_TRUE(WaitForTip(w, kSuspended)) << "the open window suspends checking";
  // Its keys: Alt+M shows the Inbox page, Alt+K the Killed page again.
  auto shown = [&](const char* Caption) {
    HWND c = TSievra::ChildWithText(main, Caption);
    return c && IsWindowVisible(c);
  };
  PostMessageA(main, WM_SYSKEYDOWN, 'M', 1 << 29);
  EXPECT_TRUE(PumpUntil([&] { return shown("    Live Mail"); }, 5000));
  EXPECT_FALSE(shown("    Killed Mail"));
  PostMessageA(main, WM_SYSKEYDOWN, 'K', 1 << 29);
  EXPECT_TRUE(PumpUntil([&] { return shown("    Killed Mail"); }, 5000));
  // While it is open Exit is greyed: the pick closes the menu, nothing ends.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'x'));
  Pump(300);
  EXPECT_TRUE(app.Running(pid));
  // A second copy's request raises the open window; no second one opens.
  SecondCopy("/OPEN");
  Pump(300);
  int mains = 0;
  EnumWindows(&CountMainWindows, reinterpret_cast<LPARAM>(&mains));
  EXPECT_EQ(1, mains);
  PostMessageA(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !app.MainWindow(pid); }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return LastTip(w) != kSuspended; }, 5000)) << "checking resumes: " << LastTip(w);
  // Exit works again.
  ASSERT_TRUE(app.PickTrayMenu(pid, 'x'));
  ASSERT_TRUE(app.WaitForExit(pid, 10000));
  EXPECT_NE(app.Log().find("Main window opened"), std::string::npos);
}

TEST_F(TrayDriver, TheOpenSwitchAndTheFirstRunOpenTheMainWindow) {
  {
    const DWORD pid = app.StartRunning("/OPEN");
    EXPECT_TRUE(app.WaitForMainWindow(pid, 10000)) << "/OPEN";
    app.Kill(pid);
  }
  // With no account at all the first run starts with the getting-started
  // wizard and ends in the main window, the wizard cancelled too.
  TSievra fresh;
  SaveLoggingSettings(fresh.Folder());
  const DWORD pid = fresh.Start();
  HWND wizard = fresh.WaitForForm(pid, "TEmailAddrBookDlg", 20000);
  ASSERT_TRUE(wizard) << fresh.Log();
  PostMessageA(wizard, WM_CLOSE, 0, 0);
  EXPECT_TRUE(fresh.WaitForMainWindow(pid, 10000)) << "first run";
  fresh.Kill(pid);
}

}  // namespace
