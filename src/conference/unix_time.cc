#include "conference/unix_time.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "display/text_codes.h"
#include "platform/services.h"

namespace tandem {
namespace {

struct Zone {
  std::string_view name;
  std::int8_t hours;
};

// TZ texts as a whole, upper case. A daylight-saving suffix counts one hour
// further west all year round.
constexpr Zone kZones[] = {
    {"EST05", -5},  {"EST05EDT", -6}, {"CST06", -6},  {"CST06CDT", -7},
    {"MST07", -7},  {"MST07MDT", -8}, {"PST08", -8},  {"PST08PDT", -9},
    {"YST09", -9},  {"AST10", -10},   {"BST11", -11}, {"CET-1", 1},
    {"CET-01", 1},  {"EST-10", 10},   {"WST-8", 8},   {"WST-08", 8},
};

constexpr std::uint32_t kMinute = 60;
constexpr std::uint32_t kHour = 3600;
constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kCommonYear = 31536000;
constexpr std::uint32_t kLeapYear = 31622400;

}  // namespace

std::int8_t TimeZoneHours() {
  std::string tz = platform::TheEnvironment().Get("TZ").value_or("");
  Text upper = UpperCase(Text(tz));
  for (const Zone& zone : kZones) {
    if (upper == zone.name) return zone.hours;
  }
  return 0;
}

bool IsLeapYear(std::uint16_t year) { return year % 4 == 0; }

std::int32_t UnixTimeOf(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                        std::uint16_t minute, std::uint16_t second) {
  // 32-bit signed sums; unsigned arithmetic gives the same bits without
  // overflow being undefined.
  std::uint8_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint32_t t = second + minute * kMinute + hour * kHour -
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(TimeZoneHours()) * 3600);
  if (day > 1) t += (day - 1u) * kDay;
  monthDays[1] = IsLeapYear(year) ? 29 : 28;
  // A month past December counts the twelve months only.
  for (std::uint16_t m = 1; m < month && m <= 12; ++m) t += monthDays[m - 1] * kDay;
  for (std::uint32_t y = 1970; y < year; ++y) t += IsLeapYear(static_cast<std::uint16_t>(y)) ? kLeapYear : kCommonYear;
  return static_cast<std::int32_t>(t);
}

std::int32_t UnixTimeNow() {
  platform::DosDateTime now = platform::TheClock().Now();
  return UnixTimeOf(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

}  // namespace tandem
