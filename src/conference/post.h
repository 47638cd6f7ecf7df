// Posting into the conference as the link's node: PostToAll reaches every
// other present node, PostToNode one node.
#pragma once

#include <cstdint>

#include "base/message_types.h"
#include "base/text.h"
#include "conference/link_view.h"
#include "conference/work_files.h"

namespace tandem {

// Every record the link writes: the type, the own node as sender, everyone
// as target, the name (cut to 30 characters) and text, the link's channel and
// the given minimum security; every other byte 0 but the word at 303 (-1).
MessageRecord OwnMessage(const LinkView& link, MessageType type, const Text& name, const Text& text,
                         std::uint16_t minSecurity);

// Builds the record (with the configured minimum security) and queues it
// for every present node other than the own node among nodes 0 to
// MaxNodes - 1, in ascending order.
void PostToAll(const LinkView& link, MessageType type, const Text& name, const Text& text);

// Queues a copy of the record for that node (present or not) and raises
// its change flag.
void PostToNode(const LinkView& link, std::uint16_t node, const MessageRecord& record);

// As PostToNode, but a node without its queue files gets nothing: false.
bool PostAnswer(const LinkView& link, std::uint16_t node, const MessageRecord& record);

}  // namespace tandem
