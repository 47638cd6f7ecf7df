/*
 * Runs the functions that read and write the conference work files against a scratch directory and
 * checks the bytes left on disk, the order of file calls and the run-time error numbers. The field
 * tests work on records in memory alone; the access tests go through the services of a fake
 * machine, whose clock counts the waiting. Where the calls themselves matter, a spy stands between
 * the code and the files, logging them and failing as many as it is told to. The last tests put
 * symbolic links where files or the directory should be.
 */
#include "conference/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "conference/queues.h"

#include "platform/system/run_time_error.h"
#include "support/conference_testing.h"

namespace tandem {
namespace {

using testing::Chars;
using testing::Hex;
using testing::SpyFiles;
using testing::WorkDir;
using testing::Zeros;
using Log = std::vector<std::string>;

using testing::ErrorOf;

// Locks are waited for, and failing accesses retried, for 10 s before the
// run-time error: not much less, and not much more.
void ExpectTenSecondsWaited(std::uint64_t elapsedMs) {
  // Callers pass the clock's absolute reading, so these bounds need a fresh machine whose clock
  // has not yet been moved by other waits.
  EXPECT_GE(elapsedMs, 10000u);
  // The 100 ms of slack takes in the last pause, which may end a little after the limit.
  EXPECT_LE(elapsedMs, 10100u);
}

// The directory goes in front of the name as it stands, so it has to end in a slash: "/w/" and
// node 4 give "/w/MIX00004.TCH".
TEST(WorkFiles, NamesCarryTheFiveDigitNodeNumber) {
  struct {
    std::uint16_t node;
    const char* mix;
    const char* msg;
  } cases[] = {
      {0, "/w/MIX00000.TCH", "/w/MSG00000.TCH"},
      {4, "/w/MIX00004.TCH", "/w/MSG00004.TCH"},
      {255, "/w/MIX00255.TCH", "/w/MSG00255.TCH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueueIndexName("/w/", c.node), c.mix);
    EXPECT_EQ(QueueDataName("/w/", c.node), c.msg);
  }
  // These three files are shared by all nodes and so carry no number.
  EXPECT_EQ(NodeIndexName("/w/"), "/w/NODEIDX.TCH");
  EXPECT_EQ(PresenceName("/w/"), "/w/NODEIDX2.TCH");
  EXPECT_EQ(ChangeName("/w/"), "/w/CHGIDX.TCH");
}

// A text longer than 30 characters loses its tail, because the last of the 31 bytes stays zero; a
// shorter one has the rest of the field zeroed, so nothing of an earlier text remains.
TEST(WorkFiles, TextFieldsAreCutToWidthLessOneAndZeroFilled) {
  struct {
    std::string text;
    std::string stored;  // the 31-byte handle field, bytes 2 to 32
  } cases[] = {
      {std::string(30, 'h'), std::string(30, 'h') + Zeros(1)},
      {std::string(30, 'h') + "X", std::string(30, 'h') + Zeros(1)},
      {"", Zeros(31)},
      {"Alice", Chars("Alice", 31)},
  };
  for (const auto& c : cases) {
    NodeRecord record;
    // A filler that is neither zero nor text makes a byte that was skipped, or written by mistake,
    // show up below.
    record.fill(0xEE);
    PutText(record, NodeField::kHandle, c.text);
    EXPECT_EQ(testing::BytesOf(record).substr(2, 31), c.stored) << c.text;
    // Bytes 1 and 33 lie directly before and after the field; both must keep the filler.
    EXPECT_EQ(record[1], 0xEE);
    EXPECT_EQ(record[33], 0xEE);
  }
}

// Reading has to cope with fields that hold no nul, or that hold stale characters after it: 31
// times 'n' gives 30 characters, and a nul in the first byte gives an empty text whatever follows.
TEST(WorkFiles, TextFieldsReadUpToTheNulAndNeverMoreThanWidthLessOne) {
  struct {
    std::string field;  // the 31 bytes of a name field
    std::string text;
  } cases[] = {
      {std::string(31, 'n'), std::string(30, 'n')},
      {Chars("Bob", 31), "Bob"},
      {Zeros(1) + std::string(30, 'x'), ""},
      {"ab" + Zeros(1) + std::string(28, 'x'), "ab"},
  };
  for (const auto& c : cases) {
    MessageRecord record{};
    // Ten leading zero bytes place the case's field at offset 10, where the sender name starts.
    std::string bytes = Zeros(10) + c.field;
    record = testing::RecordOf<MessageRecord>(bytes);
    EXPECT_EQ(GetText(record, MessageField::kSenderName), c.text);
  }
  // With no nul anywhere in the record, only the width of the field can end the text, here after
  // 255 characters.
  MessageRecord full;
  full.fill('t');
  EXPECT_EQ(GetText(full, MessageField::kText).Length(), 255u);
}

// The same bytes FF FF read back as -1 from the target node but as 65535 from the minimum
// security, so the sign belongs to the field and not to the caller. The order of bytes shows in
// 309, which is 0135h and is stored as 35 01.
TEST(WorkFiles, NumbersAreLittleEndianSignedOrUnsignedAsTheTableSays) {
  struct {
    Field field;
    std::int32_t value;
    std::string bytes;
    std::int32_t readBack;
  } cases[] = {
      {MessageField::kTargetNode, -1, Hex("FF FF"), -1},
      {MessageField::kRecordSize, 309, Hex("35 01"), 309},
      {MessageField::kMinSecurity, 0xFFFF, Hex("FF FF"), 65535},
      {MessageField::kChannel, -2, Hex("FE FF FF FF"), -2},
      {MessageField::kChannel, 0x12345678, Hex("78 56 34 12"), 0x12345678},
      {MessageField::kType, 0x7FFF, Hex("FF 7F"), 0x7FFF},
  };
  for (const auto& c : cases) {
    MessageRecord record{};
    PutNumber(record, c.field, c.value);
    // Offset and width come from the field itself, so two-byte and four-byte fields are cut out by
    // the same line.
    EXPECT_EQ(testing::BytesOf(record).substr(c.field.offset, c.field.width), c.bytes) << c.field.name;
    EXPECT_EQ(GetNumber(record, c.field), c.readBack) << c.field.name;
  }
}

// A fake machine whose file calls go through a spy. Tests set the spy's failure counters and read
// its log, and read pauses and time from the machine.
struct SpyMachine {
  // Both members exist before this body runs, so the spy takes the place of the files of a machine
  // that is already complete.
  SpyMachine() { testing::UseFiles(machine, spy); }
  platform::FakeMachine machine;
  SpyFiles spy;
};

// The lock is given in bytes but the seek in records: record 7 of 124 bytes is locked at 7 * 124 =
// 868, and record 300 of 309 bytes at 92700. The lock comes before the seek and is given up before
// the close.
TEST(WorkFiles, EveryAccessIsOneBracketOverExactlyTheRecordsBytes) {
  struct {
    const char* name;
    std::uint32_t recordSize;
    std::uint32_t index;
    Access access;
    Log log;
  } cases[] = {
      {"NODEIDX.TCH", 124, 7, Access::kWrite,
       {"NODEIDX.TCH open 124", "NODEIDX.TCH lock 868+124", "NODEIDX.TCH seek 7", "NODEIDX.TCH write",
        "NODEIDX.TCH unlock 868+124", "NODEIDX.TCH close"}},
      {"MSG00004.TCH", 309, 300, Access::kRead,
       {"MSG00004.TCH open 309", "MSG00004.TCH lock 92700+309", "MSG00004.TCH seek 300", "MSG00004.TCH read",
        "MSG00004.TCH unlock 92700+309", "MSG00004.TCH close"}},
      {"NODEIDX2.TCH", 1, 255, Access::kRead,
       {"NODEIDX2.TCH open 1", "NODEIDX2.TCH lock 255+1", "NODEIDX2.TCH seek 255", "NODEIDX2.TCH read",
        "NODEIDX2.TCH unlock 255+1", "NODEIDX2.TCH close"}},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    SpyMachine m;
    // The file ends exactly with the record under test, for instance 8 * 124 = 992 bytes for index
    // 7.
    dir.Write(c.name, Zeros((c.index + 1) * c.recordSize));
    std::string record(c.recordSize, 'r');
    AccessRecord(testing::InstalledWork(), dir / c.name, c.recordSize, c.index, c.access, record.data());
    // The whole log is compared, so an extra call or another order fails as well.
    EXPECT_EQ(m.spy.log, c.log) << c.name;
  }
}

TEST(WorkFiles, ARangeHeldElsewhereIsWaitedForThenError5) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("NODEIDX2.TCH", Zeros(10));
  // Another descriptor holds byte 3 (descriptor locks exclude each other
  // even inside one process).
  auto other = machine.files.Open(dir / "NODEIDX2.TCH", 1);
  // A result of 0 means the lock was granted; without it the wait below would prove nothing.
  ASSERT_EQ(other->Lock(3, 1), 0);
  EXPECT_EQ(ErrorOf([&] { WritePresence(testing::InstalledWork(), dir.Path(), 3, 1); }), 5);
  ExpectTenSecondsWaited(machine.clock.Milliseconds());
  // The lock was never obtained, so nothing may have been written.
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Zeros(10));
  // Neighbouring bytes are free.
  WritePresence(testing::InstalledWork(), dir.Path(), 4, 1);
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Zeros(4) + Hex("01") + Zeros(5));
}

