// The WinSock 2 binding: "WS2_32.DLL" is loaded by name and started for
// version 2.2 once per process; every other function is looked up on its
// first call and kept in its slot.
#pragma once
#include <string>

namespace sievra::ws2 {

enum TWS2Function : int {
#define WS2_FUNCTION(name) fn_##name,
#include "netlib/IdWinsock2Functions.inc"
#undef WS2_FUNCTION
  WS2FunctionCount
};

// Loads the library and starts WinSock (once; a failed load is tried again
// on the next call). EIdWS2StubError when the library cannot be loaded,
// EIdStackInitializationFailed when WSAStartup fails.
void InitializeWinSock();
bool WinSockStarted();
// The function's address, bound on first use. EIdWS2StubError (10093) when
// the library is not loaded yet, or with the system's error when the
// library lacks the function.
void* Bind(TWS2Function f);
const char* FunctionName(TWS2Function f);

template <typename F>
F Fn(TWS2Function f) {
  return reinterpret_cast<F>(Bind(f));
}

// The library name to load; tests point it at a missing file.
void SetLibraryName(const std::string& name);
const std::string& LibraryName();

}  // namespace sievra::ws2
