#include "conference/queues.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "display/text_codes.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

using platform::File;

constexpr std::size_t kBlockSize = 4096;

// One flag byte read in its own bracket.
std::uint8_t ReadFlag(const WorkServices& work, File& mix, std::uint32_t slot) {
  std::uint8_t flag = 0;
  AccessInBracket(work, mix, slot, Access::kRead, &flag);
  return flag;
}

// The same, false when the file no longer reaches the byte.
bool ReadFlagWithin(const WorkServices& work, File& file, std::uint32_t index, std::uint8_t& flag) {
  LockRegion(work, LockMode::kLock, file, index, kFlagSize);
  file.Seek(index);
  bool within = ReadRetriedWithin(work, file, &flag);
  LockRegion(work, LockMode::kRelease, file, index, kFlagSize);
  return within;
}

// A file's size as last seen: an index below it is taken to be in the file
// (files here only grow; a read finds out otherwise); at or past it the size
// is looked at anew.
class KnownSize {
 public:
  explicit KnownSize(File& file) : file_(file), size_(file.Size()) {}
  bool Holds(std::uint32_t index) {
    if (index >= size_) size_ = file_.Size();
    return index < size_;
  }

 private:
  File& file_;
  std::uint32_t size_;
};

// Byte by byte from `from`, each flag in its own bracket, until a free
// slot or the end of the file.
std::optional<std::uint32_t> ScanByBytes(const WorkServices& work, File& mix, std::uint32_t from, std::uint32_t& end) {
  std::uint32_t slot = from;
  for (; slot < mix.Size(); ++slot) {
    if (ReadFlag(work, mix, slot) == 0) return slot;
  }
  end = slot;
  return std::nullopt;
}

// The first slot at or after `from` whose flag reads 0, or nothing when the
// file ends first; `end` is then where the scan found the file's end. The
// blocks are read until one comes back short at the file's end, so the size
// is not looked up; a failed read goes on byte by byte.
std::optional<std::uint32_t> FindFreeSlot(const WorkServices& work, File& mix, std::uint32_t from, std::uint32_t& end) {
  std::uint32_t slot = from;
  std::uint8_t block[kBlockSize];
  for (;;) {
    const File::Block read = mix.ReadBlockAt(slot, block, kBlockSize);
    const std::uint8_t* free = std::find(block, block + read.got, std::uint8_t{0});
    if (free != block + read.got) return slot + static_cast<std::uint32_t>(free - block);
    slot += static_cast<std::uint32_t>(read.got);
    if (read.got == kBlockSize) continue;
    if (!read.atEnd) return ScanByBytes(work, mix, slot, end);
    end = slot;
    return std::nullopt;
  }
}

// Adds the slot `end` with flag 0, unless the file no longer ends there
// (another poster grew it meanwhile): then nothing is written.
bool AddSlot(const WorkServices& work, File& mix, std::uint32_t end) {
  LockRegion(work, LockMode::kLock, mix, end, kFlagSize);
  bool stillEnds = mix.Size() == end;
  if (stillEnds) {
    std::uint8_t zero = 0;
    mix.Seek(end);
    mix.Write(&zero);
  }
  LockRegion(work, LockMode::kRelease, mix, end, kFlagSize);
  return stillEnds;
}

// Locks the slot's flag and sets it to 1 when it still reads 0; the lock is
// then held for the writing of the record. A slot taken meanwhile is
// released again and false returned.
bool ClaimSlot(const WorkServices& work, File& mix, std::uint32_t slot) {
  LockRegion(work, LockMode::kLock, mix, slot, kFlagSize);
  std::uint8_t flag = 1;
  mix.Seek(slot);
  if (!ReadRetriedWithin(work, mix, &flag)) flag = 1;  // the file no longer reaches the slot
  if (flag != 0) {
    LockRegion(work, LockMode::kRelease, mix, slot, kFlagSize);
    return false;
  }
  std::uint8_t one = 1;
  mix.Seek(slot);
  WriteRetried(work, mix, &one);
  return true;
}

// Chooses a slot and claims it; returns with the slot's flag locked and 1.
std::uint32_t TakeSlot(const WorkServices& work, File& mix) {
  std::uint32_t from = 0;
  for (;;) {
    std::uint32_t end = 0;
    std::optional<std::uint32_t> slot = FindFreeSlot(work, mix, from, end);
    if (!slot) {
      if (!AddSlot(work, mix, end)) {
        // Grown meanwhile: scan on (from its end, should it have been made
        // anew and shorter).
        from = std::min(end, mix.Size());
        continue;
      }
      slot = end;
    }
    if (ClaimSlot(work, mix, *slot)) return *slot;
    from = *slot + 1;
  }
}

