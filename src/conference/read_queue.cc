#include "conference/read_queue.h"

#include "conference/queues.h"
#include "conference/render.h"
#include "link/command_line.h"

namespace tandem {

bool HasNewMessages() { return ChangeFlagRaised(workPath.View(), nodeNumber); }

void ReadQueue() {
  DrainQueue(workPath.View(), nodeNumber, [](std::uint32_t, const MessageRecord& record) { RenderMessage(record); });
}

}  // namespace tandem
