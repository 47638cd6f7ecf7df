// Prometheus' own checker of the metrics text format (Debian's prometheus
// package, which ensure-deps installs where tests run).
#pragma once

#include <string>

namespace tandem::test {

struct PromtoolVerdict {
  bool accepted = false;
  std::string said;  // promtool's words (problems and lints)
};

// `promtool check metrics` on `text`.
PromtoolVerdict PromtoolCheckMetrics(const std::string& text);

}  // namespace tandem::test
