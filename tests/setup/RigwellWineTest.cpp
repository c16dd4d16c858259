// Rigwell.dll driven by the stand-in installer host, as a process, against
// the real registry and files. The harness keeps to its own test folder,
// saves and restores every key and record it touches, and leaves canaries
// in the host's current folder and at the drive root that must survive.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "setup/Setup.h"
#include "setup/SvcRegistry.h"
#include "tests/setup/RegistryLink.h"
#include "tests/setup/RegistryTreeSupport.h"
#include "tests/setup/RigwellHostRun.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::BuildFolder;
using test::Content;
using test::Dword;
using test::HasLine;
using test::KeyPresent;
using test::Put;
using test::PutValue;
using test::ReadTree;
using test::RunRigwellHost;
using test::Sz;
using test::Tree;

constexpr auto LM = TRootKey::LocalMachine;
constexpr auto CU = TRootKey::CurrentUser;
const std::string kOldKey = OldProgramKey;
const std::string kNewKey = ProgramKey;
const std::string kBackup = "Software\\Tarvane\\SievraTests\\RigwellBackup";
const std::string kSession = "System\\CurrentControlSet\\Control\\Session Manager";
const std::string kAppDefaults = "Software\\Wine\\AppDefaults\\RigwellHost.exe";

// The registry places the harness touches: saved before, restored after.
struct SavedKey {
  TRootKey root;
  std::string path, backup;
  bool existed = false;
};

class RigwellHost : public ::testing::Test {
protected:
  test::TempFolder temp;
  std::string root, newDir, oldDir, cwd, logFile, driveCanary;
  std::vector<SavedKey> saved;
  std::string pending;  // PendingFileRenameOperations before
  bool pendingExisted = false;
  std::string wininit, wininitBefore;
  bool wininitExisted = false;
  TRegistryStore& reg = Win32Registry();

  void SetUp() override {
    root = temp.Path();
    newDir = root + "Program Files\\Sievra\\";
    oldDir = root + "Old Sievra\\";
    cwd = root + "cwd\\";
    ForceDirectories(newDir);
    Put(cwd + "Accounts\\canary.txt", "current-folder canary");
    Put(cwd + "Filters.dat", "current-folder filters");
    char tmp[MAX_PATH + 1];
    GetTempPathA(sizeof tmp, tmp);
    logFile = IncludeTrailingPathDelimiter(tmp) + "Rigwell.log";
    RemoveFile(logFile);
    driveCanary = "C:\\Accounts\\rigwell-canary.txt";
    Put(driveCanary, "drive-root canary");
    saved.clear();
    int i = 0;
    for (auto [r, p] : {std::pair{LM, kOldKey}, {CU, kOldKey}, {CU, kNewKey}, {CU, kAppDefaults}}) {
      SavedKey s{r, p, kBackup + "\\" + std::to_string(i++)};
      DeleteKeyTree(reg, CU, s.backup);
      s.existed = KeyPresent(reg, r, p);
      if (s.existed) {
        ASSERT_TRUE(CopyKeyTree(reg, r, p, CU, s.backup)) << p;
      }
      DeleteKeyTree(reg, r, p);
      saved.push_back(s);
    }
    auto session = reg.OpenRoot(LM)->Open(kSession, false, true);
    uint32_t type = 0;
    pendingExisted = session && session->QueryValue("PendingFileRenameOperations", type, &pending);
    char win[MAX_PATH + 1];
    GetWindowsDirectoryA(win, sizeof win);
    wininit = IncludeTrailingPathDelimiter(win) + "WININIT.INI";
    wininitExisted = ReadFileBytes(wininit, wininitBefore);
  }

  void TearDown() override {
    for (const auto& s : saved) {
      DeleteKeyTree(reg, s.root, s.path);
      if (s.existed) {
        EXPECT_TRUE(CopyKeyTree(reg, CU, s.backup, s.root, s.path)) << s.path;
      }
      DeleteKeyTree(reg, CU, s.backup);
    }
    if (auto session = reg.OpenRoot(LM)->Open(kSession, false, false)) {
      if (pendingExisted)
        session->SetValue("PendingFileRenameOperations", rvMultiString, pending);
      else
        session->DeleteValue("PendingFileRenameOperations");
    }
    if (wininitExisted) WriteFileBytes(wininit, wininitBefore);
    else RemoveFile(wininit);
    EXPECT_EQ(Content(driveCanary), "drive-root canary");
    EXPECT_EQ(Content(cwd + "Accounts\\canary.txt"), "current-folder canary");
    RemoveFile(driveCanary);
    RemoveEmptyDirectory("C:\\Accounts");
  }

  std::vector<std::string> Run(const std::string& answer, const std::vector<std::string>& steps) {
    return RunRigwellHost(root, cwd, answer, newDir, steps);
  }

