/*
 * Checks the conversion of local date and time to seconds since 1970, with TZ and the clock
 * supplied by a fake machine. The tests build on each other: first the zone lookup, then the
 * leap-year rule, then the full sum, and last the call that takes its date from the clock.
 */
#include "conference/unix_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fake_machine.h"

namespace tandem {
namespace {

// An empty optional removes TZ altogether, which is a different state from TZ set to an empty
// text.
void SetTz(platform::FakeMachine& machine, const std::optional<std::string>& tz) {
  if (tz) {
    machine.environment.variables["TZ"] = *tz;
  } else {
    machine.environment.variables.erase("TZ");
  }
}

// The whole text must match, in either case. A trailing blank ("EST05 ") or a missing zero
// ("EST5EDT") gives 0, as an unset TZ does.
TEST(Clock, TimeZoneHoursFromTheZoneTable) {
  struct Case {
    std::optional<std::string> tz;
    int hours;
  } cases[] = {
      {std::nullopt, 0}, {"", 0},         {"EST05", -5},     {"est05", -5},   {"EST05EDT", -6},
      {"CST06", -6},     {"CST06CDT", -7}, {"MST07", -7},    {"MST07MDT", -8}, {"PST08", -8},
      {"PST08PDT", -9},  {"YST09", -9},    {"AST10", -10},   {"BST11", -11},   {"CET-1", 1},
      {"cet-01", 1},     {"EST-10", 10},   {"WST-8", 8},     {"WST-08", 8},    {"EST5EDT", 0},
      {"EST05 ", 0},     {"UTC", 0},       {"Europe/Berlin", 0},
  };
  platform::FakeMachine machine;
  for (const Case& c : cases) {
    SetTz(machine, c.tz);
    EXPECT_EQ(TimeZoneHours(), c.hours) << c.tz.value_or("(not set)");
  }
}

// One machine is kept while TZ changes, so a value cached by the first call would fail here.
TEST(Clock, TzIsReadAnewAtEveryCall) {
  platform::FakeMachine machine;
  SetTz(machine, "EST05");
  EXPECT_EQ(TimeZoneHours(), -5);
  SetTz(machine, "WST-08");
  EXPECT_EQ(TimeZoneHours(), 8);
  SetTz(machine, std::nullopt);
  EXPECT_EQ(TimeZoneHours(), 0);
}

TEST(Clock, IsLeapYearHasNoCenturyRule) {
  struct Case {
    std::uint16_t year;
    bool leap;
  } cases[] = {{1970, false}, {1972, true}, {1996, true}, {1900, true},
               {2000, true},  {2100, true}, {2023, false}, {2024, true}};
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

// West of Greenwich adds seconds: noon in CST06 is 18:00 UTC. EST-10 subtracts ten hours instead,
// so the same noon comes out 16 hours, or 57600 seconds, lower.
TEST(Clock, UnixTimeOf) {
  struct Case {
    std::optional<std::string> tz;
    std::uint16_t year, month, day, hour, minute, second;
    std::int32_t expected;
  } cases[] = {
      {std::nullopt, 1970, 1, 1, 0, 0, 0, 0},
      {std::nullopt, 2000, 1, 1, 0, 0, 0, 946684800},
      {"est05", 1996, 2, 29, 23, 59, 59, 825656399},
      {"CST06", 1996, 7, 4, 12, 0, 0, 836503200},
      {"EST-10", 1996, 7, 4, 12, 0, 0, 836445600},
      {std::nullopt, 1970, 1, 1, 0, 0, 1, 1},
      {std::nullopt, 1970, 3, 1, 0, 0, 0, 59 * 86400},            // 1970: February has 28 days
      {std::nullopt, 1972, 3, 1, 0, 0, 0, 68256000},              // 1972: 29
      {std::nullopt, 1999, 12, 31, 23, 59, 59, 946684799},
      {"EST05", 1970, 1, 1, 0, 0, 0, 18000},                       // local midnight is 05:00 UTC
      {"EST-10", 1970, 1, 1, 0, 0, 0, -36000},                     // before the epoch: negative
      {std::nullopt, 2100, 3, 1, 0, 0, 0, static_cast<std::int32_t>(4107628800u)},  // 29 Feb 2100 counts; 32 bits wrap
  };
  platform::FakeMachine machine;
  for (const Case& c : cases) {
    SetTz(machine, c.tz);
    EXPECT_EQ(UnixTimeOf(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected)
        << c.year << "-" << c.month << "-" << c.day << " " << c.tz.value_or("");
  }
}

TEST(Clock, UnixTimeNowTakesTheLocalDateAndTimeWithoutHundredths) {
  platform::FakeMachine machine;
  SetTz(machine, "CST06");
  // The final 99 is hundredths of a second. It must not round up: the result equals the CST06 row
  // above.
  machine.clock.now = {1996, 7, 4, 12, 0, 0, 99};
  EXPECT_EQ(UnixTimeNow(), 836503200);
}

}  // namespace
}  // namespace tandem
