// Code page 437, the PC's character set: the glyph of each byte as Unicode,
// and the way back for keyboard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandem::platform {

// The Unicode glyph of a code page 437 byte.
char32_t Cp437Glyph(std::uint8_t byte);
// Appends one character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// Every byte as its glyph, in UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);
// The length of the UTF-8 sequence at `at` and its character; 0 when the
// bytes there are no valid sequence (overlong, a surrogate, cut short).
std::size_t Utf8At(std::string_view text, std::size_t at, char32_t& c);
// Appends a printable character (20h and up) in code page 437: its byte,
// else its plain reading (cp437_folding.h), else '?'.
void AppendInCp437(std::string& out, char32_t c);
// A name given as UTF-8 (a command-line argument), in code page 437: each
// character as its byte, as its plain reading, or as '?'. None when the
// name is not UTF-8 at all: it is taken as the page's bytes as it stands.
std::optional<std::string> Utf8NameInCp437(std::string_view name);
// The code page 437 byte of a character typed on the terminal; characters
// below 20h stand for themselves; none for a character the page lacks.
std::optional<std::uint8_t> Cp437OfCharacter(char32_t c);

}  // namespace tandem::platform
