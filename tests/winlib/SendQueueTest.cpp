// The output queue of a client socket: what the system takes in parts, and
// the streams marked sent only once their last byte was taken.
#include "winlib/SendQueue.h"

#include <gtest/gtest.h>

namespace sievra {
namespace {

// A stream that tells whether it was sent when it is freed.
struct TWatchedStream : TSocketStream {
  TWatchedStream(std::string data, int& freedSent, int& freedUnsent)
      : TSocketStream(std::move(data)), freedSent_(freedSent), freedUnsent_(freedUnsent) {}
  ~TWatchedStream() override { ++(Sent ? freedSent_ : freedUnsent_); }
  int& freedSent_;
  int& freedUnsent_;
};

TEST(SendQueue, StreamsAreSentOnlyWhenTheirLastByteIsTaken) {
  int sent = 0, unsent = 0;
  TSendQueue q;
  q.Append("ab");
  q.Append(std::make_unique<TWatchedStream>("cdef", sent, unsent));
  q.Append("g");
  q.Append(std::make_unique<TWatchedStream>("h", sent, unsent));
  EXPECT_EQ(8u, q.Pending());
  std::string wire;
  size_t budget = 0;
  // The system takes at most Budget bytes a call, then no more for now.
  auto take = [&](const char* d, size_t n) -> long long {
    const size_t k = std::min(n, budget);
    wire.append(d, k);
    budget -= k;
    return static_cast<long long>(k);
  };
  const struct {
    size_t budget;
    size_t pending;
    int sent;
  } steps[] = {{0, 8, 0}, {3, 5, 0}, {2, 3, 0}, {1, 2, 1}, {2, 0, 2}};
  for (const auto& s : steps) {
    budget = s.budget;
    EXPECT_TRUE(q.Flush(take));
    EXPECT_EQ(s.pending, q.Pending()) << s.budget;
    EXPECT_EQ(s.sent, sent) << s.budget;
  }
  EXPECT_EQ("abcdefgh", wire);
  EXPECT_EQ(0, unsent);
}

TEST(SendQueue, AnErrorKeepsWhatWasNotTakenAndClearFreesUnsent) {
  int sent = 0, unsent = 0;
  TSendQueue q;
  q.Append(std::make_unique<TWatchedStream>("abcd", sent, unsent));
  int calls = 0;
  EXPECT_FALSE(q.Flush([&](const char*, size_t) -> long long { return ++calls == 1 ? 1 : -1; }));
  EXPECT_EQ(3u, q.Pending());
  EXPECT_EQ(0, sent + unsent);
  q.Clear();
  EXPECT_EQ(0u, q.Pending());
  EXPECT_EQ(0, sent);
  EXPECT_EQ(1, unsent);
}

}  // namespace
}  // namespace sievra
