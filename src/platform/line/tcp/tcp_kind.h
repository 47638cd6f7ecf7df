// A raw TCP connection as a kind of line: tcp:HOST:PORT[,CHARSET].
#pragma once

#include <string>
#include <string_view>

#include "platform/line/line_kind.h"
#include "platform/line/line_name_parts.h"

namespace tandem::platform {

struct TcpOptions {
  std::string host, port;
  std::optional<Charset> charset;  // none: code page 437, as GAB's
};

std::optional<TcpOptions> ParseTcpName(std::string_view prefix, std::string_view rest, std::string& reason);
std::unique_ptr<LineEndpoint> TcpEndpoint(const TcpOptions& options, Environment& environment, std::string& reason);

inline constexpr std::string_view kTcpPrefixes[] = {"tcp:"};
inline constexpr std::string_view kTcpHelp[] = {
    "  tcp:HOST:PORT       a raw TCP connection to a serial server or modem",
};

inline constexpr LineKind<TcpOptions> kTcpKind{kTcpPrefixes, kTcpHelp, ParseTcpName, nullptr, TcpEndpoint};

}  // namespace tandem::platform
