/*
 * Exercises LinuxProgramFile on real files: the running test program serves for FileOffsetOf and
 * IsLoaded, small files in a ScratchDir for the rest. A replacement goes through TryFind first,
 * because TryReplace is given the FoundProgramFile and must refuse when the path no longer leads
 * to that file. Results are read back from the directory as contents, mode and names, so a
 * forgotten copy fails a test just as a wrong byte does.
 */
#include "platform/system/program_file_linux.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

using tandem::testing::ReadFileBytes;
using tandem::testing::ScratchDir;

// Nothing may write to this array at run time: the placement test compares its memory with the
// bytes in the program file, and a changed byte would no longer match.
char initialised[] = "initialised data of the test program";
const char readOnly[] = "read-only data of the test program";
char zeroed[64];

// The iterator gives names in no particular order, so a comparison of several names has to sort
// them first. Names with a leading dot are included, which is what makes leftover copies visible.
std::vector<std::string> Names(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(LinuxProgramFile, DataIsPlacedWhereTheProgramFileHoldsItsBytes) {
  char onTheStack[16] = "on the stack";
  struct Case {
    const char* label;
    const void* address;
    std::size_t size;
    bool placed;
  } cases[] = {
      {"initialised", initialised, sizeof initialised, true},
      {"read-only", readOnly, sizeof readOnly, true},
      {"zero-initialised", zeroed, sizeof zeroed, false},  // no bytes in the file
      {"on the stack", onTheStack, sizeof onTheStack, false},
  };
  const std::string program = ReadFileBytes("/proc/self/exe");
  ASSERT_FALSE(program.empty());
  LinuxProgramFile programFile;
  for (const Case& c : cases) {
    std::optional<std::uint64_t> offset = programFile.FileOffsetOf(c.address, c.size);
    ASSERT_EQ(offset.has_value(), c.placed) << c.label;
    if (!offset) continue;
    // Checked before the comparison because substr cuts a range that runs past the end short and
    // throws when it starts beyond it.
    ASSERT_LE(*offset + c.size, program.size()) << c.label;
    // The size is passed along since sizeof counts the terminating zero; a string built from the
    // pointer alone would stop before it.
    EXPECT_EQ(program.substr(*offset, c.size), std::string(static_cast<const char*>(c.address), c.size)) << c.label;
  }
}

TEST(LinuxProgramFile, FindFollowsASymbolicLinkToTheFileAndItsOwnerAndMode) {
  ScratchDir dir;
  std::string file = dir.Write("tandem", "0123456789");
  ASSERT_EQ(::chmod(file.c_str(), 04751), 0);
  std::filesystem::create_symlink(file, dir / "linked");
  LinuxProgramFile programFile;
  FoundProgramFile found;
  ASSERT_EQ(programFile.TryFind(dir / "linked", found), 0);
  // The expected path is made canonical too, as the scratch directory may itself be reached
  // through a link.
  EXPECT_EQ(found.path, std::filesystem::canonical(file).string());
  EXPECT_EQ(found.size, 10u);
  EXPECT_EQ(found.user, ::geteuid());
  EXPECT_EQ(found.group, ::getegid());
  // Equality with 04751 asks for the set-user-ID bit to be kept and for the file type bits of
  // st_mode to be left out.
  EXPECT_EQ(found.mode, 04751u);
}

TEST(LinuxProgramFile, ReplaceRenamesACopyWithTheBytesChangedOverTheFile) {
  ScratchDir dir;
  std::string file = dir.Write("tandem", "0123456789abcdef");
  ASSERT_EQ(::chmod(file.c_str(), 04751), 0);
  // A second name of the original: the original itself is never written.
  ASSERT_EQ(::link(file.c_str(), (dir / "original").c_str()), 0);
  LinuxProgramFile programFile;
  FoundProgramFile found;
  ASSERT_EQ(programFile.TryFind(file, found), 0);

  // Offset 4 and three bytes turn "456" into "XYZ". The expected bytes cover offsets 2 to 6, so
  // they are compared with the old contents and reach beyond the range written.
  ASSERT_EQ(programFile.TryReplace(found, 4, "XYZ", 3, {2, "23456"}), 0);
  EXPECT_EQ(ReadFileBytes(file), "0123XYZ789abcdef");
  EXPECT_EQ(ReadFileBytes(dir / "original"), "0123456789abcdef");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Linux can clear the set-user-ID bit when a file is written or changes owner, so a mode set too
  // early on the copy would show here as 0751.
  EXPECT_EQ(info.st_mode & 07777, 04751u);
  EXPECT_EQ(Names(dir).size(), 2u) << "a copy was left behind";
}

TEST(LinuxProgramFile, AFailedReplacementLeavesTheFileAndNoCopy) {
  // The file has 16 bytes. Writing 3 at offset 14 would end at 17; a found size of 32 disagrees
  // with the 16 there; a limit of 8 stops the copy halfway.
  struct Case {
    const char* label;
    std::uint64_t offset;
    std::uint64_t foundSize;  // 0: the file's size
    rlim_t sizeLimit;         // 0: none
    int error;
  } cases[] = {
      {"bytes past the end", 14, 0, 0, 100},
      {"file shorter than found", 0, 32, 0, 100},
      {"file too large for the limit", 0, 0, 8, 101},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string file = dir.Write("tandem", "0123456789abcdef");
    LinuxProgramFile programFile;
    FoundProgramFile found;
    ASSERT_EQ(programFile.TryFind(file, found), 0) << c.label;
    // Changing the record instead of the file makes the two disagree while the contents checked
    // below stay the same.
    if (c.foundSize != 0) found.size = c.foundSize;

    // Past the file size limit a write fails with EFBIG (its signal ignored).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (c.sizeLimit != 0) {
      struct rlimit limited = saved;
      // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
      // again afterwards.
      limited.rlim_cur = c.sizeLimit;
      // Comes before the limit, since the default action of SIGXFSZ ends the process.
      ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // The expected "0" at offset 0 is true in each row, so a mismatch there cannot be the cause of
    // the failure. The result is checked only once limit and signal are restored, because the
    // test's own output could hit the limit.
    int error = programFile.TryReplace(found, c.offset, "XYZ", 3, {0, "0"});
    if (c.sizeLimit != 0) {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::sigaction(SIGXFSZ, &previous, nullptr);
    }

    EXPECT_EQ(error, c.error) << c.label;
    EXPECT_EQ(ReadFileBytes(file), "0123456789abcdef") << c.label;
    EXPECT_EQ(Names(dir), std::vector<std::string>{"tandem"}) << c.label;
  }
}

TEST(LinuxProgramFile, OnlyTheFileTheProgramWasLoadedFromIsTheLoadedOne) {
  LinuxProgramFile programFile;
  FoundProgramFile running;
  ASSERT_EQ(programFile.TryFind("/proc/self/exe", running), 0);
  EXPECT_TRUE(programFile.IsLoaded(running));

  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::copy_file("/proc/self/exe", dir / "copy"));
  FoundProgramFile copy;
  ASSERT_EQ(programFile.TryFind(dir / "copy", copy), 0);
  EXPECT_FALSE(programFile.IsLoaded(copy)) << "a copy with the same bytes is another file";
}

