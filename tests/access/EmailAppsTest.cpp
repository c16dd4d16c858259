// The installed mail programs: real registry keys in the test prefix, real
// programs (copies of the stand-in mail program) started through the shell,
// and the automation road through the stand-in automation server.
#include "access/EmailApps.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/SvcString.h"
#include "core/SvcSystem.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

// Tests the list of installed mail programs and how it starts them, using the real registry and
// real processes. SetUp and TearDown wipe the clients key under HKEY_LOCAL_MACHINE and the
// kPegasus key under HKEY_CURRENT_USER. Tests then write keys with WriteDefault and CreateKey, and
// construct TEmailApps, which reads them. Launch tests copy mailprog.exe into a temporary folder
// under a chosen name and call RunCommand or Launch. They count starts by the lines in that copy's
// .log file. The automation tests register mailauto.dll as an in-process server for two ProgIDs
// and read back the calls it received through its exported functions.
const char kClients[] = "Software\\Clients\\Mail";
const char kPegasus[] = "Software\\Pegasus Mail";

// Subkey names are collected first and the key is closed before recursing, so no subkey is deleted
// while the index loop still runs over them. RegDeleteKeyA is called only after every child is
// gone, because it does not remove a key that still has subkeys. A key that cannot be opened
// returns at once, so SetUp can call this on a registry that is already clean.
void DeleteTree(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::vector<std::string> subs;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    // Any result other than success ends the enumeration, whether that is the normal end of the
    // list or an error. len comes back without the terminator, so emplace_back takes exactly the
    // name.
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subs.emplace_back(name, len);
  }
  RegCloseKey(key);
  for (auto& s : subs) DeleteTree(root, path + "\\" + s);
  RegDeleteKeyA(root, path.c_str());
}

// Creates the key and any missing parents, then stores text as the value valueName. A nullptr
// valueName means the key's default value. Because ASSERT_EQ is inside a void helper, a failed
// create only returns from this helper; the test goes on with the failure recorded.
void WriteDefault(HKEY root, const std::string& path, const std::string& text, DWORD type = REG_SZ,
                  const char* valueName = nullptr) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminating NUL, which REG_SZ and REG_EXPAND_SZ data are stored with.
  RegSetValueExA(key, valueName, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

void CreateKey(HKEY root, const std::string& path) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The folder of the running test executable, where mailprog.exe and mailauto.dll are looked for.
// Callers append file names to it directly.
std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return ExtractFilePath(std::string(path, n));
}

