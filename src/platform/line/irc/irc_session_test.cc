#include "platform/line/irc/irc_session.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Freed memory is looked through for a secret while a test watches: the
// global operator delete is replaced for the test binary (not under a
// sanitizer, which keeps its own allocator).
namespace {
const char* watchedSecret = nullptr;
bool secretFreed = false;
}  // namespace
#if defined(__SANITIZE_ADDRESS__)
#define TANDEM_FREED_MEMORY_WATCHED 0
#else
#define TANDEM_FREED_MEMORY_WATCHED 1
namespace {
void Freed(void* block) noexcept {
  if (block == nullptr) return;
  if (watchedSecret != nullptr) {
    const std::string_view bytes(static_cast<const char*>(block), malloc_usable_size(block));
    if (bytes.find(watchedSecret) != std::string_view::npos) secretFreed = true;
  }
  std::free(block);
}
}  // namespace
void operator delete(void* block) noexcept { Freed(block); }
void operator delete(void* block, std::size_t) noexcept { Freed(block); }
void operator delete[](void* block) noexcept { Freed(block); }
void operator delete[](void* block, std::size_t) noexcept { Freed(block); }
#endif

namespace tandem::platform {
namespace {

IrcSettings Settings(const std::string& password = "") {
  IrcSettings settings;
  settings.nick = "harbor";
  settings.channel = "#gab";
  settings.password = password;
  return settings;
}

// A session fed with server lines, one scripted exchange at a time.
class Session {
 public:
  explicit Session(IrcSettings settings) : session(std::move(settings)) { session.Start(); }
  // What the session sent since last asked.
  std::string Sent() {
    std::string sent = session.Output();
    session.Output().clear();
    return sent;
  }
  void Hear(const std::string& line, std::uint64_t now = 0) { session.Receive(line, now); }
  // Registered and joined as `nick`.
  void Join(const std::string& nick = "harbor") {
    Hear(":irc.test 001 " + nick + " :Welcome");
    Sent();
    Hear(":" + nick + "!~tandem@host.example JOIN #gab");
  }
  std::vector<std::string> Text() {
    std::vector<std::string> text(session.Text().begin(), session.Text().end());
    session.Text().clear();
    return text;
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> shown(session.Shown().begin(), session.Shown().end());
    session.Shown().clear();
    return shown;
  }
  IrcSession session;
};

using Lines = std::vector<std::string>;

TEST(IrcSession, RegistersThenJoinsTheChannel) {
  Session s(Settings());
  EXPECT_EQ(s.Sent(), "NICK harbor\r\nUSER tandem 0 * Tandem\r\n");
  s.Hear(":irc.test 001 harbor :Welcome");
  EXPECT_EQ(s.Sent(), "JOIN #gab\r\n");
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoining);
  s.Hear(":harbor!~tandem@host.example JOIN :#gab");
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined);
  EXPECT_EQ(s.Shown(), (Lines{"Joined #gab as harbor."}));

  IrcSettings keyed = Settings();
  keyed.key = "sesame";
  Session k(keyed);
  k.Sent();
  k.Hear(":irc.test 001 harbor :Welcome");
  EXPECT_EQ(k.Sent(), "JOIN #gab sesame\r\n");
}

TEST(IrcSession, TheNickTheServerWelcomesIsTheLinksOwn) {
  // A server may cut a nick to its own length: 001 names the one it took.
  for (const char* given : {"harb", "harbor", "Harbor_"}) {
    Session s(Settings());
    s.Sent();
    s.Hear(std::string(":irc.test 001 ") + given + " :Welcome");
    EXPECT_EQ(s.session.Nick(), given);
    EXPECT_EQ(s.Sent(), "JOIN #gab\r\n");
    s.Hear(std::string(":") + given + "!~tandem@host.example JOIN #gab");
    EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined) << given;
    EXPECT_EQ(s.Shown(), (Lines{std::string("Joined #gab as ") + given + "."}));
  }
}

TEST(IrcSession, ANickInUseIsTriedAgainAsAVariant) {
  Session s(Settings());
  s.Sent();
  for (const char* numeric : {"433", "436", "437", "433"}) s.Hear(std::string(":irc.test ") + numeric + " * x :in use");
  EXPECT_EQ(s.Sent(), "NICK harbor_\r\nNICK harbor1\r\nNICK harbor2\r\nNICK harbor3\r\n");
  s.Join("harbor3");
  EXPECT_EQ(s.session.Nick(), "harbor3");
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined);
}

