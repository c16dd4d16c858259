// The class layer's client socket and timer on their own, over the canned
// test server: the events in order, the data whole, the close told after
// the data before it, and an error no handler took going to the socket
// error procedure.
#include "winlib/Sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Platform.h"
#include "core/SvcSystem.h"
#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"

namespace sievra {
namespace {

using Clock = std::chrono::steady_clock;

// Waits as the protocol clients do until Done or Ms pass.
template <typename F>
bool WaitFor(F Done, int Ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (Clock::now() > end) return false;
    Platform().ProcessMessages();
    SocketWait(1);
  }
  return true;
}

class Sockets : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new test::TServerProcess("tcp_canned.py");
    ForceDirectories(server_->WorkPath("cases"));
    server_->Start();
  }
  static void TearDownTestSuite() { delete server_; }
  void Case(const std::string& Name, const std::string& Data, const std::string& After = "close") {
    WriteFileBytes(server_->WorkPath("cases/" + Name + ".data"), Data);
    WriteFileBytes(server_->WorkPath("cases/" + Name + ".after"), After);
  }
  static test::TServerProcess* server_;
};
test::TServerProcess* Sockets::server_ = nullptr;

TEST_F(Sockets, EventsInOrderAndTheDataBeforeTheClose) {
  std::string big(300000, 'a');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('0' + i / 1000 % 10);
  Case("big", big);
  TClientSocket s;
  s.Address = "127.0.0.1";
  s.Port = server_->Port();
  std::vector<std::string> events;
  std::string got;
  s.OnConnect = [&](TClientSocket& c) {
    events.push_back("connect");
    c.SetNotices(snRead | snWrite | snClose);
    EXPECT_TRUE(c.SendText("big\r\n"));
  };
  s.OnRead = [&](TClientSocket& c) { got += c.ReceiveText(); };
  s.OnDisconnect = [&](TClientSocket&) { events.push_back("close:" + std::to_string(got.size())); };
  s.SetNotices(snConnect);
  int code = -1;
  ASSERT_TRUE(s.Open(code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(WaitFor([&] { return !s.Active() && events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close:300000"}));
  EXPECT_EQ(got, big);
  EXPECT_FALSE(s.Connected());
}

TEST_F(Sockets, AnErrorNoHandlerTakesGoesToTheSocketErrorProcedure) {
  test::TServerProcess gone("tcp_canned.py");
  gone.Start();
  const uint16_t port = gone.Port();
  gone.Stop();
  SetSocketErrorProc(SocketErrorHook);
  TClientSocket s;
  s.Address = "127.0.0.1";
  s.Port = port;
  s.SetNotices(snConnect);
  int code = 0;
  ASSERT_TRUE(s.Open(code));
  try {
    WaitFor([] { return false; }, 3000);
    ADD_FAILURE() << "no error raised";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode, 10061);
    EXPECT_STREQ(e.what(), "Connection refused");
  }
  // A handler that takes the error keeps it from the procedure.
  TClientSocket t;
  t.Address = "127.0.0.1";
  t.Port = port;
  int seen = 0;
  t.OnError = [&](TClientSocket&, TErrorEvent where, int& c) {
    EXPECT_EQ(where, eeConnect);
    seen = c;
    c = 0;
  };
  ASSERT_TRUE(t.Open(code));
  EXPECT_TRUE(WaitFor([&] { return seen != 0; }));
  EXPECT_EQ(seen, 10061);
  SetSocketErrorProc(nullptr);
}

TEST_F(Sockets, AHandlerThatRaisesHasItsExceptionRaisedByTheWait) {
  Case("hello", "hello\r\n", "hold");
  TClientSocket s;
  s.Address = "127.0.0.1";
  s.Port = server_->Port();
  s.OnConnect = [](TClientSocket& c) {
    c.SetNotices(snRead | snClose);
    c.SendText("hello\r\n");
  };
  s.OnRead = [](TClientSocket&) { throw Exception("from the handler"); };
  s.SetNotices(snConnect);
  int code = 0;
  ASSERT_TRUE(s.Open(code));
  EXPECT_THROW(WaitFor([] { return false; }, 3000), Exception);
  s.Close();
}

TEST_F(Sockets, CloseClientSocketEndsTheSessionAndNeverRaises) {
  Case("held", "hello\r\n", "hold");
  TClientSocket s;
  s.Address = "127.0.0.1";
  s.Port = server_->Port();
  std::string got;
  int reads = 0, disconnects = 0;
  s.OnConnect = [](TClientSocket& c) {
    c.SetNotices(snRead | snClose);
    c.SendText("held\r\n");
  };
  s.OnRead = [&](TClientSocket& c) {
    ++reads;
    got += c.ReceiveText();
  };
  s.OnDisconnect = [&](TClientSocket&) {
    ++disconnects;
    throw Exception("from the handler");
  };
  s.SetNotices(snConnect);
  int code = 0;
  ASSERT_TRUE(s.Open(code));
  ASSERT_TRUE(WaitFor([&] { return got == "hello\r\n"; }));
  CloseClientSocket(s);
  EXPECT_FALSE(s.Active());
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ(disconnects, 1);
  // A second call, and one on a socket never opened, do nothing.
  CloseClientSocket(s);
  TClientSocket never;
  never.OnDisconnect = s.OnDisconnect;
  CloseClientSocket(never);
  EXPECT_EQ(disconnects, 1);
  // Nothing is reported from the closed socket afterwards.
  const int readsBefore = reads;
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(reads, readsBefore);
  EXPECT_EQ(disconnects, 1);
}

// A flood far larger than a read: one ReceiveText hands out at most a
// chunk, however much is waiting, and a reader that stops at its cap holds
// no more than the cap and one chunk.
TEST_F(Sockets, OneReadOfAFloodTakesAtMostAChunk) {
  const size_t chunk = 65536;
  Case("flood", "", "endless");
  TClientSocket s;
  s.Address = "127.0.0.1";
  s.Port = server_->Port();
  s.OnConnect = [](TClientSocket& c) {
    c.SetNotices(snClose);  // nothing is read until the test asks
    c.SendText("flood\r\n");
  };
  s.SetNotices(snConnect);
  int code = 0;
  ASSERT_TRUE(s.Open(code));
  ASSERT_TRUE(WaitFor([&] { return s.Connected(); }));
  ASSERT_TRUE(WaitFor([&] { return s.ReceiveLength() > 0; }));
  WaitFor([] { return false; }, 300);  // the flood fills what waits
  size_t total = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string got = s.ReceiveText();
    EXPECT_LE(got.size(), chunk) << "read " << i;
    total += got.size();
  }
  EXPECT_GT(total, chunk) << "the flood came";

  // Read as the protocol clients read: a chunk at a time, the cap checked
  // after each; past it the reader stops reading, and its wait ends while
  // the flood goes on.
  const size_t cap = 1 << 20;
  size_t kept = 0, largest = 0;
  s.OnRead = [&](TClientSocket& c) {
    const std::string got = c.ReceiveText();
    largest = std::max(largest, got.size());
    kept += got.size();
    if (kept > cap) c.SetNotices(snClose);
  };
  s.SetNotices(snRead | snClose);
  const auto start = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return kept > cap; }, 20000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the wait did not end at the cap";
  CloseClientSocket(s);
  EXPECT_LE(kept, cap + chunk);
  EXPECT_LE(largest, chunk);
}

TEST(Timers, FireAfterTheirIntervalAndNotWhenOff) {
  TTimer t;
  int fired = 0;
  t.OnTimer = [&](TTimer&) { ++fired; };
  t.SetInterval(50);
  const auto start = Clock::now();
  t.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return fired >= 2; }, 3000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  t.SetEnabled(false);
  const int now = fired;
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(fired, now);
  // Enabling again starts a whole interval.
  t.SetInterval(300);
  t.SetEnabled(true);
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(fired, now);
  EXPECT_TRUE(WaitFor([&] { return fired > now; }, 3000));
}

}  // namespace
}  // namespace sievra
