#include "conference/join.h"

#include <string>

#include "conference/unix_time.h"
#include "conference/post.h"
#include "conference/presence_guard.h"
#include "conference/work_files.h"
#include "base/link_config.h"
#include "link/command_line.h"
#include "platform/line/fossil_calls.h"
#include "platform/services.h"

namespace tandem {

NodeRecord OwnNodeRecord(const Text& handle, const Text& realName) {
  NodeRecord record{};
  PutNumber(record, NodeField::kRecordSize, kNodeRecordSize);
  PutText(record, NodeField::kHandle, handle.View());
  PutText(record, NodeField::kRealName, realName.View());
  PutText(record, NodeField::kText76, kNodeText76);
  PutNumber(record, NodeField::kGender, 0);
  PutNumber(record, NodeField::kTimeStamp, UnixTimeNow());
  PutNumber(record, NodeField::kChannel, LinkConfig.ChannelNumber);
  PutNumber(record, NodeField::kByte120, 1);
  PutNumber(record, NodeField::kWord121, -1);
  PutNumber(record, NodeField::kByte123, 1);
  return record;
}

void JoinConference() {
  nodeNumber = ValidateNode();
  platform::TheConsole().WriteLine("Logging onto GAB as node " + std::to_string(nodeNumber));
  CreateQueue(workPath.View(), nodeNumber);
  WritePresence(workPath.View(), nodeNumber, 1);
  // From here on an early end clears the byte again.
  ArmPresenceGuard(PresenceName(workPath.View()), nodeNumber);
  WriteNodeRecord(workPath.View(), nodeNumber, OwnNodeRecord("ZEDLink v2.00", "ZEDLink"));
  PostToAll(2, kTandemSenderName, "");
  FossilInit(comPort);
  platform::TheClock().Pause(900);
}

void BecomeLink() {
  WriteNodeRecord(workPath.View(), nodeNumber, OwnNodeRecord(linkedBbsName, "Tandem"));
  PostToAll(22, kTandemSenderName, linkedBbsName);
}

void ReleaseNode() {
  WritePresence(workPath.View(), nodeNumber, 0);
  DisarmPresenceGuard();
}

}  // namespace tandem
