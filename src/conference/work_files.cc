#include "conference/work_files.h"

#include <cstring>
#include <filesystem>

#include "display/text_codes.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

// The status File::Lock gives for a range held by another descriptor.
constexpr int kLockViolation = 33;
constexpr int kAccessDenied = 5;

std::string Join(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + name.size());
  path += dir;
  path += name;
  return path;
}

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
void Retried(Attempt attempt, Failure failure) {
  int status = attempt();
  if (status == 0) return;
  platform::Clock& clock = platform::TheClock();
  const std::uint64_t start = clock.Milliseconds();
  for (;;) {
    if (clock.Milliseconds() - start >= kWaitLimitMs) RaiseRunTimeError(failure(status), platform::LastFileFailure());
    clock.Pause(kRetryPauseMs);
    status = attempt();
    if (status == 0) return;
  }
}

int Itself(int status) { return status; }

// The line naming a work file refused as a symbolic link (where the program
// has a console: gabsim reports through its own).
void ReportIfLink(const std::string& name, int error) {
  std::error_code ignored;
  if (error != kAccessDenied || !std::filesystem::is_symlink(name, ignored)) return;
  if (platform::InstalledServices().console == nullptr) return;
  platform::TheConsole().WriteErrorLine("tandem: " + name + " is a symbolic link; GAB's files are used only as themselves");
}

std::unique_ptr<platform::File> Raising(std::unique_ptr<platform::File> file, const std::string& name, int error) {
  if (file) return file;
  if (error == 0) error = 162;
  ReportIfLink(name, error);
  RaiseRunTimeError(error, platform::LastFileFailure());
}

}  // namespace

std::unique_ptr<platform::File> TryOpenWorkFile(const std::string& name, std::uint32_t recordSize, int& error) {
  error = 0;
  std::unique_ptr<platform::File> file =
      platform::TheFiles().TryOpen(name, recordSize, error, platform::LastLink::kRefused);
  if (!file) ReportIfLink(name, error);
  return file;
}

std::unique_ptr<platform::File> OpenWorkFile(const std::string& name, std::uint32_t recordSize) {
  int error = 0;
  std::unique_ptr<platform::File> file =
      platform::TheFiles().TryOpen(name, recordSize, error, platform::LastLink::kRefused);
  return Raising(std::move(file), name, error);
}

std::unique_ptr<platform::File> CreateWorkFile(const std::string& name, std::uint32_t recordSize) {
  int error = 0;
  std::unique_ptr<platform::File> file =
      platform::TheFiles().TryCreate(name, recordSize, error, platform::LastLink::kRefused);
  return Raising(std::move(file), name, error);
}

std::string NodeIndexName(std::string_view dir) { return Join(dir, "NODEIDX.TCH"); }
std::string PresenceName(std::string_view dir) { return Join(dir, "NODEIDX2.TCH"); }
std::string ChangeName(std::string_view dir) { return Join(dir, "CHGIDX.TCH"); }
std::string QueueIndexName(std::string_view dir, std::uint16_t node) { return QueueName(dir, "MIX", node); }
std::string QueueDataName(std::string_view dir, std::uint16_t node) { return QueueName(dir, "MSG", node); }

std::int32_t GetNumber(const std::uint8_t* record, const Field& field) {
  std::uint32_t value = 0;
  for (std::uint16_t i = 0; i < field.width; ++i) value |= std::uint32_t{record[field.offset + i]} << (8 * i);
  if (field.kind == FieldKind::kSigned && field.width < 4) {
    std::uint32_t sign = std::uint32_t{1} << (8 * field.width - 1);
    if (value & sign) value |= ~((sign << 1) - 1);
  }
  return static_cast<std::int32_t>(value);
}

void PutNumber(std::uint8_t* record, const Field& field, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (std::uint16_t i = 0; i < field.width; ++i) record[field.offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

Text GetText(const std::uint8_t* record, const Field& field) { return FromCString(record + field.offset, field.width); }

void PutText(std::uint8_t* record, const Field& field, std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), field.width - 1u);
  std::memcpy(record + field.offset, text.data(), n);
  std::memset(record + field.offset + n, 0, field.width - n);
}

