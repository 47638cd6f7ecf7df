// The serial line, reached through the FOSSIL driver: five small operations.
// Each hands the driver the port comPort - 1, computed in 16 bits.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/line/fossil_driver.h"

namespace tandem {

// Opens the port; when no driver answers, prints the driver message and ends
// the program with exit code 1, unless the end of the program was requested
// while the line was being opened (then it returns, the line not open).
void FossilInit(std::uint8_t port);
bool FossilCharReady(std::uint8_t port);
// Whether received characters wait, asked of the driver without a status call.
bool FossilInputWaiting(std::uint8_t port);
std::uint8_t FossilReceiveChar(std::uint8_t port);
void FossilSendChar(std::uint8_t port, std::uint8_t character);
// Sends each character and waits `pause` milliseconds after each one; once
// the line is down no further character is sent.
void FossilSendString(std::uint8_t port, const Text& text, std::uint8_t pause);
// Whether the port's line is up: the driver's platform query, no FOSSIL call.
bool FossilLineUp(std::uint8_t port);
// The line's state in full (the driver's StateOf).
platform::LineState FossilLineState(std::uint8_t port);
// Whether the port's far side tells what became of each line sent (a
// platform query, no FOSSIL call).
bool FossilConfirmsDelivery(std::uint8_t port);

}  // namespace tandem
