/*
 * Runs real programs through LinuxProgramRunner and judges it by what they write to a file in the
 * scratch directory. Reading that file right after Run is sound only because Run returns after the
 * child has ended. The tests that change signal handling put it back before their first assertion,
 * since a failed ASSERT leaves the test at once and would pass the change on to later tests.
 */
#include "platform/system/program_runner_linux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

// Script uses one file name, and the tests write to one output file, so a second run in a test
// replaces both; read the output before starting it.
class ProgramRunnerTest : public ::testing::Test {
 protected:
  // A shell script in the scratch directory; gives its path.
  std::string Script(const std::string& body) { return dir_.Write("script.sh", body); }
  std::string Out() const { return dir_ / "out"; }
  std::string ReadOut() const { return tandem::testing::ReadFileBytes(Out()); }

  tandem::testing::ScratchDir dir_;
  LinuxProgramRunner runner_;
};

// With WNOHANG, waitpid gives 0 for a child still running and its pid for one that ended unreaped;
// only ECHILD means there is none.
bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST_F(ProgramRunnerTest, PassesTheCommandLineSplitAtBlanksAndWaitsForTheEnd) {
  // Runs of blanks count as one separator and add no empty arguments. Quotes and $ mean nothing to
  // the splitter, so "'x y' $HOME" arrives as three arguments: 'x, y' and $HOME.
  struct Case {
    const char* commandLine;
    const char* seen;
  } cases[] = {
      {"", "0:::"},
      {"a", "1:a::"},
      {"  a \t b  ", "2:a:b:"},
      {"'x y' $HOME", "3:'x:y':$HOME"},
  };
  for (const Case& c : cases) {
    // The exit code 3 must not matter: Run tells whether the program started, not how it ended.
    std::string script = Script("printf '%s:%s:%s:%s' $# \"$1\" \"$2\" \"$3\" > " + Out() + "\nexit 3\n");
    // The script's own path comes first, then the split command line.
    std::string line = script + " " + c.commandLine;
    ASSERT_TRUE(runner_.Run("/bin/sh", line)) << c.commandLine;
    EXPECT_EQ(ReadOut(), c.seen) << c.commandLine;
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST_F(ProgramRunnerTest, EnvironmentEntriesAreAddedOrReplaceTheirVariable) {
  ::setenv("TANDEM_RUNNER_KEPT", "kept", 1);
  ::setenv("TANDEM_RUNNER_OLD", "old", 1);
  ASSERT_TRUE(runner_.Run("/bin/sh", Script("printf '%s:%s:%s:' \"$TANDEM_RUNNER_KEPT\" \"$TANDEM_RUNNER_OLD\" "
                                            "\"$TANDEM_RUNNER_NEW\" > " + Out() +
                                            "\nenv | grep -c '^TANDEM_RUNNER_OLD=' >> " + Out() + "\n"),
                          {"TANDEM_RUNNER_OLD=replaced", "TANDEM_RUNNER_NEW=a=b"}));
  // Only the first '=' ends a name, so the new value is "a=b". The final 1 is the count of
  // TANDEM_RUNNER_OLD entries; adding without removing the old one would give 2.
  EXPECT_EQ(ReadOut(), "kept:replaced:a=b:1\n");
  ::unsetenv("TANDEM_RUNNER_KEPT");
  ::unsetenv("TANDEM_RUNNER_OLD");
}

TEST_F(ProgramRunnerTest, ProgramWithoutSlashIsLookedUpInPath) {
  ASSERT_TRUE(runner_.Run("sh", Script("echo found > " + Out() + "\n")));
  EXPECT_EQ(ReadOut(), "found\n");
}

// The value of a field of a /proc/<pid>/status text, as hexadecimal.
unsigned long long StatusField(const std::string& status, const std::string& name) {
  // The leading newline keeps the name from matching inside a line; the 3 skips newline, colon and
  // tab.
  std::string::size_type at = status.find("\n" + name + ":\t");
  // All bits set, so that a missing field fails the zero checks.
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + name.size() + 3), nullptr, 16);
}

TEST_F(ProgramRunnerTest, ChildStartsWithDefaultSignalsAndOnlyTheStandardDescriptors) {
  // Ignored signals and the signal mask both survive an exec, so without a reset in the runner
  // they would show up in the child's status.
  struct sigaction ignore {}, keptPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &keptPipe);
  sigset_t blocked, keptMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_BLOCK, &blocked, &keptMask);
  int inherited = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC

  // cp reads its own status; the shell looks for the descriptor.
  bool copied = runner_.Run("/bin/cp", "/proc/self/status " + Out());
  std::string status = ReadOut();
  // The redirection applies to the whole if, so the output file is emptied even when nothing is
  // echoed.
  std::string script = Script("if [ -e /proc/$$/fd/" + std::to_string(inherited) + " ]; then echo open; fi > " +
                              Out() + "\n");
  bool ran = runner_.Run("/bin/sh", script);

  ::close(inherited);
  sigprocmask(SIG_SETMASK, &keptMask, nullptr);
  sigaction(SIGPIPE, &keptPipe, nullptr);
  // A descriptor below 3 would be a standard one, which the child rightly inherits.
  ASSERT_GE(inherited, 3);
  ASSERT_TRUE(copied && ran);
  // Signals 1 to 31; the C library keeps its own real-time signals.
  EXPECT_EQ(StatusField(status, "SigBlk") & 0x7FFFFFFF, 0u) << status;
  // Signal n is bit n - 1: an inherited SIGPIPE, 13, would show as 0x1000.
  EXPECT_EQ(StatusField(status, "SigIgn") & 0x7FFFFFFF, 0u) << status;
  EXPECT_EQ(ReadOut(), "");
}

volatile std::sig_atomic_t signalsSeen = 0;
void CountSignal(int) { signalsSeen = signalsSeen + 1; }

TEST_F(ProgramRunnerTest, SigintAndSigquitAreIgnoredWhileWaitingAndRestoredAfterwards) {
  struct sigaction handler {}, keptInterrupt {}, keptQuit {};
  handler.sa_handler = CountSignal;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGINT, &handler, &keptInterrupt);
  sigaction(SIGQUIT, &handler, &keptQuit);
  signalsSeen = 0;

  // The mark proves the signals were sent while the runner waited.
  std::string script = Script("kill -INT $PPID && kill -QUIT $PPID && echo sent > " + Out() + "\n");
  bool started = runner_.Run("/bin/sh", script);
  int seenWhileWaiting = signalsSeen;
  ::raise(SIGINT);  // the handler is back
  int seenAfter = signalsSeen;

  sigaction(SIGINT, &keptInterrupt, nullptr);
  sigaction(SIGQUIT, &keptQuit, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(ReadOut(), "sent\n");
  // Signals merely blocked would stay pending and reach the handler once unblocked; ignored ones
  // are dropped.
  EXPECT_EQ(seenWhileWaiting, 0);
  EXPECT_EQ(seenAfter, 1);
}

TEST_F(ProgramRunnerTest, ProgramThatCannotStartGivesFalseAndLeavesNoChild) {
  // The empty name is turned away before any spawn; the others fail in it.
  const std::string cases[] = {"/nonexistent/program", dir_.Write("plain.txt", "text\n"), dir_.Path(),
                               "no-such-program-here", ""};
  for (const std::string& program : cases) {
    EXPECT_FALSE(runner_.Run(program, "")) << program;
    EXPECT_TRUE(NoChildLeft()) << program;
  }
}

}  // namespace
}  // namespace tandem::platform
