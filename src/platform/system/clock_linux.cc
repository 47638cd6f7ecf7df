/*
 * Reads the monotonic clock for ticks, milliseconds and pauses, and the real-time clock for the
 * local date, so setting the system time does not disturb a deadline. Ticks is computed from
 * Milliseconds, which keeps the two in step.
 */
#include "platform/system/clock_linux.h"

#include <cerrno>
#include <ctime>

namespace tandem::platform {

std::uint32_t LinuxClock::Ticks() { return TicksOfMilliseconds(Milliseconds()); }

void LinuxClock::Pause(std::uint32_t milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns, as the nanoseconds must stay below one second. The wait
  // is relative, so an interrupted sleep leaves the remainder in it for the next round.
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal that only records something does not shorten the pause.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
  }
}

DosDateTime LinuxClock::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  DosDateTime result;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  result.day = static_cast<std::uint16_t>(local.tm_mday);
  result.hour = static_cast<std::uint16_t>(local.tm_hour);
  result.minute = static_cast<std::uint16_t>(local.tm_min);
  result.second = static_cast<std::uint16_t>(local.tm_sec);
  result.hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000);
  return result;
}

std::uint64_t LinuxClock::Milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace tandem::platform
