// GAB's work directory as every node reads and writes it: the five kinds of
// file and their names, the NodeRecord and MessageRecord layouts as tables
// of fields, the fixed-width text fields, and the lock bracket with its
// bounded waits and retries around every record access.
//
// Nothing here reads Tandem's run-time values or reaches for a service: the
// work directory, the node numbers and the services used on them
// (WorkServices) are parameters, so the GAB stand-in (gabsim) shares this
// layer with Tandem and follows the same discipline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

namespace tandem {

// What the work-directory code is handed: the files service GAB's files are
// opened through, the clock its bounded waits are counted on, and where the
// line naming a refused file goes (nowhere when empty: gabsim reports
// through its own).
struct WorkServices {
  platform::Files* files;
  platform::Clock* clock;
  std::function<void(std::string_view line)> notice;
};

// ---------------------------------------------------------------- files

inline constexpr std::uint32_t kNodeRecordSize = 124;
inline constexpr std::uint32_t kMessageRecordSize = 309;
inline constexpr std::uint32_t kFlagSize = 1;

// The name of a file inside the work directory `dir` (which ends in '/').
std::string NodeIndexName(std::string_view dir);           // NODEIDX.TCH
std::string PresenceName(std::string_view dir);            // NODEIDX2.TCH
std::string ChangeName(std::string_view dir);              // CHGIDX.TCH
// MIXnnnnn.TCH and MSGnnnnn.TCH, nnnnn = FiveDigitText(node). A name is
// made of the directory and digits only, so it never leaves the directory.
std::string QueueIndexName(std::string_view dir, std::uint16_t node);
std::string QueueDataName(std::string_view dir, std::uint16_t node);

// Every file of the work directory is opened as itself: a symbolic link in
// a file's place is refused (run-time error 5) with one line on standard
// error naming it, so no file elsewhere is written through the directory.
// The directory itself, and those on the way to it, may be links.
std::unique_ptr<platform::File> TryOpenWorkFile(const WorkServices& work, const std::string& name,
                                                std::uint32_t recordSize, int& error);
std::unique_ptr<platform::File> OpenWorkFile(const WorkServices& work, const std::string& name,
                                             std::uint32_t recordSize);
std::unique_ptr<platform::File> CreateWorkFile(const WorkServices& work, const std::string& name,
                                               std::uint32_t recordSize);

// --------------------------------------------------------------- layouts

enum class FieldKind : std::uint8_t { kUnsigned, kSigned, kText };

// One field of a record: its name (as gabsim prints it), offset, width in
// bytes and kind. Numbers are little-endian; a text field of W bytes holds
// at most W - 1 characters and a NUL.
struct Field {
  const char* name;
  std::uint16_t offset;
  std::uint16_t width;
  FieldKind kind;
};

// NodeRecord, 124 bytes: record n of NODEIDX.TCH describes node n.
struct NodeField {
  static constexpr Field kRecordSize{"recordSize", 0, 2, FieldKind::kUnsigned};
  static constexpr Field kHandle{"handle", 2, 31, FieldKind::kText};
  static constexpr Field kRealName{"realName", 33, 41, FieldKind::kText};
  static constexpr Field kWord74{"word74", 74, 2, FieldKind::kUnsigned};
  static constexpr Field kText76{"text76", 76, 31, FieldKind::kText};
  static constexpr Field kGender{"gender", 107, 2, FieldKind::kUnsigned};  // 1 = female
  static constexpr Field kByte109{"byte109", 109, 1, FieldKind::kUnsigned};
  static constexpr Field kWord110{"word110", 110, 2, FieldKind::kUnsigned};
  static constexpr Field kTimeStamp{"timeStamp", 112, 4, FieldKind::kSigned};
  static constexpr Field kChannel{"channel", 116, 4, FieldKind::kSigned};
  static constexpr Field kByte120{"byte120", 120, 1, FieldKind::kUnsigned};
  static constexpr Field kWord121{"word121", 121, 2, FieldKind::kSigned};
  static constexpr Field kByte123{"byte123", 123, 1, FieldKind::kUnsigned};
  static constexpr Field kAll[] = {kRecordSize, kHandle,  kRealName, kWord74,  kText76,  kGender, kByte109,
                                   kWord110,    kTimeStamp, kChannel, kByte120, kWord121, kByte123};
};

// MessageRecord, 309 bytes: one slot of a MSG file.
struct MessageField {
  static constexpr Field kRecordSize{"recordSize", 0, 2, FieldKind::kUnsigned};
  static constexpr Field kType{"type", 2, 2, FieldKind::kSigned};
  static constexpr Field kSenderNode{"senderNode", 4, 2, FieldKind::kSigned};
  static constexpr Field kTargetNode{"targetNode", 6, 2, FieldKind::kSigned};  // -1 = everyone
  static constexpr Field kWord8{"word8", 8, 2, FieldKind::kUnsigned};
  static constexpr Field kSenderName{"senderName", 10, 31, FieldKind::kText};
  static constexpr Field kText{"text", 41, 256, FieldKind::kText};
  static constexpr Field kChannel{"channel", 297, 4, FieldKind::kSigned};
  static constexpr Field kMinSecurity{"minSecurity", 301, 2, FieldKind::kUnsigned};
  static constexpr Field kWord303{"word303", 303, 2, FieldKind::kSigned};
  static constexpr Field kWord305{"word305", 305, 2, FieldKind::kUnsigned};
  static constexpr Field kWord307{"word307", 307, 2, FieldKind::kUnsigned};
  static constexpr Field kAll[] = {kRecordSize, kType,    kSenderNode,  kTargetNode, kWord8,   kSenderName,
                                   kText,       kChannel, kMinSecurity, kWord303,    kWord305, kWord307};
};

// The fields of a table lie side by side and fill the record exactly.
template <std::size_t N>
constexpr bool FieldsFill(const Field (&fields)[N], std::uint32_t size) {
  std::uint32_t at = 0;
  for (const Field& field : fields) {
    if (field.offset != at) return false;
    if (field.kind != FieldKind::kText && field.width != 1 && field.width != 2 && field.width != 4) return false;
    at += field.width;
  }
  return at == size;
}
static_assert(FieldsFill(NodeField::kAll, kNodeRecordSize));
static_assert(FieldsFill(MessageField::kAll, kMessageRecordSize));

// Records are byte buffers, zero-filled when made, so that every byte no
// field sets (and every byte behind a text's NUL) is 0 in what is written.
using NodeRecord = std::array<std::uint8_t, kNodeRecordSize>;
using MessageRecord = std::array<std::uint8_t, kMessageRecordSize>;

// A number field: unsigned or signed as its kind says.
std::int32_t GetNumber(const std::uint8_t* record, const Field& field);
void PutNumber(std::uint8_t* record, const Field& field, std::int32_t value);
// A text field: the characters before the first NUL, at most width - 1.
Text GetText(const std::uint8_t* record, const Field& field);
// Stores the text's first width - 1 characters, then zeros to the field's end.
void PutText(std::uint8_t* record, const Field& field, std::string_view text);

template <std::size_t N>
std::int32_t GetNumber(const std::array<std::uint8_t, N>& record, const Field& field) {
  return GetNumber(record.data(), field);
}
template <std::size_t N>
void PutNumber(std::array<std::uint8_t, N>& record, const Field& field, std::int32_t value) {
  PutNumber(record.data(), field, value);
}
template <std::size_t N>
Text GetText(const std::array<std::uint8_t, N>& record, const Field& field) {
  return GetText(record.data(), field);
}
template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& record, const Field& field, std::string_view text) {
  PutText(record.data(), field, text);
}