  // The mail-program stand-in as an uninstaller at Program.
  void PutUninstaller(const std::string& program) {
    ForceDirectories(ExtractFilePath(program));
    ASSERT_TRUE(CopyFileA((BuildFolder() + "tests\\standins\\mailprog.exe").c_str(), program.c_str(), FALSE))
        << program;
  }

  void SeedOld() {
    PutValue(reg, LM, kOldKey, "Owner", rvString, Sz("user"));
    PutValue(reg, LM, kOldKey + "\\Version", "Version", rvString, Sz("2.1"));
    PutValue(reg, LM, kOldKey + "\\Settings", "MainFolder", rvString, Sz(oldDir));
    std::string acct = kOldKey + "\\Accounts\\0000000001";
    PutValue(reg, LM, acct, "Description", rvString, Sz("Home"));
    PutValue(reg, LM, acct, "Type", rvInteger, Dword(1));
    PutValue(reg, LM, acct, "Password", rvBinary, std::string(24, '\x7f'));
    PutValue(reg, LM, acct, "Sound", rvExpandString, Sz("%WINDIR%\\Media\\ding.wav"));
    PutValue(reg, LM, acct + "\\OnSpam", "Sound", rvString, Sz(oldDir + "Sounds\\Spam 1.wav"));
    PutValue(reg, LM, kOldKey + "\\Extra", "Kept", rvString, Sz("k"));
    Put(oldDir + "Filters.dat", "user filters");
    Put(oldDir + "Friends.dat", "user friends");
    Put(oldDir + "Updates\\Updates.log", "update history");
    Put(oldDir + "Complaints\\Recent.lst", "recent complaints");
    Put(oldDir + "Complaints\\Abuse.txt", "user template");
    Put(oldDir + "Sounds\\Spam 1.wav", "spam sound");
    Put(oldDir + "Countries.dat", "user countries");
    std::string a = oldDir + "Accounts\\0000000001\\";
    Put(a + "Inbox\\0000000001.hdr", "inbox header");
    Put(a + "Inbox\\0000000001.txt", "inbox text");
    Put(a + "Killed\\0000000002.hdr", "From: spam\r\n");
    Put(a + "Killed\\0000000002.txt", "spam text");
    Put(a + "Killed\\0000000003.hdr", "From: mapi\r\nX-Sievra-Attachment: " + a + "Killed\\0000000003.msg\r\n");
    Put(a + "Killed\\0000000003.txt", "mapi text");
    Put(a + "Killed\\0000000003.msg", "saved MAPI message");
    Put(oldDir + "Accounts\\.x\\keep", "dot entry");
    PutUninstaller(oldDir + "SETUP\\SETUP.EXE");
  }

  // The log of command lines of the uninstaller stand-in at Program (the
  // old folder's by default), after waiting for it.
  std::string UninstallerLog(bool expectLine, const std::string& program = {}) {
    std::string path = (program.empty() ? oldDir + "SETUP\\SETUP.EXE" : program) + ".log";
    // The stand-in makes its log before it writes the line: an empty log is
    // one still being written.
    auto text = [&] { return FileExists(path) ? Content(path) : std::string(); };
    for (int i = 0; i < (expectLine ? 500 : 50) && text().empty(); ++i) Sleep(20);
    return text();
  }
};

TEST_F(RigwellHost, InstallResolvesByNameAndOrdinalAndFinishesTheDataFiles) {
  Put(newDir + "Filters.da_", "delivered filters");
  Put(newDir + "Countries.da_", "delivered countries");
  Put(newDir + "Countries.dat", "kept countries");
  auto lines = Run("folder", {"1", "8"});
  EXPECT_TRUE(HasLine(lines, "resolve name=1 ordinal=1 same=1"));
  EXPECT_TRUE(HasLine(lines, "expand op=6 same=1 size=301 a=0 b=0 in=%InstallDir%"));
  EXPECT_TRUE(HasLine(lines, "code 1 = -1"));
  EXPECT_TRUE(HasLine(lines, "code 8 = -1"));
  EXPECT_EQ(Content(newDir + "Filters.dat"), "delivered filters");
  EXPECT_EQ(Content(newDir + "Countries.dat"), "kept countries");
  EXPECT_FALSE(FileExists(newDir + "Filters.da_"));
  EXPECT_FALSE(FileExists(newDir + "Countries.da_"));
}

