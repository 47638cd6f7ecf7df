// The clock on Linux: ticks and milliseconds from the monotonic clock,
// pauses that sleep, and the local date and time.
#pragma once

#include "platform/system/clock.h"

namespace tandem::platform {

class LinuxClock : public Clock {
 public:
  std::uint32_t Ticks() override;
  void Pause(std::uint32_t milliseconds) override;
  DosDateTime Now() override;
  std::uint64_t Milliseconds() override;
};

// The tick count after the given monotonic milliseconds: 65536 ticks per
// 3600 seconds.
constexpr std::uint32_t TicksOfMilliseconds(std::uint64_t milliseconds) {
  return static_cast<std::uint32_t>(milliseconds * 65536 / 3600000);
}

}  // namespace tandem::platform
