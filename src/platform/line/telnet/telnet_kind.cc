/*
 * Parses the names of the two telnet kinds and builds a TelnetLine from the result. The rfc2217
 * form also carries a speed and framing, which travel to the line as ComPortSettings; the charset
 * stays in the options.
 */
#include "platform/line/telnet/telnet_kind.h"

#include "platform/line/telnet/telnet_line.h"

namespace tandem::platform {

std::optional<TelnetOptions> ParseTelnetName(std::string_view, std::string_view rest, std::string& reason) {
  TelnetOptions line;
  if (!HostPortAndCharset(rest, "telnet:<host>:<port>", line.host, line.port, line.charset, reason)) return std::nullopt;
  return line;
}

std::unique_ptr<LineEndpoint> TelnetEndpoint(const TelnetOptions& line, Environment&, std::string&) {
  return std::make_unique<TelnetLine>(line.host, line.port);
}

std::optional<Rfc2217Options> ParseRfc2217Name(std::string_view, std::string_view rest, std::string& reason) {
  Rfc2217Options line;
  std::vector<std::string_view> parts = CommaParts(rest);
  // Without an '@', find gives npos and substr(0, npos) is the whole part, so the speed is simply
  // absent.
  std::size_t at = parts[0].find('@');
  if (!HostAndPort(parts[0].substr(0, at), "rfc2217:<host>:<port>[@<baud>[,<framing>]]", line.host, line.port,
                   reason))
    return std::nullopt;
  if (at != std::string_view::npos && !LineSpeed(parts[0].substr(at + 1), line.speed, line.baud, reason))
    return std::nullopt;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // The charset is tried first: a part accepted as one is never read as a framing, even right
    // after the speed.
    if (TakeCharset(parts[i], line.charset)) continue;
    // The framing comes right after the speed.
    if (i == 1 && line.speed) {
      if (!(line.framing = ParseFraming(parts[i]))) {
        reason = "invalid framing " + std::string(parts[i]);
        return std::nullopt;
      }
      continue;
    }
    reason = "unknown option " + std::string(parts[i]);
    return std::nullopt;
  }
  return line;
}

std::unique_ptr<LineEndpoint> Rfc2217Endpoint(const Rfc2217Options& line, Environment&, std::string&) {
  // Without a speed, baud is 0 and the session sends no speed command.
  return std::make_unique<TelnetLine>(line.host, line.port, ComPortSettings{line.baud, line.framing});
}

}  // namespace tandem::platform
