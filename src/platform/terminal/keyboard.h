// The local keyboard as the PC BIOS delivers it: a test for a waiting key
// and a read of one key code; an extended key arrives as 0, then its scan
// code (Up 72, Down 80, F1 59, Alt-J 24h ...).
#pragma once

#include <cstdint>

namespace tandem::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code waits.
  virtual bool KeyPressed() = 0;
  // Reads one key code, waiting for it.
  virtual std::uint8_t ReadKey() = 0;
  // Waits at most `milliseconds` for a key; true when one waits. This is how
  // an idle program gives its time away without missing a key.
  virtual bool WaitForKey(std::uint32_t milliseconds) = 0;
  // False when keys can never come (no terminal to read them from).
  virtual bool ReadsKeys() const { return true; }
};

// The installed Keyboard (services.h installs it).
Keyboard& TheKeyboard();

}  // namespace tandem::platform
