// Helpers of the Wine tests that drive Rigwell.dll through the stand-in
// installer host as a process: files of a fixture, the host run with its
// results read back, and what Wine shows of a Unix symbolic link.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra::test {

// The build folder as Wine sees it (the Unix root is drive Z:).
inline std::string BuildFolder() {
  std::string p = "Z:" + EnvOr("SIEVRA_BUILD", "");
  for (char& c : p)
    if (c == '/') c = '\\';
  return IncludeTrailingPathDelimiter(p);
}

inline bool Put(const std::string& path, const std::string& data) {
  ForceDirectories(ExtractFilePath(path));
  return WriteFileBytes(path, data);
}

inline std::string Content(const std::string& path) {
  std::string d;
  return ReadFileBytes(path, d) ? d : "<missing>";
}

// One command-line argument in quotes; backslashes before the closing quote
// are doubled, or "C:\dir\" would swallow the arguments after it.
inline std::string QuotedArg(const std::string& arg) {
  size_t slashes = 0;
  while (slashes < arg.size() && arg[arg.size() - 1 - slashes] == '\\') ++slashes;
  return "\"" + arg + std::string(slashes, '\\') + "\"";
}

// Starts a command line with Folder as its current folder and waits for it;
// false (a test failure added) when it cannot start or does not end.
inline bool RunProcess(const std::string& cmd, const std::string& folder, DWORD* exitCode = nullptr) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string mutableCmd = cmd;
  if (!CreateProcessA(nullptr, mutableCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    ADD_FAILURE() << "cannot start " << cmd << ": " << GetLastError();
    return false;
  }
  bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << cmd;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (exitCode) *exitCode = code;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended;
}

// Runs the stand-in host in Cwd with the expansion answer, the installation
// folder and the steps; its results file (in Scratch), line by line.
inline std::vector<std::string> RunRigwellHost(const std::string& scratch, const std::string& cwd,
                                               const std::string& answer, const std::string& folder,
                                               const std::vector<std::string>& steps) {
  std::string host = BuildFolder() + "setup\\RigwellHost.exe";
  std::string results = scratch + "results.txt";
  RemoveFile(results);
  std::string cmd = QuotedArg(host) + " " + QuotedArg(results) + " " + answer + " " + QuotedArg(folder);
  for (const auto& s : steps) cmd += " " + s;
  DWORD code = 0;
  if (!RunProcess(cmd, cwd, &code)) return {};
  EXPECT_TRUE(FileExists(results)) << cmd << " wrote no results; exit code " << code;
  std::vector<std::string> lines;
  std::istringstream in(Content(results));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the host writes "\r\n"
    lines.push_back(line);
  }
  return lines;
}

inline ::testing::AssertionResult HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "no line \"" << line << "\" among:";
  for (const auto& l : lines) failure << "\n  " << l;
  return failure;
}

// The message box line of a host run: its text, with "\r" written so.
inline bool ShowedRebootBox(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.find("text=Please reboot your computer after uninstallation to \\rcompletely remove the "
               "application from your system.") != std::string::npos)
      return true;
  return false;
}

// The Unix path of an existing Windows path (Wine's own kernel32 export);
// empty outside Wine.
inline std::string UnixPath(const std::string& path) {
  using Fn = char*(CDECL*)(const wchar_t*);
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  std::wstring wide(path.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  char* unix = fn && n > 0 ? fn(wide.c_str()) : nullptr;
  if (!unix) return {};
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Starts a Unix program (Wine runs one when asked to start it); Wine gives
// no handle that can be waited for, so callers poll for its effect.
inline bool StartUnixProgram(const std::string& cmd) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string mutableCmd = cmd;
  if (!CreateProcessA(nullptr, mutableCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

inline DWORD AttributesAfter(const std::string& path, bool present) {
  DWORD a = INVALID_FILE_ATTRIBUTES;
  for (int i = 0; i < 250; ++i, Sleep(20))
    if (((a = GetFileAttributesA(path.c_str())) != INVALID_FILE_ATTRIBUTES) == present) break;
  return a;
}

// Makes Link a Unix symbolic link to Target (both Windows paths) with the
// system's ln; succeeds when Wine then shows a folder with the
// reparse-point attribute there.
inline ::testing::AssertionResult MakeUnixLink(const std::string& link, const std::string& target) {
  std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(link));
  std::string parent = UnixPath(ExtractFilePath(ExcludeTrailingPathDelimiter(link)));
  std::string t = UnixPath(target);
  if (parent.empty() || name.empty() || t.empty())
    return ::testing::AssertionFailure() << "no Unix path for " << link << " or " << target;
  std::string cmd = "Z:\\bin\\ln -s " + QuotedArg(t) + " " + QuotedArg(parent + "/" + name);
  if (!StartUnixProgram(cmd)) return ::testing::AssertionFailure() << "cannot start " << cmd;
  DWORD a = AttributesAfter(link, true);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << cmd << " left attributes " << a << " at " << link;
}

// Removes a Unix symbolic link itself (never what it leads to).
inline void RemoveUnixLink(const std::string& link) {
  std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(link));
  std::string parent = UnixPath(ExtractFilePath(ExcludeTrailingPathDelimiter(link)));
  if (parent.empty() || name.empty() || GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (StartUnixProgram("Z:\\bin\\rm -f " + QuotedArg(parent + "/" + name))) AttributesAfter(link, false);
}

}  // namespace sievra::test
