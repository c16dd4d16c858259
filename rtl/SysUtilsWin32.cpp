// File routines of the Windows build, over the ANSI file functions.
#include <windows.h>
// After windows.h: declares RtlGenRandom.
#include <ntsecapi.h>

#include <algorithm>

#include "rtl/SysUtils.h"

namespace sievra {

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES covers missing paths and failed look-ups; folders are excluded by
  // their attribute bit.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(ExcludeTrailingPathDelimiter(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& p) {
  std::string path = ExcludeTrailingPathDelimiter(p);
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  // A parent that ends in ':' is a bare drive such as "C:", which cannot be created, so the
  // recursion stops there. Otherwise missing ancestors are made first.
  if (!parent.empty() && parent != path && parent.back() != ':' && !ForceDirectories(parent))
    return false;
  // ERROR_ALREADY_EXISTS counts as success, which covers a folder created elsewhere after the
  // check above.
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
bool ClearFileAttributes(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Read-only, hidden and system are removed, and others such as archive are kept. A file that had
  // only read-only would be left with 0, so FILE_ATTRIBUTE_NORMAL is passed instead.
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return SetFileAttributesA(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}
bool RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryA(ExcludeTrailingPathDelimiter(path).c_str()) != 0;
}
bool RenameFile(const std::string& from, const std::string& to) {
  // An existing target is replaced. The write-through flag makes the call return only after the
  // move has been flushed to disk.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) ||
      (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  // The size arrives as two 32-bit halves: high 1 and low 0 give 4294967296.
  return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

static TDateTime LocalDateTime(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME st;
  // The stored write time is in UTC. It is converted to local time and then to calendar fields,
  // and a failure in either step gives 0.
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
  return EncodeDate(st.wYear, st.wMonth, st.wDay) + EncodeTime(st.wHour, st.wMinute, st.wSecond, 0);
}

TDateTime FileDateTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return 0;
  return LocalDateTime(d.ftLastWriteTime);
}

static std::vector<std::string> List(const std::string& folder, const std::string& mask, bool dirs,
                                     DWORD skipped = 0) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  // The pattern "*" returns every entry. The mask is applied afterwards by MatchesMask, and to
  // files only.
  HANDLE h = FindFirstFileA(JoinPath(folder, "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDir != dirs || (fd.dwFileAttributes & skipped)) continue;
    if (!dirs && !MatchesMask(name, mask)) continue;
    out.push_back(name);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return out;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
  return List(folder, mask, false);
}

std::vector<std::pair<std::string, TDateTime>> ListFileDates(const std::string& folder, const std::string& mask) {
  std::vector<std::pair<std::string, TDateTime>> out;
  WIN32_FIND_DATAA fd;
  // Walks the folder itself rather than calling List, so the write time comes from the find data
  // with no second query per file. "." and ".." are folders and fall to the first check.
  HANDLE h = FindFirstFileA(JoinPath(folder, "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = fd.cFileName;
    if (MatchesMask(name, mask)) out.emplace_back(std::move(name), LocalDateTime(fd.ftLastWriteTime));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return out;
}
std::vector<std::string> ListOrdinaryFiles(const std::string& folder, const std::string& mask) {
  return List(folder, mask, false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}
std::vector<std::string> ListFolders(const std::string& folder) { return List(folder, "*", true); }

bool ReadFileBytes(const std::string& path, std::string& data) {
  data.clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  DWORD n = 0;
  bool ok = true;
  while (true) {
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of 0 bytes marks the end of the file.
    if (n == 0) break;
    data.append(buf, n);
  }
  CloseHandle(h);
  return ok;
}

namespace {

struct TFlush {
  HANDLE File;
  BOOL Ok;
};

// f points into Flush's stack frame. It stays valid because Flush waits for this thread to end
// before returning.
DWORD WINAPI FlushThread(LPVOID Param) {
  auto* f = static_cast<TFlush*>(Param);
  f->Ok = FlushFileBuffers(f->File);
  return 0;
}

// FlushFileBuffers, with Wait called every 2 ms until the disk has the data.
bool Flush(HANDLE h, TWaitStep Wait) {
  if (!Wait) return FlushFileBuffers(h) != 0;
  TFlush f{h, FALSE};
  HANDLE t = CreateThread(nullptr, 0, FlushThread, &f, 0, nullptr);
  // If no thread can be started, the flush runs directly, without calls to Wait.
  if (!t) return FlushFileBuffers(h) != 0;
  while (WaitForSingleObject(t, 2) == WAIT_TIMEOUT) Wait();
  CloseHandle(t);
  return f.Ok != 0;
}

}  // namespace

static bool Write(const std::string& path, std::string_view data, bool append, TWaitStep Wait = nullptr) {
  HANDLE h = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t off = 0;
  while (off < data.size()) {
    // Chunks of at most 1 MiB keep the cast to DWORD exact: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1 << 20)), n = 0;
    // A short write counts as a failure, the same as an error.
    if (!WriteFile(h, data.data() + off, chunk, &n, nullptr) || n != chunk) {
      ok = false;
      break;
    }
    off += n;
  }
  // The flush and close run even after a failed write, so the handle is always released.
  if (!Flush(h, Wait)) ok = false;
  if (!CloseHandle(h)) ok = false;
  return ok;
}

bool WriteFileBytes(const std::string& path, std::string_view data, TWaitStep Wait) {
  return Write(path, data, false, Wait);
}
// No wait step is passed, so the append blocks until FlushFileBuffers returns.
bool AppendFileBytes(const std::string& path, std::string_view data) { return Write(path, data, true); }

bool RandomBytes(void* buffer, size_t size) {
  // RtlGenRandom: the system's own generator, in ADVAPI32 since Windows XP.
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // At most 64 KiB goes into each call: 100000 bytes go as 65536 and then 34464. A failing chunk
    // returns false at once, with the bytes before it already filled.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1 << 16));
    if (!RtlGenRandom(out, chunk)) return false;
    out += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace sievra