// Three refused attempts cost three pauses, and the fourth attempt goes through without an error.
TEST(WorkFiles, ALockFreedWhileWaitingIsTaken) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("NODEIDX2.TCH", Zeros(4));
  m.spy.conflicts = 3;
  WritePresence(testing::InstalledWork(), dir.Path(), 2, 1);
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Hex("00 00 01 00"));
  EXPECT_EQ(m.machine.clock.pauses.size(), 3u);
}

// Two failures are outlasted and leave no trace, while a failure that does not end gives 100 for a
// read and 101 for a write.
TEST(WorkFiles, FailedReadsAndWritesAreRetriedForTenSecondsThenTheirError) {
  struct {
    int failReads, failWrites;
    Access access;
    int error;
  } cases[] = {
      {2, 0, Access::kRead, 0},
      {0, 2, Access::kWrite, 0},
      {1 << 30, 0, Access::kRead, 100},
      {0, 1 << 30, Access::kWrite, 101},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    // Each case gets its own machine, because the elapsed time is taken from the start of its
    // clock.
    SpyMachine m;
    dir.Write("CHGIDX.TCH", Hex("05 06"));
    // A count of 1 << 30 is far more than the attempts that fit into ten seconds, so the failure
    // is lasting.
    m.spy.failReads = c.failReads;
    m.spy.failWrites = c.failWrites;
    // For a write this is the byte to store; a read has to replace it with the 06 at index 1.
    std::uint8_t byte = 9;
    EXPECT_EQ(ErrorOf([&] { AccessRecord(testing::InstalledWork(), dir / "CHGIDX.TCH", 1, 1, c.access, &byte); }),
              c.error);
    if (c.error != 0) {
      ExpectTenSecondsWaited(m.machine.clock.Milliseconds());
    } else if (c.access == Access::kRead) {
      EXPECT_EQ(byte, 6);
    } else {
      EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("05 09"));
    }
  }
}

