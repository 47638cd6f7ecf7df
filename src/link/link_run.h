// The link's run: the settings in force and the command line's values, both
// owned by the start-up, the view of them the conference code receives, and
// the relay loop's state.
#pragma once

#include <cstdint>
#include <memory>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "conference/link_view.h"
#include "display/output_window.h"
#include "display/suppression.h"
#include "link/line_delivery.h"
#include "link/service_report.h"

namespace tandem {

// What the relay loop keeps from one turn to the next.
struct RelayState {
  Text lineBuffer;             // the far side's line as it arrives
  std::uint32_t tickBase = 0;  // the tick count the wait counts from
  std::uint8_t lastKey = 0;    // the sysop's last key, upper case
};

struct Link {
  LinkConfigRecord& config;  // the sysop's keys flip some settings for the run
  RunTimeValues& values;     // the rename key changes the linked BBS's name
  // Where everything the link shows goes: the sysop's view of the traffic.
  std::unique_ptr<OutputWindow> window;
  // What goes out on the line and when; the view's way out leads here.
  std::unique_ptr<LineDelivery> delivery;
  LinkView view;             // read-only, with the delivery as the way out to the line
  ServiceReport& report;     // the supervisor and the metrics, told how the link stands
  RelayState relay;          // the relay loop's, for the run
  SuppressionList suppression;   // received lines kept out of GAB; loaded after joining
  std::uint8_t multitaskerKind;  // found once at start: how an idle wait gives its time away
  bool departureOwed = false;    // from the arrival posted until the departure is posted
};

// The link over these two, under the multitasker found at start
// (DetectMultitasker); its view sends through the delivery, which holds at
// most `hold` while the line is down, sends with the COM port and the
// SendDelay in force at each send, and counts each line sent, held or
// dropped in `report`.
Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, std::uint8_t multitaskerKind,
              ServiceReport& report = ServiceReport::Unwatched(), HoldBound hold = kDefaultHoldBound);

}  // namespace tandem
