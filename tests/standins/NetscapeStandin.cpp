// A stand-in "netscape.exe": "-export <file>" copies the file named by the
// environment variable SIEVRA_NAB_LDIF to <file> and ends; with
// SIEVRA_NETSCAPE_HANG set it never ends (an export that hangs). "-stay"
// runs until the file named by the next argument exists (the program left
// running while the user imports).
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "-export") == 0) {
    if (GetEnvironmentVariableA("SIEVRA_NETSCAPE_HANG", nullptr, 0) > 0) {
      for (;;) Sleep(1000);
    }
    char source[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SIEVRA_NAB_LDIF", source, sizeof source);
    if (n == 0 || n >= sizeof source) return 2;
    return CopyFileA(source, argv[2], FALSE) ? 0 : 3;
  }
  if (argc >= 3 && std::strcmp(argv[1], "-stay") == 0) {
    for (int i = 0; i < 600 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    return 0;
  }
  return 1;
}
