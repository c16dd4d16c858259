/*
 * Loads the MAPI library at run time and fills one process-wide table of its entry points, looked
 * up by the names in XMapiExportNames. BindXMapi first unbinds any earlier library. It looks up
 * every name even after one is missing, stores whatever was found, and sets the availability flag
 * only when all were found. XMapi() and MapiAvailable() read that state, and UnbindXMapi frees the
 * library and clears it.
 */
#include "access/XMapiFuncs.h"

namespace sievra {

// Names with an @ suffix are the decorated stdcall forms. Each position must match the Look call
// in BindXMapi that uses it.
const char* const XMapiExportNames[15] = {
    "MAPIInitialize",      "MAPIUninitialize",   "MAPILogonEx",       "MAPIAllocateBuffer",
    "MAPIAllocateMore",    "MAPIFreeBuffer",     "MAPIGetDefaultMalloc@0", "FreeProws@4",
    "FreePadrlist@4",      "HrQueryAllRows@24",  "OpenIMsgSession@12", "CloseIMsgSession@4",
    "OpenIMsgOnIStg@44",   "GetAttribIMsgOnIStg@12", "WrapCompressedRTFStream",
};

namespace {
TXMapiFuncs g_funcs;
bool g_available = false;

template <typename T>
bool Look(HMODULE Lib, const char* Name, T& Slot) {
  // Goes through void* to turn the FARPROC into the slot's function-pointer type; a name that is
  // not exported leaves the slot null.
  Slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Lib, Name)));
  return Slot != nullptr;
}
}  // namespace

const TXMapiFuncs& XMapi() { return g_funcs; }
bool MapiAvailable() { return g_available; }

bool BindXMapi(const char* LibraryName) {
  UnbindXMapi();
  // The error mode is changed only around LoadLibraryA, so that a missing library shows no system
  // dialog, and then it is restored.
  const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE lib = LoadLibraryA(LibraryName);
  SetErrorMode(previous);
  if (!lib) return false;
  TXMapiFuncs f;
  f.Library = lib;
  const char* const* n = XMapiExportNames;
  bool all = true;
  // Uses &= rather than && so that every name is looked up even after one fails.
  all &= Look(lib, n[0], f.MAPIInitialize);
  all &= Look(lib, n[1], f.MAPIUninitialize);
  all &= Look(lib, n[2], f.MAPILogonEx);
  all &= Look(lib, n[3], f.MAPIAllocateBuffer);
  all &= Look(lib, n[4], f.MAPIAllocateMore);
  all &= Look(lib, n[5], f.MAPIFreeBuffer);
  all &= Look(lib, n[6], f.MAPIGetDefaultMalloc);
  all &= Look(lib, n[7], f.FreeProws);
  all &= Look(lib, n[8], f.FreePadrlist);
  all &= Look(lib, n[9], f.HrQueryAllRows);
  all &= Look(lib, n[10], f.OpenIMsgSession);
  all &= Look(lib, n[11], f.CloseIMsgSession);
  all &= Look(lib, n[12], f.OpenIMsgOnIStg);
  all &= Look(lib, n[13], f.GetAttribIMsgOnIStg);
  all &= Look(lib, n[14], f.WrapCompressedRTFStream);
  g_funcs = f;
  g_available = all;
  return g_available;
}

void UnbindXMapi() {
  if (g_funcs.Library) FreeLibrary(g_funcs.Library);
  g_funcs = TXMapiFuncs{};
  g_available = false;
}

}  // namespace sievra
