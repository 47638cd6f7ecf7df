// How soon a far side that went silent is found, and how lost lines are
// tried again: the two timings every kind of network line shares.
//
// Liveness: a far side that sends nothing more (a hung server, a path that
// died without a reset) is a hang-up within the silence bound of the last
// thing heard from it, 180 s unless TANDEM_LIVENESS gives other seconds.
// A TCP connection (tcp:, telnet:, rfc2217:, irc://, ircs:// and a caller
// taken by listen:) sends keepalive probes once it has heard nothing for a
// fifth of the bound, and is dropped when a probe or sent data has gone
// unanswered for two fifths of it (TCP_USER_TIMEOUT); an IRC line also
// sends PING once the server has been quiet for half the bound and hangs
// up when nothing has come by the whole bound. A device keeps its carrier
// rules.
//
// Retries: a lost line is tried again after the first delay (5 s), each
// failed try doubling the wait up to the cap (600 s), each wait shortened
// at random by up to a fifth so that many links do not call together;
// TANDEM_RETRY=FIRST/CAP gives other seconds. A line that stays up for a
// minute (or for the cap, when that is shorter) starts again from the
// first delay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/environment.h"

namespace tandem::platform {

inline constexpr std::string_view kLivenessVariable = "TANDEM_LIVENESS";
inline constexpr std::string_view kRetryVariable = "TANDEM_RETRY";

struct Liveness {
  std::uint64_t silenceMs = 180000;  // the bound
  // PING after this long without a word from an IRC server.
  std::uint64_t QuietMs() const { return silenceMs / 2; }
  // TCP_USER_TIMEOUT, in milliseconds.
  std::uint64_t UserTimeoutMs() const { return silenceMs * 2 / 5; }
  // TCP_KEEPIDLE and TCP_KEEPINTVL, in whole seconds (at least 1).
  unsigned KeepIdleSeconds() const;
  unsigned KeepIntervalSeconds() const;
  bool operator==(const Liveness&) const = default;
};
// The shortest bound taken: keepalive counts in whole seconds.
inline constexpr std::uint64_t kShortestSilenceMs = 5000;

struct RetryDelays {
  std::uint64_t firstMs = 5000;
  std::uint64_t capMs = 600000;
  bool operator==(const RetryDelays&) const = default;
};

// Reads a number of seconds with at most three decimals ("180", "0.25") as
// milliseconds.
std::optional<std::uint64_t> ParseSeconds(std::string_view text);

// TANDEM_LIVENESS, else the default; nothing with the reason when it is
// malformed or shorter than 5 s.
std::optional<Liveness> LivenessOf(Environment& environment, std::string& reason);
// TANDEM_RETRY ("FIRST/CAP" in seconds, the first at least 0.01 s and not
// above the cap), else the defaults; nothing with the reason when malformed.
std::optional<RetryDelays> RetryDelaysOf(Environment& environment, std::string& reason);

// Puts keepalive and the user timeout of `liveness` on a connected TCP
// socket.
void WatchSocket(int fd, const Liveness& liveness);

}  // namespace tandem::platform
