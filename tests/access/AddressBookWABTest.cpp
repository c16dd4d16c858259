// The Windows address book under Wine against our "wab32.dll": found by
// name or through the registry's "DLLPath", a library without WABOpen, a
// missing one, and the import of the personal address book's addresses.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "access/AddressBookWAB.h"
#include "core/Filters.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "tests/standins/Mapi32StoreFiles.h"
#include "tests/support/TestSupport.h"

using namespace sievra;
using sievra::standin::FormatAddressBook;
using sievra::standin::TStoreAddress;
using sievra::test::TempFolder;

namespace {

// The key is relative to HKEY_LOCAL_MACHINE, and its default value holds the library path.
// Deleting it in both SetUp and TearDown keeps registrations from carrying over between tests.
const char kKey[] = "Software\\Microsoft\\WAB\\DLLPath";

std::string ExeFolder() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  return ExtractFilePath(exe);
}

class WABTest : public ::testing::Test {
protected:
  TempFolder tmp;
  TFilterList filters;

  void SetUp() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    filters.FileName = tmp / "Filters.dat";
    filters.Save();
    // The rows are written into the store file that the library reads through SIEVRA_MAPI_STORE;
    // only the SVC-pab rows belong to the personal address book.
    const std::vector<TStoreAddress> rows{
        {"SVC-pab", 6, "e1", "SMTP", "alice@ok.example", "", ""},
        {"SVC-pab", 6, "e2", "SMTP", " <bob@friends.example> ", "", ""},  // cleaned to the bare address
        {"SVC-pab", 6, "e3", "SMTP", "ALICE@OK.example", "", ""},  // the same friend
        {"SVC-pab", 6, "e4", "SMTP", "not an address", "", ""},
        {"SVC-pab", 6, "e5", "", "", "", ""},                         // no address at all
        {"SVC-dir", 6, "e6", "SMTP", "elsewhere@dir.example", "", ""},  // another container
    };
    ASSERT_TRUE(ForceDirectories(tmp / "store"));
    ASSERT_TRUE(WriteFileBytes(tmp / "store/addressbook.txt", FormatAddressBook(rows)));
    SetEnvironmentVariableA("SIEVRA_MAPI_STORE", (tmp / "store").c_str());
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    SetDllDirectoryA(nullptr);
  }
  // Writes Path as the key's default value. The size counts the terminating null.
  static void Register(const std::string& Path) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Path.c_str()),
                   static_cast<DWORD>(Path.size() + 1));
    RegCloseKey(key);
  }
  // Returns the message Locate throws, or "(located)" if it throws nothing.
  static std::string LocateError(TWAB& Book) {
    try {
      Book.Locate();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(located)";
  }
  std::vector<std::string> Friends() {
    std::vector<std::string> out;
    for (const TFilter* f : filters.TypeList(ftFriend)) out.push_back(f->Pattern1 + "@" + f->Pattern2);
    return out;
  }
};

}  // namespace

TEST_F(WABTest, AMissingLibraryOrOneWithoutWABOpen) {
  {
    TWAB book;
    // With no registration and the library not on the search path, Locate reports the file as
    // missing.
    EXPECT_EQ(LocateError(book), "Unable to open the address book. The file WAB32.DLL is missing.");
  }
  // A registered path to a file that does not exist gives the same missing-file message.
  Register(ExeFolder() + "wab\\nothing-here.dll");
  {
    TWAB book;
    EXPECT_EQ(LocateError(book), "Unable to open the address book. The file WAB32.DLL is missing.");
  }
  Register(ExeFolder() + "mapi32.dll");  // a library, but not the address book's
  {
    TWAB book;
    EXPECT_EQ(LocateError(book), "Unable to open the address book. The file WAB32.DLL is invalid.");
  }
}

TEST_F(WABTest, ThroughDLLPathThePersonalBookIsImportedOnce) {
  // With no key, RegisteredLibrary returns an empty string; once registered, it returns the
  // default value exactly.
  EXPECT_EQ(TWAB::RegisteredLibrary(), "");
  Register(ExeFolder() + "wab\\wab32.dll");
  EXPECT_EQ(TWAB::RegisteredLibrary(), ExeFolder() + "wab\\wab32.dll");
  // Each round uses a fresh TWAB over the same filters. Round two adds nothing because round one's
  // friends are already in the list.
  for (int round = 0; round < 2; ++round) {
    TWAB book;
    book.Filters = &filters;
    book.Locate();
    book.Open();
    book.Import();
    book.Close();
    EXPECT_EQ(book.Added, round == 0 ? 2 : 0) << round;  // the second time everything is known
  }
  // Only the two valid personal addresses remain: the bracketed one is trimmed, the upper-case
  // duplicate, the invalid and the empty rows are dropped, and the other container is ignored.
  EXPECT_EQ(Friends(), (std::vector<std::string>{"alice@ok.example", "bob@friends.example"}));
  // Saved by the merge.
  TFilterList back;
  back.FileName = filters.FileName;
  back.LoadFromFile();
  EXPECT_EQ(back.TypeList(ftFriend).size(), 2u);
}

TEST_F(WABTest, FoundByNameAndABookWithoutPersonalAddressBook) {
  // No registration exists here, so the library is found by name through the DLL search path.
  SetDllDirectoryA((ExeFolder() + "wab").c_str());
  // The store now holds only another container, so there is no personal address book for Open to
  // find.
  ASSERT_TRUE(WriteFileBytes(tmp / "store/addressbook.txt",
                             FormatAddressBook({{"SVC-dir", 6, "e6", "SMTP", "elsewhere@dir.example", "", ""}})));
  TWAB book;
  book.Filters = &filters;
  book.Locate();
  try {
    book.Open();
    ADD_FAILURE() << "opened a book without a personal address book";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to open the address book.");
  }
  // After the failed Open, Import also raises, and no friend is merged.
  EXPECT_THROW(book.Import(), Exception);
  EXPECT_TRUE(Friends().empty());
}