TEST_F(RigwellHost, CodesWithoutAUsableFolderDoNothing) {
  struct Case {
    const char* answer;
    std::vector<std::string> steps;
    std::string folder;  // the host's folder and "Install Dir"; the new folder when empty
    const char* logged = "Setup: ";
  };
  const Case cases[] = {
      {"folder", {"8", "11", "12"}, ""},  // each code before 1
      {"folder", {"nil1", "8", "11", "12"}, ""},
      {"folder", {"1", "reload", "8", "11", "12"}, ""},  // the reload forgets the function
      {"empty", {"1", "8", "11", "12"}, ""},
      {"relative", {"1", "8", "11", "12"}, ""},
      {"unchanged", {"1", "8", "11", "12"}, ""},
      {"long", {"1", "8", "11", "12"}, ""},
      {"folder", {"1", "11"}, "C:\\", "is a drive root; nothing removed"},
  };
  for (const auto& c : cases) {
    std::string folder = c.folder.empty() ? newDir : c.folder;
    Put(newDir + "Filters.da_", "delivered");
    Put(newDir + "Accounts\\keep.txt", "k");
    PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(folder));
    RemoveFile(logFile);
    auto lines = RunRigwellHost(root, cwd, c.answer, folder, c.steps);
    for (const auto& s : c.steps)
      if (s != "reload") {
        EXPECT_TRUE(HasLine(lines, "code " + s + " = -1")) << c.answer << " " << s;
      }
    EXPECT_EQ(Content(newDir + "Filters.da_"), "delivered") << c.answer;
    EXPECT_EQ(Content(newDir + "Accounts\\keep.txt"), "k") << c.answer;
    EXPECT_EQ(Content(driveCanary), "drive-root canary") << c.answer;
    EXPECT_TRUE(KeyPresent(reg, CU, kNewKey)) << c.answer;
    for (const auto& l : lines) EXPECT_EQ(l.rfind("box", 0), std::string::npos) << c.answer << " " << l;
    EXPECT_NE(Content(logFile).find(c.logged), std::string::npos) << c.answer << " " << folder;
  }
}

TEST_F(RigwellHost, UnknownCodeReturnsMinusThree) {
  auto lines = Run("folder", {"1", "2", "4", "99"});
  EXPECT_TRUE(HasLine(lines, "code 2 = -3"));
  EXPECT_TRUE(HasLine(lines, "code 4 = -3"));
  EXPECT_TRUE(HasLine(lines, "code 99 = -3"));
}

TEST_F(RigwellHost, UpgradeCarriesTheOlderInstallationOver) {
  SeedOld();
  Tree old;
  ASSERT_TRUE(ReadTree(reg, LM, kOldKey, old));
  Put(newDir + "Filters.da_", "delivered filters");
  Put(newDir + "Countries.da_", "delivered countries");
  auto lines = Run("folder", {"1", "12", "8"});
  EXPECT_TRUE(HasLine(lines, "code 12 = -1"));
  Tree now;
  ASSERT_TRUE(ReadTree(reg, CU, kNewKey, now));
  old.Keys["SETTINGS"].Values["INSTALL DIR"] = {rvString, Sz(newDir)};
  old.Keys["ACCOUNTS"].Keys["0000000001"].Keys["ONSPAM"].Values["SOUND"] = {rvString, Sz(newDir + "Sounds\\Spam 1.wav")};
  EXPECT_EQ(now, old);
  EXPECT_EQ(Content(newDir + "Friends.dat"), "user friends");
  EXPECT_EQ(Content(newDir + "Updates\\Updates.log"), "update history");
  EXPECT_EQ(Content(newDir + "Complaints\\Recent.lst"), "recent complaints");
  EXPECT_EQ(Content(newDir + "Complaints\\Abuse.txt"), "user template");
  EXPECT_EQ(Content(newDir + "Sounds\\Spam 1.wav"), "spam sound");
  EXPECT_FALSE(KeyPresent(reg, CU, kOldKey));
  EXPECT_FALSE(KeyPresent(reg, LM, kOldKey + "\\Accounts"));
  EXPECT_TRUE(KeyPresent(reg, LM, kOldKey + "\\Extra"));
  EXPECT_EQ(Content(newDir + "Filters.dat"), "user filters");
  EXPECT_EQ(Content(newDir + "Countries.dat"), "user countries");
  std::string k = newDir + "Accounts\\0000000001\\Killed\\";
  EXPECT_EQ(Content(k + "0000000002.txt"), "spam text");
  EXPECT_EQ(Content(k + "0000000003.hdr"), "From: mapi\r\nX-Sievra-Attachment: " + k + "0000000003.msg\r\n");
  EXPECT_FALSE(FileExists(newDir + "Accounts\\0000000001\\Inbox\\0000000001.hdr"));
  EXPECT_TRUE(DirectoryExists(newDir + "Accounts\\0000000001\\Inbox"));
  std::string started = UninstallerLog(true);
  EXPECT_NE(started.find("/u"), std::string::npos) << started;
  // The second run changes nothing and starts nothing.
  RemoveFile(oldDir + "SETUP\\SETUP.EXE.log");
  auto again = Run("folder", {"1", "12", "8"});
  EXPECT_TRUE(HasLine(again, "code 12 = -1"));
  EXPECT_EQ(UninstallerLog(false), "");
  Tree after;
  ASSERT_TRUE(ReadTree(reg, CU, kNewKey, after));
  EXPECT_EQ(after, now);
}

