// Telnet as two kinds of line: telnet:HOST:PORT[,CHARSET], and
// rfc2217:HOST:PORT[@BAUD[,FRAMING]][,CHARSET], telnet with the
// COM-PORT-OPTION.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_kind.h"
#include "platform/line/line_name_parts.h"

namespace tandem::platform {

// What a telnet: name holds once parsed. TelnetEndpoint hands on host and port only, so the
// charset has to be read from here.
struct TelnetOptions {
  std::string host, port;
  std::optional<Charset> charset;  // none: code page 437, as GAB's
};

// What an rfc2217: name holds once parsed; the speed, the framing and the charset may each be
// missing.
struct Rfc2217Options {
  std::string host, port;
  // Also decides whether a framing may follow: ParseRfc2217Name takes one only when this is set.
  std::optional<speed_t> speed;  // with @<baud>
  // 0 means that the far port's speed is left alone.
  unsigned baud = 0;             // the same in bits per second
  // When empty, no data size, parity or stop size is sent.
  std::optional<Framing> framing;
  std::optional<Charset> charset;
};

std::optional<TelnetOptions> ParseTelnetName(std::string_view prefix, std::string_view rest, std::string& reason);
std::unique_ptr<LineEndpoint> TelnetEndpoint(const TelnetOptions& options, Environment& environment,
                                             std::string& reason);
// Gives nullopt, with `reason` set for a bad framing or an unknown option; the prefix is not
// looked at.
std::optional<Rfc2217Options> ParseRfc2217Name(std::string_view prefix, std::string_view rest, std::string& reason);
std::unique_ptr<LineEndpoint> Rfc2217Endpoint(const Rfc2217Options& options, Environment& environment,
                                              std::string& reason);

inline constexpr std::string_view kTelnetPrefixes[] = {"telnet:"};
inline constexpr std::string_view kTelnetHelp[] = {
    "  telnet:HOST:PORT    a telnet connection",
};
inline constexpr LineKind<TelnetOptions> kTelnetKind{kTelnetPrefixes, kTelnetHelp, ParseTelnetName, nullptr,
                                                     TelnetEndpoint};

inline constexpr std::string_view kRfc2217Prefixes[] = {"rfc2217:"};
inline constexpr std::string_view kRfc2217Help[] = {
    "  rfc2217:HOST:PORT[@BAUD]   telnet to a serial server, setting its port",
};
// The parser and the endpoint maker share Rfc2217Options, so a new field has to be filled in the
// one and used in the other.
inline constexpr LineKind<Rfc2217Options> kRfc2217Kind{kRfc2217Prefixes, kRfc2217Help, ParseRfc2217Name, nullptr,
                                                       Rfc2217Endpoint};

}  // namespace tandem::platform