// Index 2 of a two-byte file starts exactly at its end, the nearest position that cannot be read.
TEST(WorkFiles, AReadPastTheEndNeverSucceedsAndEndsWithError100) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("CHGIDX.TCH", Zeros(2));
  std::uint8_t byte = 0;
  EXPECT_EQ(ErrorOf([&] { AccessRecord(testing::InstalledWork(), dir / "CHGIDX.TCH", 1, 2, Access::kRead, &byte); }),
            100);
}

TEST(WorkFiles, AReadWithinTheFileIsRetriedAReadPastItsEndIsNot) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("CHGIDX.TCH", Hex("05 06"));
  // The installed files are the spy, so the failures set below reach this handle too.
  std::unique_ptr<platform::File> file = platform::TheFiles().Open(dir / "CHGIDX.TCH", 1);
  std::uint8_t byte = 0;
  m.spy.failReads = 2;
  file->Seek(1);
  // The two failed attempts must not move the position: the third still reads record 1, which
  // holds 06.
  EXPECT_TRUE(ReadRetriedWithin(testing::InstalledWork(), *file, &byte));
  EXPECT_EQ(byte, 6);
  EXPECT_EQ(m.machine.clock.pauses.size(), 2u);
  file->Seek(2);
  EXPECT_FALSE(ReadRetriedWithin(testing::InstalledWork(), *file, &byte));
  EXPECT_EQ(m.machine.clock.pauses.size(), 2u);  // not waited for
  file->Close();
}

