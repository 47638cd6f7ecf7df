#include "link/link_run.h"

#include "display/output_window.h"
#include "link/send_line.h"
#include "platform/terminal/console.h"

namespace tandem {

Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, std::uint8_t multitaskerKind,
              ServiceReport& report) {
  LineSender send = [&config, &values, &report](const Text& line, std::string_view tag) {
    const bool sent = SendLine(values.comPort, config.SendDelay, line, tag);
    report.Count(sent ? platform::Measure::kLinesOut : platform::Measure::kLinesDropped);
  };
  LineSender show = [](const Text& line, std::string_view tag) { ShowLine(line, tag); };
  ConsoleLine console = [](std::string_view line) { platform::TheConsole().WriteLine(line); };
  return {config, values, LinkView{config, values, std::move(send), std::move(show), std::move(console)},
          report, RelayState{}, multitaskerKind, false};
}

}  // namespace tandem
