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
//
// On a line whose far side tells what became of each line (an IRC channel),
// a line that went out is shown only once it is told: see ShowDeliveries.
bool SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag);

// Shows the lines sent whose fate the line has told since: under their tag
// once passed on, under "Rfsd" with the far side's words when refused, under
// "Drop" when lost with a connection before the far side said.
// With `atTheEnd` (the link ends), the lines still untold are shown under
// their tag as handed over: the line sends what it holds as it closes.
void ShowDeliveries(bool atTheEnd = false);

}  // namespace tandem
