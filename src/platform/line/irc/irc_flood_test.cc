#include "platform/line/irc/irc_flood.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandem::platform {
namespace {

// Every line taken by `until` (ms), looking each millisecond, with the time it went.
std::vector<std::pair<std::uint64_t, std::string>> Drain(FloodLimiter& limiter, std::uint64_t from, std::uint64_t until) {
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  for (std::uint64_t now = from; now <= until; ++now)
    while (std::optional<std::string> line = limiter.TakeDue(now)) sent.emplace_back(now, *line);
  return sent;
}

TEST(FloodLimiter, ABurstThenOneLineAnInterval) {
  FloodLimiter limiter({3, 1000}, 0);
  for (int i = 0; i < 7; ++i) limiter.Push("line " + std::to_string(i));
  auto sent = Drain(limiter, 0, 10000);
  ASSERT_EQ(sent.size(), 7u);
  // Three at once, then one every second, in the order pushed.
  const std::uint64_t when[] = {0, 0, 0, 1000, 2000, 3000, 4000};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, when[i]) << i;
    EXPECT_EQ(sent[i].second, "line " + std::to_string(i));
  }
  EXPECT_EQ(limiter.Held(), 0u);
}

// The pace a line keeps when none is set: five lines at once, then one every
// two seconds, every line in its order and none dropped.
TEST(FloodLimiter, TheDefaultPaceIsFiveAtOnceThenOneEveryTwoSeconds) {
  FloodLimiter limiter(kDefaultFloodRate, 0);
  constexpr int kLines = 200;
  for (int i = 0; i < kLines; ++i) limiter.Push("post " + std::to_string(i));
  auto sent = Drain(limiter, 0, 400000);
  std::vector<std::uint64_t> when, expected;
  std::vector<std::string> order, pushed;
  for (const auto& [at, line] : sent) {
    when.push_back(at);
    order.push_back(line);
  }
  for (int i = 0; i < kLines; ++i) {
    expected.push_back(i < 5 ? 0 : static_cast<std::uint64_t>(i - 4) * 2000);
    pushed.push_back("post " + std::to_string(i));
  }
  EXPECT_EQ(when, expected);
  EXPECT_EQ(order, pushed);
  EXPECT_EQ(limiter.Held(), 0u);
}

TEST(FloodLimiter, AQuietSpellEarnsTheBurstBackButNoMore) {
  FloodLimiter limiter({2, 500}, 0);
  for (int i = 0; i < 2; ++i) limiter.Push("a");
  EXPECT_EQ(Drain(limiter, 0, 0).size(), 2u);
  // An hour of quiet: still only two at once.
  for (int i = 0; i < 4; ++i) limiter.Push("b");
  auto sent = Drain(limiter, 3600000, 3601000);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].first, 3600000u);
  EXPECT_EQ(sent[2].first, 3600500u);
  EXPECT_EQ(sent[3].first, 3601000u);
}

TEST(FloodLimiter, SaysWhenTheNextLineMayGo) {
  FloodLimiter limiter({1, 2000}, 100);
  EXPECT_EQ(limiter.NextDueAt(100), std::nullopt) << "nothing held";
  limiter.Push("first");
  limiter.Push("second");
  EXPECT_EQ(limiter.NextDueAt(100), 100u);
  EXPECT_TRUE(limiter.TakeDue(100));
  ASSERT_EQ(limiter.NextDueAt(700), 2100u);
  EXPECT_FALSE(limiter.TakeDue(2099));
  EXPECT_EQ(limiter.TakeDue(2100), "second");
}

TEST(FloodLimiter, NothingIsLostWhateverTheTimesAsked) {
  FloodLimiter limiter({5, 2000}, 0);
  std::vector<std::string> taken;
  std::uint64_t now = 0;
  for (int i = 0; i < 200; ++i) {
    limiter.Push(std::to_string(i));
    now += 37;  // pushed faster than they may go
    while (std::optional<std::string> line = limiter.TakeDue(now)) taken.push_back(*line);
  }
  while (limiter.Held() > 0) {
    now = *limiter.NextDueAt(now);
    std::optional<std::string> line = limiter.TakeDue(now);
    ASSERT_TRUE(line) << "due at the time it said";
    taken.push_back(*line);
  }
  ASSERT_EQ(taken.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(taken[i], std::to_string(i));
  // 195 lines after the burst, one every two seconds.
  EXPECT_GE(now, 195u * 2000 - 200 * 37);
}

TEST(FloodLimiter, ALineGivenBackGoesFirst) {
  FloodLimiter limiter({1, 1000}, 0);
  limiter.Push("a");
  limiter.Push("b");
  std::optional<std::string> a = limiter.TakeDue(0);
  limiter.GiveBack(*a);
  EXPECT_EQ(limiter.TakeDue(0), "a");
  EXPECT_EQ(limiter.TakeRegardless(), "b");
  EXPECT_EQ(limiter.TakeRegardless(), std::nullopt);
}

TEST(FloodLimiter, RatesAreBurstSlashMilliseconds) {
  EXPECT_EQ(ParseFloodRate("5/2000"), (FloodRate{5, 2000}));
  for (const char* bad : {"", "5", "/", "0/1", "1/0", "-1/5", "5/2s", "5 /2000", "5/2000/1", "99999999999/1"})
    EXPECT_FALSE(ParseFloodRate(bad)) << bad;
}

}  // namespace
}  // namespace tandem::platform
