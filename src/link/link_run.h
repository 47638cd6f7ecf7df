// The link's run: the settings in force and the command line's values, both
// owned by the start-up, and the view of them the conference code receives.
#pragma once

#include <memory>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "conference/link_view.h"
#include "link/line_delivery.h"

namespace tandem {

struct Link {
  LinkConfigRecord& config;  // the sysop's keys flip some settings for the run
  RunTimeValues& values;     // the rename key changes the linked BBS's name
  // What goes out on the line and when; the view's way out leads here.
  std::unique_ptr<LineDelivery> delivery;
  LinkView view;  // read-only, with the delivery as the way out to the line
};

// The link over these two; its view sends through the delivery, which holds
// at most `hold` while the line is down and sends with the COM port and the
// SendDelay in force at each send.
Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, HoldBound hold = kDefaultHoldBound);

}  // namespace tandem
