// WinSock's error numbers for the POSIX errors a socket call reports, so
// that the native builds of the socket layers report what Windows does.
// Portable.
#pragma once

namespace sievra {

// The WinSock code for a POSIX errno value (0 stays 0). An error WinSock
// has no number for gives WSASYSCALLFAILURE (10107).
int WinSockErrorOf(int PosixError);

}  // namespace sievra
