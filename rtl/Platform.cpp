/*
 * Keeps the platform in use behind one pointer and falls back to a static TStdPlatform, which
 * reads time through std::chrono and the C time functions.
 */
#include "rtl/Platform.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace sievra {

namespace {
TStdPlatform g_default;
IPlatform* g_platform = &g_default;
}  // namespace

IPlatform& Platform() { return *g_platform; }
void SetPlatform(IPlatform* p) { g_platform = p ? p : &g_default; }

void TStdPlatform::Sleep(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t TStdPlatform::TickCount() {
  using namespace std::chrono;
  // The count is cut to 32 bits so that it wraps; readers subtract two readings in uint32_t, so a
  // difference taken across the wrap stays right.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDateTime TStdPlatform::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm lt{};
#if defined(_WIN32)
  localtime_s(&lt, &t);
#else
  localtime_r(&t, &lt);
#endif
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  // Days from 1899-12-30 to the civil date (algorithm of H. Hinnant).
  int y = lt.tm_year + 1900, m = lt.tm_mon + 1, d = lt.tm_mday;
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097L + static_cast<long>(doe) - 719468L + 25569L;
  // The time of day becomes the fraction: noon adds 43200000 / 86400000 = 0.5 to the day count.
  return days + (lt.tm_hour * 3600000.0 + lt.tm_min * 60000.0 + lt.tm_sec * 1000.0 + ms) / 86400000.0;
}

int TStdPlatform::TimeZoneBias() {
  std::time_t t = std::time(nullptr);
  std::tm lt{}, gt{};
#if defined(_WIN32)
  localtime_s(&lt, &t);
  gmtime_s(&gt, &t);
#else
  localtime_r(&t, &lt);
  gmtime_r(&t, &gt);
#endif
  // Both times go to mktime as local standard time, so their difference is the offset alone: at
  // UTC+2, 10:00 UTC against 12:00 local gives -7200 s, which is -120 minutes.
  lt.tm_isdst = 0;
  gt.tm_isdst = 0;
  double diff = std::difftime(std::mktime(&gt), std::mktime(&lt));  // utc - local, seconds
  return static_cast<int>(diff / 60);
}

}  // namespace sievra
