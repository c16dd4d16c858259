// The portable part of the system routines: waiting, the stopwatch, the time
// zone and the failure helpers. The Win32 part is SvcSystemWin32.cpp.
#include "core/SvcSystem.h"

#include <algorithm>

#include "core/Globals.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {
uint32_t g_stopwatch = 0;
}  // namespace

void PumpAndSleep(unsigned Ms) {
  Platform().ProcessMessages();
  Platform().Sleep(Ms);
}

void StartStopwatch() { g_stopwatch = Platform().TickCount(); }

uint32_t StopwatchElapsed() { return Platform().TickCount() - g_stopwatch; }

uint32_t WaitMilliseconds(unsigned Ms) {
  StartStopwatch();
  // A local mark: a message handled inside the wait may restart the global
  // stopwatch, which must not stretch this wait.
  const uint32_t start = Platform().TickCount();
  uint32_t passed = 0;
  do {
    PumpAndSleep(1);
    passed = Platform().TickCount() - start;
  } while (passed < Ms && !Platform().Terminating());
  return passed;
}

int TimeZoneBias() { return Platform().TimeZoneBias(); }

TDateTime UtcToLocalTime(TDateTime DT) { return DT - TimeZoneBias() / 1440.0; }

void RemoveNegativeVariantEntries(std::vector<int>& V) {
  V.erase(std::remove_if(V.begin(), V.end(), [](int v) { return v < 0; }), V.end());
}

std::string ExceptionCodeName(uint32_t Code) {
  struct Name {
    uint32_t code;
    const char* name;
  };
  static const Name names[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
      {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
      {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
      {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
      {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
  };
  for (const auto& n : names)
    if (n.code == Code) return n.name;
  return IntToHex(Code, 8);
}

void SocketErrorHook(int Code) { throw ESocketError(Code, SocketErrorText(Code)); }

}  // namespace sievra
