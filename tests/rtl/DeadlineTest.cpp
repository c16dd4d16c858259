#include "rtl/Deadline.h"

#include <gtest/gtest.h>

namespace sievra {
namespace {

class TClockPlatform : public TStdPlatform {
public:
  uint32_t TickCount() override { return now; }
  uint32_t now = 0xFFFFF000u;  // close to the wrap, as GetTickCount after 49 days
};

class DeadlineTest : public ::testing::Test {
protected:
  TClockPlatform clock;
  void SetUp() override { SetPlatform(&clock); }
  void TearDown() override { SetPlatform(nullptr); }
  void Advance(uint32_t ms) { clock.now += ms; }
};

TEST_F(DeadlineTest, SilenceEndsAnOperationThatReceivesNothing) {
  TDeadline d(5000);
  EXPECT_EQ(d.Left(), 5000u);
  Advance(4999);
  EXPECT_EQ(d.Left(), 1u);
  Advance(1);
  EXPECT_TRUE(d.Expired());
  EXPECT_TRUE(d.Silent());
}

TEST_F(DeadlineTest, ATrickleEndsAtTheFloorRateWhileASteadyTransferGoesOn) {
  // One byte every 4 s against 5 s of silence: the silence never ends it,
  // the overall limit does, at 5 s + bytes / 1 KB/s.
  TDeadline trickle(5000);
  uint32_t waited = 0;
  while (!trickle.Expired() && waited < 60000) {
    Advance(4000);
    waited += 4000;
    if (!trickle.Expired()) trickle.Progress(1);
  }
  EXPECT_LE(waited, 8000u);
  EXPECT_FALSE(trickle.Silent());

  // 2 KB/s for 100 s: 200 KB, well inside 5 s + 200 s.
  TDeadline steady(5000);
  for (int i = 0; i < 100; ++i) {
    Advance(1000);
    ASSERT_FALSE(steady.Expired()) << "second " << i;
    steady.Progress(2048);
  }
  EXPECT_EQ(steady.Bytes(), 204800u);
}

TEST_F(DeadlineTest, TheCapHoldsWhateverArrives) {
  TDeadline d(1000, TDeadline::DefaultFloorRate, 3000);
  for (int i = 0; i < 2; ++i) {
    Advance(900);
    d.Progress(1 << 20);
  }
  EXPECT_EQ(d.Allowance(), 3000u);
  Advance(900);
  d.Progress(1 << 20);
  EXPECT_EQ(d.Left(), 300u);
  Advance(300);
  EXPECT_TRUE(d.Expired());
  EXPECT_FALSE(d.Silent());
}

}  // namespace
}  // namespace sievra
