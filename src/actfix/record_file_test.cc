// The user file stays locked against every other opener while ACTFIX has it.
#include "actfix/record_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace tandem::actfix {
namespace {

// Whether another open file description may lock bytes [start, start + length).
bool OthersMayLock(const std::string& path, short type, off_t start, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  bool locked = ::fcntl(fd, F_OFD_SETLK, &range) == 0;
  ::close(fd);
  return locked;
}

TEST(RecordFile, HoldsAnExclusiveLockOnTheWholeFileUntilClosed) {
  testing::ScratchDir dir;
  const std::string path = dir / "USERS.GAB";
  std::ofstream(path, std::ios::binary) << std::string(2 * 2048, 'u');
  int error = 0;
  auto file = OpenRecordFile(path.c_str(), error);
  ASSERT_TRUE(file);
  EXPECT_EQ(error, 0);
  // Reading or writing any record, or past the end, is held off.
  EXPECT_FALSE(OthersMayLock(path, F_RDLCK, 0, 2048));
  EXPECT_FALSE(OthersMayLock(path, F_WRLCK, 2048, 2048));
  EXPECT_FALSE(OthersMayLock(path, F_WRLCK, 1 << 20, 1));
  // A second ACTFIX is refused and says so.
  int second = 0;
  EXPECT_FALSE(OpenRecordFile(path.c_str(), second));
  EXPECT_EQ(second, kHeldElsewhere);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_TRUE(OthersMayLock(path, F_WRLCK, 0, 0));
}

}  // namespace
}  // namespace tandem::actfix
