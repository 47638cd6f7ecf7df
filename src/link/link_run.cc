/*
 * Builds the link's parts in the order they depend on each other: the window, the delivery that
 * shows its work there, and the view, whose sends go through the delivery while plain showing goes
 * straight to the window.
 */
#include "link/link_run.h"

#include "display/output_window.h"
#include "platform/services.h"

namespace tandem {

Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, std::uint8_t multitaskerKind,
              ServiceReport& report, HoldBound hold) {
  auto window = std::make_unique<OutputWindow>();
  auto delivery = std::make_unique<LineDelivery>(*window, config, values, hold, report);
  // These raw pointers stay good after the moves below, since moving a unique_ptr leaves its
  // object in place.
  LineSender send = [to = delivery.get()](const Text& line, std::string_view tag) { to->Send(line, tag); };
  LineSender show = [to = window.get()](const Text& line, std::string_view tag) { to->ShowLine(line, tag); };
  ConsoleLine console = [](std::string_view line) { platform::TheConsole().WriteLine(line); };
  WorkServices work{&platform::TheFiles(), &platform::TheClock(),
                    [](std::string_view line) { platform::TheConsole().WriteErrorLine(line); }};
  return {config,
          values,
          std::move(window),
          std::move(delivery),
          LinkView{config, values, std::move(send), std::move(show), std::move(console), std::move(work)},
          report,
          RelayState{},
          SuppressionList{},
          multitaskerKind,
          false};
}

}  // namespace tandem
