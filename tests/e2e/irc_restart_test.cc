// The IRC server restarted under the link: the line goes down and comes
// back with its notices, the link registers and joins again, and nothing
// is posted twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/irc_client.h"
#include "support/irc_link.h"

namespace tandem {
namespace {

TEST(IrcRestart, TheLinkComesBackAndJoinsAgain) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server;
  ASSERT_TRUE(server.Ready());
  test::LinkSetup link;
  test::GabQueue alice{link.gab, 1, {}};
  auto carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
  ASSERT_TRUE(carol->Join("#gab"));
  auto tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"));
  ASSERT_TRUE(carol->WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  carol->Say("#gab", "before the restart");
  ASSERT_TRUE(alice.WaitForPost("<carol> before the restart")) << tandem->Out();

  ASSERT_TRUE(server.Restart());
  EXPECT_TRUE(tandem->WaitForOut("Line The line is down; trying to get it back.")) << tandem->Out();
  carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
  ASSERT_TRUE(carol->Join("#gab"));
  EXPECT_TRUE(tandem->WaitForOut("Line The line is back.")) << tandem->Out();
  ASSERT_TRUE(carol->WaitForLine(":harbor!")) << tandem->Out();

  carol->Say("#gab", "after the restart");
  EXPECT_TRUE(alice.WaitForPost("<carol> after the restart")) << tandem->Out();
  link.gab.Gab({"post", "DIR", "1", "1", "across the restart", "--to", "4"});
  EXPECT_TRUE(carol->WaitForMessage("harbor [From Alice: across the restart]")) << tandem->Out();
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);

  alice.Drain();
  EXPECT_EQ(alice.Posts("<carol> before the restart"), 1u);
  EXPECT_EQ(alice.Posts("<carol> after the restart"), 1u);
  EXPECT_EQ(test::Occurrences(tandem->Out(), "The line is down"), 1u) << tandem->Out();
  EXPECT_EQ(test::Occurrences(tandem->Out(), "The line is back."), 1u) << tandem->Out();
}

// GAB goes on talking while the server is away: what is said is held and
// reaches the channel after the link has joined again, every line once and
// in order, followed by what is said once the link is back.
TEST(IrcRestart, WhatGabSaidWhileTheServerWasAwayReachesTheChannelOnceInOrder) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server;
  ASSERT_TRUE(server.Ready());
  test::LinkSetup link;
  auto carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
  ASSERT_TRUE(carol->Join("#gab"));
  auto tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"), {{"TANDEM_IRC_RATE", "50/100"}});
  ASSERT_TRUE(carol->WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();

  auto say = [&](const std::string& text) { link.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"}); };
  std::vector<std::string> said;
  say("before the restart");
  ASSERT_TRUE(carol->WaitForMessage("harbor [From Alice: before the restart]")) << tandem->Out();
  server.Stop();
  ASSERT_TRUE(tandem->WaitForOut("Line The line is down; trying to get it back.")) << tandem->Out();
  for (int i = 1; i <= 12; ++i) {
    said.push_back("while away " + std::to_string(i));
    say(said.back());
  }
  ASSERT_TRUE(tandem->WaitForOut("Hold [From Alice: while away 12]")) << tandem->Out();
  ASSERT_TRUE(server.Restart());
  carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
  ASSERT_TRUE(carol->Join("#gab"));
  ASSERT_TRUE(tandem->WaitForOut("Line The line is back.")) << tandem->Out();
  for (int i = 1; i <= 3; ++i) {
    said.push_back("once back " + std::to_string(i));
    say(said.back());
  }
  ASSERT_TRUE(carol->WaitForMessage("harbor [From Alice: once back 3]")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Line 12 lines held while the line was down were sent.")) << tandem->Out();

  // Carol, back in the channel, heard every line once, in order.
  std::vector<std::string> heard;
  for (const std::string& message : carol->Messages())
    if (message.starts_with("harbor [From Alice: ")) heard.push_back(message.substr(20, message.size() - 21));
  EXPECT_EQ(heard, said);
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
  // A short outage is not told in GAB.
  for (const std::string& message : link.gab.Read(1)) EXPECT_EQ(message.find("The link to"), std::string::npos);
}

}  // namespace
}  // namespace tandem
