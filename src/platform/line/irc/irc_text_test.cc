#include "platform/line/irc/irc_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/terminal/cp437.h"
#include "platform/terminal/cp437_folding.h"

namespace tandem::platform {
namespace {

TEST(IrcText, FormattingCodesAreRemoved) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x02" "bold\x02 plain", "bold plain"},
      {"\x03" "4red\x03 none", "red none"},
      {"\x03" "04,12red on blue\x0F", "red on blue"},
      {"\x03" "4,", "," },
      {"\x03" "123", "3"},
      {"\x03" ",5comma", ",5comma"},
      {"\x04" "FF0000red\x04", "red"},
      {"\x04" "ff0000,00FF00x", "x"},
      {"\x11mono\x16rev\x1Dital\x1Estrike\x1Funder", "monorevitalstrikeunder"},
      {"no codes, 1,2", "no codes, 1,2"},
      {"\x03", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveIrcFormatting(c.in), c.out) << c.in;
}

// Code page 437 bytes of the table, each with its glyph in UTF-8.
struct Glyph {
  const char* cp437;
  const char* utf8;
};
constexpr Glyph kGlyphs[] = {
    {"caf\x82", "caf\xC3\xA9"},                                   // é
    {"\x8E\x99\x9A", "\xC3\x84\xC3\x96\xC3\x9C"},                 // ÄÖÜ
    {"\xE1", "\xC3\x9F"},                                         // ß
    {"\xC4\xB3\xDA\xBF\xC0\xD9", "\xE2\x94\x80\xE2\x94\x82\xE2\x94\x8C\xE2\x94\x90\xE2\x94\x94\xE2\x94\x98"},  // ─│┌┐└┘
    {"\xCD\xBA\xC9\xBB", "\xE2\x95\x90\xE2\x95\x91\xE2\x95\x94\xE2\x95\x97"},  // ═║╔╗
    {"\xB0\xB1\xB2\xDB", "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"},  // ░▒▓█
    {"\x9C", "\xC2\xA3"},                                         // £
};

TEST(IrcText, Cp437AndUtf8BothWays) {
  for (const Glyph& g : kGlyphs) {
    EXPECT_EQ(Cp437ToIrc(g.cp437), g.utf8) << g.cp437;
    EXPECT_EQ(Utf8ToCp437(g.utf8), g.cp437) << g.utf8;
  }
}

TEST(IrcText, TypedPunctuationIsFoldedToItsPlainReading) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"a \xE2\x80\x93 b \xE2\x80\x94 c \xE2\x88\x92" "1", "a - b -- c -1"},   // en and em dash, minus
      {"\xE2\x80\x9Cquotes\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 it\xE2\x80\x99s", "\"quotes\" 'x' it's"},
      {"\xE2\x80\x9E" "low\xE2\x80\x9C \xE2\x80\x9A" "a\xE2\x80\x98", "\"low\" 'a'"},
      {"wait\xE2\x80\xA6", "wait..."},
      {"a\xE2\x80\x89" "b\xE2\x80\xAF" "c\xE3\x80\x80" "d", "a b c d"},                 // thin, narrow, ideographic
      {"\xC2\xA0", "\xFF"},                                                          // no-break space is in the page
      {"\xE2\x80\xA2 one \xE2\x80\xA3 two", "\xF9 one \xF9 two"},                   // bullets
      {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zerowidth"},                             // invisible ones go
      {"\xE2\x80\xB9" "a\xE2\x80\xBA", "<a>"},
      {"\xF0\x9F\x91\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D", "??"},                        // emoji joined: none
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(IrcText, EveryPlainReadingIsPrintableInThePage) {
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    std::optional<std::string_view> reading = PlainReadingInCp437(c);
    if (!reading) continue;
    EXPECT_FALSE(Cp437OfCharacter(c).has_value()) << "U+" << std::hex << static_cast<unsigned>(c) << " is in the page";
    for (char b : *reading) EXPECT_GE(static_cast<unsigned char>(b), 0x20) << std::hex << static_cast<unsigned>(c);
    EXPECT_LE(reading->size(), 3u);
  }
}

TEST(IrcText, WhatCannotBeCarriedBecomesAQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"\xE2\x82\xAC 5", "? 5"},                  // € is not in the page
      {"\xF0\x9F\x98\x80!", "?!"},                // an emoji
      {"\xC3", "?"},                              // a sequence cut short
      {"a\xFF" "b", "a?b"},                       // no UTF-8 at all
      {"\xC0\xAF", "??"},                         // an overlong '/'
      {"\xED\xA0\x80", "???"},                    // a surrogate
      {"tab\there", "tab here"},
      {"bell\x07 esc\x1B[31m", "bell esc[31m"},   // control codes left out
      {"a\x7F" "b", "ab"},                        // DEL too
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  // A control code's glyph goes out as the glyph, but comes in as '?':
  // ESC's arrow would start an ANSI sequence.
  EXPECT_EQ(Cp437ToIrc("\x01\x1A"), "\xE2\x98\xBA\xE2\x86\x92");
  EXPECT_EQ(Utf8ToCp437("\xE2\x98\xBA\xE2\x86\x90"), "??");
  // Bytes that would end or disturb the line never go out.
  EXPECT_EQ(Cp437ToIrc(std::string("a\rb\nc\x1B[0md\0e", 12)), "abc[0mde");
}

TEST(IrcText, SplitsAtTheLastBlankThatFits) {
  struct Case {
    const char* text;
    std::size_t limit;
    std::vector<std::string> pieces;
  } cases[] = {
      {"short", 10, {"short"}},
      {"", 10, {""}},
      {"one two three four", 9, {"one two", "three", "four"}},
      {"exactly9c", 9, {"exactly9c"}},
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"ab cdefghijkl", 5, {"ab", "cdefg", "hijkl"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, c.limit, true), c.pieces) << c.text;
}

TEST(IrcText, ASplitNeverCutsACharacter) {
  // Box drawing is three bytes a character in UTF-8.
  std::string box;
  for (int i = 0; i < 40; ++i) box += "\xE2\x94\x80";
  for (std::size_t limit : {4u, 5u, 7u, 16u, 100u}) {
    std::string joined;
    for (const std::string& piece : SplitText(box, limit, true)) {
      EXPECT_LE(piece.size(), limit);
      EXPECT_EQ(piece.size() % 3, 0u) << limit;
      joined += piece;
    }
    EXPECT_EQ(joined, box) << limit;
  }
  // Code page 437 bytes are single characters: cut exactly at the limit.
  EXPECT_EQ(SplitText("\xC4\xC4\xC4\xC4", 3, false), (std::vector<std::string>{"\xC4\xC4\xC4", "\xC4"}));
}

}  // namespace
}  // namespace tandem::platform
