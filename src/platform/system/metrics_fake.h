// Metrics for tests: the figures as set.
#pragma once

#include <array>

#include "platform/system/metrics.h"

namespace tandem::platform {

// Keeps each figure in an array slot indexed by its Measure, starting at zero: Add accumulates and
// Set overwrites, whatever the measure's kind. Tests read the slots back and choose what Served
// answers.
class FakeMetrics : public Metrics {
 public:
  bool Served() const override { return served; }
  void Add(Measure measure, double amount = 1) override { values[static_cast<std::size_t>(measure)] += amount; }
  void Set(Measure measure, double value) override { values[static_cast<std::size_t>(measure)] = value; }
  double Value(Measure measure) const { return values[static_cast<std::size_t>(measure)]; }

  bool served = true;
  std::array<double, kMeasureCount> values{};
};

}  // namespace tandem::platform