// The migration's other scenarios, one table: where an uninstaller stand-in
// lies (the old folder's, or the Start menu's), its log tells whether it was
// started; the old folder's files are never changed.
TEST_F(RigwellHost, MigrationScenarios) {
  char menu[MAX_PATH + 1] = "";
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, menu, CSIDL_PROGRAMS, FALSE));
  const std::string stub = IncludeTrailingPathDelimiter(menu) + "Sievra\\";
  const std::string settings = kOldKey + "\\Settings";
  Tree oldTree, newBefore;
  struct Scenario {
    const char* what;
    bool seedOld;
    std::function<void()> seed;
    std::vector<std::string> steps;
    std::string uninstaller;  // the stand-in that would be started
    bool started;
    std::function<void()> check;
  };
  const Scenario scenarios[] = {
      {"upgrade, 1 8 12", true, [] {}, {"1", "8", "12"}, oldDir + "SETUP\\SETUP.EXE", true,
       [&] {
         Tree now, expected = oldTree;
         expected.Keys["SETTINGS"].Values["INSTALL DIR"] = {rvString, Sz(newDir)};
         expected.Keys["ACCOUNTS"].Keys["0000000001"].Keys["ONSPAM"].Values["SOUND"] = {
             rvString, Sz(newDir + "Sounds\\Spam 1.wav")};
         ASSERT_TRUE(ReadTree(reg, CU, kNewKey, now));
         EXPECT_EQ(now, expected);
         EXPECT_FALSE(KeyPresent(reg, CU, kOldKey));
         EXPECT_EQ(Content(newDir + "Filters.dat"), "user filters");
         EXPECT_EQ(Content(newDir + "Countries.dat"), "user countries");
         EXPECT_EQ(Content(newDir + "Accounts\\0000000001\\Killed\\0000000002.txt"), "spam text");
       }},
      {"new key already present", true,
       [&] { PutValue(reg, CU, kNewKey + "\\Settings", "Logging", rvInteger, Dword(0)); }, {"1", "12"},
       oldDir + "SETUP\\SETUP.EXE", false,
       [&] {
         Tree now, user;
         ASSERT_TRUE(ReadTree(reg, CU, kNewKey, now));
         EXPECT_EQ(now, newBefore);
         ASSERT_TRUE(ReadTree(reg, CU, kOldKey, user));
         EXPECT_EQ(user, oldTree);
       }},
      {"no older installation", false,
       [&] {
         ASSERT_FALSE(DirectoryExists(stub)) << stub;
         PutUninstaller(stub + "SETUP\\SETUP.EXE");
       },
       {"1", "12", "8"}, stub + "SETUP\\SETUP.EXE", true,
       [&] { EXPECT_FALSE(KeyPresent(reg, CU, kNewKey)); }},
      {"old folder is the new one", true,
       [&] {
         PutValue(reg, LM, settings, "MainFolder", rvString, Sz(LowerCase(newDir)));
         PutUninstaller(newDir + "SETUP\\SETUP.EXE");
       },
       {"1", "12", "8"}, newDir + "SETUP\\SETUP.EXE", false,
       [&] { EXPECT_TRUE(KeyPresent(reg, CU, kNewKey + "\\Accounts\\0000000001")); }},
      {"old folder inside the new one", true,
       [&] {
         PutValue(reg, LM, settings, "MainFolder", rvString, Sz(newDir + "Old\\"));
         PutUninstaller(newDir + "Old\\SETUP\\SETUP.EXE");
       },
       {"1", "12", "8"}, newDir + "Old\\SETUP\\SETUP.EXE", false, [] {}},
      {"a binary value of 1,026 bytes", true,
       [&] {
         PutValue(reg, LM, settings, "MainWindow", rvBinary, std::string(1026, 'w'));
         ReadTree(reg, LM, kOldKey, oldTree);
       },
       {"1", "12", "8"}, oldDir + "SETUP\\SETUP.EXE", false,
       [&] {
         Tree now;
         ASSERT_TRUE(ReadTree(reg, LM, kOldKey, now));
         EXPECT_EQ(now, oldTree);
         EXPECT_FALSE(KeyPresent(reg, CU, kOldKey));
         EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
         EXPECT_NE(Content(logFile).find("\"MainWindow\""), std::string::npos);
       }},
      {"an Accounts entry that is a file", true, [&] { Put(oldDir + "Accounts\\notes.txt", "notes"); },
       {"1", "12", "8"}, oldDir + "SETUP\\SETUP.EXE", true,
       [&] { EXPECT_EQ(Content(newDir + "Accounts\\notes.txt"), "notes"); }},
  };
  bool first = true;
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    if (!first) {
      TearDown();
      test::RemoveTree(root + "Program Files");
      test::RemoveTree(oldDir);
      SetUp();
    }
    first = false;
    if (sc.seedOld) SeedOld();
    oldTree = newBefore = Tree();
    ReadTree(reg, LM, kOldKey, oldTree);
    sc.seed();
    ReadTree(reg, CU, kNewKey, newBefore);
    auto oldFiles = sc.seedOld ? Content(oldDir + "Filters.dat") + Content(oldDir + "Countries.dat") +
                                     Content(oldDir + "Accounts\\0000000001\\Killed\\0000000003.hdr")
                               : std::string();
    auto lines = Run("folder", sc.steps);
    EXPECT_TRUE(HasLine(lines, "code 12 = -1"));
    std::string started = UninstallerLog(sc.started, sc.uninstaller);
    EXPECT_EQ(started.find("/u") != std::string::npos, sc.started) << started << "\n" << Content(logFile);
    if (sc.seedOld) {
      EXPECT_EQ(Content(oldDir + "Filters.dat") + Content(oldDir + "Countries.dat") +
                    Content(oldDir + "Accounts\\0000000001\\Killed\\0000000003.hdr"),
                oldFiles);
    }
    sc.check();
    // The Start menu's stand-in goes again once it has ended.
    for (int i = 0; i < 100 && DirectoryExists(stub); ++i, Sleep(20)) test::RemoveTree(stub);
  }
  EXPECT_FALSE(DirectoryExists(stub));
}

