#include "platform/line/telnet/telnet_kind.h"

#include "platform/line/telnet/telnet_line.h"

namespace tandem::platform {

std::optional<TelnetOptions> ParseTelnetName(std::string_view, std::string_view rest, std::string& reason) {
  TelnetOptions line;
  if (!HostAndPort(rest, "telnet:<host>:<port>", line.host, line.port, reason)) return std::nullopt;
  return line;
}

std::unique_ptr<LineEndpoint> TelnetEndpoint(const TelnetOptions& line, Environment&, std::string&) {
  return std::make_unique<TelnetLine>(line.host, line.port);
}

std::optional<Rfc2217Options> ParseRfc2217Name(std::string_view, std::string_view rest, std::string& reason) {
  Rfc2217Options line;
  std::size_t at = rest.find('@');
  std::string_view settings = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  if (!HostAndPort(rest.substr(0, at), "rfc2217:<host>:<port>[@<baud>[,<framing>]]", line.host, line.port, reason))
    return std::nullopt;
  if (at == std::string_view::npos) return line;
  std::vector<std::string_view> parts = CommaParts(settings);
  if (!LineSpeed(parts[0], line.speed, line.baud, reason)) return std::nullopt;
  if (parts.size() > 2) {
    reason = "unknown option " + std::string(parts[2]);
    return std::nullopt;
  }
  if (parts.size() == 2 && !(line.framing = ParseFraming(parts[1]))) {
    reason = "invalid framing " + std::string(parts[1]);
    return std::nullopt;
  }
  return line;
}

std::unique_ptr<LineEndpoint> Rfc2217Endpoint(const Rfc2217Options& line, Environment&, std::string&) {
  return std::make_unique<TelnetLine>(line.host, line.port, ComPortSettings{line.baud, line.framing});
}

}  // namespace tandem::platform