// Gives a claimed slot back: its flag 0 again, still inside its bracket
// (closing the file then releases the lock). One try: the byte exists, so
// even a full disk takes it.
void GiveBack(File& mix, std::uint32_t slot) {
  std::uint8_t zero = 0;
  if (mix.TrySeek(slot) == 0) mix.TryWrite(&zero);
}

// The names of the files a post to one node uses. MIX and MSG names differ
// from node to node only in their five digits, so a walk over the nodes
// rewrites those in place instead of making the names anew.
class QueueFiles {
 public:
  QueueFiles(std::string_view dir, std::uint16_t node)
      : dir_(dir), mix_(QueueIndexName(dir, node)), msg_(QueueDataName(dir, node)), change_(ChangeName(dir)) {}

  void SetNode(std::uint16_t node) {
    const Text digits = FiveDigitText(static_cast<std::int16_t>(node));
    if (digits.Length() == kDigits && mix_.size() >= kTail && msg_.size() >= kTail) {
      mix_.replace(mix_.size() - kTail, kDigits, digits.View());
      msg_.replace(msg_.size() - kTail, kDigits, digits.View());
    } else {
      mix_ = QueueIndexName(dir_, node);
      msg_ = QueueDataName(dir_, node);
    }
  }
  const std::string& Mix() const { return mix_; }
  const std::string& Msg() const { return msg_; }
  const std::string& Change() const { return change_; }

 private:
  // The digits stand just before ".TCH".
  static constexpr std::size_t kDigits = 5;
  static constexpr std::size_t kTail = kDigits + 4;
  std::string_view dir_;
  std::string mix_, msg_, change_;
};

enum class Missing : std::uint8_t { kFatal, kNothingQueued };

constexpr int kFileNotFound = 2;

// An existing file of the queue, or null when it is missing and that is
// allowed; any other failure raises.
std::unique_ptr<File> OpenQueueFile(const WorkServices& work, const std::string& name, std::uint32_t recordSize,
                                    Missing missing) {
  int error = 0;
  std::unique_ptr<File> file = TryOpenWorkFile(work, name, recordSize, error);
  if (file) return file;
  if (error == 0) error = 162;
  if (error == kFileNotFound && missing == Missing::kNothingQueued) return nullptr;
  RaiseRunTimeError(error, platform::LastFileFailure());
}

bool Queue(const WorkServices& work, const QueueFiles& files, std::uint16_t node, const MessageRecord& record,
           Missing missing) {
  std::unique_ptr<File> mix = OpenQueueFile(work, files.Mix(), kFlagSize, missing);
  if (!mix) return false;
  std::uint32_t slot = TakeSlot(work, *mix);

  try {
    std::unique_ptr<File> msg = OpenQueueFile(work, files.Msg(), kMessageRecordSize, missing);
    if (!msg) {
      GiveBack(*mix, slot);
      return false;
    }
    MessageRecord copy = record;
    AccessInBracket(work, *msg, slot, Access::kWrite, copy.data());
    msg->Close();
  } catch (const RunTimeError&) {
    // The record is not there whole: a flagged slot would make the queue
    // unreadable for every node.
    GiveBack(*mix, slot);
    throw;
  }

  LockRegion(work, LockMode::kRelease, *mix, slot, kFlagSize);
  mix->Close();

  WriteChangeFlagIn(work, files.Change(), node, 1);
  return true;
}

}  // namespace

void QueueMessage(const WorkServices& work, std::string_view dir, std::uint16_t node, const MessageRecord& record) {
  Queue(work, QueueFiles(dir, node), node, record, Missing::kFatal);
}

bool QueueMessageIfQueued(const WorkServices& work, std::string_view dir, std::uint16_t node,
                          const MessageRecord& record) {
  return Queue(work, QueueFiles(dir, node), node, record, Missing::kNothingQueued);
}

bool NodePresent(const WorkServices& work, std::string_view dir, std::uint16_t node) {
  std::unique_ptr<File> presence = OpenWorkFile(work, PresenceName(dir), kFlagSize);
  std::uint8_t present = 0;
  bool within = ReadFlagWithin(work, *presence, node, present);
  presence->Close();
  return within && present == 1;
}