TEST_F(RigwellHost, AHeldKilledFileOrAnUnspellableNameLosesNothing) {
  SeedOld();
  std::string held = oldDir + "Accounts\\0000000001\\Killed\\0000000002.txt";
  HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto lines = Run("folder", {"1", "12", "8"});
  CloseHandle(h);
  EXPECT_EQ(Content(held), "spam text");
  // As root a file mode does not stop Wine; a share mode does. Not copied,
  // the message keeps the old installation (its uninstaller not started);
  // copied, it arrived whole.
  std::string copy = newDir + "Accounts\\0000000001\\Killed\\0000000002.txt";
  if (!FileExists(copy)) {
    EXPECT_EQ(UninstallerLog(false), "");
  } else {
    EXPECT_EQ(Content(copy), "spam text");
  }
  // A key or value name the ANSI code page cannot spell ("\u0101x" lists as
  // "ax"): the copy fails, logged, and nothing old is deleted.
  const std::wstring account = L"Software\\Hestrel\\Sievra\\Accounts\\0000000001";
  for (bool asValue : {false, true}) {
    SCOPED_TRACE(asValue ? "value" : "key");
    TearDown();
    SetUp();
    SeedOld();
    HKEY k = nullptr;
    std::wstring path = asValue ? account : account + L"\\\x0101x";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (asValue) {
      const wchar_t data[] = L"v";
      EXPECT_EQ(RegSetValueExW(k, L"\x0101x", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data),
                ERROR_SUCCESS);
    }
    RegCloseKey(k);
    Run("folder", {"1", "12", "8"});
    EXPECT_TRUE(KeyPresent(reg, LM, kOldKey + "\\Accounts\\0000000001"));
    EXPECT_TRUE(KeyPresent(reg, LM, kOldKey + "\\Settings"));
    EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
    EXPECT_EQ(UninstallerLog(false), "");
    EXPECT_NE(Content(logFile).find("Registry copy: "), std::string::npos);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, account.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
      if (asValue) {
        EXPECT_EQ(RegDeleteValueW(k, L"\x0101x"), ERROR_SUCCESS);
      }
      RegCloseKey(k);
    }
    if (!asValue) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
  }
}

// Makes a folder refuse new entries, or take them again, with the system's
// chattr (the tests run as root, whom file modes do not stop); true once a
// probe file can no longer, or again can, be made in it.
bool RefuseWrites(const std::string& folder, bool refuse) {
  const std::string unix = test::UnixPath(ExcludeTrailingPathDelimiter(folder));
  if (unix.empty()) return false;
  // A probe made just before the folder turned immutable cannot be deleted
  // until it is released: each probe has a name of its own, so that such a
  // leftover never answers for a later probe, and it goes at the release.
  static std::vector<std::string> leftovers;
  static int serial = 0;
  auto writable = [&] {
    const std::string probe = IncludeTrailingPathDelimiter(folder) +
                              Format("probe-%lu-%d.tmp", GetCurrentProcessId(), serial++);
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    if (!DeleteFileA(probe.c_str())) leftovers.push_back(probe);
    return true;
  };
  if (!test::StartUnixProgram(std::string("Z:\\usr\\bin\\chattr ") + (refuse ? "+i " : "-i ") +
                              test::QuotedArg(unix)))
    return false;
  for (int i = 0; i < 250; ++i, Sleep(20))
    if (writable() != refuse) {
      if (!refuse) {
        for (const std::string& f : leftovers) DeleteFileA(f.c_str());
        leftovers.clear();
      }
      return true;
    }
  return false;
}

