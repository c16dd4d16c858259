/*
 * Implements the setup seam with ANSI Win32 calls. Each method hands its Windows path to one
 * system call and turns the result into a bool or a string, adding or stripping the trailing
 * backslash where that call needs it. Folder paths pass through WithoutBackslash before the
 * attribute, create and remove calls, and through WithBackslash before listing and when system
 * folders are returned. The registry, the system version, whole-file reads and appends, and the
 * special-folder lookup go to shared helpers. No state is kept between calls.
 */
#include "setup/SetupSystemWin32.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
// The seam's own names, not the ANSI/wide macros of the system headers.
#undef DeleteFile
#undef CopyFile

#include "core/SvcSystem.h"
#include "rtl/RegistryWin32.h"
#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// Example: "D:\Logs\\" loses both trailing backslashes and becomes "D:\Logs", while "D:\" is kept
// because its size is 3.
std::string WithoutBackslash(const std::string& path) {
  std::string p = path;
  // "C:\" keeps its backslash: "C:" alone names the drive's current folder.
  while (p.size() > 3 && p.back() == '\\') p.pop_back();
  return p;
}

// An empty path stays empty, so an unknown folder is never turned into "\".
std::string WithBackslash(const std::string& path) {
  return path.empty() || path.back() == '\\' ? path : path + '\\';
}

}  // namespace

TRegistryStore& TWin32SetupSystem::Registry() { return Win32Registry(); }

bool TWin32SetupSystem::IsWinNT() { return OSVersion().IsWinNT; }

// The directory attribute makes a folder count as no file. A failed attribute query, such as for a
// missing path, also gives false.
bool TWin32SetupSystem::FileExists(const std::string& Path) {
  DWORD a = GetFileAttributesA(Path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TWin32SetupSystem::FolderExists(const std::string& Path) {
  DWORD a = GetFileAttributesA(WithoutBackslash(Path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// CreateDirectoryA fails when the folder already exists, so the FolderExists check turns that case
// into the success the interface promises.
bool TWin32SetupSystem::CreateFolder(const std::string& Path) {
  std::string p = WithoutBackslash(Path);
  return CreateDirectoryA(p.c_str(), nullptr) || FolderExists(p);
}

bool TWin32SetupSystem::RemoveFolder(const std::string& Path) {
  return RemoveDirectoryA(WithoutBackslash(Path).c_str()) != 0;
}

// DeleteFileA refuses read-only files, so the attribute is cleared first. If the delete still
// fails, the file is left without its read-only attribute.
bool TWin32SetupSystem::DeleteFile(const std::string& Path) {
  DWORD a = GetFileAttributesA(Path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(Path.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return DeleteFileA(Path.c_str()) != 0;
}

// Without flags, MoveFileA fails when To exists, which matches the interface's rule.
bool TWin32SetupSystem::RenameFile(const std::string& From, const std::string& To) {
  return MoveFileA(From.c_str(), To.c_str()) != 0;
}

// TRUE is the fail-if-exists flag, so an existing To is never overwritten.
bool TWin32SetupSystem::CopyFile(const std::string& From, const std::string& To) {
  return CopyFileA(From.c_str(), To.c_str(), TRUE) != 0;
}

bool TWin32SetupSystem::ReadFile(const std::string& Path, std::string& Data) {
  return ReadFileBytes(Path, Data);
}

bool TWin32SetupSystem::WriteNewFile(const std::string& Path, std::string_view Data) {
  // CREATE_NEW refuses an existing Path. Share mode 0 keeps other openers out while the file is
  // written.
  HANDLE h = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t off = 0;
  while (ok && off < Data.size()) {
    // Writes in pieces of at most 1u << 20 = 1048576 bytes, so each length fits the DWORD count. A
    // 2.5 MiB buffer goes out as 1 MiB, 1 MiB and 0.5 MiB.
    DWORD chunk = static_cast<DWORD>(Data.size() - off > (1u << 20) ? (1u << 20) : Data.size() - off), n = 0;
    // A short write counts as a failure and ends the loop.
    ok = WriteFile(h, Data.data() + off, chunk, &n, nullptr) && n == chunk;
    off += n;
  }
  if (!CloseHandle(h)) ok = false;
  // A failed write or close removes the partial file. Otherwise CREATE_NEW would refuse a later
  // WriteNewFile to the same path.
  if (!ok) DeleteFileA(Path.c_str());
  return ok;
}

bool TWin32SetupSystem::AppendFile(const std::string& Path, std::string_view Data) {
  return AppendFileBytes(Path, Data);
}

bool TWin32SetupSystem::ListFolder(const std::string& Path, std::vector<TSetupEntry>& Entries) {
  Entries.clear();
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((WithBackslash(Path) + "*").c_str(), &fd);
  // ERROR_FILE_NOT_FOUND means the folder exists but matched nothing, so it counts as an empty
  // listing. Any other error, such as a missing folder, gives false.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    TSetupEntry e;
    e.Name = name;
    e.Folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.Link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Entries.push_back(e);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return true;
}

bool TWin32SetupSystem::DeleteAtReboot(const std::string& Path) {
  // A null destination with MOVEFILE_DELAY_UNTIL_REBOOT records the file for deletion at the next
  // restart.
  return MoveFileExA(Path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool TWin32SetupSystem::ShortPathName(const std::string& Path, std::string& Short) {
  char buf[MAX_PATH + 1];
  DWORD n = GetShortPathNameA(Path.c_str(), buf, sizeof buf);
  // When the buffer is too small, the call returns the size it needs, so n >= sizeof buf means the
  // short path did not fit. A return of 0 means failure, for example a missing path.
  if (n == 0 || n >= sizeof buf) return false;
  Short.assign(buf, n);
  return true;
}

bool TWin32SetupSystem::WriteIniString(const std::string& File, const std::string& Section,
                                       const std::string& Key, const std::string& Value) {
  return WritePrivateProfileStringA(Section.c_str(), Key.c_str(), Value.c_str(), File.c_str()) != 0;
}

std::string TWin32SetupSystem::WindowsFolder() {
  char buf[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryA(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return {};
  return WithBackslash(std::string(buf, n));
}

std::string TWin32SetupSystem::ProgramsFolder() {
  // An empty lookup is passed on unchanged, which is the interface's "unknown".
  std::string folder = GetSpecialFolderPath(CSIDL_PROGRAMS);
  return folder.empty() ? folder : WithBackslash(folder);
}

std::string TWin32SetupSystem::TempFolder() {
  char buf[MAX_PATH + 1];
  // The temporary path normally ends in a backslash already; WithBackslash then leaves it as it
  // is.
  DWORD n = GetTempPathA(sizeof buf, buf);
  if (n == 0 || n >= sizeof buf) return {};
  return WithBackslash(std::string(buf, n));
}

bool TWin32SetupSystem::ShellOpen(const std::string& File, const std::string& Params) {
  HINSTANCE h = ShellExecuteA(nullptr, "open", File.c_str(), Params.c_str(), "", SW_SHOWNORMAL);
  // ShellExecuteA returns a value above 32 on success and an error code of 32 or less otherwise.
  return reinterpret_cast<INT_PTR>(h) > 32;
}

void TWin32SetupSystem::ShowMessage(const std::string& Text, const std::string& Caption) {
  MessageBoxA(nullptr, Text.c_str(), Caption.c_str(), MB_OK | MB_ICONINFORMATION);
}

TDateTime TWin32SetupSystem::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  // Local time, made of the date's day count plus the time's fraction of a day, to the
  // millisecond.
  return EncodeDate(st.wYear, st.wMonth, st.wDay) + EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

}  // namespace sievra
