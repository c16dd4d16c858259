// The floor of the domain look-up benchmark: the least a Win32 program
// does for the same work, resolving each name given with gethostbyname and
// pinging its address once with IcmpSendEcho, one after another. Writes the
// milliseconds the names took to the file given first.
// Usage: LookupsFloor.exe <result file> <name>...
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return 3;
  HANDLE icmp = IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) return 4;
  char request[56];
  std::memset(request, ' ', sizeof request);
  char reply[sizeof(ICMP_ECHO_REPLY) + sizeof request + 8];
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  int answered = 0;
  for (int i = 2; i < argc; ++i) {
    hostent* h = gethostbyname(argv[i]);
    if (!h || !h->h_addr_list[0]) continue;
    IPAddr addr;
    std::memcpy(&addr, h->h_addr_list[0], sizeof addr);
    if (IcmpSendEcho(icmp, addr, request, sizeof request, nullptr, reply, sizeof reply, 5000) > 0) ++answered;
  }
  QueryPerformanceCounter(&t1);
  IcmpCloseHandle(icmp);
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 5;
  std::fprintf(out, "%.3f %d\n", 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart),
               answered);
  std::fclose(out);
  return 0;
}