std::uint32_t CountPresentNodes(const WorkServices& work, std::string_view dir, std::uint32_t nodeLimit) {
  std::unique_ptr<File> presence = OpenRetried(work, PresenceName(dir), kFlagSize);
  KnownSize size(*presence);
  std::uint32_t count = 0;
  for (std::uint32_t node = 0; node < nodeLimit && size.Holds(node); ++node) {
    std::uint8_t present = 0;
    if (!ReadFlagWithin(work, *presence, node, present)) break;
    if (present == 1) ++count;
  }
  presence->Close();
  return count;
}

void QueueForPresentNodes(const WorkServices& work, std::string_view dir, std::uint16_t ownNode,
                          std::uint32_t nodeLimit, const MessageRecord& record) {
  std::unique_ptr<File> presence = OpenRetried(work, PresenceName(dir), kFlagSize);
  KnownSize size(*presence);
  QueueFiles files(dir, 0);
  for (std::uint32_t node = 0; node < nodeLimit && size.Holds(node); ++node) {
    std::uint8_t present = 0;
    if (!ReadFlagWithin(work, *presence, node, present)) break;
    if (node != ownNode && present == 1) {
      files.SetNode(static_cast<std::uint16_t>(node));
      Queue(work, files, static_cast<std::uint16_t>(node), record, Missing::kFatal);
    }
  }
  presence->Close();
}

void DrainQueue(const WorkServices& work, std::string_view dir, std::uint16_t node, const TakeMessage& take,
                const DamagedSlot& damaged) {
  std::unique_ptr<File> mix = OpenWorkFile(work, QueueIndexName(dir, node), kFlagSize);
  std::unique_ptr<File> msg = OpenWorkFile(work, QueueDataName(dir, node), kMessageRecordSize);
  WriteChangeFlag(work, dir, node, 0);

  // The length is looked at anew once the scan reaches the length seen, so
  // slots added meanwhile are visited too.
  KnownSize size(*mix);
  for (std::uint32_t slot = 0; size.Holds(slot); ++slot) {
    LockRegion(work, LockMode::kLock, *mix, slot, kFlagSize);
    std::uint8_t flag = 0;
    mix->TrySeek(slot);
    if (!ReadRetriedWithin(work, *mix, &flag)) {
      // The queue was made anew and shorter meanwhile: the pass ends.
      LockRegion(work, LockMode::kRelease, *mix, slot, kFlagSize);
      break;
    }
    if (flag == 1) {
      std::uint8_t zero = 0;
      mix->TrySeek(slot);
      WriteRetried(work, *mix, &zero);

      MessageRecord record{};
      ByteRange range = RangeOf(slot, kMessageRecordSize);
      LockRegion(work, LockMode::kLock, *msg, range.offset, range.length);
      msg->TrySeek(slot);
      bool whole = ReadRetriedWithin(work, *msg, record.data());
      LockRegion(work, LockMode::kRelease, *msg, range.offset, range.length);
      // The record is ours now: the slot's lock goes before it is handed on,
      // so a poster never waits on what the link does with it (a send to a
      // line that takes nothing).
      LockRegion(work, LockMode::kRelease, *mix, slot, kFlagSize);
      if (whole) {
        take(slot, record);
      } else if (damaged) {
        damaged(slot);
      }
      continue;
    }
    LockRegion(work, LockMode::kRelease, *mix, slot, kFlagSize);
  }
  mix->Close();
  msg->Close();
}

bool ChangeFlagRaised(const WorkServices& work, std::string_view dir, std::uint16_t node) {
  std::unique_ptr<File> change = OpenWorkFile(work, ChangeName(dir), kFlagSize);
  std::uint8_t flag = ReadFlag(work, *change, node);
  change->Close();
  return flag == 1;
}

std::vector<std::uint8_t> ReadPresenceFlags(const WorkServices& work, std::string_view dir) {
  std::unique_ptr<File> presence = OpenWorkFile(work, PresenceName(dir), kFlagSize);
  std::vector<std::uint8_t> flags;
  for (std::uint32_t node = 0; node < presence->Size(); ++node) flags.push_back(ReadFlag(work, *presence, node));
  presence->Close();
  return flags;
}

}  // namespace tandem