// An upgrade that cannot carry every file (the old Filters.dat held open by
// another program, the new Killed folder refusing writes) keeps the older
// installation whole: its keys stay, its uninstaller is not started and the
// delivered Filters.da_ does not take the place of the user's filters. Each
// run goes on from where the last stopped; the one that finds everything
// free finishes: every user file has arrived, and only then do the old keys
// go and the old uninstaller start.
TEST_F(RigwellHost, AnInterruptedUpgradeIsFinishedByALaterRun) {
  SeedOld();
  Put(newDir + "Filters.da_", "delivered filters");
  Put(newDir + "Countries.da_", "delivered countries");
  Tree machine;
  ASSERT_TRUE(ReadTree(reg, LM, kOldKey, machine));
  const std::string killed = newDir + "Accounts\\0000000001\\Killed\\";
  ForceDirectories(killed);
  struct Release {
    std::string folder;
    ~Release() { RefuseWrites(folder, false); }
  } release{killed};
  ASSERT_TRUE(RefuseWrites(killed, true));
  const std::string held = oldDir + "Filters.dat";
  HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  // The older installation as it was, and the program's key marked as a
  // migration under way.
  auto stillOld = [&](const char* what) {
    SCOPED_TRACE(what);
    Tree now;
    EXPECT_TRUE(ReadTree(reg, LM, kOldKey, now));
    EXPECT_EQ(now, machine);
    EXPECT_TRUE(KeyPresent(reg, CU, kOldKey));
    EXPECT_EQ(UninstallerLog(false), "");
    Tree mine;
    ASSERT_TRUE(ReadTree(reg, CU, kNewKey, mine));
    EXPECT_EQ(mine.Values.count("MIGRATIONFROM"), 1u);
    EXPECT_EQ(Content(oldDir + "Accounts\\0000000001\\Killed\\0000000002.txt"), "spam text");
  };

  // 1: both in the way.
  auto lines = Run("folder", {"1", "12", "8"});
  EXPECT_TRUE(HasLine(lines, "code 12 = -1"));
  stillOld("first run");
  EXPECT_FALSE(FileExists(newDir + "Filters.dat"));
  EXPECT_EQ(Content(newDir + "Filters.da_"), "delivered filters");
  EXPECT_FALSE(FileExists(killed + "0000000002.txt"));
  EXPECT_EQ(Content(newDir + "Friends.dat"), "user friends");

  // 2: the filters are free, the folder still refuses.
  CloseHandle(h);
  Run("folder", {"1", "8", "12"});
  stillOld("second run");
  EXPECT_EQ(Content(newDir + "Filters.dat"), "user filters");
  EXPECT_FALSE(FileExists(newDir + "Filters.da_"));
  EXPECT_FALSE(FileExists(killed + "0000000002.txt"));

  // 3: everything free: the migration finishes.
  ASSERT_TRUE(RefuseWrites(killed, false));
  lines = Run("folder", {"1", "12", "8"});
  EXPECT_TRUE(HasLine(lines, "code 12 = -1"));
  EXPECT_EQ(Content(newDir + "Filters.dat"), "user filters");
  EXPECT_EQ(Content(newDir + "Countries.dat"), "user countries");
  EXPECT_EQ(Content(newDir + "Friends.dat"), "user friends");
  EXPECT_EQ(Content(newDir + "Updates\\Updates.log"), "update history");
  EXPECT_EQ(Content(newDir + "Complaints\\Abuse.txt"), "user template");
  EXPECT_EQ(Content(newDir + "Complaints\\Recent.lst"), "recent complaints");
  EXPECT_EQ(Content(newDir + "Sounds\\Spam 1.wav"), "spam sound");
  EXPECT_EQ(Content(killed + "0000000002.hdr"), "From: spam\r\n");
  EXPECT_EQ(Content(killed + "0000000002.txt"), "spam text");
  EXPECT_EQ(Content(killed + "0000000003.hdr"), "From: mapi\r\nX-Sievra-Attachment: " + killed + "0000000003.msg\r\n");
  EXPECT_EQ(Content(killed + "0000000003.msg"), "saved MAPI message");
  Tree now, expected = machine;
  expected.Keys["SETTINGS"].Values["INSTALL DIR"] = {rvString, Sz(newDir)};
  expected.Keys["ACCOUNTS"].Keys["0000000001"].Keys["ONSPAM"].Values["SOUND"] = {rvString,
                                                                                  Sz(newDir + "Sounds\\Spam 1.wav")};
  ASSERT_TRUE(ReadTree(reg, CU, kNewKey, now));
  EXPECT_EQ(now, expected);
  EXPECT_FALSE(KeyPresent(reg, CU, kOldKey));
  EXPECT_FALSE(KeyPresent(reg, LM, kOldKey + "\\Accounts"));
  EXPECT_TRUE(KeyPresent(reg, LM, kOldKey + "\\Extra"));
  std::string started = UninstallerLog(true);
  EXPECT_NE(started.find("/u"), std::string::npos) << started << "\n" << Content(logFile);
}

