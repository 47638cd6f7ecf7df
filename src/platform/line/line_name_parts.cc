/*
 * Cuts line names into parts and turns those parts into numbers, termios flags and character sets.
 * HostPortAndCharset splits with CommaParts, gives the first part to HostAndPort and the others to
 * TakeCharset, while LineSpeed rests on StandardSpeed and both on DecimalNumber. ParseFraming and
 * FramingName go opposite ways through the same two tables. Failure comes back as an empty
 * optional or as false, and where a reason is passed it is set before the return. Parts returned
 * as views point into the caller's text, which must outlive them.
 */
#include "platform/line/line_name_parts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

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
// CMSPAR turns odd into mark and even into space, so the five flag sets all differ and FramingName
// can find a letter from the flags alone.
constexpr Parity kParities[] = {
    {'N', 0, 1}, {'O', PARENB | PARODD, 2}, {'E', PARENB, 3}, {'M', PARENB | CMSPAR | PARODD, 4}, {'S', PARENB | CMSPAR, 5},
};

}  // namespace

// Signs and spaces fail the digit test, while leading zeros pass. The result of from_chars is not
// looked at, so maxDigits must keep the value within unsigned: the 5 and 7 passed here do, 9999999
// being the largest.
std::optional<unsigned> DecimalNumber(std::string_view text, std::size_t maxDigits) {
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

std::vector<std::string_view> CommaParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t comma = text.find(',');
    // Without a comma, substr(0, npos) takes all that is left, so there is at least one part, and
    // "a," gives "a" and an empty one.
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

bool HostAndPort(std::string_view text, std::string_view form, std::string& host, std::string& port,
                 std::string& reason) {
  // The last colon divides, so the colons inside "[::1]:23" stay with the host.
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    reason = "expected " + std::string(form);
    return false;
  }
  std::string_view name = Unbracketed(text.substr(0, colon));
  std::string_view number = text.substr(colon + 1);
  std::optional<unsigned> value = DecimalNumber(number, 5);
  if (!value || *value == 0 || *value > 65535) {
    reason = "invalid TCP port";
    return false;
  }
  if (name.empty()) {
    reason = "expected " + std::string(form);
    return false;
  }
  // Written only once both pieces have passed, so a failed call leaves host and port as they were.
  host = name;
  port = number;
  return true;
}

bool HostPortAndCharset(std::string_view text, std::string_view form, std::string& host, std::string& port,
                        std::optional<Charset>& charset, std::string& reason) {
  std::vector<std::string_view> parts = CommaParts(text);
  if (!HostAndPort(parts[0], form, host, port, reason)) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (TakeCharset(parts[i], charset)) continue;
    reason = "unknown option " + std::string(parts[i]);
    return false;
  }
  return true;
}

bool TakeCharset(std::string_view part, std::optional<Charset>& charset) {
  if (charset) return false;
  charset = CharsetNamed(part);
  return charset.has_value();
}

bool LineSpeed(std::string_view baud, std::optional<speed_t>& speed, unsigned& bitsPerSecond, std::string& reason) {
  speed = StandardSpeed(baud);
  if (!speed) {
    reason = "invalid speed";
    return false;
  }
  // Cannot be empty: StandardSpeed has just read the same text with the same limit of 7 digits.
  bitsPerSecond = *DecimalNumber(baud, 7);
  return true;
}

std::optional<speed_t> StandardSpeed(std::string_view baud) {
  std::optional<unsigned> number = DecimalNumber(baud, 7);
  for (const Rate& rate : kStandardRates)
    if (number && rate.baud == *number) return rate.speed;
  return std::nullopt;
}

std::optional<Framing> ParseFraming(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  auto bits = std::find_if(std::begin(kDataBits), std::end(kDataBits), [&](const DataBits& d) { return d.digit == text[0]; });
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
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

// Flags that match no entry exactly give '?' in their place; the three numeric codes are not read.
std::string FramingName(const Framing& framing) {
  std::string name;
  auto bits = std::find_if(std::begin(kDataBits), std::end(kDataBits), [&](const DataBits& d) { return d.size == framing.size; });
  auto parity = std::find_if(std::begin(kParities), std::end(kParities), [&](const Parity& p) { return p.flags == framing.parity; });
  name += bits != std::end(kDataBits) ? bits->digit : '?';
  name += parity != std::end(kParities) ? parity->letter : '?';
  name += framing.twoStopBits ? '2' : '1';
  return name;
}

}  // namespace tandem::platform
