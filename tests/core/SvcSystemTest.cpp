// The portable system routines over a scripted platform: a clock that moves
// only when the code sleeps, a message pump that records its calls.
#include "core/SvcSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace sievra;

namespace {

class TScriptedPlatform : public TStdPlatform {
public:
  uint32_t clock = 0;
  int bias = 0;
  int terminateAfterPumps = -1;
  std::string trace;  // "P" per message pump, "S<ms>" per sleep
  int pumps = 0;

  void ProcessMessages() override {
    trace += "P";
    ++pumps;
    if (onPump) onPump();
  }
  bool Terminating() override { return terminateAfterPumps >= 0 && pumps >= terminateAfterPumps; }
  void Sleep(unsigned ms) override {
    trace += "S" + std::to_string(ms);
    clock += ms;
  }
  uint32_t TickCount() override { return clock; }
  int TimeZoneBias() override { return bias; }
  std::function<void()> onPump;
};

class SvcSystemTest : public ::testing::Test {
protected:
  TScriptedPlatform platform;
  void SetUp() override { SetPlatform(&platform); }
  void TearDown() override { SetPlatform(nullptr); }
};

}  // namespace

TEST_F(SvcSystemTest, PumpAndSleepHandlesMessagesBeforeSleeping) {
  PumpAndSleep(7);
  PumpAndSleep(0);
  EXPECT_EQ(platform.trace, "PS7PS0");
}

TEST_F(SvcSystemTest, WaitMillisecondsPumpsInOneMillisecondSteps) {
  platform.clock = 0xFFFFFFF0u;  // the clock wraps during the wait
  EXPECT_EQ(WaitMilliseconds(40), 40u);
  EXPECT_EQ(platform.pumps, 40);
  EXPECT_EQ(platform.trace.substr(0, 6), "PS1PS1");
  // The stopwatch was restarted by the wait.
  EXPECT_EQ(StopwatchElapsed(), 40u);
}

TEST_F(SvcSystemTest, WaitMillisecondsIsNotStretchedByANestedWait) {
  // A message handled during the wait runs a short wait of its own (and
  // restarts the global stopwatch); the outer wait still ends on time.
  bool nested = false;
  platform.onPump = [&] {
    if (platform.clock == 10 && !nested) {
      nested = true;
      WaitMilliseconds(5);
    }
  };
  uint32_t passed = WaitMilliseconds(30);
  EXPECT_TRUE(nested);
  EXPECT_GE(passed, 30u);
  EXPECT_LE(passed, 31u);
}

TEST_F(SvcSystemTest, WaitMillisecondsEndsWhenTheApplicationTerminates) {
  platform.terminateAfterPumps = 3;
  EXPECT_EQ(WaitMilliseconds(1000), 3u);
}

TEST_F(SvcSystemTest, StopwatchMeasuresFromItsMark) {
  platform.clock = 500;
  StartStopwatch();
  platform.clock = 1250;
  EXPECT_EQ(StopwatchElapsed(), 750u);
}

TEST_F(SvcSystemTest, UtcToLocalTimeSubtractsTheBias) {
  const TDateTime noon = 38000.5;
  struct Case { int bias; double hours; };
  for (Case c : {Case{0, 0}, Case{-60, 1}, Case{300, -5}, Case{-330, 5.5}}) {
    platform.bias = c.bias;
    EXPECT_EQ(TimeZoneBias(), c.bias);
    EXPECT_NEAR(UtcToLocalTime(noon), noon + c.hours / 24, 1e-9) << c.bias;
  }
}

TEST(SvcSystem, RemoveNegativeVariantEntriesKeepsOrder) {
  std::vector<int> v{-1, 4, 0, -7, 2, -1};
  RemoveNegativeVariantEntries(v);
  EXPECT_EQ(v, (std::vector<int>{4, 0, 2}));
  std::vector<int> none{-3, -2};
  RemoveNegativeVariantEntries(none);
  EXPECT_TRUE(none.empty());
}

TEST(SvcSystem, ExceptionCodeNames) {
  struct Case { uint32_t code; const char* name; };
  const Case cases[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
      {0x0EEDFADE, "0EEDFADE"},  // unknown codes: eight hexadecimal digits
      {0x1, "00000001"},
      {CppExceptionCode, "E06D7363"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExceptionCodeName(c.code), c.name);
}

TEST(SvcSystem, SocketErrorHookRaisesTheSocketErrorText) {
  try {
    SocketErrorHook(10061);
    FAIL() << "no exception";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode, 10061);
    EXPECT_STREQ(e.Message(), "Connection refused");
  }
  try {
    SocketErrorHook(10000);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.Message(), "Internal error (code 10000)");
  }
}
