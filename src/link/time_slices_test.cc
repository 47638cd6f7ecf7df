/*
 * Checks the multitasker detection and the time slice release against a fake machine that records
 * each interrupt call and can be given replies. A FakeMachine has to exist before the function
 * under test is called, because it installs itself as the platform services that the function
 * looks up. The detection tests compare both the code found and the number of calls made, which
 * shows where the search stopped. The release test compares the recorded calls with a table of its
 * own, one row for each code from 0 to 10.
 */
#include "link/time_slices.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fake_machine.h"

namespace tandem {
namespace {

using platform::Registers;

// A machine's answer to one call: when interrupt `number` is called with
// `axIn`, the registers become `out`.
struct Reply {
  // Only the interrupt number and AX select a reply; the other input registers are not looked at.
  std::uint8_t number;
  std::uint16_t axIn;
  Registers out;
};

// The lambda keeps its own copy of the replies, since it is called after this function has
// returned. The first match wins, and a call that matches none leaves the registers as they came
// in, which makes the test concerned fail: AX 4680h comes back as 4680h, not 0.
void Answer(platform::FakeMachine& machine, std::vector<Reply> replies) {
  machine.interrupts.answer = [replies](std::uint8_t number, Registers& r) {
    for (const Reply& reply : replies) {
      if (reply.number == number && reply.axIn == r.ax) {
        // The whole register set is replaced, so a register the reply does not name comes back as
        // 0 rather than with its input value.
        r = reply.out;
        return;
      }
    }
  };
}

// Spelled out again because kSignature is local to time_slices.cc.
const std::array<std::uint8_t, 5> kMdosPlus = {'M', 'D', 'O', 'S', '+'};

// Nine calls stand for ten codes: code 8 looks at the bytes before a handler and calls nothing.
// Codes 3 and 10 make the same call, AX 3000h, and differ only in the answer they accept, so it is
// listed twice.
TEST(DetectMultitasker, MakesTheTestCallsInCodeOrderWithTheirInputs) {
  platform::FakeMachine machine;  // nothing answers: every test fails
  EXPECT_EQ(DetectMultitasker(), 0);
  struct Expected {
    std::uint8_t number;
    Registers in;
  } expected[] = {
      {0x21, {.ax = 0x2B01, .cx = 0x4445, .dx = 0x5351}},
      {0x15, {.ax = 0x1022}},
      {0x21, {.ax = 0x3000}},
      {0x2F, {.ax = 0x1600}},
      {0x21, {.ax = 0xF400}},
      {0x2F, {.ax = 0x4680}},
      {0x2F, {.ax = 0x4B02}},
      {0x15, {.ax = 0x0000}},
      {0x21, {.ax = 0x3000}},
  };
  // Stops the test on a wrong count, as the loop would otherwise index past the recorded calls.
  ASSERT_EQ(machine.interrupts.calls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& call = machine.interrupts.calls[i];
    const Registers& in = expected[i].in;
    EXPECT_EQ(call.number, expected[i].number) << i;
    EXPECT_EQ(call.in.ax, in.ax) << i;
    EXPECT_EQ(call.in.bx, in.bx) << i;
    EXPECT_EQ(call.in.cx, in.cx) << i;
    EXPECT_EQ(call.in.dx, in.dx) << i;
    EXPECT_EQ(call.in.es, in.es) << i;
    EXPECT_EQ(call.in.di, in.di) << i;
  }
}

TEST(DetectMultitasker, FirstTestThatSucceedsWinsAndLaterTestsAreNotRun) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool signature;  // "MDOS+" before the INT 15h handler
    std::uint8_t kind;
    // For codes 1 to 7 this equals the code. Code 8 makes no call of its own and so stops at 7,
    // code 9 at 8 and code 10 at 9; a search that finds nothing also makes 9.
    std::size_t callsMade;
  } cases[] = {
      {"version word 021Ah", {{0x21, 0x2B01, {.ax = 0x2B00, .bx = 0x021A}}}, false, 1, 1},
      {"version word 0219h is too old", {{0x21, 0x2B01, {.ax = 0x2B00, .bx = 0x0219}}}, false, 0, 9},
      {"set date refused (AL FFh)", {{0x21, 0x2B01, {.ax = 0x2BFF, .bx = 0x0300}}}, false, 0, 9},
      {"INT 15h function 10h interface", {{0x15, 0x1022, {.ax = 0x1022, .bx = 1}}}, false, 2, 2},
      {"DOS major version 20", {{0x21, 0x3000, {.ax = 0x0014}}}, false, 3, 3},
      {"enhanced mode AL 03h", {{0x2F, 0x1600, {.ax = 0x0003}}}, false, 4, 4},
      {"AL 01h is no enhanced mode", {{0x2F, 0x1600, {.ax = 0x0001}}}, false, 0, 9},
      {"AL 80h is no enhanced mode", {{0x2F, 0x1600, {.ax = 0x0080}}}, false, 0, 9},
      {"AL FFh is no enhanced mode", {{0x2F, 0x1600, {.ax = 0x00FF}}}, false, 0, 9},
      {"F400h answers 01h", {{0x21, 0xF400, {.ax = 0xF401}}}, false, 5, 5},
      {"F400h answers 02h", {{0x21, 0xF400, {.ax = 0x0002}}}, false, 5, 5},
      {"F400h answers 03h", {{0x21, 0xF400, {.ax = 0x0003}}}, false, 0, 9},
      {"4680h gives AX 0", {{0x2F, 0x4680, {.ax = 0}}}, false, 6, 6},
      {"task switcher sets ES", {{0x2F, 0x4B02, {.ax = 0, .es = 0x1234}}}, false, 7, 7},
      {"task switcher sets DI", {{0x2F, 0x4B02, {.ax = 0, .di = 0x0010}}}, false, 7, 7},
      {"ES:DI set but AX not 0", {{0x2F, 0x4B02, {.ax = 1, .es = 0x1234}}}, false, 0, 9},
      {"signature before the INT 15h handler", {}, true, 8, 7},
      {"INT 15h AX 0 gives DX 0798h", {{0x15, 0x0000, {.dx = 0x0798}}}, false, 9, 8},
      {"DOS major version 30", {{0x21, 0x3000, {.ax = 0x001E}}}, false, 10, 9},
      // Two tests succeed: the lower code wins.
      {"1 and 4", {{0x21, 0x2B01, {.bx = 0x0300}}, {0x2F, 0x1600, {.ax = 0x0003}}}, false, 1, 1},
      {"4 and 7", {{0x2F, 0x1600, {.ax = 0x0004}}, {0x2F, 0x4B02, {.es = 1}}}, false, 4, 4},
      {"8 and 9", {{0x15, 0x0000, {.dx = 0x0798}}}, true, 8, 7},
      {"6 and 10", {{0x2F, 0x4680, {.ax = 0}}, {0x21, 0x3000, {.ax = 0x001E}}}, false, 6, 6},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that the count starts at 0 and no reply is left over from
    // the case before.
    platform::FakeMachine machine;
    Answer(machine, c.replies);
    if (c.signature) machine.interrupts.bytesBeforeInt15 = kMdosPlus;
    EXPECT_EQ(DetectMultitasker(), c.kind) << c.name;
    EXPECT_EQ(machine.interrupts.calls.size(), c.callsMade) << c.name;
  }
}

