/*
 * Builds the message records that the link writes and passes them to the queue functions,
 * supplying the work path, node numbers and limits from the link's values and settings. PostToAll
 * builds one record and has it queued for every receiver, while the single-node calls take a
 * record that the caller has already filled.
 */
#include "conference/post.h"

#include "conference/queues.h"

namespace tandem {

MessageRecord OwnMessage(const LinkView& link, MessageType type, const Text& name, const Text& text,
                         std::uint16_t minSecurity) {
  // Zeroed first, so the fields not set below go into the file as 0.
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, static_cast<std::int16_t>(type));
  PutNumber(record, MessageField::kSenderNode, link.values.nodeNumber);
  PutNumber(record, MessageField::kTargetNode, -1);
  PutText(record, MessageField::kSenderName, name.View());
  PutText(record, MessageField::kText, text.View());
  // Read from the settings at each call, so a changed channel applies from the next post.
  PutNumber(record, MessageField::kChannel, link.config.ChannelNumber);
  PutNumber(record, MessageField::kMinSecurity, minSecurity);
  PutNumber(record, MessageField::kWord303, -1);
  return record;
}

void PostToAll(const LinkView& link, MessageType type, const Text& name, const Text& text) {
  QueueForPresentNodes(link.work, link.values.workPath, link.values.nodeNumber, link.config.MaxNodes,
                       OwnMessage(link, type, name, text, link.config.MinSecurity));
}

void PostToNode(const LinkView& link, std::uint16_t node, const MessageRecord& record) {
  QueueMessage(link.work, link.values.workPath, node, record);
}

bool PostAnswer(const LinkView& link, std::uint16_t node, const MessageRecord& record) {
  return QueueMessageIfQueued(link.work, link.values.workPath, node, record);
}

}  // namespace tandem
