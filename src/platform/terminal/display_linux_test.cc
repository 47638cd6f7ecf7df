#include "platform/terminal/display_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "platform/system/exit_actions.h"
#include "support/terminal_pair.h"
#include "support/vterm_screen.h"

namespace tandem::platform {
namespace {

using test::TerminalPair;
using test::VtermScreen;

// A display on the program side of a pseudo-terminal, and a terminal
// emulator fed with what reaches the sysop's side.
struct DisplayOnPty {
  explicit DisplayOnPty(std::string term = "xterm-256color")
      : display({pty.terminal, &screen, std::move(term), true, true}) {}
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

}  // namespace
}  // namespace tandem::platform
