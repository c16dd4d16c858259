// The address-book importers that read through an account: a MAPI profile
// over the in-memory store, and an HTTPMail account's contacts.
#include "access/AddressBookAccounts.h"

#include <gtest/gtest.h>

#include "access/WebMailAccount.h"
#include "core/Filters.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "tests/access/XMapiMemoryStore.h"
#include "tests/support/TestSupport.h"

using namespace sievra;

namespace {

// Loads the filter file fresh from disk, so only what an import saved counts. Each friend filter
// is returned as Pattern1@Pattern2, in list order.
std::vector<std::string> Friends(const std::string& FileName) {
  TFilterList l;
  l.FileName = FileName;
  l.LoadFromFile();
  std::vector<std::string> out;
  for (const TFilter* f : l.TypeList(ftFriend)) out.push_back(f->Pattern1 + "@" + f->Pattern2);
  return out;
}

// Builds one address row for a mail user whose SMTP address is kept exactly as given.
TXMapiAddressRow User(const std::string& Address) {
  TXMapiAddressRow r;
  r.ObjectType = XMAPI_MAILUSER;
  r.AddrType = "SMTP";
  r.Address = Address;
  return r;
}

// An HTTPMail account whose contacts are given.
class TContactsAccount : public THotmailAccount {
public:
  // ok is what ReadAddressBook returns. The contacts are added to List even when ok is false.
  bool ok = true;
  std::vector<std::string> contacts;
  bool ReadAddressBook(TStringList& List) override {
    for (const auto& c : contacts) List.Add(c);
    return ok;
  }
};

}  // namespace

TEST(AddressBookAccounts, MapiProfileContainersBecomeFriends) {
  test::TempFolder tmp;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.Save();
  test::TMapiData data;
  test::TMemoryStoreInstalled installed(data);
  // The container holds a bracketed address and an upper-case duplicate. The expected result is
  // two friends, with the brackets removed and the duplicate dropped regardless of case.
  data.Containers["pab"].Rows = {User("ann@ok.example"), User("<bob@ok.example>"), User("ANN@ok.example")};
  data.Roots = {"pab"};
  TMemoryRegistry reg;
  {
    TRegistry r(reg, TRootKey::CurrentUser);
    // Creating the profile key in the memory registry is what lets Locate find the profile's name.
    ASSERT_TRUE(r.OpenKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\Outlook", true));
  }
  TMAPIAdrBok book;
  book.Filters = &filters;
  book.Registry = &reg;
  book.Locate();
  EXPECT_EQ(book.Book, "Outlook");
  book.Open();
  book.Import();
  book.Close();
  EXPECT_EQ(book.Added, 2);
  EXPECT_EQ(Friends(filters.FileName), (std::vector<std::string>{"ann@ok.example", "bob@ok.example"}));
  ASSERT_FALSE(data.Log.empty());
  // The first call the store sees is the log-on to the located profile. OpenSessions of 0 shows
  // that Close ended the session.
  EXPECT_EQ(data.Log.front(), "logon Outlook/");
  EXPECT_EQ(data.OpenSessions, 0);

  // A profile that refuses the log-on.
  data.ResetCalls();
  // A single fault makes the log-on fail, so Open raises and no session is left open.
  data.Faults = {test::TMapiFault{}};
  EXPECT_EQ(test::Raised([&] { book.Open(); }), "Unable to open the address book.");
  EXPECT_EQ(data.OpenSessions, 0);

  TMAPIAdrBok none;
  TMemoryRegistry empty;
  none.Registry = &empty;
  // With no profile key in the registry, Locate raises.
  EXPECT_EQ(test::Raised([&] { none.Locate(); }), "The address book was not found.");
}

TEST(AddressBookAccounts, HttpMailContactsOfTheChosenAccount) {
  test::TempFolder tmp;
  TFilterList filters;
  filters.FileName = tmp / "Filters.dat";
  filters.Save();
  TContactsAccount home, work;
  home.Description = "Home";
  home.contacts = {"pal@mates.org", "not an address"};
  work.Description = "Work";
  work.contacts = {"boss@work.com"};
  // Work's reader fails, although its contact is still added to the list.
  work.ok = false;
  THotmailAddressBook book;
  book.Filters = &filters;
  book.Accounts = {&home, &work};
  book.Locate();
  // Locate offers each account's Description as a book, in the order the accounts were given.
  EXPECT_EQ(book.Books.Items(), (std::vector<std::string>{"Home", "Work"}));
  book.Book = "Work";
  EXPECT_EQ(test::Raised([&] { book.Import(); }), "Unable to open the address book.");
  // A failed read merges nothing, even though contacts reached the list.
  EXPECT_TRUE(Friends(filters.FileName).empty());  // nothing merged
  book.Book = "Home";
  book.Import();
  // "not an address" is skipped, so only one friend is added.
  EXPECT_EQ(book.Added, 1);
  EXPECT_EQ(Friends(filters.FileName), (std::vector<std::string>{"pal@mates.org"}));
  book.Book = "Gone";
  // A book name that matches no account raises the same message.
  EXPECT_EQ(test::Raised([&] { book.Import(); }), "Unable to open the address book.");
}
