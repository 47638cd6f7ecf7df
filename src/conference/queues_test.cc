/*
 * Runs the queue calls on small hand-made files and compares the bytes they leave behind. The
 * tests write MIX, MSG, CHGIDX and NODEIDX2 contents into a WorkDir, make a call and read the
 * files back. Where the order of steps matters, SpyMachine logs the file operations and the log is
 * compared entry by entry. Races are played out in a single process: a beforeLock hook or the
 * drain's own callback changes the files at the exact moment another node would. The fake clock's
 * list of pauses tells whether a call had to wait or retry.
 */
#include "conference/queues.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "platform/system/run_time_error.h"
#include "support/conference_testing.h"

namespace tandem {
namespace {

using testing::Hex;
using testing::SpyFiles;
using testing::WorkDir;
using testing::Zeros;
using Log = std::vector<std::string>;

using testing::ErrorOf;

// A record whose 309 bytes are all `fill`: queues copy records unchanged.
MessageRecord Filled(char fill) {
  // The array starts uninitialised; fill then sets each byte, so nothing indeterminate is copied
  // into a queue.
  MessageRecord record;
  record.fill(static_cast<std::uint8_t>(fill));
  return record;
}
std::string Bytes(char fill) { return std::string(kMessageRecordSize, fill); }

// The constructor's body runs once both members exist, so UseFiles is handed a finished spy. Tests
// then set failures or hooks on the spy before the call they check.
struct SpyMachine {
  SpyMachine() { testing::UseFiles(machine, spy); }
  platform::FakeMachine machine;
  SpyFiles spy;
};

// A recipient, node 3, with the given MIX bytes and one "o" record per slot.
void MakeQueue(const WorkDir& dir, const std::string& mix) {
  dir.Write("MIX00003.TCH", mix);
  std::string msg;
  for (std::size_t i = 0; i < mix.size(); ++i) msg += Bytes('o');
  dir.Write("MSG00003.TCH", msg);
  // Five bytes cover nodes 0 to 4. The value 07 is neither a cleared nor a raised flag, so a write
  // to node 3 shows up, and so does a stray write to a neighbour.
  dir.Write("CHGIDX.TCH", Hex("07 07 07 07 07"));
}

// ---------------------------------------------------------------- posting

struct SlotCase {
  // The slot is counted from 0 and is both the offset of its flag in MIX and the number of its
  // record in MSG. With flags 01 01 no slot is free, so slot 2 is added and MIX grows to three
  // bytes.
  std::string mixBefore;
  std::uint32_t slot;
  std::string mixAfter;
};
const SlotCase kSlotCases[] = {
    {"", 0, Hex("01")},
    {Hex("01 00"), 1, Hex("01 01")},
    {Hex("00 01 00"), 0, Hex("01 01 00")},
    {Hex("01 01"), 2, Hex("01 01 01")},
    {Hex("01 01 01 00 00"), 3, Hex("01 01 01 01 00")},
};

// Checks all three files after a post to node 3. Besides the new record, each old one must still
// read 'o': for slot 3 of five, records 0, 1, 2 and 4 are unchanged.
void ExpectPosted(const WorkDir& dir, const SlotCase& c) {
  EXPECT_EQ(dir.Read("MIX00003.TCH"), c.mixAfter);
  std::string msg = dir.Read("MSG00003.TCH");
  // The substr calls below need the new record to be there. A failed ASSERT leaves only this
  // helper, and the calling test goes on to its next case.
  ASSERT_GE(msg.size(), (c.slot + 1) * kMessageRecordSize);
  for (std::uint32_t slot = 0; slot < msg.size() / kMessageRecordSize; ++slot) {
    EXPECT_EQ(msg.substr(slot * kMessageRecordSize, kMessageRecordSize), Bytes(slot == c.slot ? 'N' : 'o'))
        << "slot " << slot;
  }
  EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("07 07 07 01 07"));
}

TEST(QueueMessage, TakesTheFirstFreeSlotOrAddsOne) {
  for (const SlotCase& c : kSlotCases) {
    WorkDir dir;
    platform::FakeMachine machine;
    MakeQueue(dir, c.mixBefore);
    QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
    ExpectPosted(dir, c);
  }
}

TEST(QueueMessage, AFailedBlockReadFallsBackToTheByteScan) {
  for (const SlotCase& c : kSlotCases) {
    WorkDir dir;
    SpyMachine m;
    MakeQueue(dir, c.mixBefore);
    // A block read that fails short of the file's end sends FindFreeSlot to ScanByBytes. The same
    // cases must then end with the same bytes as with block reads.
    m.spy.failBlockReads = true;
    QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
    ExpectPosted(dir, c);
  }
  // Each flag of the byte scan is read in its own bracket.
  WorkDir dir;
  SpyMachine m;
  MakeQueue(dir, Hex("01 00"));
  m.spy.failBlockReads = true;
  QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
  Log mix = m.spy.Of("MIX00003.TCH");
  // Slot 1 is locked twice: the scan's bracket reads it as free and lets it go, then the last
  // entry shown begins the claim, which has to read it again.
  EXPECT_EQ(Log(mix.begin(), mix.begin() + 11),
            (Log{"MIX00003.TCH open 1", "MIX00003.TCH block 0+4096", "MIX00003.TCH lock 0+1", "MIX00003.TCH seek 0",
                 "MIX00003.TCH read", "MIX00003.TCH unlock 0+1", "MIX00003.TCH lock 1+1", "MIX00003.TCH seek 1",
                 "MIX00003.TCH read", "MIX00003.TCH unlock 1+1", "MIX00003.TCH lock 1+1"}));
}

TEST(QueueMessage, FlagBeforeRecordChangeFlagLast) {
  WorkDir dir;
  SpyMachine m;
  MakeQueue(dir, Hex("01 00"));
  QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
  // The whole log is compared, so an extra or missing operation fails too. Slot 1's record lies at
  // 1 * 309 = 309, hence the lock 309+309. The MIX lock on 1+1 spans all the MSG steps, which
  // keeps a drainer from seeing the flag before the record is complete.
  EXPECT_EQ(m.spy.log, (Log{
                           "MIX00003.TCH open 1",
                           "MIX00003.TCH block 0+4096",
                           // the chosen slot's bracket, held to the end of the record
                           "MIX00003.TCH lock 1+1",
                           "MIX00003.TCH seek 1",
                           "MIX00003.TCH read",
                           "MIX00003.TCH seek 1",
                           "MIX00003.TCH write",
                           "MSG00003.TCH open 309",
                           "MSG00003.TCH lock 309+309",
                           "MSG00003.TCH seek 1",
                           "MSG00003.TCH write",
                           "MSG00003.TCH unlock 309+309",
                           "MSG00003.TCH close",
                           "MIX00003.TCH unlock 1+1",
                           "MIX00003.TCH close",
                           "CHGIDX.TCH open 1",
                           "CHGIDX.TCH seek 3",
                           "CHGIDX.TCH write",
                           "CHGIDX.TCH close",
                       }));
  EXPECT_EQ(m.spy.sizeLookups, 0);  // the block read ends at the file's end
}

TEST(QueueMessage, ASlotAddedIsWrittenZeroInItsOwnBracketFirst) {
  WorkDir dir;
  SpyMachine m;
  MakeQueue(dir, Hex("01"));
  QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
  Log mix = m.spy.Of("MIX00003.TCH");
  // The first bracket on byte 1 appends the zero flag, the second claims it. Between the two
  // another poster could take the new slot, so the claim reads the flag once more before writing
  // 1.
  EXPECT_EQ(Log(mix.begin(), mix.begin() + 11),
            (Log{"MIX00003.TCH open 1", "MIX00003.TCH block 0+4096", "MIX00003.TCH lock 1+1", "MIX00003.TCH seek 1",
                 "MIX00003.TCH write", "MIX00003.TCH unlock 1+1", "MIX00003.TCH lock 1+1", "MIX00003.TCH seek 1",
                 "MIX00003.TCH read", "MIX00003.TCH seek 1", "MIX00003.TCH write"}));
}

// Another poster acts at the moment our poster locks a flag byte: it has
// taken slot 0 (flag 1, its record) between our scan and our bracket.
TEST(QueueMessage, ASlotTakenBetweenScanAndBracketIsChosenAgain) {
  WorkDir dir;
  SpyMachine m;
  MakeQueue(dir, Hex("00"));
  bool acted = false;
  m.spy.beforeLock = [&](const std::string& name, std::uint32_t offset, std::uint32_t) {
    // Only the first lock on MIX byte 0 sets off the rival; locks on other files or offsets pass
    // through.
    if (acted || name != "MIX00003.TCH" || offset != 0) return;
    acted = true;
    dir.Write("MIX00003.TCH", Hex("01"));
    dir.Write("MSG00003.TCH", Bytes('X'));
  };
  QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
  // The claim finds flag 1 and gives up slot 0. The scan goes on from 1, meets the file's end
  // there, and slot 1 is added, so the rival's record stays as it was.
  EXPECT_EQ(dir.Read("MIX00003.TCH"), Hex("01 01"));
  EXPECT_EQ(dir.Read("MSG00003.TCH"), Bytes('X') + Bytes('N'));
}

// Another poster grows the queue at the moment our poster locks the byte
// past the end to add a slot there.
TEST(QueueMessage, AQueueGrownMeanwhileIsScannedOnNotOverwritten) {
  WorkDir dir;
  SpyMachine m;
  MakeQueue(dir, Hex("01"));
  bool acted = false;
  m.spy.beforeLock = [&](const std::string& name, std::uint32_t offset, std::uint32_t) {
    // The scan of the single flag 01 ended at 1, so the lock at offset 1 is the one AddSlot takes
    // before it compares the size again.
    if (acted || name != "MIX00003.TCH" || offset != 1) return;
    acted = true;
    dir.Write("MIX00003.TCH", Hex("01 01"));
    dir.Write("MSG00003.TCH", Bytes('o') + Bytes('X'));
  };
  QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N'));
  // AddSlot finds size 2 where it expected 1 and writes nothing. The scan resumes at min(1, 2) =
  // 1, passes the rival's flag and ends at 2, where the new slot goes.
  EXPECT_EQ(dir.Read("MIX00003.TCH"), Hex("01 01 01"));
  EXPECT_EQ(dir.Read("MSG00003.TCH"), Bytes('o') + Bytes('X') + Bytes('N'));
}

TEST(QueueMessage, AMissingFileEndsTheProgram) {
  struct {
    const char* missing;
    std::string mixAfter;  // "-" when MIX itself is missing
  } cases[] = {
      {"MIX00003.TCH", "-"},
      {"MSG00003.TCH", Hex("01 00")},  // the slot taken is given back
      {"CHGIDX.TCH", Hex("01 01")},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    platform::FakeMachine machine;
    MakeQueue(dir, Hex("01"));
    std::filesystem::remove(dir / c.missing);
    EXPECT_EQ(ErrorOf([&] { QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N')); }), 2) << c.missing;
    // With MIX itself removed there are no flags to compare; that case checks the error number
    // alone.
    if (c.mixAfter != "-") {
      EXPECT_EQ(dir.Read("MIX00003.TCH"), c.mixAfter);
    }
  }
  // With CHGIDX.TCH missing the message has been queued first.
  WorkDir dir;
  platform::FakeMachine machine;
  MakeQueue(dir, "");
  std::filesystem::remove(dir / "CHGIDX.TCH");
  // ErrorOf catches the run-time error, so the test can go on to look at what was written before
  // it.
  ErrorOf([&] { QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N')); });
  EXPECT_EQ(dir.Read("MSG00003.TCH"), Bytes('N'));
}

// Writes past `bytes` of any file fail part way (EFBIG, its signal ignored),
// as on a disk that fills up during a write.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, not for one file. Without SIG_IGN the SIGXFSZ raised by
  // an oversized write would by default end the test program.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous_);
    struct rlimit limited = saved_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without special rights.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit is lifted before the old signal action returns, so at no time is the small limit in
  // force with the signal's default action restored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &previous_, nullptr);
  }

 private:
  struct rlimit saved_ {};
  struct sigaction previous_ {};
};

// A record cut short after 79 of its 309 bytes: the slot is given back in
// the same bracket, so the queue reads as before once there is room again.
TEST(QueueMessage, ARecordThatCannotBeWrittenWholeGivesItsSlotBack) {
  struct {
    std::string mixBefore;
    std::string mixAfter;
  } cases[] = {
      {Hex("01"), Hex("01 00")},        // a slot added, then given back
      {Hex("01 00"), Hex("01 00")},     // a free slot taken, then given back
  };
  for (const auto& c : cases) {
    WorkDir dir;
    platform::FakeMachine machine;
    dir.Write("MIX00003.TCH", c.mixBefore);
    dir.Write("MSG00003.TCH", Bytes('o'));
    dir.Write("CHGIDX.TCH", Hex("07 07 07 07 07"));
    int error = 0;
    {
      // The limit is 309 + 79 = 388 bytes. Slot 1's record starts at 309, so its first 79 bytes
      // fit and the rest fails. The few bytes of MIX stay far below the limit, which lets the slot
      // be given back. The limit ends with this block, before the drain.
      FileSizeLimit full(kMessageRecordSize + 79);
      error = ErrorOf([&] { QueueMessage(testing::InstalledWork(), dir.Path(), 3, Filled('N')); });
    }
    EXPECT_EQ(error, 101) << c.mixBefore.size();
    EXPECT_EQ(dir.Read("MIX00003.TCH"), c.mixAfter);
    // The 79 bytes already written stay in MSG. They do no harm while the slot's flag is 0, and
    // the next post to that slot writes over them.
    EXPECT_EQ(dir.Read("MSG00003.TCH").size(), kMessageRecordSize + 79u);
    // The error leaves Queue before the change flag is written, so node 3 still reads 07.
    EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("07 07 07 07 07"));
    // Slot 1 is free, so its torn record is not read and only slot 0 may be handed on.
    DrainQueue(testing::InstalledWork(), dir.Path(), 3,
               [](std::uint32_t slot, const MessageRecord&) { EXPECT_EQ(slot, 0u); });
    EXPECT_EQ(dir.Read("MIX00003.TCH"), Zeros(c.mixAfter.size()));
  }
}

// ------------------------------------------------------- the presence walk

void MakeNodes(const WorkDir& dir, const std::string& presence) {
  // Absent nodes get queue files as well, so a post sent to one of them by mistake would show as a
  // changed file. CHGIDX has one byte for each presence byte.
  dir.Write("NODEIDX2.TCH", presence);
  dir.Write("CHGIDX.TCH", Zeros(presence.size()));
  for (std::uint16_t node = 0; node < presence.size(); ++node) {
    dir.Write(QueueIndexName("", node), "");
    dir.Write(QueueDataName("", node), "");
  }
}

TEST(QueueForPresentNodes, ReachesEveryPresentNodeButItsOwnInOrder) {
  struct {
    std::string presence;
    std::uint16_t own;
    std::uint32_t limit;
    std::vector<std::uint16_t> reached;
  } cases[] = {
      {Hex("01 00 01 01 00 00 00 00 00 00"), 2, 10, {0, 3}},
      {Hex("01 01 01 01 01 01 01 01 01 01"), 2, 0, {}},
      {Hex("01 01 01 01 01 01 01 01 01 01"), 9, 4, {0, 1, 2, 3}},
      {Hex("00 00 00 01"), 0, 10, {3}},  // the walk stops at the file's end
      {Hex("02 FF 01"), 7, 3, {2}},      // only a 1 means present
  };
  for (const auto& c : cases) {
    WorkDir dir;
    SpyMachine m;
    MakeNodes(dir, c.presence);
    // The walk stops at whichever comes first, the limit or the end of the file. The own node need
    // not lie below the limit: with own 9 and limit 4, nodes 0 to 3 are all reached.
    QueueForPresentNodes(testing::InstalledWork(), dir.Path(), c.own, c.limit, Filled('N'));
    std::vector<std::uint16_t> reached;
    for (const std::string& entry : m.spy.log) {
      // Each post opens its node's MIX once, so these entries give the nodes in the order they
      // were served. From "MIX00003.TCH open 1" the five characters at 3 are "00003", read as 3.
      if (entry.starts_with("MIX") && entry.ends_with(" open 1")) reached.push_back(std::stoi(entry.substr(3, 5)));
    }
    EXPECT_EQ(reached, c.reached) << c.own;
    for (std::uint16_t node = 0; node < c.presence.size(); ++node) {
      bool got = std::find(c.reached.begin(), c.reached.end(), node) != c.reached.end();
      EXPECT_EQ(dir.Read(QueueIndexName("", node)), got ? Hex("01") : "");
      EXPECT_EQ(dir.Read("CHGIDX.TCH")[node], got ? 1 : 0);
    }
  }
}

TEST(QueueForPresentNodes, EachByteIsReleasedBeforeItsNodeIsPostedAndTheFileStaysOpen) {
  WorkDir dir;
  SpyMachine m;
  MakeNodes(dir, Hex("00 01"));
  // Node 0 is the own node: its flag is still read in a bracket, but nothing is posted to it.
  QueueForPresentNodes(testing::InstalledWork(), dir.Path(), 0, 10, Filled('N'));
  Log& log = m.spy.log;
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(Log(log.begin(), log.begin() + 10),
            (Log{"NODEIDX2.TCH open 1", "NODEIDX2.TCH lock 0+1", "NODEIDX2.TCH seek 0", "NODEIDX2.TCH read",
                 "NODEIDX2.TCH unlock 0+1", "NODEIDX2.TCH lock 1+1", "NODEIDX2.TCH seek 1", "NODEIDX2.TCH read",
                 "NODEIDX2.TCH unlock 1+1", "MIX00001.TCH open 1"}));
  EXPECT_EQ(log.back(), "NODEIDX2.TCH close");
  // One open, two brackets of four entries each and one close make 10. More entries would mean the
  // file was opened again for a node.
  EXPECT_EQ(m.spy.Of("NODEIDX2.TCH").size(), 10u);
}

// NODEIDX2.TCH shortened (a conference set up anew) while the walk is on:
// the walk ends where the file now ends.
TEST(QueueForPresentNodes, AWalkEndsWhereAShortenedFileNowEnds) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("NODEIDX2.TCH", Hex("01 00 00 01"));
  // This makes the queue of node 3 and CHGIDX.TCH; node 0 needs its own two files, because it is
  // posted to before the file shrinks.
  MakeQueue(dir, "");
  dir.Write("MIX00000.TCH", "");
  dir.Write("MSG00000.TCH", "");
  m.spy.beforeLock = [&](const std::string& name, std::uint32_t offset, std::uint32_t) {
    // The walk saw four bytes at its start, so it still goes to node 1. By the time it reads there
    // the file holds one byte, and the read past the end stops the walk.
    if (name == "NODEIDX2.TCH" && offset == 1) dir.Write("NODEIDX2.TCH", Hex("01"));
  };
  QueueForPresentNodes(testing::InstalledWork(), dir.Path(), 2, 10, Filled('N'));
  EXPECT_EQ(dir.Read("MIX00000.TCH"), Hex("01"));
  EXPECT_EQ(dir.Read("MIX00003.TCH"), "");  // node 3 is no longer in the file
  // A byte past the end counts as the end of the walk, not as a failed read, so there is no retry
  // and no pause.
  EXPECT_TRUE(m.machine.clock.pauses.empty());
}

TEST(QueueForPresentNodes, NobodyWithNoNodesButTheFileIsOpenedAndClosed) {
  WorkDir dir;
  SpyMachine m;
  MakeNodes(dir, Hex("01 01"));
  // A limit of 0 ends the loop before its first flag, so no bracket appears between open and
  // close.
  QueueForPresentNodes(testing::InstalledWork(), dir.Path(), 5, 0, Filled('N'));
  EXPECT_EQ(m.spy.log, (Log{"NODEIDX2.TCH open 1", "NODEIDX2.TCH close"}));
}

TEST(QueueForPresentNodes, AFailedOpenIsRetried) {
  WorkDir dir;
  SpyMachine m;
  MakeNodes(dir, Hex("01"));
  // The three failures all fall on NODEIDX2.TCH, the first file opened. Each costs one pause and
  // the fourth try succeeds, which gives the 3 pauses checked below.
  m.spy.failOpens = 3;
  QueueForPresentNodes(testing::InstalledWork(), dir.Path(), 5, 1, Filled('N'));
  EXPECT_EQ(dir.Read("MIX00000.TCH"), Hex("01"));
  EXPECT_EQ(m.machine.clock.pauses.size(), 3u);
}

// ---------------------------------------------------------------- reading

struct Taken {
  std::uint32_t slot;
  std::string bytes;
  // The defaulted comparison lets whole vectors be compared, so order, slot numbers and record
  // bytes are checked at once.
  bool operator==(const Taken&) const = default;
};

// Collects what a pass hands on. The optional callback runs after the record is noted and while
// the pass is still under way, so a test can change the queue between two slots.
std::vector<Taken> Drain(const WorkDir& dir, std::uint16_t node, const TakeMessage& also = {}) {
  std::vector<Taken> taken;
  DrainQueue(testing::InstalledWork(), dir.Path(), node, [&](std::uint32_t slot, const MessageRecord& record) {
    taken.push_back({slot, testing::BytesOf(record)});
    if (also) also(slot, record);
  });
  return taken;
}

TEST(DrainQueue, TakesEveryWaitingSlotInSlotOrder) {
  struct {
    std::string mixBefore;
    std::string msg;
    std::vector<Taken> taken;
    std::string mixAfter;
  } cases[] = {
      {Hex("01 00 01"), Bytes('A') + Bytes('B') + Bytes('C'), {{0, Bytes('A')}, {2, Bytes('C')}}, Zeros(3)},
      {"", "", {}, ""},
      {Hex("02 01 FF"), Bytes('A') + Bytes('B') + Bytes('C'), {{1, Bytes('B')}}, Hex("02 00 FF")},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    platform::FakeMachine machine;
    dir.Write("MIX00004.TCH", c.mixBefore);
    dir.Write("MSG00004.TCH", c.msg);
    dir.Write("CHGIDX.TCH", Hex("01 01 01 01 01 01"));
    EXPECT_EQ(Drain(dir, 4), c.taken);
    EXPECT_EQ(dir.Read("MIX00004.TCH"), c.mixAfter);
    // Draining frees a slot through its flag alone; the old record stays in MSG until a later post
    // writes over it.
    EXPECT_EQ(dir.Read("MSG00004.TCH"), c.msg);
    // Node 4's change flag is cleared even when its queue is empty, and the other nodes' flags
    // keep their 1.
    EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("01 01 01 01 00 01"));
  }
}

TEST(DrainQueue, ClearsTheChangeFlagFirstThenOneBracketPerSlot) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("MIX00004.TCH", Hex("01"));
  dir.Write("MSG00004.TCH", Bytes('A'));
  dir.Write("CHGIDX.TCH", Hex("01 01 01 01 01"));
  // The record is handed on after both brackets, the slot's flag free again.
  bool afterBrackets = false;
  // The last log entry at the moment of the call must be the release of slot 0's flag, which comes
  // after the release of the record's range in MSG.
  Drain(dir, 4, [&](std::uint32_t, const MessageRecord&) { afterBrackets = m.spy.log.back() == "MIX00004.TCH unlock 0+1"; });
  EXPECT_TRUE(afterBrackets);
  // The change flag is written before the first slot is locked. Cleared after the scan, it could
  // wipe out the sign of a message queued meanwhile.
  EXPECT_EQ(m.spy.log, (Log{
                           "MIX00004.TCH open 1",
                           "MSG00004.TCH open 309",
                           "CHGIDX.TCH open 1",
                           "CHGIDX.TCH seek 4",
                           "CHGIDX.TCH write",
                           "CHGIDX.TCH close",
                           "MIX00004.TCH lock 0+1",
                           "MIX00004.TCH seek 0",
                           "MIX00004.TCH read",
                           "MIX00004.TCH seek 0",
                           "MIX00004.TCH write",
                           "MSG00004.TCH lock 0+309",
                           "MSG00004.TCH seek 0",
                           "MSG00004.TCH read",
                           "MSG00004.TCH unlock 0+309",
                           "MIX00004.TCH unlock 0+1",
                           "MIX00004.TCH close",
                           "MSG00004.TCH close",
                       }));
}

