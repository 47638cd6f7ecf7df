// The retry schedule on a clock of the test's: waits that grow from the
// first delay to the cap, start again after a steady spell, and stay at the
// cap after a refusal; the random shortening never passes a fifth.
#include "platform/line/retry_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandem::platform {
namespace {

constexpr RetryDelays kDelays{5000, 600000};

// A schedule whose random draws are the test's.
struct Drawn {
  double draw = 0.0;
  RetrySchedule schedule{kDelays, [this] { return draw; }};
};

TEST(RetrySchedule, WaitsGrowFromTheFirstDelayToTheCapAndStayThere) {
  Drawn d;
  d.schedule.CameUp(0);
  std::vector<std::uint64_t> waits{d.schedule.WentDown(1000)};
  for (int i = 0; i < 9; ++i) waits.push_back(d.schedule.Failed());
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 600000, 600000,
                                               600000}));
}

TEST(RetrySchedule, EachWaitIsShortenedByAtMostAFifth) {
  for (double draw : {0.0, 0.5, 0.999999}) {
    SCOPED_TRACE(draw);
    Drawn d;
    d.draw = draw;
    std::uint64_t unshortened = 5000;
    std::uint64_t wait = d.schedule.WentDown(0);
    for (int i = 0; i < 10; ++i, wait = d.schedule.Failed(), unshortened = std::min<std::uint64_t>(unshortened * 2, 600000)) {
      EXPECT_LE(wait, unshortened);
      EXPECT_GE(wait, unshortened * 4 / 5);
      EXPECT_NEAR(static_cast<double>(unshortened - wait), draw * static_cast<double>(unshortened) / 5, 1.0);
    }
  }
}

TEST(RetrySchedule, ASteadyLineStartsAgainFromTheFirstDelayAndAShortOneDoesNot) {
  struct Case {
    std::uint64_t upFor;
    std::uint64_t firstWait;
  } cases[] = {{59999, 40000}, {60000, 5000}, {3600000, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upFor);
    Drawn d;
    d.schedule.WentDown(0);
    d.schedule.Failed();
    d.schedule.Failed();  // the next would be 40 s
    d.schedule.CameUp(100000);
    EXPECT_EQ(d.schedule.WentDown(100000 + c.upFor), c.firstWait);
  }
  // With a cap shorter than a minute, up for the cap is steady.
  RetrySchedule shortCap({200, 1600}, [] { return 0.0; });
  shortCap.CameUp(0);
  shortCap.WentDown(0);
  shortCap.Failed();
  shortCap.CameUp(10000);
  EXPECT_EQ(shortCap.WentDown(11600), 200u);
}

TEST(RetrySchedule, ARefusalWaitsTheCapAndSoDoTheTriesAfterItUntilTheLineIsSteady) {
  Drawn d;
  d.schedule.CameUp(0);
  EXPECT_EQ(d.schedule.WentDown(100000), 5000u);
  EXPECT_EQ(d.schedule.Refused(), 600000u);
  EXPECT_EQ(d.schedule.Failed(), 600000u);
  d.schedule.CameUp(2000000);
  EXPECT_EQ(d.schedule.WentDown(2000010), 600000u) << "a line that did not stay up";
  d.schedule.CameUp(3000000);
  EXPECT_EQ(d.schedule.WentDown(3060000), 5000u);
}

}  // namespace
}  // namespace tandem::platform
