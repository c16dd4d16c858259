/*
 * Binds WinSock 2 at run time: kNames, built from the same function list as the TWS2Function enum,
 * maps each enum value to its export name. One process-wide Binding, guarded by its mutex, holds
 * the module, the started flag and the resolved addresses. InitializeWinSock must run before Bind,
 * since Bind raises while no module is loaded, and each address is looked up once and then kept in
 * its slot.
 */
#include <winsock2.h>
#include <windows.h>

#include "netlib/IdWinsock2.h"

#include <mutex>

#include "rtl/SysUtils.h"
#include "netlib/IdException.h"

namespace sievra::ws2 {

namespace {

const char* const kNames[] = {
#define WS2_FUNCTION(name) #name,
#include "netlib/IdWinsock2Functions.inc"
#undef WS2_FUNCTION
};
// Keeps the name table and the enum in step: an entry missing from either fails to compile.
static_assert(sizeof kNames / sizeof kNames[0] == WS2FunctionCount);

struct Binding {
  std::mutex lock;
  std::string libraryName = "WS2_32.DLL";
  HMODULE library = nullptr;  // stays loaded until the process ends
  bool started = false;
  void* slots[WS2FunctionCount] = {};
};

Binding& State() {
  // A function-local static is built on first use, thread-safely since C++11, so any start-up
  // order finds it ready.
  static Binding b;
  return b;
}

}  // namespace

void SetLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().libraryName = name;
}

const std::string& LibraryName() { return State().libraryName; }

const char* FunctionName(TWS2Function f) { return f >= 0 && f < WS2FunctionCount ? kNames[f] : ""; }

void InitializeWinSock() {
  Binding& b = State();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.started) return;
  // A library loaded on an earlier call is reused, so after a failed WSAStartup only the start is
  // tried again.
  if (!b.library) {
    b.library = ::LoadLibraryA(b.libraryName.c_str());
    if (!b.library) {
      int err = static_cast<int>(::GetLastError());
      throw EIdWS2StubError(Format(LoadStr(sIdWS2LoadError).c_str(), b.libraryName.c_str()), err);
    }
  }
  using TWSAStartup = int(WSAAPI*)(WORD, LPWSADATA);
  auto startup = reinterpret_cast<TWSAStartup>(reinterpret_cast<void*>(::GetProcAddress(b.library, "WSAStartup")));
  if (!startup) throw EIdStackInitializationFailed();
  WSADATA data;
  if (startup(MAKEWORD(2, 2), &data) != 0) throw EIdStackInitializationFailed();
  b.started = true;
}

bool WinSockStarted() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().started;
}

void* Bind(TWS2Function f) {
  Binding& b = State();
  std::lock_guard<std::mutex> guard(b.lock);
  // Only successful look-ups are stored, so a missing function is looked up again on each call.
  if (b.slots[f]) return b.slots[f];
  if (!b.library)
    throw EIdWS2StubError(Format(LoadStr(sIdWS2CallError).c_str(), kNames[f]), WSANOTINITIALISED);
  void* p = reinterpret_cast<void*>(::GetProcAddress(b.library, kNames[f]));
  if (!p)
    throw EIdWS2StubError(Format(LoadStr(sIdWS2CallError).c_str(), kNames[f]), static_cast<int>(::GetLastError()));
  b.slots[f] = p;
  return p;
}

}  // namespace sievra::ws2
