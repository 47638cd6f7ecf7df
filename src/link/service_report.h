// What the link tells those who watch it from outside: its supervisor
// (ready, a status line, the watchdog's keep-alive) and its metrics. The
// link owns one and hands it to the relay loop, which tells it each turn
// and at each line in, out, held or dropped.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_time_values.h"
#include "conference/work_files.h"
#include "platform/line/fossil_driver.h"
#include "platform/system/clock.h"
#include "platform/system/metrics.h"
#include "platform/system/supervisor.h"

namespace tandem {

// How often the line's state is looked at for the status and the gauges,
// and GAB's present nodes counted (only while the metrics are served).
inline constexpr std::uint64_t kStatusLookMs = 1000;
inline constexpr std::uint64_t kNodesCountMs = 15000;

// The status line of a line's state: "line up", "line down since 12:03:10,
// next try 12:03:15", "waiting for a caller". `now` is the local time at the
// platform clock's `nowMs`.
std::string StatusText(const platform::LineState& state, std::uint64_t nowMs, const platform::DosDateTime& now);

class ServiceReport {
 public:
  ServiceReport(platform::Supervisor& supervisor, platform::Metrics& metrics)
      : supervisor_(supervisor), metrics_(metrics) {}
  // A report to no one, for links that nobody watches (tests, tools).
  static ServiceReport& Unwatched();

  // The link has joined and its relay loop runs: READY, and the status.
  void Joined(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes);
  // The link is leaving GAB.
  void Leaving();
  // One turn of the relay loop: the keep-alive when due; the status and
  // gauges when the line changed (`changed`) or every kStatusLookMs.
  void Turn(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes, bool changed = false);

  // The tick at which a wait that would end at `boundTick` must end so
  // that the keep-alive goes in time: `boundTick` when none is asked for.
  std::uint32_t KeepAliveBound(std::uint32_t boundTick) const;

  // One more of a counted thing: lines in, out, dropped, held (a line kept
  // back while the line is down is counted here by whoever holds it),
  // callers refused, reconnects.
  void Count(platform::Measure measure) { metrics_.Add(measure); }

 private:
  void Look(const WorkServices& work, const RunTimeValues& values, std::uint16_t maxNodes, std::uint64_t nowMs);

  platform::Supervisor& supervisor_;
  platform::Metrics& metrics_;
  std::uint64_t lastKeepAlive_ = 0;
  std::uint64_t lastLook_ = 0;
  std::uint64_t lastCount_ = 0;
  bool counted_ = false;
  std::string status_;
};

}  // namespace tandem
