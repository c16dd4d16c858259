/*
 * Runs a Python test server as a child process and talks to it only through files in a work folder
 * of its own. The constructor makes a fresh folder. Start launches python3 with that folder and
 * polls until the server writes "port". Log and WaitForLog read "log", and Stop writes "stop".
 * Under Windows the folder is reached through Wine's Z: drive and no process handle is kept.
 * Elsewhere the child's pid is waited for, and the child is killed if it lingers. The destructor
 * stops the server and removes the folder.
 */
#include "tests/servers/TestServer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// The parent's environment, passed on by posix_spawn.
extern char** environ;
#endif

namespace sievra::test {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Maps a Unix path to the form this program opens, e.g. "/tmp/x" to "Z:\\tmp\\x" under Windows;
// elsewhere the path is unchanged.
std::string HostOf(const std::string& unixPath) {
#if defined(_WIN32)
  // Wine's Z: drive is the Unix root.
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return unixPath;
#endif
}

}  // namespace

TServerProcess::TServerProcess(std::string script) : script_(std::move(script)) {
  // Process id, clock and a counter: unique even where random_device is not.
  static unsigned counter = 0;
#if defined(_WIN32)
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Up to 100 tries with the counter rising each time; a folder that already exists is skipped.
  for (int i = 0; i < 100 && hostDir_.empty(); ++i) {
    std::string dir = Format("/tmp/sievra-srv-%lu-%llx-%u", pid, now, counter++);
    std::string host = HostOf(dir);
    if (!DirectoryExists(host) && ForceDirectories(host)) {
      unixDir_ = dir;
      hostDir_ = host;
    }
  }
  if (hostDir_.empty()) throw std::runtime_error("cannot make a server work folder");
}

// Stops the server before removing the folder it works in.
TServerProcess::~TServerProcess() {
  Stop();
  RemoveTree(hostDir_);
}

std::string TServerProcess::WorkPath(const std::string& name) const { return JoinPath(hostDir_, name); }
std::string TServerProcess::UnixPath(const std::string& name) const { return unixDir_ + "/" + name; }

void TServerProcess::Start(const std::vector<std::string>& args) {
  const std::string source = EnvOr("SIEVRA_SOURCE", "/work/main");
  // The -B flag keeps python3 from writing bytecode files beside the scripts.
  std::vector<std::string> argv = {"/usr/bin/python3", "-B", source + "/tests/servers/" + script_,
                                   "--control", unixDir_};
#if !defined(_WIN32)
  argv.push_back("--parent");
  argv.push_back(std::to_string(getpid()));
#endif
  argv.insert(argv.end(), args.begin(), args.end());
#if defined(_WIN32)
  // Wine starts a Unix program as a Unix process; it returns no handle.
  std::string cmd;
  for (const auto& a : argv) {
    if (!cmd.empty()) cmd += ' ';
    cmd += a.find(' ') == std::string::npos ? a : "\"" + a + "\"";
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The command line is passed through &cmd[0] because CreateProcessA needs a writable buffer.
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw std::runtime_error("cannot start " + cmd);
  // Nothing waits on these handles, so they are closed at once.
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
#else
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn runs cargs[0] as a path, without a PATH search.
  if (posix_spawn(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[2]);
  pid_ = pid;
#endif
  // Set before waiting, so the Stop on the failure path below still asks the server to end.
  running_ = true;
  // Polls every 20 ms for up to 20 s. A port file that is empty or not yet a number reads as 0 and
  // keeps the wait going.
  for (int waited = 0; waited < 20000; waited += 20) {
    std::string text;
    if (ReadFileBytes(WorkPath("port"), text) && !text.empty()) {
      port_ = static_cast<uint16_t>(StrToIntDef(text, 0));
      if (port_) return;
    }
    // The server ended without a port, so there is no use waiting the full 20 s.
    if (FileExists(WorkPath("exited"))) break;
    Pause(20);
  }
  std::string why;
  const bool exited = ReadFileBytes(WorkPath("exited"), why);
  Stop();
  throw std::runtime_error("server " + script_ + (exited ? " ended at once (" + why + ")" : " did not start") +
                           " in " + unixDir_);
}

std::string TServerProcess::Log() const {
  std::string text;
  ReadFileBytes(WorkPath("log"), text);
  return text;
}

bool TServerProcess::WaitForLog(const std::string& text, int ms) const {
  // Checks once more after the deadline; with ms = 0 the log is read exactly once.
  for (int waited = 0;; waited += 20) {
    if (Log().find(text) != std::string::npos) return true;
    if (waited >= ms) return false;
    Pause(20);
  }
}

void TServerProcess::Stop() {
  if (!running_) return;
  // Cleared first, so a second Stop (as from the destructor) returns at once.
  running_ = false;
  WriteFileBytes(WorkPath("stop"), "1");
#if defined(_WIN32)
  // Under Windows there is no pid: it waits up to 5 s for "exited" and then gives up.
  for (int waited = 0; waited < 5000 && !FileExists(WorkPath("exited")); waited += 20) Pause(20);
#else
  pid_t pid = static_cast<pid_t>(pid_);
  for (int waited = 0; waited < 5000; waited += 20) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    Pause(20);
  }
  // After 5 s the child is killed, and the blocking waitpid reaps it.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
#endif
}

}  // namespace sievra::test
