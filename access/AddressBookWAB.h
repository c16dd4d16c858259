// The Windows address book of Outlook Express: "WAB32.DLL" (or the library
// the registry's "DLLPath" names), its WABOpen, and the e-mail addresses of
// the personal address book. Win32.
#pragma once
#include <string>

#include "services/AddressBook.h"

struct IAddrBook;
struct IWABObject;
struct IABContainer;
struct HINSTANCE__;

namespace sievra {

class TWAB : public TAddressBook {
public:
  TWAB();
  ~TWAB() override;
  // Loads the library and finds "WABOpen"; raises "Unable to open the
  // address book." with " The file WAB32.DLL is missing." or "... is
  // invalid.".
  void Locate() override;
  // WABOpen, then the personal address book (GetPAB, OpenEntry).
  void Open() override;
  void Close() override;
  // The PR_EMAIL_ADDRESS of every row of the book's contents, then the merge.
  void Import() override;

  // The library's path from HKEY_LOCAL_MACHINE "Software\Microsoft\WAB\DLLPath"
  // (its default value); empty when there is none.
  static std::string RegisteredLibrary();

private:
  HINSTANCE__* library_ = nullptr;
  void* wabOpen_ = nullptr;
  IAddrBook* book_ = nullptr;
  IWABObject* wab_ = nullptr;
  IABContainer* pab_ = nullptr;
};

}  // namespace sievra
