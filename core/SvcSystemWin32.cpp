// The Win32 part of the system routines: program versions, folders, connection
// state, process enumeration over the optional libraries, the network tool,
// the clipboard and the crash report.
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wininet.h>

#include <exception>

#include "core/Globals.h"
#include "core/SvcSystem.h"
#include "core/SvcWindows.h"
#include "rtl/SysUtils.h"

namespace sievra {

// ---- program and system information ----

std::string ProgramFileName() {
  // GetModuleFileNameA returns the full buffer size when it cut the path, so the buffer doubles
  // (260, 520, 1040 ...) until the returned length is smaller; a return of 0 is a failure and
  // gives an empty string.
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

// Asks for the size of the version resource, then the resource itself, then the fixed block at the
// root "\\". The high and low words of dwFileVersionMS are the first two parts, so 0x00020005
// gives "2.5"; dwFileVersionLS adds the last two. Any failed step gives an empty string.
std::string FileVersionText(const std::string& FileName, bool Short) {
  DWORD dummy = 0;
  DWORD size = GetFileVersionInfoSizeA(FileName.c_str(), &dummy);
  if (size == 0) return {};
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(FileName.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info)
    return {};
  std::string v = IntToStr(HIWORD(info->dwFileVersionMS)) + "." + IntToStr(LOWORD(info->dwFileVersionMS));
  if (!Short) v += "." + IntToStr(HIWORD(info->dwFileVersionLS)) + "." + IntToStr(LOWORD(info->dwFileVersionLS));
  return v;
}

std::string GetProgramVersion(bool Short) { return FileVersionText(ProgramFileName(), Short); }

bool FolderExists(const std::string& Path) {
  if (Path.empty()) return false;
  // The first call returns the room needed including the terminator; the second returns the length
  // without it, so the resize drops the terminator.
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  std::string saved(n, '\0');
  n = GetCurrentDirectoryA(n, saved.data());
  saved.resize(n);
  // The test works by entering the folder, which changes the process's current directory until the
  // next line puts the saved one back.
  if (!SetCurrentDirectoryA(Path.c_str())) return false;
  SetCurrentDirectoryA(saved.c_str());
  return true;
}

// On input n is the buffer size; on success it is the length of the name without the terminator.
std::string LocalComputerName() {
  char buf[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD n = sizeof buf;
  if (!GetComputerNameA(buf, &n)) return {};
  return std::string(buf, n);
}

std::string ExpandEnvironmentText(const std::string& S) {
  // The system says how much room the result needs; a result longer than
  // the first guess is fetched again whole instead of being cut short.
  std::string buf(1024, '\0');
  // Each retry uses the size the last call asked for; after four tries that still did not fit, S
  // comes back unexpanded.
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = ExpandEnvironmentStringsA(S.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    // A failed expansion leaves the text as given.
    if (n == 0) return S;
    if (n <= buf.size()) {
      buf.resize(n - 1);  // n counts the terminating zero
      return buf;
    }
    buf.assign(n, '\0');
  }
  return S;
}

std::string SysErrorMessage(uint32_t Code) {
  char* text = nullptr;
  // The system allocates the text and FormatMessageA returns its length; it is freed with
  // LocalFree whether or not a text was copied.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, Code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // The trim below drops the system text's final line break and any other trailing spaces or
  // control characters.
  std::string s;
  if (n && text) s.assign(text, n);
  if (text) LocalFree(text);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// ---- connection state ----

namespace {
// Adapts InternetGetConnectedState to the probe signature, passing its flags through.
bool SystemConnectedState(uint32_t* flags) {
  DWORD f = 0;
  BOOL r = InternetGetConnectedState(&f, 0);
  *flags = f;
  return r != FALSE;
}
TConnectedStateProbe g_connectedState = &SystemConnectedState;
}  // namespace

// A null probe puts the system's back, so g_connectedState is never null.
void SetConnectedStateProbe(TConnectedStateProbe Probe) {
  g_connectedState = Probe ? Probe : &SystemConnectedState;
}

bool IsInternetConnected() {
  uint32_t flags = 0;
  // Only the returned state counts here; the flags are dropped.
  return g_connectedState(&flags);
}

// The modem flag says how the system connects, whether or not it is
// connected now (a new account defaults to dial-up by it).
bool IsModemConnection() {
  uint32_t flags = 0;
  // The return value is ignored: only the flags decide.
  g_connectedState(&flags);
  return (flags & INTERNET_CONNECTION_MODEM) != 0;
}

// ---- processes ----

namespace {

// Entry points bound by name from the optional libraries; a null entry stands for a function that
// could not be found. bound becomes true after the first BindProcessLibraries, and Libraries()
// binds on first use.
struct TProcessLibraries {
  bool bound = false;
  // "PSAPI.DLL"
  BOOL(WINAPI* pEnumProcesses)(DWORD*, DWORD, DWORD*) = nullptr;
  BOOL(WINAPI* pEnumProcessModules)(HANDLE, HMODULE*, DWORD, DWORD*) = nullptr;
  DWORD(WINAPI* pGetModuleBaseNameA)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
  DWORD(WINAPI* pGetModuleFileNameExA)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
  BOOL(WINAPI* pGetModuleInformation)(HANDLE, HMODULE, MODULEINFO*, DWORD) = nullptr;
  // the tool-help functions of the kernel
  HANDLE(WINAPI* pCreateToolhelp32Snapshot)(DWORD, DWORD) = nullptr;
  BOOL(WINAPI* pProcess32First)(HANDLE, PROCESSENTRY32*) = nullptr;
  BOOL(WINAPI* pProcess32Next)(HANDLE, PROCESSENTRY32*) = nullptr;
  BOOL(WINAPI* pModule32First)(HANDLE, MODULEENTRY32*) = nullptr;
  BOOL(WINAPI* pModule32Next)(HANDLE, MODULEENTRY32*) = nullptr;
};

TProcessLibraries g_libs;

template <class F>
void Bind(HMODULE lib, const char* name, F& fn) {
  // With no library every entry is set to null, so a missing PSAPI.DLL leaves all five of its
  // entries empty. The cast through void* turns the generic address into the typed pointer.
  fn = lib ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
}

TProcessLibraries& Libraries() {
  if (!g_libs.bound) BindProcessLibraries();
  return g_libs;
}

// Closes a kernel handle when it goes.
struct TKernelHandle {
  // Null (from OpenProcess) and INVALID_HANDLE_VALUE (from the snapshot) both count as no handle;
  // copying is deleted so the handle is closed once.
  HANDLE h;
  explicit TKernelHandle(HANDLE handle) : h(handle) {}
  ~TKernelHandle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  TKernelHandle(const TKernelHandle&) = delete;
  TKernelHandle& operator=(const TKernelHandle&) = delete;
  bool Valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

}  // namespace

// Binds every entry again, overwriting any unbound ones. kernel32.dll is always loaded, so a
// module handle is enough there. bound is set even when entries stay null, so a missing function
// is not looked up again on each use.
void BindProcessLibraries() {
  auto& l = g_libs;
  HMODULE psapi = LoadLibraryA("PSAPI.DLL");
  Bind(psapi, "EnumProcesses", l.pEnumProcesses);
  Bind(psapi, "EnumProcessModules", l.pEnumProcessModules);
  Bind(psapi, "GetModuleBaseNameA", l.pGetModuleBaseNameA);
  Bind(psapi, "GetModuleFileNameExA", l.pGetModuleFileNameExA);
  Bind(psapi, "GetModuleInformation", l.pGetModuleInformation);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  Bind(kernel, "CreateToolhelp32Snapshot", l.pCreateToolhelp32Snapshot);
  Bind(kernel, "Process32First", l.pProcess32First);
  Bind(kernel, "Process32Next", l.pProcess32Next);
  Bind(kernel, "Module32First", l.pModule32First);
  Bind(kernel, "Module32Next", l.pModule32Next);
  l.bound = true;
}

void UnbindProcessLibraries(bool ProcessStatus, bool ToolHelp) {
  // Libraries() binds first when nothing is bound yet, so a later first use cannot bind again and
  // undo this clearing.
  auto& l = Libraries();
  if (ProcessStatus) {
    l.pEnumProcesses = nullptr;
    l.pEnumProcessModules = nullptr;
    l.pGetModuleBaseNameA = nullptr;
    l.pGetModuleFileNameExA = nullptr;
    l.pGetModuleInformation = nullptr;
  }
  if (ToolHelp) {
    l.pCreateToolhelp32Snapshot = nullptr;
    l.pProcess32First = nullptr;
    l.pProcess32Next = nullptr;
    l.pModule32First = nullptr;
    l.pModule32Next = nullptr;
  }
}

std::vector<uint32_t> ProcessIdsByProcessStatus(const std::string& ExeName) {
  std::vector<uint32_t> found;
  auto& l = Libraries();
  // Needs the two enumeration functions and at least one of the two name functions.
  if (!l.pEnumProcesses || !l.pEnumProcessModules || (!l.pGetModuleBaseNameA && !l.pGetModuleFileNameExA))
    return found;
  std::vector<DWORD> pids(1024);
  DWORD bytes = 0;
  // Starts with 1024 ids (4096 bytes); a call that fills the buffer exactly may have cut the list,
  // so the room doubles to 2048 ids and the call repeats.
  for (;;) {
    const DWORD room = static_cast<DWORD>(pids.size() * sizeof(DWORD));
    if (!l.pEnumProcesses(pids.data(), room, &bytes)) return found;
    if (bytes < room) break;
    pids.resize(pids.size() * 2);  // a full buffer may have cut the list
  }
  pids.resize(bytes / sizeof(DWORD));
  const std::string want = UpperCase(ExeName);
  for (DWORD pid : pids) {
    // Id 0 is skipped.
    if (pid == 0) continue;
    // Processes that cannot be opened with these rights are skipped.
    TKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process.Valid()) continue;
    HMODULE module = nullptr;
    DWORD needed = 0;
    // Room for one module only: the first module of a process is its program file.
    if (!l.pEnumProcessModules(process.h, &module, sizeof module, &needed)) continue;
    char name[MAX_PATH + 1] = "";
    // The base name is preferred; the full path of the fallback is cut to the file name below.
    DWORD n = l.pGetModuleBaseNameA ? l.pGetModuleBaseNameA(process.h, module, name, MAX_PATH)
                                    : l.pGetModuleFileNameExA(process.h, module, name, MAX_PATH);
    if (n == 0) continue;
    if (UpperCase(ExtractFileName(std::string(name, n))) == want) found.push_back(pid);
  }
  return found;
}

std::vector<uint32_t> ProcessIdsByToolHelp(const std::string& ExeName) {
  std::vector<uint32_t> found;
  auto& l = Libraries();
  // Module32First and Module32Next are not needed for listing processes.
  if (!l.pCreateToolhelp32Snapshot || !l.pProcess32First || !l.pProcess32Next) return found;
  TKernelHandle snapshot(l.pCreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return found;
  const std::string want = UpperCase(ExeName);
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = l.pProcess32First(snapshot.h, &pe); more; more = l.pProcess32Next(snapshot.h, &pe)) {
    // Older systems give the full path.
    if (UpperCase(ExtractFileName(pe.szExeFile)) == want) found.push_back(pe.th32ProcessID);
    // dwSize is set again before each next call.
    pe.dwSize = sizeof pe;
  }
  return found;
}

std::vector<uint32_t> RunningProcessIds(const std::string& ExeName) {
  // PSAPI only on the NT platform other than 5.0 and 5.1; everything else, including an unread
  // version, uses the tool-help snapshot.
  if (IsWinNT() && !IsWin2000() && !IsWinXP()) return ProcessIdsByProcessStatus(ExeName);
  return ProcessIdsByToolHelp(ExeName);
}

int CountRunningProcesses(const std::string& ExeName) {
  return static_cast<int>(RunningProcessIds(ExeName).size());
}

bool IsProgramRunning(const std::string& ExeName) { return CountRunningProcesses(ExeName) > 0; }

// ---- the network tool and the clipboard ----

namespace {

// The clipboard needs an owner window for SetClipboardData to hold.
HWND ClipboardOwner() {
  // Created once, at first use, as a message-only window, and kept for every later clipboard call.
  static HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  return owner;
}

bool OpenClipboardWithRetry() {
  // Up to 20 tries 10 ms apart, about 200 ms in all, before giving up.
  for (int tries = 0; tries < 20; ++tries) {
    if (OpenClipboard(ClipboardOwner())) return true;
    ::Sleep(10);  // another program has it open for a moment
  }
  return false;
}

}  // namespace

bool SetClipboardText(const std::string& Text) {
  if (!OpenClipboardWithRetry()) return false;
  bool ok = false;
  // Emptying the opened clipboard makes ClipboardOwner its owner, which SetClipboardData needs.
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, Text.size() + 1);
  if (mem) {
    if (void* p = GlobalLock(mem)) {
      // The text is copied with its terminating zero, as CF_TEXT needs.
      memcpy(p, Text.c_str(), Text.size() + 1);
      GlobalUnlock(mem);
      ok = SetClipboardData(CF_TEXT, mem) != nullptr;
    }
    // Once SetClipboardData succeeds the system owns the memory, so it is freed here only on
    // failure.
    if (!ok) GlobalFree(mem);
  }
  CloseClipboard();
  return ok;
}

std::string GetClipboardText() {
  if (!OpenClipboardWithRetry()) return {};
  std::string s;
  if (HANDLE mem = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(mem))) {
      // strnlen is bounded by the block size, so a block with no zero inside it is not read past
      // its end.
      s.assign(p, strnlen(p, GlobalSize(mem)));
      GlobalUnlock(mem);
    }
  }
  CloseClipboard();
  return s;
}

void PassTextToNetworkTool(const std::string& Text, const std::string& Extra) {
  static const char* const kTool = "Spade.exe";
  if (!IsProgramRunning(kTool)) {
    // Without a configured program folder, the folder of the running program file is used.
    std::string folder = ProgramFolder().empty() ? ExtractFilePath(ProgramFileName()) : ProgramFolder();
    std::string data;
    if (ReadFileBytes(JoinPath(folder, "SamSpadePath.txt"), data)) {
      std::string path = Trim(data.substr(0, data.find_first_of("\r\n")));
      if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
      if (!path.empty()) {
        std::string dir = ExtractFilePath(path);
        // A failed start is left without a message.
        ShellExecuteA(nullptr, "open", path.c_str(), nullptr, dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL);
      }
    }
  } else {
    BringProgramToFront(kTool);
  }
  // The clipboard is set either way, even when the path file was missing or the start failed; the
  // separator is a lone carriage return.
  SetClipboardText(Extra.empty() ? Text : Text + "\r" + Extra);
}

// ---- crash report ----

std::string ExceptionChainReport() {
  // Each level is rethrown to learn its type, and std::nested_exception gives the next level down.
  // The code is CppExceptionCode unless the exception is an EExternal.
  std::exception_ptr p = std::current_exception();
  std::string out;
  for (int level = 0; p; ++level) {
    std::exception_ptr next;
    out += "Level " + IntToStr(level) + "\r";
    try {
      std::rethrow_exception(p);
    } catch (const std::exception& e) {
      uint32_t code = CppExceptionCode;
      if (auto* x = dynamic_cast<const EExternal*>(&e)) code = x->ExceptionCode;
      out += e.what();
      out += "\r" + ExceptionCodeName(code) + "\r";
      if (auto* os = dynamic_cast<const EOSError*>(&e)) out += SysErrorMessage(os->ErrorCode) + "\r";
      if (auto* nested = dynamic_cast<const std::nested_exception*>(&e)) next = nested->nested_ptr();
    } catch (...) {
      // An exception that is not a std::exception gives an empty message line and ends the chain,
      // since its nested part cannot be reached.
      out += "\r" + ExceptionCodeName(CppExceptionCode) + "\r";
    }
    p = next;
  }
  return out;
}

}  // namespace sievra
