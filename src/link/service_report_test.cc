#include "link/service_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system/metrics_fake.h"
#include "platform/system/supervisor_fake.h"
#include "support/link_node.h"

namespace tandem {
namespace {

using platform::Measure;

// The keep-alive goes at most once an interval however often the loop
// turns, and never when the supervisor asked for none.
TEST(ServiceReport, KeepAlivesArePacedByTheSupervisorsInterval) {
  struct Case {
    std::uint64_t intervalMs;
    long keepAlives;  // over ten turns 30 ms apart
  } cases[] = {{0, 0}, {100, 2}, {30, 10}, {1, 10}};
  for (const Case& c : cases) {
    testing::LinkNode node;
    node.Conference();
    node.supervisor.keepAliveMs = c.intervalMs;
    for (int turn = 0; turn < 10; ++turn) {
      node.machine.clock.Advance(30);
      node.report.Turn(node.view.work, node.values, 10);
    }
    EXPECT_EQ(std::count(node.supervisor.told.begin(), node.supervisor.told.end(), "WATCHDOG=1"), c.keepAlives)
        << c.intervalMs;
  }
}

// A wait ends by the tick when the keep-alive is due, if that comes first.
TEST(ServiceReport, AWaitEndsInTimeForTheKeepAlive) {
  testing::LinkNode node;
  node.Conference();
  EXPECT_EQ(node.report.KeepAliveBound(500), 500u) << "no keep-alive asked for";
  node.supervisor.keepAliveMs = 1000;
  node.report.Turn(node.view.work, node.values, 10);  // the first keep-alive, at 0 ms
  // 1000 ms are 18.2 ticks: the 19th tick from now is the first past it.
  EXPECT_EQ(node.report.KeepAliveBound(500), 19u);
  EXPECT_EQ(node.report.KeepAliveBound(7), 7u);
  node.machine.clock.Advance(2000);
  const std::uint32_t now = node.machine.clock.Ticks();
  EXPECT_EQ(node.report.KeepAliveBound(now + 50), now) << "overdue: at once";
}

// The status goes only when it changes; GAB's present nodes are counted
// only while the metrics are served, and not more than once in a while.
TEST(ServiceReport, StatusOnlyWhenItChangesAndNodesCountedWhileServed) {
  testing::LinkNode node;
  node.Conference();  // Alice, Bob and the link's own node
  node.report.Joined(node.view.work, node.values, 10);
  node.machine.fossil.lineUp = false;
  node.machine.fossil.state = {platform::LineState::Kind::kAwaitingCaller, 0, 0, 0};
  for (int turn = 0; turn < 5; ++turn) {
    node.machine.clock.Advance(kStatusLookMs);
    node.report.Turn(node.view.work, node.values, 10);
  }
  EXPECT_EQ(node.supervisor.told,
            (std::vector<std::string>{"STATUS=line up", "READY=1", "STATUS=waiting for a caller"}));
  EXPECT_EQ(node.metrics.Value(Measure::kNodesPresent), 3);
  EXPECT_EQ(node.metrics.Value(Measure::kJoined), 1);
  node.Gab({"join", "DIR", "5", "Carol"});
  node.report.Turn(node.view.work, node.values, 10, true);
  EXPECT_EQ(node.metrics.Value(Measure::kNodesPresent), 3) << "counted again only after a while";
  node.machine.clock.Advance(kNodesCountMs);
  node.report.Turn(node.view.work, node.values, 10);
  EXPECT_EQ(node.metrics.Value(Measure::kNodesPresent), 4);

  testing::LinkNode unserved;
  unserved.Conference();
  unserved.metrics.served = false;
  unserved.metrics.values.fill(-1);
  unserved.report.Joined(unserved.view.work, unserved.values, 10);
  EXPECT_EQ(unserved.metrics.Value(Measure::kNodesPresent), -1);
}

}  // namespace
}  // namespace tandem
