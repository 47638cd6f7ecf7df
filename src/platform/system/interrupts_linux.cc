#include "platform/system/interrupts_linux.h"

#include "platform/system/clock.h"

namespace tandem::platform {
namespace {

void SetAl(Registers& r, std::uint8_t al) { r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | al); }
void SetAh(Registers& r, std::uint8_t ah) { r.ax = static_cast<std::uint16_t>((r.ax & 0x00FF) | (ah << 8)); }


// DOS services (INT 21h).
void Dos(Registers& r) {
  switch (r.ax >> 8) {
    case 0x30:  // version: DOS 5.00
      r.ax = 0x0005;
      r.bx = 0;
      r.cx = 0;
      return;
    case 0x2B:  // set date: refused, the date stays the system's
      SetAl(r, 0xFF);
      return;
    default:  // a function DOS does not offer
      SetAl(r, 0x00);
      return;
  }
}

}  // namespace

// Waits for something to do until the named tick, else until the tick count
// next changes, so a wait measured in ticks ends on the tick it waits for.
void LinuxInterrupts::GiveTimeAway() {
  const std::uint64_t now = TheClock().Milliseconds();
  const std::uint64_t thisTick = now * 65536 / 3600000;
  std::uint64_t untilTick = thisTick + 1;
  if (idleUntil_) {
    // The tick count is the clock's low 32 bits: the bound is that far ahead.
    const auto ahead = static_cast<std::int32_t>(*idleUntil_ - static_cast<std::uint32_t>(thisTick));
    if (ahead > 1) untilTick = thisTick + static_cast<std::uint64_t>(ahead);
    idleUntil_.reset();
  }
  const std::uint64_t untilAt = (untilTick * 3600000 + 65535) / 65536;
  waitForKey_(static_cast<std::uint32_t>(untilAt - now));
}

// BIOS system services (INT 15h).
void LinuxInterrupts::Bios(Registers& r) {
  if (r.ax == 0x1000) {
    GiveTimeAway();
    return;
  }
  SetAh(r, 0x86);  // function not supported; the other registers stay
}

// The multiplex interrupt (INT 2Fh): no handler is installed, so the
// registers come back as they went in, except for the idle call.
void LinuxInterrupts::Multiplex(Registers& r) {
  if (r.ax == 0x1680) {
    GiveTimeAway();
    SetAl(r, 0x00);
  }
}

void LinuxInterrupts::Call(std::uint8_t number, Registers& registers) {
  switch (number) {
    case 0x21: Dos(registers); return;
    case 0x15: Bios(registers); return;
    case 0x2F: Multiplex(registers); return;
    case 0x28: GiveTimeAway(); return;
    default: return;  // nothing behind the vector
  }
}

std::array<std::uint8_t, 5> LinuxInterrupts::BytesBeforeHandler(std::uint8_t) {
  // No handler carries a signature before its entry point.
  return {};
}

}  // namespace tandem::platform
