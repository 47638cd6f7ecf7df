#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminfo_linux.h"
#include "support/vterm_screen.h"

namespace tandem::platform {
namespace {

using test::VtermScreen;

TerminalCaps CapsOf(const std::string& term, bool utf8) {
  std::optional<TerminalCaps> caps = CapsForTerminal(term, utf8);
  EXPECT_TRUE(caps.has_value()) << term;
  return caps.value_or(TerminalCaps::Ansi(utf8));
}

// Every code page 437 byte, every attribute (16 foregrounds, 8 backgrounds,
// blink) and many pairs of both.
ScreenFrame EveryCharacterAndAttribute() {
  ScreenFrame frame;
  for (int i = 0; i < 2000; ++i) {
    frame.cells[i] = Cell{static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>((i * 3 + i / 256) & 0xFF)};
  }
  return frame;
}

// What a sysop's terminal shows for a cell: 00h is drawn blank.
Cell Shown(Cell cell) { return Cell{cell.character == 0 ? std::uint8_t{' '} : cell.character, cell.attribute}; }

TEST(TerminalRenderer, EveryCharacterAndAttributeShowsOnTheTerminal) {
  struct {
    const char* term;
    bool blinks;
  } kCases[] = {{"xterm-256color", true}, {"xterm", true}, {"linux", true}, {"vt100", true}};
  ScreenFrame frame = EveryCharacterAndAttribute();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.term);
    TerminalCaps caps = CapsOf(c.term, true);
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, caps));
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        Cell want = Shown(frame.At(column, row));
        // A terminal without colours shows only brightness and blink.
        if (caps.foreground[1].empty()) want.attribute &= 0x88;
        if (caps.foreground[1].empty()) want.attribute |= 0x07;
        ASSERT_EQ(terminal.At(column, row), want) << "cell " << column << "," << row;
      }
    }
  }
}

TEST(TerminalRenderer, WithoutUtf8CellsAreLineDrawingOrNearestAscii) {
  // Only ASCII goes out; every attribute shows, and printable ASCII is
  // itself (the other bytes' glyphs: TheCodePageShowsAsItsGlyphs).
  TerminalCaps caps = CapsOf("xterm-256color", false);
  ScreenFrame frame = EveryCharacterAndAttribute();
  std::string out = Render(std::nullopt, frame, caps);
  for (char byte : out) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "only ASCII goes out";
  VtermScreen terminal;
  terminal.Feed(out);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = frame.At(column, row);
      if (cell.character >= 0x20 && cell.character < 0x7F) {
        ASSERT_EQ(terminal.Glyph(column, row), char32_t{cell.character}) << "cell " << column << "," << row;
      }
      ASSERT_EQ(terminal.At(column, row).attribute, cell.attribute) << "cell " << column << "," << row;
    }
  }
}

TEST(TerminalRenderer, BoxesShowAsBoxes) {
  // The frame of a box, double and single, with a few letters the page has.
  const std::string kRows[] = {"\xC9\xCD\xCD\xBB \xDA\xC4\xBF", "\xBA\x82\x01\xBA \xB3\xB0\xB3",
                               "\xC8\xCD\xCD\xBC \xC0\xC4\xD9"};
  struct {
    bool utf8;
    const char* shown[3];
  } kCases[] = {
      {true, {"╔══╗ ┌─┐", "║é☺║ │░│", "╚══╝ └─┘"}},
      {false, {"┌──┐ ┌─┐", "│eo│ │▒│", "└──┘ └─┘"}},
  };
  for (const auto& c : kCases) {
    ScreenFrame frame;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 8; ++column)
        frame.At(column + 1, row + 1).character = static_cast<std::uint8_t>(kRows[row][column]);
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, CapsOf("xterm-256color", c.utf8)));
    for (int row = 0; row < 3; ++row) {
      std::string shown;
      for (int column = 1; column <= 8; ++column) AppendUtf8(shown, terminal.Glyph(column, row + 1));
      EXPECT_EQ(shown, c.shown[row]) << "utf8 " << c.utf8 << " row " << row + 1;
    }
  }
}