// Four failed opens cost four pauses before a file is returned. A file that stays missing uses up
// the full wait and then gives error 2.
TEST(WorkFiles, OpenRetriedWaitsForTheFileThenGivesTheOpensError) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("NODEIDX2.TCH", Zeros(1));
  m.spy.failOpens = 4;
  EXPECT_NE(OpenRetried(testing::InstalledWork(), dir / "NODEIDX2.TCH", 1), nullptr);
  EXPECT_EQ(m.machine.clock.pauses.size(), 4u);
  EXPECT_EQ(ErrorOf([&] { OpenRetried(testing::InstalledWork(), dir / "MISSING.TCH", 1); }), 2);
  // The clock still includes the four pauses from above, so they have to fit into the slack of the
  // upper bound.
  ExpectTenSecondsWaited(m.machine.clock.Milliseconds());
}

// A missing file gives 2 and a missing directory gives 3, whether the access takes a lock or, like
// the change flag, does not.
TEST(WorkFiles, AMissingFileEndsTheAccessWithItsError) {
  WorkDir dir;
  platform::FakeMachine machine;
  std::uint8_t byte = 1;
  EXPECT_EQ(ErrorOf([&] { WritePresence(testing::InstalledWork(), dir.Path(), 0, 1); }), 2);
  EXPECT_EQ(
      ErrorOf([&] { AccessRecord(testing::InstalledWork(), dir / "no/CHGIDX.TCH", 1, 0, Access::kWrite, &byte); }), 3);
  EXPECT_EQ(ErrorOf([&] { WriteChangeFlag(testing::InstalledWork(), dir.Path(), 0, 1); }), 2);
}

TEST(WorkFiles, ANodeRecordPastTheEndOfTheIndexIsNotThere) {
  WorkDir dir;
  platform::FakeMachine machine;
  // 2 + 31 + 91 bytes make one full record of 124.
  std::string second = Zeros(2) + Chars("Alice", 31) + Zeros(91);
  dir.Write("NODEIDX.TCH", Zeros(124) + second + Zeros(50));
  // Absence is an empty optional here and not the error 100 that AccessRecord gives past the end.
  std::optional<NodeRecord> record = ReadNodeRecord(testing::InstalledWork(), dir.Path(), 1);
  ASSERT_TRUE(record);
  EXPECT_EQ(testing::BytesOf(*record), second);
  EXPECT_FALSE(ReadNodeRecord(testing::InstalledWork(), dir.Path(), 2));  // only 50 of its 124 bytes
  EXPECT_FALSE(ReadNodeRecord(testing::InstalledWork(), dir.Path(), 255));
}

TEST(WorkFiles, CreateQueueEmptiesMsgThenMix) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("MIX00007.TCH", Hex("01 01"));
  // Two records of 309 bytes, so that a file left at its old length would be noticed.
  dir.Write("MSG00007.TCH", std::string(618, 'm'));
  CreateQueue(testing::InstalledWork(), dir.Path(), 7);
  // The data file is emptied and closed before the index file is touched.
  EXPECT_EQ(m.spy.log, (Log{"MSG00007.TCH create 309", "MSG00007.TCH close", "MIX00007.TCH create 1",
                            "MIX00007.TCH close"}));
  EXPECT_EQ(dir.Read("MIX00007.TCH"), "");
  EXPECT_EQ(dir.Read("MSG00007.TCH"), "");
}

// The log holds no lock and no unlock, unlike the log of an access through AccessRecord.
TEST(WorkFiles, TheChangeFlagIsWrittenWithoutABracket) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("CHGIDX.TCH", Zeros(3));
  WriteChangeFlag(testing::InstalledWork(), dir.Path(), 2, 1);
  EXPECT_EQ(m.spy.log,
            (Log{"CHGIDX.TCH open 1", "CHGIDX.TCH seek 2", "CHGIDX.TCH write", "CHGIDX.TCH close"}));
  EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("00 00 01"));
}

