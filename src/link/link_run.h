// The link's run: the settings in force and the command line's values, both
// owned by the start-up, and the view of them the conference code receives.
#pragma once

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "conference/link_view.h"
#include "link/service_report.h"

namespace tandem {

struct Link {
  LinkConfigRecord& config;  // the sysop's keys flip some settings for the run
  RunTimeValues& values;     // the rename key changes the linked BBS's name
  LinkView view;             // read-only, with SendLine as the way out to the line
  ServiceReport& report;     // the supervisor and the metrics, told how the link stands
};

// The link over these two; its view sends through SendLine with the COM port
// and the SendDelay in force at each send, counting each line sent or
// dropped in `report`.
Link MakeLink(LinkConfigRecord& config, RunTimeValues& values, ServiceReport& report = ServiceReport::Unwatched());

}  // namespace tandem
