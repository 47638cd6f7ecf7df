/*
 * Splits a device name at its commas into path, speed and options, and builds the SerialDevice
 * from them. An option is tried as flow control, then framing, then charset; one that none of them
 * takes refuses the whole name.
 */
#include "platform/line/serial/serial_kind.h"

#include <algorithm>

namespace tandem::platform {
namespace {

struct Flow {
  std::string_view word;
  FlowControl flow;
};
constexpr Flow kFlows[] = {{"rtscts", FlowControl::kRtsCts}, {"xonxoff", FlowControl::kXonXoff}};

}  // namespace

std::optional<DeviceOptions> ParseDeviceName(std::string_view, std::string_view name, std::string& reason) {
  DeviceOptions line;
  std::vector<std::string_view> parts = CommaParts(name);
  std::string_view path = parts[0];
  // The last '@' counts, so the path may hold others before it: /dev/a@b@9600 gives /dev/a@b.
  if (std::size_t at = path.rfind('@'); at != std::string_view::npos) {
    unsigned baud = 0;
    if (!LineSpeed(path.substr(at + 1), line.speed, baud, reason)) return std::nullopt;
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
    // A second flow word fails here and goes on to the tests below; it does not replace the first.
    // A second framing is treated likewise.
    if (flow != std::end(kFlows) && line.flow == FlowControl::kAsFound) {
      line.flow = flow->flow;
      continue;
    }
    if (std::optional<Framing> framing = ParseFraming(part); framing && !line.framing) {
      line.framing = framing;
      continue;
    }
    if (TakeCharset(part, line.charset)) continue;
    reason = "unknown option " + std::string(part);
    return std::nullopt;
  }
  return line;
}

std::unique_ptr<LineEndpoint> DeviceEndpoint(const DeviceOptions& line, Environment& environment, std::string&) {
  // The charset is not passed on: the device carries plain bytes.
  return std::make_unique<SerialDevice>(line.path, line.speed, line.framing, line.flow,
                                        environment.Get("TANDEM_LOCK_DIR").value_or(kLockDirectory));
}

}  // namespace tandem::platform
