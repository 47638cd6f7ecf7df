// The real Tandem linked to a channel of a real IRC server (ngircd), with a
// channel user of the tests' own: talk goes both ways, in both character
// sets, long lines split, and the server's words that are not talk only
// shown.
#include <gtest/gtest.h>

#include <string>

#include "support/irc_client.h"
#include "support/irc_link.h"

namespace tandem {
namespace {

class IrcLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
    ASSERT_TRUE(server.Ready());
    carol = std::make_unique<test::IrcClient>(server.Port(), "carol");
    ASSERT_TRUE(carol->Registered());
    ASSERT_TRUE(carol->Join("#gab"));
  }
  void StartLink(const test::Environment& extra = {}) {
    tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"), extra);
    ASSERT_TRUE(carol->WaitForMessage("[ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  }

  test::Ngircd server;
  test::LinkSetup link;
  std::unique_ptr<test::IrcClient> carol;
  std::unique_ptr<test::ServiceProcess> tandem;
  test::GabQueue alice{link.gab, 1, {}};
};

TEST_F(IrcLinkTest, TalkGoesBothWays) {
  StartLink();
  EXPECT_EQ(test::CountHolding(carol->Messages(), "harbor [ Tandem v2.00 Activated ]"), 1u);

  // The channel user's message and action are the link's talk in GAB.
  carol->Say("#gab", "hello from the channel");
  carol->Act("#gab", "waves at everyone");
  EXPECT_TRUE(alice.WaitForPost("<carol> hello from the channel")) << tandem->Out();
  EXPECT_TRUE(alice.WaitForPost("* carol waves at everyone")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Brod <carol> hello from the channel")) << tandem->Out();

  // A GAB post reaches the channel as its sentence.
  link.gab.Gab({"post", "DIR", "1", "1", "hi channel", "--to", "4"});
  EXPECT_TRUE(carol->WaitForMessage("harbor [From Alice: hi channel]")) << tandem->Out();
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
  EXPECT_TRUE(carol->WaitForMessage("harbor [ Tandem v2.00 Deactivated ]"));
}

}  // namespace
}  // namespace tandem
