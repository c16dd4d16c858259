// The address-book importers that read through an account.
#include "access/AddressBookAccounts.h"

#include "access/WebMailAccount.h"
#include "access/XMapiAccount.h"
#include "rtl/Exceptions.h"

namespace sievra {

// ---- TMAPIAdrBok ----

TMAPIAdrBok::TMAPIAdrBok() = default;

// Close may log out through MAPI and throw, and a destructor must not let that escape.
TMAPIAdrBok::~TMAPIAdrBok() {
  try {
    Close();
  } catch (...) {
  }
}

void TMAPIAdrBok::Locate() {
  TAddressBook::Locate();
  // Without a Registry there are no profiles, so the import fails as not found. A Book chosen
  // earlier is kept.
  Books = Registry ? ListMAPIProfiles(*Registry, WindowsNT) : TStringList();
  if (Books.Empty()) throw Exception(sAbNotFound);
  if (Book.empty()) Book = Books[0];
}

void TMAPIAdrBok::Open() {
  Close();
  account_ = std::make_unique<TXMapiAccount>();
  account_->Profile = Book;
  account_->Description = Book;
  try {
    account_->LoginIncoming();
  } catch (const std::exception&) {
    account_.reset();
    throw Exception(sAbOpenError);
  }
}

void TMAPIAdrBok::Close() {
  if (!account_) return;
  // account_ is emptied before the logout, so a logout that throws still leaves the importer
  // closed.
  std::unique_ptr<TXMapiAccount> account = std::move(account_);
  if (account->LoggedOn) account->LogoutIncoming();
}

void TMAPIAdrBok::Import() {
  if (!account_) Open();
  Clear();
  try {
    account_->CollectAddresses(*this);
  } catch (const std::exception&) {
    Clear();
    throw Exception(sAbOpenError);
  }
  MergeOrRaise();
}

// ---- THotmailAddressBook ----

void THotmailAddressBook::Locate() {
  TAddressBook::Locate();
  Books.Clear();
  for (TWebMailAccount* a : Accounts)
    if (a) Books.Add(a->Description);
  if (Books.Empty()) throw Exception(sAbNotFound);
  if (Book.empty()) Book = Books[0];
}

void THotmailAddressBook::Import() {
  TWebMailAccount* account = nullptr;
  for (TWebMailAccount* a : Accounts)
    if (a && a->Description == Book) {
      account = a;
      break;
    }
  Clear();
  bool ok = false;
  try {
    ok = account && account->ReadAddressBook(*this);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    Clear();
    throw Exception(sAbOpenError);
  }
  MergeOrRaise();
}

}  // namespace sievra