// Without colour (NO_COLOR) the screens keep what their colours say: the
// light panels and the selected field in reverse, bright text bold.
TEST(TerminalRenderer, WithoutColourAttributesShowAsReverseBoldAndBlink) {
  using Pen = VtermScreen::Pen;
  struct {
    std::uint8_t attribute;
    Pen shown;  // coloured, reverse, bold, blink
  } const kCases[] = {
      {0x07, {false, false, false, false}},  // plain text
      {0x0F, {false, false, true, false}},   // the output window's text
      {0x08, {false, false, false, false}},  // a shadow, dark grey: not bold
      {0x1E, {false, false, true, false}},   // a tag, a value field (yellow on blue)
      {0x1F, {false, false, true, false}},   // the frame (white on blue)
      {0x2E, {false, true, true, false}},    // the selected field (yellow on green)
      {0x71, {false, true, false, false}},   // the panels (blue on light grey)
      {0x74, {false, true, false, false}},   // red on light grey
      {0x78, {false, true, false, false}},   // dark grey on light grey
      {0x7F, {false, true, true, false}},    // white on light grey
      {0x3F, {false, true, true, false}},    // cyan and brown backgrounds are light
      {0x6E, {false, true, true, false}},
      {0x4F, {false, false, true, false}},   // red and magenta ones dark
      {0x5A, {false, false, true, false}},
      {0x9E, {false, false, true, true}},    // blinking
  };
  for (const char* term : {"xterm-256color", "linux", "no-such-terminal"}) {
    TerminalCaps caps = CapsOf(term, true);
    caps.colour = false;
    ScreenFrame before;
    ScreenFrame frame;
    for (std::size_t i = 0; i < std::size(kCases); ++i) frame.At(2 * i + 1, 1) = Cell{'X', kCases[i].attribute};
    // Drawn on a fresh terminal, and over a screen of every attribute.
    for (const std::optional<ScreenFrame>& shown : {std::optional<ScreenFrame>(), std::optional(EveryCharacterAndAttribute())}) {
      VtermScreen terminal;
      if (shown) terminal.Feed(Render(std::nullopt, *shown, caps));
      std::string out = Render(shown, frame, caps);
      terminal.Feed(out);
      for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(terminal.PenAt(2 * i + 1, 1), kCases[i].shown) << term << " attribute " << int{kCases[i].attribute};
      for (int column = 1; column <= 80; ++column) ASSERT_FALSE(terminal.PenAt(column, 25).coloured) << term;
    }
  }
}

TEST(TerminalRenderer, BlinkOnlyWhereTheTerminalHasIt) {
  ScreenFrame frame;
  frame.At(1, 1) = Cell{'A', 0x9E};
  TerminalCaps caps = CapsOf("xterm-256color", true);
  struct {
    bool terminalBlinks;
    std::uint8_t shown;
  } kCases[] = {{true, 0x9E}, {false, 0x1E}};
  for (const auto& c : kCases) {
    if (!c.terminalBlinks) caps.blink.clear();
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, caps));
    EXPECT_EQ(terminal.At(1, 1), (Cell{'A', c.shown}));
  }
}

TEST(TerminalRenderer, ChangedCellsAloneAreRedrawn) {
  TerminalCaps caps = CapsOf("xterm-256color", true);
  ScreenFrame before = EveryCharacterAndAttribute();
  ScreenFrame after = before;
  after.At(1, 1) = Cell{'x', 0x1E};
  after.At(2, 1) = Cell{'y', 0x1E};
  after.At(40, 12) = Cell{0xDB, 0x4F};
  after.At(80, 25) = Cell{'z', 0x8A};

  VtermScreen terminal;
  terminal.Feed(Render(std::nullopt, before, caps));
  std::string diff = Render(before, after, caps);
  EXPECT_LT(diff.size(), 100u);
  terminal.Feed(diff);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(terminal.At(column, row), Shown(after.At(column, row))) << column << "," << row;

  // On a blank terminal the same bytes draw those four cells and nothing else.
  VtermScreen blank;
  blank.Feed(diff);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool changed = !(before.At(column, row) == after.At(column, row));
      Cell want = changed ? after.At(column, row) : Cell{' ', 0x07};
      ASSERT_EQ(blank.At(column, row), want) << column << "," << row;
    }
  }
  EXPECT_EQ(Render(after, after, caps), "");
}