// A message queued during the pass into a slot the pass has already left
// raises the flag again after its clearing, so the next look finds it.
TEST(DrainQueue, AMessageQueuedDuringThePassIsNotStranded) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("MIX00004.TCH", Hex("01 01"));
  dir.Write("MSG00004.TCH", Bytes('A') + Bytes('B'));
  dir.Write("CHGIDX.TCH", Hex("00 00 00 00 01"));
  Drain(dir, 4, [&](std::uint32_t slot, const MessageRecord&) {
    // Both slots are free by now and the post takes the lower one. The pass goes on to slot 2 and
    // ends, so it does not see the new message.
    if (slot == 1) QueueMessage(testing::InstalledWork(), dir.Path(), 4, Filled('L'));  // takes the freed slot 0
  });
  EXPECT_TRUE(ChangeFlagRaised(testing::InstalledWork(), dir.Path(), 4));
  EXPECT_EQ(Drain(dir, 4), (std::vector<Taken>{{0, Bytes('L')}}));
  EXPECT_FALSE(ChangeFlagRaised(testing::InstalledWork(), dir.Path(), 4));
}

// While the link does what it does with a record (a send to a line that
// takes nothing), a poster takes the slot just freed without waiting on it.
TEST(DrainQueue, APosterTakesTheSlotBeingHandedOnWithoutWaiting) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("MIX00004.TCH", Hex("01"));
  dir.Write("MSG00004.TCH", Bytes('A'));
  dir.Write("CHGIDX.TCH", Hex("00 00 00 00 01"));
  Drain(dir, 4, [&](std::uint32_t slot, const MessageRecord&) {
    // The callback posts into the queue being drained. This works because the pass holds no lock
    // on slot 0 while it hands the record on.
    if (slot == 0) QueueMessage(testing::InstalledWork(), dir.Path(), 4, Filled('L'));
  });
  EXPECT_EQ(machine.clock.pauses, std::vector<std::uint32_t>{}) << "no lock was waited for";
  // The flag is 1 again from the new post. The pass had set its 0 before handing the record on, so
  // it does not erase the new flag.
  EXPECT_EQ(dir.Read("MIX00004.TCH"), Hex("01"));
  EXPECT_EQ(Drain(dir, 4), (std::vector<Taken>{{0, Bytes('L')}}));
}

