/*
 * Turns a line's ups, downs, failures and refusals into waits; all share next_, which is kept
 * unjittered so that the random cuts never add up.
 */
#include "platform/line/retry_schedule.h"

#include <algorithm>

namespace tandem::platform {

std::uint64_t RetrySchedule::WentDown(std::uint64_t now) {
  if (now - upSince_ >= std::min(kSteadyLineMs, delays_.capMs)) next_ = 0;
  // With next_ at 40000, a short spell gives 40000 before the cut.
  return Failed();
}

std::uint64_t RetrySchedule::Failed() {
  std::uint64_t wait = next_ == 0 ? delays_.firstMs : next_;
  next_ = std::min(delays_.capMs, wait * 2);
  return Jittered(wait);
}

std::uint64_t RetrySchedule::Refused() {
  next_ = delays_.capMs;
  return Jittered(delays_.capMs);
}

std::uint64_t RetrySchedule::Jittered(std::uint64_t ms) {
  double cut = std::clamp(random_(), 0.0, 1.0) * static_cast<double>(ms) / 5;
  return ms - static_cast<std::uint64_t>(cut);
}

}  // namespace tandem::platform
