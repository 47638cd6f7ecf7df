// "/CONFIG" in the real program on a pseudo-terminal: settings changed with
// keys, saved into a copy of the program file, and read back by the next run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

using test::PtyProcess;
using test::VtermScreen;
using testing::ReadFileBytes;
using testing::ScratchDir;

// The markers and the default block of a program file as built.
const std::string kDefaultStored = std::string("[]") + "\x11" + "An Unknown System" + std::string(13, '\0') +
                                   std::string("\x00\x01\x00\x01\x01\x06\x01\x01\x01", 9) +
                                   std::string("\x01\x00\x00\x00", 4) + std::string("\x00\x00", 2) +
                                   std::string("\x0A\x00", 2) + std::string("\x1E\x00", 2);

// The block after the changes the test types: name "Night Owl BBS" (spaces
// after it), ANSI stripping on, sending delay 7, channel 42, security 250,
// MaxNodes 20.
const std::string kSavedBlock = std::string("\x0D") + "Night Owl BBS" + std::string(17, ' ') +
                                std::string("\x00\x01\x01\x01\x01\x07\x01\x01\x01", 9) +
                                std::string("\x2A\x00\x00\x00", 4) + std::string("\xFA\x00", 2) +
                                std::string("\x14\x00", 2) + std::string("\x1E\x00", 2);

const std::string kDown = "\x1b[B";
const std::string kUp = "\x1b[A";

const std::string kBanner = "Tandem v2.00 - Links GAB to another teleconference over the modem!";

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// One "/CONFIG" run of the program copy, with what its terminal shows.
struct EditorRun {
  EditorRun(const std::string& program, const std::string& argument) : process(Options(program, argument)) {}
  static PtyProcess::Options Options(const std::string& program, const std::string& argument) {
    PtyProcess::Options options;
    options.argv = {program, argument};
    options.environment = {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}};
    return options;
  }

  // Reads until row `row` shows `text` from column `column`.
  bool Shows(int row, int column, std::string_view text) {
    return process.ReadUntil([&](std::string_view) {
      CatchUp();
      return screen.Row(row).substr(static_cast<std::size_t>(column - 1), text.size()) == text;
    });
  }
  // The help of item n on the bottom row: the editor waits for a key there.
  bool Selects(std::string_view help) { return Shows(25, 1, std::string(" ESC Exit \xB3 ") + std::string(help)); }
  void CatchUp() {
    screen.Feed(std::string_view(process.Output()).substr(fed));
    fed = process.Output().size();
  }
  // ESC ends the item loop; the prompt must be up before the answer, so the
  // answer is not read as part of an Alt key.
  bool Answer(char key) {
    process.Write("\x1b");
    if (!Shows(7, 23, "Save Changes (Y/N)")) return false;
    process.Write(std::string(1, key));
    return true;
  }
  std::string Value(int item, std::size_t width) {
    return screen.Row(item + 3).substr(24, width);
  }

  PtyProcess process;
  VtermScreen screen;
  std::size_t fed = 0;
};

struct ProgramCopy {
  ProgramCopy() {
    std::filesystem::copy_file(TANDEM_BUILD_DIR "/tandem", path);
    ::chmod(path.c_str(), 0755);
    original = ReadFileBytes(path);
    at = original.find(kDefaultStored);
  }
  ScratchDir dir;
  std::string path = dir / "tandem";
  std::string original;
  std::size_t at;
};

