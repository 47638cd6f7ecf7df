#include "platform/line/telnet/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandem::platform {
namespace {

using namespace std::string_literals;

// The protocol's bytes, as RFC 854 and its option RFCs number them.
constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, COMPORT = 44, NEW_ENVIRON = 39;

std::string Cmd(char verb, char option) { return {IAC, verb, option}; }

// The text the session gives for `bytes`, and what it answers.
struct Exchange {
  std::string text, answer;
};
Exchange Feed(TelnetSession& session, const std::string& bytes) {
  Exchange got;
  session.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), got.text);
  got.answer = session.Output();
  session.Output().clear();
  return got;
}


TEST(TelnetSession, OpensAskingForBinaryBothWaysAndSuppressGoAhead) {
  TelnetSession session;
  session.Start();
  EXPECT_EQ(session.Output(), Cmd(WILL, BINARY) + Cmd(DO, BINARY) + Cmd(WILL, SGA) + Cmd(DO, SGA));
}

TEST(TelnetSession, AnswersEachOptionOnceAndNeverLoops) {
  struct Case {
    std::string received;
    std::string answer;
  } cases[] = {
      {Cmd(DO, NAWS), Cmd(WILL, NAWS) + IAC + SB + NAWS + "\0\x50\0\x19"s + IAC + SE},
      {Cmd(DO, TTYPE), Cmd(WILL, TTYPE)},
      {Cmd(WILL, ECHO_), Cmd(DONT, ECHO_)},
      {Cmd(DO, NEW_ENVIRON), Cmd(WONT, NEW_ENVIRON)},
      {Cmd(DO, COMPORT), Cmd(WONT, COMPORT)},  // a plain telnet line has no serial port
      {Cmd(WILL, SGA), ""},                    // asked for at the start: agreed, not answered again
  };
  for (const Case& c : cases) {
    TelnetSession session;
    session.Start();
    session.Output().clear();
    Exchange first = Feed(session, c.received);
    EXPECT_EQ(first.answer, c.answer) << testing::PrintToString(c.received);
    EXPECT_EQ(first.text, "");
    // The peer's acknowledgement of a refusal gets no answer.
    if (c.received[1] == WILL && c.answer.size() == 3 && c.answer[1] == DONT) {
      EXPECT_EQ(Feed(session, Cmd(WONT, c.received[2])).answer, "");
    }
    if (c.received[1] == DO && c.answer.size() == 3 && c.answer[1] == WONT) {
      EXPECT_EQ(Feed(session, Cmd(DONT, c.received[2])).answer, "");
    }
  }
  TelnetSession session;
  Feed(session, Cmd(DO, TTYPE));
  EXPECT_EQ(Feed(session, ""s + IAC + SB + TTYPE + '\x01' + IAC + SE).answer, ""s + IAC + SB + TTYPE + '\0' + "ANSI" + IAC + SE);
}

TEST(TelnetSession, IacIsNeverTextAndOursGoesOutDoubled) {
  TelnetSession session;
  session.Start();
  Feed(session, Cmd(WILL, BINARY) + Cmd(DO, BINARY));
  // Every byte value, with IAC doubled, split at every position.
  std::string every, wire;
  for (int c = 0; c < 256; ++c) {
    every += static_cast<char>(c);
    wire += static_cast<char>(c);
    if (c == 0xFF) wire += IAC;
  }
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    // A negotiation between two packets, unless the cut splits IAC IAC.
    std::string between = cut == wire.size() - 1 ? "" : Cmd(WILL, SGA);
    std::string text = Feed(session, wire.substr(0, cut) + between).text;
    text += Feed(session, wire.substr(cut)).text;
    ASSERT_EQ(text, every) << "cut at " << cut;
  }
  session.Send(reinterpret_cast<const std::uint8_t*>(every.data()), every.size());
  EXPECT_EQ(session.Output(), wire);
}

TEST(TelnetSession, CrNulAndCrLfFromAPeerNotInBinaryArriveAsCr) {
  TelnetSession plain;
  EXPECT_EQ(Feed(plain, "one\r\0two\r\nthree\r"s).text, "one\rtwo\rthree\r");
  EXPECT_EQ(Feed(plain, "\nfour\r\r\n"s).text, "four\r\r");
  // Only the byte right after CR goes: a second LF or NUL is text.
  EXPECT_EQ(Feed(plain, "a\r\n\nb"s).text, "a\r\nb");
  EXPECT_EQ(Feed(plain, "a\r\0\0b"s).text, "a\r\0b"s);
  std::string split = Feed(plain, "c\r"s).text;
  split += Feed(plain, "\nd"s).text;
  EXPECT_EQ(split, "c\rd");
  // Once the peer sends in BINARY, whether we asked or it offered, CR NUL
  // and CR LF are its bytes, across packets too.
  for (bool asked : {true, false}) {
    TelnetSession binary;
    if (asked) binary.Start();
    Feed(binary, Cmd(WILL, BINARY));
    EXPECT_EQ(Feed(binary, "one\r\0two\r\n"s).text, "one\r\0two\r\n"s) << asked;
    std::string pieces = Feed(binary, "three\r"s).text;
    pieces += Feed(binary, "\0\r"s).text;
    pieces += Feed(binary, "\n"s).text;
    EXPECT_EQ(pieces, "three\r\0\r\n"s) << asked;
  }
  // A CR that came before BINARY was agreed leaves the next byte alone.
  TelnetSession late;
  std::string before = Feed(late, "x\r"s).text;
  before += Feed(late, Cmd(WILL, BINARY) + "\0y"s).text;
  EXPECT_EQ(before, "x\r\0y"s);
}

