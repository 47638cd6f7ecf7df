#include "platform/system/files_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

// A file opened for reading alone reads like any other; a write to it fails
// and leaves the file as it was.
TEST(LinuxFiles, AFileOpenedForReadingReadsAndIsNeverWritten) {
  testing::ScratchDir dir;
  const std::string path = dir.Write("DONTSHOW.TXT", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  LinuxFiles files;
  int error = -1;
  std::unique_ptr<File> file = files.TryOpenForReading(path, 1, error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);
  char bytes[3];
  EXPECT_EQ(file->ReadBytesAt(0, bytes, sizeof bytes), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_NE(file->TryWrite("x"), 0);
  EXPECT_EQ(file->TryClose(), 0);
  EXPECT_EQ(testing::ReadFileBytes(path), "abc");

  EXPECT_EQ(files.TryOpenForReading(dir / "missing", 1, error), nullptr);
  EXPECT_EQ(error, 2);
}

}  // namespace
}  // namespace tandem::platform
