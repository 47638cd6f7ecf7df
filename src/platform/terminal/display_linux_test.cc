#include "platform/terminal/display_linux.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/system/exit_actions.h"
#include "support/terminal_pair.h"
#include "support/vterm_screen.h"

namespace tandem::platform {
namespace {

using test::TerminalPair;
using test::VtermScreen;

// A display on the program side of a pseudo-terminal, and a terminal
// emulator fed with what reaches the sysop's side. Every Present() may draw
// at once unless a frame interval is given.
struct DisplayOnPty {
  explicit DisplayOnPty(std::string term = "xterm-256color",
                        std::chrono::milliseconds frameInterval = std::chrono::milliseconds(0))
      : display({pty.terminal, &screen, std::move(term), true, true, frameInterval}) {}
  void Show() { terminal.Feed(pty.ReadSysopSide()); }
  void Resize(int columns, int rows) {
    pty.Resize(columns, rows);
    terminal.Resize(columns, rows);
    std::raise(SIGWINCH);
  }
  TerminalPair pty;
  TextScreen screen;
  LinuxDisplay display;
  VtermScreen terminal;
};

void WriteAt(TextScreen& screen, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (char c : text) screen.At(column++, row) = Cell{static_cast<std::uint8_t>(c), attribute};
}

TEST(LinuxDisplay, AvailableOnlyOnATerminalThatCanMoveItsCursor) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalPair pty;
  TextScreen screen;
  struct {
    int fd;
    const char* term;
    bool available;
  } kCases[] = {{pty.terminal, "xterm-256color", true}, {pty.terminal, "linux", true},
                {pty.terminal, "no-such-terminal", true}, {pty.terminal, "dumb", false},
                {pipeFds[1], "xterm-256color", false}};
  for (const auto& c : kCases) {
    LinuxDisplay display({c.fd, &screen, c.term, true, true});
    EXPECT_EQ(display.Available(), c.available) << c.term << " on " << c.fd;
    display.EnterFullScreen();
    EXPECT_EQ(display.InFullScreen(), c.available);
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(LinuxDisplay, ShowsTheScreenOnTheAlternateScreenAndLeavesIt) {
  DisplayOnPty d;
  d.terminal.Feed("sysop's prompt $ ");
  d.display.EnterFullScreen();
  WriteAt(d.screen, 1, 1, "Tandem", 0x1E);
  WriteAt(d.screen, 75, 25, "\xDA\xC4\xBF", 0x4F);
  d.screen.GotoXY(3, 2);
  d.display.Present();
  d.Show();
  EXPECT_TRUE(d.terminal.AlternateScreen());
  EXPECT_EQ(d.terminal.Row(1).substr(0, 8), "Tandem  ");
  EXPECT_EQ(d.terminal.At(1, 1), (Cell{'T', 0x1E}));
  EXPECT_EQ(d.terminal.At(77, 25), (Cell{0xBF, 0x4F}));
  EXPECT_EQ(d.terminal.At(7, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(d.terminal.CursorColumn(), 3);
  EXPECT_EQ(d.terminal.CursorRow(), 2);

  d.display.LeaveFullScreen();
  d.Show();
  EXPECT_FALSE(d.terminal.AlternateScreen());
  EXPECT_TRUE(d.terminal.CursorVisible());
  EXPECT_EQ(d.terminal.Row(1).substr(0, 17), "sysop's prompt $ ");
}

TEST(LinuxDisplay, PresentShowsOnlyWhatChangedAndInvalidateRepaintsAll) {
  DisplayOnPty d;
  d.display.EnterFullScreen();
  d.display.Present();
  std::string first = d.pty.ReadSysopSide();
  EXPECT_GT(first.size(), 2000u);
  d.display.Present();
  EXPECT_EQ(d.pty.ReadSysopSide(20), "") << "nothing changed, nothing sent";

  // A burst of changes goes out as one frame at the next Present.
  for (int row = 5; row <= 7; ++row) WriteAt(d.screen, 10, row, "line", 0x0F);
  d.display.Present();
  std::string burst = d.pty.ReadSysopSide();
  EXPECT_LT(burst.size(), 100u);
  d.terminal.Feed(first + burst);
  EXPECT_EQ(d.terminal.Row(6).substr(8, 6), " line ");

  d.display.Invalidate();
  d.display.Present();
  EXPECT_GT(d.pty.ReadSysopSide().size(), 2000u);
}

TEST(LinuxDisplay, TooSmallTerminalShowsAMessageUntilItGrows) {
  DisplayOnPty d;
  WriteAt(d.screen, 1, 1, "Tandem", 0x07);
  d.display.EnterFullScreen();
  d.display.Present();
  d.Show();

  d.Resize(79, 25);
  d.display.Present();
  d.Show();
  EXPECT_EQ(d.terminal.Row(12), "                      Tandem needs a terminal of 80 x 25.                      ");
  EXPECT_EQ(d.terminal.Row(13), "                           This terminal is 79 x 25.                           ");
  EXPECT_EQ(d.terminal.Row(1), std::string(79, ' '));
  WriteAt(d.screen, 1, 2, "more", 0x07);
  d.display.Present();
  EXPECT_EQ(d.pty.ReadSysopSide(20), "") << "the message is shown once";

  d.Resize(80, 25);
  d.display.Present();
  d.Show();
  EXPECT_EQ(d.terminal.Row(1).substr(0, 7), "Tandem ");
  EXPECT_EQ(d.terminal.Row(2).substr(0, 5), "more ");
  EXPECT_EQ(d.terminal.Row(12), std::string(80, ' '));
  EXPECT_EQ(d.terminal.Row(13), std::string(80, ' '));
}

TEST(LinuxDisplay, TheExitActionLeavesTheFullScreen) {
  for (ExitReason reason : {ExitReason::kCrash, ExitReason::kBreak, ExitReason::kTerminate}) {
    DisplayOnPty d;
    d.screen.SetCursorShape(20, 0);
    d.display.EnterFullScreen();
    d.display.Present();
    d.Show();
    EXPECT_TRUE(d.terminal.AlternateScreen());
    EXPECT_FALSE(d.terminal.CursorVisible());
    RunExitActions(reason);
    d.Show();
    EXPECT_FALSE(d.terminal.AlternateScreen());
    EXPECT_TRUE(d.terminal.CursorVisible());
  }
}

// Frames drawn until the terminal takes no more (its sysop side reads
// nothing), each a full repaint; false when it never filled. The kernel
// moves a pseudo-terminal's bytes on to its reader's buffer a little later,
// so room may open again after the first refusal: the terminal is full once
// what is unwritten has stayed the same for a while.
bool FillTerminal(DisplayOnPty& d) {
  int frame = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (; frame < 20000 && d.display.Unwritten() == 0; ++frame) {
      WriteAt(d.screen, 1, 1 + frame % 25, "frame " + std::to_string(frame), 0x07);
      d.display.Invalidate();
      d.display.Present();
    }
    if (d.display.Unwritten() == 0) return false;
    for (int same = 0; same < 5 && d.display.Unwritten() > 0;) {
      const std::size_t before = d.display.Unwritten();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      d.display.Present();
      same = d.display.Unwritten() == before ? same + 1 : 0;
    }
    if (d.display.Unwritten() > 0) return true;
  }
  return false;
}

bool NoticeReadable(const LinuxDisplay& display, int timeoutMs) {
  pollfd notice{display.Notice(), POLLIN, 0};
  return ::poll(&notice, 1, timeoutMs) == 1;
}

// The screen never holds its writer: while the terminal takes nothing, the
// rest of the frame it has begun is kept (and nothing more), later frames
// are skipped; when it reads again, the notice says so and the screen is
// brought up to date whole.
TEST(LinuxDisplay, ATerminalThatTakesNothingSkipsFramesAndTheScreenComesBackWhole) {
  DisplayOnPty d;
  d.display.EnterFullScreen();
  ASSERT_TRUE(FillTerminal(d));
  const std::size_t kept = d.display.Unwritten();
  for (int i = 0; i < 200; ++i) {
    WriteAt(d.screen, 10, 1 + i % 25, "later " + std::to_string(i), 0x1E);
    d.display.Invalidate();
    d.display.Present();
  }
  EXPECT_LE(d.display.Unwritten(), kept) << "a skipped frame is not kept";
  EXPECT_FALSE(NoticeReadable(d.display, 0));

  WriteAt(d.screen, 1, 25, "the last change", 0x4F);
  d.screen.GotoXY(5, 6);
  std::string shown;
  for (int round = 0; round < 1000; ++round) {
    const std::string bytes = d.pty.ReadSysopSide(round == 0 ? 2000 : 50);
    shown += bytes;
    if (d.display.Unwritten() > 0) {
      EXPECT_TRUE(NoticeReadable(d.display, 2000)) << "the terminal drains";
    }
    d.display.Present();
    if (bytes.empty() && d.display.Unwritten() == 0) break;
  }
  EXPECT_FALSE(NoticeReadable(d.display, 0)) << "Present took the notice";
  d.terminal.Feed(shown);
  for (int row = 1; row <= TextScreen::kRows; ++row)
    for (int column = 1; column <= TextScreen::kColumns; ++column)
      ASSERT_EQ(d.terminal.At(column, row), d.screen.At(column, row)) << column << "," << row;
  EXPECT_EQ(d.terminal.CursorColumn(), 5);
  EXPECT_EQ(d.terminal.CursorRow(), 6);
}

// A way out while the terminal takes nothing (SIGTERM before the relay
// loop, a crash) is not held by it either.
TEST(LinuxDisplay, TheExitActionNeverWaitsOnATerminalThatTakesNothing) {
  DisplayOnPty d;
  d.display.EnterFullScreen();
  ASSERT_TRUE(FillTerminal(d));
  RunExitActions(ExitReason::kTerminate);
  EXPECT_FALSE(d.pty.ReadSysopSide().empty());
}

// Under a flood of changes the screen is drawn at most once a frame
// interval: a Present() sooner draws nothing, and the notice becomes
// readable when the held frame is due, which then shows every change made
// meanwhile.
TEST(LinuxDisplay, FramesComeAtMostOnceAFrameIntervalAndTheNoticeWakesForTheHeldOne) {
  DisplayOnPty d("xterm-256color", std::chrono::milliseconds(1000));
  d.display.EnterFullScreen();
  d.display.Present();
  d.Show();
  WriteAt(d.screen, 1, 1, "first", 0x07);
  d.display.Present();
  WriteAt(d.screen, 1, 2, "second", 0x07);
  d.display.Present();
  EXPECT_EQ(d.pty.ReadSysopSide(20), "") << "held until the interval is up";
  ASSERT_TRUE(NoticeReadable(d.display, 10000));
  d.display.Present();
  d.Show();
  EXPECT_EQ(d.terminal.Row(1).substr(0, 6), "first ");
  EXPECT_EQ(d.terminal.Row(2).substr(0, 7), "second ");
  EXPECT_FALSE(NoticeReadable(d.display, 0)) << "Present took the notice";
}

}  // namespace
}  // namespace tandem::platform
