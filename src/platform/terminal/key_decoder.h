// Turns the bytes a terminal sends for keys into PC key codes, as the PC
// BIOS delivers them: a character as its code page 437 code (UTF-8 input
// converted, characters the page lacks dropped), an extended key as 0 and
// then its scan code (Up 72, F1 59, Alt-J 24h, Ctrl-Left 73h).
//
// Both the CSI and SS3 forms of the cursor and function keys are known, with
// xterm's modifiers, the Linux console's and rxvt's forms, and whatever the
// terminfo entry adds (AddSequence). A sequence that is not a key is
// swallowed whole. ESC alone is a key only once 50 ms pass without a byte
// after it; ESC and a letter is Alt and that letter.
//
// The decoder is pure: time comes in with the bytes and with Poll().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::platform {

class KeyDecoder {
 public:
  static constexpr std::uint64_t kEscapeWaitMs = 50;

  // A sequence of the terminal's own for an extended key.
  void AddSequence(std::string_view bytes, std::uint8_t scanCode);

  void Feed(std::string_view bytes, std::uint64_t nowMs);
  // Lets time pass: a lone ESC becomes a key 50 ms after it came.
  void Poll(std::uint64_t nowMs);

  bool HasKey() const { return !keys_.empty(); }
  // True when `code` waits as an ordinary key (not as an extended key's
  // second code).
  bool HoldsKey(std::uint8_t code) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == 0) {
        ++i;
      } else if (keys_[i] == code) {
        return true;
      }
    }
    return false;
  }
  // The next key code (0 before a scan code); HasKey() must be true.
  std::uint8_t TakeKey();
  // How long until Poll() can make a key of what waits; none when nothing
  // waits.
  std::optional<std::uint64_t> WaitLimit(std::uint64_t nowMs) const;

 private:
  // Decodes what it can from the front of the waiting bytes; true when it
  // took something. When `timedOut`, an unfinished sequence is settled.
  bool Step(bool timedOut);
  bool StepEscape(bool timedOut);
  bool StepUtf8(bool timedOut);
  void Take(std::size_t length);
  void Deliver(std::uint8_t code) { keys_.push_back(code); }
  void DeliverExtended(std::uint8_t scanCode) {
    keys_.push_back(0);
    keys_.push_back(scanCode);
  }

  struct Sequence {
    std::string bytes;
    std::uint8_t scanCode;
  };
  std::vector<Sequence> sequences_;
  std::string pending_;
  std::uint64_t lastByteMs_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace tandem::platform
