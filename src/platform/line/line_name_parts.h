// Pieces of line names that several kinds share: numbers, parts between
// commas, HOST:PORT, a standard speed, a framing and the far side's
// character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "platform/line/charset/charset.h"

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

// A decimal number of at most `maxDigits` digits.
std::optional<unsigned> DecimalNumber(std::string_view text, std::size_t maxDigits);

// A host without the brackets of an IPv6 address.
std::string_view Unbracketed(std::string_view host);

// The parts between commas.
std::vector<std::string_view> CommaParts(std::string_view text);

// HOST:PORT (HOST may be an IPv6 address in brackets); `form` names the
// expected shape in the reason.
bool HostAndPort(std::string_view text, std::string_view form, std::string& host, std::string& port,
                 std::string& reason);

// HOST:PORT[,CHARSET], as HostAndPort reads HOST:PORT.
bool HostPortAndCharset(std::string_view text, std::string_view form, std::string& host, std::string& port,
                        std::optional<Charset>& charset, std::string& reason);

// The lines of help for the character set, after the kinds' own.
inline constexpr std::string_view kCharsetHelp[] = {
    "  ...,utf8 ,latin1    after a device, tcp:, telnet:, rfc2217: or listen: line:",
    "                      the far side's character set, converted to and from",
    "                      GAB's code page 437 (,cp437, the default)",
};

// Takes `part` as the far side's character set (utf8, latin1, cp437) when it
// names one and none was given before; false otherwise.
bool TakeCharset(std::string_view part, std::optional<Charset>& charset);

// BAUD as a standard speed, and its bits per second.
bool LineSpeed(std::string_view baud, std::optional<speed_t>& speed, unsigned& bitsPerSecond, std::string& reason);

// The speed of a standard rate in bits per second.
std::optional<speed_t> StandardSpeed(std::string_view baud);

// Reads a framing such as 8N1 or 7e2.
std::optional<Framing> ParseFraming(std::string_view text);

// A framing's name as written, 8N1 or 7E2, from its termios flags.
std::string FramingName(const Framing& framing);

}  // namespace tandem::platform