// RFC 854: outside BINARY a CR is followed by LF (newline) or NUL; a line
// ended by a lone CR is sent as CR LF, and bare only when the peer agreed
// to our sending in BINARY.
TEST(TelnetSession, OurLineEndsGoOutAsTheModeAgreedForOurDirectionAsks) {
  struct Case {
    const char* name;
    std::string agreed;               // the peer's answers to our opening
    std::vector<std::string> sends;   // our text, one Send each
    std::string wire;
  } cases[] = {
      {"nothing agreed", "", {"one\r", "two\r"}, "one\r\ntwo\r\n"},
      {"peer refuses", Cmd(DONT, BINARY) + Cmd(WONT, BINARY), {"\r[ line ]\r"}, "\r\n[ line ]\r\n"},
      {"peer sends binary only", Cmd(WILL, BINARY), {"a\rb"}, "a\r\nb"},
      {"CR LF and CR NUL stay", "", {"a\r\nb\r\0c"s}, "a\r\nb\r\0c"s},
      {"CR LF split", "", {"a\r", "\nb"}, "a\r\nb"},
      {"CR then other text", "", {"a\r", "b\r"}, "a\r\nb\r\n"},
      {"binary for us", Cmd(DO, BINARY), {"one\r", "\ntwo\r"}, "one\r\ntwo\r"},
      {"binary taken back", Cmd(DO, BINARY) + Cmd(DONT, BINARY), {"one\r"}, "one\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSession session;
    session.Start();
    Feed(session, c.agreed);
    session.Output().clear();
    for (const std::string& text : c.sends)
      session.Send(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(session.Output(), c.wire);
  }
}

TEST(TelnetSession, TheComPortOptionSetsTheFarPortAndACarrierDropHangsUp) {
  Framing sevenEvenOne{CS7, PARENB, false, 7, 3, 1};
  TelnetSession session(ComPortSettings{19200, sevenEvenOne});
  session.Start();
  EXPECT_EQ(session.Output().substr(session.Output().size() - 3), Cmd(WILL, COMPORT));
  session.Output().clear();
  auto sub = [](const std::string& body) { return ""s + IAC + SB + COMPORT + body + IAC + SE; };
  // 19200 is 00 00 4B 00; then data size 7, parity even (3), one stop bit,
  // and the carrier (80h) asked to be reported.
  EXPECT_EQ(Feed(session, Cmd(DO, COMPORT)).answer,
            sub("\x01\0\0\x4B\0"s) + sub("\x02\x07") + sub("\x03\x03") + sub("\x04\x01") + sub("\x0B\x80"));
  EXPECT_FALSE(session.HungUp());
  Feed(session, sub("\x6B\x80") + "text");
  EXPECT_FALSE(session.HungUp());
  Feed(session, sub("\x6B\x10"s));
  EXPECT_TRUE(session.HungUp());

  // Four bytes, the highest first: 115200 is 00 01 C2 00.
  TelnetSession fast(ComPortSettings{115200, std::nullopt});
  EXPECT_EQ(Feed(fast, Cmd(DO, COMPORT)).answer, Cmd(WILL, COMPORT) + sub("\x01\0\x01\xC2\0"s) + sub("\x0B\x80"));
  // A baud rate holding FFh goes out with it doubled inside the subnegotiation.
  TelnetSession odd(ComPortSettings{0xFF, std::nullopt});
  EXPECT_EQ(Feed(odd, Cmd(DO, COMPORT)).answer, Cmd(WILL, COMPORT) + sub("\x01\0\0\0\xFF\xFF"s) + sub("\x0B\x80"));
}


TEST(TelnetSession, NoByteOfASubnegotiationReachesTheTextHoweverLong) {
  for (std::size_t length : {10u, 4095u, 4096u, 16400u, 100000u}) {
    SCOPED_TRACE(length);
    TelnetSession session;
    std::string body(length, 'S');
    for (std::size_t i = 7; i < body.size(); i += 97) body[i] = '\r';
    const Exchange got = Feed(session, "a"s + IAC + SB + NEW_ENVIRON + body + IAC + SE + "b\r");
    EXPECT_EQ(got.text, "ab\r");
  }
}

TEST(TelnetSession, TextAfterALongSubnegotiationSplitAcrossReadsIsKept) {
  TelnetSession session;
  std::string text = Feed(session, "x"s + IAC + SB + NEW_ENVIRON + std::string(20000, 'S')).text;
  text += Feed(session, std::string(5000, 'S')).text;
  text += Feed(session, std::string{IAC, SE} + "hello\r").text;
  EXPECT_EQ(text, "xhello\r");
}

}  // namespace
}  // namespace tandem::platform
