#include "link/send_line.h"

#include "display/output_window.h"
#include "platform/line/fossil_calls.h"

namespace tandem {

namespace {

// The tag of a line that did not go out: the line was down (or went down on
// the way), so the driver dropped it.
constexpr std::string_view kDroppedTag = "Drop";

}  // namespace

bool SendWhole(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line) {
  // A line that is down gets nothing, so a line that comes back meanwhile
  // never receives the tail of a sentence.
  if (!FossilLineUp(comPort)) return false;
  FossilSendString(comPort, line, sendDelay);
  return FossilLineUp(comPort);
}

void SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag) {
  ShowLine(line, SendWhole(comPort, sendDelay, line) ? tag : kDroppedTag);
}

}  // namespace tandem
