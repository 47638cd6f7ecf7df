/*
 * Drives LinuxKeyboard through pseudo-terminals and a pipe, and checks which PC key codes come out
 * and when a wait ends without one. Bytes typed on the sysop's side pass the terminal's line
 * handling and are decoded by ReadKey(). The tests that type therefore start TerminalModes first:
 * in canonical mode the bytes would be held until a line is complete. The later tests cover the
 * waits: the function called before waiting, a descriptor that is no terminal, a hang-up and a
 * requested end.
 */
#include "platform/terminal/keyboard_linux.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/system/signals.h"
#include "platform/terminal/terminal_modes_linux.h"
#include "support/terminal_pair.h"

namespace tandem::platform {
namespace {

using test::TerminalPair;

// Termination deferred for the test's length, as in the link: a request is
// only recorded, and forgotten afterwards (entering the deferred mode anew
// starts without one).
struct Deferred {
  Deferred() { SetTerminationDeferred(true); }
  ~Deferred() {
    // The second call enters the mode only to drop a recorded request; the third leaves it off for
    // the tests that follow.
    SetTerminationDeferred(false);
    SetTerminationDeferred(true);
    SetTerminationDeferred(false);
  }
};

// Counts values, not key presses: an extended key takes two reads, 0 and then its scan code.
std::vector<int> ReadKeys(LinuxKeyboard& keyboard, std::size_t count) {
  std::vector<int> keys;
  while (keys.size() < count) keys.push_back(keyboard.ReadKey());
  return keys;
}

TEST(LinuxKeyboard, TypedBytesArriveAsPcKeys) {
  TerminalPair pty;
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  LinuxKeyboard keyboard({pty.terminal, "xterm-256color"});
  EXPECT_FALSE(keyboard.KeyPressed());
  pty.Type("\x1bOA\x1b[1;5Da\xc3\xa9\r\x1bj");
  ASSERT_TRUE(keyboard.WaitForKey(2000));
  // Six keys give nine values: Up is 0, 72; Ctrl-Left is 0, 0x73; then a; the UTF-8 pair C3 A9 is
  // one character, 0x82 in code page 437; Enter is 13; ESC followed by j is Alt-J, 0, 0x24.
  EXPECT_EQ(ReadKeys(keyboard, 9), (std::vector<int>{0, 72, 0, 0x73, 'a', 0x82, 13, 0, 0x24}));
  EXPECT_FALSE(keyboard.KeyPressed());
}

TEST(LinuxKeyboard, ALoneEscapeArrivesAfterItsWait) {
  TerminalPair pty;
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  LinuxKeyboard keyboard({pty.terminal, "xterm-256color"});
  pty.Type("\x1b");
  // ESC also begins the longer sequences, so 27 can be returned only once no further byte has
  // followed.
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_FALSE(keyboard.WaitForKey(1));
}

TEST(LinuxKeyboard, TheTerminfoEntrysKeyStringsAreKeys) {
  struct {
    const char* term;
    std::vector<int> keys;
  } kCases[] = {{"sun", {0, 59, 0, 71, 'x'}}, {"xterm-256color", {'x'}}};
  for (const auto& c : kCases) {
    TerminalPair pty;
    TerminalModes modes(pty.terminal);
    ASSERT_TRUE(modes.Start());
    LinuxKeyboard keyboard({pty.terminal, c.term});
    // With the sun entry these are 0, 59 and 0, 71. With the xterm-256color entry neither is a
    // key, and both must be swallowed whole so that x is the first value read.
    pty.Type("\x1b[224z\x1b[214zx");  // F1 and Home of a sun console
    EXPECT_EQ(ReadKeys(keyboard, c.keys.size()), c.keys) << c.term;
  }
}

TEST(LinuxKeyboard, WaitingShowsTheScreenFirst) {
  TerminalPair pty;
  LinuxKeyboard keyboard({pty.terminal, "xterm-256color"});
  int presented = 0;
  keyboard.SetBeforeWait([&] { ++presented; });
  EXPECT_FALSE(keyboard.WaitForKey(5));
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_EQ(presented, 1) << "a test for a key does not draw";

  // A notice during a wait shows the screen again, once: the function
  // takes what made it readable, as the display's Present() does. Here the
  // first showing raises it, as a frame held back that becomes due.
  int notice[2];
  // Non-blocking, so that the emptying loop below ends when the pipe is empty instead of hanging.
  ASSERT_EQ(pipe2(notice, O_NONBLOCK), 0);
  keyboard.SetBeforeWait(
      [&] {
        char taken[8];
        while (read(notice[0], taken, sizeof taken) > 0) {
        }
        // The count is 1 on entry. The first showing makes it 2 and raises the notice; the second
        // takes the notice, makes it 3 and raises none, so the wait then runs out.
        if (++presented == 2) {
          ASSERT_EQ(write(notice[1], "x", 1), 1);
        }
      },
      notice[0]);
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(keyboard.WaitForKey(20));
  EXPECT_EQ(presented, 3);
  close(notice[0]);
  close(notice[1]);
}

TEST(LinuxKeyboard, NoKeysFromWhatIsNotATerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "abc", 3), 3);
  LinuxKeyboard keyboard({pipeFds[0], "xterm-256color"});
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_FALSE(keyboard.WaitForKey(5));
  EXPECT_EQ(keyboard.ReadKey(), 27) << "a key that never comes reads as ESC, not a wait for ever";
  char left[4];
  EXPECT_EQ(read(pipeFds[0], left, sizeof left), 3) << "the bytes were never read";
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(LinuxKeyboard, AHungUpTerminalGivesNoKeysAndRequestsTheEnd) {
  // Declared first and so destroyed last: the request stays merely recorded while the keyboard,
  // modes and terminal are taken down.
  Deferred deferred;
  TerminalPair pty;
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  LinuxKeyboard keyboard({pty.terminal, "xterm-256color"});
  pty.Type("q");
  EXPECT_EQ(keyboard.ReadKey(), 'q');
  close(pty.sysop);
  // The field gets an open descriptor again, since the closed number could be reused by a later
  // open.
  pty.sysop = open("/dev/null", O_RDWR);
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_FALSE(keyboard.WaitForKey(5));
  EXPECT_FALSE(keyboard.KeyPressed());
  EXPECT_TRUE(TerminationRequested()) << "the link ends as on SIGHUP";
  EXPECT_EQ(keyboard.ReadKey(), 27) << "the wait for a key ends as ESC";
}

TEST(LinuxKeyboard, ARequestedEndEndsTheWaitForAKeyAsEsc) {
  Deferred deferred;
  TerminalPair pty;
  TerminalModes modes(pty.terminal);
  ASSERT_TRUE(modes.Start());
  LinuxKeyboard keyboard({pty.terminal, "xterm-256color"});
  RequestTermination();
  EXPECT_EQ(keyboard.ReadKey(), 27);
  // ReadKey() above does not use the request up, so it ends this wait as well.
  EXPECT_FALSE(keyboard.WaitForKey(60000)) << "a timed wait ends at once too";
}

}  // namespace
}  // namespace tandem::platform
