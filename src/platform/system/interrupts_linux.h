// The interrupt calls on Linux: the machine answers them as plain DOS on a
// PC without any multitasker, so every multitasker test fails. The idle
// calls (the DOS idle interrupt 28h, INT 15h AX = 1000h, INT 2Fh
// AX = 1680h) give the processor away by waiting for a key until the tick
// count next changes (at most one timer tick), so an idle link uses next to
// no processor time, still sees a key at once, and a wait counted in ticks
// ends on its tick.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/system/interrupts.h"

namespace tandem::platform {

class LinuxInterrupts : public Interrupts {
 public:
  // About one tick of the PC timer: the longest idle wait.
  static constexpr std::uint32_t kIdleMilliseconds = 55;

  // Waits up to the given milliseconds for a key (the keyboard's wait).
  using KeyWait = std::function<void(std::uint32_t milliseconds)>;
  explicit LinuxInterrupts(KeyWait waitForKey) : waitForKey_(std::move(waitForKey)) {}

  void Call(std::uint8_t number, Registers& registers) override;
  std::array<std::uint8_t, 5> BytesBeforeHandler(std::uint8_t vector) override;

 private:
  void GiveTimeAway();
  void Bios(Registers& r);
  void Multiplex(Registers& r);

  KeyWait waitForKey_;
};

}  // namespace tandem::platform