TEST(TerminalRenderer, TheCursorStandsAtTheScreensCursorAsAnUnderline) {
  struct {
    int left, top, x, y;
    std::uint8_t start, end;
    int column, row;
    bool visible;
  } kCases[] = {
      {1, 1, 1, 1, 6, 7, 1, 1, true},
      {3, 4, 5, 2, 6, 7, 7, 5, true},       // window-relative to screen coordinates
      {73, 4, 1, 15, 6, 7, 73, 18, true},
      {1, 1, 80, 25, 6, 7, 80, 25, true},
      {3, 4, 5, 2, 20, 0, 0, 0, false},     // start line 20 hides it
  };
  TerminalCaps caps = CapsOf("xterm-256color", true);
  for (const auto& c : kCases) {
    TextScreen screen;
    screen.SetWindow(c.left, c.top, c.left == 73 ? 77 : 80, c.top == 4 ? 18 : 25);
    screen.GotoXY(c.x, c.y);
    screen.SetCursorShape(c.start, c.end);
    ScreenFrame frame = ScreenFrame::Of(screen);
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, caps));
    EXPECT_EQ(terminal.CursorVisible(), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(terminal.CursorColumn(), c.column);
    EXPECT_EQ(terminal.CursorRow(), c.row);
    EXPECT_TRUE(terminal.CursorUnderline());

    // Moving the cursor alone moves it on the terminal too.
    ScreenFrame moved = frame;
    moved.cursorColumn = 10;
    moved.cursorRow = 3;
    terminal.Feed(Render(frame, moved, caps));
    EXPECT_EQ(terminal.CursorColumn(), 10);
    EXPECT_EQ(terminal.CursorRow(), 3);
  }
}

TEST(TerminalRenderer, TooSmallTerminalShowsOneMessage) {
  TerminalCaps caps = CapsOf("xterm-256color", true);
  VtermScreen terminal(60, 20);
  terminal.Feed(Render(std::nullopt, EveryCharacterAndAttribute(), caps));
  terminal.Feed(RenderTooSmall(60, 20, caps));
  for (int row = 1; row <= 20; ++row) {
    std::string want(60, ' ');
    if (row == 10) want = "            Tandem needs a terminal of 80 x 25.             ";
    if (row == 11) want = "                 This terminal is 60 x 20.                  ";
    EXPECT_EQ(terminal.Row(row), want) << "row " << row;
  }
  EXPECT_FALSE(terminal.CursorVisible());
}

// The rows a terminal of that size shows for the size message.
std::vector<std::string> TooSmallRows(int columns, int rows, const TerminalCaps& caps) {
  VtermScreen terminal(columns, rows);
  terminal.Feed(EnterFullScreenBytes(caps));
  terminal.Feed(Render(std::nullopt, EveryCharacterAndAttribute(), caps));
  terminal.Feed(RenderTooSmall(columns, rows, caps));
  std::vector<std::string> shown;
  for (int row = 1; row <= rows; ++row) shown.push_back(terminal.Row(row));
  return shown;
}

TEST(TerminalRenderer, TheSizeMessageFitsEveryTerminalDownToOneByOne) {
  struct {
    int columns, rows;
    std::vector<std::string> shown;
  } const kCases[] = {
      {35, 3, {"Tandem needs a terminal of 80 x 25.", "     This terminal is 35 x 3.      ", "                                   "}},
      {30, 10, {"", "", "", "", "    Tandem needs 80 x 25.     ", "  This terminal is 30 x 10.   ", "", "", "", ""}},
      {20, 2, {"   Needs 80 x 25.   ", "  This is 20 x 2.   "}},
      {14, 2, {"Needs 80 x 25.", " Now 14 x 2.  "}},
      {10, 2, {"  80x25   ", "   10x2   "}},
      {21, 1, {"Tandem needs 80 x 25."}},
      {4, 4, {"    ", "80x2", "4x4 ", "    "}},
      {3, 1, {"80x"}},
      {1, 1, {"8"}},
  };
  TerminalCaps caps = CapsOf("xterm-256color", true);
  for (const auto& c : kCases) {
    std::vector<std::string> want = c.shown;
    for (std::string& row : want)
      if (row.empty()) row = std::string(static_cast<std::size_t>(c.columns), ' ');
    EXPECT_EQ(TooSmallRows(c.columns, c.rows, caps), want) << c.columns << " x " << c.rows;
  }

  // Every size: each row holds one whole line of the message or nothing, so
  // no line wrapped into or overwrote another.
  const std::set<std::string> kLines = {"Tandem needs a terminal of 80 x 25.", "Tandem needs 80 x 25.", "Needs 80 x 25.",
                                        "80x25"};
  for (int columns = 1; columns <= 80; ++columns)
    for (int rows = 1; rows <= 25; ++rows) {
      if (columns == 80 && rows == 25) continue;
      std::vector<std::string> shown = TooSmallRows(columns, rows, caps);
      int top = std::max(0, rows / 2 - 1);
      for (int row = 0; row < rows; ++row) {
        std::string text = shown[row];
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        if (row == top) {
          ASSERT_TRUE(kLines.count(text) == 1 || std::string("80x25").starts_with(text)) << columns << " x " << rows;
        } else if (row == top + 1) {
          const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
          const std::set<std::string> kSizes = {"This terminal is " + size + ".", "This is " + size + ".", "Now " + size + "."};
          ASSERT_TRUE(kSizes.count(text) == 1 || (std::to_string(columns) + "x" + std::to_string(rows)).starts_with(text))
              << columns << " x " << rows << ": " << text;
        } else {
          ASSERT_EQ(text, "") << columns << " x " << rows << " row " << row + 1;
        }
      }
    }
}

