// Time: the BIOS tick count, pauses, the DOS date and time, and a monotonic
// millisecond clock for the platform layer's own deadlines.
#pragma once

#include <cstdint>

namespace tandem::platform {

struct DosDateTime {
  std::uint16_t year = 1980, month = 1, day = 1;
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// 65536 / 3600 ticks per second, about 18.2, as the PC timer counts them.
inline constexpr double kTicksPerSecond = 65536.0 / 3600.0;

// Milliseconds from `now` (monotonic) until the tick count next changes.
constexpr std::uint32_t MillisecondsToNextTick(std::uint64_t now) {
  const std::uint64_t nextTick = now * 65536 / 3600000 + 1;
  return static_cast<std::uint32_t>((nextTick * 3600000 + 65535) / 65536 - now);
}

class Clock {
 public:
  virtual ~Clock() = default;
  // The tick count: on Linux the monotonic clock in ticks; it never jumps back.
  virtual std::uint32_t Ticks() = 0;
  // Waits the given number of milliseconds.
  virtual void Pause(std::uint32_t milliseconds) = 0;
  // The local date and time.
  virtual DosDateTime Now() = 0;
  // Milliseconds of the monotonic clock.
  virtual std::uint64_t Milliseconds() = 0;
};

// The installed Clock (services.h installs it).
Clock& TheClock();

}  // namespace tandem::platform
