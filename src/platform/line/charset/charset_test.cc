#include "platform/line/charset/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace tandem::platform {
namespace {

// The bytes below are typed from the tables: UTF-8 of é C3 A9, ─ E2 94 80,
// ╔ E2 95 94, ═ E2 95 90, 😀 F0 9F 98 80, — E2 80 94, ☺ E2 98 BA; code page
// 437 has é at 82h, É at 90h, ─ at C4h, ╔ at C9h, ═ at CDh, ß at E1h, a
// non-breaking space at FFh; Latin-1 has é at E9h, É at C9h, ß at DFh, the
// non-breaking space at A0h.

std::string FromFar(Charset charset, std::string_view bytes) {
  FarText text(charset);
  std::string out;
  text.FromFar(bytes, out);
  text.EndOfFar(out);
  return out;
}

std::string ToFar(Charset charset, std::string_view text) {
  std::string out;
  FarText(charset).ToFar(text, out);
  return out;
}

TEST(FarText, TheOptionsNameTheirSets) {
  struct Case {
    const char* word;
    std::optional<Charset> charset;
  } cases[] = {
      {"utf8", Charset::kUtf8}, {"latin1", Charset::kLatin1}, {"cp437", Charset::kCp437},
      {"UTF8", std::nullopt},   {"utf-8", std::nullopt},      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetNamed(c.word), c.charset) << c.word;
}

TEST(FarText, Utf8ComesInAsTheCodePage) {
  struct Case {
    const char* far;
    const char* gab;
  } cases[] = {
      {"caf\xC3\xA9", "caf\x82"},
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x94\x80", "\xC9\xCD\xC4"},
      {"smile \xF0\x9F\x98\x80!", "smile ?!"},        // a character the page lacks
      {"a \xE2\x80\x94 b", "a -- b"},                 // one with a plain reading
      {"\xE2\x98\xBA", "?"},                          // the glyph of 01h is no control code
      {"\x1B[1;31mred\x1B[0m\r\n", "\x1B[1;31mred\x1B[0m\r\n"},
      {"\x07\x08\t\x7F", "\x07\x08\t\x7F"},
      {"\xFF", "?"},                                  // never in UTF-8
      {"\xC3" "A", "?A"},                             // a lead byte without its rest
      {"\xC0\xAF", "??"},                             // overlong
      {"\xED\xA0\x80", "???"},                        // a surrogate
      {"\x80" "x", "?x"},                             // a stray continuation byte
      {"\xE2\x95", "??"},                             // cut off by the end
  };
  for (const Case& c : cases) EXPECT_EQ(FromFar(Charset::kUtf8, c.far), c.gab) << c.far;
}

TEST(FarText, TheCodePageGoesOutAsUtf8) {
  struct Case {
    const char* gab;
    const char* far;
  } cases[] = {
      {"caf\x82", "caf\xC3\xA9"},
      {"\xC9\xCD\xC4", "\xE2\x95\x94\xE2\x95\x90\xE2\x94\x80"},
      {"\x1B[0m\r\n\x07\x7F", "\x1B[0m\r\n\x07\x7F"},  // control codes act, they are not glyphs
      {"\xFF", "\xC2\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToFar(Charset::kUtf8, c.gab), c.far) << c.gab;
}

TEST(FarText, Latin1BothWays) {
  struct Case {
    const char* far;
    const char* gab;
  } in[] = {
      {"caf\xE9", "caf\x82"}, {"\xC9t\xE9", "\x90t\x82"}, {"\xDF", "\xE1"}, {"\xA0", "\xFF"},
      {"\x85", "?"},  // a control code of Latin-1's own
      {"\xBE", "?"},  // three quarters: not in the page
      {"\x1B[0m\r\n", "\x1B[0m\r\n"},
  };
  for (const Case& c : in) EXPECT_EQ(FromFar(Charset::kLatin1, c.far), c.gab) << c.far;
  Case out[] = {
      {"caf\xE9", "caf\x82"}, {"\xC9t\xE9", "\x90t\x82"}, {"\xDF", "\xE1"}, {"\xA0", "\xFF"},
      {"?", "\xC9"},  // box drawing is not in Latin-1
      {"\x1B[0m\r\n\x7F", "\x1B[0m\r\n\x7F"},
  };
  for (const Case& c : out) EXPECT_EQ(ToFar(Charset::kLatin1, c.gab), c.far) << c.gab;
}

TEST(FarText, CodePage437PassesEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(FromFar(Charset::kCp437, all), all);
  EXPECT_EQ(ToFar(Charset::kCp437, all), all);
}

// A character cut across two reads, at every place it can be cut, comes
// in once and whole.
TEST(FarText, ACharacterCutAcrossReadsIsHeldUntilWhole) {
  struct Case {
    std::string far;
    std::string gab;
  } cases[] = {
      {"a\xF0\x9F\x98\x80" "b", "a?b"},  // four bytes: one '?', not four
      {"a\xE2\x95\x94" "b", "a\xC9" "b"},
      {"a\xC3\xA9" "b", "a\x82" "b"},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 1; cut < c.far.size(); ++cut) {
      FarText text(Charset::kUtf8);
      std::string out;
      text.FromFar(std::string_view(c.far).substr(0, cut), out);
      text.FromFar(std::string_view(c.far).substr(cut), out);
      EXPECT_EQ(text.Held(), 0u);
      EXPECT_EQ(out, c.gab) << c.far << " cut at " << cut;
    }
  }
  // And a byte at a time.
  FarText text(Charset::kUtf8);
  std::string out;
  for (char b : std::string("\xF0\x9F\x98\x80\xE2\x95\x94")) text.FromFar(std::string_view(&b, 1), out);
  EXPECT_EQ(out, "?\xC9");
}

TEST(FarText, ANewConnectionForgetsAHeldCharacter) {
  FarText text(Charset::kUtf8);
  std::string out;
  text.FromFar("x\xF0\x9F", out);
  text.Reset();
  text.FromFar("\x98\x80y", out);
  EXPECT_EQ(out, "x??y");
}

}  // namespace
}  // namespace tandem::platform
