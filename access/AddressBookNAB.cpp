/*
 * Gives the Netscape address-book import its system side on Win32. OpenProfile loads the export
 * library when needed, then opens a session and its default book; ExportLDIF writes that book to a
 * file; CloseLibrary frees both. RunExport is the other path: it starts the Netscape program with
 * -export and waits for it.
 */
#include "access/AddressBookNAB.h"

#include <windows.h>
#include <tlhelp32.h>

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// The library's entry points, in this order. Each returns 0 on success or
// one of the library's error codes.
const char* const kEntries[6] = {"NAB_Open",          "NAB_Close",      "NAB_GetAddressBookList",
                                 "NAB_GetDefaultAddressBook", "NAB_FreeMemory", "NAB_ExportLDIFFile"};
// These index both kEntries and entries_, so the two must keep the same order.
enum { eOpen, eClose, eList, eDefault, eFree, eExport };
using TNabOpen = int(WINAPI*)(const char* Profile, void** Session);
using TNabClose = int(WINAPI*)(void* Session);
using TNabGetDefault = int(WINAPI*)(void* Session, void** Book);
using TNabFree = int(WINAPI*)(void* Session, void* Memory);
using TNabExport = int(WINAPI*)(void* Session, void* Book, const char* File);

const char kLibrary[] = "NABAPI32.DLL";

[[noreturn]] void RaiseLibrary(TMsgId Detail) {
  throw Exception(LoadStr(sAbOpenError) + Format(LoadStr(Detail).c_str(), kLibrary));
}

[[noreturn]] void RaiseCode(int Code) { throw Exception(TNAB::ErrorText(Code)); }

// The program of a command line: its first word, or the quoted text.
std::string ProgramOf(const std::string& Command) {
  // For "C:\App Dir\netscape.exe" -mail this gives C:\App Dir\netscape.exe, with the blank kept.
  // For netscape.exe -mail it gives netscape.exe. With no closing quote it gives everything after
  // the opening one.
  std::string c = Trim(Command);
  if (!c.empty() && c[0] == '"') {
    const size_t end = c.find('"', 1);
    return c.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return c.substr(0, c.find(' '));
}

}  // namespace

TNabWin32::TNabWin32() = default;

TNabWin32::~TNabWin32() {
  // The session is ended while its entry points are still loaded, and only then is the library
  // freed.
  CloseLibrary();
  if (library_) FreeLibrary(library_);
}

void TNabWin32::LoadExportLibrary() {
  if (!library_) library_ = ::LoadLibraryA(kLibrary);
  if (!library_) RaiseLibrary(sAbFileMissing);
  for (int i = 0; i < 6; ++i) {
    entries_[i] = reinterpret_cast<void*>(GetProcAddress(library_, kEntries[i]));
    if (!entries_[i]) RaiseLibrary(sAbFileInvalid);
  }
}

bool TNabWin32::NetscapeRunning() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // If the process list cannot be taken, Netscape counts as not running. The name is compared
  // without regard to case.
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL more = Process32First(snap, &e); more && !found; more = Process32Next(snap, &e))
    found = SameText(ExtractFileName(e.szExeFile), "netscape.exe");
  CloseHandle(snap);
  return found;
}

void TNabWin32::OpenProfile(const std::string& Profile) {
  if (!entries_[eOpen]) LoadExportLibrary();
  // A session left open from before is ended first. If the default book cannot be had, the new
  // session is closed too, so no half-open session stays.
  CloseLibrary();
  if (int r = reinterpret_cast<TNabOpen>(entries_[eOpen])(Profile.c_str(), &session_); r != 0) {
    session_ = nullptr;
    RaiseCode(r);
  }
  if (int r = reinterpret_cast<TNabGetDefault>(entries_[eDefault])(session_, &book_); r != 0) {
    book_ = nullptr;
    CloseLibrary();
    RaiseCode(r);
  }
}

void TNabWin32::ExportLDIF(const std::string& File) {
  if (!session_ || !book_) throw Exception(sAbOpenError);
  if (int r = reinterpret_cast<TNabExport>(entries_[eExport])(session_, book_, File.c_str()); r != 0) RaiseCode(r);
}

void TNabWin32::CloseLibrary() {
  if (!session_) return;
  if (book_) reinterpret_cast<TNabFree>(entries_[eFree])(session_, book_);
  reinterpret_cast<TNabClose>(entries_[eClose])(session_);
  book_ = nullptr;
  session_ = nullptr;
}

void TNabWin32::RunExport(const std::string& File) {
  const std::string program = ProgramOf(ProgramCommand);
  if (program.empty()) throw Exception(sAbOpenError);
  // CreateProcessA may write into its command line, hence the writable buffer from command.data().
  std::string command = "\"" + program + "\" -export \"" + File + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw Exception(sAbOpenError);
  CloseHandle(pi.hThread);
  // Waits with the messages pumped, so that the program's windows stay
  // answered, and within a time limit: an export that hangs is no import.
  const DWORD start = GetTickCount();
  bool ended = false;
  for (;;) {
    // Unsigned DWORD subtraction keeps the spent time right across a GetTickCount wrap. With
    // ExportTimeout 120000 and 30000 spent, the next wait lasts at most 90000 ms.
    const DWORD spent = GetTickCount() - start;
    if (spent >= static_cast<DWORD>(ExportTimeout)) break;
    const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, ExportTimeout - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    // WAIT_OBJECT_0 + 1 means input arrived. Any other result, a time-out or a failure, leaves
    // ended false.
    if (r != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The program was started for this export alone: one that hangs is ended.
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  if (!ended) throw Exception(sAbOpenError);
}

}  // namespace sievra
