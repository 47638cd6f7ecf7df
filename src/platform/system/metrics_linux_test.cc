/*
 * Checks the setting parser against a table of values, then runs a real server on loopback and
 * reads it over HTTP. The second test goes step by step on one object: a figure added before
 * serving must show up later, and health must follow the two gauges up and down. The expected
 * figures depend on the calls made before the page is read, so moving a Set or Add changes them.
 */
#include "platform/system/metrics_linux.h"

#include <gtest/gtest.h>

#include <string>

#include "support/http_get.h"
#include "support/loopback.h"
#include "support/promtool.h"

namespace tandem::platform {
namespace {

TEST(MetricsListeningPort, PortAloneIsLoopbackAndAnAddressIsTakenAsGiven) {
  struct Case {
    const char* value;
    const char* port;    // nullptr: refused
    const char* reason;  // when refused
  } cases[] = {
      {"9100", "127.0.0.1:9100", ""},
      {"0.0.0.0:9100", "0.0.0.0:9100", ""},
      {"192.0.2.1:80", "192.0.2.1:80", ""},
      {"[::1]:9100", "[::1]:9100", ""},
      {"", nullptr, "not a port: "},
      {"91000", nullptr, "not a port: 91000"},
      {"localhost:9100", nullptr, "not a numeric address: localhost"},
      {"::1:9100", nullptr, "not a numeric address: ::1"},
      {"127.0.0.1:", nullptr, "not a port: "},
      {"127.0.0.1:9100x", nullptr, "not a port: 9100x"},
      {"127.0.0.1:9100,8080", nullptr, "not a port: 9100,8080"},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<std::string> port = MetricsListeningPort(c.value, reason);
    // A null port marks a value that must be refused, and the exact wording of the reason is
    // compared too.
    if (c.port == nullptr) {
      EXPECT_FALSE(port) << c.value;
      EXPECT_EQ(reason, c.reason) << c.value;
    } else {
      // The reason goes into the compared text, so an unexpected refusal shows its cause in the
      // failure output.
      EXPECT_EQ(port.value_or("refused: " + reason), c.port) << c.value;
    }
  }
}

// The figures as Prometheus reads them (promtool accepts the text), and
// /healthz healthy only while joined with the line up.
TEST(LinuxMetrics, ServesTheFiguresAndTheHealthOfTheLink) {
  LinuxMetrics metrics;
  EXPECT_FALSE(metrics.Served());
  metrics.Add(Measure::kLinesIn);  // counted before serving: kept
  const std::uint16_t port = test::FreeLoopbackPort();
  std::string reason;
  ASSERT_TRUE(metrics.Serve(std::to_string(port), reason)) << reason;
  EXPECT_TRUE(metrics.Served());
  EXPECT_EQ(metrics.Port(), port);

  EXPECT_EQ(test::HttpGet(port, "/healthz").status, 503) << "not joined yet";
  metrics.Set(Measure::kJoined, 1);
  EXPECT_EQ(test::HttpGet(port, "/healthz").status, 503) << "the line is not up";
  metrics.Set(Measure::kLineUp, 1);
  test::HttpAnswer healthy = test::HttpGet(port, "/healthz");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, "ok\n");
  for (int i = 0; i < 3; ++i) metrics.Add(Measure::kLinesOut);
  metrics.Add(Measure::kCallersRefused);
  metrics.Set(Measure::kNodesPresent, 7);
  metrics.Set(Measure::kIrcQueue, 2);

  test::HttpAnswer figures = test::HttpGet(port, "/metrics");
  ASSERT_EQ(figures.status, 200);
  // Each line is searched for with a newline on both sides, so tandem_lines_out_total 3 cannot
  // match a value of 30. The zeros for reconnects, held and dropped show that untouched counters
  // are served too.
  for (const char* line : {"tandem_line_up 1", "tandem_joined 1", "tandem_lines_in_total 1",
                           "tandem_lines_out_total 3", "tandem_callers_refused_total 1", "tandem_reconnects_total 0",
                           "tandem_lines_held_total 0", "tandem_lines_dropped_total 0", "tandem_gab_nodes_present 7",
                           "tandem_irc_queue_lines 2", "# TYPE tandem_lines_out_total counter",
                           "# TYPE tandem_line_up gauge"})
    EXPECT_NE(figures.body.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << figures.body;
  test::PromtoolVerdict verdict = test::PromtoolCheckMetrics(figures.body);
  EXPECT_TRUE(verdict.accepted) << verdict.said;
  EXPECT_EQ(verdict.said, "") << "no lint either";

  // Joined is still 1 here, so the 503 comes from the line alone.
  metrics.Set(Measure::kLineUp, 0);
  EXPECT_EQ(test::HttpGet(port, "/healthz").status, 503);
  EXPECT_EQ(test::HttpGet(port, "/").status, 404);

  // A port another holds cannot be served: said, not thrown.
  LinuxMetrics second;
  // The first server still holds the port; the failed attempt must leave the second object not
  // serving and name the full address in its reason.
  EXPECT_FALSE(second.Serve("127.0.0.1:" + std::to_string(port), reason));
  EXPECT_NE(reason.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << reason;
  EXPECT_FALSE(second.Served());
}

}  // namespace
}  // namespace tandem::platform
