#include <gtest/gtest.h>

#include <memory>

#include "netlib/IdException.h"
#include "netlib/IdWhois.h"
#include "rtl/Platform.h"
#include "tests/netlib/NetTest.h"

namespace sievra {
namespace {

using test::TServerProcess;

class Whois : public ::testing::Test {
protected:
  // Each scenario its own server, started once for the suite.
  static TServerProcess& Server(const std::string& scenario) {
    auto& s = servers_[scenario];
    if (!s) {
      s = std::make_unique<TServerProcess>("whois_scripted.py");
      s->Start({"--scenario", scenario});
    }
    return *s;
  }
  static void TearDownTestSuite() { servers_.clear(); }

  std::string Ask(const std::string& scenario, const std::string& query = "example.com") {
    who_.Host = "127.0.0.1";
    who_.Port = Server(scenario).Port();
    return who_.WhoIs(query);
  }

  TIdWhois who_;
  static std::map<std::string, std::unique_ptr<TServerProcess>> servers_;
};
std::map<std::string, std::unique_ptr<TServerProcess>> Whois::servers_;

TEST_F(Whois, Defaults) {
  EXPECT_EQ(who_.Port, 43);
  EXPECT_FALSE(who_.Host.empty());
  EXPECT_EQ(who_.ReadTimeout, 30000);
  EXPECT_EQ(who_.ConnectTimeout, 30000);
  EXPECT_EQ(who_.DefaultTimeout, 30000);
}

TEST_F(Whois, Answers) {
  struct Case {
    const char* scenario;
    std::string answer;
  } cases[] = {
      {"text", "% Abuse contact lookup\r\nexample.com\tabuse@example.com\r\n\r\n% end of answer\r\n"},
      {"nofinal", "line one\r\nlast line without end"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.scenario), c.answer) << c.scenario;
    EXPECT_FALSE(who_.Connected()) << c.scenario;
  }
  EXPECT_EQ(Server("text").Log(), "QUERY example.com\n");
}

TEST_F(Whois, LargeAnswersAndTheCap) {
  who_.MaxReplySize = 4u << 20;
  std::string big = Ask("big");
  EXPECT_EQ(big.size(), 2u * 1024 * 1024);
  EXPECT_EQ(big.substr(0, 4), "!\"#$");
  who_.MaxReplySize = 1u << 20;
  EXPECT_THROW(Ask("big"), EIdDataLimitExceeded);
  EXPECT_FALSE(who_.Connected());
}

// Every failure leaves the component ready for the next look-up.
TEST_F(Whois, FailuresDisconnect) {
  who_.ReadTimeout = 400;
  EXPECT_THROW(Ask("endless"), EIdReadTimeout);
  EXPECT_FALSE(who_.Connected());
  EXPECT_FALSE(Ask("text").empty());

  try {
    Ask("reset");
    FAIL() << "a reset answer counted as complete";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10054);
  }
  EXPECT_FALSE(who_.Connected());
  EXPECT_FALSE(Ask("text").empty());
}

TEST_F(Whois, NoTimeLimitStillHasOne) {
  // A dialog that asks for no read limit still gets the look-up's own.
  who_.ReadTimeout = 0;
  who_.DefaultTimeout = 300;
  long long ms = test::ElapsedMs([&] { EXPECT_ID_ERROR(Ask("endless"), EIdReadTimeout, "Read Timeout"); });
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(who_.ReadTimeout, 0);
  EXPECT_FALSE(who_.Connected());
}

// A server that answers a line at a time, each well within the read
// limit, is ended by the look-up's deadline; with messages processed the
// window gets its steps all along.
TEST_F(Whois, ATricklingAnswerEndsAtTheDeadline) {
  who_.ReadTimeout = 0;
  who_.DefaultTimeout = 1000;
  who_.Deadline = 1500;
  who_.ProcessMessagesWhileWaiting = true;
  struct Counting : TStdPlatform {
    int steps = 0;
    void ProcessMessages() override { ++steps; }
  } counting;
  IPlatform* saved = &Platform();
  SetPlatform(&counting);
  long long ms = test::ElapsedMs([&] { EXPECT_ID_ERROR(Ask("trickle"), EIdReadTimeout, "Read Timeout"); });
  SetPlatform(saved);
  EXPECT_GE(ms, 1300);
  EXPECT_LT(ms, 5000);
  EXPECT_GE(counting.steps, 10);
  EXPECT_FALSE(who_.Connected());
  EXPECT_EQ(TIdWhois().Deadline, 60000);
}

TEST_F(Whois, AlreadyConnected) {
  who_.Host = "127.0.0.1";
  who_.Port = Server("endless").Port();
  who_.Connect();
  EXPECT_ID_ERROR(who_.WhoIs("example.com"), EIdAlreadyConnected, "Already connected.");
  // The caller's connection is the caller's: the refused look-up leaves it
  // open, with its read limit as it was.
  EXPECT_TRUE(who_.Connected());
  EXPECT_EQ(who_.ReadTimeout, TIdWhois().ReadTimeout);
  who_.Disconnect();
  EXPECT_FALSE(Ask("text").empty());
}

TEST_F(Whois, RefusedConnection) {
  who_.Host = "127.0.0.1";
  who_.Port = 1;  // nothing listens there
  EXPECT_THROW(who_.WhoIs("x"), EIdSocketError);
  EXPECT_FALSE(who_.Connected());
}

}  // namespace
}  // namespace sievra
