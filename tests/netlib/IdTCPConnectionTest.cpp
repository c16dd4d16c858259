/*
 * Runs TIdTCPClient against a single helper server process that is started once for the whole
 * suite. Each test first calls AddCase, which writes the bytes to send (name.data) and what
 * follows them (name.after: "close" by default, or "hold", "reset" or "endless") into the server's
 * cases folder. Open then connects and sends the case name as one line, so AddCase must run before
 * Open names that case. The tests then check reply parsing, line reading, data limits, time
 * limits, cancelling and connection state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "netlib/IdException.h"
#include "netlib/IdTCPClient.h"
#include "tests/netlib/NetTest.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

using test::TServerProcess;

// One canned-bytes server for the whole suite; each test adds its cases.
class TCPConnectionTest : public ::testing::Test {
protected:
  // The cases folder is created before Start, so it exists by the time the server is running.
  static void SetUpTestSuite() {
    server_ = std::make_unique<TServerProcess>("tcp_canned.py");
    ForceDirectories(server_->WorkPath("cases"));
    server_->Start();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Because AddCase is a helper, a failing ASSERT here returns only from AddCase; the test itself
  // keeps running.
  static void AddCase(const std::string& name, const std::string& data, const std::string& after = "close") {
    ASSERT_TRUE(WriteFileBytes(server_->WorkPath("cases/" + name + ".data"), data));
    ASSERT_TRUE(WriteFileBytes(server_->WorkPath("cases/" + name + ".after"), after));
  }

  // A client connected to the server and given the case.
  void Open(TIdTCPClient& c, const std::string& name) {
    c.Host = "127.0.0.1";
    c.Port = server_->Port();
    // Host and Port must be set before Connect, and the case line can only be written once
    // connected.
    c.Connect();
    c.WriteLn(name);
  }

  static std::unique_ptr<TServerProcess> server_;
};
std::unique_ptr<TServerProcess> TCPConnectionTest::server_;

// A reply ends only at a line that starts with the code followed by a space or by the line's end.
// Empty, short or indented lines continue it, as do leading blank lines. The "noncode" case fixes
// the result for a line with no numeric code: code 0 and text "o".
TEST_F(TCPConnectionTest, ReplyShapes) {
  struct Case {
    const char* name;
    std::string data;
    int code;
    std::vector<std::string> text;
  } cases[] = {
      {"three", "220-a\r\n220-b\r\n220 c\r\n", 220, {"a", "b", "c"}},
      // Text lines that are empty or short do not end the reply, nor does a
      // line that only starts with the code further in.
      {"continued", "220-first\r\nplain text\r\n\r\nab\r\n 220 x\r\n220 end\r\n", 220,
       {"first", "plain text", "", "ab", " 220 x", "end"}},
      {"leading", "\r\n\r\n200 ok\r\n", 200, {"ok"}},
      {"bare", "211-status\r\n211\r\n", 211, {"status", ""}},
      {"bareLF", "250 done\n", 250, {"done"}},
      {"nofinal", "200 last", 200, {"last"}},
      {"noncode", "hello\r\n", 0, {"o"}},
  };
  // All case files are written before the first client connects.
  for (const auto& c : cases) AddCase(c.name, c.data);
  for (const auto& c : cases) {
    TIdTCPClient client;
    Open(client, c.name);
    // An empty set of allowed codes accepts any code.
    EXPECT_EQ(client.GetResponse({}), c.code) << c.name;
    EXPECT_EQ(client.LastCmdResult.Text.Items(), c.text) << c.name;
  }
}

TEST_F(TCPConnectionTest, RepliesFollowOneAnother) {
  AddCase("two", "220-a\r\n220 b\r\n331 next\r\n");
  TIdTCPClient c;
  Open(c, "two");
  EXPECT_EQ(c.GetResponse({220}), 220);
  EXPECT_EQ(c.LastCmdResult.TextCode, "220");
  // The second call starts at the bytes that follow the first reply, so "331 next" is read as its
  // own reply.
  EXPECT_EQ(c.GetResponse({331}), 331);
  EXPECT_EQ(c.LastCmdResult.TextString(), "next");
}

TEST_F(TCPConnectionTest, UnexpectedCodeRaisesWithCodeAndText) {
  AddCase("refused", "550-No such file\r\n550 Try again\r\n");
  TIdTCPClient c;
  Open(c, "refused");
  try {
    // 550 is outside the allowed set; the exception joins the text lines with CRLF.
    c.GetResponse({200, 250});
    FAIL();
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode, 550);
    EXPECT_STREQ(e.what(), "No such file\r\nTry again");
  }
  EXPECT_TRUE(c.Connected());  // the connection survives
}

TEST_F(TCPConnectionTest, EndlessReplyStopsAtTheLineCap) {
  std::string data = "214-start\r\n";
  for (int i = 0; i < 3000; ++i) data += " more\r\n";
  // "hold" keeps the connection open, so the exception can come only from the cap on reply lines,
  // not from a close.
  AddCase("endless", data, "hold");
  TIdTCPClient c;
  Open(c, "endless");
  EXPECT_THROW(c.GetResponse({}), EIdDataLimitExceeded);
}

TEST_F(TCPConnectionTest, ReadLnLines) {
  std::string nul("a\0b", 3);
  // CRLF and LF each end a line, but a lone CR does not. NUL bytes are kept, and the unterminated
  // "last" is returned when the peer closes.
  AddCase("lines", "one\r\ntwo\nthree\rstill three\n" + nul + "\r\n\r\nlast");
  TIdTCPClient c;
  Open(c, "lines");
  EXPECT_EQ(c.ReadLn(), "one");
  EXPECT_EQ(c.ReadLn(), "two");
  EXPECT_EQ(c.ReadLn(), "three\rstill three");
  EXPECT_EQ(c.ReadLn(), nul);
  EXPECT_EQ(c.ReadLn(), "");
  EXPECT_EQ(c.ReadLn(), "last");  // no terminator before the close
  EXPECT_THROW(c.ReadLn(), EIdConnClosedGracefully);
  EXPECT_FALSE(c.Connected());
}

TEST_F(TCPConnectionTest, ReadLnWithOwnTerminator) {
  AddCase("term", "a;;b;;");
  TIdTCPClient c;
  Open(c, "term");
  EXPECT_EQ(c.ReadLn(";;"), "a");
  EXPECT_EQ(c.ReadLn(";;"), "b");
}

TEST_F(TCPConnectionTest, LongLines) {
  const std::string longLine(20000, 'x');
  AddCase("long", longLine + "\r\nshort\r\n", "hold");
  // 20000 bytes is more than the 16384-byte line limit that the maSplit case below reveals.
  AddCase("longopen", longLine, "hold");  // no line end ever: must not wait for one
  {
    TIdTCPClient c;
    Open(c, "long");
    EXPECT_ID_ERROR(c.ReadLn(), EIdReadLnMaxLineLengthExceeded, "Max line length exceeded.");
  }
  {
    TIdTCPClient c;
    c.ReadTimeout = 20000;
    Open(c, "longopen");
    // The peer holds the connection and sends no line end, so the error must come once the limit
    // is passed, well before the 20000 ms ReadTimeout.
    long long ms = test::ElapsedMs([&] { EXPECT_THROW(c.ReadLn(), EIdReadLnMaxLineLengthExceeded); });
    EXPECT_LT(ms, 10000);
  }
  {
    TIdTCPClient c;
    c.MaxLineAction = maSplit;
    Open(c, "long");
    EXPECT_EQ(c.ReadLn(), std::string(16384, 'x'));
    // With maSplit the line comes back as 16384 bytes, then the remaining 3616, then the next
    // line.
    EXPECT_EQ(c.ReadLn(), std::string(20000 - 16384, 'x'));
    EXPECT_EQ(c.ReadLn(), "short");
  }
}

TEST_F(TCPConnectionTest, AllDataUntilThePeerCloses) {
  std::string big = test::FtpPattern(300000);
  AddCase("all", big);
  AddCase("allempty", "");
  TIdTCPClient c;
  int64_t worked = 0;
  c.OnWork = [&](TWorkMode, int64_t n) { worked = n; };
  Open(c, "all");
  EXPECT_EQ(c.AllData(), big);
  // The last value OnWork receives equals the total number of bytes read.
  EXPECT_EQ(worked, 300000);
  EXPECT_FALSE(c.Connected());
  Open(c, "allempty");  // the same client reconnects
  EXPECT_EQ(c.AllData(), "");
}

TEST_F(TCPConnectionTest, AllDataCap) {
  AddCase("capped", std::string(50000, 'y'));
  TIdTCPClient c;
  Open(c, "capped");
  EXPECT_THROW(c.AllData(40000), EIdDataLimitExceeded);
  // Disconnect is needed before reopening, since Connect on a connected client raises.
  c.Disconnect();
  Open(c, "capped");
  // A cap equal to the data size passes; only data beyond the cap raises.
  EXPECT_EQ(c.AllData(50000).size(), 50000u);
}

TEST_F(TCPConnectionTest, PeerResetRaisesEvenWithDataBuffered) {
  AddCase("reset", "partial\r\n", "reset");
  TIdTCPClient c;
  Open(c, "reset");
  try {
    // "partial\r\n" has already arrived, yet the reset still raises rather than returning what was
    // buffered.
    c.AllData();
    FAIL() << "a reset counted as a complete answer";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10054);
  }
  EXPECT_FALSE(c.Connected());
}

TEST_F(TCPConnectionTest, ReadsHaveALimit) {
  AddCase("silent", "", "hold");
  TIdTCPClient c;
  c.ReadTimeout = 300;
  Open(c, "silent");
  long long ms = test::ElapsedMs([&] { EXPECT_ID_ERROR(c.ReadLn(), EIdReadTimeout, "Read Timeout"); });
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 5000);
  // After the timeout, a 50 ms read from the stack finds nothing and returns -1.
  EXPECT_EQ(c.ReadFromStack(true, 50, false), -1);
  EXPECT_THROW(c.AllData(), EIdReadTimeout);
}

// A fast stream without end: the reader is the slower side, so every read
// finds data waiting and no wait ever times out; only the deadline of the
// read as a whole ends it, at about that deadline, long before the cap.
TEST_F(TCPConnectionTest, AFastEndlessStreamEndsAtTheReadDeadline) {
  AddCase("endless", "", "endless");
  TIdTCPClient c;
  // The 5000 ms ReadTimeout never fires, because data is always waiting; the last ReadStream
  // argument, 500, is the deadline the timing bounds check.
  c.ReadTimeout = 5000;
  c.RecvBufferSize = 4096;
  Open(c, "endless");
  uint64_t got = 0;
  long long ms = test::ElapsedMs([&] {
    EXPECT_THROW(c.ReadStream(
                     [&](const char*, size_t n) {
                       got += n;
                       // The 1 ms sleep makes the reader slower than the stream, so every wait
                       // finds data ready.
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     },
                     -1, uint64_t(64) << 20, 500),
                 EIdReadTimeout);
  });
  EXPECT_GE(ms, 450);
  EXPECT_LT(ms, 2500);
  EXPECT_GT(got, 0u);
}

// WriteFile sends a file whole; a missing file is refused before anything
// is sent.
TEST_F(TCPConnectionTest, WriteFileSendsAFileOrRefusesAMissingOne) {
  AddCase("sink", "", "hold");
  test::TempFolder dir;
  const std::string path = dir / "data.bin";
  ASSERT_TRUE(WriteFileBytes(path, std::string(100000, 'z')));
  TIdTCPClient c;
  Open(c, "sink");
  // The message quotes the full path as given.
  EXPECT_ID_ERROR(c.WriteFile(dir / "missing.txt"), EIdFileNotFound,
                  "File \"" + (dir / "missing.txt") + "\" not found");
  // WriteFile returns the number of bytes sent.
  EXPECT_EQ(c.WriteFile(path), 100000);
  EXPECT_TRUE(c.Connected());
}

TEST_F(TCPConnectionTest, CancelEndsAWaitWithoutLimit) {
  AddCase("silent2", "", "hold");
  std::atomic<bool> cancel{false};
  TIdTCPClient c;
  c.ReadTimeout = 0;  // no limit: only the cancel ends it
  c.CancelFlag = &cancel;
  Open(c, "silent2");
  long long ms;
  {
    // The canceller sets the flag after 200 ms; its destructor joins the thread when the block
    // ends.
    test::TDelayedCancel later(cancel, 200);
    ms = test::ElapsedMs([&] { EXPECT_ID_ERROR(c.AllData(), EIdOperationAborted, "Operation aborted."); });
  }
  EXPECT_LT(ms, 5000);
}

TEST_F(TCPConnectionTest, ConnectTwiceAndStatus) {
  AddCase("hello", "hello\r\n", "hold");
  TIdTCPClient c;
  std::vector<std::string> status;
  c.OnStatus = [&](TIdStatus, const std::string& text) { status.push_back(text); };
  Open(c, "hello");
  // A second Connect raises but leaves the first connection usable.
  EXPECT_ID_ERROR(c.Connect(), EIdAlreadyConnected, "Already connected.");
  EXPECT_EQ(c.ReadLn(), "hello");
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
  EXPECT_THROW(c.ReadLn(), EIdConnClosedGracefully);
  // The status texts come in this order: resolve, connect, connected, then the two disconnect
  // steps.
  EXPECT_EQ(status, (std::vector<std::string>{"Resolving hostname 127.0.0.1.", "Connecting to 127.0.0.1.",
                                              "Connected.", "Disconnecting.", "Disconnected."}));
}

TEST_F(TCPConnectionTest, NeverConnected) {
  TIdTCPClient c;
  EXPECT_FALSE(c.Connected());
  // Reads and writes on a client that never connected raise EIdNotConnected rather than a
  // closed-connection error.
  EXPECT_ID_ERROR(c.ReadLn(), EIdNotConnected, "Not Connected");
  EXPECT_THROW(c.WriteLn("x"), EIdNotConnected);
}

TEST_F(TCPConnectionTest, BufferReadsAndTheASCIIFilter) {
  AddCase("bytes", std::string("\x41\xC2\x43", 3) + "12345");
  TIdTCPClient c;
  c.ASCIIFilter = true;
  Open(c, "bytes");
  // With ASCIIFilter on, the middle byte is mapped, so the three bytes read as "ABC".
  EXPECT_EQ(c.ReadString(3), "ABC");
  // Only five bytes remain, so asking for ten raises.
  EXPECT_THROW(c.ReadString(10), EIdNotEnoughDataInBuffer);
}

}  // namespace
}  // namespace sievra
