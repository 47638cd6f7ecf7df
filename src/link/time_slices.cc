#include "link/time_slices.h"

#include <array>

#include "platform/services.h"

namespace tandem {
namespace {

using platform::Registers;

std::uint8_t Al(const Registers& r) { return static_cast<std::uint8_t>(r.ax & 0xFF); }

// One multitasker test: an interrupt call with its inputs and the condition
// on its results, or (signature) the five bytes before the INT 15h handler.
struct MultitaskerTest {
  std::uint8_t code;
  bool signature;
  std::uint8_t interrupt;
  Registers in;
  bool (*succeeded)(const Registers& out);
};

constexpr std::array<std::uint8_t, 5> kSignature = {'M', 'D', 'O', 'S', '+'};

const MultitaskerTest kTests[] = {
    // CX and DX spell "DE" and "SQ"; the version word comes back in BX.
    {1, false, 0x21, {.ax = 0x2B01, .cx = 0x4445, .dx = 0x5351},
     [](const Registers& r) { return Al(r) != 0xFF && r.bx >= 0x021A; }},
    {2, false, 0x15, {.ax = 0x1022, .bx = 0}, [](const Registers& r) { return r.bx != 0; }},
    {3, false, 0x21, {.ax = 0x3000}, [](const Registers& r) { return Al(r) == 0x14; }},
    {4, false, 0x2F, {.ax = 0x1600},
     [](const Registers& r) { return Al(r) != 0x00 && Al(r) != 0x01 && Al(r) != 0x80 && Al(r) != 0xFF; }},
    {5, false, 0x21, {.ax = 0xF400}, [](const Registers& r) { return Al(r) == 0x01 || Al(r) == 0x02; }},
    {6, false, 0x2F, {.ax = 0x4680}, [](const Registers& r) { return r.ax == 0; }},
    {7, false, 0x2F, {.ax = 0x4B02, .bx = 0, .es = 0, .di = 0},
     [](const Registers& r) { return (r.es != 0 || r.di != 0) && r.ax == 0; }},
    {8, true, 0x15, {}, nullptr},
    {9, false, 0x15, {.ax = 0x0000}, [](const Registers& r) { return r.dx == 0x0798; }},
    {10, false, 0x21, {.ax = 0x3000}, [](const Registers& r) { return Al(r) == 0x1E; }},
};

// The release of one code: up to three calls, each an interrupt and the
// value of AX (INT F4h is called with nothing set up, all registers 0).
struct ReleaseCall {
  std::uint8_t interrupt;
  std::uint16_t ax;
};
struct Release {
  std::uint8_t count;
  ReleaseCall calls[3];
};

constexpr Release kReleases[11] = {
    /* 0 */ {1, {{0x28, 0}}},
    /* 1 */ {1, {{0x15, 0x1000}}},
    /* 2 */ {3, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
    /* 3 */ {1, {{0x2F, 0x1680}}},
    /* 4 */ {1, {{0x2F, 0x1680}}},
    /* 5 */ {1, {{0xF4, 0}}},
    /* 6 */ {1, {{0x28, 0}}},
    /* 7 */ {1, {{0x28, 0}}},
    /* 8 */ {1, {{0x15, 0x0000}}},
    /* 9 */ {1, {{0x28, 0}}},
    /* 10 */ {0, {}},
};

bool Succeeds(const MultitaskerTest& test, platform::Interrupts& interrupts) {
  if (test.signature) return interrupts.BytesBeforeHandler(test.interrupt) == kSignature;
  Registers registers = test.in;
  interrupts.Call(test.interrupt, registers);
  return test.succeeded(registers);
}

}  // namespace

std::uint8_t DetectMultitasker() {
  platform::Interrupts& interrupts = platform::TheInterrupts();
  for (const MultitaskerTest& test : kTests) {
    if (Succeeds(test, interrupts)) return test.code;
  }
  return 0;
}

void ReleaseTimeSlice(std::uint8_t multitaskerKind) {
  if (multitaskerKind > 10) return;
  const Release& release = kReleases[multitaskerKind];
  platform::Interrupts& interrupts = platform::TheInterrupts();
  for (std::uint8_t i = 0; i < release.count; ++i) {
    Registers registers{.ax = release.calls[i].ax};
    interrupts.Call(release.calls[i].interrupt, registers);
  }
}

}  // namespace tandem
