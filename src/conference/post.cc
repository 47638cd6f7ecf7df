#include "conference/post.h"

#include "base/link_config.h"
#include "conference/queues.h"
#include "link/command_line.h"

namespace tandem {

MessageRecord OwnMessage(std::int16_t type, const Text& name, const Text& text) {
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, type);
  PutNumber(record, MessageField::kSenderNode, nodeNumber);
  PutNumber(record, MessageField::kTargetNode, -1);
  PutText(record, MessageField::kSenderName, name.View());
  PutText(record, MessageField::kText, text.View());
  PutNumber(record, MessageField::kChannel, LinkConfig.ChannelNumber);
  PutNumber(record, MessageField::kMinSecurity, LinkConfig.MinSecurity);
  PutNumber(record, MessageField::kWord303, -1);
  return record;
}

void PostToAll(std::int16_t type, const Text& name, const Text& text) {
  QueueForPresentNodes(workPath.View(), nodeNumber, LinkConfig.MaxNodes, OwnMessage(type, name, text));
}

void PostToNode(std::uint16_t node, const MessageRecord& record) { QueueMessage(workPath.View(), node, record); }

}  // namespace tandem
