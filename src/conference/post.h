// Posting into the conference as the link's node: PostToAll reaches every
// other present node, PostToNode one node.
#pragma once

#include <cstdint>

#include "conference/work_files.h"
#include "base/text.h"

namespace tandem {

// The record the link posts: its type, its own node as sender, everyone as
// target, the name (cut to 30 characters) and text, its channel and
// minimum security.
MessageRecord OwnMessage(std::int16_t type, const Text& name, const Text& text);

// Builds the record and queues it for every present node other than the
// own node among nodes 0 to LinkConfig.MaxNodes - 1, in ascending order.
void PostToAll(std::int16_t type, const Text& name, const Text& text);

// Queues a copy of the record for that node (present or not) and raises
// its change flag.
void PostToNode(std::uint16_t node, const MessageRecord& record);

}  // namespace tandem
