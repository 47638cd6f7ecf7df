// A clock for tests: time moves only when a test (or a pause) moves it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace tandem::platform {

class FakeClock : public Clock {
 public:
  std::uint32_t Ticks() override {
    std::uint32_t ticks = static_cast<std::uint32_t>(milliseconds_ * 65536 / 3600000);
    milliseconds_ += advancePerTicksRead;
    return ticks;
  }
  void Pause(std::uint32_t milliseconds) override {
    pauses.push_back(milliseconds);
    milliseconds_ += milliseconds;
  }
  DosDateTime Now() override { return now; }
  std::uint64_t Milliseconds() override { return milliseconds_; }

  void Advance(std::uint64_t milliseconds) { milliseconds_ += milliseconds; }

  // Milliseconds that pass each time the tick count is read, so that a busy
  // wait on the tick count comes to an end.
  std::uint64_t advancePerTicksRead = 0;
  DosDateTime now{};
  std::vector<std::uint32_t> pauses;

 private:
  std::uint64_t milliseconds_ = 0;
};

}  // namespace tandem::platform