TEST(DrainQueue, SlotsAddedDuringThePassAreVisitedInTheSamePass) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("MIX00004.TCH", Hex("01"));
  dir.Write("MSG00004.TCH", Bytes('A'));
  dir.Write("CHGIDX.TCH", Hex("00 00 00 00 01"));
  std::vector<Taken> taken = Drain(dir, 4, [&](std::uint32_t slot, const MessageRecord&) {
    if (slot == 0) {  // another node appends slot 1
      // Slot 0 keeps its 0 because the pass has already freed it. At slot 1 the scan reaches the
      // old size of 1, looks again, finds 2 and goes on.
      dir.Write("MIX00004.TCH", Hex("00 01"));
      dir.Write("MSG00004.TCH", Bytes('A') + Bytes('B'));
    }
  });
  EXPECT_EQ(taken, (std::vector<Taken>{{0, Bytes('A')}, {1, Bytes('B')}}));
  EXPECT_EQ(dir.Read("MIX00004.TCH"), Zeros(2));
}

// The own queue made anew (empty) by another program while the pass is on:
// the pass ends at the new end instead of waiting for slots that are gone.
TEST(DrainQueue, AQueueShortenedDuringThePassEndsThePass) {
  WorkDir dir;
  platform::FakeMachine machine;
  dir.Write("MIX00004.TCH", Hex("01 01 01"));
  dir.Write("MSG00004.TCH", Bytes('A') + Bytes('B') + Bytes('C'));
  dir.Write("CHGIDX.TCH", Hex("00 00 00 00 01"));
  std::vector<Taken> taken = Drain(dir, 4, [&](std::uint32_t slot, const MessageRecord&) {
    // The size seen before was 3, so slot 1 is still tried. Its read falls past the new end of one
    // byte, which ends the pass without waiting.
    if (slot == 0) dir.Write("MIX00004.TCH", Hex("00"));
  });
  EXPECT_EQ(taken, (std::vector<Taken>{{0, Bytes('A')}}));
  EXPECT_EQ(dir.Read("MIX00004.TCH"), Zeros(1));
  EXPECT_TRUE(machine.clock.pauses.empty());
}

