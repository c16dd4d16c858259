// Helpers of the netlib tests.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rtl/SysUtils.h"
#include "tests/servers/TestServer.h"

namespace sievra::test {

// The bytes the scripted FTP server sends for a file of size n.
inline std::string FtpPattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 255);
  return s;
}

// Sets flag after ms on another thread (a user pressing Cancel).
class TDelayedCancel {
public:
  TDelayedCancel(std::atomic<bool>& flag, int ms)
      : thread_([&flag, ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          flag = true;
        }) {}
  ~TDelayedCancel() { thread_.join(); }

private:
  std::thread thread_;
};

// Milliseconds taken by f.
template <typename F>
long long ElapsedMs(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Expects statement to raise E with the given message.
#define EXPECT_ID_ERROR(statement, E, message)                                   \
  do {                                                                           \
    try {                                                                        \
      statement;                                                                 \
      ADD_FAILURE() << "no " #E " from " #statement;                             \
    } catch (const E& e) {                                                       \
      EXPECT_EQ(std::string(e.what()), std::string(message));                    \
    }                                                                            \
  } while (0)

}  // namespace sievra::test
