// The pass over the user file against an in-memory file that can change its
// length between records and fail any operation, which a real file on a
// quiet disk cannot be made to do on cue.
#include "actfix/patch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tandem::actfix {
namespace {

// Written out as numbers, so a changed layout in user_file.h makes these tests fail instead of
// moving them along with it.
constexpr std::size_t kRecord = 2048;
// Text 1 of action 0 starts at byte 146 and takes 61 bytes, so text 2 starts at 207.
constexpr std::size_t kText2OfAction0 = 207;

// Record `index` with every byte 0 except a text 2 of action 0, when given.
std::string Record(char index, const std::string& text2 = "") {
  // Byte 0 lies outside the action fields, so the index survives patching and tells the records
  // apart. The replace swaps equal lengths, which keeps the record at 2048 bytes.
  std::string record(kRecord, '\0');
  record[0] = index;
  record.replace(kText2OfAction0, text2.size(), text2);
  return record;
}

// A changed text 2 of action 0 and the note in text 1, the rest as it was.
std::string Patched(char index, const std::string& text2) {
  std::string record = Record(index, "%m" + text2);
  // The note's 60 characters fill bytes 146 to 205; byte 206 stays 0 as its NUL, just in front of
  // text 2 at 207.
  record.replace(146, 60, "^p^INOTE:^A^n  This action has had the %m token added to it!");
  return record;
}

// Keeps the file in a string and logs the calls made on it. Length and write failures are chosen
// by call number, read failures by offset, so a test can hit one exact step of the pass.
class FakeFile final : public RecordFile {
 public:
  explicit FakeFile(std::string bytes) : bytes(std::move(bytes)) {}

  IoResult Length() override {
    // Counted before the hook runs, so the hook sees the number of the call it is in.
    // PatchUserFile asks once for the record count and then before each record: call 1 is the
    // start, call 2 precedes record 1 and call 3 precedes record 2.
    ++lengthCalls;
    if (beforeLength) beforeLength(*this);
    if (lengthCalls == failLengthCall) return {0, EIO};
    return {static_cast<std::int64_t>(bytes.size()), 0};
  }
  IoResult ReadAt(std::int64_t offset, std::span<unsigned char> into) override {
    // Logged before the failure check, so a read that fails is in the list too.
    reads.push_back(offset);
    if (offset == failReadAt) return {0, EIO};
    std::size_t from = static_cast<std::size_t>(offset);
    std::size_t n = from < bytes.size() ? std::min(into.size(), bytes.size() - from) : 0;
    // 100 bytes without an error is how a file that ended inside the record looks to the pass.
    if (offset == shortReadAt) n = 100;
    std::memcpy(into.data(), bytes.data() + from, n);
    return {static_cast<std::int64_t>(n), 0};
  }
  IoResult WriteAt(std::int64_t offset, std::span<const unsigned char> data) override {
    writes.emplace_back(offset, data.size());
    std::size_t n = data.size();
    int error = 0;
    // The write was logged just above, so writes.size() is its number counted from 1. A failing
    // write still stores its first n bytes: {300, ENOSPC} changes 300 bytes and then reports the
    // error.
    if (auto failure = failWrites.find(writes.size()); failure != failWrites.end())
      std::tie(n, error) = failure->second;
    bytes.replace(static_cast<std::size_t>(offset), n,
                  reinterpret_cast<const char*>(data.data()), n);
    return {static_cast<std::int64_t>(n), error};
  }
  int Close() override {
    ++closes;
    return closeError;
  }

