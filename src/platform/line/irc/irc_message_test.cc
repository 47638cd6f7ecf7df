/*
 * Checks reading and writing of IRC lines separately, from fixed cases and without a connection.
 * Reading must give the exact prefix, command and params, or no message when the command is
 * missing or malformed. Writing must give the exact bytes with CR LF, or nothing when a part would
 * split the line or overrun it.
 */
#include "platform/line/irc/irc_message.h"

#include <gtest/gtest.h>

namespace tandem::platform {
namespace {

// The rows include a line end left on, skipped tags, runs of blanks and an empty trailing param.
// `::-) smiles` loses only its first ':', since the second belongs to the text.
TEST(IrcMessage, LinesAsServersSendThem) {
  struct Case {
    const char* line;
    const char* prefix;
    const char* command;
    std::vector<std::string> params;
  } cases[] = {
      {":irc.test.example 001 harbor :Welcome to the Internet Relay Network harbor!~tandem@localhost",
       "irc.test.example", "001", {"harbor", "Welcome to the Internet Relay Network harbor!~tandem@localhost"}},
      {"PING :irc.test.example", "", "PING", {"irc.test.example"}},
      {"PING LAG1234", "", "PING", {"LAG1234"}},
      {":carol!~carol@127.0.0.1 PRIVMSG #gab :hello there\r\n", "carol!~carol@127.0.0.1", "PRIVMSG", {"#gab", "hello there"}},
      {":carol!c@h PRIVMSG #gab ::-) smiles", "carol!c@h", "PRIVMSG", {"#gab", ":-) smiles"}},
      {":carol!c@h PRIVMSG #gab :", "carol!c@h", "PRIVMSG", {"#gab", ""}},
      {":irc.test.example 433 * harbor :Nickname already in use", "irc.test.example", "433", {"*", "harbor", "Nickname already in use"}},
      {":server CAP * LS * :multi-prefix sasl", "server", "CAP", {"*", "LS", "*", "multi-prefix sasl"}},
      {"@time=2026-12-21T05:00:00Z;account=carol :carol!c@h JOIN #gab", "carol!c@h", "JOIN", {"#gab"}},
      {":op!o@h KICK #gab harbor :behave", "op!o@h", "KICK", {"#gab", "harbor", "behave"}},
      {"ERROR :Closing connection", "", "ERROR", {"Closing connection"}},
      {":a!b@c MODE #gab  +o   harbor", "a!b@c", "MODE", {"#gab", "+o", "harbor"}},
      {"AUTHENTICATE +", "", "AUTHENTICATE", {"+"}},
  };
  for (const Case& c : cases) {
    std::optional<IrcMessage> m = ParseIrcMessage(c.line);
    ASSERT_TRUE(m) << c.line;
    EXPECT_EQ(m->prefix, c.prefix) << c.line;
    EXPECT_EQ(m->command, c.command) << c.line;
    EXPECT_EQ(m->params, c.params) << c.line;
  }
  // The view from Nick() points into a temporary message, which lives until the comparison is
  // done.
  EXPECT_EQ(ParseIrcMessage(":carol!~carol@127.0.0.1 PRIVMSG #gab :x")->Nick(), "carol");
  EXPECT_EQ(ParseIrcMessage(":irc.test.example NOTICE * :x")->Nick(), "irc.test.example");
}

// A prefix or tags alone leave no word for the command; `:ok` and `PRIV-MSG` hold a character that
// is no letter, and 4321 and 12 are not three digits.
TEST(IrcMessage, LinesWithoutACommandAreNone) {
  for (const char* line : {"", "\r\n", "   ", ":prefix.only", "@tags=only", "@t :p", ":p :ok", ":p PRIV-MSG x", ":p 4321 x", ":p 12 x"})
    EXPECT_FALSE(ParseIrcMessage(line)) << line;
}

TEST(IrcMessage, FormattedLinesEndInCrLfAndPutTrailingWhereNeeded) {
  struct Case {
    const char* command;
    std::vector<std::string> params;
    const char* line;
  } cases[] = {
      {"NICK", {"harbor"}, "NICK harbor\r\n"},
      {"USER", {"tandem", "0", "*", "Tandem v2.00"}, "USER tandem 0 * :Tandem v2.00\r\n"},
      {"PRIVMSG", {"#gab", "hello"}, "PRIVMSG #gab hello\r\n"},
      {"PRIVMSG", {"#gab", ":-)"}, "PRIVMSG #gab ::-)\r\n"},
      {"PRIVMSG", {"#gab", ""}, "PRIVMSG #gab :\r\n"},
      {"JOIN", {"#gab", "sesame"}, "JOIN #gab sesame\r\n"},
      {"QUIT", {}, "QUIT\r\n"},
  };
  // A refused line compares unequal to the expected text, so it fails here without being
  // dereferenced.
  for (const Case& c : cases) EXPECT_EQ(FormatIrcMessage(c.command, c.params), c.line) << c.line;
}

TEST(IrcMessage, NothingGoesOutThatWouldBreakTheProtocol) {
  EXPECT_FALSE(FormatIrcMessage("PRIVMSG", {"#gab", "two\r\nQUIT"}));
  EXPECT_FALSE(FormatIrcMessage("PRIVMSG", {"#gab", "lf\n"}));
  // The length 4 keeps the NUL and what follows it; the bare literal would end at `n`.
  EXPECT_FALSE(FormatIrcMessage("PRIVMSG", {"#gab", std::string("n\0ul", 4)}));
  EXPECT_FALSE(FormatIrcMessage("PRIVMSG", {"#g ab", "text"}));
  EXPECT_FALSE(FormatIrcMessage("PRIVMSG", {"", "text"}));
  EXPECT_FALSE(FormatIrcMessage("", {"x"}));
  EXPECT_FALSE(FormatIrcMessage("PRIV MSG", {"x"}));
  EXPECT_FALSE(FormatIrcMessage(":x", {"y"}));
  // 512 bytes with CR LF is the most.
  const std::string head = "PRIVMSG #gab :";
  // The head takes 14 bytes and CR LF 2, which leaves 496 for the text. The blank added below
  // makes the param trailing, so that the ':' counted in the head is really written.
  std::string fits(kIrcLineLimit - 2 - head.size(), 'x');
  // 497 bytes of text make a line of 513, one too many; dropping one x next brings it to 512.
  ASSERT_TRUE(FormatIrcMessage("PRIVMSG", {"#gab", fits + " "}) == std::nullopt);
  std::optional<std::string> most = FormatIrcMessage("PRIVMSG", {"#gab", fits.substr(1) + " "});
  ASSERT_TRUE(most);
  EXPECT_EQ(most->size(), kIrcLineLimit);
}

}  // namespace
}  // namespace tandem::platform
