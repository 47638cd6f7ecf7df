// Software interrupt calls, as the multitasker tests and time-slice releases
// make them. On Linux no multitasker answers; the idle interrupts give the
// processor away by waiting briefly for a key.
#pragma once

#include <array>
#include <cstdint>

namespace tandem::platform {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0;
};

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // Makes the call; the registers hold the inputs and receive the results.
  virtual void Call(std::uint8_t number, Registers& registers) = 0;
  // The five bytes just before the entry point of the handler of `vector`.
  virtual std::array<std::uint8_t, 5> BytesBeforeHandler(std::uint8_t vector) = 0;
  // How long the next idle call may give the processor away (a platform
  // query, not an interrupt): until the tick count reaches `tick`, unless
  // something to do comes first. Without it an idle call lasts one tick.
  virtual void SetIdleUntil(std::uint32_t tick) { (void)tick; }
};

// The installed Interrupts (services.h installs it).
Interrupts& TheInterrupts();

}  // namespace tandem::platform
