/*
 * Carries FOSSIL calls to modem lines kept in a map by port, which only a successful initialise
 * adds to. Initialise builds a line in stages from the environment, and a stage that fails leaves
 * its reason for FailureReason and no line behind. Later calls look their port up, and a port
 * without a line gets a neutral answer such as 0, false or down. Queries that name no port go
 * through the lines in rising port order.
 */
#include "platform/line/fossil_linux.h"

#include "platform/line/chat/chat_line.h"
#include "platform/line/line_name.h"
#include "platform/line/line_trace.h"
#include "platform/line/liveness.h"
#include "platform/system/environment.h"

namespace tandem::platform {

std::uint16_t LinuxFossilDriver::Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) {
  // Comes before the look-up because a port has no line until this has succeeded.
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
  // The first line with a change ends the search; a change on a higher port stays with its line
  // for a later call.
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
  // True even without a line: the characters count as taken, so the caller has no reason to send
  // them again one by one.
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

std::optional<std::uint64_t> LinuxFossilDriver::NextTryAt(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  return line != nullptr ? line->NextTryAt() : std::nullopt;
}

bool LinuxFossilDriver::TakeLineNotice(std::string& notice) {
  for (auto& [port, line] : lines_)
    if (line->TakeNotice(notice)) return true;
  return false;
}

int LinuxFossilDriver::LineWorkDueInMs() {
  int soonest = -1;
  // A negative due means no work and is passed over. Dues of -1, 400 and 150 give 150, and a due
  // of 0 wins as work to do at once.
  for (auto& [port, line] : lines_)
    if (int due = line->WorkDueInMs(); due >= 0 && (soonest < 0 || due < soonest)) soonest = due;
  return soonest;
}

bool LinuxFossilDriver::InputWaiting(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  return line != nullptr && line->CharReady();
}

int LinuxFossilDriver::InputDescriptor() const {
  for (const auto& [port, line] : lines_)
    if (line->WakeDescriptor() >= 0) return line->WakeDescriptor();
  return -1;
}

bool LinuxFossilDriver::ConfirmsDelivery(std::uint16_t port) {
  ModemLine* line = LineOf(port);
  return line != nullptr && line->ConfirmsDelivery();
}

bool LinuxFossilDriver::TakeDelivery(LineDelivery& delivery) {
  for (auto& [port, line] : lines_)
    if (line->TakeDelivery(delivery)) return true;
  return false;
}

std::uint32_t LinuxFossilDriver::ReopenAttempts(std::uint16_t port) const {
  auto found = lines_.find(port);
  return found == lines_.end() ? 0 : found->second->ReopenAttempts();
}

std::uint16_t LinuxFossilDriver::Initialise(std::uint16_t port) {
  // Initialising an open port again keeps its line as it is and does not read the environment
  // anew.
  if (LineOf(port) != nullptr) return kFossilSignature;
  StartLineTrace(TheEnvironment());
  std::string reason;
  std::optional<std::string> name = LineNameOfPort(port, TheEnvironment(), reason);
  if (!name) {
    // There is no line name to put in front yet, so the reason has to stand alone.
    failureReason_ = reason;
    return 0;
  }
  std::optional<LineName> parsed = ParseLineName(*name, reason);
  if (!parsed) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  std::unique_ptr<LineEndpoint> endpoint = EndpointOfLine(*parsed, TheEnvironment(), reason);
  if (!endpoint) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  std::optional<Liveness> liveness = LivenessOf(TheEnvironment(), reason);
  std::optional<RetryDelays> delays = RetryDelaysOf(TheEnvironment(), reason);
  if (!liveness || !delays) {
    failureReason_ = reason;
    return 0;
  }
  // Set on the endpoint itself, before a connect script may wrap it and the pointer is moved away.
  endpoint->KeepWatch(*liveness);
  // The cast makes port FFFFh COM0: 65535 + 1 is 65536, which narrows to 0. Port 0 gives 1, so its
  // script is named by TANDEM_CHAT1.
  unsigned com = static_cast<std::uint16_t>(port + 1);
  std::vector<ChatStep> steps;
  if (!ChatScriptOfPort(com, TheEnvironment().Get("TANDEM_CHAT" + std::to_string(com)), steps, reason)) {
    failureReason_ = reason;
    return 0;
  }
  if (!steps.empty()) endpoint = std::make_unique<ChatLine>(std::move(endpoint), std::move(steps));
  auto line = std::make_unique<ModemLine>(std::move(endpoint), *delays);
  // Opened before it is stored, so a line that fails is destroyed on return and the next
  // initialise starts afresh.
  if (!line->Open(reason)) {
    failureReason_ = *name + ": " + reason;
    return 0;
  }
  lines_[port] = std::move(line);
  return kFossilSignature;
}

// The map keeps ownership; callers borrow the pointer for one call and must check it for null.
ModemLine* LinuxFossilDriver::LineOf(std::uint16_t port) {
  auto found = lines_.find(port);
  return found == lines_.end() ? nullptr : found->second.get();
}

}  // namespace tandem::platform
