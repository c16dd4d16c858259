// The WinSock 2 binding's loading rules; its own program, since a loaded
// library stays loaded for the process.
#include <gtest/gtest.h>

#include "netlib/IdException.h"
#include "netlib/IdStackWindows.h"
#include "netlib/IdTCPClient.h"
#include "netlib/IdWinsock2.h"

namespace sievra {
namespace {

TEST(Winsock2, BindingBeforeStartAndMissingLibrary) {
  InstallWinsockStack();
  try {
    ws2::Bind(ws2::fn_socket);
    FAIL() << "bound before the library was loaded";
  } catch (const EIdWS2StubError& e) {
    EXPECT_STREQ(e.what(), "Error on call Winsock2 library function socket");
    EXPECT_EQ(e.Error, 10093);
  }

  ws2::SetLibraryName("NO_SUCH_WS2.DLL");
  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      c.Connect();
      FAIL() << "connected without a WinSock library";
    } catch (const EIdWS2StubError& e) {
      EXPECT_STREQ(e.what(), "Error on loading Winsock2 library (NO_SUCH_WS2.DLL)");
      EXPECT_NE(e.Error, 0);
    }
  }
  EXPECT_FALSE(ws2::WinSockStarted());

  // The next attempt loads the real library.
  ws2::SetLibraryName("WS2_32.DLL");
  EXPECT_THROW(c.Connect(), EIdSocketError);  // nothing listens on port 1
  EXPECT_TRUE(ws2::WinSockStarted());
  EXPECT_NE(ws2::Bind(ws2::fn_socket), nullptr);
  EXPECT_STREQ(ws2::FunctionName(ws2::fn_WSARecvEx), "WSARecvEx");
  EXPECT_EQ(ws2::WS2FunctionCount, 112);
}

}  // namespace
}  // namespace sievra
