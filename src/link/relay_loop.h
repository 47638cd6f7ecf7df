// The relay loop: the one loop of the program, serving the line, GAB's
// queue and the keyboard until the sysop presses ESC.
#pragma once

#include "link/link_run.h"

namespace tandem {

// Runs the link: announces it, relays until ESC (or a termination signal),
// announces the departure and prints the closing line. Its state between
// turns is the link's (link.relay).
void RelayLoop(Link& link);

}  // namespace tandem