TEST(ConfigEditorEndToEnd, SavedChangesTouchOnlyTheBlockAndTheNextRunShowsThem) {
  ProgramCopy copy;
  ASSERT_NE(copy.at, std::string::npos);
  ASSERT_EQ(copy.original.find(kDefaultStored, copy.at + 1), std::string::npos) << "the block must be unique";

  {
    EditorRun run(copy.path, "/config");
    ASSERT_TRUE(run.Selects("The name of your BBS system"));
    EXPECT_TRUE(run.screen.AlternateScreen());
    EXPECT_EQ(run.screen.Row(1), Padded(" Tandem v2.00 Configuration"));
    EXPECT_EQ(run.screen.At(1, 1).attribute, 0x74);
    EXPECT_EQ(run.screen.At(6, 4), (platform::Cell{'Y', 0x2E}));
    EXPECT_EQ(run.screen.At(26, 4), (platform::Cell{'A', 0x1E}));
    run.process.Write("\rNight Owl BBS\r");                  // item 1
    run.process.Write(kDown + "\r");                         // 2: ANSI stripping on
    run.process.Write(kDown + kDown + kDown + "\r");         // 5: 7 ms
    run.process.Write(kDown + kDown + kDown + kDown + kDown + "\r42\r");  // 10
    run.process.Write(kDown + "\r99999\r250\r");             // 11: asked again, then 250
    run.process.Write(kDown + "\r20\r");                     // 12
    ASSERT_TRUE(run.Selects("MaxNodes setting from GAB.CFG.  BOTH SETTINGS MUST BE THE SAME!"));
    ASSERT_TRUE(run.Shows(15, 25, "  20 "));
    ASSERT_TRUE(run.Answer('y'));
    ASSERT_EQ(run.process.WaitForExit(), 0);
    run.CatchUp();
    // The closing lines stay on the normal screen, below the banner.
    EXPECT_FALSE(run.screen.AlternateScreen());
    EXPECT_EQ(run.screen.Row(2), Padded(kBanner));
    EXPECT_EQ(run.screen.Row(4), Padded("Writing configuration to " + copy.path));
    EXPECT_EQ(run.screen.Row(5), Padded("Tandem v2.00 Configuration ended."));
  }

  std::string saved = ReadFileBytes(copy.path);
  ASSERT_EQ(saved.size(), copy.original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (i >= copy.at + 2 && i < copy.at + 52) continue;
    ASSERT_EQ(saved[i], copy.original[i]) << "byte " << i << " outside the block changed";
  }
  EXPECT_EQ(saved.substr(copy.at, 2), "[]");
  EXPECT_EQ(saved.substr(copy.at + 2, 50), kSavedBlock);

  // The copy still runs.
  testing::ChildResult plain = testing::RunChild(copy.path, {});
  EXPECT_EQ(plain.exitCode, 2);
  EXPECT_EQ(plain.out.substr(0, kBanner.size() + 3), "\n" + kBanner + "\n\n");

  {
    EditorRun run(copy.path, "/CoNfIg");
    ASSERT_TRUE(run.Selects("The name of your BBS system"));
    struct Shown {
      int item;
      std::string value;
    } shown[] = {
        {1, " Night Owl BBS                  "}, {2, " On  "}, {3, " Off "}, {4, " On  "}, {5, " 7ms "},
        {6, " 1s "}, {7, " On  "}, {8, " On  "}, {9, " On  "}, {10, "         42 "}, {11, "   250 "},
        {12, "  20 "}, {13, "    30 "},
    };
    for (const Shown& s : shown) EXPECT_EQ(run.Value(s.item, s.value.size()), s.value) << "item " << s.item;
    // Changes answered with N stay out of the file.
    run.process.Write(kUp + "\r" + kUp + "\r");  // 13: nothing, 12: the field
    run.process.Write("99\r");
    ASSERT_TRUE(run.Shows(15, 25, "  99 "));
    ASSERT_TRUE(run.Answer('n'));
    ASSERT_EQ(run.process.WaitForExit(), 0);
    run.CatchUp();
    EXPECT_EQ(run.screen.Row(4), Padded("Tandem v2.00 Configuration ended."));
  }
  EXPECT_EQ(ReadFileBytes(copy.path), saved);
}

// An upgrade installed over the program while its editor is open: the save
// finds another program at the path and writes nothing into it.
TEST(ConfigEditorEndToEnd, AProgramInstalledWhileTheEditorIsOpenIsNotWritten) {
  struct Case {
    const char* label;
    bool renamedOver;  // else removed, then written anew (as install does)
  } cases[] = {{"renamed over", true}, {"removed and written anew", false}};
  const std::string upgrade = ReadFileBytes(TANDEM_BUILD_DIR "/settings_probe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramCopy copy;
    EditorRun run(copy.path, "/config");
    ASSERT_TRUE(run.Selects("The name of your BBS system"));
    if (c.renamedOver) {
      copy.dir.Write("tandem.new", upgrade);
      std::filesystem::rename(copy.dir / "tandem.new", copy.path);
    } else {
      std::filesystem::remove(copy.path);
      copy.dir.Write("tandem", upgrade);
    }
    ::chmod(copy.path.c_str(), 0755);
    run.process.Write(kDown + "\r");  // ANSI stripping on
    ASSERT_TRUE(run.Shows(5, 26, "On "));
    ASSERT_TRUE(run.Answer('y'));
    EXPECT_TRUE(run.process.ReadUntilContains("is not the program file this Tandem was started from; nothing written"));
    EXPECT_TRUE(run.process.ReadUntilContains("Tandem Fatal Run-Time Error #2"));
    EXPECT_EQ(run.process.WaitForExit(), 3);
    EXPECT_EQ(run.process.Output().find("Configuration ended."), std::string::npos);
    EXPECT_EQ(ReadFileBytes(copy.path), upgrade) << "the new program was written into";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.dir.Path()), {}), 1);
  }
}

}  // namespace
}  // namespace tandem
