/*
 * Pins down how the in-memory files behave, so that tests built on them can rely on it: record
 * positions, error numbers, faults on demand, locks and the log.
 */
#include "platform/system/files_fake.h"

#include <gtest/gtest.h>

namespace tandem::platform {
namespace {

TEST(FakeFiles, RecordsOfAFileInMemory) {
  FakeFiles files;
  files.contents["/w/A"] = "abcdef";
  int error = -1;
  auto file = files.TryOpen("/w/A", 2, error);
  ASSERT_TRUE(file);
  EXPECT_EQ(error, 0);
  char record[2];
  EXPECT_EQ(file->TrySeek(1), 0);
  EXPECT_EQ(file->TryRead(record), 0);
  EXPECT_EQ(std::string(record, 2), "cd");
  // The read left the position at record 2, so XY replaces bytes 4 and 5. The position is then 3,
  // and 3 x 2 reaches the size of 6: Eof.
  EXPECT_EQ(file->TryWrite("XY"), 0);
  EXPECT_TRUE(file->Eof());
  EXPECT_EQ(file->TryRead(record), 100) << "past the end";
  EXPECT_EQ(file->TryWrite("gh"), 0) << "writing at the end grows the file";
  EXPECT_EQ(files.openFiles, 1);
  EXPECT_EQ(file->TryClose(), 0);
  EXPECT_EQ(files.openFiles, 0);
  EXPECT_EQ(files.contents["/w/A"], "abcdXYgh");
  // Transfers are logged with the position before they move it, and a failed one is logged too:
  // "read 3" is the read past the end.
  EXPECT_EQ(files.log, (std::vector<std::string>{"open /w/A", "seek 1", "read 1", "write 2", "read 3", "write 3",
                                                 "close /w/A"}));
}

// An empty path and an unknown one both give 2, while a number in openErrors wins even though the
// file exists. Creating needs no earlier entry.
TEST(FakeFiles, OpenFailures) {
  FakeFiles files;
  files.contents["/w/RO"] = "x";
  files.openErrors["/w/RO"] = 5;
  struct Case {
    std::string path;
    int error;
  } cases[] = {{"/w/missing", 2}, {"/w/RO", 5}, {"", 2}};
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_FALSE(files.TryOpen(c.path, 1, error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  int error = 0;
  EXPECT_TRUE(files.TryCreate("/w/new", 1, error));
  EXPECT_EQ(files.contents.count("/w/new"), 1u);
}

TEST(FakeFiles, ShortTransfersForTheNextOperations) {
  FakeFiles files;
  files.contents["/w/A"] = "ab";
  int error = 0;
  auto file = files.TryOpen("/w/A", 1, error);
  files.failReads = 2;
  files.failWrites = 1;
  char c = 0;
  EXPECT_EQ(file->TryRead(&c), 100);
  EXPECT_EQ(file->TryRead(&c), 100);
  EXPECT_EQ(file->Position(), 0u) << "a failed read moves nothing";
  EXPECT_EQ(file->TryRead(&c), 0);
  EXPECT_EQ(c, 'a');
  // The one good read moved to record 1, and the failed write stays there, so the retry replaces
  // the b.
  EXPECT_EQ(file->TryWrite("z"), 101);
  EXPECT_EQ(file->TryWrite("z"), 0);
  EXPECT_EQ(files.contents["/w/A"], "az");
}

TEST(FakeFiles, LocksHeldElsewhereAndByAnotherDescriptor) {
  FakeFiles files;
  files.contents["/w/A"] = std::string(10, '\0');
  files.heldElsewhere.push_back({"/w/A", 4, 2});
  int error = 0;
  auto first = files.TryOpen("/w/A", 1, error);
  auto second = files.TryOpen("/w/A", 1, error);
  // The held range covers bytes 4 and 5: byte 5 overlaps it, byte 6 merely touches its end and can
  // be locked.
  EXPECT_NE(first->Lock(5, 1), 0);
  EXPECT_EQ(first->Lock(6, 1), 0);
  EXPECT_NE(second->Lock(6, 1), 0) << "two descriptors conflict";
  EXPECT_EQ(first->Unlock(6, 1), 0);
  EXPECT_EQ(second->Lock(6, 1), 0);
  second->TryClose();
  EXPECT_EQ(first->Lock(6, 1), 0) << "closing dropped the lock";
}

}  // namespace
}  // namespace tandem::platform
