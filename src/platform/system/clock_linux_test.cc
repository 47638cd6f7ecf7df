#include "platform/system/clock_linux.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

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
  // Zones given as POSIX rules, so that no zone database is needed: the
  // last one keeps summer time (one hour more) the whole year round.
  struct {
    const char* zone;
    long secondsEastOfUtc;
  } kZones[] = {{"UTC0", 0}, {"<+0530>-5:30", 19800}, {"<-03>3", -10800}, {"WIN-1SUM,J1/0,J365/26", 7200}};
  const char* saved = ::getenv("TZ");
  std::string previous = saved ? saved : "";
  for (const auto& z : kZones) {
    ::setenv("TZ", z.zone, 1);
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
    // The fields read as UTC are the zone's offset ahead of the moment.
    time_t seconds = ::timegm(&read) - z.secondsEastOfUtc;
    EXPECT_GE(seconds, before) << z.zone;
    EXPECT_LE(seconds, after) << z.zone;
    EXPECT_LT(now.hundredths, 100);
  }
  if (saved) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tandem::platform