void LockRegion(LockMode mode, platform::File& file, std::uint32_t offset, std::uint32_t length) {
  Retried(
      [&] { return mode == LockMode::kLock ? file.Lock(offset, length) : file.Unlock(offset, length); },
      [](int status) { return status == kLockViolation ? kAccessDenied : status; });
}

void ReadRetried(platform::File& file, void* record) {
  Retried([&] { return file.TryRead(record); }, Itself);
}

bool ReadRetriedWithin(platform::File& file, void* record) {
  bool within = true;
  Retried(
      [&] {
        int status = file.TryRead(record);
        if (status != 0 && (std::uint64_t{file.Position()} + 1) * file.RecordSize() > file.Size()) {
          within = false;
          return 0;
        }
        return status;
      },
      Itself);
  return within;
}

void WriteRetried(platform::File& file, const void* record) {
  Retried([&] { return file.TryWrite(record); }, Itself);
}

std::unique_ptr<platform::File> OpenRetried(const std::string& name, std::uint32_t recordSize) {
  std::unique_ptr<platform::File> file;
  Retried(
      [&] {
        int error = 0;
        file = TryOpenWorkFile(name, recordSize, error);
        return file ? 0 : (error != 0 ? error : 2);
      },
      Itself);
  return file;
}

void AccessInBracket(platform::File& file, std::uint32_t index, Access access, void* record) {
  ByteRange range = RangeOf(index, file.RecordSize());
  LockRegion(LockMode::kLock, file, range.offset, range.length);
  file.Seek(index);
  if (access == Access::kRead) {
    ReadRetried(file, record);
  } else {
    WriteRetried(file, record);
  }
  LockRegion(LockMode::kRelease, file, range.offset, range.length);
}

void AccessRecord(const std::string& name, std::uint32_t recordSize, std::uint32_t index, Access access,
                  void* record) {
  std::unique_ptr<platform::File> file = OpenWorkFile(name, recordSize);
  AccessInBracket(*file, index, access, record);
  file->Close();
}

void CreateQueue(std::string_view dir, std::uint16_t node) {
  CreateWorkFile(QueueDataName(dir, node), kMessageRecordSize)->Close();
  CreateWorkFile(QueueIndexName(dir, node), kFlagSize)->Close();
}

void WritePresence(std::string_view dir, std::uint16_t node, std::uint8_t present) {
  AccessRecord(PresenceName(dir), kFlagSize, node, Access::kWrite, &present);
}

void WriteNodeRecord(std::string_view dir, std::uint16_t node, const NodeRecord& record) {
  NodeRecord copy = record;
  AccessRecord(NodeIndexName(dir), kNodeRecordSize, node, Access::kWrite, copy.data());
}

std::optional<NodeRecord> ReadNodeRecord(std::string_view dir, std::uint16_t node) {
  std::unique_ptr<platform::File> file = OpenWorkFile(NodeIndexName(dir), kNodeRecordSize);
  ByteRange range = RangeOf(node, kNodeRecordSize);
  LockRegion(LockMode::kLock, *file, range.offset, range.length);
  std::optional<NodeRecord> record(std::in_place);
  file->Seek(node);
  if (!ReadRetriedWithin(*file, record->data())) record.reset();
  LockRegion(LockMode::kRelease, *file, range.offset, range.length);
  file->Close();
  return record;
}

void WriteChangeFlag(std::string_view dir, std::uint16_t node, std::uint8_t flag) {
  WriteChangeFlagIn(ChangeName(dir), node, flag);
}

void WriteChangeFlagIn(const std::string& changeFile, std::uint16_t node, std::uint8_t flag) {
  std::unique_ptr<platform::File> file = OpenWorkFile(changeFile, kFlagSize);
  file->Seek(node);
  WriteRetried(*file, &flag);
  file->Close();
}

}  // namespace tandem
