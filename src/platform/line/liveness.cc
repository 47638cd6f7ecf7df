/*
 * Turns two environment settings into millisecond timings and puts the silence bound on a TCP
 * socket. Both readers use the same strict number parser, take the defaults only when the variable
 * is unset, and otherwise give nothing and fill in the reason. WatchSocket derives its options
 * from the bound it is handed and checks no range itself.
 */
#include "platform/line/liveness.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tandem::platform {
namespace {

// Probes without an answer before the connection is given up, should the
// user timeout not be taken: still within the bound.
constexpr int kKeepaliveProbes = 9;
// The longest bound or delay taken: a day.
constexpr std::uint64_t kLongestMs = 86400000;
// The shortest first delay.
constexpr std::uint64_t kShortestDelayMs = 10;

// Rounds down but never to 0: the 5 s bound gives an interval of 200 ms, which becomes 1 s.
unsigned WholeSeconds(std::uint64_t ms) { return static_cast<unsigned>(std::max<std::uint64_t>(1, ms / 1000)); }

}  // namespace

// The default 180 s gives 36 s idle, then probes 7 s apart (7.2 rounded down).
unsigned Liveness::KeepIdleSeconds() const { return WholeSeconds(silenceMs / 5); }
unsigned Liveness::KeepIntervalSeconds() const { return WholeSeconds(silenceMs / 25); }

std::optional<std::uint64_t> ParseSeconds(std::string_view text) {
  std::uint64_t ms = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    ms = ms * 10 + static_cast<std::uint64_t>(text[at] - '0') * 1000;
    // Checked at each digit, so a long run of digits is refused before the sum can overflow.
    if (ms > kLongestMs) return std::nullopt;
  }
  if (at == 0) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    std::uint64_t scale = 100;
    std::size_t digits = 0;
    // Scale goes 100, 10, 1, so "7.25" adds 200 and 50 to 7000. A fourth decimal is left unread
    // and refused below.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits, scale /= 10)
      ms += static_cast<std::uint64_t>(text[at] - '0') * scale;
    if (digits == 0) return std::nullopt;
  }
  // The limit is tested again because decimals can pass it: "86400.5" gets through the loop above.
  if (at != text.size() || ms > kLongestMs) return std::nullopt;
  return ms;
}

std::optional<Liveness> LivenessOf(Environment& environment, std::string& reason) {
  std::optional<std::string> set = environment.Get(std::string(kLivenessVariable));
  if (!set) return Liveness{};
  std::optional<std::uint64_t> ms = ParseSeconds(*set);
  if (ms && *ms >= kShortestSilenceMs) return Liveness{*ms};
  reason = std::string(kLivenessVariable) + ": expected the seconds within which a silent far side is found, at least 5";
  return std::nullopt;
}

std::optional<RetryDelays> RetryDelaysOf(Environment& environment, std::string& reason) {
  std::optional<std::string> set = environment.Get(std::string(kRetryVariable));
  if (!set) return RetryDelays{};
  std::string_view text = *set;
  std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    std::optional<std::uint64_t> first = ParseSeconds(text.substr(0, slash));
    // A second slash stays in this part, where the parser refuses it.
    std::optional<std::uint64_t> cap = ParseSeconds(text.substr(slash + 1));
    if (first && cap && *first >= kShortestDelayMs && *first <= *cap) return RetryDelays{*first, *cap};
  }
  reason = std::string(kRetryVariable) + ": expected <first>/<cap> in seconds, the first at least 0.01 and not above the cap";
  return std::nullopt;
}

void WatchSocket(int fd, const Liveness& liveness) {
  int on = 1;
  int idle = static_cast<int>(liveness.KeepIdleSeconds());
  int interval = static_cast<int>(liveness.KeepIntervalSeconds());
  int probes = kKeepaliveProbes;
  unsigned timeout = static_cast<unsigned>(liveness.UserTimeoutMs());
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  // On Linux this timeout, once set, decides when unanswered probes end the connection, in place
  // of the probe count.
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

}  // namespace tandem::platform
