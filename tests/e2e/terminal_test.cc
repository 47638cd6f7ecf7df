// The terminal layer in a real program on a real pseudo-terminal: the probe
// draws its test screen and shows the PC codes of the keys it reads.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/terminal/cp437.h"
#include "support/pty_process.h"
#include "support/terminal_pair.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

using platform::Cell;
using test::PtyProcess;
using test::VtermScreen;

// Runs the probe on a pseudo-terminal and replays its output into an emulated screen, so the tests
// check what a sysop would see instead of raw bytes. The screen is only as current as the last
// CatchUp, which Shows and Resize call themselves.
struct ProbeOnPty {
  ProbeOnPty() : program(Options()) {}
  explicit ProbeOnPty(const PtyProcess::Options& options) : program(options) {}
  static PtyProcess::Options Options() {
    PtyProcess::Options options;
    options.argv = {TANDEM_BUILD_DIR "/terminal_probe"};
    // An empty LC_ALL counts as unset, so LANG decides and the probe runs in a UTF-8 locale.
    options.environment = {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}};
    return options;
  }

  // Reads until row `row` of the screen begins with `text`.
  bool Shows(int row, std::string_view text) {
    // The row check matters after a shrink: on a 20-row screen, row 23 does not exist.
    return program.ReadUntil([&](std::string_view) {
      CatchUp();
      return row <= screen.Rows() && screen.Row(row).substr(0, text.size()) == text;
    });
  }
  // Shows the screen everything the program wrote so far.
  void CatchUp() {
    // Feeds only the bytes past `fed`; a cursor movement or screen switch replayed twice would
    // spoil the picture.
    screen.Feed(std::string_view(program.Output()).substr(fed));
    fed = program.Output().size();
  }
  // The order matters: output drawn for the old size is replayed at that size, and the screen has
  // its new size before the program can redraw for it.
  void Resize(int columns, int rows) {
    CatchUp();
    screen.Resize(columns, rows);
    program.Resize(columns, rows);
  }

  PtyProcess program;
  VtermScreen screen;
  std::size_t fed = 0;
};

TEST(TerminalEndToEnd, TheScreenShowsEveryCharacterColourAndBox) {
  ProbeOnPty check;
  ASSERT_TRUE(check.Shows(23, " Keys:"));
  EXPECT_TRUE(check.screen.AlternateScreen());
  EXPECT_EQ(check.screen.Row(1).substr(0, 57), " Tandem terminal check: keys show as PC codes. F10 ends. ");
  EXPECT_EQ(check.screen.At(1, 1).attribute, 0x1F);
  for (int byte = 0; byte < 256; ++byte) {
    // Byte 0 is expected as a blank, every other byte as its own character, in light grey on
    // black.
    Cell want{static_cast<std::uint8_t>(byte == 0 ? ' ' : byte), 0x07};
    // 32 characters to a row: byte 65 ('A') is at column 3, row 5.
    EXPECT_EQ(check.screen.At(2 + byte % 32, 3 + byte / 32), want) << byte;
  }
  for (int attribute = 0; attribute < 128; ++attribute) {
    // The low four bits (foreground) pick every second column, the high bits (background) the row:
    // 0x1F is at column 66, row 4.
    EXPECT_EQ(check.screen.At(36 + (attribute & 15) * 2, 3 + attribute / 16), (Cell{'X', static_cast<std::uint8_t>(attribute)}));
  }
  // 0x8E has the top bit set, which the grid above stops short of.
  EXPECT_EQ(check.screen.At(36 + 14 * 2, 12), (Cell{'B', 0x8E}));
  const char* kBox[] = {"┌───┬───┐  ╔═══╦═══╗", "│   │   │  ║   ║   ║", "└───┴───┘  ╚═══╩═══╝"};
  for (int row = 0; row < 3; ++row) {
    std::string shown;
    for (int column = 2; column <= 21; ++column) platform::AppendUtf8(shown, check.screen.Glyph(column, 14 + row));
    EXPECT_EQ(shown, kBox[row]);
  }
  EXPECT_TRUE(check.screen.CursorVisible());
  EXPECT_TRUE(check.screen.CursorUnderline());
  // " Keys: " fills seven columns, so the first code goes to column 8.
  EXPECT_EQ(check.screen.CursorColumn(), 8);
  EXPECT_EQ(check.screen.CursorRow(), 23);
  check.program.Write("\x1b[21~");
  EXPECT_EQ(check.program.WaitForExit(), 0);
}

