/*
 * Turns the text after "listen:" into options, and the options into a line that answers callers.
 * The first comma part must be an address and port; the others are matched one by one in whatever
 * order they come, and the first that does not fit ends the parse with its reason.
 */
#include "platform/line/listen/listen_kind.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "platform/line/line_name_parts.h"

namespace tandem::platform {
namespace {

// A numeric address of either family, IPv6 in brackets or not.
bool Address(std::string_view text, int& family, std::uint8_t* bytes) {
  // inet_pton needs a terminated string, hence the copy. `bytes` must have room for 16, of which
  // an IPv4 address fills the first four.
  std::string address(Unbracketed(text));
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
    family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    family = AF_INET6;
    return true;
  }
  return false;
}

}  // namespace

std::optional<ListenOptions> ParseListenName(std::string_view, std::string_view rest, std::string& reason) {
  ListenOptions line;
  std::vector<std::string_view> parts = CommaParts(rest);
  constexpr std::string_view kForm = "listen:<address>:<port>";
  if (!HostAndPort(parts[0], kForm, line.host, line.port, reason)) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  int family = 0;
  // Only the check matters here, the bytes are dropped. ListenLine::Open relies on it, as it takes
  // an address that is not IPv4 to be IPv6.
  if (!Address(line.host, family, bytes.data())) {
    reason = "not a numeric address: " + line.host;
    return std::nullopt;
  }
  constexpr std::string_view kAllow = "allow=";
  constexpr std::string_view kIdle = "idle=";
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == "telnet" && !line.telnet) {
      line.telnet = true;
      continue;
    }
    if (TakeCharset(part, line.charset)) continue;
    // Zero can stand for "not given yet" because idle=0 is below the least allowed. A second idle=
    // falls through and is refused as unknown.
    if (part.substr(0, kIdle.size()) == kIdle && line.idleSeconds == 0) {
      std::optional<unsigned> seconds = DecimalNumber(part.substr(kIdle.size()), 5);
      if (!seconds || *seconds < kLeastIdleSeconds || *seconds > kMostIdleSeconds) {
        reason = "invalid idle time " + std::string(part.substr(kIdle.size())) + " (" +
                 std::to_string(kLeastIdleSeconds) + "-" + std::to_string(kMostIdleSeconds) + " seconds)";
        return std::nullopt;
      }
      line.idleSeconds = *seconds;
      continue;
    }
    if (part.substr(0, kAllow.size()) != kAllow) {
      reason = "unknown option " + std::string(part);
      return std::nullopt;
    }
    std::string_view net = part.substr(kAllow.size());
    Network network;
    std::optional<unsigned> bits;
    std::size_t slash = net.find('/');
    if (!Address(net.substr(0, slash), network.family, network.bytes.data())) {
      reason = "invalid network " + std::string(net);
      return std::nullopt;
    }
    unsigned most = network.family == AF_INET ? 32 : 128;
    // Without a slash the network is one address, 32 or 128 bits. The upper bound matters to
    // InNetwork, which compares bits / 8 whole bytes of the caller's address.
    bits = slash == std::string_view::npos ? std::optional<unsigned>(most) : DecimalNumber(net.substr(slash + 1), 3);
    if (!bits || *bits > most) {
      reason = "invalid network " + std::string(net);
      return std::nullopt;
    }
    network.bits = *bits;
    line.allow.push_back(network);
  }
  return line;
}

// Listening starts only in Open, so a port already taken is reported there.
std::unique_ptr<LineEndpoint> ListenEndpoint(const ListenOptions& line, Environment&, std::string&) {
  return std::make_unique<ListenLine>(line.host, line.port, line.telnet, line.allow, line.idleSeconds);
}

}  // namespace tandem::platform
