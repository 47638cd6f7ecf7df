// The ANSI emulator over arbitrary bytes in an arbitrary window: the cursor
// never leaves the window, and no cell outside the window ever changes.
//
// Input: left, right, top, bottom, attribute, then the bytes to write.
#include <cstddef>
#include <cstdint>

#include "display/ansi.h"
#include "fuzz_check.h"
#include "platform/terminal/text_screen.h"

namespace {

using tandem::fuzz::Require;
using tandem::platform::Screen;
using tandem::platform::ScreenImage;
using tandem::platform::TextScreen;
using tandem::platform::Window;

// Every cell different from its neighbours, so a moved or cleared cell shows.
ScreenImage Pattern() {
  ScreenImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  return image;
}

bool Inside(const Window& window, int column, int row) {
  return column >= window.left && column <= window.right && row >= window.top && row <= window.bottom;
}

void CheckCursor(const TextScreen& screen) {
  const Window& window = screen.CurrentWindow();
  Require(screen.WhereX() >= 1 && screen.WhereX() <= window.Width(), "cursor column inside the window");
  Require(screen.WhereY() >= 1 && screen.WhereY() <= window.Height(), "cursor row inside the window");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  int left = 1 + data[0] % TextScreen::kColumns;
  int right = left + data[1] % (TextScreen::kColumns - left + 1);
  int top = 1 + data[2] % TextScreen::kRows;
  int bottom = top + data[3] % (TextScreen::kRows - top + 1);

  TextScreen& screen = Screen();
  static const ScreenImage kBefore = Pattern();
  screen.Restore(kBefore);
  screen.SetWindow(left, top, right, bottom);
  screen.SetTextAttr(data[4]);
  tandem::AnsiEmulator emulator;
  Require(screen.CurrentWindow() == Window{left, top, right, bottom}, "the window is the one asked for");

  for (std::size_t i = 5; i < size; ++i) {
    emulator.WriteChar(data[i]);
    CheckCursor(screen);
  }

  Require(screen.CurrentWindow() == Window{left, top, right, bottom}, "the emulator keeps the window");
  ScreenImage after = screen.Save();
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      if (Inside(screen.CurrentWindow(), column, row)) continue;
      std::size_t at = static_cast<std::size_t>(((row - 1) * TextScreen::kColumns + (column - 1)) * 2);
      Require(after[at] == kBefore[at] && after[at + 1] == kBefore[at + 1], "cells outside the window stay");
    }
  }
  return 0;
}
