#include "platform/line/line_name.h"

#include <algorithm>
#include <charconv>

namespace tandem::platform {
namespace {

constexpr std::string_view kTcpPrefix = "tcp:";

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

// A decimal number of at most `maxDigits` digits.
std::optional<unsigned> Number(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

std::optional<LineName> ParseTcp(LineName line, std::string_view rest, std::string& reason) {
  std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    reason = "expected tcp:<host>:<port>";
    return std::nullopt;
  }
  std::string_view host = rest.substr(0, colon);
  std::string_view port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::optional<unsigned> number = Number(port, 5);
  if (!number || *number == 0 || *number > 65535) {
    reason = "invalid TCP port";
    return std::nullopt;
  }
  if (host.empty()) {
    reason = "expected tcp:<host>:<port>";
    return std::nullopt;
  }
  line.kind = LineName::Kind::kTcp;
  line.host = host;
  line.port = port;
  return line;
}

}  // namespace

std::optional<speed_t> StandardSpeed(std::string_view baud) {
  std::optional<unsigned> number = Number(baud, 7);
  for (const Rate& rate : kStandardRates)
    if (number && rate.baud == *number) return rate.speed;
  return std::nullopt;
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
  if (name.substr(0, kTcpPrefix.size()) == kTcpPrefix) return ParseTcp(std::move(line), name.substr(kTcpPrefix.size()), reason);
  std::string_view path = name;
  if (std::size_t at = name.rfind('@'); at != std::string_view::npos) {
    line.speed = StandardSpeed(name.substr(at + 1));
    if (!line.speed) {
      reason = "invalid speed";
      return std::nullopt;
    }
    path = name.substr(0, at);
  }
  if (path.empty()) {
    reason = "no device named";
    return std::nullopt;
  }
  line.path = path;
  return line;
}

}  // namespace tandem::platform
