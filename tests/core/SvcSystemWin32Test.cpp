// The Win32 system routines under Wine: versions, folders, the environment,
// connection state (scripted), process enumeration both ways, the network
// tool (a stand-in "Spade.exe"), the clipboard and the crash report.
#include <windows.h>

#include <shlobj.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <regex>

#include "core/Globals.h"
#include "core/GlobalsWin32.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace sievra;

static_assert(0xC0000005 == EXCEPTION_ACCESS_VIOLATION && 0xC00000FD == EXCEPTION_STACK_OVERFLOW &&
              0xC0000094 == EXCEPTION_INT_DIVIDE_BY_ZERO && 0xC0000096 == EXCEPTION_PRIV_INSTRUCTION);

namespace {

// Only the file name part is kept, because the process lookups below match executables by name,
// not by full path.
std::string OwnExeName() { return ExtractFileName(ProgramFileName()); }

// Waits (handling messages) until done() or the time is up.
template <class F>
bool WaitUntil(F done, unsigned ms = 10000) {
  // Ties the literal codes used by the portable exception-name test to the SDK constants, so a
  // mismatch stops the build instead of passing with wrong numbers.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    // Messages are pumped while polling so that work depending on them, such as window activation,
    // can progress; false on timeout lets the caller's ASSERT report it.
    PumpAndSleep(20);
  }
  return true;
}

}  // namespace

// ---- versions ----

TEST(SvcSystemWin32, OperatingSystemFlagsFollowThePlatformAndVersion) {
  // Each case fakes a platform id and version and lists the expected flags; Version packs major *
  // 256 + minor, e.g. 5.1 gives 0x501 and 4.10 gives 0x40A.
  struct Case { unsigned platform, major, minor; bool nt, w2000, xp; int version; };
  const Case cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, true, true, false, 0x500},
      {VER_PLATFORM_WIN32_NT, 5, 1, true, false, true, 0x501},
      {VER_PLATFORM_WIN32_NT, 5, 2, true, false, false, 0x502},
      {VER_PLATFORM_WIN32_NT, 4, 0, true, false, false, 0x400},
      {VER_PLATFORM_WIN32_NT, 6, 1, true, false, false, 0x601},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, false, false, 0x40A},
      {VER_PLATFORM_WIN32_WINDOWS, 5, 1, false, false, false, 0x501},  // not NT: never "XP"
  };
  for (const auto& c : cases) {
    SetOSVersion(c.platform, c.major, c.minor);
    EXPECT_EQ(IsWinNT(), c.nt) << c.major << "." << c.minor;
    EXPECT_EQ(IsWin2000(), c.w2000) << c.major << "." << c.minor;
    EXPECT_EQ(IsWinXP(), c.xp) << c.major << "." << c.minor;
    EXPECT_EQ(OSVersion().Version, c.version);
  }
  // Goes back to detection from the real system, checked against GetVersionExA directly, so later
  // tests are not left with a faked version.
  ResetOSVersion();
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  ASSERT_TRUE(GetVersionExA(&vi));
  EXPECT_EQ(OSVersion().Version, static_cast<int>(vi.dwMajorVersion * 256 + vi.dwMinorVersion));
  EXPECT_EQ(IsWinNT(), vi.dwPlatformId == VER_PLATFORM_WIN32_NT);
}

TEST(SvcSystemWin32, ProgramVersionComesFromTheVersionResource) {
  // This test program carries the product's version resource.
  std::string rc;
  // The expected numbers are read from the resource script in the source tree instead of being
  // written into the test, so a version bump needs no test change.
  ASSERT_TRUE(ReadFileBytes(JoinPath(test::SourceFolder(), "app\\Sievra.rc"), rc));
  std::smatch m;
  // Captures the four comma-separated numbers of the FILEVERSION line.
  ASSERT_TRUE(std::regex_search(rc, m, std::regex(R"(FILEVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")));
  // By default only major.minor is returned; passing false gives all four parts.
  EXPECT_EQ(GetProgramVersion(), m[1].str() + "." + m[2].str());
  EXPECT_EQ(GetProgramVersion(false), m[1].str() + "." + m[2].str() + "." + m[3].str() + "." + m[4].str());
  // A plain text file carries no version resource, so the text is empty rather than an error.
  EXPECT_EQ(FileVersionText(JoinPath(test::SourceFolder(), "app\\Sievra.rc"), true), "");  // no resource

  InitStartupGlobals();
  EXPECT_EQ(ProgramVersion(), m[1].str() + "." + m[2].str());
  EXPECT_EQ(ProgramFolder(), ExtractFilePath(ProgramFileName()));
  EXPECT_EQ(ProgramFolder().back(), '\\');
  // Here the data folder is the program folder, and the sub-folders hang off it, each with a
  // trailing backslash.
  EXPECT_EQ(DataFolder(), ProgramFolder());
  EXPECT_EQ(AccountsFolder(), ProgramFolder() + "Accounts\\");
  EXPECT_EQ(UpdatesFolder(), ProgramFolder() + "Updates\\");
}