// A flagged slot whose record the MSG file does not hold whole (a torn post,
// a queue made anew under the reader) is freed and named, at once; the
// pass goes on.
TEST(DrainQueue, AFlaggedSlotWithoutAWholeRecordIsClearedAndThePassGoesOn) {
  struct {
    std::string mix;
    std::string msg;
    std::vector<Taken> taken;
    std::vector<std::uint32_t> damaged;
  } cases[] = {
      {Hex("01 01"), Bytes('A') + std::string(79, 'B'), {{0, Bytes('A')}}, {1}},
      {Hex("01 01 01"), Bytes('A'), {{0, Bytes('A')}}, {1, 2}},
      {Hex("01 01"), "", {}, {0, 1}},
      {Hex("01 00 01"), Bytes('A') + Bytes('B') + std::string(308, 'C'), {{0, Bytes('A')}}, {2}},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    platform::FakeMachine machine;
    dir.Write("MIX00004.TCH", c.mix);
    dir.Write("MSG00004.TCH", c.msg);
    dir.Write("CHGIDX.TCH", Hex("01 01 01 01 01"));
    std::vector<Taken> taken;
    std::vector<std::uint32_t> damaged;
    DrainQueue(
        testing::InstalledWork(), dir.Path(), 4,
        [&](std::uint32_t slot, const MessageRecord& record) {
          taken.push_back({slot, testing::BytesOf(record)});
        },
        [&](std::uint32_t slot) { damaged.push_back(slot); });
    EXPECT_EQ(taken, c.taken) << c.msg.size();
    EXPECT_EQ(damaged, c.damaged) << c.msg.size();
    // Damaged slots are freed along with the good ones, so the next pass does not meet them again.
    EXPECT_EQ(dir.Read("MIX00004.TCH"), Zeros(c.mix.size()));
    EXPECT_EQ(dir.Read("MSG00004.TCH"), c.msg);
    EXPECT_TRUE(machine.clock.pauses.empty()) << "waited for a record that is not there";
  }
}

