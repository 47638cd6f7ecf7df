// make install's script against a scratch prefix: the programs stripped and
// the manual pages in place, the settings of an installed tandem carried into
// the new one, and uninstall removing exactly what install put there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunChild;
using testing::ScratchDir;

const std::string kInstall = TANDEM_SOURCE_DIR "/scripts/install";
const std::string kUninstall = TANDEM_SOURCE_DIR "/scripts/uninstall";

const std::vector<std::string> kInstalled = {
    "bin/tandem", "bin/actfix", "bin/gabsim", "share/man/man1/tandem.1", "share/man/man1/actfix.1",
    "share/man/man1/gabsim.1"};

// The settings text of a program file, without its comment lines.
std::string SettingsOf(const std::string& tandem, const ScratchDir& scratch) {
  const std::string file = scratch / "exported";
  ChildResult result = RunChild(tandem, {"/config", "--export", file});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ReadFileBytes(file);
}

TEST(Install, StripsKeepsTheSettingsAndUninstallsWhatItPutThere) {
  ScratchDir scratch;
  const std::string prefix = scratch / "usr";
  const std::string tandem = prefix + "/bin/tandem";
  // Something of the sysop's in the prefix that is not ours.
  fs::create_directories(prefix + "/bin");
  std::ofstream(prefix + "/bin/other") << "mine";

  ChildResult first = RunChild(kInstall, {TANDEM_BUILD_DIR, prefix});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out.find("kept the settings"), std::string::npos);
  for (const std::string& file : kInstalled) EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  for (const char* program : {"tandem", "actfix", "gabsim"}) {
    SCOPED_TRACE(program);
    // A stripped program has no symbol table; the build's own still has one.
    EXPECT_EQ(ReadFileBytes(prefix + "/bin/" + program).find(".symtab"), std::string::npos);
    EXPECT_NE(ReadFileBytes(std::string(TANDEM_BUILD_DIR "/") + program).find(".symtab"), std::string::npos);
  }

  // The sysop's settings, saved into the installed tandem.
  std::string settings = SettingsOf(tandem, scratch);
  const std::string harbor = settings.replace(settings.find("ChannelNumber = 1\n"), 18, "ChannelNumber = 42\n");
  std::ofstream(scratch / "harbor") << harbor;
  ASSERT_EQ(RunChild(tandem, {"/config", "--import", scratch / "harbor"}).exitCode, 0);

  ChildResult again = RunChild(kInstall, {TANDEM_BUILD_DIR, prefix});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("install: kept the settings of the tandem installed before in " + tandem + ".\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(SettingsOf(tandem, scratch), harbor);

  // An older tandem that cannot export is replaced with the defaults, and
  // the install says so.
  std::ofstream(tandem, std::ios::trunc) << "#!/bin/sh\nexit 2\n";
  fs::permissions(tandem, fs::perms::owner_all);
  ChildResult older = RunChild(kInstall, {TANDEM_BUILD_DIR, prefix});
  ASSERT_EQ(older.exitCode, 0) << older.err;
  EXPECT_NE(older.out.find("cannot export its settings (an older build); the new tandem has the defaults"),
            std::string::npos)
      << older.out;
  EXPECT_NE(SettingsOf(tandem, scratch).find("ChannelNumber = 1\n"), std::string::npos);

  ChildResult removed = RunChild(kUninstall, {prefix});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  for (const std::string& file : kInstalled) EXPECT_FALSE(fs::exists(prefix + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(prefix + "/share/tandem"));
  EXPECT_EQ(ReadFileBytes(prefix + "/bin/other"), "mine");
  EXPECT_EQ(RunChild(kUninstall, {prefix}).exitCode, 1);
}

}  // namespace
}  // namespace tandem
