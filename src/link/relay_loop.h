// The relay loop: the one loop of the program, serving the line, GAB's
// queue and the keyboard until the sysop presses ESC.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "link/link_run.h"

namespace tandem {

// Runs the link: announces it, relays until ESC (or a termination signal),
// announces the departure and prints the closing line.
void RelayLoop(Link& link);

// The loop's state, readable by tests.
extern Text lineBuffer;
extern std::uint32_t tickBase;
extern std::uint8_t lastKey;

}  // namespace tandem