// A read that fails inside the file is an error, not damage: it is retried.
TEST(DrainQueue, AFailingReadOfAWholeRecordIsRetried) {
  WorkDir dir;
  SpyMachine m;
  dir.Write("MIX00004.TCH", Hex("01"));
  dir.Write("MSG00004.TCH", Bytes('A'));
  dir.Write("CHGIDX.TCH", Hex("01 01 01 01 01"));
  std::vector<std::uint32_t> damaged;
  m.spy.beforeLock = [&](const std::string& name, std::uint32_t, std::uint32_t) {
    // The failures are armed when the record's range is locked, after the flag has been read and
    // cleared, so both fall on the reading of the record.
    if (name == "MSG00004.TCH") m.spy.failReads = 2;
  };
  std::vector<Taken> taken;
  DrainQueue(
      testing::InstalledWork(), dir.Path(), 4,
      [&](std::uint32_t slot, const MessageRecord& record) {
        taken.push_back({slot, testing::BytesOf(record)});
      },
      [&](std::uint32_t slot) { damaged.push_back(slot); });
  EXPECT_EQ(taken, (std::vector<Taken>{{0, Bytes('A')}}));
  EXPECT_TRUE(damaged.empty());
  // Two failed reads give two pauses; the third read brings the whole record, so the slot is taken
  // and not reported as damaged.
  EXPECT_EQ(m.machine.clock.pauses.size(), 2u);
}

