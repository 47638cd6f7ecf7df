/*
 * Checks TerminalModes on pseudo-terminals by reading the modes back from the terminal itself, not
 * from the object. Most tests first give the terminal distinctive settings with SysopModes() and
 * keep the result as the reference. They then start the running modes, leave or suspend them in
 * some way, and compare with SameModes(). Others send bytes through the terminal, or run a fake
 * child program through SysopModesRunner.
 */
#include "platform/terminal/terminal_modes_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/system/exit_actions.h"
#include "platform/system/program_runner_fake.h"
#include "support/terminal_pair.h"

namespace tandem::platform {
namespace {

using test::TerminalPair;

termios ModesOf(int fd) {
  termios modes{};
  EXPECT_EQ(tcgetattr(fd, &modes), 0);
  return modes;
}

// Goes member by member, because a memcmp() of the whole structure would also compare padding
// bytes.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// A sysop's own settings, unlike the defaults, so that putting them back is seen.
termios SysopModes(int fd) {
  termios modes = ModesOf(fd);
  modes.c_cc[VERASE] = 0x08;
  modes.c_cc[VKILL] = 0x15;
  modes.c_lflag &= ~ECHOCTL;
  modes.c_iflag |= IXANY;
  cfsetspeed(&modes, B9600);
  EXPECT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
  // Read back rather than returned as set: tcsetattr() reports success even if only some of the
  // changes were made, and later comparisons need what the terminal really holds.
  return ModesOf(fd);
}

TEST(TerminalModes, RunningModesReadKeysOneByOneAndKeepCtrlCASignal) {
  TerminalPair pty;
  termios sysop = SysopModes(pty.terminal);
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  termios running = ModesOf(pty.terminal);
  struct {
    const char* what;
    tcflag_t flags, bit;
    bool set;
  } kFlags[] = {
      {"ECHO", running.c_lflag, ECHO, false},     {"ICANON", running.c_lflag, ICANON, false},
      {"ISIG", running.c_lflag, ISIG, true},      {"IEXTEN", running.c_lflag, IEXTEN, false},
      {"IXON", running.c_iflag, IXON, false},     {"ICRNL", running.c_iflag, ICRNL, false},
      {"OPOST", running.c_oflag, OPOST, true},    {"IXANY", running.c_iflag, IXANY, true},
  };
  // OPOST and IXANY are the flags RunningModes() does not touch, so they show that the sysop's
  // other settings carry over.
  for (const auto& f : kFlags) EXPECT_EQ((f.flags & f.bit) != 0, f.set) << f.what;
  EXPECT_EQ(running.c_cc[VINTR], sysop.c_cc[VINTR]);
  EXPECT_EQ(running.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(running.c_cc[VQUIT], _POSIX_VDISABLE);
  // With VMIN at 1 and VTIME at 0, a read returns as soon as one byte is there.
  EXPECT_EQ(running.c_cc[VMIN], 1);
  EXPECT_EQ(cfgetospeed(&running), static_cast<speed_t>(B9600));
}

TEST(TerminalModes, KeysArriveAsBytesWithoutEcho) {
  TerminalPair pty;
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  // Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-V, Enter: bytes for the program,
  // neither signals nor flow control nor line editing.
  pty.Type("\x1a\x1c\x13\x11\x16\rk");
  char bytes[16];
  pollfd in{pty.terminal, POLLIN, 0};
  // The limit of two seconds turns bytes that never arrive into a failure, where read() alone
  // would block.
  ASSERT_EQ(poll(&in, 1, 2000), 1);
  ssize_t n = read(pty.terminal, bytes, sizeof bytes);
  // A failed read gives -1, which as a string length would become a huge number; it is taken as 0.
  EXPECT_EQ(std::string(bytes, n > 0 ? n : 0), "\x1a\x1c\x13\x11\x16\rk");
  EXPECT_EQ(pty.ReadSysopSide(50), "") << "nothing is echoed";
  // Ctrl-C is taken by the terminal as the interrupt key, not passed on.
  pty.Type("\x03z");
  // The z gives poll() something to report, as the interrupt key leaves no byte behind.
  ASSERT_EQ(poll(&in, 1, 2000), 1);
  n = read(pty.terminal, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, n > 0 ? n : 0), "z");
}

TEST(TerminalModes, SysopsModesComeBackOnEveryWayOut) {
  // Stop() restores from the object's own copy; the other three run the registered exit action,
  // which restores from the file-level copy and never sees the object.
  struct {
    const char* way;
    std::function<void(TerminalModes&)> leave;
  } kWays[] = {
      {"stop", [](TerminalModes& m) { m.Stop(); }},
      {"crash", [](TerminalModes&) { RunExitActions(ExitReason::kCrash); }},
      {"break", [](TerminalModes&) { RunExitActions(ExitReason::kBreak); }},
      {"normal end", [](TerminalModes&) { RunExitActions(ExitReason::kNormal); }},
  };
  for (const auto& w : kWays) {
    TerminalPair pty;
    termios sysop = SysopModes(pty.terminal);
    TerminalModes modes(pty.terminal);
    ASSERT_TRUE(modes.Start());
    // Without a visible change here, the comparison after leaving would hold even if nothing were
    // restored.
    ASSERT_FALSE(SameModes(ModesOf(pty.terminal), sysop));
    // After an exit action the object still counts as started, so its destructor calls Stop(),
    // which restores the same modes again and unregisters the action before the next case.
    w.leave(modes);
    EXPECT_TRUE(SameModes(ModesOf(pty.terminal), sysop)) << w.way;
  }
  TerminalPair pty;
  termios sysop = SysopModes(pty.terminal);
  {
    // The inner scope ends the object while the terminal is still open, so the modes its
    // destructor leaves can be read.
    TerminalModes modes(pty.terminal);
    ASSERT_TRUE(modes.Start());
  }
  EXPECT_TRUE(SameModes(ModesOf(pty.terminal), sysop)) << "end of scope";
}

TEST(TerminalModes, SuspendAndResumeAroundAChildProgram) {
  TerminalPair pty;
  termios sysop = SysopModes(pty.terminal);
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  termios running = ModesOf(pty.terminal);
  modes.Suspend();
  EXPECT_TRUE(SameModes(ModesOf(pty.terminal), sysop));
  modes.Resume();
  EXPECT_TRUE(SameModes(ModesOf(pty.terminal), running));
}

TEST(TerminalModes, AChildProgramRunsInTheSysopsModes) {
  TerminalPair pty;
  termios sysop = SysopModes(pty.terminal);
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  termios running = ModesOf(pty.terminal);
  FakeProgramRunner child;
  bool sysopsModes = false;
  // Sampled while the child runs, because Run() has put the running modes back by the time it
  // returns.
  child.during = [&] { sysopsModes = SameModes(ModesOf(pty.terminal), sysop); };
  SysopModesRunner runner(child, modes);
  // The call with two arguments is the base class's overload, visible here through the
  // using-declaration in SysopModesRunner.
  EXPECT_TRUE(runner.Run("/bin/sh", ""));
  EXPECT_TRUE(sysopsModes);
  EXPECT_EQ(child.runs, std::vector<std::string>{"/bin/sh"});
  EXPECT_TRUE(SameModes(ModesOf(pty.terminal), running));
}

TEST(TerminalModes, NotATerminalIsLeftAlone) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalModes modes(pipeFds[0]);
  // Start() returns at the isatty() check, before anything is saved or registered, so the
  // destructor's Stop() does nothing after the pipe is closed.
  EXPECT_FALSE(modes.Start());
  EXPECT_FALSE(modes.Started());
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace tandem::platform