TEST(IrcSession, APasswordGoesAsPassWhenTheServerHasNoSasl) {
  Session s(Settings("hunter2"));
  EXPECT_EQ(s.Sent(), "CAP LS 302\r\n");
  s.Hear(":irc.test CAP * LS :multi-prefix");
  EXPECT_EQ(s.Sent(), "PASS hunter2\r\nNICK harbor\r\nUSER tandem 0 * Tandem\r\nCAP END\r\n");
}

TEST(IrcSession, APasswordGoesBySaslPlainWhenOffered) {
  Session s(Settings("hunter2"));
  s.Sent();
  // The capability list comes in two parts.
  s.Hear(":irc.test CAP * LS * :multi-prefix away-notify");
  EXPECT_EQ(s.Sent(), "");
  s.Hear(":irc.test CAP * LS :sasl=EXTERNAL,PLAIN account-tag");
  EXPECT_EQ(s.Sent(), "CAP REQ sasl\r\nNICK harbor\r\nUSER tandem 0 * Tandem\r\n");
  s.Hear(":irc.test CAP * ACK :sasl");
  EXPECT_EQ(s.Sent(), "AUTHENTICATE PLAIN\r\n");
  s.Hear("AUTHENTICATE +");
  // base64 of "harbor\0harbor\0hunter2".
  EXPECT_EQ(s.Sent(), "AUTHENTICATE aGFyYm9yAGhhcmJvcgBodW50ZXIy\r\n");
  s.Hear(":irc.test 903 harbor :SASL authentication successful");
  EXPECT_EQ(s.Sent(), "CAP END\r\n");
  s.Join();
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined);
}

TEST(IrcSession, ASaslAnswerOfAWholeNumberOfPiecesEndsWithAPlus) {
  // "harbor\0harbor\0" and 286 characters are 300 bytes: 400 of base64, a
  // whole piece, so an empty one ("+") says it has ended.
  struct Case {
    std::size_t passwordLength;
    std::vector<std::size_t> pieces;  // the lengths of the AUTHENTICATE pieces
  } cases[] = {{286, {400, 1}}, {283, {396}}, {287, {400, 4}}, {586, {400, 400, 1}}};
  for (const Case& c : cases) {
    const std::string password(c.passwordLength, 'p');
    Session s(Settings(password));
    s.Sent();
    s.Hear(":irc.test CAP * LS :sasl");
    s.Hear(":irc.test CAP * ACK :sasl");
    s.Sent();
    s.Hear("AUTHENTICATE +");
    std::istringstream sent(s.Sent());
    std::string whole;
    std::vector<std::size_t> pieces;
    for (std::string line; std::getline(sent, line);) {
      ASSERT_EQ(line.substr(0, 13), "AUTHENTICATE ") << line;
      ASSERT_EQ(line.back(), '\r');
      std::string piece = line.substr(13, line.size() - 14);
      pieces.push_back(piece.size());
      if (piece != "+") whole += piece;
    }
    EXPECT_EQ(pieces, c.pieces) << c.passwordLength;
    EXPECT_EQ(whole, Base64("harbor" + std::string(1, '\0') + "harbor" + std::string(1, '\0') + password));
  }
}

