// Screen and input helpers shared by the status screen and the
// configuration editor.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/terminal/text_screen.h"

namespace tandem {

void CursorOff();
void CursorOn();
// Waits for one key: an ordinary key gives its code (1..255), an extended
// key 256 + its second code (Up 328, Down 336).
std::uint16_t ReadKeyCode();
// One-line text entry at the cursor; `result` is also the initial text.
void EditField(Text& result, std::uint8_t maxLen, const Text& initial);
// Clears the rectangle, draws a single-line frame and a shadow.
void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t foreground,
             std::uint8_t background);
void SaveScreen(platform::ScreenImage& buffer);
void RestoreScreen(const platform::ScreenImage& buffer);

}  // namespace tandem