// ----------------------------------------------------- locks and retries

// A range held by another descriptor is waited for this long; failing
// record reads and writes, and the open of NODEIDX2.TCH for posting, are
// retried this long. Then the run-time error ends the program.
inline constexpr std::uint64_t kWaitLimitMs = 10000;
// The pause between two tries, so that waiting does not spin.
inline constexpr std::uint32_t kRetryPauseMs = 1;

enum class LockMode : std::uint8_t { kLock = 0, kRelease = 1 };

// Takes or releases a byte-range lock on the file's own descriptor. A range
// held elsewhere is waited for up to 10 s, then run-time error 5. A file
// system without locks works lock-free.
void LockRegion(const WorkServices& work, LockMode mode, platform::File& file, std::uint32_t offset,
                std::uint32_t length);

// One whole record read or written at the current position; a failure is
// retried for up to 10 s, then the run-time error (100 for a short read,
// 101 for a short write).
void ReadRetried(const WorkServices& work, platform::File& file, void* record);
void WriteRetried(const WorkServices& work, platform::File& file, const void* record);
// As ReadRetried, but a record that lies past the end of the file is not
// waited for (it would never become readable): false at once. The size is
// looked at only when a read fails.
bool ReadRetriedWithin(const WorkServices& work, platform::File& file, void* record);

// Opens an existing file, retrying a failed open for up to 10 s, then the
// open's run-time error.
std::unique_ptr<platform::File> OpenRetried(const WorkServices& work, const std::string& name,
                                            std::uint32_t recordSize);

enum class Access : std::uint8_t { kRead, kWrite };

// The access bracket on an open file: lock record `index`'s byte range,
// move to it, read or write it (retried), release the range.
void AccessInBracket(const WorkServices& work, platform::File& file, std::uint32_t index, Access access, void* record);

// The whole access: open the file, the bracket, close.
void AccessRecord(const WorkServices& work, const std::string& name, std::uint32_t recordSize, std::uint32_t index,
                  Access access, void* record);

// The byte range of a record: offset index x size, length size, in 32 bits.
struct ByteRange {
  std::uint32_t offset;
  std::uint32_t length;
};
constexpr ByteRange RangeOf(std::uint32_t index, std::uint32_t recordSize) {
  return {index * recordSize, recordSize};
}

// ---------------------------------------------------------- the accesses

// Creates the node's MSG file empty, then its MIX file, closing each at once.
void CreateQueue(const WorkServices& work, std::string_view dir, std::uint16_t node);
// Writes the node's presence byte of NODEIDX2.TCH in its bracket.
void WritePresence(const WorkServices& work, std::string_view dir, std::uint16_t node, std::uint8_t present);
// Writes the node's record of NODEIDX.TCH in its bracket.
void WriteNodeRecord(const WorkServices& work, std::string_view dir, std::uint16_t node, const NodeRecord& record);
// Reads the node's record of NODEIDX.TCH in its bracket; nothing when the
// record lies past the end of the file (it could never be read).
std::optional<NodeRecord> ReadNodeRecord(const WorkServices& work, std::string_view dir, std::uint16_t node);
// Writes one change flag of CHGIDX.TCH; this access has no lock bracket.
void WriteChangeFlag(const WorkServices& work, std::string_view dir, std::uint16_t node, std::uint8_t flag);
// The same, given the CHGIDX.TCH file's name (ChangeName) rather than the directory.
void WriteChangeFlagIn(const WorkServices& work, const std::string& changeFile, std::uint16_t node, std::uint8_t flag);

}  // namespace tandem