TEST(IrcSession, TheSaslAnswerLeavesNoPasswordInFreedMemory) {
  if (!TANDEM_FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is watched in the plain build";
  // Short enough to live inside the test's own strings, never on the heap.
  static const char kPassword[] = "hunter2";
  Session s(Settings(kPassword));
  s.Sent();
  s.Hear(":irc.test CAP * LS :sasl");
  s.Hear(":irc.test CAP * ACK :sasl");
  s.Sent();
  secretFreed = false;
  watchedSecret = kPassword;
  s.Hear("AUTHENTICATE +");
  watchedSecret = nullptr;
  EXPECT_FALSE(secretFreed) << "a buffer holding the password was freed without being wiped";
  EXPECT_EQ(s.Sent(), "AUTHENTICATE aGFyYm9yAGhhcmJvcgBodW50ZXIy\r\n");
}

TEST(IrcSession, SaslThatOffersNoPlainFallsBackToPass) {
  Session s(Settings("hunter2"));
  s.Sent();
  s.Hear(":irc.test CAP * LS :sasl=EXTERNAL");
  EXPECT_EQ(s.Sent(), "PASS hunter2\r\nNICK harbor\r\nUSER tandem 0 * Tandem\r\nCAP END\r\n");
}

TEST(IrcSession, RefusalsEndTheSessionWithTheirReason) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {":irc.test 904 harbor :SASL authentication failed", "SASL authentication failed (SASL authentication failed)"},
      {":irc.test 464 harbor :Password incorrect", "the server refuses the password (Password incorrect)"},
      {":irc.test 432 * harbor :Erroneous nickname", "the server refuses the nick (Erroneous nickname)"},
      {"ERROR :Closing link: access denied", "Closing link: access denied"},
  };
  for (const Case& c : cases) {
    Session s(Settings("hunter2"));
    s.Hear(c.line);
    EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kClosed) << c.line;
    EXPECT_EQ(s.session.CloseReason(), c.reason);
  }
  Session banned(Settings());
  banned.Hear(":irc.test 001 harbor :Welcome");
  banned.Hear(":irc.test 474 harbor #gab :Cannot join channel (+b)");
  EXPECT_EQ(banned.session.CloseReason(), "the link is banned from the channel (Cannot join channel (+b))");
}

TEST(IrcSession, PingIsAnsweredInEveryState) {
  Session s(Settings());
  s.Sent();
  s.Hear("PING :irc.test");
  EXPECT_EQ(s.Sent(), "PONG irc.test\r\n");
  s.Join();
  s.Sent();
  s.Hear("PING :LAG 42");
  EXPECT_EQ(s.Sent(), "PONG :LAG 42\r\n");
}

TEST(IrcSession, AKickIsFollowedByARejoinAfterAPause) {
  Session s(Settings());
  s.Join();
  s.Sent();
  s.Shown();
  s.Hear(":op!o@h KICK #gab harbor :behave", 1000);
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kKicked);
  EXPECT_EQ(s.Shown(), (Lines{"Kicked from #gab by op (behave); joining again."}));
  // Five seconds later.
  EXPECT_EQ(s.session.NextTickAt(), 6000);
  // Talk meanwhile is not the channel's any more.
  s.Hear(":carol!c@h PRIVMSG #gab :still here?", 1500);
  EXPECT_TRUE(s.Text().empty());
  s.session.Tick(5999);
  EXPECT_EQ(s.Sent(), "");
  s.session.Tick(6000);
  EXPECT_EQ(s.Sent(), "JOIN #gab\r\n");
  s.Hear(":harbor!~tandem@host.example JOIN #gab");
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined);
}

TEST(IrcSession, ChannelTrafficBecomesTextLines) {
  Session s(Settings());
  s.Hear(":carol!c@h PRIVMSG #gab :too early");  // before 001: nothing
  s.Join();
  s.Shown();
  struct Case {
    const char* line;
    Lines text;
  } cases[] = {
      {":carol!c@h PRIVMSG #gab :hello there", {"<carol> hello there"}},
      {":carol!c@h PRIVMSG #GAB :\x02" "bold\x02 and \x03" "4red", {"<carol> bold and red"}},
      {":carol!c@h PRIVMSG #gab :\x01" "ACTION waves\x01", {"* carol waves"}},
      {":carol!c@h PRIVMSG #gab :\x01VERSION\x01", {}},
      {":carol!c@h PRIVMSG #gab :caf\xC3\xA9 \xE2\x94\x80", {"<carol> caf\x82 \xC4"}},
      {":carol!c@h PRIVMSG #gab :see [1]", {"<carol> see [1]\xFF"}},
      {":carol!c@h PRIVMSG #gab :   ", {}},
      {":carol!c@h PRIVMSG #gab :(GAB:WHO) please", {"<carol> (GAB:WHO) please"}},
      {":dave!d@h JOIN #gab", {"*** dave has joined #gab"}},
      {":dave!d@h PART #gab :bye", {"*** dave has left #gab (bye)"}},
      {":dave!d@h PART #gab", {"*** dave has left #gab"}},
      {":dave!d@h QUIT :Quit: gone", {"*** dave has quit (Quit: gone)"}},
      {":op!o@h KICK #gab dave :spam", {"*** dave was kicked from #gab by op (spam)"}},
      {":carol!c@h PRIVMSG #other :elsewhere", {}},
      {":dave!d@h JOIN #other", {}},
  };
  for (const Case& c : cases) {
    s.Hear(c.line);
    EXPECT_EQ(s.Text(), c.text) << c.line;
  }
}

