/*
 * Turns the line's state into a status text and a set of gauges, and hands them to a supervisor
 * and a metrics sink. Joined and Turn both go through Look, which samples the line, sends the
 * status only when its text differs from the last one it sent, and counts the present nodes at a
 * slower pace of its own. KeepAliveBound changes nothing: from the time Turn stored at the last
 * keep-alive it works out how long a wait may last.
 */
#include "link/service_report.h"

#include <cstdio>

#include "conference/queues.h"
#include "platform/line/fossil_calls.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

constexpr std::uint64_t kSecondsADay = 86400;

// The local time of the clock's `atMs`, as HH:MM:SS.
std::string ClockTime(std::uint64_t atMs, std::uint64_t nowMs, const platform::DosDateTime& now) {
  // Signed, because the moment may lie behind now (down since) or ahead of it (next try).
  const std::int64_t offset = (static_cast<std::int64_t>(atMs) - static_cast<std::int64_t>(nowMs)) / 1000;
  const std::int64_t ofDay = now.hour * 3600 + now.minute * 60 + now.second + offset;
  // Wraps across midnight: 00:00:05 with an offset of -10 gives -5, then 86395, shown as 23:59:55.
  // The inner 86400 must stay signed, or a negative count would turn into a huge unsigned one.
  const auto seconds = static_cast<unsigned>(((ofDay % 86400) + 86400) % kSecondsADay);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The interval of 0 switches keep-alives off, and Served being false makes Look skip the node
// count.
struct Silent : platform::Supervisor, platform::Metrics {
  void Ready() override {}
  void Status(std::string_view) override {}
  void KeepAlive() override {}
  std::uint64_t KeepAliveIntervalMs() const override { return 0; }
  bool Served() const override { return false; }
  void Add(platform::Measure, double) override {}
  void Set(platform::Measure, double) override {}
};

}  // namespace

std::string StatusText(const platform::LineState& state, std::uint64_t nowMs, const platform::DosDateTime& now) {
  using Kind = platform::LineState::Kind;
  switch (state.kind) {
    case Kind::kUp:
      return "line up";
    case Kind::kAwaitingCaller:
      return "waiting for a caller";
    case Kind::kDown:
      break;
  }
  std::string text = "line down since " + ClockTime(state.downSinceMs, nowMs, now);
  if (state.nextTryMs != 0) text += ", next try " + ClockTime(state.nextTryMs, nowMs, now);
  return text;
}

ServiceReport& ServiceReport::Unwatched() {
  static Silent silent;
  static ServiceReport report(silent, silent);
  return report;
}

void ServiceReport::Joined(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes) {
  metrics_.Set(platform::Measure::kJoined, 1);
  // Looks first, so that the status reaches the supervisor before the ready signal.
  Look(work, values, maxNodes, platform::TheClock().Milliseconds());
  supervisor_.Ready();
}

void ServiceReport::Leaving() {
  metrics_.Set(platform::Measure::kJoined, 0);
  supervisor_.Status("leaving");
}

void ServiceReport::Turn(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes, bool changed) {
  const std::uint64_t nowMs = platform::TheClock().Milliseconds();
  const std::uint64_t keepAlive = supervisor_.KeepAliveIntervalMs();
  // The next interval runs from the actual sending: with 100 ms asked for and turns 30 ms apart,
  // keep-alives go at 120 and 240 ms.
  if (keepAlive != 0 && nowMs - lastKeepAlive_ >= keepAlive) {
    supervisor_.KeepAlive();
    lastKeepAlive_ = nowMs;
  }
  if (changed || nowMs - lastLook_ >= kStatusLookMs) Look(work, values, maxNodes, nowMs);
}

std::uint32_t ServiceReport::KeepAliveBound(std::uint32_t boundTick) const {
  const std::uint64_t interval = supervisor_.KeepAliveIntervalMs();
  if (interval == 0) return boundTick;
  platform::Clock& clock = platform::TheClock();
  const std::uint64_t now = clock.Milliseconds();
  const std::uint64_t due = lastKeepAlive_ + interval;
  // An overdue keep-alive leaves 0, where the unsigned difference would wrap. As ticks, 100 ms are
  // 1.8, rounded up to 2.
  const std::uint64_t left = due > now ? due - now : 0;
  // Whole ticks, rounded up, from the tick count now.
  const auto dueTick = static_cast<std::uint32_t>(clock.Ticks() + (left * 65536 + 3599999) / 3600000);
  // The signed difference keeps the order right when the 32-bit tick count wraps: due tick 5
  // counts as later than bound 0xFFFFFFFE.
  return static_cast<std::int32_t>(dueTick - boundTick) < 0 ? dueTick : boundTick;
}

void ServiceReport::Look(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes,
                         std::uint64_t nowMs) {
  lastLook_ = nowMs;
  const platform::LineState state = FossilLineState(values.comPort);
  std::string status = StatusText(state, nowMs, platform::TheClock().Now());
  if (status != status_) {
    supervisor_.Status(status);
    status_ = std::move(status);
  }
  metrics_.Set(platform::Measure::kLineUp, state.kind == platform::LineState::Kind::kUp ? 1 : 0);
  metrics_.Set(platform::Measure::kIrcQueue, static_cast<double>(state.queuedLines));
  // Without counted_, a first look within 15000 ms of clock zero would skip the count.
  if (!metrics_.Served() || (counted_ && nowMs - lastCount_ < kNodesCountMs)) return;
  counted_ = true;
  // Stored before counting, so a count that fails also waits the full interval.
  lastCount_ = nowMs;
  try {
    metrics_.Set(platform::Measure::kNodesPresent, CountPresentNodes(work, values.workPath, maxNodes));
  } catch (const RunTimeError&) {
    // A figure is not worth ending the link: the count waits for its next turn.
  }
}

}  // namespace tandem
