// The status screen shown while the link runs, and the sysop's hot keys.
#pragma once

#include <cstdint>

#include "link/link_run.h"

namespace tandem {

// Draws the whole status screen; expects the whole screen as the window.
void DrawStatusScreen(const Link& link);

// Acts on one key code (already upper-cased, a to z only): A, B, D and S
// flip their setting for the run, L renames the linked BBS, $ runs the
// shell. Called while the output window's text area is the current window;
// leaves the window, the attribute and the cursor as it found them.
void HandleSysopKey(Link& link, std::uint8_t code);

}  // namespace tandem