// One wrong byte out of five is enough to fail code 8; codes 9 and 10 then get no answer either,
// which leaves 0.
TEST(DetectMultitasker, SignatureMustBeExact) {
  platform::FakeMachine machine;
  machine.interrupts.bytesBeforeInt15 = {'M', 'D', 'O', 'S', '-'};
  EXPECT_EQ(DetectMultitasker(), 0);
}

TEST(ReleaseTimeSlice, MakesTheCallsOfTheMultitaskersCodeInOrder) {
  struct Expected {
    std::uint8_t number;
    std::uint16_t ax;
  };
  struct Case {
    std::uint8_t kind;
    std::vector<Expected> calls;
  } cases[] = {
      {0, {{0x28, 0}}},
      {1, {{0x15, 0x1000}}},
      {2, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
      {3, {{0x2F, 0x1680}}},
      {4, {{0x2F, 0x1680}}},
      {5, {{0xF4, 0}}},
      {6, {{0x28, 0}}},
      {7, {{0x28, 0}}},
      {8, {{0x15, 0x0000}}},
      {9, {{0x28, 0}}},
      {10, {}},
  };
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    ReleaseTimeSlice(c.kind);
    ReleaseTimeSlice(c.kind);  // the same calls again: no state is kept
    const auto& calls = machine.interrupts.calls;
    // Also guards the remainder below: code 10 expects no calls, so a count of 0 here means the
    // loop never divides by its empty list's size.
    ASSERT_EQ(calls.size(), 2 * c.calls.size()) << int(c.kind);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Wraps round to the start for the second release: with the three calls of code 2, call 4 is
      // compared with entry 1, AX 1000h.
      const Expected& e = c.calls[i % c.calls.size()];
      EXPECT_EQ(calls[i].number, e.number) << int(c.kind) << " call " << i;
      EXPECT_EQ(calls[i].in.ax, e.ax) << int(c.kind) << " call " << i;
    }
  }
}

}  // namespace
}  // namespace tandem
