// "tandem /config --export FILE" and "--import FILE" on copies of the built
// program: the settings travel from one program file into another exactly,
// and a file the editor could not have given is refused with nothing saved.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/tandem_program.h"

namespace tandem {
namespace {

using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunChild;
using testing::ScratchDir;

// Many values sit at a limit: 2147483647 and 32767 are the largest signed 4-byte and 2-byte
// numbers, and 255 is the most an import takes for MaxNodes. The name holds quotes and a
// backslash, which the text form has to escape. GiveTimeSlices, DirectText and BbsCommands are not
// set here.
void Harbor(LinkConfigRecord& config) {
  config.BbsName = CountedString<30>("Harbor \"North\" \\ BBS");
  config.Reserved = 7;
  config.StripAnsi = 1;
  config.StripGabCodes = 0;
  config.ShowBbsName = 0;
  config.SendDelay = 15;
  config.CheckDelay = 5;
  config.ChannelNumber = 2147483647;
  config.MinSecurity = 32767;
  config.MaxNodes = 255;
  config.CrashProtDelay = 0;
}

TEST(SettingsTransfer, ExportThenImportCarriesTheBlockExactly) {
  ScratchDir files;
  test::TandemProgram source(Harbor), target;
  // If the two files were equal from the start, the final comparison would pass even with an
  // import that did nothing.
  ASSERT_NE(ReadFileBytes(source.Path()), ReadFileBytes(target.Path()));
  const std::string file = files / "harbor.settings";

  ChildResult exported = RunChild(source.Path(), {"/config", "--export", file});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.out, "Settings written to " + file + "\n");
  EXPECT_TRUE(source.Unchanged());
  const std::string text = ReadFileBytes(file);
  // Searching from the preceding newline ties each key to the start of a line.
  EXPECT_NE(text.find("\nBbsName = \"Harbor \\\"North\\\" \\\\ BBS\"\n"), std::string::npos) << text;
  // The exported key has the opposite sense: StripGabCodes = 0 is written as sending On.
  EXPECT_NE(text.find("\nGabCodeSending = On\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nChannelNumber = 2147483647\n"), std::string::npos) << text;

  ChildResult imported = RunChild(target.Path(), {"/CONFIG", "--import", file});
  EXPECT_EQ(imported.exitCode, 0);
  EXPECT_EQ(imported.err, "");
  EXPECT_TRUE(imported.out.starts_with("Writing configuration to ")) << imported.out;
  EXPECT_TRUE(imported.out.ends_with("\nSettings read from " + file + "\n")) << imported.out;
  // Two copies of one build that differed only in their settings are now
  // the same file.
  EXPECT_EQ(ReadFileBytes(target.Path()), ReadFileBytes(source.Path()));
}

TEST(SettingsTransfer, RefusedImportLeavesTheProgramFileAsItWas) {
  ScratchDir files;
  test::TandemProgram source(Harbor), target;
  const std::string good = files / "good.settings";
  ASSERT_EQ(RunChild(source.Path(), {"/config", "--export", good}).exitCode, 0);
  std::string text = ReadFileBytes(good);
  struct Case {
    std::string from, to;
    std::string err;
  } cases[] = {
      {"MaxNodes = 255", "MaxNodes = 256", ": line 13: MaxNodes must be a number from 0 to 255; nothing was saved\n"},
      {"DirectText = On\n", "", ": DirectText is missing; nothing was saved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // A fresh copy for each case, so that each file has just one fault. The edit relies on c.from
    // being in the exported text: a failed find gives npos, and replace then throws.
    std::string bad = text;
    bad.replace(bad.find(c.from), c.from.size(), c.to);
    const std::string file = files / "bad.settings";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it; trunc clears the previous case's text.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    ChildResult result = RunChild(target.Path(), {"/config", "--import", file});
    EXPECT_EQ(result.exitCode, 2);
    // Empty output, without even the "Writing configuration to" line, shows that the refusal comes
    // before the save starts.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tandem: " + file + c.err);
    EXPECT_TRUE(target.Unchanged());
  }
  ChildResult missing = RunChild(target.Path(), {"/config", "--import", files / "absent"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "tandem: " + (files / "absent") + ": No such file or directory\n");
  // The parent directories do not exist, so the export cannot create its file and must report
  // that.
  ChildResult unwritable = RunChild(source.Path(), {"/config", "--export", files / "no/such/dir"});
  EXPECT_EQ(unwritable.exitCode, 2);
  EXPECT_EQ(unwritable.err, "tandem: " + (files / "no/such/dir") + ": No such file or directory\n");
  EXPECT_TRUE(target.Unchanged());
}

}  // namespace
}  // namespace tandem
