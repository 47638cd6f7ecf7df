/*
 * Carries out every access to the work directory: it builds the file name, opens the file, and
 * reads or writes one record by number. Record accesses go through a bracket of lock, seek,
 * transfer and release, while change flags are written without a lock. Locks, transfers and
 * OpenRetried share one retry loop, which either succeeds or raises a run-time error, so their
 * callers check no status. Nothing is kept between calls; files are opened and closed for each
 * access.
 */
#include "conference/work_files.h"

#include <cstring>
#include <filesystem>

#include "display/text_codes.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

// The status File::Lock gives for a range held by another descriptor.
constexpr int kLockViolation = 33;
// Serves twice: as the number raised when a lock stays held, and as the open error that may mean a
// refused link.
constexpr int kAccessDenied = 5;

// Adds no separator, so the directory must bring its own slash.
std::string Join(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + name.size());
  path += dir;
  path += name;
  return path;
}

// For directory "w/", kind "MIX" and node 7 this gives "w/MIX00007.TCH".
std::string QueueName(std::string_view dir, std::string_view kind, std::uint16_t node) {
  const Text number = FiveDigitText(static_cast<std::int16_t>(node));
  constexpr std::string_view kExtension = ".TCH";
  std::string path;
  path.reserve(dir.size() + kind.size() + number.Length() + kExtension.size());
  path += dir;
  path += kind;
  path += number.View();
  path += kExtension;
  return path;
}

// Repeats `attempt` (which gives 0 or a run-time error number) until it
// succeeds; after 10 s of failures raises the number `failure` makes of the
// last status. The clock is read only once an attempt has failed.
template <typename Attempt, typename Failure>
void Retried(const WorkServices& work, Attempt attempt, Failure failure) {
  int status = attempt();
  if (status == 0) return;
  platform::Clock& clock = *work.clock;
  // Time counts from the end of the first failed attempt, so a slow first attempt does not use up
  // the limit.
  const std::uint64_t start = clock.Milliseconds();
  for (;;) {
    // The limit is tested before the pause, so the status raised is that of the latest attempt.
    // Raising does not return, which is what ends the loop.
    if (clock.Milliseconds() - start >= kWaitLimitMs) RaiseRunTimeError(failure(status), platform::LastFileFailure());
    clock.Pause(kRetryPauseMs);
    status = attempt();
    if (status == 0) return;
  }
}

// For callers whose status is already the run-time error number to raise.
int Itself(int status) { return status; }

// The line naming a work file refused as a symbolic link, told where the
// caller hands it.
void ReportIfLink(const WorkServices& work, const std::string& name, int error) {
  if (!work.notice) return;
  std::error_code ignored;
  // Error 5 can also mean missing permission, so the name is checked before a link is blamed. The
  // error_code form keeps a failed check from throwing; it then counts as no link.
  if (error != kAccessDenied || !std::filesystem::is_symlink(name, ignored)) return;
  work.notice("tandem: " + name + " is a symbolic link; GAB's files are used only as themselves");
}

// Passes an open file through and otherwise raises, so its callers never return null.
std::unique_ptr<platform::File> Raising(const WorkServices& work, std::unique_ptr<platform::File> file,
                                        const std::string& name, int error) {
  if (file) return file;
  // A missing file with no error number still needs a nonzero number to raise.
  if (error == 0) error = 162;
  ReportIfLink(work, name, error);
  RaiseRunTimeError(error, platform::LastFileFailure());
}

}  // namespace

// The variant for callers that handle failure themselves: it returns null with the number in
// error, and raises nothing.
std::unique_ptr<platform::File> TryOpenWorkFile(const WorkServices& work, const std::string& name,
                                                std::uint32_t recordSize, int& error) {
  error = 0;
  std::unique_ptr<platform::File> file = work.files->TryOpen(name, recordSize, error, platform::LastLink::kRefused);
  if (!file) ReportIfLink(work, name, error);
  return file;
}

