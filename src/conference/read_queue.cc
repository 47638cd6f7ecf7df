#include "conference/read_queue.h"

#include "conference/queues.h"
#include "conference/render.h"

namespace tandem {

bool HasNewMessages(const RunTimeValues& values) {
  return ChangeFlagRaised(values.workPath.View(), values.nodeNumber);
}

void ReadQueue(const LinkView& link) {
  DrainQueue(link.values.workPath.View(), link.values.nodeNumber,
             [&link](std::uint32_t, const MessageRecord& record) { RenderMessage(link, record); });
}

}  // namespace tandem
