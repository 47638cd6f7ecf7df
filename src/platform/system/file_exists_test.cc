/*
 * Checks FileExists against files in memory, where the log shows each open and close, and against
 * real files in a scratch directory.
 */
#include "platform/system/file_exists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_machine.h"
#include "platform/system/files_fake.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

TEST(FileExists, FileExistsNeedsAFileThatOpensForWriting) {
  platform::FakeFiles files;
  files.contents["/w/NODEIDX.TCH"] = "";
  files.contents["/w/RO"] = "";
  files.openErrors["/w/RO"] = 5;
  // FileExists reaches its files through TheFiles(), so the fake has to be installed first and the
  // earlier services put back before it goes out of scope.
  platform::Services previous = platform::Install({.files = &files});
  EXPECT_TRUE(FileExists(Text("/w/NODEIDX.TCH")));
  EXPECT_FALSE(FileExists(Text("/w/RO")));
  EXPECT_FALSE(FileExists(Text("/w/nodeidx.tch")));
  EXPECT_FALSE(FileExists(Text("")));
  platform::Install(previous);
  EXPECT_EQ(files.openFiles, 0) << "closed again";
  // The empty name leaves no entry, and a refused open has no close.
  EXPECT_EQ(files.log, (std::vector<std::string>{"open /w/NODEIDX.TCH", "close /w/NODEIDX.TCH", "open /w/RO",
                                                 "open /w/nodeidx.tch"}));
}

TEST(FileExists, FileExistsOnLinuxFiles) {
  testing::ScratchDir dir;
  dir.Write("F");
  platform::FakeMachine machine;
  EXPECT_TRUE(FileExists(Text(dir / "F")));
  EXPECT_FALSE(FileExists(Text(dir / "G")));
  // Linux refuses to open a directory for writing (EISDIR).
  EXPECT_FALSE(FileExists(Text(dir.Path()))) << "a directory is no file";
}

}  // namespace
}  // namespace tandem
