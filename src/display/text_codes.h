// The removal of ANSI sequences and GAB codes, and the small text routines
// the rest of Tandem shares. Every routine is a pure function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace tandem {

// The text without its ANSI escape sequences and without trailing spaces.
Text RemoveAnsiSequences(Text text);
// The text without the escape sequences that do more than colour and move:
// control strings (OSC, DCS, SOS, PM, APC, up to BEL, ST or the end of the
// text: a title, a clipboard write, a terminal request), the CSI queries a
// terminal answers by typing into the session (status and cursor reports,
// device attributes, window reports and moves: final c, n, t, x, and
// DECRQM's $p), ESC Z, and a CSI the text ends inside. Colours, cursor
// moves and every other byte stay as they are.
Text RemoveStringsAndQueries(Text text);
// The text without its GAB codes (a caret and the character after it) and
// without trailing spaces.
Text RemoveGabCodes(Text text);
// The bytes of a fixed-width text field before its first NUL, never more
// than width - 1 of them.
Text FromCString(const std::uint8_t* field, std::size_t width);
// The text without its first character.
Text DropFirstChar(Text text);
// n in decimal, zero-padded on the left to at least five digits.
Text FiveDigitText(std::int16_t n);
// n spaces.
Text Spaces(std::uint8_t n);
// 'a' to 'z' turned into 'A' to 'Z'; every other byte stays.
Text UpperCase(Text text);

// A line the link composes itself: OpenMarker, the text, CloseMarker, then a
// carriage return; each join keeps 255 characters. GAB codes are removed
// from the framed text when asked, before the carriage return, so a text
// ending in '^' takes the close marker with it.
Text FramedLine(const Text& text, bool removeGabCodes = false);

}  // namespace tandem
