#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandem::platform {
namespace {

using Codes = std::vector<int>;

// Bytes as a terminal sends them, the PC key codes they give, and how many
// of the last codes come only once 50 ms pass without another byte.
struct Case {
  std::string_view bytes;
  Codes codes;
  std::size_t late = 0;
};

const Case kCases[] = {
    // Characters and control keys.
    {"aZ~ 1", {'a', 'Z', '~', ' ', '1'}},
    {"\r", {13}},
    {"\t", {9}},
    {"\x7f\x08", {8, 8}},
    {"\x01\x1a\x03\x13\x11", {1, 26, 3, 19, 17}},
    {"\x1c\x1d\x1f", {28, 29, 31}},
    {std::string_view("\0", 1), {0, 3}},
    // UTF-8 to code page 437; characters the page lacks are dropped.
    {"\xc3\xa9\xc3\x87\xc2\xa3", {0x82, 0x80, 0x9C}},
    {"\xe2\x94\x80\xe2\x96\x88\xcf\x80", {0xC4, 0xDB, 0xE3}},
    {"\xe2\x82\xac\xf0\x9f\x98\x80x", {'x'}},  // euro sign, an emoji
    {"\xc2\xa0", {0xFF}},
    {"\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x93\xe2\x80\xa6", {'"', 'q', '"', ' ', '-', '.', '.', '.'}},  // typed punctuation
    {"\x80\xbfq\xc3", {'q'}},  // stray continuation bytes, a lead byte left alone
    {"\xc3q", {'q'}},
    // Cursor keys, CSI and SS3.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
    // Function keys: xterm's SS3 and CSI forms, the vt220's, the Linux console's.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"\x1b[23~\x1b[24~", {0, 0x85, 0, 0x86}},
    // Modifiers: xterm's, rxvt's, the old SS3 form.
    {"\x1b[1;5D\x1b[1;5C", {0, 0x73, 0, 0x74}},
    {"\x1bOd\x1bOc\x1bO5D\x1b[5C", {0, 0x73, 0, 0x74, 0, 0x73, 0, 0x74}},
    {"\x1b[1;2A\x1b[1;3A\x1b[1;5A", {0, 72, 0, 0x98, 0, 0x8D}},
    {"\x1b[1;2P\x1b[1;5P\x1b[1;3P\x1b[21;2~", {0, 0x54, 0, 0x5E, 0, 0x68, 0, 0x5D}},
    {"\x1b[5;5~\x1b[5^\x1b[3;3~", {0, 0x84, 0, 0x84, 0, 0xA3}},
    {"\x1b[Z", {0, 0x0F}},
    // The keypad in application mode.
    {"\x1bOM\x1bOp\x1bOy\x1bOk\x1bOm", {13, '0', '9', '+', '-'}},
    // Alt and a letter or digit arrive as ESC and the character.
    {"\x1bx\x1bj\x1bJ\x1b" "a\x1bz", {0, 0x2D, 0, 0x24, 0, 0x24, 0, 0x1E, 0, 0x2C}},
    {"\x1b\x31\x1b\x30\x1b-\x1b=", {0, 0x78, 0, 0x81, 0, 0x82, 0, 0x83}},
    // A lone ESC only after 50 ms; two in a row are two keys.
    {"\x1b", {27}, 1},
    {"q\x1b", {'q', 27}, 1},
    {"\x1b\x1b", {27, 27}, 1},
    {"\x1b\x1b[A", {27, 0, 72}},
    {"\x1bO", {0, 0x18}, 2},  // Alt-O
    // What is not a key is swallowed whole, never delivered as characters.
    {"\x1b[", {}},
    {"\x1b[1;5", {}},
    {"\x1b[99~x", {'x'}},
    {"\x1b[?1;2cy", {'y'}},             // a device attributes answer
    {"\x1b[<0;10;20Mz", {'z'}},         // a mouse report
    {"\x1b[I\x1b[Ow", {'w'}},           // focus in and out
    {"\x1b[200~p\x1b[201~", {'p'}},     // bracketed paste marks
    {"\x1bOE\x1b[E", {}},               // the keypad's 5
    {"\x1b[12\x01", {1}},               // broken off by a control byte
    {"\x1b\r\x1b\x7f\x1b\xc3\xa9k", {'k'}},  // Alt with keys the PC has no Alt code for
};

Codes Drain(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.HasKey()) codes.push_back(decoder.TakeKey());
  return codes;
}

Codes Early(const Case& c) { return Codes(c.codes.begin(), c.codes.end() - static_cast<long>(c.late)); }

TEST(KeyDecoder, SequencesGiveTheirPcCodes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    KeyDecoder decoder;
    decoder.Feed(c.bytes, 1000);
    decoder.Poll(1049);
    EXPECT_EQ(Drain(decoder), Early(c));
    decoder.Poll(1050);
    Codes late = Drain(decoder);
    EXPECT_EQ(late, Codes(c.codes.end() - static_cast<long>(c.late), c.codes.end()));
    EXPECT_EQ(decoder.WaitLimit(1050), std::nullopt) << "nothing may be left waiting";
  }
}

TEST(KeyDecoder, SequencesSplitIntoSingleBytesGiveTheSameCodes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    KeyDecoder decoder;
    Codes codes;
    std::uint64_t now = 1000;
    for (char byte : c.bytes) {
      decoder.Feed(std::string_view(&byte, 1), now++);
      for (Codes more = Drain(decoder); int code : more) codes.push_back(code);
    }
    EXPECT_EQ(codes, Early(c));
    decoder.Poll(now + 60);
    for (Codes more = Drain(decoder); int code : more) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(KeyDecoder, EscapeThenALetterLaterAreTwoKeys) {
  struct {
    std::uint64_t letterAt;
    Codes codes;
  } kTimings[] = {{49, {0, 0x2D}}, {50, {27, 'x'}}, {500, {27, 'x'}}};
  for (const auto& t : kTimings) {
    KeyDecoder decoder;
    decoder.Feed("\x1b", 0);
    EXPECT_EQ(decoder.WaitLimit(10), 40u);
    decoder.Feed("x", t.letterAt);
    EXPECT_EQ(Drain(decoder), t.codes) << t.letterAt;
  }
}

TEST(KeyDecoder, TheTerminalsOwnSequencesAreKnown) {
  KeyDecoder plain, taught;
  taught.AddSequence("\x1b[M", 59);  // F1 of a console that terminfo describes
  taught.AddSequence("\x1b[N", 60);
  plain.Feed("\x1b[Ma\x1b[N", 0);
  taught.Feed("\x1b[Ma\x1b[N", 0);
  EXPECT_EQ(Drain(plain), Codes{'a'});
  EXPECT_EQ(Drain(taught), (Codes{0, 59, 'a', 0, 60}));
}

}  // namespace
}  // namespace tandem::platform
