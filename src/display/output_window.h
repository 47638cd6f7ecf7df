// The output window: the scrolling log of traffic inside the status screen's
// frame, a text area (columns 3-71, rows 4-18) and a tag column (73-76).
// It owns the ANSI emulator its lines are drawn through and the traffic log
// they are appended to; the link owns the one window.
#pragma once

#include <string_view>

#include "base/text.h"
#include "display/ansi.h"
#include "display/traffic_log.h"
#include "platform/terminal/console.h"

namespace tandem {

class OutputWindow {
 public:
  // Shows a line with its four-character tag; without a terminal, also as
  // one log line on the console. What goes out on the line is the link's to
  // send (before it shows the line). The log line on the console carries
  // `priority` where that is the journal.
  void ShowLine(const Text& text, std::string_view tag, platform::Priority priority = platform::Priority::kInfo);

  // The TANDEM_LOG file every line shown is appended to while it is open.
  TrafficLog& Log() { return log_; }

 private:
  AnsiEmulator ansi_;
  TrafficLog log_;
};

}  // namespace tandem