TEST_F(RigwellHost, RemovalDeletesFoldersAndKeyAndSchedulesTheProgram) {
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  Put(newDir + "Sievra.exe", "program");
  Put(newDir + "Filters.dat", "f");
  Put(newDir + "Accounts\\0000000001\\Inbox\\0000000001.hdr", "h");
  Put(newDir + "Complaints\\Recent.lst", "r");
  Put(newDir + "Sounds\\s.wav", "s");
  Put(newDir + "Updates\\filters.ver", "u");
  Put(newDir + "Accounts\\.svn\\entries", "kept");
  auto lines = Run("folder", {"1", "11"});
  EXPECT_TRUE(HasLine(lines, "code 11 = -1"));
  EXPECT_TRUE(test::ShowedRebootBox(lines));
  EXPECT_FALSE(DirectoryExists(newDir + "Complaints"));
  EXPECT_FALSE(DirectoryExists(newDir + "Updates"));
  EXPECT_EQ(Content(newDir + "Accounts\\.svn\\entries"), "kept");
  EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
  auto session = reg.OpenRoot(LM)->Open(kSession, false, true);
  ASSERT_TRUE(session);
  uint32_t type = 0;
  std::string ops;
  ASSERT_TRUE(session->QueryValue("PendingFileRenameOperations", type, &ops));
  EXPECT_NE(UpperCase(ops).find(UpperCase(newDir + "Sievra.exe")), std::string::npos);
  EXPECT_EQ(Content(newDir + "Sievra.exe"), "program");
}

// Wine shows a Unix symbolic link to a folder as a folder with the
// reparse-point attribute. As a data folder or inside one, such a link is
// removed at most, never entered: what it leads to stays whole.
TEST_F(RigwellHost, RemovalNeverEntersAFolderLink) {
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  Put(newDir + "Filters.dat", "f");
  Put(newDir + "Accounts\\0000000001\\Inbox\\0000000001.hdr", "h");
  const std::string outside = root + "Outside\\", outsideToo = root + "Outside Too\\";
  Put(outside + "canary.txt", "link target canary");
  Put(outside + "Inner\\deep.txt", "deeper canary");
  Put(outsideToo + "canary.txt", "second target canary");
  const std::vector<std::string> links = {newDir + "Accounts\\0000000001\\Linked", newDir + "Updates"};
  struct Unlink {
    const std::vector<std::string>& links;
    ~Unlink() {  // before the test folder goes, whose removal would enter them
      for (const auto& l : links) test::RemoveUnixLink(l);
    }
  } unlink{links};
  ASSERT_TRUE(test::MakeUnixLink(links[0], outside));
  ASSERT_TRUE(test::MakeUnixLink(links[1], outsideToo));
  auto lines = Run("folder", {"1", "11"});
  EXPECT_TRUE(HasLine(lines, "code 11 = -1"));
  EXPECT_EQ(Content(outside + "canary.txt"), "link target canary");
  EXPECT_EQ(Content(outside + "Inner\\deep.txt"), "deeper canary");
  EXPECT_EQ(Content(outsideToo + "canary.txt"), "second target canary");
  EXPECT_FALSE(FileExists(newDir + "Accounts\\0000000001\\Inbox\\0000000001.hdr"));
  EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
  // Its removal was attempted: the link is gone, or its refusal logged.
  std::string log = UpperCase(Content(logFile));
  for (const auto& l : links) {
    bool gone = GetFileAttributesA(l.c_str()) == INVALID_FILE_ATTRIBUTES;
    EXPECT_TRUE(gone || log.find(UpperCase("Removal: the link \"" + l + "\" cannot be removed")) != std::string::npos)
        << l << "\n" << log;
  }
}

