// What goes out on the line is the link's decision: a line it composed, or
// direct text, is sent first and then shown in the output window. A line
// goes out whole or not at all: nothing is sent into a line that is down,
// and a line that goes down on the way takes no more of it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "base/text.h"
#include "display/output_window.h"
#include "platform/line/fossil_driver.h"

namespace tandem {

// Sends the line to COM port `comPort` with `sendDelay` milliseconds after
// each character while the line is up; true when the line was up from the
// first character to the last, so all of it went out.
bool SendWhole(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line);

// The lines sent, shown in the output window, and those whose fate the line
// has not told yet, kept until it does.
class SentLines {
 public:
  explicit SentLines(OutputWindow& window) : window_(window) {}

  // Shows a line that went out whole under its tag; on a line whose far
  // side tells what became of each line (an IRC channel), only once it is
  // told: see ShowDeliveries.
  void ShowSent(std::uint8_t comPort, const Text& line, std::string_view tag);

  // Sends the line with SendWhole, then shows it with ShowSent, or under
  // "Drop" when it did not go out whole; nothing is drawn until the last
  // character has gone out. True when the line went out, false when it was
  // dropped.
  bool SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag);

  // Shows the lines sent whose fate the line has told since: under their
  // tag once passed on, under "Rfsd" with the far side's words when
  // refused, under "Drop" when lost with a connection before the far side
  // said. With `atTheEnd` (the link ends), the lines still untold are shown
  // under their tag as handed over: the line sends what it holds as it
  // closes.
  void ShowDeliveries(bool atTheEnd = false);

 private:
  // A line sent whose fate the line has not told yet, with its tag.
  struct Awaited {
    Text line;
    std::string tag;
  };
  void ShowDelivery(const Awaited& sent, const platform::LineDelivery& delivery);

  OutputWindow& window_;
  std::deque<Awaited> awaited_;
};

}  // namespace tandem
