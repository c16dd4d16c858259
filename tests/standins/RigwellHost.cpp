// Stand-in installer host for Rigwell.dll. Loads "Rigwell.dll" by name,
// resolves its entry by name and by ordinal 1, sends the codes it is given
// and writes what happened to a results file, one line per event:
//   RigwellHost <results file> <answer> <folder> <step>...
// <answer> is what the expansion function gives back: "folder" (the folder
// argument), "empty", "relative", "unchanged" or "long" (301 characters, no
// NUL). A step is a code ("12"), "nil1" (code 1 with a nil function) or
// "reload" (the DLL freed and loaded again). A watcher thread reads the text
// of any message box of the host's own thread and presses OK.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Callback = int(__stdcall*)(int, int, void*, int);

FILE* g_out = nullptr;
std::string g_answer, g_folder;
DWORD g_mainThread = 0;
volatile LONG g_stop = 0;

void Out(const std::string& line) {
  std::fprintf(g_out, "%s\n", line.c_str());
  std::fflush(g_out);
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

int __stdcall Expand(int op, char* in, char* out, int size, int a, int b) {
  std::string given = in ? std::string(in, strnlen(in, 301)) : "<nil>";
  Out("expand op=" + std::to_string(op) + " same=" + std::to_string(in == out) + " size=" +
      std::to_string(size) + " a=" + std::to_string(a) + " b=" + std::to_string(b) + " in=" + given);
  std::string value;
  if (g_answer == "folder") value = g_folder;
  else if (g_answer == "relative") value = "Program Files\\Sievra";
  else if (g_answer == "unchanged") value = in ? std::string(in) : "";
  else if (g_answer == "long") {
    std::memset(out, 'C', static_cast<size_t>(size));
    return 1;
  }
  if (static_cast<int>(value.size()) >= size) value.resize(static_cast<size_t>(size) - 1);
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
  char cls[32] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI Watcher(LPVOID) {
  while (!g_stop) {
    HWND box = nullptr;
    EnumThreadWindows(g_mainThread, FindBox, reinterpret_cast<LPARAM>(&box));
    if (box) {
      char text[1024] = "", caption[256] = "";
      // The message box's text is its static control 0xFFFF.
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      GetWindowTextA(box, caption, sizeof caption);
      Out("box caption=" + std::string(caption) + " text=" + Escaped(text));
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      Sleep(200);
    }
    Sleep(20);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  g_out = std::fopen(argv[1], "w");
  if (!g_out) return 3;
  g_answer = argv[2];
  g_folder = argv[3];
  g_mainThread = GetCurrentThreadId();
  HANDLE watcher = CreateThread(nullptr, 0, Watcher, nullptr, 0, nullptr);
  HMODULE dll = LoadLibraryA("Rigwell.dll");
  Callback byName = nullptr;
  auto resolve = [&] {
    if (!dll) {
      Out("load failed " + std::to_string(GetLastError()));
      return false;
    }
    byName = reinterpret_cast<Callback>(reinterpret_cast<void*>(GetProcAddress(dll, "RigwellCallback")));
    auto byOrdinal = reinterpret_cast<Callback>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(1))));
    Out(std::string("resolve name=") + (byName ? "1" : "0") + " ordinal=" + (byOrdinal ? "1" : "0") +
        " same=" + (byName && byName == byOrdinal ? "1" : "0"));
    return byName != nullptr;
  };
  int rc = resolve() ? 0 : 4;
  for (int i = 4; i < argc && rc == 0; ++i) {
    std::string step = argv[i];
    if (step == "reload") {
      FreeLibrary(dll);
      dll = LoadLibraryA("Rigwell.dll");
      if (!resolve()) rc = 4;
      continue;
    }
    int code = step == "nil1" ? 1 : std::atoi(step.c_str());
    void* fn = step == "nil1" || code != 1 ? nullptr : reinterpret_cast<void*>(&Expand);
    int result = byName(code, 0, fn, 0);
    Out("code " + step + " = " + std::to_string(result));
  }
  if (dll) FreeLibrary(dll);
  InterlockedExchange(&g_stop, 1);
  WaitForSingleObject(watcher, 5000);
  Out("done");
  std::fclose(g_out);
  return rc;
}
