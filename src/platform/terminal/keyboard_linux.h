// The sysop's keyboard on a terminal: the bytes of standard input through
// the key decoder, with the terminfo entry's key strings. When standard
// input is not a terminal (or has gone away) no keys are read: KeyPressed()
// is false, WaitForKey() only waits and ReadKey() gives ESC at once. A
// terminal that hangs up requests the end as SIGHUP does; every wait ends
// on a requested end, ReadKey() with ESC.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"

namespace tandem::platform {

class LinuxKeyboard : public Keyboard {
 public:
  struct Options {
    int fd = 0;
    std::optional<std::string> term;  // $TERM when none
  };

  LinuxKeyboard() : LinuxKeyboard(Options{}) {}
  explicit LinuxKeyboard(Options options);

  // Runs before every wait for a key, and again whenever `wakeFd` becomes
  // readable during a wait (the function takes what made it readable): the
  // display's Present() and its notice, so that what was drawn shows while
  // the keyboard waits, and a resize, a held-back frame or a terminal that
  // drains again shows at once.
  void SetBeforeWait(std::function<void()> beforeWait, int wakeFd = -1) {
    beforeWait_ = std::move(beforeWait);
    wakeFd_ = wakeFd;
  }

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  bool WaitForKey(std::uint32_t milliseconds) override;
  bool ReadsKeys() const override { return terminal_; }
  // Takes what the terminal sent, without waiting; true when ESC waits among
  // the keys (which all stay for their reader).
  bool EscapeWaiting();

 private:
  // Waits at most `milliseconds` (forever when none) for a key.
  bool Wait(std::optional<std::uint64_t> milliseconds);
  // Reads what the terminal sent, waiting at most `timeoutMs` for it.
  void ReadInput(int timeoutMs);
  bool Reading() const { return terminal_ && !closed_; }

  int fd_;
  bool terminal_;
  bool closed_ = false;
  KeyDecoder decoder_;
  std::function<void()> beforeWait_;
  int wakeFd_ = -1;
};

}  // namespace tandem::platform
