#include "link/link_run.h"

#include "display/output_window.h"

namespace tandem {

Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, HoldBound hold) {
  auto delivery = std::make_unique<LineDelivery>(config, values, hold);
  LineSender send = [to = delivery.get()](const Text& line, std::string_view tag) { to->Send(line, tag); };
  LineSender show = [](const Text& line, std::string_view tag) { ShowLine(line, tag); };
  return {config, values, std::move(delivery), LinkView{config, values, std::move(send), std::move(show)}};
}

}  // namespace tandem