TEST(DrainQueue, AMissingFileEndsTheProgram) {
  for (const char* missing : {"MIX00004.TCH", "MSG00004.TCH", "CHGIDX.TCH"}) {
    WorkDir dir;
    platform::FakeMachine machine;
    dir.Write("MIX00004.TCH", "");
    dir.Write("MSG00004.TCH", "");
    // Node 4's flag is the fifth byte, so five zeros are the least that hold it.
    dir.Write("CHGIDX.TCH", Zeros(5));
    std::filesystem::remove(dir / missing);
    // The queue is empty, yet a missing CHGIDX.TCH still raises the error, because the change flag
    // is cleared before the scan whatever is waiting.
    EXPECT_EQ(ErrorOf([&] { Drain(dir, 4); }), 2) << missing;
  }
}

TEST(ChangeFlagRaised, OnlyAOneMeansNewsAndNothingIsWritten) {
  struct {
    std::uint8_t flag;
    bool raised;
  } cases[] = {{0, false}, {1, true}, {2, false}, {0xFF, false}};
  for (const auto& c : cases) {
    WorkDir dir;
    SpyMachine m;
    // The tested flag is byte 2 and its neighbours are 1, so a read of the wrong byte would report
    // news in the cases that expect none.
    std::string change = Hex("01 01") + std::string(1, static_cast<char>(c.flag)) + Hex("01");
    dir.Write("CHGIDX.TCH", change);
    EXPECT_EQ(ChangeFlagRaised(testing::InstalledWork(), dir.Path(), 2), c.raised);
    EXPECT_EQ(dir.Read("CHGIDX.TCH"), change);
    // The log shows one bracketed read and no write: looking at the flag does not clear it, which
    // is left to DrainQueue.
    EXPECT_EQ(m.spy.log, (Log{"CHGIDX.TCH open 1", "CHGIDX.TCH lock 2+1", "CHGIDX.TCH seek 2", "CHGIDX.TCH read",
                              "CHGIDX.TCH unlock 2+1", "CHGIDX.TCH close"}));
  }
}

}  // namespace
}  // namespace tandem
