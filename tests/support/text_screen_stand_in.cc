// The few cell-model operations the terminal tests use, until the cell
// model itself is in the library. Goes when it lands.
#include "platform/text_screen.h"

namespace tandem::platform {

TextScreen::TextScreen() = default;

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  window_ = Window{left, top, right, bottom};
  cursorX_ = cursorY_ = 1;
  Touch();
}

void TextScreen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > window_.Width() || y > window_.Height()) return;
  cursorX_ = x;
  cursorY_ = y;
  Touch();
}

void TextScreen::SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  Touch();
}

bool TextScreen::CursorVisible() const { return cursorStart_ < 0x20 && (cursorStart_ & 0x20) == 0 && cursorStart_ != 20; }

TextScreen& Screen() {
  static TextScreen screen;
  return screen;
}

}  // namespace tandem::platform
