// The serial driver the link talks through, reached as FOSSIL functions on
// software interrupt 14h: the function number in AH, the port in DX, the
// character in AL, the result in AX.
//
// On Linux this is a FOSSIL driver emulation: port p is COM p+1, whose line
// is named by TANDEM_COM<p+1> or else the device /dev/ttyS<p>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandem::platform {

inline constexpr std::uint8_t kFossilTransmit = 0x01;
inline constexpr std::uint8_t kFossilReceive = 0x02;
inline constexpr std::uint8_t kFossilStatus = 0x03;
inline constexpr std::uint8_t kFossilInitialise = 0x04;
inline constexpr std::uint16_t kFossilSignature = 0x1954;
inline constexpr std::uint16_t kStatusDataReady = 0x0100;  // bit 0 of AH

// What happened to the line since the last query.
enum class LineChange { kNone, kWentDown, kCameBack };

// Where the line stands, for the window, the supervisor and the metrics.
// Times are the platform clock's milliseconds.
struct LineState {
  enum class Kind { kUp, kDown, kAwaitingCaller };
  Kind kind = Kind::kUp;
  std::uint64_t downSinceMs = 0;  // when it went down (or began to wait); 0 while up
  std::uint64_t nextTryMs = 0;    // the next try to get it back; 0 when none is due
  std::size_t queuedLines = 0;    // lines waiting in the line's own queue (an IRC line's flood limit)
};

// A line's own notice for the output window: a caller taken, refused,
// turned away or hung up. A refused caller is counted as such.
struct LineNotice {
  enum class Kind { kCaller, kRefused, kBusy, kHungUp };
  Kind kind = Kind::kCaller;
  std::string text;
};

// What became of a line sent on a line whose far side tells (an IRC
// channel): passed on, refused with the far side's words, or lost with the
// connection before the far side said.
struct LineDelivery {
  enum class Fate { kDelivered, kRefused, kLost };
  std::string line;  // the line as sent, without its line end
  Fate fate = Fate::kDelivered;
  std::string reason;
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One call of interrupt 14h: AH = function, AL = character, DX = port.
  // Gives AX.
  virtual std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) = 0;
  // Why the last initialise failed: the line's name and the system's reason.
  virtual std::string FailureReason() = 0;
  // Asked once a pass by the relay loop: did the line go down or come back?
  // A change is told only once the bytes received before it have been
  // taken, and before any received after it.
  virtual LineChange TakeLineChange() = 0;
  // The oldest line a line's own plumbing has to show in the output window
  // (a connect script's exchange); false when there is none.
  virtual bool TakeShownLine(std::string&) { return false; }
  // Around a string sent without pauses (platform queries, not FOSSIL
  // functions): between the two, a driver may hold the transmitted
  // characters back and hand them to the line in one write at the release.
  virtual void HoldTransmit() {}
  virtual void ReleaseTransmit() {}
  // Between the two: a string's characters handed over in one call, as a
  // transmit of each in turn would hand them; false when the driver takes
  // characters only one by one (then nothing was sent).
  virtual bool TransmitHeld(std::uint16_t port, std::string_view bytes) {
    (void)port;
    (void)bytes;
    return false;
  }
  // Whether the port's line is up now (a platform query): false while a
  // lost line is being got back, when sent characters are dropped.
  virtual bool LineUp(std::uint16_t port) {
    (void)port;
    return true;
  }
  // The port's line in full (a platform query): up, down since when with
  // the next try (NextTryAt), or waiting for a caller.
  virtual LineState StateOf(std::uint16_t port) {
    LineState state;
    if (LineUp(port)) return state;
    state.kind = LineState::Kind::kDown;
    state.nextTryMs = NextTryAt(port).value_or(0);
    return state;
  }
  // The oldest notice of a line's own (a caller's address, a refusal);
  // false when there is none.
  virtual bool TakeNotice(LineNotice&) { return false; }
  // When the driver next tries to get the port's lost line back, in
  // milliseconds of the platform clock (a platform query); nothing while
  // the line is up, while a try is under way, or while it waits for a
  // caller.
  virtual std::optional<std::uint64_t> NextTryAt(std::uint16_t port) {
    (void)port;
    return std::nullopt;
  }
  // How soon the driver has work without input (the next try to get a lost
  // line back, a try under way to look at again), in milliseconds, for an
  // idle wait to end by; -1 when it has none.
  virtual int LineWorkDueInMs() { return -1; }
  // The oldest notice about getting a lost line back (when the next try is
  // due, and why it waits the longest); false when there is none.
  virtual bool TakeLineNotice(std::string&) { return false; }
  // Whether received characters wait on the port, without taking one and
  // without counting as a status call (a platform query): an idle wait asks
  // it to end at once when the line has something.
  virtual bool InputWaiting(std::uint16_t port) {
    (void)port;
    return false;
  }
  // The descriptor on which received bytes arrive, for a wait to wake on;
  // -1 when no line is open.
  virtual int InputDescriptor() const { return -1; }
  // Whether the port's far side tells what became of each line sent (a
  // platform query): then a sent line counts only once its delivery says.
  virtual bool ConfirmsDelivery(std::uint16_t port) {
    (void)port;
    return false;
  }
  // The oldest delivery told and not yet taken; false when there is none.
  virtual bool TakeDelivery(LineDelivery&) { return false; }
};

// The installed FossilDriver (services.h installs it).
FossilDriver& TheFossil();

}  // namespace tandem::platform
