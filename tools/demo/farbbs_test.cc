// Runs the built farbbs: the lines it types on its pseudo-terminal, that it
// echoes nothing, the raw line, and each way it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_watch.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

using namespace std::chrono_literals;

// The two literals are joined by the compiler, so TANDEM_BUILD_DIR has to be a string literal
// itself.
const std::string kFarBbs = TANDEM_BUILD_DIR "/farbbs";

// One round as the far side types it, each line ended by a carriage return.
const std::vector<std::string> kRound = {
    "Hello from FarBBS! Anyone awake over in GAB?",
    "\x1b[1;33mSunny\x1b[0m and \x1b[1;36mbreezy\x1b[0m tonight, says the \x1b[32mweather\x1b[0m bot.",
    "Who's on over there? (GAB:WHO)",
    "[ FarBBS chat bridge v1.0 ]",
    "I just finished uploading the new door game.",
    "Press any key to continue",
    "\x1b[1;35mMarta\x1b[0m waves back at everyone in GAB.",
    "Which link is this, by the way? (GAB:VER)",
    "brb, grabbing a coffee",
    "\x1b[1;31mWARNING:\x1b[0m thunderstorms later, the line may drop.",
    "back! anyone still around? (gab:who)",
};

// Reads carriage-return-ended lines from the line until `count` are in.
std::vector<std::string> ReadLines(int fd, std::size_t count, std::chrono::milliseconds deadline) {
  std::vector<std::string> lines;
  std::string partial;
  auto until = std::chrono::steady_clock::now() + deadline;
  while (lines.size() < count && std::chrono::steady_clock::now() < until) {
    pollfd in{fd, POLLIN, 0};
    // The short wait brings the loop back to its deadline check about every 50 ms, even on a
    // silent line.
    if (poll(&in, 1, 50) <= 0) continue;
    char bytes[512];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '\r') {
        // A read may hold several lines or only part of one, so `partial` lives across reads and
        // is cleared only at a carriage return.
        lines.push_back(partial);
        partial.clear();
      } else {
        partial += bytes[i];
      }
    }
  }
  // Leftover bytes are reported under a mark of their own, so a missing carriage return or a stray
  // echo fails the comparison instead of vanishing.
  if (!partial.empty()) lines.push_back("unended: " + partial);
  return lines;
}

// Holds the one program a test has running. pid_ is -1 while there is none, and a test that has
// already waited for its child sets it back, so that TearDown does not act on a number the system
// may have given to another process. TearDown also runs after a failed ASSERT, so the child is
// ended then too.
class FarBbs : public ::testing::Test {
 protected:
  void TearDown() override { support::EndChild(pid_); }
  // Starts farbbs quickly paced and gives the slave's path.
  std::string Start(const std::string& pathFile) {
    // At 20 ms a wait, the eleven lines of a round take about 220 ms instead of 44.5 seconds.
    pid_ = support::StartProgram({kFarBbs, "--pause", "20", pathFile});
    // The file is renamed into place with its line complete, so once it exists the whole slave
    // path can be read. A timeout gives an empty string, which the callers check for.
    std::optional<std::string> slave = support::WaitForLine(pathFile, 5s);
    return slave.value_or("");
  }
  testing::ScratchDir dir_;
  pid_t pid_ = -1;
};

TEST_F(FarBbs, TypesItsRoundOnARawLineAndEchoesNothing) {
  std::string slave = Start(dir_ / "line");
  ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  // O_NOCTTY keeps the slave from becoming the test's controlling terminal.
  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
  // What Tandem sends is dropped, never echoed into what comes back.
  ASSERT_EQ(write(fd, "[ Tandem v2.00 Activated ]\r", 27), 27);

  // One line more than the round shows that it starts again. Lines typed before the open above are
  // still there, because farbbs itself holds the slave open. An echo of the text just written
  // would end in a carriage return and so turn up as a line of its own.
  std::vector<std::string> lines = ReadLines(fd, kRound.size() + 1, 10s);
  close(fd);
  std::vector<std::string> expected = kRound;
  expected.push_back(kRound[0]);  // then the round starts again
  EXPECT_EQ(lines, expected);
}

TEST_F(FarBbs, EndsOnSignalsAndLeavesNoFileBehind) {
  // All three runs use the same path file, so each must have removed it before the next starts; a
  // file left behind would give the next run an old name.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    std::string slave = Start(dir_ / "line");
    ASSERT_FALSE(slave.empty());
    ASSERT_EQ(kill(pid_, signal), 0);
    std::optional<int> status = support::WaitForExit(pid_, 5s);
    ASSERT_TRUE(status);
    pid_ = -1;
    // WIFEXITED tells a normal return from main apart from death by the signal itself, which would
    // leave the path file in place.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  }
}

TEST_F(FarBbs, EndsWhenItsParentDies) {
  // A shell starts farbbs in the background, names its pid, and is killed.
  std::string script = "\"$0\" --pause 20 \"$1\" & echo $! > \"$2.pid\"; wait";
  // After -c and the script, sh takes the next arguments as $0, $1 and $2: the program, the path
  // file, and the stem to which the script adds .pid. The closing `wait` keeps the shell alive as
  // the parent.
  pid_ = support::StartProgram({"/bin/sh", "-c", script, kFarBbs, dir_ / "line", dir_ / "farbbs"});
  ASSERT_TRUE(support::WaitForLine(dir_ / "line", 5s));
  std::optional<std::string> pidText = support::WaitForLine(dir_ / "farbbs.pid", 5s);
  ASSERT_TRUE(pidText);
  pid_t farbbs = std::stoi(*pidText);
  ASSERT_FALSE(support::ProcessGone(farbbs));
  support::EndChild(pid_);
  pid_ = -1;
  // farbbs is the shell's child, not the test's, so its exit status cannot be collected here and
  // only its disappearance is watched.
  EXPECT_TRUE(support::WaitUntilGone(farbbs, 5s));
  // If it is still running, the check above has failed; it is killed so that it does not outlive
  // the test.
  if (!support::ProcessGone(farbbs)) kill(farbbs, SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "line"));
}

TEST_F(FarBbs, BadArgumentsAndAPathFileItCannotWrite) {
  // Exit code 2 comes from the argument parser, before a pseudo-terminal is opened: a missing
  // value, one that is no number, a negative one, an unknown option, a second path. The last case
  // parses well and gives 1, because the directory for its path file does not exist.
  struct {
    std::vector<std::string> args;
    int exitCode;
  } kCases[] = {
      {{"--pause"}, 2},
      {{"--pause", "soon", dir_ / "line"}, 2},
      {{"--pause", "-5", dir_ / "line"}, 2},
      {{"--bogus"}, 2},
      {{dir_ / "a", dir_ / "b"}, 2},
      {{dir_ / "missing/line"}, 1},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {kFarBbs};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    pid_ = support::StartProgram(argv);
    std::optional<int> status = support::WaitForExit(pid_, 5s);
    ASSERT_TRUE(status);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitCode) << *status;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  }
}

}  // namespace
}  // namespace tandem