// Splits terminal output into its control sequences; text is left out. A
// control character other than ESC, or a C1 control, is returned alone.
std::vector<std::string> ControlSequences(std::string_view out) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < out.size();) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1B) {
      std::size_t end = i + 1;
      if (end < out.size() && out[end] == '[') {
        ++end;
        while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
               static_cast<unsigned char>(out[end]) < 0x40)
          ++end;
      } else if (end < out.size() && (out[end] == '(' || out[end] == ')')) {
        ++end;
      }
      found.emplace_back(out.substr(i, end + 1 - i));
      i = end + 1;
    } else if (byte < 0x20 || byte == 0x7F) {
      found.emplace_back(1, out[i]);
      ++i;
    } else if (byte == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0) {
      found.emplace_back(out.substr(i, 2));  // a C1 control in UTF-8
      i += 2;
    } else {
      ++i;
    }
  }
  return found;
}

// Every control sequence the caps can make the renderer write.
std::set<std::string> OurSequences(const TerminalCaps& caps) {
  std::set<std::string> ours;
  auto add = [&](const std::string& bytes) {
    for (const std::string& s : ControlSequences(bytes)) ours.insert(s);
  };
  for (const std::string* s : {&caps.clear, &caps.sgr0, &caps.bold, &caps.blink, &caps.reverse, &caps.cursorHidden,
                               &caps.cursorNormal, &caps.underlineCursor, &caps.lineDrawingOn,
                               &caps.lineDrawingOff})
    add(*s);
  for (const std::string& s : caps.foreground) add(s);
  for (const std::string& s : caps.background) add(s);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) add(caps.moveTo(row, column));
  return ours;
}

TEST(TerminalRenderer, BytesInCellsNeverReachTheTerminalAsControls) {
  // A remote line's OSC (title), DCS (status request), CSI (clear screen),
  // bell and 8-bit introducers, as the ANSI emulator would leave them in
  // cells when it draws them as glyphs.
  const std::string kHostile[] = {
      "\x1b]0;owned\x07", "\x1b]52;c;Zm9v\x1b\\", "\x1bP$q\"p\x1b\\", "\x1b[2J\x1b[6n", "\x07\x07\x07",
      "\x9b" "2J", "\x90" "1$r\x9c", "\x9d" "0;x\x9c", "\x0e\x0f\x7f\x18\x1a\x05"};
  for (bool utf8 : {true, false}) {
    TerminalCaps caps = CapsOf("xterm-256color", utf8);
    std::set<std::string> ours = OurSequences(caps);
    ScreenFrame frame;
    int i = 0;
    for (const std::string& text : kHostile)
      for (char byte : text) frame.cells[i++] = Cell{static_cast<std::uint8_t>(byte), 0x07};
    ScreenFrame changed = frame;
    for (Cell& cell : changed.cells) cell.attribute = 0x1F;

    for (const std::string& out : {Render(std::nullopt, frame, caps), Render(frame, changed, caps)}) {
      for (const std::string& sequence : ControlSequences(out))
        EXPECT_TRUE(ours.count(sequence) == 1) << "utf8 " << utf8 << ": not ours: " << ::testing::PrintToString(sequence);
    }
    // And the terminal shows each byte as its glyph.
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, caps));
    if (utf8) {
      EXPECT_EQ(terminal.At(1, 1).character, 0x1B);
      EXPECT_EQ(terminal.Glyph(2, 1), U']');
    }
  }
}

