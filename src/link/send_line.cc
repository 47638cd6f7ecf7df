#include "link/send_line.h"

#include "display/output_window.h"
#include "platform/line/fossil_calls.h"

namespace tandem {

void SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag) {
  FossilSendString(comPort, line, sendDelay);
  ShowLine(line, tag);
}

}  // namespace tandem
