#include "link/send_line.h"

#include "display/output_window.h"
#include "platform/line/fossil_calls.h"

namespace tandem {

namespace {

// The tag of a line that did not go out: the line was down (or went down on
// the way), so the driver dropped it.
constexpr std::string_view kDroppedTag = "Drop";

}  // namespace

bool SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag) {
  FossilSendString(comPort, line, sendDelay);
  const bool up = FossilLineUp(comPort);
  ShowLine(line, up ? tag : kDroppedTag);
  return up;
}

}  // namespace tandem
