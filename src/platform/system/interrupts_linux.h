// The interrupt calls on Linux: the machine answers them as plain DOS on a
// PC without any multitasker, so every multitasker test fails. The idle
// calls (the DOS idle interrupt 28h, INT 15h AX = 1000h, INT 2Fh
// AX = 1680h) give the processor away by waiting for something to do (a
// key, bytes on the line, a changed flag, a requested end) until the tick
// that SetIdleUntil named, else until the tick count next changes, so an
// idle link sleeps in one wait, still sees what comes at once, and a wait
// counted in ticks ends on its tick.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/system/interrupts.h"

namespace tandem::platform {

class LinuxInterrupts : public Interrupts {
 public:
  // About one tick of the PC timer: the longest idle wait.
  static constexpr std::uint32_t kIdleMilliseconds = 55;

  // Waits up to the given milliseconds for something to do (main hands in
  // the wait on the keyboard, the line and the change watch).
  using KeyWait = std::function<void(std::uint32_t milliseconds)>;
  explicit LinuxInterrupts(KeyWait waitForKey) : waitForKey_(std::move(waitForKey)) {}

  void Call(std::uint8_t number, Registers& registers) override;
  std::array<std::uint8_t, 5> BytesBeforeHandler(std::uint8_t vector) override;
  // The bound of the next idle call only; later calls last one tick again.
  void SetIdleUntil(std::uint32_t tick) override { idleUntil_ = tick; }

 private:
  void GiveTimeAway();
  void Bios(Registers& r);
  void Multiplex(Registers& r);

  KeyWait waitForKey_;
  std::optional<std::uint32_t> idleUntil_;
};

}  // namespace tandem::platform
