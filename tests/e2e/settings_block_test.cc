// The settings block inside the program file, and WriteConfig saving it, on
// copies of the built programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/unwritable.h"

namespace tandem {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunChild;
using testing::ScratchDir;
using testing::Unwritable;

// The markers and the default block as a program file as built carries them:
// '[' ']', then 11h, "An Unknown System", thirteen 00, then 00 01 00 01 01 06
// 01 01 01, 01 00 00 00, 00 00, 0A 00, 1E 00.
const std::string kDefaultStored = std::string("[]") + "\x11" + "An Unknown System" + std::string(13, '\0') +
                                   std::string("\x00\x01\x00\x01\x01\x06\x01\x01\x01", 9) +
                                   std::string("\x01\x00\x00\x00", 4) + std::string("\x00\x00", 2) +
                                   std::string("\x0A\x00", 2) + std::string("\x1E\x00", 2);

// The block after "save BbsName=Kestrel ChannelNumber=7 MaxNodes=20": the
// name's unused bytes are zeros, the rest as before.
const std::string kSavedBlock = std::string("\x07") + "Kestrel" + std::string(23, '\0') +
                                std::string("\x00\x01\x00\x01\x01\x06\x01\x01\x01", 9) +
                                std::string("\x07\x00\x00\x00", 4) + std::string("\x00\x00", 2) +
                                std::string("\x14\x00", 2) + std::string("\x1E\x00", 2);

// The default values of kDefaultStored as the probe prints them when started without arguments:
// the stored 0A 00 reads back as MaxNodes=10, 1E 00 as CrashProtDelay=30. The comparison is exact,
// so the order of the lines counts too.
const std::string kDefaultSettings =
    "BbsName=An Unknown System\nReserved=0\nGiveTimeSlices=1\nStripAnsi=0\nStripGabCodes=1\nShowBbsName=1\n"
    "SendDelay=6\nCheckDelay=1\nDirectText=1\nBbsCommands=1\nChannelNumber=1\nMinSecurity=0\nMaxNodes=10\n"
    "CrashProtDelay=30\n";

// Where the stored object lies in a program file; npos unless exactly once.
std::size_t StoredObjectAt(const std::string& file) {
  std::size_t at = file.find(kDefaultStored);
  // The second search starts one byte on, so a further match, even an overlapping one, gives npos.
  // The pattern holds the default values, so nothing is found either once a save has changed a
  // setting.
  if (at == std::string::npos || file.find(kDefaultStored, at + 1) != std::string::npos) return std::string::npos;
  return at;
}

// A copy of the built settings probe in a scratch directory.
struct ProbeCopy {
  // Runs after the member initializers, so dir and path are ready here. original and at describe
  // the copy before its first run, and later saves do not update them. A missing block is not
  // reported here: at is then npos.
  ProbeCopy() {
    std::filesystem::copy_file(TANDEM_BUILD_DIR "/settings_probe", path);
    ::chmod(path.c_str(), 0755);
    original = ReadFileBytes(path);
    at = StoredObjectAt(original);
  }
  ChildResult Run(const std::vector<std::string>& arguments, const ChildOptions& options = {}) const {
    return RunChild(path, arguments, options);
  }
  ScratchDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in declaration
  // order.
  std::string path = dir / "settings_probe";
  std::string original;
  std::size_t at = std::string::npos;
};

std::string WritingLine(const std::string& path) { return "Writing configuration to " + path + "\n"; }

TEST(SettingsBlock, TheProgramFileCarriesTheMarkersAndTheDefaultBlock) {
  for (const char* program : {TANDEM_BUILD_DIR "/tandem", TANDEM_BUILD_DIR "/settings_probe"}) {
    EXPECT_NE(StoredObjectAt(ReadFileBytes(program)), std::string::npos) << program;
  }
}

TEST(SettingsBlock, StripKeepsTheStoredObject) {
  if (::access("/usr/bin/strip", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/strip on this machine";
  ProbeCopy probe;
  ChildResult strip = RunChild("/usr/bin/strip", {probe.path});
  ASSERT_EQ(strip.exitCode, 0) << strip.err;
  // A file that did not shrink would mean there was nothing to strip, and the checks below would
  // prove nothing.
  ASSERT_LT(ReadFileBytes(probe.path).size(), probe.original.size()) << "strip removed nothing";
  EXPECT_NE(StoredObjectAt(ReadFileBytes(probe.path)), std::string::npos);
  // The stripped program must also still save into its own file, and a fresh process must load the
  // 9 from there. This has to follow the search above, which matches default values only.
  EXPECT_EQ(probe.Run({"save", "ChannelNumber=9"}).exitCode, 0);
  EXPECT_NE(probe.Run({}).out.find("ChannelNumber=9\n"), std::string::npos);
}

TEST(WriteConfig, ASaveChangesOnlyBytesOfTheBlockAndTheNextStartLoadsThem) {
  ProbeCopy probe;
  // Fatal, because npos would go unnoticed below: npos + 2 wraps round to 1 and npos + 52 to 51,
  // so the loop would exempt the wrong bytes.
  ASSERT_NE(probe.at, std::string::npos);
  EXPECT_EQ(probe.Run({}).out, kDefaultSettings);

  ChildResult save = probe.Run({"save", "BbsName=Kestrel", "ChannelNumber=7", "MaxNodes=20"});
  EXPECT_EQ(save.out, WritingLine(probe.path));
  EXPECT_EQ(save.exitCode, 0) << save.err;

  std::string saved = ReadFileBytes(probe.path);
  ASSERT_EQ(saved.size(), probe.original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // After the two marker bytes come the 50 of the block: 31 for the name with its length byte, 9
    // single-byte settings, then 4, 2, 2 and 2. With at = 1000, offsets 1002 to 1051 may differ.
    if (i >= probe.at + 2 && i < probe.at + 52) continue;
    ASSERT_EQ(saved[i], probe.original[i]) << "byte " << i << " outside the block changed";
  }
  EXPECT_EQ(saved.substr(probe.at, 2), "[]");
  // Kestrel has 7 characters where the old name had 17, so the leftover "own System" must have
  // been cleared for this to match.
  EXPECT_EQ(saved.substr(probe.at + 2, 50), kSavedBlock);

  ChildResult next = probe.Run({});
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.out,
            "BbsName=Kestrel\nReserved=0\nGiveTimeSlices=1\nStripAnsi=0\nStripGabCodes=1\nShowBbsName=1\n"
            "SendDelay=6\nCheckDelay=1\nDirectText=1\nBbsCommands=1\nChannelNumber=7\nMinSecurity=0\nMaxNodes=20\n"
            "CrashProtDelay=30\n");
}

// Given no settings, save still reports writing the file. Identical bytes are not enough then:
// mode, owner and group must survive as well.
TEST(WriteConfig, ASaveWithoutChangesKeepsTheFileModeAndOwner) {
  bool root = ::geteuid() == 0;
  struct Case {
    mode_t mode;
    uid_t user;  // another owner needs root
    gid_t group;
  } cases[] = {
      {04751, ::geteuid(), ::getegid()},  // set-user-ID kept (owned by the user who runs it)
      {0700, ::geteuid(), ::getegid()},
      {0751, 1234, 2345},
  };
  for (const Case& c : cases) {
    if (c.user != ::geteuid() && !root) continue;
    ProbeCopy probe;
    // Owner first, mode second: chown can clear the set-user-ID bit, which would turn 04751 into
    // 0751.
    ASSERT_EQ(::chown(probe.path.c_str(), c.user, c.group), 0);
    ASSERT_EQ(::chmod(probe.path.c_str(), c.mode), 0);
    ChildResult save = probe.Run({"save"});
    EXPECT_EQ(save.exitCode, 0) << save.err;
    EXPECT_EQ(save.out, WritingLine(probe.path));
    EXPECT_EQ(ReadFileBytes(probe.path), probe.original);
    struct stat info {};
    ASSERT_EQ(::stat(probe.path.c_str(), &info), 0);
    // The mask drops the file type but keeps the set-user-ID digit; with 0777 a kept 04751 would
    // read as 0751 and fail the comparison.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, c.user);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(probe.dir.Path()), {}), 1)
        << "no copy left behind";
  }
}

TEST(WriteConfig, ASymbolicLinkIsFollowedToItsFile) {
  ProbeCopy probe;
  ScratchDir other;
  std::string link = other / "linked";
  std::filesystem::create_symlink(probe.path, link);
  // Started through the link, the save must name the real file in its output and write there. A
  // save that replaced the link itself would leave a regular file in its place, which the
  // is_symlink check catches.
  ChildResult save = RunChild(link, {"save", "MaxNodes=20"});
  EXPECT_EQ(save.exitCode, 0) << save.err;
  EXPECT_EQ(save.out, WritingLine(probe.path));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(RunChild(link, {}).out.find("MaxNodes=20\n"), std::string::npos);
}

// The error-5 report after the "Writing configuration" line.
void ExpectAccessDenied(const ChildResult& result, const std::string& path) {
  // The path is captured and compared separately, because inside the pattern its dots would match
  // any character. The address is checked for its form only.
  static const std::regex kReport(
      "Writing configuration to (.*)\n"
      "------------------------------------------------\n"
      "Tandem Fatal Run-Time Error #5\n"
      "Description: File access denied\\.\n"
      "Address = [0-9]+:[0-9]+\n"
      "------------------------------------------------\n");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(result.out, match, kReport)) << result.out;
  if (!match.empty()) {
    EXPECT_EQ(match[1], path);
  }
  EXPECT_EQ(result.exitCode, 3) << result.err;
}

TEST(WriteConfig, AProgramFileThatCannotBeWrittenStaysAsItWas) {
  ProbeCopy probe;
  Unwritable locked(probe.path, probe.path);
  if (!locked.Works()) GTEST_SKIP() << "no way here to make a file that root cannot write";
  ChildOptions options;
  locked.Apply(options);
  ExpectAccessDenied(probe.Run({"save", "ChannelNumber=5"}, options), probe.path);
  EXPECT_EQ(ReadFileBytes(probe.path), probe.original);
}

TEST(WriteConfig, ADirectoryThatCannotTakeTheCopyLeavesTheFileAsItWas) {
  ProbeCopy probe;
  Unwritable locked(probe.dir.Path(), probe.path);
  if (!locked.Works()) GTEST_SKIP() << "no way here to make a directory that root cannot write";
  // Run unprivileged, the program file itself must be the user's to write.
  if (locked.How() == Unwritable::Way::kUnprivilegedUser) {
    // Otherwise the save could be refused because of the file itself, and the directory would go
    // untested. A group of -1 leaves the group as it is.
    ASSERT_EQ(::chown(probe.path.c_str(), testing::UnprivilegedUser(), static_cast<gid_t>(-1)), 0);
  }
  ChildOptions options;
  locked.Apply(options);
  ExpectAccessDenied(probe.Run({"save", "ChannelNumber=5"}, options), probe.path);
  EXPECT_EQ(ReadFileBytes(probe.path), probe.original);
  // The one entry is the program file, so the refused save left no partial copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(probe.dir.Path()), {}), 1);
}

}  // namespace
}  // namespace tandem