// Polls done every 20 ms until it holds, or returns false once more than ms milliseconds (10 s by
// default) have passed. The unsigned DWORD subtraction stays correct when GetTickCount wraps
// around.
bool WaitUntil(const std::function<bool()>& done, unsigned ms = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

// Started and the tests count one line of this log as one start of the copied program.
std::vector<std::string> LogLines(const std::string& program) {
  std::string text;
  ReadFileBytes(program + ".log", text);
  TStringList lines;
  lines.SetText(text);
  return lines.Items();
}

// Keeps the password unscrambled and hands it out through ScrambledPassword. again is what
// StartProgramsIfRunning reports, so a test decides whether a program that is already running is
// started once more.
struct TestAccount : TEmailAppAccount {
  std::string password;
  bool again = false;
  std::string ScrambledPassword() const override { return ScramblePassword(password); }
  bool StartProgramsIfRunning() const override { return again; }
};

class EmailAppsTest : public ::testing::Test {
protected:
  test::TempFolder tmp;
  std::vector<std::string> copies;

  void SetUp() override {
    DeleteTree(HKEY_LOCAL_MACHINE, kClients);
    DeleteTree(HKEY_CURRENT_USER, kPegasus);
  }
  void TearDown() override {
    // Each copy keeps running while its .hold file exists, so removing that file lets it end; the
    // fixture then waits for it to exit. Processes are counted by file name alone, so a copy named
    // rundll32.exe is not waited for.
    for (auto& c : copies) {
      RemoveFile(c + ".hold");
      std::string name = ExtractFileName(c);
      EXPECT_TRUE(WaitUntil([&] { return CountRunningProcesses(name) == 0 || name == "rundll32.exe"; }))
          << name << " still runs";
    }
    DeleteTree(HKEY_LOCAL_MACHINE, kClients);
    DeleteTree(HKEY_CURRENT_USER, kPegasus);
  }
  // A copy of the stand-in mail program under name; hold keeps it running.
  std::string Program(const std::string& name, bool hold = false) {
    std::string path = tmp / name;
    // FALSE lets CopyFileA overwrite a copy left in the folder. The .hold file is written before
    // any start, so the program finds it from its first moment.
    EXPECT_TRUE(CopyFileA((ExeFolder() + "mailprog.exe").c_str(), path.c_str(), FALSE)) << path;
    if (hold) WriteFileBytes(path + ".hold", "");
    copies.push_back(path);
    return path;
  }
  // Waits for the program to have been started n times in all.
  bool Started(const std::string& program, size_t n) {
    // First waits for at least n starts. It then gives an unwanted extra start 200 ms to appear,
    // and requires exactly n. For example, Started(p, 2) fails if a third line appears within that
    // time. Started(p, 0) passes after the pause if no start was logged.
    if (!WaitUntil([&] { return LogLines(program).size() >= n; })) return false;
    Sleep(200);  // time for a start that should not have happened to show
    return LogLines(program).size() == n;
  }
  // Waits until no copy of the program runs any more.
  void Ended(const std::string& program) {
    std::string name = ExtractFileName(program);
    EXPECT_TRUE(WaitUntil([&] { return CountRunningProcesses(name) == 0; })) << name;
  }
};

// Each case gives a command, the kinds derived from its program file name, and the Command that is
// stored. The pkNetscape commands lose their quotes and arguments and gain -mail. The akEudora
// command keeps only the program path. Every other command is stored as given, quotes included. An
// empty command yields pkOther and akNone.
TEST_F(EmailAppsTest, KindsComeFromTheProgramFileName) {
  struct Case {
    const char* command;
    int programKind, automationKind;
    const char* stored;
  } cases[] = {
      {"C:\\NS\\NETSCAPE.EXE", pkNetscape, akNone, "C:\\NS\\NETSCAPE.EXE -mail"},
      {"\"C:\\Program Files\\Netscape\\Program\\netscape.exe\" -news %1", pkNetscape, akNone,
       "C:\\Program Files\\Netscape\\Program\\netscape.exe -mail"},
      {"C:\\Eudora\\eudora.exe /m %1", pkEudora, akEudora, "C:\\Eudora\\eudora.exe"},
      {"outlook.exe /recycle", pkOutlook, akOutlook, "outlook.exe /recycle"},
      {"C:\\Exchange\\EXCHNG32.EXE /n", pkExchange, akNone, "C:\\Exchange\\EXCHNG32.EXE /n"},
      {"\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mailurl:%1", pkOutlookExpress, akNone,
       "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mailurl:%1"},
      {"C:\\PMAIL\\winpm-32.exe -A", pkPegasus, akNone, "C:\\PMAIL\\winpm-32.exe -A"},
      {"C:\\Other\\mailer.exe", pkOther, akNone, "C:\\Other\\mailer.exe"},
      {"", pkOther, akNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TEmailApp app(nullptr, "x");
    app.SetCommand(c.command);
    EXPECT_EQ(app.ProgramKind, c.programKind);
    EXPECT_EQ(app.AutomationKind, c.automationKind);
    EXPECT_EQ(app.Command, c.stored);
    // Setting it again (as after expanding variables) keeps it.
    app.SetCommand(app.Command);
    EXPECT_EQ(app.Command, c.stored);
  }
  // GetProgramPath drops the quotes and the arguments. GetProgramFolder keeps the trailing
  // backslash of the folder.
  TEmailApp app(nullptr);
  app.SetCommand("\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mailurl:%1");
  EXPECT_EQ(app.GetProgramPath(), "C:\\Program Files\\Outlook Express\\msimn.exe");
  EXPECT_EQ(app.GetProgramFileName(), "msimn.exe");
  EXPECT_EQ(app.GetProgramFolder(), "C:\\Program Files\\Outlook Express\\");
}

// Each subkey of the clients key is one program. Its command comes from shell\open\command, or
// else from Protocols\mailto\shell\open\command. REG_EXPAND_SZ data is expanded with
// SIEVRA_OFFICE, set just above. A subkey without any command is still listed, with an empty
// Command. The clients key's default value names the default program.
TEST_F(EmailAppsTest, ReadsTheClientsAndPegasusMail) {
  SetEnvironmentVariableA("SIEVRA_OFFICE", "C:\\Office");
  WriteDefault(HKEY_LOCAL_MACHINE, kClients, "Zeta Mail");
  WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Zeta Mail\\shell\\open\\command",
               "\"C:\\Program Files\\Zeta\\zeta.exe\"");
  WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Netscape Messenger\\shell\\open\\command",
               "C:\\Netscape\\netscape.exe -compose %1");
  WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Eudora\\Protocols\\mailto\\shell\\open\\command",
               "C:\\Eudora\\Eudora.exe /m %1");
  WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Outlook\\shell\\open\\command",
               "%SIEVRA_OFFICE%\\OUTLOOK.EXE /recycle", REG_EXPAND_SZ);
  // The open command wins over the mailto one.
  WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Outlook\\Protocols\\mailto\\shell\\open\\command",
               "C:\\Wrong\\wrong.exe");
  CreateKey(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Bare");
  WriteDefault(HKEY_CURRENT_USER, std::string(kPegasus) + "\\Command", "C:\\PMAIL\\WINPM-32.EXE");

  TEmailApps apps;
  // Names is sorted, and CommaText quotes the names that contain spaces. The items keep registry
  // order, and the kPegasus program is appended last.
  EXPECT_EQ(apps.Names.CommaText(), "Bare,Eudora,\"Netscape Messenger\",Outlook,\"Pegasus Mail\",\"Zeta Mail\"");
  // Pegasus Mail sorts in before the default client, which moves along.
  EXPECT_EQ(apps.DefaultIndex, 5);
  ASSERT_EQ(apps.Count(), 6u);
  const char* names[] = {"Bare", "Eudora", "Netscape Messenger", "Outlook", "Zeta Mail", "Pegasus Mail"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(apps.GetItem(i).Name, names[i]);
  EXPECT_EQ(apps.GetItem(0).Command, "");
  EXPECT_EQ(apps.GetItem(1).Command, "C:\\Eudora\\Eudora.exe");
  EXPECT_EQ(apps.GetItem(1).AutomationKind, akEudora);
  EXPECT_EQ(apps.GetItem(2).Command, "C:\\Netscape\\netscape.exe -mail");
  EXPECT_EQ(apps.GetItem(3).Command, "C:\\Office\\OUTLOOK.EXE /recycle");
  EXPECT_EQ(apps.GetItem(3).AutomationKind, akOutlook);
  EXPECT_EQ(apps.GetItem(5).ProgramKind, pkPegasus);
  EXPECT_EQ(apps.GetItem(5).GetProgramFolder(), "C:\\PMAIL\\");
  EXPECT_EQ(apps.GetItem(0).Owner, &apps);

  // IndexOfKind and FindByName return item positions. FindByName is case-sensitive. FindByCommand
  // ignores case but must match the whole stored command, so a folder alone finds nothing.
  // Commands keeps the registry text, quotes included.
  EXPECT_EQ(apps.IndexOfKind(pkPegasus), 5);
  EXPECT_EQ(apps.IndexOfKind(pkEudora), 1);
  EXPECT_EQ(apps.IndexOfKind(pkExchange), -1);
  EXPECT_EQ(apps.FindByName("Eudora"), &apps.GetItem(1));
  EXPECT_EQ(apps.FindByName("eudora"), nullptr);
  EXPECT_EQ(apps.FindByCommand("c:\\netscape\\NETSCAPE.exe -MAIL"), &apps.GetItem(2));
  EXPECT_EQ(apps.FindByCommand("C:\\Program Files\\Zeta\\zeta.exe"), &apps.GetItem(4));
  EXPECT_EQ(apps.FindByCommand("C:\\Program Files\\Zeta"), nullptr);
  EXPECT_EQ(apps.GetCommands().Count(), 6u);
  EXPECT_EQ(apps.Commands[4], "\"C:\\Program Files\\Zeta\\zeta.exe\"");

  // Without the clients key only Pegasus Mail is left; without it, nothing.
  DeleteTree(HKEY_LOCAL_MACHINE, kClients);
  // Load rereads the registry into the same object. Without the clients key there is no default
  // value, so DefaultIndex becomes -1.
  apps.Load();
  EXPECT_EQ(apps.Names.CommaText(), "\"Pegasus Mail\"");
  EXPECT_EQ(apps.DefaultIndex, -1);
  DeleteTree(HKEY_CURRENT_USER, kPegasus);
  apps.Load();
  EXPECT_EQ(apps.Count(), 0u);
  EXPECT_TRUE(apps.Names.Empty());
  EXPECT_TRUE(apps.GetCommands().Empty());
}

// The hold file keeps the first copy running, which is what makes the "already running" rule
// apply.
TEST_F(EmailAppsTest, ARunningProgramIsStartedAgainOnlyWhenTheAccountSaysSo) {
  std::string zeta = Program("zeta.exe", true);
  TEmailApps apps;
  ASSERT_EQ(apps.Count(), 0u);
  EXPECT_TRUE(apps.RunCommand("\"" + zeta + "\" -check one"));
  ASSERT_TRUE(Started(zeta, 1));
  EXPECT_NE(LogLines(zeta)[0].find("-check one"), std::string::npos) << LogLines(zeta)[0];
  EXPECT_EQ(CountRunningProcesses("zeta.exe"), 1);

  // No account, or one that does not ask for it: counts as started, none added.
  TestAccount account;
  // With no account, or with an account whose again is false, a running program is not started
  // again, yet RunCommand still returns true.
  for (TEmailAppAccount* current : {static_cast<TEmailAppAccount*>(nullptr), static_cast<TEmailAppAccount*>(&account)}) {
    apps.CurrentAccount = current;
    EXPECT_TRUE(apps.RunCommand("\"" + zeta + "\""));
    EXPECT_EQ(CountRunningProcesses("zeta.exe"), 1);
  }
  account.again = true;
  // Once the account asks for it, a second copy runs beside the first, and its own arguments are
  // logged.
  EXPECT_TRUE(apps.RunCommand("\"" + zeta + "\" -again"));
  ASSERT_TRUE(Started(zeta, 2));
  EXPECT_NE(LogLines(zeta)[1].find("-again"), std::string::npos);
  EXPECT_EQ(CountRunningProcesses("zeta.exe"), 2);
}

// Two starts are expected while the first copy is still held running. No account is set.
TEST_F(EmailAppsTest, RundllIsAlwaysStarted) {
  std::string rundll = Program("rundll32.exe", true);
  TEmailApps apps;
  EXPECT_TRUE(apps.RunCommand("\"" + rundll + "\" shell32.dll,Control_RunDLL"));
  ASSERT_TRUE(Started(rundll, 1));
  EXPECT_TRUE(apps.RunCommand("\"" + rundll + "\" again"));
  EXPECT_TRUE(Started(rundll, 2));
}

// An empty command, a blank command, and a program file that does not exist all make RunCommand
// return false.
TEST_F(EmailAppsTest, NothingToStart) {
  TEmailApps apps;
  EXPECT_FALSE(apps.RunCommand(""));
  EXPECT_FALSE(apps.RunCommand("   "));
  EXPECT_FALSE(apps.RunCommand("\"" + (tmp / "missing.exe") + "\""));
}

// Automation fixture: Outlook and Eudora registered in the registry as
// copies of the stand-in mail program.
class EmailAppsAutomationTest : public EmailAppsTest {
protected:
  std::string outlook, eudora;
  TestAccount account;
  void SetUp() override {
    EmailAppsTest::SetUp();
    outlook = Program("OUTLOOK.EXE");
    eudora = Program("EUDORA.EXE");
    WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Microsoft Outlook\\shell\\open\\command",
                 "\"" + outlook + "\" /recycle");
    WriteDefault(HKEY_LOCAL_MACHINE, std::string(kClients) + "\\Eudora\\shell\\open\\command", "\"" + eudora + "\"");
    account.password = "s3cret pass";
  }
};

