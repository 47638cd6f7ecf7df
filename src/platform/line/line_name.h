// The name of a line and what it stands for, read into the options of its
// kind: the table of the kinds is line_kinds.h, and each kind's entry gives
// the form of its names (a device's path, tcp:HOST:PORT, irc://..., ...).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_endpoint.h"
#include "platform/line/line_kinds.h"
#include "platform/system/environment.h"

namespace tandem::platform {

// The line of FOSSIL port `port` (COM port+1): TANDEM_COM<port+1>, else the
// device /dev/ttyS<port>. Port FFFFh (COM0) has a line only when TANDEM_COM0
// is set; without one, gives nothing and says why in `reason`.
std::optional<std::string> LineNameOfPort(std::uint16_t port, Environment& environment, std::string& reason);

// Reads a line name; when it names no line that can be had, gives nothing and
// says why in `reason` ("invalid speed", ...).
std::optional<LineName> ParseLineName(std::string_view name, std::string& reason);

// Whether the port's line is named so that it could be had: a port without
// a variable (its /dev/ttyS device, or COM0's missing line) counts as well
// named, since only opening can tell. Otherwise gives false with "NAME:
// reason" (or the variable's own complaint) in `reason`. The port's connect
// script (TANDEM_CHAT<n>), when set, must be readable and well formed too,
// and so must what the line's kind reads besides its name.
bool LineNameOfPortIsWellFormed(std::uint16_t port, Environment& environment, std::string& reason);

// The endpoint of a line, made by its kind; nothing with the reason. A
// kind whose options have a `charset` is made to speak it
// (charset/charset_line.h).
std::unique_ptr<LineEndpoint> EndpointOfLine(const LineName& line, Environment& environment, std::string& reason);

// The kinds' lines of help, in the table's order, and the character set's.
std::vector<std::string_view> LineKindsHelp();

}  // namespace tandem::platform
