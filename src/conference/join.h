// Taking a node in GAB, presenting it as the link, and leaving.
#pragma once

#include "conference/work_files.h"
#include "base/text.h"

namespace tandem {

// The sender's name of the link's own announcements (types 2, 22, 24).
inline constexpr char kTandemSenderName[] = "Tandem v2.00";

// The 30-character text at offset 76 of the link's NodeRecord, the same in
// both records: what the node is, for anyone who looks at GAB's node index.
inline constexpr char kNodeText76[] = "Tandem v2.00 link";

// The link's NodeRecord with the given handle and real name; the time stamp
// is taken now, the channel is LinkConfig.ChannelNumber.
NodeRecord OwnNodeRecord(const Text& handle, const Text& realName);

// Validates the node, empties the own queue, marks the node present, writes
// its record "ZEDLink v2.00", posts type 2, opens the line and waits 900 ms.
void JoinConference();

// Rewrites the own record under linkedBbsName and posts type 22.
void BecomeLink();

// Clears the own presence byte.
void ReleaseNode();

}  // namespace tandem
