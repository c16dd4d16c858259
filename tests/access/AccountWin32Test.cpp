// The machine services of the check cycle on Win32: accounts kept in the
// real registry, dial-up through the stand-in "rasapi32.dll", a program
// started for an account, and one whole check with them installed.
#include "access/AccountWin32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "access/EmailApps.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"
#include "tests/access/AccountScenarios.h"
#include "tests/access/ScriptedAccount.h"
#include "tests/support/TestSupport.h"
#include "rtl/RegistryWin32.h"

namespace sievra::test {
namespace {

// Returns the folder of the running test executable. Callers append file names straight onto it,
// so the result must end with the path separator.
std::string ExeFolder() {
  char path[MAX_PATH];
  // n is the count of characters GetModuleFileNameA wrote, so the string is built from exactly
  // those characters and not from the whole buffer.
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return ExtractFilePath(std::string(path, n));
}

// Polls Ready every 20 ms until it returns true or Ms milliseconds pass (10 s by default). It then
// tries once more, so a condition met during the last sleep still counts. Unsigned tick
// subtraction keeps the elapsed time right across a GetTickCount wrap-around.
template <class F>
bool WaitUntil(F Ready, unsigned Ms = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < Ms; Sleep(20))
    if (Ready()) return true;
  return Ready();
}

// Passes a script to the rasapi32.dll this process uses, through its StandinRasScript export. The
// module is reused if already loaded. In the dial test, the script lists one phone-book entry per
// line.
void ScriptRas(const char* Script) {
  HMODULE ras = GetModuleHandleA("RASAPI32.DLL");
  if (!ras) ras = LoadLibraryA("RASAPI32.DLL");
  auto script = reinterpret_cast<void(WINAPI*)(const char*)>(
      reinterpret_cast<void*>(GetProcAddress(ras, "StandinRasScript")));
  // If the system's own library is loaded instead, the export is absent and the test stops before
  // any real dialing.
  ASSERT_NE(nullptr, script) << "the stand-in rasapi32.dll is not in use";
  script(Script);
}

// Each test gets a fresh program folder with the Win32 account services installed. TearDown
// removes account 42's key, which the registry test writes, and clears both the platform and the
// accounts registry, so later tests start without them.
class AccountWin32Test : public ::testing::Test {
protected:
  TempFolder folder;
  void SetUp() override {
    SetProgramFolder(folder.Path());
    InstallWin32AccountPlatform();
  }
  void TearDown() override {
    TRegistry reg(Win32Registry());
    reg.DeleteKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000042");
    SetAccountPlatform(nullptr);
    SetAccountsRegistry(nullptr);
  }
};

TEST_F(AccountWin32Test, AccountsAreKeptInTheRealRegistry) {
  // Installing the Win32 platform makes the accounts registry the real Win32 registry, checked
  // here by object identity.
  EXPECT_EQ(&Win32Registry(), &AccountsRegistry());
  TAccount a;
  a.ID = 42;
  a.Description = "Office";
  a.RasPassword = "dial secret";
  // CheckTypes must be saved as a one-byte REG_BINARY value, as the checks on type, size and first
  // byte below require.
  a.CheckTypes = 6;
  a.GetEvent(aeSpam).Application = "notepad.exe";
  a.Save();
  // The value is read back with the raw API under HKEY_CURRENT_USER, so where and how Save wrote
  // is checked without going through TRegistry.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvane\\Sievra\\Accounts\\0000000042", 0,
                                         KEY_READ, &key));
  char text[64] = {};
  DWORD size = sizeof text, type = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Description", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_STREQ("Office", text);
  BYTE checkTypes[4] = {};
  size = sizeof checkTypes;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "CheckTypes", nullptr, &type, checkTypes, &size));
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(1u, size);
  EXPECT_EQ(6, checkTypes[0]);
  RegCloseKey(key);

  // This is the round trip through TRegistry: the ID, the dial password and the spam event's
  // program must all come back unchanged.
  TAccount b;
  TRegistry reg(Win32Registry());
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvane\\Sievra\\Accounts\\0000000042", false));
  b.LoadFromRegistry(reg);
  EXPECT_EQ(42, b.ID);
  EXPECT_EQ("dial secret", b.RasPassword);
  EXPECT_EQ("notepad.exe", b.GetEvent(aeSpam).Application);
}

