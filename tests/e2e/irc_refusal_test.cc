// The real Tandem on a channel of a real IRC server (ngircd) that refuses
// its lines: with the channel moderated (+m) each line is answered with 404
// "Cannot send to channel", shown as refused with the server's words and
// never as sent; once the channel takes lines again, they are sent.
#include <gtest/gtest.h>

#include <string>

#include "support/byte_stream.h"
#include "support/irc_client.h"
#include "support/irc_link.h"

namespace tandem {
namespace {

TEST(IrcRefusal, LinesAModeratedChannelRefusesAreShownRefusedAndNeverSent) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server;
  ASSERT_TRUE(server.Ready());
  // The first to join holds the channel's operator status.
  test::IrcClient carol(server.Port(), "carol");
  ASSERT_TRUE(carol.Registered());
  ASSERT_TRUE(carol.Join("#gab"));
  test::LinkSetup link;
  auto tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"));
  ASSERT_TRUE(carol.WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  EXPECT_TRUE(tandem->WaitForOut(" Sent [ Tandem v2.00 Activated ]")) << tandem->Out();

  carol.Send("MODE #gab +m");
  ASSERT_TRUE(carol.WaitForLine("MODE #gab +m"));
  for (const char* text : {"one", "two", "three"}) link.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"});
  EXPECT_TRUE(test::Eventually([&] {
    return test::Occurrences(tandem->Out(), " Rfsd The far side refused it: Cannot send to channel\n") == 3;
  })) << tandem->Out();
  for (const char* text : {"one", "two", "three"}) {
    EXPECT_NE(tandem->Out().find(std::string(" Rfsd [From Alice: ") + text + "]\n"), std::string::npos) << tandem->Out();
    EXPECT_EQ(tandem->Out().find(std::string(" Sent [From Alice: ") + text + "]"), std::string::npos) << tandem->Out();
  }

  // The channel takes lines again: the next one is sent, and shown so.
  carol.Send("MODE #gab -m");
  ASSERT_TRUE(carol.WaitForLine("MODE #gab -m"));
  link.gab.Gab({"post", "DIR", "1", "1", "four", "--to", "4"});
  EXPECT_TRUE(carol.WaitForMessage("harbor [From Alice: four]")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut(" Sent [From Alice: four]\n")) << tandem->Out();
  for (const std::string& message : carol.Messages()) EXPECT_EQ(message.find("[From Alice: one]"), std::string::npos);
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
}

}  // namespace
}  // namespace tandem