TEST(IrcSession, AnotherLinksSentenceIsPostedUnframedAndAsksNothing) {
  Session s(Settings());
  s.Join();
  struct Case {
    const char* line;
    Lines text;
  } cases[] = {
      {":kestrel!t@h PRIVMSG #gab :[From Alice: hello]", {"<kestrel> From Alice: hello"}},
      {":kestrel!t@h PRIVMSG #gab :[ Tandem v2.00 Activated ]", {"<kestrel> Tandem v2.00 Activated"}},
      {":kestrel!t@h PRIVMSG #gab :[From Alice: (GAB:WHO) and (gab:ver)]", {"<kestrel> From Alice: (GAB WHO) and (gab ver)"}},
      {":kestrel!t@h PRIVMSG #gab :[From Alice: see [1]]", {"<kestrel> From Alice: see [1]\xFF"}},
      {":kestrel!t@h PRIVMSG #gab :[]", {}},
      // Judged on the text as GAB would have it: blanks around the frame go.
      {":kestrel!t@h PRIVMSG #gab :[From Alice: (GAB:WHO)] ", {"<kestrel> From Alice: (GAB WHO)"}},
      {":kestrel!t@h PRIVMSG #gab :\x02[From Alice: (gab:ver)]\x02", {"<kestrel> From Alice: (gab ver)"}},
  };
  for (const Case& c : cases) {
    s.Hear(c.line);
    EXPECT_EQ(s.Text(), c.text) << c.line;
  }
}

TEST(IrcSession, WhatIsNotChannelTalkIsOnlyShown) {
  Session s(Settings());
  s.Hear(":irc.test NOTICE * :*** Looking up your hostname");
  s.Join();
  EXPECT_EQ(s.Shown(), (Lines{"Notice from irc.test: *** Looking up your hostname", "Joined #gab as harbor."}));
  EXPECT_TRUE(s.Text().empty());
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {":carol!c@h PRIVMSG harbor :psst", "Message from carol: psst"},
      {":carol!c@h NOTICE harbor :note", "Notice from carol: note"},
      {":carol!c@h NOTICE #gab :to all", "Notice to #gab from carol: to all"},
      {":irc.test NOTICE harbor :server going down", "Notice from irc.test: server going down"},
      {":carol!c@h NICK carla", "carol is now known as carla."},
  };
  for (const Case& c : cases) {
    s.Hear(c.line);
    EXPECT_TRUE(s.Text().empty()) << c.line;
    EXPECT_EQ(s.Shown(), (Lines{c.shown})) << c.line;
  }
}

TEST(IrcSession, LongChannelLinesComeAsSeveralTextLines) {
  Session s(Settings());
  s.Join();
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  s.Hear(":carol!c@h PRIVMSG #gab :" + words);
  Lines text = s.Text();
  ASSERT_EQ(text.size(), 2u);
  std::string joined;
  for (const std::string& line : text) {
    EXPECT_LE(line.size(), kGabLineLimit);
    ASSERT_EQ(line.substr(0, 8), "<carol> ");
    joined += line.substr(8) + " ";
  }
  EXPECT_EQ(joined, words);
}

TEST(IrcSession, TheLinksLinesBecomePrivmsgsWithinTheLimit) {
  Session s(Settings());
  s.Join();
  EXPECT_EQ(s.session.Say("[From Alice: caf\x82]"), (Lines{"PRIVMSG #gab :[From Alice: caf\xC3\xA9]\r\n"}));
  EXPECT_EQ(s.session.Say("   "), Lines{});
  EXPECT_EQ(s.session.Say("direct"), (Lines{"PRIVMSG #gab direct\r\n"}));

  // 250 box characters with blanks: 750 bytes of UTF-8 and more.
  std::string box = "\xC4\xC4\xC4\xC4";
  for (int i = 1; i < 50; ++i) box += " \xC4\xC4\xC4\xC4";
  Lines lines = s.session.Say("[" + box + "]");
  ASSERT_EQ(lines.size(), 2u);
  // The server puts ":harbor!~tandem@host.example " before each.
  const std::size_t prefix = std::string(":harbor!~tandem@host.example ").size();
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size() + prefix, kIrcLineLimit) << line;
    std::optional<IrcMessage> m = ParseIrcMessage(line);
    ASSERT_TRUE(m);
    std::string said(m->Param(1));
    // Each piece is framed as the whole line was.
    ASSERT_EQ(said.front(), '[');
    ASSERT_EQ(said.back(), ']');
    joined += said.substr(1, said.size() - 2) + " ";
  }
  std::string utf8;
  for (int i = 0; i < 50; ++i) utf8 += "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 ";
  EXPECT_EQ(joined, utf8);
  // Blanks inside the frame are the sentence's own.
  EXPECT_EQ(s.session.Say("[ Tandem v2.00 Activated ]"), (Lines{"PRIVMSG #gab :[ Tandem v2.00 Activated ]\r\n"}));
}

