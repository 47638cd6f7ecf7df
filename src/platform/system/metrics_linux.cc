/*
 * Publishes the link's figures through a prometheus-cpp registry and answers a health path itself.
 * The constructor registers a counter or gauge for each table row and keeps raw pointers into the
 * registry, so Add and Set work before Serve has opened a port. Serve turns the setting into a
 * civetweb listening address, starts the exposer and hands it the registry. Health rests on two
 * process-wide atomics that Set writes and the server's threads read, so LinuxMetrics objects in
 * one process share them.
 */
#include "platform/system/metrics_linux.h"

#include <arpa/inet.h>
#include <CivetServer.h>
#include <civetweb.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <charconv>
#include <cstring>
#include <exception>

namespace tandem::platform {
namespace {

enum class Kind { kCounter, kGauge };

struct MeasureEntry {
  Measure measure;
  Kind kind;
  const char* name;
  const char* help;
};

constexpr MeasureEntry kMeasures[] = {
    {Measure::kLineUp, Kind::kGauge, "tandem_line_up", "1 while the line is up"},
    {Measure::kJoined, Kind::kGauge, "tandem_joined", "1 while the node is in GAB"},
    {Measure::kReconnects, Kind::kCounter, "tandem_reconnects_total", "Times the line came back after it was lost"},
    {Measure::kLinesIn, Kind::kCounter, "tandem_lines_in_total", "Lines received from the line"},
    {Measure::kLinesOut, Kind::kCounter, "tandem_lines_out_total", "Lines sent on the line"},
    {Measure::kLinesHeld, Kind::kCounter, "tandem_lines_held_total", "Lines kept back while the line was down"},
    {Measure::kLinesDropped, Kind::kCounter, "tandem_lines_dropped_total", "Lines that could not go out"},
    {Measure::kCallersRefused, Kind::kCounter, "tandem_callers_refused_total", "Callers closed at once"},
    {Measure::kNodesPresent, Kind::kGauge, "tandem_gab_nodes_present", "GAB nodes present"},
    {Measure::kIrcQueue, Kind::kGauge, "tandem_irc_queue_lines", "Lines waiting in the IRC flood limit"},
};
// Rows may stand in any order because the constructor indexes by measure. A measure without a row
// would keep null pointers in both arrays, and its figures would be dropped silently.
static_assert(std::size(kMeasures) == kMeasureCount);

// Healthy: joined, with the line up. Read by the server's threads.
std::atomic<bool> joined{false};
std::atomic<bool> lineUp{false};

constexpr char kHealthzPath[] = "/healthz";

// /healthz is answered before prometheus-cpp sees the request.
int BeginRequest(mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  // Returning 0 hands the request on to civetweb's normal handling, which is how /metrics still
  // reaches the exposer; a nonzero return tells it that the answer has been sent.
  if (request == nullptr || request->local_uri == nullptr || std::strcmp(request->local_uri, kHealthzPath) != 0)
    return 0;
  const bool healthy = joined.load() && lineUp.load();
  const char* body = healthy ? "ok\n" : "unavailable\n";
  mg_printf(connection,
            "HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n%s",
            healthy ? "200 OK" : "503 Service Unavailable", std::strlen(body), body);
  return healthy ? 200 : 503;
}

const CivetCallbacks* Callbacks() {
  static const CivetCallbacks callbacks = [] {
    CivetCallbacks c;
    c.begin_request = BeginRequest;
    return c;
  }();
  return &callbacks;
}

std::optional<unsigned> PortNumber(std::string_view text) {
  unsigned port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Trailing characters leave end short of the text, so 9100x and 9100,8080 are refused; 91000
  // parses but exceeds 65535. Port 0 passes, leaving the choice to the system.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<std::string> MetricsListeningPort(std::string_view value, std::string& reason) {
  // The last colon splits the value, so [::1]:9100 gives [::1] and 9100. Without brackets,
  // ::1:9100 gives ::1, which is then tried as IPv4 and refused.
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) {
    if (!PortNumber(value)) {
      reason = "not a port: " + std::string(value);
      return std::nullopt;
    }
    return "127.0.0.1:" + std::string(value);
  }
  std::string_view address = value.substr(0, colon), port = value.substr(colon + 1);
  if (!PortNumber(port)) {
    reason = "not a port: " + std::string(port);
    return std::nullopt;
  }
  std::uint8_t bytes[16];
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  // The brackets come off only for the check, since inet_pton does not accept them; the returned
  // address keeps them.
  const std::string inner(bracketed ? address.substr(1, address.size() - 2) : address);
  if (!(bracketed ? inet_pton(AF_INET6, inner.c_str(), bytes) == 1 : inet_pton(AF_INET, inner.c_str(), bytes) == 1)) {
    reason = "not a numeric address: " + std::string(address);
    return std::nullopt;
  }
  return std::string(address) + ":" + std::string(port);
}

LinuxMetrics::LinuxMetrics() : registry_(std::make_shared<prometheus::Registry>()) {
  for (const MeasureEntry& entry : kMeasures) {
    const auto at = static_cast<std::size_t>(entry.measure);
    if (entry.kind == Kind::kCounter) {
      counters_[at] = &prometheus::BuildCounter().Name(entry.name).Help(entry.help).Register(*registry_).Add({});
    } else {
      gauges_[at] = &prometheus::BuildGauge().Name(entry.name).Help(entry.help).Register(*registry_).Add({});
    }
  }
}

// Defined here because destroying the exposer pointer needs the complete type, which the header
// only forward declares.
LinuxMetrics::~LinuxMetrics() = default;

bool LinuxMetrics::Serve(std::string_view value, std::string& reason) {
  std::optional<std::string> port = MetricsListeningPort(value, reason);
  if (!port) return false;
  try {
    // The exposer's constructor throws when it cannot listen; the assignment then does not happen,
    // so after a failed first call Served stays false.
    exposer_ = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", *port, "num_threads", "2"}, Callbacks());
  } catch (const std::exception& error) {
    reason = *port + ": " + error.what();
    return false;
  }
  exposer_->RegisterCollectable(registry_);
  return true;
}

int LinuxMetrics::Port() const {
  if (!exposer_) return 0;
  std::vector<int> ports = exposer_->GetListeningPorts();
  return ports.empty() ? 0 : ports.front();
}

void LinuxMetrics::Add(Measure measure, double amount) {
  // A gauge has a null slot in this array, so adding to one does nothing.
  if (prometheus::Counter* counter = counters_[static_cast<std::size_t>(measure)]) counter->Increment(amount);
}

void LinuxMetrics::Set(Measure measure, double value) {
  if (measure == Measure::kJoined) joined.store(value != 0);
  if (measure == Measure::kLineUp) lineUp.store(value != 0);
  if (prometheus::Gauge* gauge = gauges_[static_cast<std::size_t>(measure)]) gauge->Set(value);
}

}  // namespace tandem::platform