// No Automation object exists in this test, so neither ProgID is registered and the shell starts
// the program. The command here is unquoted and carries /select.
TEST_F(EmailAppsAutomationTest, WithoutAnAutomationServerTheShellStartsTheProgram) {
  TEmailApps apps;
  ASSERT_EQ(apps.Count(), 2u);
  EXPECT_TRUE(apps.RunCommand(outlook + " /select"));
  ASSERT_TRUE(Started(outlook, 1));
  EXPECT_NE(LogLines(outlook)[0].find("/select"), std::string::npos);

  for (TEmailAppAccount* current : {static_cast<TEmailAppAccount*>(nullptr), static_cast<TEmailAppAccount*>(&account)}) {
    apps.CurrentAccount = current;
    // Ended makes sure the previous copy is gone first. Otherwise the running-program rule could
    // keep Launch from starting a new one.
    Ended(eudora);
    EXPECT_TRUE(apps.FindByName("Eudora")->Launch(""));
  }
  ASSERT_TRUE(Started(eudora, 2));
  // The account's password must never reach the program's command line.
  for (auto& line : LogLines(eudora)) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// Loads mailauto.dll from the executable's folder and resolves its three exported functions. It
// registers two ProgIDs whose CLSIDs have that DLL as their InprocServer32. script sets how the
// server behaves in the next run. transcript returns the calls it received. The tests require live
// to be zero after each launch. The destructor deletes the registry keys it wrote and frees the
// DLL.
class Automation {
public:
  using ScriptFn = void(WINAPI*)(const char*);
  using TranscriptFn = const char*(WINAPI*)();
  using LiveFn = int(WINAPI*)();
  HMODULE module;
  ScriptFn script;
  TranscriptFn transcript;
  LiveFn live;

  Automation() {
    path_ = ExeFolder() + "mailauto.dll";
    module = LoadLibraryA(path_.c_str());
    // The cast goes through void* to turn the FARPROC into the typed function pointer.
    script = reinterpret_cast<ScriptFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinAutomationScript")));
    transcript =
        reinterpret_cast<TranscriptFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinAutomationTranscript")));
    live = reinterpret_cast<LiveFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinAutomationLiveObjects")));
    Register("Outlook.Application", "{5C1E7A10-0B5D-4E61-9A3F-1D2C3B4A5F01}");
    Register("Eudora.EuApplication.1", "{5C1E7A10-0B5D-4E61-9A3F-1D2C3B4A5F02}");
  }
  ~Automation() {
    for (auto& k : keys_) DeleteTree(HKEY_LOCAL_MACHINE, k);
    if (module) FreeLibrary(module);
  }

private:
  std::string path_;
  std::vector<std::string> keys_;
  void Register(const std::string& progId, const std::string& clsid) {
    std::string classes = "Software\\Classes\\";
    WriteDefault(HKEY_LOCAL_MACHINE, classes + progId + "\\CLSID", clsid);
    WriteDefault(HKEY_LOCAL_MACHINE, classes + "CLSID\\" + clsid + "\\InprocServer32", path_);
    // The same key gets a second, named value, ThreadingModel, beside the default value that holds
    // the DLL path.
    WriteDefault(HKEY_LOCAL_MACHINE, classes + "CLSID\\" + clsid + "\\InprocServer32", "Apartment", REG_SZ,
                 "ThreadingModel");
    // Both the ProgID key and the CLSID key are remembered, so the destructor removes them.
    keys_.push_back(classes + progId);
    keys_.push_back(classes + "CLSID\\" + clsid);
  }
};

// Each case gives a server script, the exact calls expected, and whether the shell had to start
// the program afterwards. With an empty script, the sequence also fetches a default folder and
// gets an explorer for it. The "explorer" script has ActiveExplorer return one, so Display follows
// at once. A failing call ends the sequence, except that a failed Display still logs off. Every
// failure falls back to the shell.
TEST_F(EmailAppsAutomationTest, OutlookIsShownByAutomation) {
  Automation server;
  ASSERT_TRUE(server.script && server.transcript && server.live);
  TEmailApps apps;
  struct Case {
    const char* script;
    const char* calls;
    bool shell;
  } cases[] = {
      {"", "create:Outlook GetNameSpace(MAPI) Logon() ActiveExplorer() GetDefaultFolder(6) GetExplorer() Display() Logoff()",
       false},
      {"explorer", "create:Outlook GetNameSpace(MAPI) Logon() ActiveExplorer() Display() Logoff()", false},
      {"fail:Display", "create:Outlook GetNameSpace(MAPI) Logon() ActiveExplorer() GetDefaultFolder(6) GetExplorer() "
                       "Display() Logoff()", true},
      {"fail:Logon", "create:Outlook GetNameSpace(MAPI) Logon()", true},
      {"fail:create", "create:Outlook", true},
  };
  // started accumulates across cases, because the log file keeps every start. The three failing
  // cases bring it to 1, 2 and 3.
  size_t started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    server.script(c.script);
    Ended(outlook);
    EXPECT_TRUE(apps.RunCommand("\"" + outlook + "\" /x"));
    EXPECT_EQ(std::string(server.transcript()), c.calls);
    EXPECT_EQ(server.live(), 0);
    if (c.shell) ++started;
    EXPECT_TRUE(Started(outlook, started));
  }
}

