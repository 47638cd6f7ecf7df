/*
 * Turns the text after tcp: into a host, a port and an optional charset; the endpoint gets the
 * first two and is not yet connected when it is handed over.
 */
#include "platform/line/tcp/tcp_kind.h"

#include "platform/line/line_name_parts.h"
#include "platform/line/tcp/tcp_line.h"

namespace tandem::platform {

std::optional<TcpOptions> ParseTcpName(std::string_view, std::string_view rest, std::string& reason) {
  TcpOptions line;
  if (!HostPortAndCharset(rest, "tcp:<host>:<port>", line.host, line.port, line.charset, reason)) return std::nullopt;
  return line;
}

std::unique_ptr<LineEndpoint> TcpEndpoint(const TcpOptions& line, Environment&, std::string&) {
  return std::make_unique<TcpLine>(line.host, line.port);
}

}  // namespace tandem::platform
