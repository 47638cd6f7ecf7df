/*
 * Checks the complete log line for texts with box characters, accents, controls and escape
 * sequences, all under one fixed time and tag.
 */
#include "display/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tandem {
namespace {

// The last value, 50, has no place in the stamp, which ends with the seconds: 21:15:02.
constexpr platform::DosDateTime kTime{2026, 4, 1, 21, 15, 2, 50};

TEST(LogLine, IsUtf8WithTheGlyphsOfCodePage437AndNoControls) {
  struct {
    const char* text;
    const char* logged;
  } const kCases[] = {
      {"plain words", "plain words"},
      {"\xc9\xcd\xbb \xba\xb0\xb1\xb2\xdb", "\u2554\u2550\u2557 \u2551\u2591\u2592\u2593\u2588"},  // box, shades
      {"caf\x82 \x81" "ber \x84" "a \xa4", "caf\u00e9 \u00fcber \u00e4a \u00f1"},                  // accents
      {"\xfe \xae" "ok\xaf \xff", "\u25a0 \u00abok\u00bb \u00a0"},
      {"a\x7f" "b\x01\x07" "c\r\n\x1a", "abc"},  // DEL and the controls dropped
      {"tab\there", "tab\there"},
      {"\x1b[1;31mred\x1b[0m and \x1b]0;title\x07", "red and 0;title"},
    };
  // In the last case ESC and ']' go as a sequence, "0;title" stays as text, and the BEL falls to
  // the control filter.
  for (const auto& c : kCases)
    EXPECT_EQ(LogLine(kTime, "Rcvd", Text(c.text)), std::string("2026-04-01 21:15:02 Rcvd ") + c.logged) << c.text;
}

}  // namespace
}  // namespace tandem
