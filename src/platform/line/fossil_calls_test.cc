/*
 * Calls the Fossil functions on a FakeMachine and checks the ports, characters, pauses and
 * messages that result. Tests that need another driver copy the installed services, replace only
 * the fossil pointer and install the copy. Such a driver is a local destroyed before the machine,
 * so these tests install the machine's own services again at the end; otherwise the installed
 * pointer would outlive its driver.
 */
#include "platform/line/fossil_calls.h"

#include <gtest/gtest.h>

#include "platform/fake_machine.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

TEST(Fossil, PortIsComPortMinusOneIn16Bits) {
  struct Case {
    std::uint8_t comPort;
    std::uint16_t fossilPort;
  } cases[] = {{1, 0}, {4, 3}, {0, 0xFFFF}, {255, 254}};
  // A new machine for each case, so the recorded ports start empty. COM port 0 gives 0 - 1 = -1,
  // which becomes FFFFh in 16 bits, while 255 gives 254 with no wrap.
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    FossilInit(c.comPort);
    FossilCharReady(c.comPort);
    FossilInputWaiting(c.comPort);
    FossilSendChar(c.comPort, 'x');
    // One port for each of the four calls above. Without this check the loop below would pass on
    // an empty list.
    ASSERT_EQ(machine.fossil.ports.size(), 4u);
    for (std::uint16_t port : machine.fossil.ports) EXPECT_EQ(port, c.fossilPort) << int(c.comPort);
  }
}

TEST(Fossil, InitWithoutDriverPrintsTheMessageAndEndsWithOne) {
  platform::FakeMachine machine;
  machine.fossil.answers = false;
  // EndProgram leaves FossilInit by throwing ProgramEnd, so getting past the call means that it
  // returned.
  try {
    FossilInit(2);
    FAIL() << "FossilInit returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode(), 1);
  }
  // The empty line and the message go to the output, while the driver's reason goes to the error
  // output alone.
  EXPECT_EQ(machine.console.out, "\n\x04 Fossil driver is not loaded.\n");
  EXPECT_EQ(machine.console.err, machine.fossil.failureReason + "\n");
}

TEST(Fossil, SendStringPausesAfterEveryCharacterIncludingTheLast) {
  platform::FakeMachine machine;
  FossilSendString(1, Text("ab\r"), 6);
  EXPECT_EQ(machine.fossil.sent, "ab\r");
  EXPECT_EQ(machine.clock.pauses, (std::vector<std::uint32_t>{6, 6, 6}));
  machine.clock.pauses.clear();
  // An empty string returns before the driver or the clock is touched, and a pause of 0 takes the
  // held path, which never calls the clock.
  FossilSendString(1, Text(""), 6);
  FossilSendString(1, Text("xy"), 0);
  EXPECT_EQ(machine.fossil.sent, "ab\rxy");
  EXPECT_TRUE(machine.clock.pauses.empty());
}

// A line that goes down at the third character (which is lost); a later
// character brings it back, as a real line's next write may.
class DroppingFossil : public platform::FakeFossil {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilTransmit) {
      // Counts every attempt, lost ones included, and is false for the third only. A sender that
      // did not look at the line between characters would bring it back with "d" and deliver
      // "abdef" and the CR.
      lineUp = ++transmits != 3;
      if (!lineUp) return 0;
    }
    return FakeFossil::Int14(function, character, port);
  }
  int transmits = 0;
};

TEST(Fossil, APacedStringStopsWhereTheLineWentDown) {
  platform::FakeMachine machine;
  DroppingFossil fossil;
  platform::Services services = platform::InstalledServices();
  services.fossil = &fossil;
  platform::Install(services);
  FossilSendString(1, Text("abcdef\r"), 6);
  // The third character met a line going down; nothing after it was tried,
  // so a line coming back never gets the tail.
  EXPECT_EQ(fossil.sent, "ab");
  // Two characters delivered and one lost.
  EXPECT_EQ(fossil.transmits, 3);
  platform::Install({&machine.files, &machine.environment, &machine.clock, &machine.console, &machine.fossil,
                     &machine.keyboard, &machine.display, &machine.interrupts, &machine.runner});
}

// A driver that marks holding and releasing among the bytes it is sent.
class HoldMarkingFossil : public platform::FakeFossil {
 public:
  // The marks go into the same string as the characters, so one comparison shows both the order
  // and what was held.
  void HoldTransmit() override { sent += '<'; }
  void ReleaseTransmit() override { sent += '>'; }
};

TEST(Fossil, AStringWithoutPausesIsHeldAndReleasedAsAWhole) {
  platform::FakeMachine machine;
  HoldMarkingFossil fossil;
  platform::Services services = platform::InstalledServices();
  services.fossil = &fossil;
  platform::Install(services);
  FossilSendString(1, Text("xy\r"), 0);
  FossilSendString(1, Text("ab"), 6);
  FossilSendString(1, Text(""), 0);
  // The paced "ab" is never held, and the empty string leaves no pair of marks because it returns
  // before holding.
  EXPECT_EQ(fossil.sent, "<xy\r>ab");
  platform::Install({&machine.files, &machine.environment, &machine.clock, &machine.console, &machine.fossil,
                     &machine.keyboard, &machine.display, &machine.interrupts, &machine.runner});
}

// A driver that takes a held string in one call, and marks it.
class BlockTakingFossil : public HoldMarkingFossil {
 public:
  // Returning true tells FossilSendString that the string is taken, so it skips sending character
  // by character. Otherwise "xy" and the CR would follow the bracketed block a second time.
  bool TransmitHeld(std::uint16_t port, std::string_view bytes) override {
    blockPorts.push_back(port);
    sent += "[" + std::string(bytes) + "]";
    return true;
  }
  std::vector<std::uint16_t> blockPorts;
};

TEST(Fossil, AHeldStringGoesToADriverThatTakesItWholeInOneCall) {
  platform::FakeMachine machine;
  BlockTakingFossil fossil;
  platform::Services services = platform::InstalledServices();
  services.fossil = &fossil;
  platform::Install(services);
  FossilSendString(2, Text("xy\r"), 0);
  FossilSendString(2, Text("ab"), 6);
  EXPECT_EQ(fossil.sent, "<[xy\r]>ab") << "with pauses each character is its own transmit";
  // COM port 2 is driver port 1, and the block path must compute it just as the single transmits
  // do.
  EXPECT_EQ(fossil.blockPorts, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(fossil.ports, (std::vector<std::uint16_t>{1, 1})) << "only the paused characters are transmits";
  platform::Install({&machine.files, &machine.environment, &machine.clock, &machine.console, &machine.fossil,
                     &machine.keyboard, &machine.display, &machine.interrupts, &machine.runner});
}

TEST(Fossil, ReceiveTakesOneCharacterAfterReadySaysOneWaits) {
  platform::FakeMachine machine;
  EXPECT_FALSE(FossilCharReady(1));
  // The hex escape ends at "q", which is no hex digit, so two bytes wait: FFh and 'q'. FFh checks
  // that a character with all bits set comes back whole and is not taken for a missing one.
  machine.fossil.Receive("\xFFq");
  EXPECT_TRUE(FossilCharReady(1));
  EXPECT_EQ(FossilReceiveChar(1), 0xFF);
  EXPECT_EQ(FossilReceiveChar(1), 'q');
  EXPECT_FALSE(FossilCharReady(1));
}

}  // namespace
}  // namespace tandem