// A registry link below the program's key (and below the older
// installation's) goes as a link: the key is removed whole, the link's
// target, another program's key, stays as it was and is never copied.
TEST_F(RigwellHost, RegistryLinksGoWithTheKeyAndTheirTargetsStay) {
  const std::string target = "Software\\Tarvane\\SievraTests\\RigwellLinkTarget";
  struct Cleanup {
    TRegistryStore& reg;
    std::string target;
    ~Cleanup() { DeleteKeyTree(reg, LM, target); }
  } cleanup{reg, target};
  DeleteKeyTree(reg, LM, target);
  PutValue(reg, LM, target, "Owner", rvString, Sz("another program"));
  PutValue(reg, LM, target + "\\Deep", "Canary", rvString, Sz("not ours"));
  Tree before;
  ASSERT_TRUE(ReadTree(reg, LM, target, before));

  // Removal.
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  Put(newDir + "Filters.dat", "f");
  ASSERT_TRUE(test::MakeRegistryLink(kNewKey + "\\Settings\\Linked", target));
  ASSERT_TRUE(KeyPresent(reg, CU, kNewKey + "\\Settings\\Linked\\Deep"));
  auto lines = Run("folder", {"1", "11"});
  EXPECT_TRUE(HasLine(lines, "code 11 = -1"));
  EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
  Tree after;
  ASSERT_TRUE(ReadTree(reg, LM, target, after));
  EXPECT_EQ(after, before);

  // Upgrade: the old key's link is not carried into the program's key,
  // and goes with the old key. The removal leaves its Filters.dat, which
  // would be a new folder's own, different one: the upgrade starts afresh.
  RemoveFile(newDir + "Filters.dat");
  SeedOld();
  ASSERT_TRUE(CopyKeyTree(reg, LM, kOldKey, CU, kOldKey));
  DeleteKeyTree(reg, LM, kOldKey);
  ASSERT_TRUE(test::MakeRegistryLink(kOldKey + "\\Accounts\\Linked", target));
  lines = Run("folder", {"1", "12", "8"});
  EXPECT_TRUE(HasLine(lines, "code 12 = -1"));
  EXPECT_TRUE(KeyPresent(reg, CU, kNewKey + "\\Accounts\\0000000001"));
  EXPECT_FALSE(KeyPresent(reg, CU, kNewKey + "\\Accounts\\Linked"));
  EXPECT_FALSE(KeyPresent(reg, CU, kOldKey)) << Content(logFile);
  ASSERT_TRUE(ReadTree(reg, LM, target, after));
  EXPECT_EQ(after, before);
}

TEST_F(RigwellHost, RemovalOnTheOlderFamilyWritesWininit) {
  PutValue(reg, CU, kAppDefaults, "Version", rvString, Sz("win98"));
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  Put(newDir + "Sievra.exe", "program");
  Run("folder", {"1", "11"});
  char shortPath[MAX_PATH + 1] = "";
  ASSERT_NE(GetShortPathNameA((newDir + "Sievra.exe").c_str(), shortPath, sizeof shortPath), 0u);
  char value[MAX_PATH + 1] = "";
  GetPrivateProfileStringA("rename", "NUL", "", value, sizeof value, wininit.c_str());
  EXPECT_STREQ(value, shortPath);
  // A missing program file has no short path: nothing is written.
  WritePrivateProfileStringA("rename", nullptr, nullptr, wininit.c_str());
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  RemoveFile(newDir + "Sievra.exe");
  Run("folder", {"1", "11"});
  value[0] = 0;
  GetPrivateProfileStringA("rename", "NUL", "", value, sizeof value, wininit.c_str());
  EXPECT_STREQ(value, "");
}

TEST_F(RigwellHost, ThreeThenElevenDoesNothingAndAReloadResetsIt) {
  PutValue(reg, CU, kNewKey + "\\Settings", "Install Dir", rvString, Sz(newDir));
  Put(newDir + "Filters.dat", "f");
  Put(newDir + "Sounds\\s.wav", "s");
  auto lines = Run("folder", {"1", "3", "11"});
  EXPECT_TRUE(HasLine(lines, "code 11 = -1"));
  EXPECT_EQ(Content(newDir + "Sounds\\s.wav"), "s");
  EXPECT_TRUE(KeyPresent(reg, CU, kNewKey));
  lines = Run("folder", {"1", "3", "reload", "1", "11"});
  EXPECT_FALSE(DirectoryExists(newDir + "Sounds"));
  EXPECT_FALSE(KeyPresent(reg, CU, kNewKey));
}

// Extremes of the real registry copy whole.
TEST(RigwellRegistry, LargeNamesValuesAndDepthsCopy) {
  TRegistryStore& reg = Win32Registry();
  const std::string base = "Software\\Tarvane\\SievraTests\\RigwellLarge";
  DeleteKeyTree(reg, CU, base);
  std::string deep = base + "\\S";
  for (int i = 0; i < 63; ++i) deep += "\\L";
  PutValue(reg, CU, deep, std::string(16383, 'v'), rvString, Sz("long name"));
  PutValue(reg, CU, base + "\\S\\" + std::string(255, 'k'), "Big", rvString, Sz(std::string(1 << 20, 'b')));
  EXPECT_TRUE(CopyKeyTree(reg, CU, base + "\\S", CU, base + "\\T"));
  Tree s, t;
  ASSERT_TRUE(ReadTree(reg, CU, base + "\\S", s));
  ASSERT_TRUE(ReadTree(reg, CU, base + "\\T", t));
  EXPECT_EQ(s, t);
  EXPECT_TRUE(DeleteKeyTree(reg, CU, base));
}

}  // namespace
}  // namespace sievra
