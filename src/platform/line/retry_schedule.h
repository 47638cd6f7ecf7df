// When a lost line is tried again: the first delay after it went, doubled
// after each failed try up to the cap, each wait shortened at random by up
// to a fifth. A line that stayed up long enough starts again from the first
// delay; a far side that refuses the link for now (a ban, a throttle) is
// left alone for the whole cap. Time is given by the caller (milliseconds
// of a monotonic clock).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/line/liveness.h"

namespace tandem::platform {

// A line up this long counts as steady (or up for the cap, when shorter).
inline constexpr std::uint64_t kSteadyLineMs = 60000;

class RetrySchedule {
 public:
  // `random` gives a number in [0, 1) for each wait.
  RetrySchedule(RetryDelays delays, std::function<double()> random)
      : delays_(delays), random_(std::move(random)) {}

  // The line came up.
  void CameUp(std::uint64_t now) { upSince_ = now; }
  // The line went down: after a steady spell the waits start again from
  // the first. Gives the wait before the first try.
  std::uint64_t WentDown(std::uint64_t now);
  // A try failed: the wait before the next.
  std::uint64_t Failed();
  // A try was refused for now: the whole cap, and the waits after it stay
  // at the cap until the line has been steady.
  std::uint64_t Refused();

 private:
  std::uint64_t Jittered(std::uint64_t ms);

  RetryDelays delays_;
  std::function<double()> random_;
  std::uint64_t next_ = 0;  // the unjittered next wait; 0: the first
  std::uint64_t upSince_ = 0;
};

}  // namespace tandem::platform
