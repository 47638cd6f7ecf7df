// The name of a serial line and what it stands for, read into data:
//   PATH[@BAUD][,FRAMING][,rtscts|,xonxoff]   a device (FRAMING as 8N1, 7E1)
//   tcp:HOST:PORT                             a raw TCP connection
//   telnet:HOST:PORT                          a telnet connection
//   rfc2217:HOST:PORT[@BAUD[,FRAMING]]        telnet with the COM-PORT-OPTION
//   listen:ADDR:PORT[,telnet][,idle=SECONDS][,allow=NET[/BITS]]...   answering callers
//   irc://NICK@HOST[:PORT]/CHANNEL[,KEY]      an IRC channel (port 6667)
//   ircs://NICK@HOST[:PORT]/CHANNEL[,KEY]     the same over TLS (port 6697)
// An IRC channel is written with its '#' or '&'; without one, '#' is meant.
// A host or address may be an IPv6 one in brackets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "platform/line/irc/irc_flood.h"
#include "platform/system/environment.h"

namespace tandem::platform {

// Data bits, parity and stop bits as termios flags.
struct Framing {
  tcflag_t size = CS8;
  tcflag_t parity = 0;  // PARENB, PARODD, CMSPAR as asked
  bool twoStopBits = false;
  // As the COM-PORT-OPTION numbers them.
  std::uint8_t dataBits = 8;
  std::uint8_t parityCode = 1;  // 1 none, 2 odd, 3 even, 4 mark, 5 space
  std::uint8_t stopCode = 1;    // 1 one, 2 two
  bool operator==(const Framing&) const = default;
};

enum class FlowControl { kAsFound, kRtsCts, kXonXoff };

// An address and how many of its leading bits a caller must share with it.
struct Network {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};
  unsigned bits = 0;
  bool operator==(const Network&) const = default;
};

// The bounds of a listen line's idle time.
inline constexpr unsigned kLeastIdleSeconds = 10;
inline constexpr unsigned kMostIdleSeconds = 86400;

struct LineName {
  enum class Kind { kDevice, kTcp, kTelnet, kRfc2217, kListen, kIrc };
  Kind kind = Kind::kDevice;
  std::string name;                    // as the sysop wrote it
  std::string path;                    // a device
  std::optional<speed_t> speed;        // a device or rfc2217 with @<baud>
  unsigned baud = 0;                   // the same in bits per second
  std::optional<Framing> framing;      // a device or rfc2217
  FlowControl flow = FlowControl::kAsFound;  // a device
  std::string host, port;              // a connection, or the address listened on
  bool telnet = false;                 // a listen line that speaks telnet
  std::vector<Network> allow;          // a listen line's callers; empty: loopback only
  unsigned idleSeconds = 0;            // a listen line's caller who says nothing this long is hung up; 0: never
  std::string nick, channel, key;      // an IRC line
  bool tls = false;                    // an IRC line over TLS
};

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
// script (TANDEM_CHAT<n>), when set, must be readable and well formed too;
// for an IRC line, so must the rate and the password.
bool LineNameOfPortIsWellFormed(std::uint16_t port, Environment& environment, std::string& reason);

// The IRC server's password (TANDEM_IRC_PASSWORD, or the file named by
// TANDEM_IRC_PASSWORD_FILE), and the private CA of ircs:// lines.
inline constexpr std::string_view kIrcPasswordVariable = "TANDEM_IRC_PASSWORD";
inline constexpr std::string_view kIrcCaVariable = "TANDEM_IRC_CA";

// The pace of an IRC line: TANDEM_IRC_RATE ("BURST/MILLISECONDS"), else the
// default; nothing with the reason when the variable is malformed.
std::optional<FloodRate> IrcFloodRate(Environment& environment, std::string& reason);

// The speed of a standard rate in bits per second.
std::optional<speed_t> StandardSpeed(std::string_view baud);

// Reads a framing such as 8N1 or 7e2.
std::optional<Framing> ParseFraming(std::string_view text);

// Whether `address` (4 or 16 bytes of family `family`) lies in `network`.
bool InNetwork(const Network& network, int family, const std::uint8_t* address);

}  // namespace tandem::platform
