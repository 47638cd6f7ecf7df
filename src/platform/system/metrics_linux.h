// The figures served over HTTP through prometheus-cpp, as TANDEM_METRICS asks:
// /metrics in Prometheus' text format, /healthz 200 ("ok") while the link is
// joined with its line up, else 503. The server runs in threads of its own;
// the link only sets atomic figures, so it never waits on a reader.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/metrics.h"

namespace prometheus {
class Counter;
class Exposer;
class Gauge;
class Registry;
}  // namespace prometheus

namespace tandem::platform {

inline constexpr std::string_view kMetricsVariable = "TANDEM_METRICS";

// Where TANDEM_METRICS says to listen, as civetweb names a port: PORT alone
// is loopback (127.0.0.1:PORT); ADDR:PORT (an IPv6 address in brackets) is
// that address. Nothing, with the reason, for anything else.
std::optional<std::string> MetricsListeningPort(std::string_view value, std::string& reason);

class LinuxMetrics : public Metrics {
 public:
  LinuxMetrics();
  ~LinuxMetrics() override;
  LinuxMetrics(const LinuxMetrics&) = delete;
  LinuxMetrics& operator=(const LinuxMetrics&) = delete;

  // Starts serving at TANDEM_METRICS's `value`; false with the reason when
  // the value is malformed or the port cannot be had.
  bool Serve(std::string_view value, std::string& reason);
  // The port served, once serving (the one the system gave for port 0).
  int Port() const;

  bool Served() const override { return exposer_ != nullptr; }
  void Add(Measure measure, double amount = 1) override;
  void Set(Measure measure, double value) override;

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  std::array<prometheus::Counter*, kMeasureCount> counters_{};
  std::array<prometheus::Gauge*, kMeasureCount> gauges_{};
  std::unique_ptr<prometheus::Exposer> exposer_;
};

}  // namespace tandem::platform
