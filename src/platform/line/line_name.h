// The name of a serial line and what it stands for: a device path,
// optionally with @<baud>, or tcp:<host>:<port> for a raw TCP line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "platform/system/environment.h"

namespace tandem::platform {

struct LineName {
  enum class Kind { kDevice, kTcp };
  Kind kind = Kind::kDevice;
  std::string name;              // as the sysop wrote it
  std::string path;              // a device
  std::optional<speed_t> speed;  // a device with @<baud>
  std::string host, port;        // a TCP line
};

// The line of FOSSIL port `port` (COM port+1): TANDEM_COM<port+1>, else the
// device /dev/ttyS<port>. Port FFFFh (COM0) has a line only when TANDEM_COM0
// is set; without one, gives nothing and says why in `reason`.
std::optional<std::string> LineNameOfPort(std::uint16_t port, Environment& environment, std::string& reason);

// Reads a line name; when it names no line that can be had, gives nothing and
// says why in `reason` ("invalid speed", ...).
std::optional<LineName> ParseLineName(std::string_view name, std::string& reason);

// The speed of a standard rate in bits per second.
std::optional<speed_t> StandardSpeed(std::string_view baud);

}  // namespace tandem::platform
