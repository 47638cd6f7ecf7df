/*
 * Runs the inotify watch on real files in a scratch directory, to pin down which actions count as
 * a change. The kernel queues an event before the call that caused it returns, so the tests look
 * straight afterwards without sleeping. TakeChange drains that queue, so the order of writes and
 * calls decides each result.
 */
#include "platform/system/change_watch_linux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

void WriteByte(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Offset 3 lies inside the ten-byte files, so the content changes but the size does not.
  ASSERT_EQ(::pwrite(fd, "\1", 1, 3), 1);
  ::close(fd);
}

TEST(LinuxChangeWatch, AWriteWakesOnceAndOpeningToReadDoesNot) {
  testing::ScratchDir dir;
  const std::string flags = dir.Write("CHGIDX.TCH", std::string(10, '\0'));
  LinuxChangeWatch watch;
  ASSERT_TRUE(watch.Watch(flags));
  EXPECT_GE(watch.Descriptor(), 0);
  // Every node opens the file read/write to read a flag.
  const int fd = ::open(flags.c_str(), O_RDWR);
  char byte;
  ASSERT_EQ(::pread(fd, &byte, 1, 3), 1);
  ::close(fd);
  EXPECT_FALSE(watch.TakeChange());
  WriteByte(flags);
  EXPECT_TRUE(watch.TakeChange());
  EXPECT_FALSE(watch.TakeChange());
}

TEST(LinuxChangeWatch, AFileReplacedUnderItsNameIsStillWatched) {
  testing::ScratchDir dir;
  const std::string flags = dir.Write("CHGIDX.TCH", std::string(10, '\0'));
  LinuxChangeWatch watch;
  ASSERT_TRUE(watch.Watch(flags));
  const std::string fresh = dir.Write("NEW.TCH", std::string(10, '\0'));
  ASSERT_EQ(std::rename(fresh.c_str(), flags.c_str()), 0);
  // The rename drops the old file, whose watch ends with IN_IGNORED. This call reads that and
  // watches the new file under the same name; without it the write below would go unseen.
  EXPECT_TRUE(watch.TakeChange());
  WriteByte(flags);
  EXPECT_TRUE(watch.TakeChange());
}

TEST(LinuxChangeWatch, DisabledOrWithoutTheFileItNeverWakes) {
  testing::ScratchDir dir;
  const std::string flags = dir.Write("CHGIDX.TCH", std::string(10, '\0'));
  LinuxChangeWatch watch;
  EXPECT_FALSE(watch.Watch(dir.Path() + "/MISSING.TCH"));
  ::setenv(LinuxChangeWatch::kDisable, "1", 1);
  const bool watching = watch.Watch(flags);
  ::unsetenv(LinuxChangeWatch::kDisable);
  EXPECT_FALSE(watching);
  // Watch closes its descriptor before it looks at the variable, so none is left open here.
  EXPECT_EQ(watch.Descriptor(), -1);
  WriteByte(flags);
  EXPECT_FALSE(watch.TakeChange());
}

}  // namespace
}  // namespace tandem::platform
