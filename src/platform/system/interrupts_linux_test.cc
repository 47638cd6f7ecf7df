#include "platform/system/interrupts_linux.h"

#include <gtest/gtest.h>

#include "link/time_slices.h"
#include "platform/fake_machine.h"

namespace tandem::platform {
namespace {

// A fake machine whose interrupt calls are the Linux ones.
struct LinuxInterruptsMachine {
  LinuxInterruptsMachine() {
    FakeMachine& m = machine;
    Install({&m.files, &m.environment, &m.clock, &m.console, &m.fossil, &m.keyboard, &m.display, &interrupts,
             &m.runner});
  }
  FakeMachine machine;
  LinuxInterrupts interrupts{[this](std::uint32_t ms) { machine.keyboard.WaitForKey(ms); }};
};

TEST(LinuxInterrupts, NoMultitaskerTestSucceeds) {
  LinuxInterruptsMachine dos;
  EXPECT_EQ(DetectMultitasker(), 0);
  EXPECT_EQ(dos.machine.keyboard.waited, 0u);  // the tests never wait
}

TEST(LinuxInterrupts, IdleCallsWaitAboutOneTickForAKey) {
  struct Case {
    std::uint8_t number;
    std::uint16_t ax;
    std::uint64_t waited;
  } cases[] = {
      {0x28, 0x0000, 55}, {0x15, 0x1000, 55}, {0x2F, 0x1680, 55},
      {0x15, 0x101A, 0},  {0x15, 0x1025, 0},  {0x15, 0x0000, 0}, {0xF4, 0x0000, 0},
  };
  for (const Case& c : cases) {
    LinuxInterruptsMachine dos;
    Registers r{.ax = c.ax};
    dos.interrupts.Call(c.number, r);
    EXPECT_EQ(dos.machine.keyboard.waited, c.waited) << std::hex << int(c.number) << " " << c.ax;
  }
}

TEST(LinuxInterrupts, AnIdleWaitEndsWhenTheTickCountNextChanges) {
  // Tick n begins at n x 3600000 / 65536 ms (54.93 ms a tick).
  const struct {
    std::uint64_t now;
    std::uint64_t waited;
  } kCases[] = {{0, 55}, {1, 54}, {30, 25}, {54, 1}, {55, 55}, {109, 1}, {110, 55}, {1000, 44}};
  for (const auto& c : kCases) {
    LinuxInterruptsMachine dos;
    dos.machine.clock.Advance(c.now);
    Registers r{.ax = 0x1680};
    dos.interrupts.Call(0x2F, r);
    EXPECT_EQ(dos.machine.keyboard.waited, c.waited) << c.now;
  }
}

TEST(LinuxInterrupts, ABoundLetsTheNextIdleCallWaitUntilItsTick) {
  // Tick 19 begins at 1043.7 ms; a bound not ahead of the next tick gives
  // the one-tick wait; the call after the bounded one waits one tick again.
  const struct {
    std::uint64_t now;
    std::uint32_t bound;
    std::uint64_t waited;
  } kCases[] = {{0, 19, 1044}, {1000, 19, 44}, {1000, 92, 5054 - 1000}, {1000, 5, 44}, {1043, 19, 1}};
  for (const auto& c : kCases) {
    LinuxInterruptsMachine dos;
    dos.machine.clock.Advance(c.now);
    dos.interrupts.SetIdleUntil(c.bound);
    Registers r{.ax = 0x1680};
    dos.interrupts.Call(0x2F, r);
    EXPECT_EQ(dos.machine.keyboard.waited, c.waited) << c.now << " " << c.bound;
    Registers again{.ax = 0x1680};
    dos.interrupts.Call(0x2F, again);
    EXPECT_EQ(dos.machine.keyboard.waited, c.waited + MillisecondsToNextTick(c.now)) << c.now;  // the clock stood still
  }
}

TEST(LinuxInterrupts, IdleReleaseOfPlainDosWaitsOnEveryTurn) {
  LinuxInterruptsMachine dos;
  const std::uint8_t multitaskerKind = DetectMultitasker();
  for (int turn = 0; turn < 3; ++turn) ReleaseTimeSlice(multitaskerKind);
  EXPECT_EQ(dos.machine.keyboard.waited, 3u * 55u);
}

}  // namespace
}  // namespace tandem::platform
