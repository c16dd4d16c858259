// File routines of the native build.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "rtl/SysUtils.h"

namespace sievra {

bool FileExists(const std::string& path) {
  struct stat st {};
  // S_ISREG makes this false for a folder, device or socket. stat follows symbolic links, so a
  // link to a regular file counts as a file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(ExcludeTrailingPathDelimiter(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& p) {
  std::string path = ExcludeTrailingPathDelimiter(p);
  if (path.empty()) return false;
  // An existing folder ends the recursion. Otherwise the parent is made first. The check parent !=
  // path stops the recursion where ExtractFilePath makes no further progress.
  if (DirectoryExists(path)) return true;
  std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  // EEXIST counts as success, so a folder created by another process between the check above and
  // mkdir does not fail the call.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool ClearFileAttributes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Adds owner read and write to the existing mode bits and keeps the rest: a mode of 0444 becomes
  // 0644.
  return ::chmod(path.c_str(), st.st_mode | S_IRUSR | S_IWUSR) == 0;
}
bool RemoveEmptyDirectory(const std::string& path) {
  return ::rmdir(ExcludeTrailingPathDelimiter(path).c_str()) == 0;
}
bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  // Missing paths and anything that is not a regular file give -1, so callers can tell them from
  // an empty file of size 0.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

TDateTime FileDateTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::tm lt{};
  time_t t = st.st_mtime;
  localtime_r(&t, &lt);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; tm_mon 11 is month 12.
  // st_mtime has whole seconds, so the milliseconds are 0.
  return EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) +
         EncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec, 0);
}

static std::vector<std::string> List(const std::string& folder, const std::string& mask, bool dirs) {
  std::vector<std::string> out;
  DIR* d = ::opendir(ExcludeTrailingPathDelimiter(folder).c_str());
  // A folder that cannot be opened yields an empty list, the same as an empty folder.
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = JoinPath(folder, name);
    // Decided by stat on the joined path, which follows links, so a link to a folder is listed as
    // a folder.
    bool isDir = DirectoryExists(full);
    if (isDir != dirs) continue;
    // The mask filters files only; a folder listing returns every sub-folder.
    if (!dirs && !MatchesMask(name, mask)) continue;
    out.push_back(name);
  }
  ::closedir(d);
  return out;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
  return List(folder, mask, false);
}

std::vector<std::pair<std::string, TDateTime>> ListFileDates(const std::string& folder, const std::string& mask) {
  std::vector<std::pair<std::string, TDateTime>> out;
  for (std::string& name : List(folder, mask, false)) {
    // Computed before the move below because the path is built from name.
    const TDateTime when = FileDateTime(JoinPath(folder, name));
    out.emplace_back(std::move(name), when);
  }
  return out;
}
std::vector<std::string> ListOrdinaryFiles(const std::string& folder, const std::string& mask) {
  return List(folder, mask, false);
}
std::vector<std::string> ListFolders(const std::string& folder) { return List(folder, "*", true); }

bool ReadFileBytes(const std::string& path, std::string& data) {
  data.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

static bool Write(const std::string& path, std::string_view data, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fflush and fclose are evaluated before ok, so both run even after a short write, and the file
  // is always closed.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool WriteFileBytes(const std::string& path, std::string_view data, TWaitStep) { return Write(path, data, "wb"); }
bool AppendFileBytes(const std::string& path, std::string_view data) { return Write(path, data, "ab"); }

bool RandomBytes(void* buffer, size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // A zero result means end of input, and a negative result other than EINTR is an error. Either
    // one stops the loop, and the call then returns false unless all size bytes arrived.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == size;
}

}  // namespace sievra
