#include "link/link_run.h"

#include "display/output_window.h"
#include "link/send_line.h"
#include "platform/terminal/console.h"

namespace tandem {

Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, std::uint8_t multitaskerKind) {
  LineSender send = [&config, &values](const Text& line, std::string_view tag) {
    SendLine(values.comPort, config.SendDelay, line, tag);
  };
  LineSender show = [](const Text& line, std::string_view tag) { ShowLine(line, tag); };
  ConsoleLine console = [](std::string_view line) { platform::TheConsole().WriteLine(line); };
  return {config, values, LinkView{config, values, std::move(send), std::move(show), std::move(console)},
          RelayState{}, multitaskerKind, false};
}

}  // namespace tandem
