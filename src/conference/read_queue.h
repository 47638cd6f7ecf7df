// Reading the link's own queue: whether news waits, and draining it into
// RenderMessage in slot order.
#pragma once

#include "base/run_time_values.h"
#include "conference/link_view.h"

namespace tandem {

// True when the own change flag in CHGIDX.TCH is 1.
bool HasNewMessages(const LinkView& link);

// Clears the own change flag, then takes every waiting message out of the
// own queue in slot order and renders each before the next slot is looked
// at. Clearing first means a message queued during the pass raises the flag
// again and is read on the next look, never stranded. A flagged slot whose
// record is not there whole is cleared with one notice line naming it.
void ReadQueue(const LinkView& link);

}  // namespace tandem
