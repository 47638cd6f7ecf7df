#include "patch.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "user_file.h"

namespace tandem::actfix {
namespace {

constexpr std::string_view kBanner =
    "\n2ACTFIX - Modifies a GAB v2.00g1 (or ZED v1.82/v1.82a) user file so all\n"
    "             defined personal actions contain the %m token.\n\n";
constexpr std::string_view kOpening = "Opening USERS.GAB...";
constexpr std::string_view kOpenFailure =
    "ERROR!\nCan't open USERS.GAB!\r\n"
    "Please make sure you are in the GAB directory and that no users are in GAB at this time.\n";
constexpr std::string_view kProgressStart = "Done!\nProcessing users...#      of ";
constexpr std::string_view kProcessed = " users processed.\n";
constexpr std::string_view kCompleted = "Modifications have been completed!\n";

// The progress number sits in the five places after '#'. Numbers of more
// than five digits take as many places as they need, and the backspaces
// before the next number step back over all of them, so the line stays whole.
constexpr std::size_t kNumberPlaces = 5;
// After the record count, the backspaces step back over it, over "of " and
// onto the sixth space after '#': nine for a count of five places.
constexpr std::size_t kBackToField = 4;

std::string FiveWide(std::int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%5" PRId64, n);
  return text;
}

std::string Reason(int error) { return std::strerror(error); }

std::int64_t WholeRecords(std::int64_t length) {
  return length / static_cast<std::int64_t>(kRecordSize);
}

// Ends the progress line and says on standard error why the pass stopped.
int Stop(Console& console, const std::string& why) {
  console.Out("\n");
  console.Err("actfix: " + why + "\n");
  return 1;
}

std::string AtRecord(std::int64_t number) {
  return "stopped at user record " + std::to_string(number) + ": ";
}

}  // namespace

void ShowBanner(Console& console) {
  console.Out(kBanner);
  console.Out(kOpening);
}

void ShowOpenFailure(Console& console, int error) {
  console.Out(kOpenFailure);
  const std::string reason =
      error == kHeldElsewhere ? "locked by another program (a GAB node or another actfix)" : Reason(error);
  console.Err("actfix: " + std::string(kUserFileName) + ": " + reason + "\n");
}

int PatchUserFile(RecordFile& file, Console& console) {
  IoResult length = file.Length();
  if (length.error != 0)
    return Stop(console, "cannot read the length of USERS.GAB: " + Reason(length.error));
  std::string count = FiveWide(WholeRecords(length.count));
  console.Out(std::string(kProgressStart) + count +
              std::string(kBackToField + count.size(), '\b'));

  std::size_t placesShown = kNumberPlaces;
  std::int64_t changedUsers = 0;
  UserRecord record;
  for (std::int64_t i = 0;; ++i) {
    // The file may have grown or shrunk since the last record.
    length = file.Length();
    if (length.error != 0)
      return Stop(console, AtRecord(i + 1) + "cannot read the length of USERS.GAB: " +
                               Reason(length.error));
    if (i >= WholeRecords(length.count)) break;

    std::string number = FiveWide(i + 1);
    console.Out(std::string(placesShown, '\b') + number);
    placesShown = number.size();

    std::int64_t offset = i * static_cast<std::int64_t>(kRecordSize);
    IoResult read = file.ReadAt(offset, record);
    if (read.error != 0)
      return Stop(console, AtRecord(i + 1) + "cannot read USERS.GAB: " + Reason(read.error));
    if (read.count != static_cast<std::int64_t>(kRecordSize))
      return Stop(console, AtRecord(i + 1) + "USERS.GAB ended inside the record, left as it was");
    const UserRecord original = record;
    if (!PatchRecord(record)) continue;
    IoResult written = file.WriteAt(offset, record);
    if (written.error != 0) {
      // Put back what went out of the record, so that it is never left
      // half patched.
      std::span<const unsigned char> partly(original.data(), static_cast<std::size_t>(written.count));
      bool restored = partly.empty() || file.WriteAt(offset, partly).error == 0;
      return Stop(console, AtRecord(i + 1) + "cannot write USERS.GAB: " + Reason(written.error) +
                               (restored ? "; the record was left as it was"
                                         : "; the record is only partly written"));
    }
    ++changedUsers;
  }

  int closed = file.Close();
  if (closed != 0) return Stop(console, "cannot close USERS.GAB: " + Reason(closed));
  console.Out(std::string(kProcessed) + std::to_string(changedUsers) +
              " users have had at least one personal action modified.\n\n" +
              std::string(kCompleted));
  return 0;
}

}  // namespace tandem::actfix
