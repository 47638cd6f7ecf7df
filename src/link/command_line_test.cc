/*
 * Checks number reading, the start-up parse and the node check against exact console text, exit
 * codes and resulting values. Endings arrive as a ProgramEnd exception, which the Parse helpers
 * turn into an exit code, so one test process can go through many of them. A FakeMachine is
 * created before each parse and stands in for console, keyboard and display, while the work
 * directories are real ones on disk. The node has its own test because ParseCommandLine never
 * reads argument 4.
 */
#include "link/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conference/work_files.h"
#include "platform/fake_machine.h"
#include "platform/system/files_fake.h"
#include "platform/system/run_time_error.h"
#include "support/conference_testing.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

// The limits differ by sign: a magnitude of 2147483648 is accepted while the digits are read, then
// kept only if negative. The 23-digit case is refused at the first digit that passes this limit,
// before the 64-bit sum could overflow.
TEST(CommandLine, ReadNumber) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"0", 0},
      {"255", 255},
      {"00012", 12},
      {"+7", 7},
      {"-1", -1},
      {"$FF", 255},
      {"$ff", 255},
      {"$0", 0},
      {"-$10", -16},
      {"+$7FFFFFFF", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$80000000", std::nullopt},
      {"$FFFFFFFF", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"$-1", std::nullopt},
      {"4a", std::nullopt},
      {"$4g", std::nullopt},
      {"X", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumber(c.text), c.expected) << '"' << c.text << '"';
}

// The version is spelled out here, so a change of TANDEM_VERSION needs this line and kConfigEnded
// changed too.
const std::string kBanner = "\nTandem v2.00 - Links GAB to another teleconference over the modem!\n\n";

const std::string kUsage =
    "Command line parameter(s) missing!\n"
    "\n"
    "Usage: TANDEM <comport> <BBS Name> <work path> <node>\n"
    "\n"
    "<comport>    Is the com port you are going to use.\n"
    "             COM1 = 1, COM2 = 2, etc.\n"
    "<BBS Name>   Is the name of the BBS you are linking too\n"
    "<work path>  Is the path to GAB's work directory.\n"
    "<node>       Is the node number that Tandem should use (0-255)\n"
    "\n"
    "Eg: TANDEM 2 Kestrel d:\\gab\\workdir 4\n"
    "For further help refer to TANDEM.DOC\n";

const std::string kConfigEnded = "Tandem v2.00 Configuration ended.\n";

// The path must come with its closing '/', because ParseCommandLine adds one before the message is
// written.
std::string MissingFile(const std::string& file, const std::string& path) {
  return "Error: The " + file + " file was not found in the " + path +
         " directory!\n"
         "Make sure GAB uses the same work path and has been previously run or is\n"
         "currently running.\n";
}

