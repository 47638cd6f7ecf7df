// The IRC server restarted under the link: the line goes down and comes
// back with its notices, the link registers and joins again, and nothing
// is posted twice.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tandem
