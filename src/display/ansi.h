// The ANSI terminal emulator behind the output window: one character at a
// time, acting on the PC text screen's current window and attribute. Each
// emulator keeps its own state (where a sequence stands, its parameters, the
// saved cursor); the output window owns the program's one.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace tandem {

class AnsiEmulator {
 public:
  void WriteChar(std::uint8_t ch);
  // The same for each character of `text` in turn.
  void Write(const Text& text);

  // What the emulator carries from one character to the next.
  struct State {
    std::uint8_t ansiState = 0;  // 0 plain text, 1 after ESC, 2 inside ESC [
    Text ansiParams;             // digits and ';' of the current sequence
    std::uint8_t savedColumn = 0;
    std::uint8_t savedRow = 0;
  };

 private:
  State state_;
};

// Takes the next parameter off the front of the parameter text.
std::int16_t NextAnsiParam(Text& params);

}  // namespace tandem
