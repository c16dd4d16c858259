/*
 * Turns the folders the tests use into paths this platform opens, reading environment variables
 * with fixed defaults, and makes and removes unique temporary folders. TempFolder names each
 * folder from a random number plus a process-wide counter, and on destruction removes the whole
 * tree through RemoveTree.
 */
#include "tests/support/TestSupport.h"

#include <atomic>
#include <random>

namespace sievra::test {

// Paths from the environment are Unix paths; under Wine the Z: drive maps
// the Unix root.
static std::string HostPath(const std::string& unixPath) {
#if defined(_WIN32)
  // Only absolute Unix paths change, so /work/shared becomes Z:\work\shared; relative and empty
  // paths pass through unchanged.
  if (!unixPath.empty() && unixPath[0] == '/') {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
#endif
  return unixPath;
}

std::string SharedFolder() { return HostPath(EnvOr("SIEVRA_SHARED", "/work/shared")); }
std::string CorpusFolder(const std::string& kind) { return JoinPath(JoinPath(SharedFolder(), "corpus"), kind); }
std::string SourceFolder() { return HostPath(EnvOr("SIEVRA_SOURCE", "/work/main")); }

std::string ReviewFolder() {
  std::string p = JoinPath(HostPath(EnvOr("SIEVRA_BUILD", "/tmp")), "review");
  ForceDirectories(p);
  return p;
}

static std::string BaseTemp() {
#if defined(_WIN32)
  std::string b = EnvOr("TEMP", "C:\\windows\\temp");
#else
  std::string b = EnvOr("TMPDIR", "/tmp");
#endif
  return b;
}

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int tries = 0; tries < 100; ++tries) {
    // The counter keeps names apart within one run even if the random device repeats a value.
    std::string p = JoinPath(BaseTemp(), Format("sievra-test-%08x-%u", rd(), counter++));
    if (!DirectoryExists(p) && ForceDirectories(p)) {
      path_ = IncludeTrailingPathDelimiter(p);
      return;
    }
  }
  // The program stops if 100 names in a row are taken or cannot be created.
  std::abort();
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::string& path) {
  // Files go first, then subfolders recursively, so the folder is empty by the time it is removed.
  if (path.empty() || !DirectoryExists(path)) return;
  for (const auto& f : ListFiles(path, "*")) RemoveFile(JoinPath(path, f));
  for (const auto& d : ListFolders(path)) RemoveTree(JoinPath(path, d));
  RemoveEmptyDirectory(path);
}

}  // namespace sievra::test
