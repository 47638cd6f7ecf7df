#include "platform/line/irc/irc_kind.h"

#include <algorithm>

#include "base/version.h"
#include "platform/line/irc/irc_line.h"
#include "platform/line/irc/irc_session.h"
#include "platform/line/line_name_parts.h"
#include "platform/system/secret_source.h"

namespace tandem::platform {
namespace {

constexpr std::string_view kTlsPrefix = "ircs://";

// What a channel name may not hold.
constexpr std::string_view kNotInAChannel = std::string_view(" ,\a\r\n\0", 6);
// Counts the leading '#' or '&' too.
constexpr std::size_t kLongestChannel = 50;

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; the port stays as it is when
// none is written.
bool IrcServer(std::string_view server, std::string_view& host, std::string_view& port) {
  std::size_t end = 0;
  if (!server.empty() && server.front() == '[') {
    // The colons inside the brackets belong to the address, so the port is looked for only after
    // ']'; the host keeps its brackets.
    end = server.find(']');
    if (end == std::string_view::npos) return false;
    ++end;
  } else {
    end = std::min(server.find(':'), server.size());
  }
  host = server.substr(0, end);
  std::string_view tail = server.substr(end);
  if (host.empty() || (!tail.empty() && tail.front() != ':')) return false;
  // A bare "HOST:" replaces the caller's default with an empty port.
  if (!tail.empty()) port = tail.substr(1);
  return true;
}

}  // namespace

std::optional<FloodRate> IrcFloodRate(Environment& environment, std::string& reason) {
  std::optional<std::string> set = environment.Get("TANDEM_IRC_RATE");
  if (!set) return kDefaultFloodRate;
  if (std::optional<FloodRate> rate = ParseFloodRate(*set)) return rate;
  reason = "TANDEM_IRC_RATE: expected <burst>/<milliseconds>, both at least 1";
  return std::nullopt;
}

std::optional<IrcOptions> ParseIrcName(std::string_view prefix, std::string_view rest, std::string& reason) {
  constexpr std::string_view kForm = "irc://<nick>@<host>[:<port>]/<channel>[,<key>]";
  IrcOptions line;
  line.tls = prefix == kTlsPrefix;
  std::size_t at = rest.find('@');
  std::size_t slash = rest.find('/');
  // Both are the first of their kind, so a later '@' or '/' stays in the channel part. A '@' found
  // only after the slash leaves no nick and is refused.
  if (at == std::string_view::npos || slash == std::string_view::npos || slash < at) {
    reason = "expected " + std::string(kForm);
    return std::nullopt;
  }
  line.nick = rest.substr(0, at);
  if (!IsIrcNick(line.nick)) {
    reason = "not an IRC nick: " + line.nick;
    return std::nullopt;
  }
  std::string_view server = rest.substr(at + 1, slash - at - 1);
  std::string_view host, port = line.tls ? "6697" : "6667";
  if (!IrcServer(server, host, port)) {
    reason = "expected " + std::string(kForm);
    return std::nullopt;
  }
  // Joined again so that a default port passes through the same parsing as a written one.
  if (!HostAndPort(std::string(host) + ":" + std::string(port), kForm, line.host, line.port, reason))
    return std::nullopt;
  std::string_view channel = rest.substr(slash + 1);
  std::size_t comma = channel.find(',');
  if (comma != std::string_view::npos) {
    line.key = channel.substr(comma + 1);
    channel = channel.substr(0, comma);
    // The split is at the first comma, so "a,b,c" gives the key "b,c", refused for its comma.
    if (line.key.empty() || line.key.find_first_of(kNotInAChannel) != std::string::npos) {
      reason = "invalid channel key";
      return std::nullopt;
    }
  }
  // "dev" becomes "#dev" and "&dev" stays; an empty name gets no '#' and fails the length check
  // below.
  if (!channel.empty() && channel.front() != '#' && channel.front() != '&') line.channel = "#";
  line.channel += channel;
  if (line.channel.size() < 2 || line.channel.size() > kLongestChannel ||
      line.channel.find_first_of(kNotInAChannel) != std::string::npos) {
    reason = "not an IRC channel: " + std::string(channel);
    return std::nullopt;
  }
  return line;
}

bool CheckIrcLine(const IrcOptions&, Environment& environment, std::string& reason) {
  if (!IrcFloodRate(environment, reason)) return false;
  // A password that cannot be had is a mistake to mend before joining GAB.
  ReadSecret(environment, kIrcPasswordVariable, reason);
  // The secret itself is not looked at: having no password is fine as long as no reason was given.
  return reason.empty();
}

std::unique_ptr<LineEndpoint> IrcEndpoint(const IrcOptions& line, Environment& environment, std::string& reason) {
  IrcSettings settings;
  settings.nick = line.nick;
  settings.channel = line.channel;
  settings.key = line.key;
  settings.realName = "Tandem " TANDEM_VERSION;
  std::optional<Secret> password = ReadSecret(environment, kIrcPasswordVariable, reason);
  if (!reason.empty()) return nullptr;
  if (password) settings.password = password->View();
  std::optional<FloodRate> rate = IrcFloodRate(environment, reason);
  if (!rate) return nullptr;
  std::optional<IrcTls> tls;
  if (line.tls) tls = IrcTls{environment.Get(std::string(kIrcCaVariable)).value_or("")};
  return std::make_unique<IrcLine>(line.host, line.port, std::move(settings), *rate, std::move(tls));
}

}  // namespace tandem::platform
