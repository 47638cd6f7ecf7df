// The status screen shown while the link runs, and the sysop's hot keys.
#pragma once

#include <cstdint>

namespace tandem {

// Draws the whole status screen; expects the whole screen as the window.
void DrawStatusScreen();

// Acts on one key code (already upper-cased, a to z only). Called while the
// output window's text area is the current window; leaves the window, the
// attribute and the cursor as it found them.
void HandleSysopKey(std::uint8_t code);

}  // namespace tandem
