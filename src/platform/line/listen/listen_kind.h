// Answering callers as a kind of line:
// listen:ADDR:PORT[,telnet][,CHARSET][,idle=SECONDS][,allow=NET[/BITS]]...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_kind.h"
#include "platform/line/line_name_parts.h"
#include "platform/line/listen/listen_line.h"

namespace tandem::platform {

// The bounds of a listen line's idle time.
inline constexpr unsigned kLeastIdleSeconds = 10;
inline constexpr unsigned kMostIdleSeconds = 86400;

struct ListenOptions {
  std::string host, port;     // the address listened on
  bool telnet = false;        // the line speaks telnet
  std::vector<Network> allow;  // its callers; empty: loopback only
  unsigned idleSeconds = 0;    // a caller who says nothing this long is hung up; 0: never
  std::optional<Charset> charset;  // the callers' set; none: code page 437, as GAB's
};

std::optional<ListenOptions> ParseListenName(std::string_view prefix, std::string_view rest, std::string& reason);
std::unique_ptr<LineEndpoint> ListenEndpoint(const ListenOptions& options, Environment& environment,
                                             std::string& reason);

inline constexpr std::string_view kListenPrefixes[] = {"listen:"};
inline constexpr std::string_view kListenHelp[] = {
    "  listen:ADDR:PORT[,telnet][,idle=SECONDS][,allow=NET/BITS]",
    "                      answering callers",
};

inline constexpr LineKind<ListenOptions> kListenKind{kListenPrefixes, kListenHelp, ParseListenName, nullptr,
                                                     ListenEndpoint};

}  // namespace tandem::platform