TEST(TerminalEndToEnd, NoColorDrawsEveryAttributeWithoutColour) {
  struct {
    const char* noColor;
    bool coloured;
  } const kCases[] = {{"1", false}, {"", true}};  // an empty NO_COLOR counts as unset
  for (const auto& c : kCases) {
    PtyProcess::Options options = ProbeOnPty::Options();
    options.environment.push_back({"NO_COLOR", c.noColor});
    ProbeOnPty check(options);
    ASSERT_TRUE(check.Shows(23, " Keys:"));
    // The title bar is bright white on blue: a colour of its own, or bold.
    EXPECT_EQ(check.screen.PenAt(1, 1), (VtermScreen::Pen{c.coloured, false, !c.coloured, false})) << c.noColor;
    bool anyColour = false, anyReverse = false;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        anyColour = anyColour || check.screen.PenAt(column, row).coloured;
        anyReverse = anyReverse || check.screen.PenAt(column, row).reverse;
      }
    EXPECT_EQ(anyColour, c.coloured) << c.noColor;
    EXPECT_EQ(anyReverse, !c.coloured) << "the light backgrounds in reverse";
    // The attribute grid: light grey on green, reverse.
    if (!c.coloured) {
      // Attribute 0x27 has foreground 7 and background 2, hence column 50, row 5.
      EXPECT_EQ(check.screen.PenAt(36 + 7 * 2, 3 + 0x27 / 16), (VtermScreen::Pen{false, true, false, false}));
    }
    check.program.Write("\x1b[21~");
    EXPECT_EQ(check.program.WaitForExit(), 0);
  }
}

TEST(TerminalEndToEnd, KeysArriveAsPcCodes) {
  ProbeOnPty check;
  ASSERT_TRUE(check.Shows(23, " Keys:"));
  // Up in both forms, F1, Ctrl-Z, Ctrl-\, Ctrl-S, Alt-X, Ctrl-Left, é,
  // Backspace, Enter; a mouse report that is no key at all.
  check.program.Write("\x1b[A\x1bOA\x1bOP\x1a\x1c\x13\x1bx\x1b[1;5D\xc3\xa9\x7f\r\x1b[<0;3;4M");
  // Keys without a character give 0 and a scan code (Up is 0 72); é is 130 in code page 437, and
  // the DEL byte of Backspace becomes 8.
  EXPECT_TRUE(check.Shows(23, " Keys: 0 72 0 72 0 59 26 28 19 0 45 0 115 130 8 13 "));
  // The sixteen codes with their spaces take 44 columns.
  EXPECT_EQ(check.screen.CursorColumn(), 8 + 44);
  check.program.Write("\x1b");
  // Waiting for 27 here keeps the lone ESC apart from the next write, which itself begins with
  // ESC.
  EXPECT_TRUE(check.Shows(23, " Keys: 0 72 0 72 0 59 26 28 19 0 45 0 115 130 8 13 27 "));
  check.program.Write("\x1bOP\x1b[21~");
  EXPECT_EQ(check.program.WaitForExit(), 0);
  // F1 adds 0 59; the final 0 is the first half of F10's pair, which ends the probe.
  EXPECT_NE(check.program.Output().find("Last keys: 0 72 0 72 0 59 26 28 19 0 45 0 115 130 8 13 27 0 59 0 \r\n"),
            std::string::npos);
}

TEST(TerminalEndToEnd, TerminalModesAreTheSysopsAgainOnEveryWayOut) {
  struct {
    const char* way;
    std::string keys;
    int signal;
    int exitCode;
  } kWays[] = {
      {"F10", "\x1b[21~", 0, 0},
      {"Ctrl-C", "\x03", 0, 255},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
  };
  for (const auto& w : kWays) {
    SCOPED_TRACE(w.way);
    // A new terminal's modes, as the program found them.
    test::TerminalPair fresh;
    termios before{};
    ASSERT_EQ(tcgetattr(fresh.terminal, &before), 0);
    ProbeOnPty check;
    ASSERT_TRUE(check.Shows(23, " Keys:"));
    termios running = check.program.Modes();
    // No echo or line editing, so keys arrive singly; ISIG stays on for Ctrl-C, and IXON is off so
    // that Ctrl-S arrives as a key.
    EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    EXPECT_EQ(running.c_iflag & IXON, 0u);

    if (!w.keys.empty()) check.program.Write(w.keys);
    if (w.signal != 0) check.program.Signal(w.signal);
    ASSERT_EQ(check.program.WaitForExit(), w.exitCode);
    termios after = check.program.Modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
    EXPECT_EQ(after.c_cc[VQUIT], before.c_cc[VQUIT]);
    check.CatchUp();
    EXPECT_FALSE(check.screen.AlternateScreen());
    EXPECT_TRUE(check.screen.CursorVisible());
  }
}

TEST(TerminalEndToEnd, ATooSmallTerminalShowsAMessageAndTheScreenComesBack) {
  ProbeOnPty check;
  ASSERT_TRUE(check.Shows(23, " Keys:"));
  check.Resize(60, 20);
  // Centred in 60 columns: 35 characters leave 25, of which 12 go on the left.
  EXPECT_TRUE(check.Shows(10, "            Tandem needs a terminal of 80 x 25."));
  EXPECT_EQ(check.screen.Row(11), "                 This terminal is 60 x 20.                  ");
  check.Resize(80, 25);
  EXPECT_TRUE(check.Shows(23, " Keys:"));
  EXPECT_EQ(check.screen.Row(1).substr(0, 24), " Tandem terminal check: ");
  check.program.Write("\x1b[21~");
  EXPECT_EQ(check.program.WaitForExit(), 0);
}

}  // namespace
}  // namespace tandem
