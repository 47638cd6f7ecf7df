// What goes out on the line is the link's decision: a line it composed, or
// direct text, is sent first and then shown in the output window. A line
// goes out whole or not at all: nothing is sent into a line that is down,
// and a line that goes down on the way takes no more of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace tandem {

// Sends the line to COM port `comPort` with `sendDelay` milliseconds after
// each character while the line is up; true when the line was up from the
// first character to the last, so all of it went out.
bool SendWhole(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line);

// Sends the line with SendWhole, then shows it under its tag, or under
// "Drop" when it did not go out whole; nothing is drawn until the last
// character has gone out.
void SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag);

}  // namespace tandem