  std::string bytes;
  std::function<void(FakeFile&)> beforeLength;
  int lengthCalls = 0;
  // 0 matches no call, as calls count from 1; likewise the -1 of the two read settings matches no
  // offset the pass uses.
  int failLengthCall = 0;
  std::int64_t failReadAt = -1;
  std::int64_t shortReadAt = -1;
  // By the number of the write, counted from 1: the bytes it writes, and
  // its error.
  std::map<std::size_t, std::pair<std::size_t, int>> failWrites;
  int closeError = 0;
  int closes = 0;
  std::vector<std::int64_t> reads;
  std::vector<std::pair<std::int64_t, std::size_t>> writes;
};

class StringConsole final : public Console {
 public:
  void Out(std::string_view text) override { out += text; }
  void Err(std::string_view text) override { err += text; }
  std::string out, err;
};

// Nine backspaces are four plus the five places of the count, so `count` must be given five wide,
// as "    3".
std::string Start(const char* count) {
  return std::string("Done!\nProcessing users...#      of ") + count + "\b\b\b\b\b\b\b\b\b";
}
// Steps back over the five places of the number shown before.
std::string Number(const char* five) { return std::string("\b\b\b\b\b") + five; }
std::string Closing(const char* changed) {
  return std::string(" users processed.\n") + changed +
         " users have had at least one personal action modified.\n\n"
         "Modifications have been completed!\n";
}

TEST(ActfixPass, WritesOnlyChangedRecordsWholeAtTheirOwnPlace) {
  // Three records and "tail" make 6148 bytes, and 6148 / 2048 gives 3 whole records; the last four
  // bytes are neither read nor written.
  FakeFile file(Record(1) + Record(2, "waves") + Record(3, "N/A") + "tail");
  StringConsole console;
  EXPECT_EQ(PatchUserFile(file, console), 0);
  EXPECT_EQ(console.out, Start("    3") + Number("    1") + Number("    2") + Number("    3") +
                             Closing("1"));
  // Record 2 is the only one written, with all its 2048 bytes, though just two of its fields
  // changed.
  EXPECT_EQ(file.writes, (std::vector<std::pair<std::int64_t, std::size_t>>{{2048, 2048}}));
  EXPECT_EQ(file.bytes, Record(1) + Patched(2, "waves") + Record(3, "N/A") + "tail");
  EXPECT_EQ(file.reads, (std::vector<std::int64_t>{0, 2048, 4096}));
  EXPECT_EQ(file.closes, 1);
}

// Both cases change the file in length call 3, after record 1 has been written. Growing gives 4096
// bytes, so record 2 is patched although the progress line still says "of     1". Shrinking leaves
// 2058 bytes, one whole record, so the pass ends normally and the ten bytes left over stay
// untouched.
TEST(ActfixPass, ReadsTheLengthAgainBeforeEachRecord) {
  const std::string two = Record(1, "waves") + Record(2, "bows");
  struct Case {
    const char* name;
    std::string before;
    std::function<void(FakeFile&)> change;  // before every length read
    std::string after;
    std::string out;
  } const kCases[] = {
      {"grows by a record after the first", Record(1, "waves"),
       [](FakeFile& f) { if (f.lengthCalls == 3) f.bytes += Record(2, "bows"); },
       Patched(1, "waves") + Patched(2, "bows"),
       Start("    1") + Number("    1") + Number("    2") + Closing("2")},
      {"shrinks to one record after the first", two,
       [](FakeFile& f) { if (f.lengthCalls == 3) f.bytes.resize(kRecord + 10); },
       Patched(1, "waves") + Record(2, "bows").substr(0, 10),
       Start("    2") + Number("    1") + Closing("1")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeFile file(c.before);
    file.beforeLength = c.change;
    StringConsole console;
    EXPECT_EQ(PatchUserFile(file, console), 0);
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(file.bytes, c.after);
  }
}

// Every record here needs the token, so write 1 belongs to record 1 and write 2 to record 2; a
// write 3 straight after a failed write 2 is the putting back. A failed close comes after all
// three records are written, so they stay patched and only the closing lines are withheld.
TEST(ActfixPass, FailureStopsAtTheRecordAndIsNotReportedAsSuccess) {
  const std::string three = Record(1, "waves") + Record(2, "bows") + Record(3, "nods");
  // The number is shown before the record is read, so a failure in record 2 leaves "    2" on the
  // line; the line feed after it comes from Stop.
  const std::string progressTo2 = Start("    3") + Number("    1") + Number("    2") + "\n";
  const std::string firstDone = Patched(1, "waves") + Record(2, "bows") + Record(3, "nods");
  struct Case {
    const char* name;
    std::function<void(FakeFile&)> arrange;
    std::string out;
    std::string err;
    std::string after;
  } const kCases[] = {
      {"length at the start", [](FakeFile& f) { f.failLengthCall = 1; }, "\n",
       "actfix: cannot read the length of USERS.GAB: Input/output error\n", three},
      {"length before a record", [](FakeFile& f) { f.failLengthCall = 3; },
       Start("    3") + Number("    1") + "\n",
       "actfix: stopped at user record 2: cannot read the length of USERS.GAB: "
       "Input/output error\n",
       firstDone},
      {"read", [](FakeFile& f) { f.failReadAt = 2048; }, progressTo2,
       "actfix: stopped at user record 2: cannot read USERS.GAB: Input/output error\n",
       firstDone},
      {"short read", [](FakeFile& f) { f.shortReadAt = 2048; }, progressTo2,
       "actfix: stopped at user record 2: USERS.GAB ended inside the record, left as it was\n",
       firstDone},
      {"write of nothing", [](FakeFile& f) { f.failWrites[2] = {0, ENOSPC}; }, progressTo2,
       "actfix: stopped at user record 2: cannot write USERS.GAB: No space left on device; "
       "the record was left as it was\n",
       firstDone},
      {"write of part, put back", [](FakeFile& f) { f.failWrites[2] = {300, ENOSPC}; },
       progressTo2,
       "actfix: stopped at user record 2: cannot write USERS.GAB: No space left on device; "
       "the record was left as it was\n",
       firstDone},
      {"write of part, putting back fails too",
       [](FakeFile& f) {
         // The first 300 bytes take in the note at 146 and text 2 at 207, so they hold the whole
         // change to record 2. With the putting back failing at 0 bytes, they stay in the file.
         f.failWrites[2] = {300, ENOSPC};
         f.failWrites[3] = {0, EIO};
       },
       progressTo2,
       "actfix: stopped at user record 2: cannot write USERS.GAB: No space left on device; "
       "the record is only partly written\n",
       Patched(1, "waves") + Patched(2, "bows").substr(0, 300) +
           Record(2, "bows").substr(300) + Record(3, "nods")},
      {"close", [](FakeFile& f) { f.closeError = EIO; },
       Start("    3") + Number("    1") + Number("    2") + Number("    3") + "\n",
       "actfix: cannot close USERS.GAB: Input/output error\n",
       Patched(1, "waves") + Patched(2, "bows") + Patched(3, "nods")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, so no failure setting or call count carries over to the next.
    FakeFile file(three);
    c.arrange(file);
    StringConsole console;
    EXPECT_EQ(PatchUserFile(file, console), 1);
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(file.bytes, c.after);
  }
}

}  // namespace
}  // namespace tandem::actfix