// Replaces every "{dir}" with the directory.
std::string WithDir(std::string text, const std::string& dir) {
  // The search starts again from the front after each replacement, so a directory that itself
  // contained "{dir}" would keep the loop going forever. The 5 is the length of "{dir}".
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Runs ParseCommandLine; gives the exit code, or nothing when it returned.
std::optional<int> Parse(const std::vector<std::string>& arguments, RunTimeValues& values) {
  // The record is a local one, declared by value, so what the editor does to it does not carry
  // over to the next case.
  LinkConfigRecord config = TheStoredSettings().Config;
  try {
    ParseCommandLine(arguments, config, values);
  } catch (const ProgramEnd& end) {
    return end.ExitCode();
  }
  // Returning normally gives no value, which stays distinct from 0, the exit code after the
  // editor.
  return std::nullopt;
}
std::optional<int> Parse(const std::vector<std::string>& arguments) {
  RunTimeValues values;
  return Parse(arguments, values);
}

// The cases follow the order of the checks: "/CONFIG" comes before the argument count, the count
// before the port, and the port before the two files. The port keeps only its low 8 bits, so 256
// gives 0, -1 gives 255 and $102 (258) gives 2. In the UTF-8 name, the accented letter becomes
// \x82, the curly quotes become plain ones and the snowman, which the code page lacks, becomes
// '?'. The last case has "x" for a node, yet ends on the missing file.
TEST(CommandLine, ParseCommandLine) {
  const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
  struct Case {
    std::vector<std::string> arguments;  // "{dir}" is a work directory with both files
    std::optional<int> exitCode;
    std::string output;  // after the banner
    std::uint8_t comPort = 0;
    std::string linkedBbsName;
    std::string workPath;
  } cases[] = {
      {{}, 2, kUsage, 0, "", ""},
      {{"2", "Kestrel"}, 2, kUsage, 0, "", ""},
      {{"/config"}, 0, kConfigEnded, 0, "", ""},  // the editor, left with ESC and N
      {{"/CoNfIg", "x", "y", "z"}, 0, kConfigEnded, 0, "", ""},
      {{"X", "Kestrel", "{dir}", "1"}, 2, "Invalid COM port passed!\n", 0, "", ""},
      {{"", "Kestrel", "{dir}", "1"}, 2, "Invalid COM port passed!\n", 0, "", ""},
      {{"2", "Kestrel", "{dir}"}, std::nullopt, "", 2, "Kestrel", "{dir}/"},
      {{"2", "Kestrel", "{dir}/", "4", "extra"}, std::nullopt, "", 2, "Kestrel", "{dir}/"},
      {{"0", "K", "{dir}", "1"}, std::nullopt, "", 0, "K", "{dir}/"},
      {{"256", "K", "{dir}", "1"}, std::nullopt, "", 0, "K", "{dir}/"},
      {{"-1", "K", "{dir}", "1"}, std::nullopt, "", 255, "K", "{dir}/"},
      {{"$102", "K", "{dir}", "1"}, std::nullopt, "", 2, "K", "{dir}/"},
      {{"1", "Two Words", "{dir}", "1"}, std::nullopt, "", 1, "Two Words", "{dir}/"},
      {{"1", "Caf\xc3\xa9 \xe2\x80\x9c" "BBS\xe2\x80\x9d \xe2\x98\x83", "{dir}", "1"}, std::nullopt, "", 1, "Caf\x82" " \"BBS\" ?", "{dir}/"},
      {{"1", "Caf\x82" " BBS", "{dir}", "1"}, std::nullopt, "", 1, "Caf\x82" " BBS", "{dir}/"},  // the page's bytes already
      {{"1", name35, "{dir}", "1"}, std::nullopt, "", 1, name35.substr(0, 30), "{dir}/"},
      {{"1", "K", "{dir}/Missing/Dir", "1"}, 2, MissingFile("NODEIDX.TCH", "{dir}/Missing/Dir/"), 0, "", ""},
      {{"1", "K", "{dir}/only1", "x"}, 2, MissingFile("NODEIDX2.TCH", "{dir}/only1/"), 0, "", ""},
  };
  testing::ScratchDir dir;
  dir.Write("NODEIDX.TCH");
  dir.Write("NODEIDX2.TCH");
  // With only the first file present, "only1" gets past the first check and fails on the second.
  std::filesystem::create_directory(dir / "only1");
  dir.Write("only1/NODEIDX.TCH");
  for (const Case& c : cases) {
    // A new machine for each case starts with an empty console, so the output can be compared
    // whole.
    platform::FakeMachine machine;
    machine.keyboard.TypeText("\x1bN");  // only the editor reads keys
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(WithDir(a, dir.Path()));
    std::string label = ::testing::PrintToString(arguments);
    RunTimeValues values;
    EXPECT_EQ(Parse(arguments, values), c.exitCode) << label;
    EXPECT_EQ(machine.console.out, kBanner + WithDir(c.output, dir.Path())) << label;
    // Values are compared only after a normal return. A case that ends on a missing file has
    // already set its port, name and path, so the zero and empty columns in its row would not
    // match.
    if (!c.exitCode) {
      EXPECT_EQ(values.comPort, c.comPort) << label;
      EXPECT_EQ(values.linkedBbsName, c.linkedBbsName) << label;
      EXPECT_EQ(values.workPath, WithDir(c.workPath, dir.Path())) << label;
    }
  }
}

// A work directory below `dir` whose path, with its '/', has about `length`
// characters (components of 200).
std::string DeepDirectory(const std::string& dir, std::size_t length) {
  std::string path = dir;
  while (path.size() + 1 < length) {
    // The 2 leaves room for the '/' before the new component and the '/' the caller adds at the
    // end. From a 20-character dir and length 300, room is 278, so 200 are taken and the path has
    // 221; then room is 77 and the path ends at 299, or 300 with its '/'. When room is 0 one
    // character is still added, which makes the result one longer than asked.
    std::size_t room = length - path.size() - 2;
    path += "/" + std::string(std::min<std::size_t>(room == 0 ? 1 : room, 200), 'd');
  }
  std::filesystem::create_directories(path);
  return path;
}

// Work paths past a text's 255 characters reach their files; only the
// message keeps a text's length.
TEST(CommandLine, AWorkPathLongerThanATextReachesItsFiles) {
  testing::ScratchDir dir;
  // At 244 the path plus "NODEIDX.TCH" makes 255 characters, and plus "NODEIDX2.TCH" 256, so only
  // the second name passes a text's limit. From 256 on, the path alone does.
  for (std::size_t length : {244u, 256u, 300u, 1000u, 4000u}) {
    const std::string work = DeepDirectory(dir.Path(), length);
    const std::string label = std::to_string(work.size() + 1);
    // The scratch path with its '/' must be shorter than 244; otherwise DeepDirectory adds nothing
    // and substr throws, starting past the end.
    const std::string inDir = work.substr(dir.Path().size() + 1) + "/";
    dir.Write(inDir + "NODEIDX.TCH");
    dir.Write(inDir + "NODEIDX2.TCH", std::string(10, '\0'));
    platform::FakeMachine machine;
    RunTimeValues values;
    EXPECT_EQ(Parse({"1", "K", work, "4"}, values), std::nullopt) << label << machine.console.out;
    EXPECT_EQ(values.workPath, work + "/") << label;
    // Writing through the same long path shows that later steps reach the file too: of its ten
    // zero bytes, only the one at offset 4 becomes 1.
    WritePresence(testing::InstalledWork(), values.workPath, 4, 1);
    EXPECT_EQ(testing::ReadFileBytes(work + "/NODEIDX2.TCH"), std::string(4, '\0') + "\1" + std::string(5, '\0'))
        << label;
  }
  // A missing file in a long directory: the message shows the path's first
  // 255 characters, as a text holds them.
  const std::string work = DeepDirectory(dir / "empty", 300);
  platform::FakeMachine machine;
  EXPECT_EQ(Parse({"1", "K", work, "4"}), 2);
  // The cut at 255 takes the closing '/' with it.
  EXPECT_EQ(machine.console.out, kBanner + MissingFile("NODEIDX.TCH", (work + "/").substr(0, 255)));
}

TEST(CommandLine, ConfigRunsTheEditorWithoutTheLineOrTheWorkDirectory) {
  platform::FakeMachine machine;
  machine.keyboard.TypeText("\x1bn");
  EXPECT_EQ(Parse({"/CONFIG"}), 0);
  EXPECT_EQ(machine.console.out, kBanner + kConfigEnded);
  // Entered once and no longer full screen: the editor took the display and gave it back before
  // the program ended.
  EXPECT_EQ(machine.display.entered, 1);
  EXPECT_FALSE(machine.display.fullScreen);
  EXPECT_TRUE(machine.fossil.ports.empty()) << "the line was used";
  // An empty queue proves that both ESC and 'n' were read.
  EXPECT_TRUE(machine.keyboard.keys.empty());
}

// Unlike the port, the node is not cut to its low bits: 256 and 65536 are refused, where masking
// would give 0. A missing fourth argument reads as an empty text and fails like "". The path "/w"
// need not exist, as only argument 4 is looked at.
TEST(CommandLine, ValidateNode) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> node;  // nothing: rejected
  } cases[] = {
      {{"1", "K", "/w", "0"}, 0},       {{"1", "K", "/w", "255"}, 255},  {{"1", "K", "/w", "$FF"}, 255},
      {{"1", "K", "/w", "+4"}, 4},      {{"1", "K", "/w", "256"}, {}},   {{"1", "K", "/w", "-1"}, {}},
      {{"1", "K", "/w", "4a"}, {}},     {{"1", "K", "/w"}, {}},          {{"1", "K", "/w", "65536"}, {}},
      {{"1", "K", "/w", ""}, {}},
  };
  for (const Case& c : cases) {
    platform::FakeMachine machine;
    std::string label = ::testing::PrintToString(c.arguments);
    if (c.node) {
      EXPECT_EQ(ValidateNode(c.arguments), *c.node) << label;
      EXPECT_EQ(machine.console.out, "") << label;
      continue;
    }
    try {
      ValidateNode(c.arguments);
      // Reached only if ValidateNode returns, which for these cases is the failure; the loop still
      // goes on to the next case.
      ADD_FAILURE() << "accepted " << label;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.ExitCode(), 2) << label;
    }
    EXPECT_EQ(machine.console.out, "Invalid node passed!\nNode must be from 0 to 255\n") << label;
  }
}

}  // namespace
}  // namespace tandem
