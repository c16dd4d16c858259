// Rigwell.dll's delayed deletion of the program, carried out. Run only by
// RigwellRebootTest.sh, in a Wine prefix of its own whose server restart
// stands in for the reboot (Wine carries out the pending file operations
// and WININIT.INI when its server next starts):
//   RigwellReboot.Schedule      removes two installations through the host,
//                               one on the NT branch, one on the WININIT.INI
//                               branch, and checks that every record names a
//                               file of the test folder;
//   (the script restarts the server)
//   RigwellReboot.AfterRestart  checks that the two program files are gone
//                               and every canary stays, then clears the rest.
#include <windows.h>

#include <gtest/gtest.h>

#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"
#include "setup/Setup.h"
#include "setup/SvcRegistry.h"
#include "tests/setup/RegistryTreeSupport.h"
#include "tests/setup/RigwellHostRun.h"

namespace sievra {
namespace {

using test::Content;
using test::HasLine;
using test::Put;
using test::PutValue;
using test::Sz;

constexpr auto LM = TRootKey::LocalMachine;
constexpr auto CU = TRootKey::CurrentUser;
const std::string kSession = "System\\CurrentControlSet\\Control\\Session Manager";
const std::string kPending = "PendingFileRenameOperations";
const std::string kAppDefaults = "Software\\Wine\\AppDefaults\\RigwellHost.exe";

// The test folder, on the private prefix's own drive.
const std::string kRoot = "C:\\RigwellReboot\\";
const std::string kNT = kRoot + "NT\\Sievra\\";
const std::string kOlder = kRoot + "Older\\Sievra\\";
const std::string kCwd = kRoot + "cwd\\";

std::string WindowsFolder() {
  char buf[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(buf, sizeof buf);
  return IncludeTrailingPathDelimiter(buf);
}
std::string Wininit() { return WindowsFolder() + "WININIT.INI"; }

// Files that must outlive the reboot: beside each program, the program's
// name in the parent folder, the host's current folder, the drive root and
// the Windows folder.
std::vector<std::pair<std::string, std::string>> Canaries() {
  return {{kNT + "Filters.dat", "nt filters"},
          {kNT + "Sievra.ex_", "nt look-alike"},
          {kOlder + "Filters.dat", "older filters"},
          {kRoot + "Sievra.exe", "parent program"},
          {kCwd + "Sievra.exe", "current-folder program"},
          {"C:\\Sievra.exe", "drive-root program"},
          {WindowsFolder() + "Sievra.exe", "windows-folder program"}};
}

bool InsideRoot(const std::string& path) {
  std::string p = path;
  if (p.rfind("\\??\\", 0) == 0) p = p.substr(4);
  return p.size() > kRoot.size() && SameText(p.substr(0, kRoot.size()), kRoot);
}

// The pending operations as (from, to) pairs; to is empty for a deletion.
std::vector<std::pair<std::string, std::string>> PendingOperations() {
  std::vector<std::pair<std::string, std::string>> ops;
  auto session = Win32Registry().OpenRoot(LM)->Open(kSession, false, true);
  uint32_t type = 0;
  std::string data;
  if (!session || !session->QueryValue(kPending, type, &data)) return ops;
  size_t pos = 0;
  auto next = [&] {
    size_t end = data.find('\0', pos);
    if (end == std::string::npos) end = data.size();
    std::string s = data.substr(pos, end - pos);
    pos = end + 1;
    return s;
  };
  while (pos < data.size()) {
    std::string from = next();
    if (from.empty()) break;
    ops.emplace_back(from, pos < data.size() ? next() : std::string());
  }
  return ops;
}

// The "rename" section of WININIT.INI as its key=value lines.
std::vector<std::string> WininitRenames() {
  std::vector<char> buf(32768, 0);
  DWORD n = GetPrivateProfileSectionA("rename", buf.data(), static_cast<DWORD>(buf.size()), Wininit().c_str());
  std::vector<std::string> lines;
  for (DWORD i = 0; i < n && buf[i];) {
    std::string line = buf.data() + i;
    lines.push_back(line);
    i += static_cast<DWORD>(line.size()) + 1;
  }
  return lines;
}

std::string ShortPath(const std::string& path) {
  char buf[MAX_PATH + 1] = "";
  DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

void RequirePrivatePrefix() {
  ASSERT_EQ(test::EnvOr("SIEVRA_PRIVATE_PREFIX", ""), "1")
      << "these steps run only through RigwellRebootTest.sh, in a Wine prefix of their own";
}

// One removal through the host, with "Install Dir" naming the folder.
void Remove(const std::string& folder) {
  PutValue(Win32Registry(), CU, std::string(ProgramKey) + "\\Settings", "Install Dir", rvString, Sz(folder));
  auto lines = test::RunRigwellHost(kRoot, kCwd, "folder", folder, {"1", "11"});
  EXPECT_TRUE(HasLine(lines, "code 11 = -1")) << folder;
  EXPECT_TRUE(test::ShowedRebootBox(lines)) << folder;
  EXPECT_FALSE(test::KeyPresent(Win32Registry(), CU, ProgramKey)) << folder;
  // Nothing is deleted before the reboot.
  EXPECT_EQ(Content(folder + "Sievra.exe"), "program") << folder;
}

TEST(RigwellReboot, Schedule) {
  RequirePrivatePrefix();
  ASSERT_TRUE(PendingOperations().empty()) << "the fresh prefix already holds pending operations";
  ASSERT_TRUE(WininitRenames().empty()) << "the fresh prefix already holds a WININIT.INI";
  for (const auto& folder : {kNT, kOlder}) ASSERT_TRUE(Put(folder + "Sievra.exe", "program"));
  for (const auto& [path, data] : Canaries()) ASSERT_TRUE(Put(path, data)) << path;
  ASSERT_TRUE(ForceDirectories(kCwd));

  Remove(kNT);
  PutValue(Win32Registry(), CU, kAppDefaults, "Version", rvString, Sz("win98"));
  Remove(kOlder);
  DeleteKeyTree(Win32Registry(), CU, kAppDefaults);

  // The records name the two programs and nothing outside the test folder;
  // otherwise they are cleared here and the script does not restart.
  auto ops = PendingOperations();
  bool safe = true;
  for (const auto& [from, to] : ops) safe = safe && InsideRoot(from) && (to.empty() || InsideRoot(to));
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(SameText(ops[0].first, "\\??\\" + kNT + "Sievra.exe")) << ops[0].first;
  EXPECT_EQ(ops[0].second, "");
  std::string shortRoot = ShortPath(kRoot), shortProgram = ShortPath(kOlder + "Sievra.exe");
  ASSERT_FALSE(shortRoot.empty());
  auto renames = WininitRenames();
  for (const auto& line : renames) {
    std::string value = line.substr(line.find('=') + 1);
    safe = safe && value.size() > shortRoot.size() && SameText(value.substr(0, shortRoot.size()), shortRoot);
  }
  EXPECT_EQ(renames, std::vector<std::string>{"NUL=" + shortProgram});
  if (!safe) {
    Win32Registry().OpenRoot(LM)->Open(kSession, false, false)->DeleteValue(kPending);
    RemoveFile(Wininit());
    FAIL() << "a record named a file outside " << kRoot << "; cleared";
  }
}

TEST(RigwellReboot, AfterRestart) {
  RequirePrivatePrefix();
  EXPECT_FALSE(FileExists(kNT + "Sievra.exe"));
  EXPECT_FALSE(FileExists(kOlder + "Sievra.exe"));
  for (const auto& [path, data] : Canaries()) EXPECT_EQ(Content(path), data) << path;
  EXPECT_TRUE(PendingOperations().empty());
  EXPECT_TRUE(WininitRenames().empty());
  // Clear what is left.
  for (const auto& [path, data] : Canaries()) RemoveFile(path);
  test::RemoveTree(kRoot);
  EXPECT_FALSE(DirectoryExists(kRoot));
}

}  // namespace
}  // namespace sievra