// With an account, the only automation call is CheckMail with the password in its plain form, and
// the program is not started at all. With no account, no automation happens and the shell starts
// the program. A failing CheckMail falls back to the shell.
TEST_F(EmailAppsAutomationTest, EudoraGetsThePasswordOnlyForAnAccount) {
  Automation server;
  ASSERT_TRUE(server.script && server.transcript && server.live);
  TEmailApps apps;
  TEmailApp* app = apps.FindByName("Eudora");
  ASSERT_NE(app, nullptr);
  server.script("");
  apps.CurrentAccount = &account;
  EXPECT_TRUE(app->Launch(""));
  EXPECT_EQ(std::string(server.transcript()), "create:Eudora CheckMail(s3cret pass)");
  EXPECT_EQ(server.live(), 0);
  EXPECT_TRUE(Started(eudora, 0));

  // No account: no automation, no password; the program is started.
  server.script("");
  apps.CurrentAccount = nullptr;
  EXPECT_TRUE(app->Launch(""));
  EXPECT_EQ(std::string(server.transcript()), "");
  ASSERT_TRUE(Started(eudora, 1));

  // A failing automation falls back to the shell.
  server.script("fail:CheckMail");
  apps.CurrentAccount = &account;
  Ended(eudora);
  EXPECT_TRUE(app->Launch(""));
  EXPECT_EQ(std::string(server.transcript()), "create:Eudora CheckMail(s3cret pass)");
  EXPECT_TRUE(Started(eudora, 2));
}

}  // namespace
}  // namespace sievra