// ---- folders, names, environment ----

TEST(SvcSystemWin32, FoldersAndComputerName) {
  test::TempFolder tmp;
  // The working directory is captured so the comparison below can show that FolderExists leaves it
  // as it found it.
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  EXPECT_TRUE(FolderExists(tmp.Path()));
  EXPECT_FALSE(FolderExists(tmp / "missing"));
  ASSERT_TRUE(WriteFileBytes(tmp / "file.txt", "x"));
  EXPECT_FALSE(FolderExists(tmp / "file.txt"));
  EXPECT_FALSE(FolderExists(""));
  char after[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, after);
  EXPECT_STREQ(before, after);  // restored

  std::string windows = GetSpecialFolderPath(CSIDL_WINDOWS);
  EXPECT_FALSE(windows.empty());
  EXPECT_TRUE(FolderExists(windows));
  EXPECT_FALSE(GetSpecialFolderPath(CSIDL_APPDATA).empty());
  EXPECT_EQ(GetSpecialFolderPath(0x7777), "");

  std::string name = LocalComputerName();
  EXPECT_FALSE(name.empty());
  // The variable may be unset in the test environment; when present, the names are compared
  // ignoring case.
  if (const char* env = getenv("COMPUTERNAME")) {
    EXPECT_TRUE(SameText(name, env));
  }
}

TEST(SvcSystemWin32, ExpandEnvironmentTextIsNeverCutShort) {
  // Lengths 1021 to 1024 give results of 1023 to 1026 bytes, straddling 1024; 5000 and 30000 go
  // far beyond it.
  for (size_t len : {0u, 10u, 1021u, 1022u, 1023u, 1024u, 5000u, 30000u}) {
    std::string value(len, 'v');
    ASSERT_TRUE(SetEnvironmentVariableA("SIEVRA_TEST_VALUE", value.c_str()));
    // With the brackets the result is len + 2 bytes long.
    EXPECT_EQ(ExpandEnvironmentText("<%SIEVRA_TEST_VALUE%>"), "<" + value + ">") << len;
  }
  // Passing null deletes the variable, so the next line sees it unset.
  SetEnvironmentVariableA("SIEVRA_TEST_VALUE", nullptr);
  // An unset variable is left in the text as written, percent signs included.
  EXPECT_EQ(ExpandEnvironmentText("%SIEVRA_TEST_UNSET%\\x"), "%SIEVRA_TEST_UNSET%\\x");
  EXPECT_EQ(ExpandEnvironmentText(""), "");
  EXPECT_EQ(ExpandEnvironmentText("plain"), "plain");
}

TEST(SvcSystemWin32, SysErrorMessageHasNoLineBreak) {
  std::string s = SysErrorMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(s.empty());
  // System message texts usually end in a CR LF pair; the result must contain no line break
  // anywhere.
  EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos);
}

// ---- connection state ----

namespace {
uint32_t g_flags = 0;
bool g_connected = false;
// Has the shape of the system connection query: fills the flags and returns whether a connection
// is up, both taken from the two globals above.
bool ScriptedState(uint32_t* flags) {
  *flags = g_flags;
  return g_connected;
}
}  // namespace

// The cases show the modem answer following only the MODEM flag, even when offline, while the
// internet answer follows only the returned state.
TEST(SvcSystemWin32, ConnectionStateAndModem) {
  struct Case { bool connected; uint32_t flags; bool internet, modem; };
  const Case cases[] = {
      {true, INTERNET_CONNECTION_LAN, true, false},
      {true, INTERNET_CONNECTION_MODEM, true, true},
      {true, INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_LAN, true, false},
      {false, INTERNET_CONNECTION_MODEM, false, true},  // a dial-up set-up, offline now
      {false, INTERNET_CONNECTION_OFFLINE, false, false},
      {false, 0, false, false},
  };
  // The probe replaces the system query until it is reset to null below.
  SetConnectedStateProbe(&ScriptedState);
  for (const auto& c : cases) {
    g_connected = c.connected;
    g_flags = c.flags;
    EXPECT_EQ(IsInternetConnected(), c.internet) << c.flags;
    EXPECT_EQ(IsModemConnection(), c.modem) << c.flags;
  }
  SetConnectedStateProbe(nullptr);
  // The system's own answer under Wine: only that it answers.
  (void)IsInternetConnected();
  (void)IsModemConnection();
}

