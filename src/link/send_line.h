// What goes out on the line is the link's decision: a line it composed, or
// direct text, is sent first and then shown in the output window.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace tandem {

// Sends the line to COM port `comPort` with `sendDelay` milliseconds after
// each character, then shows it under its tag, or under "Drop" when the
// line is down after the send; nothing is drawn until the last character
// has gone out. True when the line went out, false when it was dropped.
bool SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag);

}  // namespace tandem
