#include "platform/system/clock_linux.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

namespace tandem::platform {
namespace {

TEST(LinuxClock, TicksCount65536PerHourOfTheMonotonicClock) {
  struct Case {
    std::uint64_t milliseconds;
    std::uint32_t ticks;
  } cases[] = {{0, 0}, {54, 0}, {55, 1}, {1000, 18}, {3600000, 65536}, {86400000, 1572864}};
  for (const Case& c : cases) EXPECT_EQ(TicksOfMilliseconds(c.milliseconds), c.ticks) << c.milliseconds;

  LinuxClock clock;
  std::uint64_t before = clock.Milliseconds();
  std::uint32_t ticks = clock.Ticks();
  std::uint64_t after = clock.Milliseconds();
  EXPECT_GE(ticks, TicksOfMilliseconds(before));
  EXPECT_LE(ticks, TicksOfMilliseconds(after));
}

TEST(LinuxClock, NowIsTheLocalDateAndTime) {
  const char* saved = ::getenv("TZ");
  std::string previous = saved ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  LinuxClock clock;
  time_t before = ::time(nullptr);
  DosDateTime now = clock.Now();
  time_t after = ::time(nullptr);
  tm read{};
  read.tm_year = now.year - 1900;
  read.tm_mon = now.month - 1;
  read.tm_mday = now.day;
  read.tm_hour = now.hour;
  read.tm_min = now.minute;
  read.tm_sec = now.second;
  time_t seconds = ::timegm(&read);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_LT(now.hundredths, 100);
  if (saved) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tandem::platform
