// Local date and time as seconds since 1 January 1970, corrected by the
// time zone named in TZ through a fixed table of zone names.
#pragma once

#include <cstdint>

namespace tandem {

std::int8_t TimeZoneHours();
bool IsLeapYear(std::uint16_t year);
std::int32_t UnixTimeOf(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                        std::uint16_t minute, std::uint16_t second);
std::int32_t UnixTimeNow();

}  // namespace tandem