TEST(IrcSession, EveryPrivmsgFitsTheLineLimitWithTheServersPrefix) {
  Session s(Settings());
  s.Join();
  const std::size_t prefix = std::string(":harbor!~tandem@host.example ").size();
  // Texts about as long as one line holds, a blank at every place, framed
  // and not.
  for (std::size_t length = 400; length < 520; ++length) {
    for (std::size_t blank = 0; blank < length; ++blank) {
      std::string text(length, 'x');
      text[blank] = ' ';
      for (const std::string& said : {text, "[" + text + "]"}) {
        for (const std::string& line : s.session.Say(said))
          ASSERT_LE(line.size() + prefix, kIrcLineLimit) << length << " with a blank at " << blank;
      }
    }
  }
}

TEST(IrcSession, BeforeItsPrefixIsKnownRoomIsLeftForALongOne) {
  Session s(Settings());
  s.Hear(":irc.test 001 harbor :Welcome");
  std::string long_(600, 'x');
  Lines lines = s.session.Say(long_);
  ASSERT_GE(lines.size(), 2u);
  // nick, a user name of 11 and a host name of 63.
  for (const std::string& line : lines) EXPECT_LE(line.size() + 1 + 6 + 1 + 11 + 1 + 63 + 1, kIrcLineLimit);
}

TEST(IrcSession, Base64AsTheStandardHasIt) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64(std::string("\0\xFF\xFE", 3)), "AP/+");
}

// What the server says of the link's talk is kept in the order it came: a
// refusal of a line on our channel with its words, and each PING's answer;
// a refusal for another channel, or a line to show, is no answer about talk.
TEST(IrcSession, RefusalsOfOurTalkAndPingAnswersAreKeptInOrder) {
  Session s(Settings());
  s.Join();
  s.Hear(":irc.test 404 harbor #gab :Cannot send to channel");
  s.Hear(":irc.test PONG irc.test :tandem.7");
  s.Hear(":irc.test 404 harbor #other :Cannot send to channel");
  s.Hear(":irc.test 404 harbor #GAB :Cannot send to channel (+m)");
  std::vector<std::pair<IrcTalkAnswer::Kind, std::string>> answers;
  for (const IrcTalkAnswer& answer : s.session.TalkAnswers()) answers.push_back({answer.kind, answer.words});
  EXPECT_EQ(answers, (std::vector<std::pair<IrcTalkAnswer::Kind, std::string>>{
                         {IrcTalkAnswer::Kind::kRefused, "Cannot send to channel"},
                         {IrcTalkAnswer::Kind::kPong, "tandem.7"},
                         {IrcTalkAnswer::Kind::kRefused, "Cannot send to channel (+m)"},
                     }));
  EXPECT_EQ(s.Text(), Lines{});
}

TEST(IrcSession, NicksTakeTheTextsConversionWhereverTheyAreShownOrPosted) {
  Session s(Settings());
  s.Join();
  s.Text();
  s.Shown();
  s.Hear(":e\x7fv\x9b\xe9!u@h PRIVMSG #gab :hi");
  s.Hear(":caf\xc3\xa9!u@h PRIVMSG #gab :\x01" "ACTION waves\x01");
  s.Hear(":caf\xc3\xa9!u@h JOIN #gab");
  s.Hear(":caf\xc3\xa9!u@h PART #gab :bye");
  s.Hear(":op!u@h KICK #gab caf\xc3\xa9 :out");
  s.Hear(":caf\xc3\xa9!u@h QUIT :gone");
  EXPECT_EQ(s.Text(), (Lines{"<ev?" "?> hi", "* caf\x82 waves", "*** caf\x82 has joined #gab", "*** caf\x82 has left #gab (bye)",
                             "*** caf\x82 was kicked from #gab by op (out)", "*** caf\x82 has quit (gone)"}));
  EXPECT_EQ(s.Text(), Lines{});
  s.Hear(":caf\xc3\xa9!u@h NICK d\x7f\xc3\xa9");
  s.Hear(":d\x7f\xc3\xa9!u@h NOTICE harbor :psst");
  EXPECT_EQ(s.Shown(), (Lines{"caf\x82 is now known as d\x82.", "Notice from d\x82: psst"}));
}

