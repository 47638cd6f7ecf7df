// Interrupt calls for tests: a test answers the calls it cares about; every
// call is recorded.
#pragma once

#include <functional>
#include <vector>

#include "platform/system/interrupts.h"

namespace tandem::platform {

class FakeInterrupts : public Interrupts {
 public:
  struct Call_ {
    std::uint8_t number;
    Registers in;
  };
  void Call(std::uint8_t number, Registers& registers) override {
    calls.push_back({number, registers});
    if (answer) answer(number, registers);
  }
  std::array<std::uint8_t, 5> BytesBeforeHandler(std::uint8_t vector) override {
    return vector == 0x15 ? bytesBeforeInt15 : std::array<std::uint8_t, 5>{};
  }

  void SetIdleUntil(std::uint32_t tick) override { idleUntil = tick; }

  std::function<void(std::uint8_t, Registers&)> answer;
  std::uint32_t idleUntil = 0;
  std::array<std::uint8_t, 5> bytesBeforeInt15{};
  std::vector<Call_> calls;
};

}  // namespace tandem::platform
