// Three Tandems, each on a GAB directory of its own, on one IRC channel:
// every GAB post and arrival reaches the other two conferences exactly
// once and never its own, traffic from all three at once never loops, and a channel
// user's remote command is answered by each Tandem for its own GAB, once.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <utility>
#include <vector>
#include <string>

#include "support/irc_client.h"
#include "support/irc_link.h"

namespace tandem {
namespace {

// Quicker than the default pace, so that the posts of every BBS cross on
// the channel within a second or two.
constexpr const char* kQuickRate = "5/100";
// Rounds of one post from each GAB in turn.
constexpr int kRounds = 3;

struct Bbs {
  explicit Bbs(std::string n) : nick(std::move(n)) {}
  std::string nick;
  test::LinkSetup link{[](LinkConfigRecord& config) { config.BbsCommands = 1; }};
  test::GabQueue bob{link.gab, 3, {}};
  std::unique_ptr<test::ServiceProcess> tandem;
};

class IrcManyBbses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
    ASSERT_TRUE(server.Ready());
    carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
    ASSERT_TRUE(carol->Join("#gab"));
    for (Bbs& bbs : bbses)
      bbs.tandem = test::StartTandem(bbs.link, test::IrcLineName(server, bbs.nick), {{"TANDEM_IRC_RATE", kQuickRate}});
    for (Bbs& bbs : bbses)
      ASSERT_TRUE(carol->WaitForMessage(bbs.nick + " [ Tandem v2.00 Activated ]")) << bbs.tandem->Out() << bbs.tandem->Err();
  }
  void TearDown() override {
    for (Bbs& bbs : bbses) {
      if (!bbs.tandem) continue;
      bbs.tandem->Signal(SIGTERM);
      EXPECT_EQ(bbs.tandem->WaitForExit(), 0);
    }
  }
  // Every queue drained until nothing new came for a while.
  void Settle() {
    for (int quiet = 0; quiet < 3;) {
      carol->ListenFor(1000);
      std::size_t before = 0, after = 0;
      for (Bbs& bbs : bbses) before += bbs.bob.seen.size();
      for (Bbs& bbs : bbses) bbs.bob.Drain();
      for (Bbs& bbs : bbses) after += bbs.bob.seen.size();
      quiet = after == before ? quiet + 1 : 0;
    }
  }

  test::Ngircd server;
  std::array<Bbs, 3> bbses{Bbs("harbor"), Bbs("kestrel"), Bbs("osprey")};
  std::unique_ptr<test::IrcClient> carol;
};

TEST_F(IrcManyBbses, EveryPostReachesTheOtherConferencesOnceAndNeverLoops) {
  // A post from each GAB in turn, a few rounds close together, and an
  // arrival in each: the links' lines cross on the channel.
  std::vector<std::pair<std::size_t, std::string>> said;  // which BBS, what Alice said
  for (int i = 0; i < kRounds * static_cast<int>(bbses.size()); ++i) {
    std::size_t from = static_cast<std::size_t>(i) % bbses.size();
    std::string text = "post " + std::to_string(i) + " from " + bbses[from].nick;
    bbses[from].link.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"});
    said.emplace_back(from, text);
    if (i < 3) {
      bbses[from].link.gab.Gab({"join", "DIR", "5", "Dave" + std::to_string(i), "--channel", "1"});
      bbses[from].link.gab.Gab({"post", "DIR", "5", "2", "arrives", "--name", "Dave" + std::to_string(i), "--to", "4"});
    }
    carol->ListenFor(100);
  }
  const std::string last = bbses[said.back().first].nick + " [From Alice: " + said.back().second + "]";
  ASSERT_TRUE(test::EventuallyWithin(std::chrono::minutes(1), [&] {
    carol->ListenFor(200);
    return test::CountHolding(carol->Messages(), last) > 0;
  }));
  Settle();

  for (const auto& [from, text] : said) {
    for (std::size_t to = 0; to < bbses.size(); ++to) {
      std::size_t expected = to == from ? 0 : 1;
      EXPECT_EQ(bbses[to].bob.Posts("<" + bbses[from].nick + "> From Alice: " + text), expected)
          << text << " in " << bbses[to].nick;
    }
    EXPECT_EQ(test::CountHolding(carol->Messages(), "[From Alice: " + text + "]"), 1u) << text;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    std::string arrival = "Dave" + std::to_string(i) + " just entered the teleconference.";
    for (std::size_t to = 0; to < bbses.size(); ++to)
      EXPECT_EQ(bbses[to].bob.Posts("<" + bbses[i].nick + "> " + arrival), to == i ? 0u : 1u) << arrival << " in " << to;
  }
  // Nothing but the links' own lines went out: no line came back round.
  std::size_t fromLinks = 0;
  for (const Bbs& bbs : bbses) fromLinks += test::CountHolding(carol->Messages(), bbs.nick + " [");
  EXPECT_EQ(fromLinks, bbses.size() + said.size() + 3);
}

TEST_F(IrcManyBbses, EachTandemAnswersARemoteCommandForItsOwnGabOnce) {
  carol->Say("#gab", "anyone? (GAB:WHO)");
  for (const Bbs& bbs : bbses) {
    EXPECT_TRUE(carol->WaitForMessage(bbs.nick + " [Looking around Home BBS you see:]")) << bbs.tandem->Out();
    EXPECT_TRUE(carol->WaitForMessage(bbs.nick + " [Alice, Bob.]")) << bbs.tandem->Out();
  }
  Settle();
  // Each answered once; another link's answer asked nothing of anyone.
  EXPECT_EQ(test::CountHolding(carol->Messages(), "[Looking around"), bbses.size());
  for (std::size_t to = 0; to < bbses.size(); ++to) {
    EXPECT_EQ(bbses[to].bob.Posts("<carol> anyone? (GAB:WHO)"), 1u);
    for (std::size_t from = 0; from < bbses.size(); ++from)
      EXPECT_EQ(bbses[to].bob.Posts("<" + bbses[from].nick + "> Looking around Home BBS you see:"), to == from ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tandem
