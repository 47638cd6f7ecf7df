// The clock gabsim runs on (and the multi-process tests): the monotonic
// clock for waits and pauses, the local time for the date.
#pragma once

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace tandem::gabsim {

class SteadyClock : public platform::Clock {
 public:
  std::uint32_t Ticks() override { return static_cast<std::uint32_t>(Milliseconds() * 65536 / 3600000); }
  void Pause(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  platform::DosDateTime Now() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_mon + 1),
            static_cast<std::uint16_t>(local.tm_mday),        static_cast<std::uint16_t>(local.tm_hour),
            static_cast<std::uint16_t>(local.tm_min),         static_cast<std::uint16_t>(local.tm_sec),
            0};
  }
  std::uint64_t Milliseconds() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

}  // namespace tandem::gabsim
