#include "config/write_config.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/link_config.h"
#include "platform/fake_machine.h"
#include "platform/system/program_file_linux.h"
#include "platform/system/run_time_error.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

// The stored object as the program started with it, as bytes.
std::string LoadedBytes() {
  return std::string(reinterpret_cast<const char*>(&LoadedSettings()), sizeof(StoredSettings));
}

// The fake program file holding the stored object as loaded, with its block
// at `placement`.
void HoldTheLoadedObject(platform::FakeProgramFile& programFile, std::uint64_t placement) {
  programFile.placement = placement;
  programFile.image.replace(placement - 2, sizeof(StoredSettings), LoadedBytes());
}

// The run-time error WriteConfig raised, 0 when it returned.
int RaisedByWriteConfig(const LinkConfigRecord& settings = TheStoredSettings().Config) {
  try {
    WriteConfig(settings);
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

// The failures that end WriteConfig before anything is replaced; a whole
// save is proved on copies of a test program (tests/e2e).
TEST(WriteConfig, FailuresAfterTheLineRaiseTheirRunTimeError) {
  testing::ScratchDir dir;
  dir.Write("short", "0123456789");
  struct Case {
    std::string programPath;  // "{dir}" is the scratch directory
    int error;
  } cases[] = {
      {"", 2},
      {"{dir}/missing", 2},
      {"{dir}/no/such/dir/tandem", 3},
      // Not the file the program was loaded from: refused before it is read.
      {"{dir}/short", 2},
      {"{dir}", 2},
  };
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    // The real program file, on real files.
    platform::LinuxProgramFile programFile;
    platform::Services services = platform::InstalledServices();
    services.programFile = &programFile;
    platform::Install(services);
    std::string path = c.programPath;
    if (path.starts_with("{dir}")) path.replace(0, 5, dir.Path());
    machine.environment.programPath = path;
    int raised = 0;
    try {
      WriteConfig(TheStoredSettings().Config);
    } catch (const RunTimeError& error) {
      raised = error.Number();
    }
    EXPECT_EQ(raised, c.error) << path;
    EXPECT_EQ(machine.console.out, "Writing configuration to " + path + "\n");
  }
  EXPECT_EQ(testing::ReadFileBytes(dir / "short"), "0123456789");
}

// The record handed in is what is written, where the loaded block lies.
TEST(WriteConfig, ReplacesTheFileFoundWithTheBlockAtItsPlace) {
  platform::FakeMachine machine;
  machine.environment.programPath = "/usr/bin/tandem";
  machine.programFile.links["/usr/bin/tandem"] = machine.programFile.path;
  HoldTheLoadedObject(machine.programFile, 100);
  const std::string before = machine.programFile.image;
  const LinkConfigRecord& block = TheStoredSettings().Config;
  LinkConfigRecord settings = block;
  settings.MaxNodes = static_cast<std::uint16_t>(block.MaxNodes + 7);
  settings.BbsName = "Another BBS";
  const std::string blockBytes(reinterpret_cast<const char*>(&settings), sizeof settings);

  EXPECT_EQ(RaisedByWriteConfig(settings), 0);
  EXPECT_EQ(machine.console.out, "Writing configuration to /usr/bin/tandem\n");
  EXPECT_EQ(machine.programFile.placedAddress, &block);
  EXPECT_EQ(machine.programFile.placedSize, 50u);
  ASSERT_EQ(machine.programFile.replaced.size(), 1u);
  const platform::FakeProgramFile::Replaced& replaced = machine.programFile.replaced[0];
  EXPECT_EQ(replaced.path, machine.programFile.path);
  EXPECT_EQ(replaced.offset, 100u);
  EXPECT_EQ(replaced.bytes, blockBytes);
  EXPECT_EQ(machine.programFile.image, before.substr(0, 100) + blockBytes + before.substr(150));
}

// Each check in its turn: a failing one ends the save with its number and
// the later ones are not made.
TEST(WriteConfig, TheFirstFailingCheckEndsTheSaveWithItsNumber) {
  struct Case {
    const char* label;
    const char* programPath;
    int findError;
    std::optional<std::uint64_t> placement;
    int replaceError;
    int error;
    bool placementAsked;
  } cases[] = {
      {"no path", "", 0, 64, 0, 2, false},
      {"another file", "/opt/tandem/other", 0, 64, 0, 2, false},
      {"found before placed", "/opt/tandem/tandem", 5, std::nullopt, 0, 5, false},
      {"not placed", "/opt/tandem/tandem", 0, std::nullopt, 0, 100, true},
      {"placed past the end", "/opt/tandem/tandem", 0, 250, 0, 100, true},
      {"replacement refused", "/opt/tandem/tandem", 0, 64, 101, 101, true},
  };
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    machine.environment.programPath = c.programPath;
    machine.programFile.findError = c.findError;
    machine.programFile.placement = c.placement;
    machine.programFile.replaceError = c.replaceError;
    const std::string before = machine.programFile.image;
    EXPECT_EQ(RaisedByWriteConfig(), c.error) << c.label;
    EXPECT_EQ(machine.console.out, "Writing configuration to " + std::string(c.programPath) + "\n") << c.label;
    EXPECT_EQ(machine.programFile.placedAddress != nullptr, c.placementAsked) << c.label;
    EXPECT_TRUE(machine.programFile.replaced.empty()) << c.label;
    EXPECT_EQ(machine.programFile.image, before) << c.label;
  }
}

// Another program at the path (an upgrade installed while the editor was
// open), or a file that no longer holds the markers and the block as loaded
// where they were loaded from: refused with error 2, the file left as it is.
TEST(WriteConfig, OnlyTheFileTheProgramWasLoadedFromIsWritten) {
  struct Case {
    const char* label;
    bool loaded;
    std::uint64_t at;    // where the stored object lies in the image
    std::size_t spoil;   // a byte of it changed, from the start; npos: none
  } cases[] = {
      {"another file at the path", false, 98, std::string::npos},
      {"nothing of the object there", true, 150, std::string::npos},
      {"the open marker changed", true, 98, 0},
      {"the close marker changed", true, 98, 1},
      {"the block changed", true, 98, 2 + 40},
  };
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    machine.environment.programPath = machine.programFile.path;
    machine.programFile.loaded = c.loaded;
    machine.programFile.placement = 100;
    machine.programFile.image.replace(c.at, sizeof(StoredSettings), LoadedBytes());
    if (c.spoil != std::string::npos) machine.programFile.image[c.at + c.spoil] ^= 0x40;
    const std::string before = machine.programFile.image;
    EXPECT_EQ(RaisedByWriteConfig(), 2) << c.label;
    EXPECT_EQ(machine.console.out, "Writing configuration to " + machine.programFile.path + "\n") << c.label;
    EXPECT_EQ(machine.console.err, "tandem: " + machine.programFile.path +
                                       " is not the program file this Tandem was started from; nothing written\n")
        << c.label;
    EXPECT_TRUE(machine.programFile.replaced.empty()) << c.label;
    EXPECT_EQ(machine.programFile.image, before) << c.label;
  }
}

}  // namespace
}  // namespace tandem
