// A keyboard for tests: key codes scripted by the test, extended keys as 0
// followed by the scan code.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>

#include "platform/terminal/keyboard.h"

namespace tandem::platform {

class FakeKeyboard : public Keyboard {
 public:
  bool KeyPressed() override {
    if (keys.empty() && onIdle) onIdle();
    return !keys.empty();
  }
  std::uint8_t ReadKey() override {
    if (keys.empty() && onIdle) onIdle();
    if (keys.empty()) throw std::logic_error("no scripted key left to read");
    std::uint8_t key = keys.front();
    keys.pop_front();
    return key;
  }
  bool WaitForKey(std::uint32_t milliseconds) override {
    waited += milliseconds;
    return KeyPressed();
  }

  void Type(std::initializer_list<std::uint8_t> codes) { keys.insert(keys.end(), codes); }
  void TypeText(std::string_view text) { keys.insert(keys.end(), text.begin(), text.end()); }
  void TypeExtended(std::uint8_t scanCode) { Type({0, scanCode}); }

  std::deque<std::uint8_t> keys;
  // Called when a key is asked for and none is scripted (a test can then
  // script more, or move its clock).
  std::function<void()> onIdle;
  std::uint64_t waited = 0;
};

}  // namespace tandem::platform