// What a terminal shows for the bytes of code page 437 that are not ASCII,
// 16 to a row from `first` (01h to 1Fh, 7Fh, 80h to FFh): the page's own
// glyphs on a UTF-8 terminal; on an ASCII one (xterm's line-drawing set)
// the line-drawing glyph or the nearest ASCII.
TEST(TerminalRenderer, TheCodePageShowsAsItsGlyphs) {
  struct {
    int first;
    const char* utf8;
    const char* ascii;
  } kRows[] = {
      {0x01, "☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "oo*◆**·*oomf##*"},
      {0x10, "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", "><|!PS_|^v><L-^v"},
      {0x7F, "⌂", "^"},
      {0x80, "ÇüéâäàåçêëèïîìÄÅ", "CueaaaaceeeiiiAA"},
      {0x90, "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "EaAooouuyOUc£YPf"},
      {0xA0, "áíóúñÑªº¿⌐¬½¼¡«»", "aiounNao?--%%!<>"},
      {0xB0, "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "▒▒▒│┤┤┤┐┐┤│┐┘┘┘┐"},
      {0xC0, "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "└┴┬├─┼├├└┌┴┬├─┼┴"},
      {0xD0, "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "┴┬┬└└┌┌┼┼┘┌#####"},
      {0xE0, "αßΓπΣσµτΦΘΩδ∞φε∩", "aBGπSsutFOOd8fen"},
      {0xF0, "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ", "=±⩾⩽()/~°··vn2# "},
  };
  for (bool utf8 : {true, false}) {
    ScreenFrame frame;
    for (std::size_t row = 0; row < std::size(kRows); ++row)
      for (int column = 0; column < 16 && kRows[row].first + column < 0x100; ++column)
        frame.At(column + 1, static_cast<int>(row) + 1).character = static_cast<std::uint8_t>(kRows[row].first + column);
    VtermScreen terminal;
    terminal.Feed(Render(std::nullopt, frame, CapsOf("xterm-256color", utf8)));
    for (std::size_t row = 0; row < std::size(kRows); ++row) {
      std::string shown;
      const int count = kRows[row].first == 0x01 ? 15 : kRows[row].first == 0x7F ? 1 : 16;
      for (int column = 1; column <= count; ++column) AppendUtf8(shown, terminal.Glyph(column, static_cast<int>(row) + 1));
      EXPECT_EQ(shown, utf8 ? kRows[row].utf8 : kRows[row].ascii)
          << (utf8 ? "UTF-8" : "ASCII") << " terminal, from " << std::hex << kRows[row].first << "h";
    }
  }
}

TEST(TerminalRenderer, ALineDrawingByteThatIsNotPrintableIsNotSent) {
  // A terminal description whose line-drawing table gives a control byte
  // for the horizontal line (C4h): the cell is drawn as its ASCII '-'.
  for (char control : {'\x07', '\x0E', '\x7F', '\x9B'}) {
    TerminalCaps caps = CapsOf("xterm-256color", false);
    caps.lineDrawing['q'] = control;
    ScreenFrame frame;
    frame.At(1, 1).character = 0xC4;
    const std::string out = Render(std::nullopt, frame, caps);
    EXPECT_EQ(out.find(control), std::string::npos) << static_cast<int>(static_cast<unsigned char>(control));
    VtermScreen terminal;
    terminal.Feed(out);
    EXPECT_EQ(terminal.Glyph(1, 1), U'-') << static_cast<int>(static_cast<unsigned char>(control));
  }
}

TEST(TerminalRenderer, LocaleDecidesUtf8) {
  struct {
    const char *all, *ctype, *lang;
    bool utf8;
  } kCases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true}, {nullptr, nullptr, "C.utf8", true},
      {nullptr, "de_DE.UTF-8@euro", "C", true}, {"C", nullptr, "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},           {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false}, {nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(LocaleIsUtf8(c.all, c.ctype, c.lang), c.utf8) << (c.lang ? c.lang : "-");
}

}  // namespace
}  // namespace tandem::platform
