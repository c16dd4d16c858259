// Stand-in mail program: appends the command line it was started with to
// "<its own path>.log", then keeps running while "<its own path>.hold"
// exists (at most a minute), so tests can see it as already running. Copied
// under the names of the programs a test needs.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return 1;
  std::string path(self, n);
  std::string line = std::string(GetCommandLineA()) + "\r\n";
  HANDLE log = CreateFileA((path + ".log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
  }
  std::string hold = path + ".hold";
  DWORD start = GetTickCount();
  while (GetFileAttributesA(hold.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 60000) Sleep(20);
  return 0;
}
