// The built tandem against temporary work directories: the exact bytes on
// standard output (a pipe) and the exit code of each command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/unwritable.h"

namespace tandem {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::RunChild;
using testing::ScratchDir;

const std::string kTandem = TANDEM_BUILD_DIR "/tandem";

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

// A command line that passes every check joins GAB and then opens the line;
// here no line can be had, so the run ends there with exit code 1. The
// program's MaxNodes (10) differs from {dir}'s 256 nodes: a notice first.
std::string Joined(int node, bool notice = true) {
  return std::string(notice ? "Note: MaxNodes is 10, but GAB's work directory has 256 nodes; set MaxNodes to 256 "
                              "(tandem /config).\n"
                            : "") +
         "Logging onto GAB as node " + std::to_string(node) + "\n\n\x04 Fossil driver is not loaded.\n";
}

const std::string kBeyondTen = "Invalid node passed!\nGAB's work directory has 10 nodes: node must be from 0 to 9\n";

const std::string kInvalidNode = "Invalid node passed!\nNode must be from 0 to 255\n";

std::string Missing(const std::string& file, const std::string& path) {
  return "Error: The " + file + " file was not found in the " + path +
         " directory!\n"
         "Make sure GAB uses the same work path and has been previously run or is\n"
         "currently running.\n";
}

// A scratch directory holding the work directories of the cases:
// {dir} has both node files (256 nodes), {only1} only NODEIDX.TCH, {Work}
// none, {ten} 10 nodes, {short} 20 presence bytes but 10 change flags.
struct WorkDirs {
  WorkDirs() {
    root.Write("NODEIDX.TCH", std::string(124, '\0'));
    root.Write("NODEIDX2.TCH", std::string(256, '\0'));
    for (const auto& [name, presence, flags] : {std::tuple{"ten", 10, 10}, std::tuple{"short", 20, 10}}) {
      std::filesystem::create_directory(root / name);
      root.Write(std::string(name) + "/NODEIDX.TCH", std::string(124, '\0'));
      root.Write(std::string(name) + "/NODEIDX2.TCH", std::string(presence, '\0'));
      root.Write(std::string(name) + "/CHGIDX.TCH", std::string(flags, '\0'));
    }
    std::filesystem::create_directory(root / "only1");
    root.Write("only1/NODEIDX.TCH");
    std::filesystem::create_directory(root / "Work");
  }
  std::string Expand(std::string text) const {
    for (const char* name : {"{only1}", "{Work}", "{ten}", "{short}", "{dir}"}) {
      std::string key = name;
      std::string value = key == "{dir}" ? root.Path() : root / key.substr(1, key.size() - 2);
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
  }
  ScratchDir root;
};

TEST(TandemCommandLine, MessagesAndExitCodes) {
  const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
  const std::string noFile = ": No such file or directory\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // after the banner
    int exitCode;
    std::string err = {};  // when not empty: the exact standard error
  } cases[] = {
      {{}, kUsage, 2},
      {{"2", "Kestrel"}, kUsage, 2},
      {{"X", "Kestrel", "{dir}", "1"}, "Invalid COM port passed!\n", 2},
      {{"0", "Kestrel", "{dir}", "1"}, Joined(1), 1},
      {{"256", "Kestrel", "{dir}", "1"}, Joined(1), 1},
      // as given, '/' added; standard error names the file and the reason
      {{"1", "Kestrel", "{Work}", "1"}, Missing("NODEIDX.TCH", "{Work}/"), 2, "{Work}/NODEIDX.TCH" + noFile},
      {{"1", "Kestrel", "{Work}/", "1"}, Missing("NODEIDX.TCH", "{Work}/"), 2, "{Work}/NODEIDX.TCH" + noFile},
      {{"1", "Kestrel", "{only1}", "1"}, Missing("NODEIDX2.TCH", "{only1}/"), 2, "{only1}/NODEIDX2.TCH" + noFile},
      {{"1", "Kestrel", "{dir}", "0"}, Joined(0), 1},
      {{"1", "Kestrel", "{dir}", "255"}, Joined(255), 1},
      {{"1", "Kestrel", "{dir}", "$FF"}, Joined(255), 1},
      {{"1", "Kestrel", "{dir}", "256"}, kInvalidNode, 2},
      {{"1", "Kestrel", "{dir}", "-1"}, kInvalidNode, 2},
      {{"1", "Kestrel", "{dir}", "4a"}, kInvalidNode, 2},
      {{"1", "Kestrel", "{dir}"}, kInvalidNode, 2},
      {{"1", "Kestrel", "{Work}", "4a"}, Missing("NODEIDX.TCH", "{Work}/"), 2,  // the path error first
       "{Work}/NODEIDX.TCH" + noFile},
      {{"1", name35, "{dir}", "1"}, Joined(1), 1},  // the cut to 30 is checked in-process
      {{"1", "Two Words", "{dir}", "1", "ignored"}, Joined(1), 1},
      // The node must be one of the conference's: the index files' lengths.
      {{"1", "Kestrel", "{ten}", "9"}, Joined(9, false), 1},
      {{"1", "Kestrel", "{ten}", "10"}, kBeyondTen, 2},
      {{"1", "Kestrel", "{short}", "10"}, kBeyondTen, 2},
  };
  WorkDirs dirs;
  for (const Case& c : cases) {
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(dirs.Expand(a));
    std::string label = ::testing::PrintToString(arguments);
    ChildOptions options;
    options.environment = {{"TANDEM_COM0", ""}, {"TANDEM_COM1", dirs.root / "no-such-line"}};
    ChildResult result = RunChild(kTandem, arguments, options);
    EXPECT_EQ(result.out, kBanner + dirs.Expand(c.out)) << label;
    EXPECT_EQ(result.exitCode, c.exitCode) << label;
    // Only a line or a work file that cannot be had says why, on standard error.
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, dirs.Expand(c.err)) << label;
    } else {
      EXPECT_EQ(result.err.empty(), c.exitCode != 1) << label << result.err;
    }
  }
  // A refused node grows none of GAB's index files.
  EXPECT_EQ(std::filesystem::file_size(dirs.root / "ten/NODEIDX2.TCH"), 10u);
  EXPECT_EQ(std::filesystem::file_size(dirs.root / "ten/CHGIDX.TCH"), 10u);
  EXPECT_EQ(std::filesystem::file_size(dirs.root / "short/NODEIDX2.TCH"), 20u);
}