// ---- processes ----

class Processes : public ::testing::Test {
protected:
  // Rebinding and resetting here, not in the test body, keeps a failed assertion from leaving
  // later tests with a missing library or a faked version.
  void TearDown() override {
    BindProcessLibraries();
    ResetOSVersion();
  }
};

TEST_F(Processes, OwnProgramCountsOnceBothWays) {
  const std::string own = OwnExeName();
  const std::vector<uint32_t> self{GetCurrentProcessId()};
  // Both enumeration ways find exactly this process, and the name match ignores case.
  EXPECT_EQ(ProcessIdsByProcessStatus(own), self);
  EXPECT_EQ(ProcessIdsByToolHelp(own), self);
  EXPECT_EQ(ProcessIdsByToolHelp(LowerCase(own)), self);
  EXPECT_EQ(ProcessIdsByProcessStatus(UpperCase(own)), self);
  EXPECT_EQ(CountRunningProcesses(own), 1);
  EXPECT_TRUE(IsProgramRunning(own));
  EXPECT_FALSE(IsProgramRunning("NoSuchProgram.exe"));
  EXPECT_EQ(CountRunningProcesses(""), 0);
}

TEST_F(Processes, TheVersionChoosesTheWay) {
  const std::string own = OwnExeName();
  struct Case { unsigned platform, major, minor; bool processStatus; };
  // NT 4.0, 5.2 and 6.1 take the process-status way; 5.0, 5.1 and the non-NT platform take tool
  // help.
  const Case cases[] = {
      {VER_PLATFORM_WIN32_NT, 6, 1, true},       {VER_PLATFORM_WIN32_NT, 4, 0, true},
      {VER_PLATFORM_WIN32_NT, 5, 2, true},       {VER_PLATFORM_WIN32_NT, 5, 0, false},
      {VER_PLATFORM_WIN32_NT, 5, 1, false},      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, false},
  };
  for (const auto& c : cases) {
    SetOSVersion(c.platform, c.major, c.minor);
    // Without the library of the chosen way nothing is found; without the
    // other one, the count is unaffected.
    UnbindProcessLibraries(true, false);
    EXPECT_EQ(CountRunningProcesses(own), c.processStatus ? 0 : 1) << c.major << "." << c.minor;
    // Rebinding before the other unbind keeps only one library missing at a time.
    BindProcessLibraries();
    UnbindProcessLibraries(false, true);
    EXPECT_EQ(CountRunningProcesses(own), c.processStatus ? 1 : 0) << c.major << "." << c.minor;
    BindProcessLibraries();
    EXPECT_EQ(CountRunningProcesses(own), 1);
  }
}

// ---- the crash report ----

TEST(SvcSystemWin32, ExceptionChainReportListsEveryLevel) {
  EXPECT_EQ(ExceptionChainReport(), "");  // no exception being handled
  std::string report;
  try {
    try {
      throw EOSError(ERROR_FILE_NOT_FOUND, "Cannot open Filters.dat");
    } catch (...) {
      // throw_with_nested makes the outer exception carry the inner one, which is how the report
      // reaches level 1.
      std::throw_with_nested(Exception("Loading the filters failed"));
    }
  } catch (...) {
    report = ExceptionChainReport();
  }
  // Each level gives its number, message and code name separated by CR; C++ exceptions show
  // CppExceptionCode in hex, and EOSError adds the system text of its error code.
  EXPECT_EQ(report, "Level 0\rLoading the filters failed\rE06D7363\r"
                    "Level 1\rCannot open Filters.dat\rE06D7363\r" +
                        SysErrorMessage(ERROR_FILE_NOT_FOUND) + "\r");
  try {
    // EExternal carries an OS exception code, so the report shows its symbolic name instead of hex
    // digits.
    throw EExternal(EXCEPTION_ACCESS_VIOLATION, "Access violation at address 00000000");
  } catch (...) {
    report = ExceptionChainReport();
  }
  EXPECT_EQ(report, "Level 0\rAccess violation at address 00000000\rEXCEPTION_ACCESS_VIOLATION\r");
  try {
    throw 42;
  } catch (...) {
    report = ExceptionChainReport();
  }
  // A thrown value that is not an Exception still gets a level, with an empty message.
  EXPECT_EQ(report, "Level 0\r\rE06D7363\r");
}

