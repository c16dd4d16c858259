// The floor of the start-up benchmark: the least a tray program must do
// before it shows, with none of the program's own code. It reads every
// ".hdr" file of the folder given as its argument and opens a window of
// class "SievraFloor", then waits to be closed. Win32.
#include <windows.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc < 2) return 2;
  const std::string folder = std::string(__argv[1]) + "\\";
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((folder + "*.hdr").c_str(), &fd);
  size_t bytes = 0;
  std::vector<char> buffer;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      HANDLE f = CreateFileA((folder + fd.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
      if (f == INVALID_HANDLE_VALUE) continue;
      DWORD size = GetFileSize(f, nullptr), got = 0;
      buffer.resize(size);
      if (size && ReadFile(f, buffer.data(), size, &got, nullptr)) bytes += got;
      CloseHandle(f);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "SievraFloor";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, wc.lpszClassName, "Floor", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  if (!w) return 1;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_CLOSE || (m.hwnd == w && m.message == WM_USER)) break;
    DispatchMessageA(&m);
  }
  return bytes > 0 ? 0 : 3;
}