TEST(IrcSession, AWelcomeRepeatedWhileJoinedLeavesTheLinkInTheChannel) {
  Session s(Settings());
  s.Join();
  s.Sent();
  s.Text();
  s.Hear(":irc.test 001 harbor :Welcome again");
  EXPECT_EQ(s.Sent(), "");
  EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kJoined);
  s.Hear(":carol!u@h PRIVMSG #gab :still here");
  EXPECT_EQ(s.Text(), (Lines{"<carol> still here"}));
}

TEST(IrcSession, APasswordTheServerRepeatsIsNeverShownPostedOrGivenAsTheReason) {
  {
    Session s(Settings("hunter2"));
    s.Hear(":irc.test 464 harbor :Password incorrect: hunter2");
    EXPECT_EQ(s.session.CurrentState(), IrcSession::State::kClosed);
    EXPECT_EQ(s.session.CloseReason().find("hunter2"), std::string::npos) << s.session.CloseReason();
  }
  {
    Session s(Settings("hunter2"));
    s.Hear("ERROR :Closing link (hunter2@host) [bad pass hunter2]");
    EXPECT_EQ(s.session.CloseReason(), "Closing link (********@host) [bad pass ********]");
  }
  Session s(Settings("hunter2"));
  s.Join();
  s.Text();
  s.Shown();
  s.Hear(":irc.test NOTICE harbor :your password hunter2 was accepted");
  s.Hear(":carol!u@h PRIVMSG #gab :is it hunter2?");
  EXPECT_EQ(s.Shown(), (Lines{"Notice from irc.test: your password ******** was accepted"}));
  EXPECT_EQ(s.Text(), (Lines{"<carol> is it ********?"}));
}

TEST(IrcSession, JoinedUnderAnotherNickItTakesItsFirstChoiceBackWhenItIsFree) {
  Session s(Settings());
  s.Sent();
  s.Hear(":irc.test 433 * harbor :Nickname already in use");
  EXPECT_EQ(s.Sent(), "NICK harbor_\r\n");
  s.Hear(":irc.test 001 harbor_ :Welcome");
  s.Sent();
  s.Hear(":harbor_!~tandem@host JOIN #gab", 1000);
  s.Shown();
  // Asked now and then, while the first choice is held.
  EXPECT_EQ(s.session.NextTickAt(), 1000 + kNickCheckMs);
  s.session.Tick(1000 + kNickCheckMs - 1);
  EXPECT_EQ(s.Sent(), "");
  s.session.Tick(1000 + kNickCheckMs);
  EXPECT_EQ(s.Sent(), "ISON harbor\r\n");
  s.Hear(":irc.test 303 harbor_ :Harbor");
  EXPECT_EQ(s.Sent(), "") << "still held (names compare without case)";
  s.Hear(":irc.test 303 harbor_ :");
  EXPECT_EQ(s.Sent(), "NICK harbor\r\n");
  // The holder leaving the channel frees it at once.
  s.Hear(":harbor!~old@host QUIT :Ping timeout");
  EXPECT_EQ(s.Sent(), "NICK harbor\r\n");
  s.Hear(":harbor!~old@host NICK harbor_away");
  EXPECT_EQ(s.Sent(), "NICK harbor\r\n");
  s.Hear(":harbor_!~tandem@host NICK :harbor");
  EXPECT_EQ(s.Shown(), (Lines{"harbor is now known as harbor_away.", "Took back the nick harbor."}));
  EXPECT_EQ(s.session.NextTickAt(), std::nullopt);
  s.session.Tick(1000 + 10 * kNickCheckMs);
  EXPECT_EQ(s.Sent(), "");
}

}  // namespace
}  // namespace tandem::platform

