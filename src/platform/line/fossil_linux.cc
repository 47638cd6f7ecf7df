#include "platform/line/fossil_linux.h"

#include "platform/line/chat/chat_line.h"
#include "platform/line/irc/irc_line.h"
#include "platform/line/line_name.h"
#include "platform/line/line_trace.h"
#include "platform/line/listen/listen_line.h"
#include "platform/line/serial/serial_device.h"
#include "base/version.h"
#include "platform/line/tcp/tcp_line.h"
#include "platform/line/telnet/telnet_line.h"
#include "platform/system/environment.h"
#include "platform/system/secret_source.h"

namespace tandem::platform {
namespace {

// An IRC line with its password and, over TLS, its CA; nothing with the
// reason when the password cannot be had.
std::unique_ptr<LineEndpoint> IrcEndpointOf(const LineName& line, std::string& reason) {
  IrcSettings settings;
  settings.nick = line.nick;
  settings.channel = line.channel;
  settings.key = line.key;
  settings.realName = "Tandem " TANDEM_VERSION;
  std::optional<Secret> password = ReadSecret(TheEnvironment(), kIrcPasswordVariable, reason);
  if (!reason.empty()) return nullptr;
  if (password) settings.password = password->View();
  std::optional<FloodRate> rate = IrcFloodRate(TheEnvironment(), reason);
  if (!rate) return nullptr;
  std::optional<IrcTls> tls;
  if (line.tls) tls = IrcTls{TheEnvironment().Get(std::string(kIrcCaVariable)).value_or("")};
  return std::make_unique<IrcLine>(line.host, line.port, std::move(settings), *rate, std::move(tls));
}

// The endpoint of a line; nothing with the reason when it cannot be made.
std::unique_ptr<LineEndpoint> EndpointOf(const LineName& line, std::string& reason) {
  switch (line.kind) {
    case LineName::Kind::kDevice:
      return std::make_unique<SerialDevice>(line.path, line.speed, line.framing, line.flow,
                                            TheEnvironment().Get("TANDEM_LOCK_DIR").value_or(kLockDirectory));
    case LineName::Kind::kTcp:
      return std::make_unique<TcpLine>(line.host, line.port);
    case LineName::Kind::kTelnet:
      return std::make_unique<TelnetLine>(line.host, line.port);
    case LineName::Kind::kRfc2217:
      return std::make_unique<TelnetLine>(line.host, line.port, ComPortSettings{line.baud, line.framing});
    case LineName::Kind::kListen:
      return std::make_unique<ListenLine>(line.host, line.port, line.telnet, line.allow, line.idleSeconds);
    case LineName::Kind::kIrc:
      return IrcEndpointOf(line, reason);
  }
  return nullptr;
}

}  // namespace

std::uint16_t LinuxFossilDriver::Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) {
  if (function == kFossilInitialise) return Initialise(port);
  ModemLine* line = LineOf(port);
  if (line == nullptr) return 0;
  switch (function) {
    case kFossilStatus:
      return line->CharReady() ? kStatusDataReady : 0;
    case kFossilReceive:
      return line->Receive();
    case kFossilTransmit:
      line->Send(character);
      return line->Buffered() ? kStatusDataReady : 0;
    default:
      // Functions the link never calls are not emulated.
      return 0;
  }
}

LineChange LinuxFossilDriver::TakeLineChange() {
  for (auto& [port, line] : lines_)
    if (LineChange change = line->TakeChange(); change != LineChange::kNone) return change;
  return LineChange::kNone;
}

bool LinuxFossilDriver::TakeShownLine(std::string& line) {
  for (auto& [port, modem] : lines_)
    if (modem->TakeShownLine(line)) return true;
  return false;
}

void LinuxFossilDriver::HoldTransmit() {
  for (auto& [port, line] : lines_) line->Hold();
}

void LinuxFossilDriver::ReleaseTransmit() {
  for (auto& [port, line] : lines_) line->Release();
}

bool LinuxFossilDriver::TransmitHeld(std::uint16_t port, std::string_view bytes) {
  // One look-up of the line for the whole string; a port without a line
  // drops the characters, as a transmit does.
  ModemLine* line = LineOf(port);
  if (line != nullptr) line->Send(bytes);
  return true;
}

bool LinuxFossilDriver::LineUp(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  return line != nullptr && line->Up();
}

LineState LinuxFossilDriver::StateOf(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  if (line == nullptr) return {.kind = LineState::Kind::kDown};
  return line->State();
}

bool LinuxFossilDriver::TakeNotice(LineNotice& notice) {
  for (auto& [port, line] : lines_)
    if (line->TakeNotice(notice)) return true;
  return false;
}

bool LinuxFossilDriver::InputWaiting(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  return line != nullptr && line->CharReady();
}

int LinuxFossilDriver::InputDescriptor() const {
  for (const auto& [port, line] : lines_)
    if (line->Descriptor() >= 0) return line->Descriptor();
  return -1;
}

std::uint32_t LinuxFossilDriver::ReopenAttempts(std::uint16_t port) const {
  auto found = lines_.find(port);
  return found == lines_.end() ? 0 : found->second->ReopenAttempts();
}

std::uint16_t LinuxFossilDriver::Initialise(std::uint16_t port) {
  if (LineOf(port) != nullptr) return kFossilSignature;
  StartLineTrace(TheEnvironment());
  std::string reason;
  std::optional<std::string> name = LineNameOfPort(port, TheEnvironment(), reason);
  if (!name) {
    failureReason_ = reason;
    return 0;
  }
  std::optional<LineName> parsed = ParseLineName(*name, reason);
  if (!parsed) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  std::unique_ptr<LineEndpoint> endpoint = EndpointOf(*parsed, reason);
  if (!endpoint) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  unsigned com = static_cast<std::uint16_t>(port + 1);
  std::vector<ChatStep> steps;
  if (!ChatScriptOfPort(com, TheEnvironment().Get("TANDEM_CHAT" + std::to_string(com)), steps, reason)) {
    failureReason_ = reason;
    return 0;
  }
  if (!steps.empty()) endpoint = std::make_unique<ChatLine>(std::move(endpoint), std::move(steps));
  auto line = std::make_unique<ModemLine>(std::move(endpoint));
  if (!line->Open(reason)) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  lines_[port] = std::move(line);
  return kFossilSignature;
}

ModemLine* LinuxFossilDriver::LineOf(std::uint16_t port) {
  auto found = lines_.find(port);
  return found == lines_.end() ? nullptr : found->second.get();
}

}  // namespace tandem::platform
