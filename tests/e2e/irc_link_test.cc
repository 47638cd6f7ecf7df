// The real Tandem linked to a channel of a real IRC server (ngircd), with a
// channel user of the tests' own: talk goes both ways, in both character
// sets, long lines split; remote commands are answered; the server's words
// that are not talk are only shown; a nick in use, a kick and a malformed
// name are dealt with.
#include <gtest/gtest.h>

#include <string>

#include "support/irc_client.h"
#include "support/irc_link.h"
#include "support/trace_file.h"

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
  void StartLink(const std::string& nick = "harbor", const test::Environment& extra = {}) {
    tandem = test::StartTandem(link, test::IrcLineName(server, nick), extra);
  }
  void Linked(const std::string& nick = "harbor") {
    ASSERT_TRUE(carol->WaitForMessage(nick + " [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  }
  void End() {
    tandem->Signal(SIGTERM);
    EXPECT_EQ(tandem->WaitForExit(), 0);
  }

  test::Ngircd server;
  test::LinkSetup link{[](LinkConfigRecord& config) { config.BbsCommands = 1; }};
  std::unique_ptr<test::IrcClient> carol;
  std::unique_ptr<test::ServiceProcess> tandem;
  test::GabQueue alice{link.gab, 1, {}};
};

// A sentence too long for its frame is cut, not its frame: it reaches the
// channel at once, without waiting for the next line's carriage return.
TEST_F(IrcLinkTest, ALongSentenceReachesTheChannelAtOnce) {
  StartLink();
  Linked();
  for (std::size_t length : {241u, 242u, 243u, 255u}) {
    std::string text = std::to_string(length) + ":" + std::string(length - 4, 'y');
    link.gab.Gab({"post", "DIR", "1", "1", text, "--to", "4"});
    EXPECT_TRUE(carol->WaitForMessage("harbor [" + ("From Alice: " + text).substr(0, 252) + "]")) << tandem->Out();
  }
  End();
}

TEST_F(IrcLinkTest, TalkGoesBothWaysInBothCharacterSets) {
  StartLink();
  Linked();
  EXPECT_EQ(test::CountHolding(carol->Messages(), "harbor [ Tandem v2.00 Activated ]"), 1u);

  // The channel user's message and action are the link's talk in GAB,
  // formatting removed, accents and box drawing in code page 437.
  carol->Say("#gab", "hello from the \x02" "channel");
  carol->Act("#gab", "waves at everyone");
  carol->Say("#gab", "caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \xE2\x82\xAC" "5");
  EXPECT_TRUE(alice.WaitForPost("<carol> hello from the channel")) << tandem->Out();
  EXPECT_TRUE(alice.WaitForPost("* carol waves at everyone")) << tandem->Out();
  EXPECT_TRUE(alice.WaitForPost("<carol> caf\\u0082 \\u00da\\u00c4\\u00bf ?5")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Brod <carol> hello from the channel")) << tandem->Out();

  // A GAB post reaches the channel as its sentence, in UTF-8.
  link.gab.Gab({"post", "DIR", "1", "1", "hi channel", "--to", "4"});
  EXPECT_TRUE(carol->WaitForMessage("harbor [From Alice: hi channel]")) << tandem->Out();
  link.gab.Gab({"post", "DIR", "3", "1", "caf\x82 \xC9\xCD\xBB", "--to", "4"});
  EXPECT_TRUE(carol->WaitForMessage("harbor [From Bob: caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97]")) << tandem->Out();

  // A line too long for one PRIVMSG (box drawing is three bytes each in
  // UTF-8) comes as two, each framed, nothing lost.
  std::string box = "\xC4\xC4\xC4\xC4", utf8 = "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
  for (int i = 1; i < 45; ++i) {
    box += " \xC4\xC4\xC4\xC4";
    utf8 += " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
  }
  link.gab.Gab({"post", "DIR", "1", "1", box, "--to", "4"});
  ASSERT_TRUE(carol->WaitForMessage("harbor [From Alice: \xE2\x94\x80")) << tandem->Out();
  ASSERT_TRUE(carol->WaitForMessage("\xE2\x94\x80", 2)) << "both pieces";
  std::string joined;
  for (const std::string& message : carol->Messages()) {
    if (message.find("\xE2\x94\x80") == std::string::npos) continue;
    EXPECT_EQ(message.substr(0, 8), "harbor [");
    EXPECT_EQ(message.back(), ']');
    joined += message.substr(8, message.size() - 9) + " ";
  }
  EXPECT_EQ(joined, "From Alice: " + utf8 + " ");
  End();
  EXPECT_TRUE(carol->WaitForMessage("harbor [ Tandem v2.00 Deactivated ]"));
}

TEST_F(IrcLinkTest, AChannelUsersRemoteCommandIsAnsweredOnTheChannel) {
  StartLink();
  Linked();
  carol->Say("#gab", "who is there? (gab:who) (GAB:VER)");
  EXPECT_TRUE(carol->WaitForMessage("harbor [Looking around Home BBS you see:]")) << tandem->Out();
  EXPECT_TRUE(carol->WaitForMessage("harbor [Alice, Bob.]")) << tandem->Out();
  EXPECT_TRUE(carol->WaitForMessage("harbor [ Tandem v2.00")) << tandem->Out();
  // The question is talk in GAB like any line; the answers are not.
  EXPECT_TRUE(alice.WaitForPost("<carol> who is there? (gab:who) (GAB:VER)"));
  End();
  alice.Drain();
  for (const std::string& message : alice.seen) EXPECT_EQ(message.find("Looking around"), std::string::npos) << message;
}

TEST_F(IrcLinkTest, WhatIsNotChannelTalkIsShownAndNeverPosted) {
  StartLink();
  Linked();
  carol->Say("harbor", "a private word");
  carol->Send("NOTICE harbor :a notice");
  carol->Send("NICK carla");
  EXPECT_TRUE(tandem->WaitForOut("Chat Message from carol: a private word")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Chat Notice from carol: a notice")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Chat carol is now known as carla.")) << tandem->Out();
  // Joins and departures of channel users are posted.
  test::IrcClient dave(server.Port(), "dave");
  ASSERT_TRUE(dave.Join("#gab"));
  dave.Send("PART #gab :off to bed");
  EXPECT_TRUE(alice.WaitForPost("*** dave has joined #gab")) << tandem->Out();
  EXPECT_TRUE(alice.WaitForPost("*** dave has left #gab (off to bed)")) << tandem->Out();
  End();
  alice.Drain();
  for (const std::string& message : alice.seen)
    for (const char* shown : {"private", "notice", "known as"}) EXPECT_EQ(message.find(shown), std::string::npos) << message;
}

TEST_F(IrcLinkTest, ANickInUseIsTakenWithAVariant) {
  test::IrcClient squatter(server.Port(), "harbor");
  ASSERT_TRUE(squatter.Registered());
  StartLink();
  Linked("harbor_");
  carol->Say("#gab", "hello variant");
  EXPECT_TRUE(alice.WaitForPost("<carol> hello variant")) << tandem->Out();
  End();
}

TEST_F(IrcLinkTest, TheFirstNickIsTakenBackWhenItsHolderQuits) {
  // An old session of the link still holds the nick in the channel.
  auto holder = std::make_unique<test::IrcClient>(server.Port(), "harbor");
  ASSERT_TRUE(holder->Registered());
  ASSERT_TRUE(holder->Join("#gab"));
  StartLink();
  Linked("harbor_");
  holder->Send("QUIT :gone");
  holder.reset();
  ASSERT_TRUE(carol->WaitForLine("NICK :harbor")) << tandem->Out();
  EXPECT_TRUE(test::Eventually([&] { return tandem->Out().find("Took back the nick harbor.") != std::string::npos; }))
      << tandem->Out();
  End();
}

TEST_F(IrcLinkTest, AKickedLinkJoinsAgainAndGoesOn) {
  // Carol joined first: she holds the channel's operator status.
  StartLink();
  Linked();
  carol->Send("KICK #gab harbor :take a break");
  EXPECT_TRUE(tandem->WaitForOut("Chat Kicked from #gab by carol (take a break); joining again.")) << tandem->Out();
  ASSERT_TRUE(test::Eventually([&] {
    carol->ListenFor(100);
    return test::CountHolding(carol->Lines(), ":harbor!") >= 3;  // joined, said, joined again
  })) << tandem->Out();
  carol->Say("#gab", "welcome back");
  EXPECT_TRUE(alice.WaitForPost("<carol> welcome back")) << tandem->Out();
  link.gab.Gab({"post", "DIR", "1", "1", "still here", "--to", "4"});
  EXPECT_TRUE(carol->WaitForMessage("harbor [From Alice: still here]")) << tandem->Out();
  EXPECT_EQ(tandem->Out().find("The line is down"), std::string::npos) << "a kick is no lost line";
  End();
}

TEST_F(IrcLinkTest, AMalformedNameIsRefusedBeforeJoiningGab) {
  for (const char* name : {"irc://9lives@127.0.0.1/#gab", "irc://harbor@127.0.0.1/#g b", "irc://harbor@127.0.0.1"}) {
    test::ServiceProcess refused(link.Argv(), {{"TANDEM_COM1", name}});
    EXPECT_EQ(refused.WaitForExit(), 2) << name;
    EXPECT_NE(refused.Err().find(name), std::string::npos) << refused.Err();
  }
  EXPECT_EQ(link.gab.Presence(4), 0) << "the node never joined";
  alice.Drain();
  EXPECT_TRUE(alice.seen.empty());
}

// The trace is the session on the wire, from the registration on: the
// protocol both ways, the channel's talk as the server sent it.
TEST_F(IrcLinkTest, TheTraceHoldsTheWholeSessionFromTheRegistration) {
  testing::ScratchDir dir;
  const std::string trace = dir / "line.trace";
  StartLink("harbor", {{"TANDEM_TRACE", trace}});
  Linked();
  carol->Say("#gab", "traced");
  ASSERT_TRUE(alice.WaitForPost("<carol> traced"));
  End();
  const std::string traced = testing::ReadFileBytes(trace);
  const std::string out = test::TracedBytes(traced, '>'), in = test::TracedBytes(traced, '<');
  EXPECT_EQ(out.substr(0, out.find("\r\nUSER")), "NICK harbor") << traced;
  for (const char* sent : {"\r\nUSER tandem 0 * :Tandem v2.00\r\n", "JOIN #gab\r\n", "PRIVMSG #gab :[ Tandem v2.00 Activated ]\r\n",
                           "PING :tandem.1\r\n", "QUIT :Tandem ended\r\n"})
    EXPECT_NE(out.find(sent), std::string::npos) << sent << "\n" << traced;
  for (const char* heard : {" 001 harbor ", " JOIN :#gab\r\n", " PRIVMSG #gab :traced\r\n"})
    EXPECT_NE(in.find(heard), std::string::npos) << heard << "\n" << traced;
}

}  // namespace
}  // namespace tandem
