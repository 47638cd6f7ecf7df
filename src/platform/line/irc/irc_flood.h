// The pace of lines to an IRC server: a burst, then a steady rate, as a
// token bucket. Lines wait here in order until they may go; none is ever
// dropped, and nothing waits on the caller's side. Time is given by the
// caller (milliseconds of a monotonic clock).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tandem::platform {

struct FloodRate {
  std::uint32_t burst;       // lines that may go at once after a quiet spell
  std::uint32_t intervalMs;  // then one line every so often
  bool operator==(const FloodRate&) const = default;
};

// Common servers (and the clients people use with them) allow a burst of
// about five lines and then one line every two seconds; a faster client is
// slowed down or disconnected for flooding.
inline constexpr FloodRate kDefaultFloodRate{5, 2000};

// Reads "BURST/MILLISECONDS" (TANDEM_IRC_RATE), both at least 1.
std::optional<FloodRate> ParseFloodRate(std::string_view text);

class FloodLimiter {
 public:
  explicit FloodLimiter(FloodRate rate, std::uint64_t now);

  void Push(std::string line) { held_.push_back(std::move(line)); }
  // The next line when it may go now: taken from the queue, its token spent.
  std::optional<std::string> TakeDue(std::uint64_t now);
  // The next line whatever the rate (the link's last lines at its end).
  std::optional<std::string> TakeRegardless();
  // Puts a line taken back at the front (it could not be sent), its token
  // given back.
  void GiveBack(std::string line);
  // When the next held line may go; nothing when none is held.
  std::optional<std::uint64_t> NextDueAt(std::uint64_t now);
  std::size_t Held() const { return held_.size(); }

 private:
  void Refill(std::uint64_t now);

  FloodRate rate_;
  std::uint64_t tokens_;    // in thousandths of a line
  std::uint64_t refilled_;  // when tokens were last counted
  std::deque<std::string> held_;
};

}  // namespace tandem::platform
