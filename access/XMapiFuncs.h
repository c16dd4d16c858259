// The run-time binding of "MAPI32.DLL": its 15 entry points looked up by
// name once, when the program starts. Win32 only.
#pragma once
#include "access/XMapiDefs.h"

namespace sievra {

struct TXMapiFuncs {
  TMAPIInitialize MAPIInitialize = nullptr;
  TMAPIUninitialize MAPIUninitialize = nullptr;
  TMAPILogonEx MAPILogonEx = nullptr;
  TMAPIAllocateBuffer MAPIAllocateBuffer = nullptr;
  TMAPIAllocateMore MAPIAllocateMore = nullptr;
  TMAPIFreeBuffer MAPIFreeBuffer = nullptr;
  TMAPIGetDefaultMalloc MAPIGetDefaultMalloc = nullptr;
  TFreeProws FreeProws = nullptr;
  TFreePadrlist FreePadrlist = nullptr;
  THrQueryAllRows HrQueryAllRows = nullptr;
  TOpenIMsgSession OpenIMsgSession = nullptr;
  TCloseIMsgSession CloseIMsgSession = nullptr;
  TOpenIMsgOnIStg OpenIMsgOnIStg = nullptr;
  TGetAttribIMsgOnIStg GetAttribIMsgOnIStg = nullptr;
  TWrapCompressedRTFStream WrapCompressedRTFStream = nullptr;
  HMODULE Library = nullptr;
};

// The export names, in binding order.
extern const char* const XMapiExportNames[15];

// The one binding of the process.
const TXMapiFuncs& XMapi();
// True only when the library loaded and all 15 names were found.
bool MapiAvailable();
// Loads the library (no error box) and looks the names up; a second call
// binds again. Returns MapiAvailable().
bool BindXMapi(const char* LibraryName = "MAPI32.DLL");
// Frees the library.
void UnbindXMapi();

// Binds the library and installs the account's store over it.
void InstallXMapiStore(const char* LibraryName = "MAPI32.DLL");

}  // namespace sievra
