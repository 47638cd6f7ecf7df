// The link's figures for a watcher outside (Prometheus): counters that only
// grow and gauges that are set, and whether the link is healthy (joined with
// its line up). Setting a figure never waits.
#pragma once

#include <cstddef>

namespace tandem::platform {

enum class Measure {
  kLineUp,          // gauge: 1 while the line is up
  kJoined,          // gauge: 1 while the node is in GAB
  kReconnects,      // the line came back after it was lost (or a caller came)
  kLinesIn,         // lines received from the line
  kLinesOut,        // lines sent on the line
  kLinesHeld,       // lines kept back while the line was down
  kLinesDropped,    // lines that could not go out
  kCallersRefused,  // callers closed at once
  kNodesPresent,    // gauge: GAB's nodes present, the link's own among them
  kIrcQueue,        // gauge: lines waiting in the IRC line's flood limit
};
inline constexpr std::size_t kMeasureCount = static_cast<std::size_t>(Measure::kIrcQueue) + 1;

class Metrics {
 public:
  virtual ~Metrics() = default;
  // Whether anyone can read the figures (worth the work of counting what
  // costs file reads, such as the nodes present).
  virtual bool Served() const = 0;
  // Adds to a counter.
  virtual void Add(Measure measure, double amount = 1) = 0;
  // Sets a gauge.
  virtual void Set(Measure measure, double value) = 0;
};

}  // namespace tandem::platform
