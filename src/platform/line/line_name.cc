#include "platform/line/line_name.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "platform/line/chat/chat_script.h"
#include "platform/line/irc/irc_session.h"
#include "platform/system/secret_source.h"

namespace tandem::platform {
namespace {

struct Rate {
  unsigned baud;
  speed_t speed;
};

// Rates the serial drivers know; B0 is not a rate but a hang-up.
constexpr Rate kStandardRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

struct DataBits {
  char digit;
  tcflag_t size;
};
constexpr DataBits kDataBits[] = {{'5', CS5}, {'6', CS6}, {'7', CS7}, {'8', CS8}};

struct Parity {
  char letter;
  tcflag_t flags;
  std::uint8_t code;  // as the COM-PORT-OPTION numbers it
};
constexpr Parity kParities[] = {
    {'N', 0, 1}, {'O', PARENB | PARODD, 2}, {'E', PARENB, 3}, {'M', PARENB | CMSPAR | PARODD, 4}, {'S', PARENB | CMSPAR, 5},
};

struct Flow {
  std::string_view word;
  FlowControl flow;
};
constexpr Flow kFlows[] = {{"rtscts", FlowControl::kRtsCts}, {"xonxoff", FlowControl::kXonXoff}};

// A decimal number of at most `maxDigits` digits.
std::optional<unsigned> Number(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The parts between commas.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// HOST:PORT into the line; `form` names the expected shape in the reason.
bool HostAndPort(LineName& line, std::string_view text, std::string_view form, std::string& reason) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    reason = "expected " + std::string(form);
    return false;
  }
  std::string_view host = Unbracketed(text.substr(0, colon));
  std::string_view port = text.substr(colon + 1);
  std::optional<unsigned> number = Number(port, 5);
  if (!number || *number == 0 || *number > 65535) {
    reason = "invalid TCP port";
    return false;
  }
  if (host.empty()) {
    reason = "expected " + std::string(form);
    return false;
  }
  line.host = host;
  line.port = port;
  return true;
}

// @BAUD into the line.
bool Speed(LineName& line, std::string_view baud, std::string& reason) {
  line.speed = StandardSpeed(baud);
  if (!line.speed) {
    reason = "invalid speed";
    return false;
  }
  line.baud = *Number(baud, 7);
  return true;
}

// A numeric address of either family, IPv6 in brackets or not.
bool Address(std::string_view text, int& family, std::uint8_t* bytes) {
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

std::optional<LineName> ParseConnection(LineName line, std::string_view rest, std::string& reason) {
  if (!HostAndPort(line, rest, line.kind == LineName::Kind::kTcp ? "tcp:<host>:<port>" : "telnet:<host>:<port>", reason))
    return std::nullopt;
  return line;
}

std::optional<LineName> ParseRfc2217(LineName line, std::string_view rest, std::string& reason) {
  std::size_t at = rest.find('@');
  std::string_view settings = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  if (!HostAndPort(line, rest.substr(0, at), "rfc2217:<host>:<port>[@<baud>[,<framing>]]", reason))
    return std::nullopt;
  if (at == std::string_view::npos) return line;
  std::vector<std::string_view> parts = Split(settings);
  if (!Speed(line, parts[0], reason)) return std::nullopt;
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

std::optional<LineName> ParseListen(LineName line, std::string_view rest, std::string& reason) {
  std::vector<std::string_view> parts = Split(rest);
  constexpr std::string_view kForm = "listen:<address>:<port>";
  if (!HostAndPort(line, parts[0], kForm, reason)) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  int family = 0;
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
    if (part.substr(0, kIdle.size()) == kIdle && line.idleSeconds == 0) {
      std::optional<unsigned> seconds = Number(part.substr(kIdle.size()), 5);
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
    bits = slash == std::string_view::npos ? std::optional<unsigned>(most) : Number(net.substr(slash + 1), 3);
    if (!bits || *bits > most) {
      reason = "invalid network " + std::string(net);
      return std::nullopt;
    }
    network.bits = *bits;
    line.allow.push_back(network);
  }
  return line;
}

std::optional<LineName> ParseDevice(LineName line, std::string_view name, std::string& reason) {
  std::vector<std::string_view> parts = Split(name);
  std::string_view path = parts[0];
  if (std::size_t at = path.rfind('@'); at != std::string_view::npos) {
    if (!Speed(line, path.substr(at + 1), reason)) return std::nullopt;
    path = path.substr(0, at);
  }
  if (path.empty()) {
    reason = "no device named";
    return std::nullopt;
  }
  line.path = path;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    auto flow = std::find_if(std::begin(kFlows), std::end(kFlows), [&](const Flow& f) { return f.word == part; });
    if (flow != std::end(kFlows) && line.flow == FlowControl::kAsFound) {
      line.flow = flow->flow;
      continue;
    }
    if (std::optional<Framing> framing = ParseFraming(part); framing && !line.framing) {
      line.framing = framing;
      continue;
    }
    reason = "unknown option " + std::string(part);
    return std::nullopt;
  }
  return line;
}

// What a channel name may not hold.
constexpr std::string_view kNotInAChannel = std::string_view(" ,\a\r\n\0", 6);
constexpr std::size_t kLongestChannel = 50;

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; the port stays as it is when
// none is written.
bool IrcServer(std::string_view server, std::string_view& host, std::string_view& port) {
  std::size_t end = 0;
  if (!server.empty() && server.front() == '[') {
    end = server.find(']');
    if (end == std::string_view::npos) return false;
    ++end;
  } else {
    end = std::min(server.find(':'), server.size());
  }
  host = server.substr(0, end);
  std::string_view tail = server.substr(end);
  if (host.empty() || (!tail.empty() && tail.front() != ':')) return false;
  if (!tail.empty()) port = tail.substr(1);
  return true;
}

std::optional<LineName> ParseIrc(LineName line, std::string_view rest, bool tls, std::string& reason) {
  constexpr std::string_view kForm = "irc://<nick>@<host>[:<port>]/<channel>[,<key>]";
  line.tls = tls;
  std::size_t at = rest.find('@');
  std::size_t slash = rest.find('/');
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
  std::string_view host, port = tls ? "6697" : "6667";
  if (!IrcServer(server, host, port)) {
    reason = "expected " + std::string(kForm);
    return std::nullopt;
  }
  if (!HostAndPort(line, std::string(host) + ":" + std::string(port), kForm, reason)) return std::nullopt;
  std::string_view channel = rest.substr(slash + 1);
  std::size_t comma = channel.find(',');
  if (comma != std::string_view::npos) {
    line.key = channel.substr(comma + 1);
    channel = channel.substr(0, comma);
    if (line.key.empty() || line.key.find_first_of(kNotInAChannel) != std::string::npos) {
      reason = "invalid channel key";
      return std::nullopt;
    }
  }
  if (!channel.empty() && channel.front() != '#' && channel.front() != '&') line.channel = "#";
  line.channel += channel;
  if (line.channel.size() < 2 || line.channel.size() > kLongestChannel ||
      line.channel.find_first_of(kNotInAChannel) != std::string::npos) {
    reason = "not an IRC channel: " + std::string(channel);
    return std::nullopt;
  }
  return line;
}

std::optional<LineName> ParsePlainIrc(LineName line, std::string_view rest, std::string& reason) {
  return ParseIrc(std::move(line), rest, false, reason);
}

std::optional<LineName> ParseTlsIrc(LineName line, std::string_view rest, std::string& reason) {
  return ParseIrc(std::move(line), rest, true, reason);
}

struct KindOfLine {
  std::string_view prefix;
  LineName::Kind kind;
  std::optional<LineName> (*parse)(LineName, std::string_view, std::string&);
};
constexpr KindOfLine kKinds[] = {
    {"tcp:", LineName::Kind::kTcp, ParseConnection},
    {"telnet:", LineName::Kind::kTelnet, ParseConnection},
    {"rfc2217:", LineName::Kind::kRfc2217, ParseRfc2217},
    {"listen:", LineName::Kind::kListen, ParseListen},
    {"irc://", LineName::Kind::kIrc, ParsePlainIrc},
    {"ircs://", LineName::Kind::kIrc, ParseTlsIrc},
};

// A name that starts with a word and a colon is of a kind, not a path.
bool LooksLikeAKind(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-'; });
}

}  // namespace

std::optional<speed_t> StandardSpeed(std::string_view baud) {
  std::optional<unsigned> number = Number(baud, 7);
  for (const Rate& rate : kStandardRates)
    if (number && rate.baud == *number) return rate.speed;
  return std::nullopt;
}

std::optional<Framing> ParseFraming(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  auto bits = std::find_if(std::begin(kDataBits), std::end(kDataBits), [&](const DataBits& d) { return d.digit == text[0]; });
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  auto parity = std::find_if(std::begin(kParities), std::end(kParities), [&](const Parity& p) { return p.letter == letter; });
  if (bits == std::end(kDataBits) || parity == std::end(kParities) || (text[2] != '1' && text[2] != '2'))
    return std::nullopt;
  Framing framing;
  framing.size = bits->size;
  framing.parity = parity->flags;
  framing.twoStopBits = text[2] == '2';
  framing.dataBits = static_cast<std::uint8_t>(text[0] - '0');
  framing.parityCode = parity->code;
  framing.stopCode = static_cast<std::uint8_t>(text[2] - '0');
  return framing;
}

bool InNetwork(const Network& network, int family, const std::uint8_t* address) {
  if (family != network.family) return false;
  unsigned whole = network.bits / 8, rest = network.bits % 8;
  if (!std::equal(address, address + whole, network.bytes.begin())) return false;
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (network.bytes[whole] & mask);
}

std::optional<std::string> LineNameOfPort(std::uint16_t port, Environment& environment, std::string& reason) {
  unsigned com = static_cast<std::uint16_t>(port + 1);
  std::string variable = "TANDEM_COM" + std::to_string(com);
  if (std::optional<std::string> name = environment.Get(variable)) {
    if (!name->empty()) return name;
    reason = variable + " is empty";
    return std::nullopt;
  }
  if (com == 0) {
    reason = "COM0: no line (" + variable + " is not set)";
    return std::nullopt;
  }
  return "/dev/ttyS" + std::to_string(port);
}

std::optional<LineName> ParseLineName(std::string_view name, std::string& reason) {
  LineName line;
  line.name = name;
  for (const KindOfLine& kind : kKinds) {
    if (name.substr(0, kind.prefix.size()) != kind.prefix) continue;
    line.kind = kind.kind;
    return kind.parse(std::move(line), name.substr(kind.prefix.size()), reason);
  }
  if (LooksLikeAKind(name)) {
    reason = "unknown kind of line " + std::string(name.substr(0, name.find(':') + 1));
    return std::nullopt;
  }
  return ParseDevice(std::move(line), name, reason);
}

std::optional<FloodRate> IrcFloodRate(Environment& environment, std::string& reason) {
  std::optional<std::string> set = environment.Get("TANDEM_IRC_RATE");
  if (!set) return kDefaultFloodRate;
  if (std::optional<FloodRate> rate = ParseFloodRate(*set)) return rate;
  reason = "TANDEM_IRC_RATE: expected <burst>/<milliseconds>, both at least 1";
  return std::nullopt;
}

bool LineNameOfPortIsWellFormed(std::uint16_t port, Environment& environment, std::string& reason) {
  unsigned com = static_cast<std::uint16_t>(port + 1);
  std::vector<ChatStep> steps;
  if (!ChatScriptOfPort(com, environment.Get("TANDEM_CHAT" + std::to_string(com)), steps, reason)) return false;
  std::optional<std::string> set = environment.Get("TANDEM_COM" + std::to_string(com));
  if (!set) return true;
  std::optional<std::string> name = LineNameOfPort(port, environment, reason);
  if (!name) return false;
  std::optional<LineName> line = ParseLineName(*name, reason);
  if (!line) {
    reason = *name + ": " + reason;
    return false;
  }
  if (line->kind != LineName::Kind::kIrc) return true;
  if (!IrcFloodRate(environment, reason)) return false;
  // A password that cannot be had is a mistake to mend before joining GAB.
  ReadSecret(environment, kIrcPasswordVariable, reason);
  return reason.empty();
}

}  // namespace tandem::platform