std::unique_ptr<platform::File> OpenWorkFile(const WorkServices& work, const std::string& name,
                                             std::uint32_t recordSize) {
  int error = 0;
  std::unique_ptr<platform::File> file = work.files->TryOpen(name, recordSize, error, platform::LastLink::kRefused);
  return Raising(work, std::move(file), name, error);
}

std::unique_ptr<platform::File> CreateWorkFile(const WorkServices& work, const std::string& name,
                                               std::uint32_t recordSize) {
  int error = 0;
  std::unique_ptr<platform::File> file = work.files->TryCreate(name, recordSize, error, platform::LastLink::kRefused);
  return Raising(work, std::move(file), name, error);
}

std::string NodeIndexName(std::string_view dir) { return Join(dir, "NODEIDX.TCH"); }
std::string PresenceName(std::string_view dir) { return Join(dir, "NODEIDX2.TCH"); }
std::string ChangeName(std::string_view dir) { return Join(dir, "CHGIDX.TCH"); }
std::string QueueIndexName(std::string_view dir, std::uint16_t node) { return QueueName(dir, "MIX", node); }
std::string QueueDataName(std::string_view dir, std::uint16_t node) { return QueueName(dir, "MSG", node); }

// Collects the bytes from the lowest up, then extends the sign of a short signed field. FF FF
// gives 0xFFFF; its top bit 0x8000 is set, so the upper 16 bits are filled and the result is -1.
// As an unsigned field the same bytes give 65535. Four bytes already fill the result.
std::int32_t GetNumber(const std::uint8_t* record, const Field& field) {
  std::uint32_t value = 0;
  for (std::uint16_t i = 0; i < field.width; ++i) value |= std::uint32_t{record[field.offset + i]} << (8 * i);
  if (field.kind == FieldKind::kSigned && field.width < 4) {
    std::uint32_t sign = std::uint32_t{1} << (8 * field.width - 1);
    if (value & sign) value |= ~((sign << 1) - 1);
  }
  return static_cast<std::int32_t>(value);
}

