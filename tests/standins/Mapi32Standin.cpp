// A stand-in "mapi32.dll" for the binding tests: it exports the 15 names
// the program binds (a partial build lacks one of them), answers
// MAPIInitialize with success and refuses every log-on, and writes each
// call's name to the file named by the environment variable
// SIEVRA_MAPI_CALLS, so that a test sees what was called.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* Name) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("SIEVRA_MAPI_CALLS", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", Name);
    std::fclose(f);
  }
}

constexpr LONG kLogonFailed = static_cast<LONG>(0x80040111);
constexpr LONG kNoSupport = static_cast<LONG>(0x80040102);

}  // namespace

extern "C" {

LONG WINAPI StandinMAPIInitialize(void*) {
  Record("MAPIInitialize");
  return 0;
}
void WINAPI StandinMAPIUninitialize() { Record("MAPIUninitialize"); }
LONG WINAPI StandinMAPILogonEx(ULONG_PTR, char*, char*, ULONG, void** Session) {
  Record("MAPILogonEx");
  if (Session) *Session = nullptr;
  return kLogonFailed;
}
LONG WINAPI StandinMAPIAllocateBuffer(ULONG Size, void** Out) {
  *Out = std::calloc(1, Size ? Size : 1);
  return *Out ? 0 : static_cast<LONG>(0x8007000E);
}
LONG WINAPI StandinMAPIAllocateMore(ULONG Size, void*, void** Out) {
  return StandinMAPIAllocateBuffer(Size, Out);
}
ULONG WINAPI StandinMAPIFreeBuffer(void* P) {
  std::free(P);
  return 0;
}
void* WINAPI StandinMAPIGetDefaultMalloc() { return nullptr; }
void WINAPI StandinFreeProws(void*) {}
void WINAPI StandinFreePadrlist(void*) {}
LONG WINAPI StandinHrQueryAllRows(void*, void*, void*, void*, LONG, void**) { return kNoSupport; }
LONG WINAPI StandinOpenIMsgSession(void*, ULONG, void**) { return kNoSupport; }
void WINAPI StandinCloseIMsgSession(void*) {}
LONG WINAPI StandinOpenIMsgOnIStg(void*, void*, void*, void*, void*, void*, void*, void*, ULONG,
                                                        ULONG, void**) {
  return kNoSupport;
}
LONG WINAPI StandinGetAttribIMsgOnIStg(void*, void*, void**) { return kNoSupport; }
LONG WINAPI StandinWrapCompressedRTFStream(void*, ULONG, void**) { return kNoSupport; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
