// Stand-in for the outside network-investigation tool "Spade.exe": shows a
// window and appends a line to "Spade.started" beside itself at each start,
// so tests see that it was started and how often. Ends on WM_CLOSE, or by
// itself after two minutes so that a failed test leaves nothing behind.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_TIMER:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(h, msg, w, l);
  }
}

void NoteStart() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  p = p.substr(0, p.find_last_of('\\') + 1) + "Spade.started";
  HANDLE f = CreateFileA(p.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  std::string line = std::to_string(GetCurrentProcessId()) + "\r\n";
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "SpadeStandin";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, "SpadeStandin", "Spade stand-in", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr,
                             nullptr, instance, nullptr);
  if (!wnd) return 1;
  ShowWindow(wnd, SW_SHOWNORMAL);
  SetTimer(wnd, 1, 120000, nullptr);
  NoteStart();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
