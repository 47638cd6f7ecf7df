// An IRC channel as a kind of line: irc://NICK@HOST[:PORT]/CHANNEL[,KEY]
// (port 6667), or ircs:// the same over TLS (port 6697). A channel is
// written with its '#' or '&'; without one, '#' is meant. A host may be an
// IPv6 address in brackets.
//
// The line reads the server's password (TANDEM_IRC_PASSWORD, or the file
// named by TANDEM_IRC_PASSWORD_FILE), its pace (TANDEM_IRC_RATE) and the
// private CA of ircs:// lines (TANDEM_IRC_CA); the password and the pace
// are checked before joining.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/line/irc/irc_flood.h"
#include "platform/line/line_kind.h"

namespace tandem::platform {

struct IrcOptions {
  std::string nick, host, port, channel, key;
  bool tls = false;  // ircs://
};

inline constexpr std::string_view kIrcPasswordVariable = "TANDEM_IRC_PASSWORD";
inline constexpr std::string_view kIrcCaVariable = "TANDEM_IRC_CA";

// The pace of an IRC line: TANDEM_IRC_RATE ("BURST/MILLISECONDS"), else the
// default; nothing with the reason when the variable is malformed.
std::optional<FloodRate> IrcFloodRate(Environment& environment, std::string& reason);

std::optional<IrcOptions> ParseIrcName(std::string_view prefix, std::string_view rest, std::string& reason);
// The pace and the password can be had.
bool CheckIrcLine(const IrcOptions& options, Environment& environment, std::string& reason);
// The line with its password, its pace and, over TLS, its CA.
std::unique_ptr<LineEndpoint> IrcEndpoint(const IrcOptions& options, Environment& environment, std::string& reason);

inline constexpr std::string_view kIrcPrefixes[] = {"irc://", "ircs://"};
inline constexpr std::string_view kIrcHelp[] = {
    "  irc://NICK@HOST[:PORT]/CHANNEL[,KEY]   an IRC channel (ircs:// for TLS)",
};

inline constexpr LineKind<IrcOptions> kIrcKind{kIrcPrefixes, kIrcHelp, ParseIrcName, CheckIrcLine, IrcEndpoint};

}  // namespace tandem::platform