// A symbolic link in place of a conference file is refused, naming it; the
// file it points to, outside the directory, is left as it is.
TEST(WorkFiles, ASymbolicLinkInPlaceOfAConferenceFileIsRefused) {
  // Pairs a file with a call that opens it. CreateQueue appears twice because it creates MSG
  // first: with MIX as the link, the refusal comes only at its second file.
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> access;
  } cases[] = {
      {"MSG00005.TCH", [](const std::string& dir) { CreateQueue(testing::InstalledWork(), dir, 5); }},
      {"MIX00005.TCH", [](const std::string& dir) { CreateQueue(testing::InstalledWork(), dir, 5); }},
      {"MIX00005.TCH", [](const std::string& dir) { QueueMessage(testing::InstalledWork(), dir, 5, MessageRecord{}); }},
      {"MSG00005.TCH", [](const std::string& dir) { QueueMessage(testing::InstalledWork(), dir, 5, MessageRecord{}); }},
      {"NODEIDX2.TCH", [](const std::string& dir) { WritePresence(testing::InstalledWork(), dir, 5, 1); }},
      {"NODEIDX.TCH", [](const std::string& dir) { WriteNodeRecord(testing::InstalledWork(), dir, 5, NodeRecord{}); }},
      {"NODEIDX.TCH", [](const std::string& dir) { ReadNodeRecord(testing::InstalledWork(), dir, 0); }},
      {"CHGIDX.TCH", [](const std::string& dir) { WriteChangeFlag(testing::InstalledWork(), dir, 5, 1); }},
  };
  const std::string victimBytes = "someone else's file, not GAB's";
  for (const Case& c : cases) {
    WorkDir dir;
    testing::ScratchDir elsewhere;
    platform::FakeMachine machine;
    platform::LinuxFiles files;
    testing::UseFiles(machine, files);
    // The files have room for index 5, so the link is the only reason left for a failure.
    dir.Write("NODEIDX.TCH", Zeros(10 * kNodeRecordSize));
    dir.Write("NODEIDX2.TCH", Zeros(10));
    dir.Write("CHGIDX.TCH", Zeros(10));
    dir.Write("MIX00005.TCH", "");
    dir.Write("MSG00005.TCH", "");
    std::string victim = elsewhere.Write("victim", victimBytes);
    std::filesystem::remove(dir / c.name);
    std::filesystem::create_symlink(victim, dir / c.name);

    // The number is the same as for a lock that stays held; the line on the console tells the two
    // apart.
    EXPECT_EQ(ErrorOf([&] { c.access(dir.Path()); }), 5) << c.name;
    EXPECT_EQ(testing::ReadFileBytes(victim), victimBytes) << c.name;
    EXPECT_EQ(machine.console.err,
              "tandem: " + (dir / c.name) + " is a symbolic link; GAB's files are used only as themselves\n")
        << c.name;
  }
}

// The line naming a refused file goes to the notice the caller hands in and
// nowhere else; a caller that hands none (gabsim) is told by the error alone.
TEST(WorkFiles, TheRefusalLineGoesOnlyWhereTheCallerSays) {
  for (const bool sink : {true, false}) {
    WorkDir dir;
    testing::ScratchDir elsewhere;
    platform::FakeMachine machine;
    dir.Write("NODEIDX2.TCH", Zeros(10));
    std::filesystem::remove(dir / "NODEIDX2.TCH");
    std::filesystem::create_symlink(elsewhere.Write("victim", Zeros(10)), dir / "NODEIDX2.TCH");
    std::vector<std::string> told;
    // The services only point at the machine's files and clock, and the empty third member means
    // that no notice is wanted.
    WorkServices work{&machine.files, &machine.clock, {}};
    // The line arrives as a view, so it is copied into a string to outlast the call.
    if (sink) work.notice = [&told](std::string_view line) { told.emplace_back(line); };

    EXPECT_EQ(ErrorOf([&] { WritePresence(work, dir.Path(), 5, 1); }), 5) << sink;
    // The line is handed over without a newline; ending it is up to the receiver.
    EXPECT_EQ(told, sink ? std::vector<std::string>{"tandem: " + (dir / "NODEIDX2.TCH") +
                                                     " is a symbolic link; GAB's files are used only as themselves"}
                         : std::vector<std::string>{})
        << sink;
    EXPECT_EQ(machine.console.err, "") << sink;
  }
}

// The work directory itself may be a link: its files are reached through it.
TEST(WorkFiles, AWorkDirectoryThatIsASymbolicLinkIsFollowed) {
  WorkDir dir;
  testing::ScratchDir links;
  platform::FakeMachine machine;
  platform::LinuxFiles files;
  testing::UseFiles(machine, files);
  dir.Write("NODEIDX2.TCH", Zeros(10));
  // The link's path has no slash at its end, so one is added below to make it a directory prefix.
  const std::string linked = links / "work";
  std::filesystem::create_symlink(dir.Path(), linked);
  WritePresence(testing::InstalledWork(), linked + "/", 5, 1);
  // Read through the real directory, which shows that the write went through the link.
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Zeros(5) + Hex("01") + Zeros(4));
  EXPECT_EQ(machine.console.err, "");
}

}  // namespace
}  // namespace tandem