// A line name that can never be a line ends the run before GAB hears of
// Tandem: no arrival, no node taken, the name and the reason on stderr.
TEST(TandemCommandLine, AMalformedLineNameIsRefusedBeforeJoining) {
  struct Case {
    const char* line;
    const char* err;
  } cases[] = {
      {"", "TANDEM_COM1 is empty\n"},
      {"tcp:127.0.0.1", "tcp:127.0.0.1: expected tcp:<host>:<port>\n"},
      {"@12345", "@12345: invalid speed\n"},
      {"modem:ATDT5551234", "modem:ATDT5551234: unknown kind of line modem:\n"},
      {"/dev/ttyS0,9N1", "/dev/ttyS0,9N1: unknown option 9N1\n"},
      {"listen:0.0.0.0:2323,allow=10.0.0.0/33", "listen:0.0.0.0:2323,allow=10.0.0.0/33: invalid network 10.0.0.0/33\n"},
  };
  for (const Case& c : cases) {
    WorkDirs dirs;
    std::string before = testing::ReadFileBytes(dirs.root / "NODEIDX2.TCH");
    auto listing = [&] {
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dirs.root.Path()))
        names.insert(entry.path().filename().string());
      return names;
    };
    const std::set<std::string> files = listing();
    // env(1) sets the variable even when it is empty.
    ChildResult result = RunChild("/usr/bin/env", {std::string("TANDEM_COM1=") + c.line, kTandem, "1", "Kestrel", dirs.root.Path(), "0"});
    EXPECT_EQ(result.out, kBanner) << c.line;
    EXPECT_EQ(result.err, c.err) << c.line;
    EXPECT_EQ(result.exitCode, 2) << c.line;
    // Nothing was written into the work directory: no queue, no presence.
    EXPECT_EQ(testing::ReadFileBytes(dirs.root / "NODEIDX2.TCH"), before) << c.line;
    EXPECT_EQ(listing(), files) << c.line;  // no queue file made
  }
}

TEST(TandemCommandLine, AReadOnlyNodeIndexCountsAsMissing) {
  WorkDirs dirs;
  std::string file = dirs.root / "NODEIDX.TCH";
  testing::Unwritable readOnly(file, kTandem);
  if (!readOnly.Works()) GTEST_SKIP() << "no way here to make a file that root cannot write";
  ChildOptions options;
  readOnly.Apply(options);
  ChildResult result = RunChild(kTandem, {"1", "Kestrel", dirs.root.Path(), "1"}, options);
  EXPECT_EQ(result.out, kBanner + Missing("NODEIDX.TCH", dirs.root.Path() + "/"));
  EXPECT_EQ(result.exitCode, 2);
  // Not found on standard output, as written; the real reason on standard error.
  // (The reason is how this machine refuses the write.)
  const std::string named = dirs.root.Path() + "/NODEIDX.TCH: ";
  EXPECT_THAT(result.err, ::testing::AnyOf(named + "Permission denied\n", named + "Operation not permitted\n",
                                           named + "Read-only file system\n"));
}

}  // namespace
}  // namespace tandem
