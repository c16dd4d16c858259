/*
 * Imports the e-mail addresses of the Windows Address Book's personal address book. Locate loads
 * the library and finds WABOpen. Open calls WABOpen for the address book and WAB object, then
 * opens the container named by GetPAB. Import reads that container's contents table and merges.
 * Close releases all three interfaces and is called both by Open and by the destructor.
 */
#include "access/AddressBookWAB.h"

#include "access/XMapiDefs.h"
#include <wabapi.h>

#include "rtl/Exceptions.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

constexpr ULONG kEmailAddressTag = 0x3003001E;  // PR_EMAIL_ADDRESS, 8-bit text
constexpr LONG kAllRows = 0x7FFFFFFF;

using TWABOpen = HRESULT(WINAPI*)(IAddrBook**, IWABObject**, void*, DWORD);

[[noreturn]] void RaiseLibrary(TMsgId Detail, const std::string& Name) {
  throw Exception(LoadStr(sAbOpenError) + Format(LoadStr(Detail).c_str(), Name.c_str()));
}

[[noreturn]] void RaiseOpen() { throw Exception(sAbOpenError); }

}  // namespace

TWAB::TWAB() { LibraryName = "WAB32.DLL"; }

TWAB::~TWAB() {
  Close();
  if (library_) FreeLibrary(library_);
}

std::string TWAB::RegisteredLibrary() {
  TRegistry reg(Win32Registry(), TRootKey::LocalMachine);
  if (!reg.OpenKeyReadOnly("Software\\Microsoft\\WAB\\DLLPath")) return {};
  std::string path;
  // Only a string or expandable string default value is taken; any other type leaves the path
  // empty.
  if (reg.GetDataType("") == rdString || reg.GetDataType("") == rdExpandString) path = reg.ReadString("");
  reg.CloseKey();
  return path;
}

void TWAB::Locate() {
  if (!library_) {
    // The plain name comes first, found by the system's search. The registered path is tried only
    // when that fails, and the error names LibraryName either way.
    library_ = LoadLibraryA(LibraryName.c_str());
    if (!library_) {
      const std::string registered = RegisteredLibrary();
      if (!registered.empty()) library_ = LoadLibraryA(registered.c_str());
    }
    if (!library_) RaiseLibrary(sAbFileMissing, LibraryName);
  }
  wabOpen_ = reinterpret_cast<void*>(GetProcAddress(library_, "WABOpen"));
  if (!wabOpen_) RaiseLibrary(sAbFileInvalid, LibraryName);
}

void TWAB::Open() {
  if (!wabOpen_) Locate();
  Close();
  if (FAILED(reinterpret_cast<TWABOpen>(wabOpen_)(&book_, &wab_, nullptr, 0)) || !book_ || !wab_) {
    book_ = nullptr;
    wab_ = nullptr;
    RaiseOpen();
  }
  ULONG cb = 0;
  ENTRYID* id = nullptr;
  if (FAILED(book_->GetPAB(&cb, &id)) || !id) RaiseOpen();
  ULONG type = 0;
  IUnknown* unknown = nullptr;
  const HRESULT r = book_->OpenEntry(cb, id, nullptr, 0, &type, &unknown);
  // The entry id is freed through the WAB object whatever OpenEntry returned.
  wab_->FreeBuffer(id);
  if (FAILED(r) || !unknown) RaiseOpen();
  pab_ = reinterpret_cast<IABContainer*>(unknown);
}

void TWAB::Close() {
  if (pab_) pab_->Release();
  if (book_) book_->Release();
  if (wab_) wab_->Release();
  pab_ = nullptr;
  book_ = nullptr;
  wab_ = nullptr;
}

void TWAB::Import() {
  if (!pab_) RaiseOpen();
  IMAPITable* table = nullptr;
  if (FAILED(pab_->GetContentsTable(0, &table)) || !table) RaiseOpen();
  SRowSet* rows = nullptr;
  // kAllRows asks for the whole table in one row set.
  const HRESULT r = table->QueryRows(kAllRows, 0, &rows);
  table->Release();
  if (FAILED(r) || !rows) RaiseOpen();
  Clear();
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    for (ULONG v = 0; v < row.cValues; ++v)
      if (row.lpProps && row.lpProps[v].ulPropTag == kEmailAddressTag && row.lpProps[v].Value.lpszA)
        Add(row.lpProps[v].Value.lpszA);
    // Each row's property array is freed on its own, before the row set itself.
    if (row.lpProps) wab_->FreeBuffer(row.lpProps);
  }
  wab_->FreeBuffer(rows);
  MergeOrRaise();
}

}  // namespace sievra
