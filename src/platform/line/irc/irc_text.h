// Text between GAB's side (code page 437) and IRC's (UTF-8), and IRC's
// formatting codes removed: \x02 bold, \x03[fg[,bg]] colour, \x04 hex
// colour, \x0F reset, \x11 monospace, \x16 reverse, \x1D italic,
// \x1E strike-through, \x1F underline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::platform {

// The text without IRC's formatting codes.
std::string RemoveIrcFormatting(std::string_view text);

// UTF-8 as code page 437: a character the page lacks is written as it
// reads plainly in the page (typed dashes, quotes, ellipsis, spaces and
// bullets), else, like every byte that is not valid UTF-8, as '?'. Control codes (below 20h, and 7Fh) are
// left out, a tab becomes a blank; the page's glyphs of control codes
// (U+263A for 01h) become '?' too, so no control code comes out.
std::string Utf8ToCp437(std::string_view text);

// Code page 437 as UTF-8, each byte as its glyph; control codes below 20h
// show as their PC glyphs (01h a smiling face), but ESC, CR, LF and NUL are
// left out.
std::string Cp437ToIrc(std::string_view bytes);

// Cuts text into pieces of at most `limit` bytes, at the last blank that
// fits (the blank dropped), else where the limit falls; UTF-8 text (`utf8`)
// is never cut inside a character. Gives at least one piece.
std::vector<std::string> SplitText(std::string_view text, std::size_t limit, bool utf8);

}  // namespace tandem::platform
