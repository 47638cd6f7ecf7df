// Taking a node in GAB, presenting it as the link, and leaving.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "base/version.h"
#include "conference/link_view.h"
#include "conference/work_files.h"

namespace tandem {

// The sender's name of the link's own announcements (arrival, becoming a
// link, departure).
inline constexpr char kTandemSenderName[] = "Tandem " TANDEM_VERSION;

// The 30-character text at offset 76 of the link's NodeRecord, the same in
// both records: what the node is, for anyone who looks at GAB's node index.
inline constexpr char kNodeText76[] = "Tandem " TANDEM_VERSION " link";

// The link's NodeRecord with the given handle, real name and channel; the
// time stamp is taken now.
NodeRecord OwnNodeRecord(const Text& handle, const Text& realName, std::int32_t channel);

// Takes the node the start-up validated (link.values.nodeNumber): empties
// the own queue, marks the node present, writes its record "ZEDLink" and the version,
// posts the arrival, opens the line and waits 900 ms. From the arrival on,
// `departureOwed` (the link's) is true: every ending after it posts the
// departure.
void JoinConference(const LinkView& link, bool& departureOwed);

// Rewrites the own record under the linked BBS's name and posts that the
// node has become a link to it.
void BecomeLink(const LinkView& link);

// Posts that the link has gone (type 24), under Tandem's own name; no
// departure is owed any more.
void PostDeparture(const LinkView& link, bool& departureOwed);

// Clears the own presence byte.
void ReleaseNode(const LinkView& link);

}  // namespace tandem