namespace tandem::platform {
namespace {

// A quiet server is asked for a word once half the bound has passed; a
// server that stays silent until the bound ends the session, and any line
// at all from it starts the watch again.
TEST(IrcSessionSilence, AQuietServerIsPingedAndASilentOneEndsTheSession) {
  IrcSession s(Settings());
  s.Start();
  s.WatchSilence(1000, 2000, 0);
  s.Receive(":irc.test 001 harbor :Welcome", 0);
  s.Receive(":harbor!~tandem@host JOIN #gab", 0);
  s.Output().clear();
  EXPECT_EQ(s.NextTickAt(), 1000u);
  s.Tick(999);
  EXPECT_EQ(s.Output(), "");
  s.Tick(1000);
  EXPECT_EQ(s.Output(), "PING tandem\r\n");
  s.Output().clear();
  EXPECT_EQ(s.NextTickAt(), 2000u) << "the answer is awaited until the bound";
  s.Tick(1500);
  EXPECT_EQ(s.Output(), "") << "one PING a quiet spell";
  s.Receive(":irc.test PONG irc.test :tandem", 1700);
  EXPECT_EQ(s.NextTickAt(), 2700u);
  s.Tick(2699);
  EXPECT_EQ(s.CurrentState(), IrcSession::State::kJoined);
  s.Tick(2700);
  EXPECT_EQ(s.Output(), "PING tandem\r\n");
  s.Tick(3699);
  EXPECT_EQ(s.CurrentState(), IrcSession::State::kJoined);
  s.Tick(3700);
  EXPECT_EQ(s.CurrentState(), IrcSession::State::kClosed);
  EXPECT_TRUE(s.WentSilent());
  EXPECT_FALSE(s.ToldToStayAway());
  EXPECT_EQ(s.CloseReason(), "the server said nothing for 2 s");
  EXPECT_FALSE(s.NextTickAt());
}

TEST(IrcSessionSilence, ASilentServerEndsRegistrationWithoutAPing) {
  IrcSession s(Settings());
  s.Start();
  s.WatchSilence(1000, 2000, 500);
  s.Output().clear();
  EXPECT_EQ(s.NextTickAt(), 2500u);
  s.Tick(2000);
  EXPECT_EQ(s.Output(), "") << "a PING before registration is only refused";
  s.Tick(2500);
  EXPECT_EQ(s.CurrentState(), IrcSession::State::kClosed);
  EXPECT_TRUE(s.WentSilent());

  IrcSession unwatched(Settings());
  unwatched.Start();
  unwatched.Tick(100000000);
  EXPECT_EQ(unwatched.CurrentState(), IrcSession::State::kRegistering);
  EXPECT_FALSE(unwatched.NextTickAt());
}

// Refusals that mean a ban or a throttle ask the link to stay away; other
// endings do not. The words are the ones common servers send.
TEST(IrcSessionRefusals, ABanOrAThrottleAsksTheLinkToStayAway) {
  struct Case {
    const char* line;
    bool stayAway;
  } cases[] = {
      {":irc.test 465 harbor :You are banned from this server- spam", true},
      {"ERROR :Closing Link: harbor[127.0.0.1] (K-Lined)", true},
      {"ERROR :Closing Link: 127.0.0.1 (Throttled: Reconnecting too fast) -Email admin@example.net for more information.", true},
      {"ERROR :Your host is trying to (re)connect too fast -- throttled", true},
      {"ERROR :Connection refused, too many connections from your IP address", true},
      {"ERROR :Closing Link: harbor (G-lined: open proxy)", true},
      {"ERROR :You are banned", true},
      {"ERROR :Closing Link: harbor (Ban expires in 3 hours)", true},
      {"ERROR :Closing link: restart", false},
      {"ERROR :Closing Link: harbor (Ping timeout: 180 seconds)", false},
      {"ERROR :Closing Link: harbor (Quit: bank holiday, deadline passed)", false},
      {":irc.test 464 harbor :Password incorrect", false},
      {":irc.test 432 * harbor :Erroneous nickname", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    IrcSession s(Settings());
    s.Start();
    s.Receive(c.line, 0);
    EXPECT_EQ(s.CurrentState(), IrcSession::State::kClosed);
    EXPECT_EQ(s.ToldToStayAway(), c.stayAway);
    EXPECT_FALSE(s.WentSilent());
  }
}

}  // namespace
}  // namespace tandem::platform
