// A clock for tests: time moves only when a test (or a pause) moves it.
//
// Time is kept in 1/65536 ms, so that one tick (3600000/65536 ms) is a whole
// number of units and a test can move the clock by exact ticks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/clock.h"

namespace tandem::platform {

class FakeClock : public Clock {
 public:
  std::uint32_t Ticks() override {
    auto ticks = static_cast<std::uint32_t>(units_ / kUnitsPerTick);
    units_ += advancePerTicksRead * kUnitsPerMs + ticksPerTicksRead * kUnitsPerTick;
    return ticks;
  }
  void Pause(std::uint32_t milliseconds) override {
    pauses.push_back(milliseconds);
    units_ += milliseconds * kUnitsPerMs;
  }
  DosDateTime Now() override { return now; }
  std::uint64_t Milliseconds() override { return units_ / kUnitsPerMs; }

  void Advance(std::uint64_t milliseconds) { units_ += milliseconds * kUnitsPerMs; }
  // Moves the clock on to the start of the given tick (never back).
  void AdvanceToTick(std::uint32_t tick) {
    if (units_ < tick * kUnitsPerTick) units_ = tick * kUnitsPerTick;
  }

  // Time that passes each time the tick count is read, so that a busy wait
  // on the tick count comes to an end: milliseconds, or whole ticks.
  std::uint64_t advancePerTicksRead = 0;
  std::uint64_t ticksPerTicksRead = 0;
  DosDateTime now{};
  std::vector<std::uint32_t> pauses;

 private:
  static constexpr std::uint64_t kUnitsPerMs = 65536;
  static constexpr std::uint64_t kUnitsPerTick = 3600000;
  std::uint64_t units_ = 0;
};

}  // namespace tandem::platform