// ---- the network tool and the clipboard ----

class NetworkTool : public ::testing::Test {
protected:
  test::TempFolder tmp;
  std::string savedFolder;

  void SetUp() override {
    savedFolder = ProgramFolder();
    // A copy already running would add to every count these tests check.
    ASSERT_EQ(CountRunningProcesses("Spade.exe"), 0) << "a Spade.exe is already running";
    std::string built = ExtractFilePath(ProgramFileName()) + "..\\standins\\Spade.exe";
    // The built program is copied into the temporary folder, and the program folder is pointed
    // there so the path file each test writes is the one read.
    ASSERT_TRUE(CopyFileA(built.c_str(), (tmp / "Spade.exe").c_str(), FALSE)) << built;
    SetProgramFolder(tmp.Path());
  }

  void TearDown() override {
    // Every copy is killed and waited on, so its executable is no longer in use when the temporary
    // folder is removed.
    for (uint32_t pid : RunningProcessIds("Spade.exe")) {
      HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
      if (!h) continue;
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
    SetProgramFolder(savedFolder);
  }

  // The copied program adds a line to this file each time it starts, so counting newlines counts
  // starts; a missing file means none.
  int Starts() {
    std::string s;
    if (!ReadFileBytes(tmp / "Spade.started", s)) return 0;
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }
};

TEST_F(NetworkTool, StartsTheToolThenRaisesIt) {
  // Only the first line of the path file names the program; the rest is ignored.
  ASSERT_TRUE(WriteFileBytes(tmp / "SamSpadePath.txt", tmp / "Spade.exe" + "\r\nsecond line ignored\r\n"));
  // With an empty body the clipboard holds the header alone.
  PassTextToNetworkTool("Received: from spammer.example", "");
  EXPECT_EQ(GetClipboardText(), "Received: from spammer.example");
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1 && IsProgramRunning("Spade.exe"); }));

  // Running: not started again, brought to the front.
  HWND tool = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (tool = FindWindowA("SpadeStandin", nullptr)) != nullptr; }));
  // Another window is brought to the front first, so that raising the running tool can be seen.
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  PassTextToNetworkTool("Subject: cheap", "Body text");
  // Header and body are joined by a single CR.
  EXPECT_EQ(GetClipboardText(), "Subject: cheap\rBody text");
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == tool; }, 3000));
  // Pumps for a while so that a wrongly started second copy would have time to record its start.
  WaitMilliseconds(300);
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(CountRunningProcesses("Spade.exe"), 1);
  DestroyWindow(other);
}

TEST_F(NetworkTool, CountsEveryRunningCopy) {
  for (int i = 0; i < 2; ++i) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string cmd = "\"" + tmp / "Spade.exe" + "\"";
    // The copies are started directly and their handles closed at once; TearDown finds them again
    // by name.
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 2; }));
  EXPECT_EQ(ProcessIdsByProcessStatus("spade.exe").size(), 2u);
  EXPECT_EQ(ProcessIdsByToolHelp("SPADE.EXE").size(), 2u);
  EXPECT_EQ(CountRunningProcesses("Spade.exe"), 2);
}

TEST_F(NetworkTool, AFailedStartStillFillsTheClipboard) {
  struct Case { const char* name; std::string content; bool write; };
  const Case cases[] = {
      {"no path file", "", false},
      {"empty path file", "", true},
      {"missing program", tmp / "NotThere.exe" + "\r\n", true},
  };
  for (const auto& c : cases) {
    // Removed before each case so the first case really has no path file.
    RemoveFile(tmp / "SamSpadePath.txt");
    if (c.write) {
      ASSERT_TRUE(WriteFileBytes(tmp / "SamSpadePath.txt", c.content));
    }
    PassTextToNetworkTool(std::string("Header of ") + c.name, "x");
    // However the start failed, the text is still on the clipboard.
    EXPECT_EQ(GetClipboardText(), std::string("Header of ") + c.name + "\rx") << c.name;
  }
  WaitMilliseconds(300);
  EXPECT_EQ(Starts(), 0);
  EXPECT_FALSE(IsProgramRunning("Spade.exe"));
}

TEST(SvcSystemWin32, ClipboardRoundTrip) {
  // Covers a bare CR, mixed line ends, the empty string and a text larger than 64 KiB.
  for (std::string s : {std::string("one line"), std::string("a\rb\r\nc"), std::string(), std::string(70000, 'q')}) {
    ASSERT_TRUE(SetClipboardText(s));
    EXPECT_EQ(GetClipboardText(), s);
  }
}
