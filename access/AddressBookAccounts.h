// The address-book importers that read through an account: a MAPI
// profile's address containers and an HTTPMail account's contacts. They
// build on the file importers' base and merge (services/AddressBook.h).
#pragma once
#include <memory>
#include <vector>

#include "services/AddressBook.h"

namespace sievra {

class TXMapiAccount;
class TWebMailAccount;

// Outlook or Exchange: Books are the MAPI profiles, the first chosen; Open
// logs an Extended MAPI account on to the chosen one (no password).
class TMAPIAdrBok : public TAddressBook {
public:
  TMAPIAdrBok();
  ~TMAPIAdrBok() override;
  TRegistryStore* Registry = nullptr;
  bool WindowsNT = true;
  void Locate() override;
  void Open() override;
  void Close() override;
  void Import() override;

private:
  std::unique_ptr<TXMapiAccount> account_;
};

// The contacts of an HTTPMail account: Books are the descriptions of
// Accounts, Book picks the one read.
class THotmailAddressBook : public TAddressBook {
public:
  std::vector<TWebMailAccount*> Accounts;
  void Locate() override;
  void Import() override;
};

}  // namespace sievra
