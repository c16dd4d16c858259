// Small routines between the program and the platform: waiting while the
// window system keeps running, the stopwatch, the time zone, the
// operating-system and program versions, special folders, process
// enumeration, environment expansion, the crash report of the exception
// chain and the socket error hook.
//
// The header is free of <windows.h>. The waiting, timing and time-zone
// routines, the exception classes and ExceptionCodeName are portable (they
// reach the platform through core/Platform.h); the rest exists only in the
// Win32 build.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Platform.h"

namespace sievra {

// ---- waiting and timing (portable) ----

// Lets the application handle its pending window messages, then sleeps Ms
// milliseconds. Every wait loop is built from it; callers must expect
// re-entry through the messages it handles.
void PumpAndSleep(unsigned Ms);
// Restarts the stopwatch, then processes messages and sleeps 1 ms at a time
// until Ms milliseconds have passed (or the application is terminating);
// returns the milliseconds passed.
uint32_t WaitMilliseconds(unsigned Ms);
// The stopwatch: one global mark of the millisecond clock.
void StartStopwatch();
uint32_t StopwatchElapsed();

// ---- time zone (portable) ----

// Minutes with UTC = local time + bias.
int TimeZoneBias();
// DT (UTC) as local time: DT minus the bias.
TDateTime UtcToLocalTime(TDateTime DT);

// ---- failures (portable) ----

// Keeps the entries that are 0 or more, in order.
void RemoveNegativeVariantEntries(std::vector<int>& V);

// A system fault (access violation, division by zero ...) caught and turned
// into an exception; Code is the system's exception code.
class EExternal : public Exception {
public:
  EExternal(uint32_t code, const std::string& message) : Exception(message), ExceptionCode(code) {}
  uint32_t ExceptionCode;
};

// A failed system call; ErrorCode is the system's error code.
class EOSError : public Exception {
public:
  EOSError(uint32_t code, const std::string& message) : Exception(message), ErrorCode(code) {}
  uint32_t ErrorCode;
};

// A socket failure of the client socket classes, with the WinSock code.
class ESocketError : public Exception {
public:
  ESocketError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
  int ErrorCode;
};

// The code the crash report gives a program (C++) exception, as the system
// does for exceptions thrown by C++ code.
inline constexpr uint32_t CppExceptionCode = 0xE06D7363;

// "EXCEPTION_ACCESS_VIOLATION" and the other names of the float, integer,
// stack and privilege faults; any other code as eight hexadecimal digits.
std::string ExceptionCodeName(uint32_t Code);

// Raises ESocketError with SocketErrorText(Code); the error hook of the
// client socket classes.
[[noreturn]] void SocketErrorHook(int Code);

#if defined(_WIN32)
// ---- operating system (Win32) ----

// From the system's version information, read once at first use.
struct TOSVersion {
  bool IsWinNT = false;    // the NT platform
  bool IsWin2000 = false;  // NT 5.0
  bool IsWinXP = false;    // NT 5.1
  int Version = 0;         // major * 256 + minor
};
const TOSVersion& OSVersion();
inline bool IsWinNT() { return OSVersion().IsWinNT; }
inline bool IsWin2000() { return OSVersion().IsWin2000; }
inline bool IsWinXP() { return OSVersion().IsWinXP; }
// Sets the flags as for the given platform id (2 = NT) and version, so the
// version branches can be exercised; ResetOSVersion reads the system's again.
void SetOSVersion(unsigned PlatformId, unsigned Major, unsigned Minor);
void ResetOSVersion();

// ---- program and system information (Win32) ----

// The full path of the running program file.
std::string ProgramFileName();
// The running program file's version: "major.minor", or all four parts
// joined by dots when Short is false; empty when it has no version.
std::string GetProgramVersion(bool Short = true);
// The same for any file.
std::string FileVersionText(const std::string& FileName, bool Short);

// The path of a shell special folder (a CSIDL value); empty on failure.
std::string GetSpecialFolderPath(int CSIDL);
// Whether the current directory can be set to Path (it is restored).
bool FolderExists(const std::string& Path);
// The computer's name; empty on failure.
std::string LocalComputerName();
// S with its %VARIABLES% expanded, however long the result.
std::string ExpandEnvironmentText(const std::string& S);
// The system's text of an error code, without the final line break.
std::string SysErrorMessage(uint32_t Code);

// The system reports an Internet connection.
bool IsInternetConnected();
// The system's connection is set up to go through a modem.
bool IsModemConnection();
// The source of the connection state (InternetGetConnectedState by
// default): returns whether connected and sets the INTERNET_CONNECTION_*
// flags. Tests install their own; nullptr restores the system's.
using TConnectedStateProbe = bool (*)(uint32_t* Flags);
void SetConnectedStateProbe(TConnectedStateProbe Probe);

// ---- processes (Win32) ----

// Running processes whose program file name (without path) equals ExeName,
// ignoring case. On the NT platform other than 5.0 and 5.1 the
// process-status functions ("PSAPI.DLL") are used, otherwise the tool-help
// snapshot; a missing library gives none.
std::vector<uint32_t> RunningProcessIds(const std::string& ExeName);
int CountRunningProcesses(const std::string& ExeName);
bool IsProgramRunning(const std::string& ExeName);
// The two ways, each on its own.
std::vector<uint32_t> ProcessIdsByProcessStatus(const std::string& ExeName);
std::vector<uint32_t> ProcessIdsByToolHelp(const std::string& ExeName);
// The optional libraries are bound by name at first use; Unbind forgets
// the entries of either (as when the library is missing), Bind binds again.
void BindProcessLibraries();
void UnbindProcessLibraries(bool ProcessStatus, bool ToolHelp);

// The network-investigation tool: when "Spade.exe" is not running it is
// started from the path on the first line of "SamSpadePath.txt" in the
// program folder (a failure is ignored), else it is brought to the front.
// Then Text, and a carriage return and Extra when Extra is not empty, go on
// the clipboard.
void PassTextToNetworkTool(const std::string& Text, const std::string& Extra);
// Puts Text on the clipboard; false when the clipboard could not be had.
bool SetClipboardText(const std::string& Text);
std::string GetClipboardText();

// ---- crash report (Win32) ----

// For each exception being handled (the current one and those nested in
// it), from level 0: "Level n", its message, ExceptionCodeName of its code
// and, for an EOSError, the system's text of its error code, each followed
// by a carriage return. Empty outside an exception handler.
std::string ExceptionChainReport();
#endif

}  // namespace sievra
