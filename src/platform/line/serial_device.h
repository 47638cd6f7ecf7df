// A serial device (a serial port, a USB adapter, a pseudo-terminal) as a line:
// opened O_RDWR | O_NOCTTY | O_NONBLOCK, taken exclusively with flock, put in
// raw 8-bit mode with CLOCAL | CREAD and HUPCL cleared. Speed and hardware flow
// control stay as found unless a speed is given. The settings are never put
// back: closing the device must not hang up the modem.
#pragma once

#include <optional>
#include <string>

#include <termios.h>

#include "platform/line/line_endpoint.h"

namespace tandem::platform {

// Raw 8-bit, no parity, no software flow control, no translation of any
// byte, reads that wait for one byte; CLOCAL | CREAD set, HUPCL cleared.
void MakeRawLine(termios& settings);

class SerialDevice : public LineEndpoint {
 public:
  SerialDevice(std::string path, std::optional<speed_t> speed) : path_(std::move(path)), speed_(speed) {}

  int Open(std::string& reason) override;
  // A device is opened at once: never pending.
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;

 private:
  std::string path_;
  std::optional<speed_t> speed_;
};

}  // namespace tandem::platform
