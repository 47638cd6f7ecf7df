// A serial device (a serial port, a USB adapter, a pseudo-terminal) as a line:
// its UUCP lock file taken first, then opened O_RDWR | O_NOCTTY | O_NONBLOCK,
// taken exclusively with flock and TIOCEXCL (so a program that opens it
// without flock cannot share it either), put in raw 8-bit mode with CLOCAL |
// CREAD and HUPCL cleared. Speed, framing and hardware flow control stay as
// found unless given; a device that does not keep the speed, framing or flow
// control asked for is refused, saying what it kept. The settings are never
// put back: closing the device must not hang up the modem.
#pragma once

#include <optional>
#include <string>

#include <termios.h>

#include "platform/line/line_endpoint.h"
#include "platform/line/line_name_parts.h"
#include "platform/line/serial/uucp_lock.h"

namespace tandem::platform {

enum class FlowControl { kAsFound, kRtsCts, kXonXoff };

// Raw 8-bit, no parity, no software flow control, no translation of any
// byte, reads that wait for one byte; CLOCAL | CREAD set, HUPCL cleared.
void MakeRawLine(termios& settings);
// The framing and flow control asked for, over raw settings.
void SetFraming(termios& settings, const Framing& framing);
void SetFlowControl(termios& settings, FlowControl flow);
// What a device kept of the framing and flow control asked for, when it
// kept something else ("the device keeps 8N1, not 7E1"); "" when it took
// them. tcsetattr succeeds when the device took any part of a change.
std::string FramingNotTaken(const termios& asked, const termios& kept);

class SerialDevice : public LineEndpoint {
 public:
  SerialDevice(std::string path, std::optional<speed_t> speed, std::optional<Framing> framing = std::nullopt,
               FlowControl flow = FlowControl::kAsFound, std::string lockDirectory = kLockDirectory)
      : path_(std::move(path)), speed_(speed), framing_(framing), flow_(flow), lock_(std::move(lockDirectory), path_) {}

  int Open(std::string& reason) override;
  // A device is opened at once: never pending.
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  // Both traced.
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  // Gives the exclusive use back before closing: another descriptor of the
  // device may outlive this one.
  void Close(int fd) override;

 private:
  int OpenLocked(std::string& reason);

  std::string path_;
  std::optional<speed_t> speed_;
  std::optional<Framing> framing_;
  FlowControl flow_;
  UucpLock lock_;
};

}  // namespace tandem::platform
