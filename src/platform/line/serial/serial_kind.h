// A serial device as a kind of line:
// PATH[@BAUD][,FRAMING][,rtscts|,xonxoff][,CHARSET] (FRAMING as 8N1, 7E1;
// the options in any order), the name of every line that is of no other kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_kind.h"
#include "platform/line/serial/serial_device.h"

namespace tandem::platform {

struct DeviceOptions {
  std::string path;
  std::optional<speed_t> speed;    // with @<baud>
  std::optional<Framing> framing;
  FlowControl flow = FlowControl::kAsFound;
  std::optional<Charset> charset;  // none: code page 437, as GAB's
};

std::optional<DeviceOptions> ParseDeviceName(std::string_view prefix, std::string_view name, std::string& reason);
// The device with its lock file in TANDEM_LOCK_DIR, else /var/lock.
std::unique_ptr<LineEndpoint> DeviceEndpoint(const DeviceOptions& options, Environment& environment, std::string& reason);

inline constexpr std::string_view kDeviceHelp[] = {
    "  /dev/ttyUSB0        a serial device, best by its /dev/serial/by-id/ name,",
    "                      or a pseudo-terminal, in the speed it is set to",
    "  /dev/ttyUSB0@19200  the same at a standard baud rate",
};

inline constexpr LineKind<DeviceOptions> kDeviceKind{{}, kDeviceHelp, ParseDeviceName, nullptr, DeviceEndpoint};

}  // namespace tandem::platform