// A file that is not the one found, or does not hold what is expected where
// the bytes go, is another program's: it stays as it is.
TEST(LinuxProgramFile, AReplacementOfAnotherFileIsRefused) {
  // At offset 2 the file holds "23456", so "2345X" differs in the last byte. "fg" at 15 needs a
  // byte 16, but the file ends with 15. In the third row the contents match, and only the file's
  // identity can tell.
  struct Case {
    const char* label;
    ExpectedBytes expected;
    bool installedOver;  // another file put at the path after the find
  } cases[] = {
      {"other bytes there", {2, "2345X"}, false},
      {"expected past the end", {15, "fg"}, false},
      {"another file installed at the path", {2, "23456"}, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string file = dir.Write("tandem", "0123456789abcdef");
    LinuxProgramFile programFile;
    FoundProgramFile found;
    ASSERT_EQ(programFile.TryFind(file, found), 0) << c.label;
    // The old file kept open, as a running program keeps its file: its
    // number cannot be given to the new one.
    int old = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    if (c.installedOver) {
      // Removed first so that Write has to create a new file instead of filling the old one.
      std::filesystem::remove(file);
      dir.Write("tandem", "0123456789abcdef");
    }
    EXPECT_EQ(programFile.TryReplace(found, 4, "XYZ", 3, c.expected), kNotTheProgramFile) << c.label;
    ::close(old);
    EXPECT_EQ(ReadFileBytes(file), "0123456789abcdef") << c.label;
    EXPECT_EQ(Names(dir), std::vector<std::string>{"tandem"}) << c.label;
  }
}

// Copies that a killed save left are removed by the next save; nothing else
// beside the program is touched, nor a copy a running save holds.
TEST(LinuxProgramFile, AReplacementRemovesTheCopiesKilledSavesLeft) {
  ScratchDir dir;
  std::string file = dir.Write("tandem", "0123456789abcdef");
  // A copy's name is a dot, the program's name, a dot and six letters or digits; the near misses
  // below each break one part of that.
  const std::vector<std::string> left = {".tandem.Ab12Cd", ".tandem.zzzzzz", ".tandem.000000"};
  const std::vector<std::string> kept = {
      ".tandem.Held00",   // a save running now holds it
      ".tandem.abc",      // not the copy's pattern
      ".tandem.Ab-2Cd",   //
      ".tandem.Ab12Cd7",  //
      ".tandemAb12Cd",    //
      ".other.Ab12Cd",    // another file's copy
      "tandem.Ab12Cd",    //
      ".tandem.Link00",   // a symbolic link
      ".tandem.Dir000",   // a directory
  };
  for (const std::string& name : left) dir.Write(name, "stale");
  for (const std::string& name : kept) {
    if (name == ".tandem.Link00") {
      // The target comes earlier in the list and so exists by now; its contents are checked at the
      // end, in case the link was followed.
      std::filesystem::create_symlink(dir / "tandem.Ab12Cd", dir / name);
    } else if (name == ".tandem.Dir000") {
      std::filesystem::create_directory(dir / name);
    } else {
      dir.Write(name, "someone's");
    }
  }
  int held = ::open((dir / ".tandem.Held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file, not to the process, so it also holds against a
  // descriptor that TryReplace opens in this same process. It must last until that call returns.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  LinuxProgramFile programFile;
  FoundProgramFile found;
  ASSERT_EQ(programFile.TryFind(file, found), 0);
  ASSERT_EQ(programFile.TryReplace(found, 4, "XYZ", 3, {4, "456"}), 0);
  ::close(held);

  EXPECT_EQ(ReadFileBytes(file), "0123XYZ789abcdef");
  std::vector<std::string> names = Names(dir);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back("tandem");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFileBytes(dir / "tandem.Ab12Cd"), "someone's");
}

}  // namespace
}  // namespace tandem::platform
