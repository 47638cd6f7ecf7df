/*
 * Checks the link's own change flag and drains its own queue, passing each whole record to
 * RenderMessage and reporting each slot that holds none through the link's notice line.
 */
#include "conference/read_queue.h"

#include <string>

#include "conference/queues.h"
#include "conference/render.h"

namespace tandem {

bool HasNewMessages(const LinkView& link) {
  const RunTimeValues& values = link.values;
  return ChangeFlagRaised(link.work, values.workPath, values.nodeNumber);
}

void ReadQueue(const LinkView& link) {
  const std::string_view dir = link.values.workPath;
  const std::uint16_t node = link.values.nodeNumber;
  DrainQueue(
      link.work, dir, node, [&link](std::uint32_t, const MessageRecord& record) { RenderMessage(link, record); },
      [&link, node](std::uint32_t slot) {
        // For node 4 and slot 2 the line starts "MSG00004.TCH slot 2 held".
        link.showNotice(Text(QueueDataName("", node) + " slot " + std::to_string(slot) +
                             " held no whole message; the slot is cleared."),
                        "Note");
      });
}

}  // namespace tandem
