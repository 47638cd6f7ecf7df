// The commands people on the linked BBS can type anywhere in a line:
// "(GAB:WHO)" lists the nodes present in GAB, "(GAB:VER)" names the link.
#pragma once

#include "base/text.h"
#include "conference/link_view.h"

namespace tandem {

// The notice of the version answer; it begins and ends with a blank.
inline constexpr char kVersionNotice[] = " - links GAB to another teleconference ";

// Looks for both commands in the line (any case) and hands the answers to
// link.sendLine (they go over the line only, never into GAB), the node list
// first. A chunk of the node list other than the last ends with a comma (the
// trailing ", " cut to ","); the last ends with ".".
void HandleRemoteCommands(const LinkView& link, const Text& line);

}  // namespace tandem
