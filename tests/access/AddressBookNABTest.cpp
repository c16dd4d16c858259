// Netscape before version 6 under Wine: our "nabapi32.dll" (in "nab\"
// beside the program, found through the library search path) exports the
// default book of the chosen profile, and our "netscape.exe" answers
// "-export" for the older versions; a missing library, a library error,
// the warning while Netscape runs, and an export that hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "access/AddressBookNAB.h"
#include "core/Filters.h"
#include "rtl/Exceptions.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using sievra::test::TempFolder;

namespace {

// Returns the "nab" folder beside the test executable, which holds the test's nabapi32.dll and
// netscape.exe.
std::string NabFolder() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  return ExtractFilePath(exe) + "nab\\";
}

// Each test gets an empty saved filter file, a memory registry and a list that collects the
// messages shown. TearDown resets the DLL search path, so the library is not found by the next
// test unless that test adds the folder again.
class NABTest : public ::testing::Test {
protected:
  TempFolder tmp;
  TFilterList filters;
  TMemoryRegistry reg;
  std::vector<std::string> shown;

  void SetUp() override {
    filters.FileName = tmp / "Filters.dat";
    filters.Save();
    // The library exports this file. The expected two friends come from the mail lines; the cn
    // line holding an address adds none.
    ASSERT_TRUE(WriteFileBytes(tmp / "export.ldif",
                               "dn: cn=Ann\r\nmail: ann@a.example\r\ncn: x@not.example\r\nmail: bob@b.example\r\n"));
    SetEnvironmentVariableA("SIEVRA_NAB_LDIF", (tmp / "export.ldif").c_str());
    // The error and hang variables are cleared so that one test's settings do not carry over to
    // the next.
    SetEnvironmentVariableA("SIEVRA_NAB_ERROR", nullptr);
    SetEnvironmentVariableA("SIEVRA_NETSCAPE_HANG", nullptr);
  }
  void TearDown() override { SetDllDirectoryA(nullptr); }
  // Writes the version and a current user "jane" under the local machine. The expectations show
  // that Locate takes the book name from CurrentUser.
  void Netscape(const char* Version) {
    TRegistry r(reg, TRootKey::LocalMachine);
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator", true));
    r.WriteString("CurrentVersion", Version);
    r.WriteString("CurrentUser", "jane");
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator\\Users\\jane", true));
  }
  void Prepare(TNAB& Book, TNabWin32& System) {
    Book.Filters = &filters;
    Book.Registry = &reg;
    Book.System = &System;
    Book.Folder = tmp.Path();
    Book.OnMessage = [this](const std::string& t) { shown.push_back(t); };
  }
  // Returns the message of the std::exception F throws, or "(no error)" if it throws nothing.
  static std::string Raised(const std::function<void()>& F) {
    try {
      F();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// Asks the loaded library how many opens are outstanding. It returns -1 if the library is not
// loaded or lacks the export; 0 after Close means every open was matched.
int OpenCount() {
  HMODULE lib = GetModuleHandleA("nabapi32.dll");
  auto count = lib ? reinterpret_cast<int(WINAPI*)()>(GetProcAddress(lib, "StandinNabOpenCount")) : nullptr;
  return count ? count() : -1;
}

}  // namespace

TEST_F(NABTest, TheLibraryExportsTheChosenProfilesBook) {
  Netscape("4.7 (en)");
  {
    TNAB book;
    TNabWin32 system;
    Prepare(book, system);
    // Without the nab folder on the search path the library cannot be loaded, so Locate raises the
    // missing-file message.
    EXPECT_EQ(Raised([&] { book.Locate(); }), "Unable to open the address book. The file NABAPI32.DLL is missing.");
  }
  SetDllDirectoryA(NabFolder().c_str());
  TNAB book;
  TNabWin32 system;
  Prepare(book, system);
  book.Locate();
  // No warning is shown, because the test started no netscape.exe.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(book.Book, "jane");
  book.Open();
  book.Import();
  book.Close();
  EXPECT_EQ(book.Added, 2);
  EXPECT_EQ(filters.TypeList(ftFriend).size(), 2u);
  // Import removes its own NAB.ldif from Folder after reading it, while the file named by the
  // environment variable stays.
  EXPECT_FALSE(FileExists(tmp / "NAB.ldif"));  // the program's own export is deleted
  EXPECT_TRUE(FileExists(tmp / "export.ldif"));
  EXPECT_EQ(OpenCount(), 0);
}

TEST_F(NABTest, ALibraryErrorAndTheWarningWhileNetscapeRuns) {
  Netscape("4.5");
  SetDllDirectoryA(NabFolder().c_str());
  // Netscape left running by the user.
  const std::string quit = tmp / "quit";
  // -stay keeps the program running. The test ends it by creating the quit file and waiting up to
  // 10 s.
  std::string command = "\"" + NabFolder() + "netscape.exe\" -stay \"" + quit + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  TNAB book;
  TNabWin32 system;
  Prepare(book, system);
  book.Locate();
  WriteFileBytes(quit, "");
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Locate saw the running program and showed the warning exactly once.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].find("Tarvane Sievra has detected that Netscape is running."), 0u);
  // SIEVRA_NAB_ERROR makes the library fail Open with that code. One code yields the permission
  // message, and the other yields the generic message with the number appended.
  SetEnvironmentVariableA("SIEVRA_NAB_ERROR", "5");
  EXPECT_EQ(Raised([&] { book.Open(); }), "Permission was denied.");
  SetEnvironmentVariableA("SIEVRA_NAB_ERROR", "33");
  EXPECT_EQ(Raised([&] { book.Open(); }), "The operation failed. Error code=33");
  // After the failed opens, Close still leaves the open count at 0, and nothing is merged.
  book.Close();
  EXPECT_EQ(OpenCount(), 0);
  EXPECT_TRUE(filters.TypeList(ftFriend).empty());
}

TEST_F(NABTest, TheOlderVersionsRunTheProgramWithExportAndAHangEnds) {
  {
    TRegistry r(reg, TRootKey::LocalMachine);
    ASSERT_TRUE(r.OpenKey("\\Software\\Netscape\\Netscape Navigator", true));
    // This version with no CurrentUser takes the path that runs the program with "-export" instead
    // of the library.
    r.WriteString("CurrentVersion", "4.05");
  }
  TNAB book;
  TNabWin32 system;
  Prepare(book, system);
  book.Locate();
  book.Open();
  // With no ProgramCommand set, Import raises.
  EXPECT_EQ(Raised([&] { book.Import(); }), "Unable to open the address book.");  // no program installed
  system.ProgramCommand = "\"" + NabFolder() + "netscape.exe\" -mail";
  book.Import();
  EXPECT_EQ(book.Added, 2);
  EXPECT_FALSE(FileExists(tmp / "NAB.ldif"));

  // The hang setting makes the export never finish. ExportTimeout of 1000 ms bounds the wait, so
  // Import raises well within 10 s and the two earlier friends are kept.
  SetEnvironmentVariableA("SIEVRA_NETSCAPE_HANG", "1");
  system.ExportTimeout = 1000;
  const DWORD start = GetTickCount();
  EXPECT_EQ(Raised([&] { book.Import(); }), "Unable to open the address book.");
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_EQ(filters.TypeList(ftFriend).size(), 2u);
}
