#include "conference/queues.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/services.h"

namespace tandem {
namespace {

using platform::File;

constexpr std::size_t kBlockSize = 4096;

// One flag byte read in its own bracket.
std::uint8_t ReadFlag(File& mix, std::uint32_t slot) {
  std::uint8_t flag = 0;
  AccessInBracket(mix, slot, Access::kRead, &flag);
  return flag;
}

// Byte by byte from `from`, each flag in its own bracket, until a free
// slot or the end of the file.
std::optional<std::uint32_t> ScanByBytes(File& mix, std::uint32_t from, std::uint32_t& end) {
  std::uint32_t slot = from;
  for (; slot < mix.Size(); ++slot) {
    if (ReadFlag(mix, slot) == 0) return slot;
  }
  end = slot;
  return std::nullopt;
}

// The first slot at or after `from` whose flag reads 0, or nothing when the
// file ends first; `end` is then where the scan found the file's end.
std::optional<std::uint32_t> FindFreeSlot(File& mix, std::uint32_t from, std::uint32_t& end) {
  const std::uint32_t size = mix.Size();
  std::uint32_t slot = std::min(from, size);
  std::uint8_t block[kBlockSize];
  while (slot < size) {
    std::size_t want = std::min<std::size_t>(kBlockSize, size - slot);
    std::size_t got = mix.ReadBytesAt(slot, block, want);
    const std::uint8_t* free = std::find(block, block + got, std::uint8_t{0});
    if (free != block + got) return slot + static_cast<std::uint32_t>(free - block);
    slot += static_cast<std::uint32_t>(got);
    if (got < want) return ScanByBytes(mix, slot, end);
  }
  end = slot;
  return std::nullopt;
}

// Adds the slot `end` with flag 0, unless the file no longer ends there
// (another poster grew it meanwhile): then nothing is written.
bool AddSlot(File& mix, std::uint32_t end) {
  LockRegion(LockMode::kLock, mix, end, kFlagSize);
  bool stillEnds = mix.Size() == end;
  if (stillEnds) {
    std::uint8_t zero = 0;
    mix.Seek(end);
    mix.Write(&zero);
  }
  LockRegion(LockMode::kRelease, mix, end, kFlagSize);
  return stillEnds;
}

// Locks the slot's flag and sets it to 1 when it still reads 0; the lock is
// then held for the writing of the record. A slot taken meanwhile is
// released again and false returned.
bool ClaimSlot(File& mix, std::uint32_t slot) {
  LockRegion(LockMode::kLock, mix, slot, kFlagSize);
  std::uint8_t flag = 1;
  if (slot < mix.Size()) {
    mix.Seek(slot);
    ReadRetried(mix, &flag);
  }
  if (flag != 0) {
    LockRegion(LockMode::kRelease, mix, slot, kFlagSize);
    return false;
  }
  std::uint8_t one = 1;
  mix.Seek(slot);
  WriteRetried(mix, &one);
  return true;
}

// Chooses a slot and claims it; returns with the slot's flag locked and 1.
std::uint32_t TakeSlot(File& mix) {
  std::uint32_t from = 0;
  for (;;) {
    std::uint32_t end = 0;
    std::optional<std::uint32_t> slot = FindFreeSlot(mix, from, end);
    if (!slot) {
      if (!AddSlot(mix, end)) {
        from = end;  // grown meanwhile: scan on
        continue;
      }
      slot = end;
    }
    if (ClaimSlot(mix, *slot)) return *slot;
    from = *slot + 1;
  }
}

}  // namespace

void QueueMessage(std::string_view dir, std::uint16_t node, const MessageRecord& record) {
  std::unique_ptr<File> mix = platform::TheFiles().Open(QueueIndexName(dir, node), kFlagSize);
  std::uint32_t slot = TakeSlot(*mix);

  std::unique_ptr<File> msg = platform::TheFiles().Open(QueueDataName(dir, node), kMessageRecordSize);
  MessageRecord copy = record;
  AccessInBracket(*msg, slot, Access::kWrite, copy.data());
  msg->Close();

  LockRegion(LockMode::kRelease, *mix, slot, kFlagSize);
  mix->Close();

  WriteChangeFlag(dir, node, 1);
}

void QueueForPresentNodes(std::string_view dir, std::uint16_t ownNode, std::uint32_t nodeLimit,
                          const MessageRecord& record) {
  std::unique_ptr<File> presence = OpenRetried(PresenceName(dir), kFlagSize);
  for (std::uint32_t node = 0; node < nodeLimit && node < presence->Size(); ++node) {
    std::uint8_t present = ReadFlag(*presence, node);
    if (node != ownNode && present == 1) QueueMessage(dir, static_cast<std::uint16_t>(node), record);
  }
  presence->Close();
}

void DrainQueue(std::string_view dir, std::uint16_t node, const TakeMessage& take) {
  std::unique_ptr<File> mix = platform::TheFiles().Open(QueueIndexName(dir, node), kFlagSize);
  std::unique_ptr<File> msg = platform::TheFiles().Open(QueueDataName(dir, node), kMessageRecordSize);
  WriteChangeFlag(dir, node, 0);

  // The length is looked at anew for every slot.
  for (std::uint32_t slot = 0; slot < mix->Size(); ++slot) {
    LockRegion(LockMode::kLock, *mix, slot, kFlagSize);
    std::uint8_t flag = 0;
    mix->TrySeek(slot);
    ReadRetried(*mix, &flag);
    if (flag == 1) {
      std::uint8_t zero = 0;
      mix->TrySeek(slot);
      WriteRetried(*mix, &zero);

      MessageRecord record{};
      ByteRange range = RangeOf(slot, kMessageRecordSize);
      LockRegion(LockMode::kLock, *msg, range.offset, range.length);
      msg->TrySeek(slot);
      ReadRetried(*msg, record.data());
      LockRegion(LockMode::kRelease, *msg, range.offset, range.length);
      take(slot, record);
    }
    LockRegion(LockMode::kRelease, *mix, slot, kFlagSize);
  }
  mix->Close();
  msg->Close();
}

bool ChangeFlagRaised(std::string_view dir, std::uint16_t node) {
  std::unique_ptr<File> change = platform::TheFiles().Open(ChangeName(dir), kFlagSize);
  std::uint8_t flag = ReadFlag(*change, node);
  change->Close();
  return flag == 1;
}

std::vector<std::uint8_t> ReadPresenceFlags(std::string_view dir) {
  std::unique_ptr<File> presence = platform::TheFiles().Open(PresenceName(dir), kFlagSize);
  std::vector<std::uint8_t> flags;
  for (std::uint32_t node = 0; node < presence->Size(); ++node) flags.push_back(ReadFlag(*presence, node));
  presence->Close();
  return flags;
}

}  // namespace tandem
