// A burst of GAB posts to an IRC channel through the flood limiter: every
// post reaches the channel, in order, the server never drops the link for
// flooding, and the sysop's screen answers keys all the while. This holds at
// any pace, so the burst runs at a quick one (TANDEM_IRC_RATE); the default
// pace's schedule is shown on the limiter itself, with a clock of the test's.
#include <gtest/gtest.h>

#include <string>

#include "support/irc_client.h"
#include "support/irc_link.h"
#include "support/pty_process.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

// Far more posts than the limiter's burst, at a quicker pace than the
// default one but under the server's own: ngircd takes about three lines a
// second from a client and leaves the rest unread. Five at once, then one
// every 300 ms: the posts take about twelve seconds, and most are still held
// when the sysop's key is answered.
constexpr int kPosts = 40;
constexpr const char* kQuickRate = "5/300";

TEST(IrcBurst, ABurstOfPostsAllReachTheChannelInOrder) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server;
  ASSERT_TRUE(server.Ready());
  test::IrcClient carol(server.Port(), "carol");
  ASSERT_TRUE(carol.Join("#gab"));
  test::LinkSetup link;

  test::PtyProcess::Options options;
  options.argv = link.Argv();
  options.environment = {{"TANDEM_COM1", test::IrcLineName(server, "harbor")}, {"LANG", "C.UTF-8"},
                         {"TANDEM_IRC_RATE", kQuickRate}};
  test::PtyProcess tandem(options);
  test::VtermScreen screen;
  auto feed = [&](int ms) { tandem.ReadUntil([&](std::string_view bytes) { screen.Feed(bytes); return false; }, ms); };
  ASSERT_TRUE(carol.WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem.Output();

  for (int i = 0; i < kPosts; ++i) link.gab.Gab({"post", "DIR", "1", "1", "post " + std::to_string(i), "--to", "4"});

  // While the limiter holds most of them, a sysop key is answered at once.
  auto row21 = [&] { return screen.Row(21).substr(2, 22); };
  ASSERT_TRUE(tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return row21() == "A)nsi Stripping is: Of";
  })) << screen.Row(21);
  tandem.Write("a");
  EXPECT_TRUE(tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return row21() == "A)nsi Stripping is: On";
  }, 20000)) << screen.Row(21);
  EXPECT_LT(test::CountHolding(carol.Messages(), "[From Alice: post "), static_cast<std::size_t>(kPosts / 2))
      << "the limiter holds them back";

  // All of them come, one at a steady pace; the screen is read meanwhile.
  const std::string last = "harbor [From Alice: post " + std::to_string(kPosts - 1) + "]";
  ASSERT_TRUE(test::EventuallyWithin(std::chrono::minutes(1), [&] {
    carol.ListenFor(200);
    feed(20);
    return test::CountHolding(carol.Messages(), last) == 1;
  })) << test::CountHolding(carol.Messages(), "[From Alice: post ") << " came; the channel's last lines:\n"
       << [&] {
            std::string tail;
            const std::vector<std::string>& lines = carol.Lines();
            for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
            return tail;
          }() << tandem.Output().substr(tandem.Output().size() > 3000 ? tandem.Output().size() - 3000 : 0);
  std::vector<std::string> posts;
  for (const std::string& message : carol.Messages())
    if (message.find("[From Alice: post ") != std::string::npos) posts.push_back(message);
  ASSERT_EQ(posts.size(), static_cast<std::size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(posts[i], "harbor [From Alice: post " + std::to_string(i) + "]");
  // Never disconnected: no quit of the link and no lost line.
  EXPECT_EQ(test::CountHolding(carol.Lines(), ":harbor!"), static_cast<std::size_t>(kPosts + 2)) << "its JOIN and lines only";
  EXPECT_EQ(test::CountHolding(carol.Lines(), "QUIT"), 0u);
  tandem.Write("\x1b");
  feed(100);
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

}  // namespace
}  // namespace tandem