// Writes the low bytes first and drops whatever exceeds the width: 309 in two bytes is 35 01, and
// -1 is FF FF.
void PutNumber(std::uint8_t* record, const Field& field, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (std::uint16_t i = 0; i < field.width; ++i) record[field.offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

Text GetText(const std::uint8_t* record, const Field& field) { return FromCString(record + field.offset, field.width); }

void PutText(std::uint8_t* record, const Field& field, std::string_view text) {
  // One byte is held back for the NUL, so a 31-byte field takes at most 30 characters.
  std::size_t n = std::min<std::size_t>(text.size(), field.width - 1u);
  std::memcpy(record + field.offset, text.data(), n);
  // Clears the rest of the field, so that no tail of a longer earlier text stays behind the NUL.
  std::memset(record + field.offset + n, 0, field.width - n);
}

// A lock violation is retried like any other failure and turned into error 5 only when the wait
// runs out.
void LockRegion(const WorkServices& work, LockMode mode, platform::File& file, std::uint32_t offset,
                std::uint32_t length) {
  Retried(
      work, [&] { return mode == LockMode::kLock ? file.Lock(offset, length) : file.Unlock(offset, length); },
      [](int status) { return status == kLockViolation ? kAccessDenied : status; });
}

void ReadRetried(const WorkServices& work, platform::File& file, void* record) {
  Retried(
      work, [&] { return file.TryRead(record); }, Itself);
}

bool ReadRetriedWithin(const WorkServices& work, platform::File& file, void* record) {
  bool within = true;
  Retried(
      work,
      [&] {
        int status = file.TryRead(record);
        // Looks at whether the record's end lies beyond the file's. Record 9 of 124 bytes ends at
        // 1240; in a file of nine records, 1116 bytes, it can't be read. The sum is done in 64
        // bits so that it cannot wrap.
        if (status != 0 && (std::uint64_t{file.Position()} + 1) * file.RecordSize() > file.Size()) {
          within = false;
          // Reports success only to leave the retry loop; the flag carries the real outcome.
          return 0;
        }
        return status;
      },
      Itself);
  return within;
}

void WriteRetried(const WorkServices& work, platform::File& file, const void* record) {
  Retried(
      work, [&] { return file.TryWrite(record); }, Itself);
}

std::unique_ptr<platform::File> OpenRetried(const WorkServices& work, const std::string& name,
                                            std::uint32_t recordSize) {
  std::unique_ptr<platform::File> file;
  Retried(
      work,
      [&] {
        int error = 0;
        file = TryOpenWorkFile(work, name, recordSize, error);
        // A null file must never count as success, so an open that fails without a number is given
        // 2.
        return file ? 0 : (error != 0 ? error : 2);
      },
      Itself);
  return file;
}

// The lock is taken before the seek and held until the transfer is done, so nodes that use the
// same bracket do not see a half-written record.
void AccessInBracket(const WorkServices& work, platform::File& file, std::uint32_t index, Access access, void* record) {
  ByteRange range = RangeOf(index, file.RecordSize());
  LockRegion(work, LockMode::kLock, file, range.offset, range.length);
  file.Seek(index);
  if (access == Access::kRead) {
    ReadRetried(work, file, record);
  } else {
    WriteRetried(work, file, record);
  }
  LockRegion(work, LockMode::kRelease, file, range.offset, range.length);
}

void AccessRecord(const WorkServices& work, const std::string& name, std::uint32_t recordSize, std::uint32_t index,
                  Access access, void* record) {
  std::unique_ptr<platform::File> file = OpenWorkFile(work, name, recordSize);
  AccessInBracket(work, *file, index, access, record);
  file->Close();
}

// The data file comes first, so that a node that finds the new MIX file also finds its MSG file.
void CreateQueue(const WorkServices& work, std::string_view dir, std::uint16_t node) {
  CreateWorkFile(work, QueueDataName(dir, node), kMessageRecordSize)->Close();
  CreateWorkFile(work, QueueIndexName(dir, node), kFlagSize)->Close();
}

void WritePresence(const WorkServices& work, std::string_view dir, std::uint16_t node, std::uint8_t present) {
  AccessRecord(work, PresenceName(dir), kFlagSize, node, Access::kWrite, &present);
}

void WriteNodeRecord(const WorkServices& work, std::string_view dir, std::uint16_t node, const NodeRecord& record) {
  // AccessRecord takes one writable buffer for both directions, so the constant record is copied
  // first.
  NodeRecord copy = record;
  AccessRecord(work, NodeIndexName(dir), kNodeRecordSize, node, Access::kWrite, copy.data());
}

// Spells out the bracket instead of calling AccessRecord, which would retry a record past the end
// for the full 10 s.
std::optional<NodeRecord> ReadNodeRecord(const WorkServices& work, std::string_view dir, std::uint16_t node) {
  std::unique_ptr<platform::File> file = OpenWorkFile(work, NodeIndexName(dir), kNodeRecordSize);
  ByteRange range = RangeOf(node, kNodeRecordSize);
  LockRegion(work, LockMode::kLock, *file, range.offset, range.length);
  std::optional<NodeRecord> record(std::in_place);
  file->Seek(node);
  // An empty result does not return early: the range is still released and the file closed below.
  if (!ReadRetriedWithin(work, *file, record->data())) record.reset();
  LockRegion(work, LockMode::kRelease, *file, range.offset, range.length);
  file->Close();
  return record;
}

void WriteChangeFlag(const WorkServices& work, std::string_view dir, std::uint16_t node, std::uint8_t flag) {
  WriteChangeFlagIn(work, ChangeName(dir), node, flag);
}

// Only the write is retried; a failed open raises at once.
void WriteChangeFlagIn(const WorkServices& work, const std::string& changeFile, std::uint16_t node, std::uint8_t flag) {
  std::unique_ptr<platform::File> file = OpenWorkFile(work, changeFile, kFlagSize);
  file->Seek(node);
  WriteRetried(work, *file, &flag);
  file->Close();
}

}  // namespace tandem
