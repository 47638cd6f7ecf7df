// The ANSI terminal emulator behind the output window: one character at a
// time, acting on the PC text screen's current window and attribute.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace tandem {

void AnsiWriteChar(std::uint8_t ch);
// The same for each character of `text` in turn.
void AnsiWrite(const Text& text);

// Takes the next parameter off the front of the parameter text.
std::int16_t NextAnsiParam(Text& params);

// Puts the emulator back to its start values (for tests).
void ResetAnsiEmulator();

}  // namespace tandem
