// GAB's messages as plain English sentences on the line: the sentence
// table, the action tokens, the direct text, and the answers to the sender.
#pragma once

#include <cstdint>

#include "base/run_time_values.h"
#include "base/text.h"
#include "conference/link_view.h"
#include "conference/work_files.h"

namespace tandem {

// Renders one message taken from the own queue: hands at most one line to
// link.sendLine (tag "Sent", or "DTxt" for direct text) and queues at most
// one answer for the sender. A sender outside 0..255, or the own node, gets
// no answer.
void RenderMessage(const LinkView& link, const MessageRecord& record);

// The handle of a node in NODEIDX.TCH of the work directory; "everyone" for
// a negative node; the empty text for a node beyond 255 or whose record lies
// past the file's end.
Text NodeHandle(const LinkView& link, std::int16_t node);

// Whether the node's gender field is 1; false for a negative node, a node
// beyond 255 or one whose record lies past the file's end.
bool NodeIsFemale(const LinkView& link, std::int16_t node);

// Replaces %m, %y, %h, %s, %f and %e in that order. Each occurrence is
// replaced once: the search goes on after the inserted text, so a
// replacement holding its own token does not loop. Joins keep 255 characters.
Text ExpandActionTokens(const LinkView& link, Text text, const MessageRecord& record);

}  // namespace tandem
