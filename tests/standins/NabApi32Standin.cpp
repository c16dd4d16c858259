// A stand-in "nabapi32.dll": the six entry points of Netscape's address-book
// library as the program calls them. NAB_Open answers the error code in
// the environment variable SIEVRA_NAB_ERROR (0 when unset) and refuses an
// empty profile name with 7; NAB_ExportLDIFFile copies the file named by
// SIEVRA_NAB_LDIF to the file asked for. Sessions and books are counted,
// so that a test sees that each was freed (StandinNabOpenCount).
#include <windows.h>

#include <cstdlib>

namespace {

int g_open = 0;  // sessions open
int g_books = 0;  // default books handed out and not freed
const int kSession = 0x5353;
const int kBook = 0x4242;

int EnvInt(const char* Name) {
  char v[32];
  DWORD n = GetEnvironmentVariableA(Name, v, sizeof v);
  return n == 0 || n >= sizeof v ? 0 : std::atoi(v);
}

}  // namespace

extern "C" {

int WINAPI StandinNAB_Open(const char* Profile, void** Session) {
  if (!Session) return 8;
  if (int e = EnvInt("SIEVRA_NAB_ERROR")) return e;
  if (!Profile || !*Profile) return 7;
  *Session = const_cast<int*>(&kSession);
  ++g_open;
  return 0;
}

int WINAPI StandinNAB_Close(void* Session) {
  if (Session != &kSession) return 8;
  --g_open;
  return 0;
}

int WINAPI StandinNAB_GetAddressBookList(void* Session, int* Count, void** List) {
  if (Session != &kSession || !Count || !List) return 8;
  *Count = 1;
  *List = const_cast<int*>(&kBook);
  return 0;
}

int WINAPI StandinNAB_GetDefaultAddressBook(void* Session, void** Book) {
  if (Session != &kSession || !Book) return 8;
  *Book = const_cast<int*>(&kBook);
  ++g_books;
  return 0;
}

int WINAPI StandinNAB_FreeMemory(void* Session, void* Memory) {
  if (Session != &kSession) return 8;
  if (Memory == &kBook) --g_books;
  return 0;
}

int WINAPI StandinNAB_ExportLDIFFile(void* Session, void* Book, const char* File) {
  if (Session != &kSession || Book != &kBook || !File) return 8;
  char source[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("SIEVRA_NAB_LDIF", source, sizeof source);
  if (n == 0 || n >= sizeof source) return 9;
  return CopyFileA(source, File, FALSE) ? 0 : 6;
}

// Sessions still open plus books not freed: 0 when the program cleaned up.
int WINAPI StandinNabOpenCount() { return g_open + g_books; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
