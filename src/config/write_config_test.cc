#include "config/write_config.h"

#include <gtest/gtest.h>

#include "base/link_config.h"
#include "platform/fake_machine.h"
#include "platform/system/program_file_linux.h"
#include "platform/system/run_time_error.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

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
      {"{dir}/short", 100},  // too short to hold the block
      {"{dir}", 100},        // a directory reads as nothing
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
      WriteConfig();
    } catch (const RunTimeError& error) {
      raised = error.Number();
    }
    EXPECT_EQ(raised, c.error) << path;
    EXPECT_EQ(machine.console.out, "Writing configuration to " + path + "\n");
  }
  EXPECT_EQ(testing::ReadFileBytes(dir / "short"), "0123456789");
}

}  // namespace
}  // namespace tandem
