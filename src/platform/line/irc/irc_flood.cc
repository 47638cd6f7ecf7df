/*
 * Spaces out queued lines with a bucket counted in thousandths of a line, so whole numbers can
 * hold part of a token. TakeDue and NextDueAt bring the bucket up to the caller's time before
 * judging it, while TakeRegardless leaves it alone. GiveBack returns a line to the front, which
 * keeps the order.
 */
#include "platform/line/irc/irc_flood.h"

#include <algorithm>
#include <charconv>

namespace tandem::platform {
namespace {

constexpr std::uint64_t kWhole = 1000;  // one line's token

std::optional<std::uint32_t> Positive(std::string_view text) {
  std::uint32_t value = 0;
  // Takes no sign or leading space for an unsigned value; the end check below refuses leftovers
  // such as "2s".
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<FloodRate> ParseFloodRate(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> burst = Positive(text.substr(0, slash));
  std::optional<std::uint32_t> interval = Positive(text.substr(slash + 1));
  if (!burst || !interval) return std::nullopt;
  return FloodRate{*burst, *interval};
}

FloodLimiter::FloodLimiter(FloodRate rate, std::uint64_t now)
    : rate_(rate), tokens_(std::uint64_t{rate.burst} * kWhole), refilled_(now) {}

void FloodLimiter::Refill(std::uint64_t now) {
  // An earlier time would wrap the unsigned subtraction below.
  if (now <= refilled_) return;
  std::uint64_t gained = (now - refilled_) * kWhole / rate_.intervalMs;
  std::uint64_t most = std::uint64_t{rate_.burst} * kWhole;
  // refilled_ stays put here, so at 2000 ms a line a look after 1 ms gains nothing yet but loses
  // nothing.
  if (gained == 0) return;
  tokens_ = std::min(most, tokens_ + gained);
  // The remainder of a partial token is kept by advancing only as far as
  // what was gained accounts for.
  refilled_ += gained * rate_.intervalMs / kWhole;
  if (tokens_ == most) refilled_ = now;
}

std::optional<std::string> FloodLimiter::TakeDue(std::uint64_t now) {
  Refill(now);
  if (held_.empty() || tokens_ < kWhole) return std::nullopt;
  tokens_ -= kWhole;
  std::string line = std::move(held_.front());
  held_.pop_front();
  return line;
}

std::optional<std::string> FloodLimiter::TakeRegardless() {
  if (held_.empty()) return std::nullopt;
  std::string line = std::move(held_.front());
  held_.pop_front();
  return line;
}

void FloodLimiter::GiveBack(std::string line) {
  held_.push_front(std::move(line));
  tokens_ = std::min(std::uint64_t{rate_.burst} * kWhole, tokens_ + kWhole);
}

std::optional<std::uint64_t> FloodLimiter::NextDueAt(std::uint64_t now) {
  if (held_.empty()) return std::nullopt;
  Refill(now);
  if (tokens_ >= kWhole) return now;
  // With {1, 2000} emptied at 100 and asked at 700, 300 thousandths are there and 700 missing: 700
  // + 1400 = 2100.
  std::uint64_t missing = kWhole - tokens_;
  // Rounded up, so that at that time the token is there.
  return refilled_ + (missing * rate_.intervalMs + kWhole - 1) / kWhole;
}

}  // namespace tandem::platform
