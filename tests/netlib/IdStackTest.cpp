#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "netlib/IdComponent.h"
#include "netlib/IdException.h"
#include "netlib/IdSocketHandle.h"
#include "netlib/IdStack.h"
#include "netlib/IdTCPClient.h"
#include "tests/netlib/NetTest.h"

namespace sievra {
namespace {

// Keeps the global stack alive for the test.
struct StackUser : TIdComponent {};

// Four spellings of the same name show the localhost match ignores case; dotted quads come back
// unchanged.
TEST(IdStack, ResolvesLocalhostAndDottedQuadsWithoutLookup) {
  StackUser user;
  for (const char* name : {"LOCALHOST", "localhost", "LocalHost", "lOCALHOST"})
    EXPECT_EQ(GStack().ResolveHost(name), "127.0.0.1") << name;
  EXPECT_EQ(GStack().ResolveHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(GStack().ResolveHost("255.255.255.255"), "255.255.255.255");
}

TEST(IdStack, RecognisesDottedQuads) {
  struct Case {
    const char* text;
    bool ip;
  } cases[] = {{"127.0.0.1", true}, {"0.0.0.0", true},      {"1.2.3", false},   {"1.2.3.4.5", false},
               {"256.1.1.1", false}, {"1..2.3", false},     {"1.2.3.4 ", false}, {"", false},
               {"a.b.c.d", false},   {"0001.2.3.4", false}, {"1.2.3.", false}};
  // Valid text has exactly four decimal parts, each at most 255, with no empty part, extra
  // characters or over-long part, so "0001.2.3.4", "1.2.3." and a trailing space are all rejected.
  for (const auto& c : cases) EXPECT_EQ(TIdStack::IsIP(c.text), c.ip) << c.text;
}

TEST(IdStack, SocketErrorMessages) {
  // Codes with a known meaning get their text after the CRLF, while 12345 gets only the header;
  // the 10035 text keeps its trailing space.
  EXPECT_STREQ(EIdSocketError(10061).what(), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_STREQ(EIdSocketError(12345).what(), "Socket Error # 12345\r\n");
  EXPECT_STREQ(EIdSocketError(10035).what(), "Socket Error # 10035\r\nOperation would block. ");
  EXPECT_STREQ(EIdSocketError(11001).what(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(EIdSocketError(10054).LastError, 10054);
}

TEST(IdStack, ByteOrder) {
  // Reading the bytes in memory checks network order on any host: high byte 0x12 first, then 0x34.
  uint16_t s = TIdStack::HToNS(0x1234);
  const auto* b = reinterpret_cast<const uint8_t*>(&s);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(TIdStack::NToHL(TIdStack::HToNL(0x01020304u)), 0x01020304u);
}

TEST(IdStack, SocketListHoldsNoMoreThanTheDescriptorSet) {
  StackUser user;
  TIdSocketList list = GStack().NewSocketList();
  ASSERT_GT(list.Capacity(), 0u);
  // Fills every slot with handles 1 to Capacity().
  for (size_t i = 0; i < list.Capacity(); ++i) list.Add(i + 1);
  EXPECT_ID_ERROR(list.Add(99999), EIdStackSetSizeExceeded, "Set Size Exceeded.");
  // An index equal to Capacity() raises too, so valid indices run from 0 to Capacity()-1.
  EXPECT_ID_ERROR(list[list.Capacity()], EIdStackSetSizeExceeded, "Set Size Exceeded.");
  // The failed Add leaves the existing entries in place.
  EXPECT_EQ(list[0], 1u);
}

TEST(IdSocketHandle, PortRangeFailures) {
  StackUser user;
  TIdSocketHandle taken;
  taken.AllocateSocket();
  taken.IP = "127.0.0.1";
  taken.Bind();
  ASSERT_NE(taken.Port, 0);
  const int port = taken.Port;

  TIdSocketHandle h;
  h.AllocateSocket();
  h.IP = "127.0.0.1";
  h.ClientPortMin = 20;
  h.ClientPortMax = 10;
  // A minimum above the maximum is refused, and the message shows both ends in the order given.
  EXPECT_ID_ERROR(h.Bind(), EIdInvalidPortRange, "Invalid Port Range (20 - 10)");
  h.ClientPortMin = h.ClientPortMax = port;
  // The range holds only the port the first handle already has, so no port in it can be bound.
  EXPECT_ID_ERROR(h.Bind(), EIdCanNotBindPortInRange, Format("Can not bind in port range (%d - %d)", port, port));
  h.ClientPortMin = h.ClientPortMax = 0;
  h.Port = static_cast<uint16_t>(port);
  // With the range cleared, Bind uses the explicit Port, which is also taken.
  EXPECT_ID_ERROR(h.Bind(), EIdCouldNotBindSocket, "Could not bind socket. Address and port are already in use.");

  // A range with a free port binds to it.
  TIdSocketHandle r;
  r.AllocateSocket();
  r.IP = "127.0.0.1";
  r.ClientPortMin = port;
  // Clamps the upper end to the 16-bit limit; for example, with port 65500 the range ends at
  // 65535, not 65540.
  r.ClientPortMax = port + 40 > 65535 ? 65535 : port + 40;
  r.Bind();
  // The first port in the range is taken, so the bound port must lie above it.
  EXPECT_GT(r.Port, port);
}

TEST(IdSocketHandle, WaitingWithoutSocketIsAClosedConnection) {
  StackUser user;
  TIdSocketHandle h;
  EXPECT_THROW(h.Readable(10), EIdConnClosedGracefully);
}

TEST(IdTCPClient, RefusedConnectRaisesTheSocketError) {
  // A port that was just free: bound, read, closed.
  uint16_t port;
  {
    // The block ends before the connect, so the handle that bound the port has already been
    // destroyed.
    StackUser user;
    TIdSocketHandle h;
    h.AllocateSocket();
    h.IP = "127.0.0.1";
    h.Bind();
    port = h.Port;
  }
  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = port;
  try {
    c.Connect();
    FAIL() << "connected to a closed port";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10061);
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(c.Connected());
}

// A listener that never accepts: once its queue is full, Linux (natively and
// under Wine) drops further connection requests without an answer, so only
// the client's own limit ends the connect.
TEST(IdTCPClient, ConnectHasATimeLimit) {
  StackUser user;
  TIdSocketHandle listener;
  listener.AllocateSocket();
  listener.IP = "127.0.0.1";
  listener.Bind();
  // A backlog of 1, and nothing ever accepts.
  ASSERT_EQ(GStack().WSListen(listener.Handle(), 1), 0);

  std::vector<std::unique_ptr<TIdTCPClient>> queued;
  // Connects until one times out, with at most 64 tries.
  for (int i = 0; i < 64; ++i) {
    auto c = std::make_unique<TIdTCPClient>();
    c->Host = "127.0.0.1";
    c->Port = listener.Port;
    c->ConnectTimeout = 400;
    bool timedOut = false;
    long long ms = test::ElapsedMs([&] {
      try {
        c->Connect();
      } catch (const EIdConnectTimeout& e) {
        EXPECT_STREQ(e.what(), "Connect timed out.");
        timedOut = true;
      }
    });
    ASSERT_LT(ms, 5000);
    if (!timedOut) {
      // Answered clients stay alive so their connections keep filling the queue.
      queued.push_back(std::move(c));
      continue;
    }
    // The 350 ms floor leaves 50 ms of slack against the 400 ms ConnectTimeout.
    EXPECT_GE(ms, 350);  // the limit ran out; nothing ended the wait early
    EXPECT_FALSE(c->Connected());
    break;
  }
  ASSERT_LT(queued.size(), 64u) << "every connect was answered; the queue never filled";
}

TEST(IdException, FamilyAndTexts) {
  // Callers tell silent failures (an orderly close, a cancel) from shown ones.
  EXPECT_NO_THROW(try { throw EIdConnClosedGracefully(); } catch (const EIdSilentException&) {});
  EXPECT_NO_THROW(try { throw EIdOperationAborted(); } catch (const EIdSilentException&) {});
  EXPECT_NO_THROW(try { throw EIdNotConnected(); } catch (const EIdTCPConnectionError&) {});
  EXPECT_NO_THROW(try { throw EIdReadTimeout(); } catch (const Exception&) {});
  EXPECT_STREQ(EIdConnClosedGracefully().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(EIdFileNotFound("a.txt").what(), "File \"a.txt\" not found");
  EXPECT_STREQ(EIdInvalidServiceName("pop9").what(), "pop9 is not a valid service.");
  EXPECT_EQ(EIdProtocolReplyError(550, "No such file").ReplyErrorCode, 550);
}

}  // namespace
}  // namespace sievra
