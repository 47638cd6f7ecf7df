/*
 * Takes the link's node through its stay in the conference: joining under a first record,
 * rewriting that record under the linked BBS's name, announcing the departure and giving the node
 * back. JoinConference comes first, since it creates the queue, arms the presence guard and sets
 * departureOwed; PostDeparture clears that flag and ReleaseNode disarms the guard.
 */
#include "conference/join.h"

#include <string>

#include "base/message_types.h"
#include "conference/post.h"
#include "conference/presence_guard.h"
#include "conference/unix_time.h"
#include "conference/work_files.h"
#include "platform/line/fossil_calls.h"
#include "platform/system/signals.h"

namespace tandem {

NodeRecord OwnNodeRecord(const Text& handle, const Text& realName, std::int32_t channel) {
  NodeRecord record{};
  PutNumber(record, NodeField::kRecordSize, kNodeRecordSize);
  PutText(record, NodeField::kHandle, handle.View());
  PutText(record, NodeField::kRealName, realName.View());
  PutText(record, NodeField::kText76, kNodeText76);
  PutNumber(record, NodeField::kGender, 0);
  PutNumber(record, NodeField::kTimeStamp, UnixTimeNow());
  PutNumber(record, NodeField::kChannel, channel);
  PutNumber(record, NodeField::kByte120, 1);
  PutNumber(record, NodeField::kWord121, -1);
  PutNumber(record, NodeField::kByte123, 1);
  return record;
}

void JoinConference(const LinkView& link, bool& departureOwed) {
  const RunTimeValues& values = link.values;
  const std::string_view dir = values.workPath;
  link.consoleLine("Logging onto GAB as node " + std::to_string(values.nodeNumber));
  // The queue is emptied before the presence byte goes up: in the other order, a message posted by
  // a node that already saw the byte could be wiped.
  CreateQueue(link.work, dir, values.nodeNumber);
  WritePresence(link.work, dir, values.nodeNumber, 1);
  // From here on an early end clears the byte again.
  ArmPresenceGuard(PresenceName(dir), values.nodeNumber);
  WriteNodeRecord(link.work, dir, values.nodeNumber,
                  OwnNodeRecord("ZEDLink " TANDEM_VERSION, "ZEDLink", link.config.ChannelNumber));
  PostToAll(link, MessageType::kEntered, kTandemSenderName, "");
  departureOwed = true;
  FossilInit(values.comPort);
  if (!platform::TerminationRequested()) link.work.clock->Pause(900);
}

void BecomeLink(const LinkView& link) {
  const RunTimeValues& values = link.values;
  // The record changes before the announcement, so a node reacting to the post already finds the
  // new name.
  WriteNodeRecord(link.work, values.workPath, values.nodeNumber,
                  OwnNodeRecord(values.linkedBbsName, "Tandem", link.config.ChannelNumber));
  PostToAll(link, MessageType::kBecameLink, kTandemSenderName, values.linkedBbsName);
}

void PostDeparture(const LinkView& link, bool& departureOwed) {
  // Cleared before posting, so a post that fails does not leave a departure owed and announced
  // twice.
  departureOwed = false;
  PostToAll(link, MessageType::kLinkGone, kTandemSenderName, Text());
}

void ReleaseNode(const LinkView& link) {
  const RunTimeValues& values = link.values;
  // The guard stays armed until the byte is cleared, so a crash in between is still covered.
  WritePresence(link.work, values.workPath, values.nodeNumber, 0);
  DisarmPresenceGuard();
}

}  // namespace tandem