TEST_F(AccountWin32Test, DialsTheEntryByNameAndHangsUp) {
  // The phone book holds Office and Home. Dialing Home succeeds and sets dialed, which
  // HangUpIfDialed then uses to hang up.
  ScriptRas("entry|Office\nentry|Home\n");
  TAccount a;
  a.DialUp = true;
  a.Connection = "Home";
  a.RasUserName = "ann";
  a.RasPassword = "pw";
  bool dialed = false;
  EXPECT_FALSE(AccountPlatform().DialUpConnected());
  EXPECT_TRUE(a.EnsureConnected(dialed));
  EXPECT_TRUE(dialed);
  EXPECT_TRUE(AccountPlatform().DialUpConnected());
  a.HangUpIfDialed(dialed);
  EXPECT_FALSE(AccountPlatform().DialUpConnected());
  // An entry missing from the phone book makes EnsureConnected fail and sets dialed back to false.
  a.Connection = "Nowhere";
  EXPECT_FALSE(a.EnsureConnected(dialed)) << "an entry that is not in the phone book";
  EXPECT_FALSE(dialed);
}

TEST_F(AccountWin32Test, ProgramsAreStartedForTheAccount) {
  // The copy gets a name of its own, so counting processes by name sees only the copies this test
  // starts.
  const std::string program = folder / "started.exe";
  ASSERT_TRUE(CopyFileA((ExeFolder() + "mailprog.exe").c_str(), program.c_str(), FALSE));
  // The program keeps running while its hold file is there.
  ASSERT_TRUE(WriteFileBytes(program + ".hold", ""));
  // running(n) waits up to 10 s for exactly n processes named started.exe.
  auto running = [](int n) { return WaitUntil([n] { return CountRunningProcesses("started.exe") == n; }); };
  TAccount a;
  a.ForceRun = false;
  EXPECT_TRUE(AccountPlatform().RunCommand("\"" + program + "\" /check", a));
  EXPECT_EQ(nullptr, EmailApps().CurrentAccount) << "only while starting";
  ASSERT_TRUE(running(1));
  // Already running: started again only when the account says so.
  EXPECT_TRUE(AccountPlatform().RunCommand("\"" + program + "\" /skipped", a));
  a.ForceRun = true;
  EXPECT_TRUE(AccountPlatform().RunCommand("\"" + program + "\" /again", a));
  EXPECT_TRUE(running(2));
  // Removing the hold file lets both copies end. The log then holds the arguments of every copy
  // that was started.
  RemoveFile(program + ".hold");
  EXPECT_TRUE(running(0));
  std::string log;
  EXPECT_TRUE(ReadFileBytes(program + ".log", log));
  EXPECT_NE(std::string::npos, log.find("/check")) << log;
  EXPECT_NE(std::string::npos, log.find("/again")) << log;
  EXPECT_EQ(std::string::npos, log.find("/skipped")) << log;
}

TEST_F(AccountWin32Test, WholeCheckWithTheMachineServices) {
  // The scenario world brings its own recording services; the real ones
  // take their place for this check.
  TScenarioWorld world;
  // Installing the Win32 platform also points the accounts registry at the real registry, as the
  // first test shows. It is set back to the world's registry so that account settings stay inside
  // the scenario.
  InstallWin32AccountPlatform();
  SetAccountsRegistry(&world.Registry());
  TScenarioWorld::MakeAccountFolders(1);
  TScriptedServer server;
  // Going by the expectations below, the first message stays on the server and the second is
  // killed, with a copy kept on disk.
  server.Messages = MakeMailbox("GS");
  TScriptedAccount account(server);
  account.SetID(1);
  account.FilterList = &world.filters;
  // A sound that does not exist plays nothing (no default sound).
  account.GetEvent(aeSpam).SoundEnabled = true;
  // This sound file is never created in the temp folder.
  account.GetEvent(aeSpam).Sound = folder / "missing.wav";
  std::string error;
  account.OnIncomingError = [&](TAccount&, const std::exception& e) { error = e.what(); };
  account.Check();
  // An empty error means the unplayable sound did not surface through OnIncomingError.
  EXPECT_EQ("", error);
  EXPECT_EQ("<G1@test>", Joined(server.MessageIds()));
  EXPECT_EQ("S2", Joined(KilledOnDisk(account)));
}

}  // namespace
}  // namespace sievra::test
