#include "link/link_run.h"

#include "display/output_window.h"
#include "link/send_line.h"

namespace tandem {

Link MakeLink(LinkConfigRecord& config, RunTimeValues& values) {
  LineSender send = [&config, &values](const Text& line, std::string_view tag) {
    SendLine(values.comPort, config.SendDelay, line, tag);
  };
  LineSender show = [](const Text& line, std::string_view tag) { ShowLine(line, tag); };
  return {config, values, LinkView{config, values, std::move(send), std::move(show)}};
}

}  // namespace tandem
