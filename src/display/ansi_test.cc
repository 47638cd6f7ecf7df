/*
 * Feeds escape sequences and plain bytes to a terminal emulator and checks what they do to the
 * text screen: its attribute, its cursor and its cells. The screen is the shared one that Screen()
 * returns, not part of the emulator, so both are replaced before each test and again between the
 * cases of a table. Bytes go in through WriteChar by way of Feed; one test replays the same texts
 * through Write and compares the two screens. Cursor positions count from the corner of the
 * current window, while the compared cells are named by screen coordinates.
 */
#include "display/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/terminal/text_screen.h"
#include "support/screen_rows.h"

namespace tandem {
namespace {

using namespace std::string_literals;
using platform::Screen;
using Rows = std::vector<std::string>;

// Screen() outlives a test, so it is reset on both sides of one; the emulator is a member and goes
// away with the fixture.
class Ansi : public ::testing::Test {
 protected:
  // The table loops also call this by hand, so it has to undo whatever the last case left: window,
  // attribute, cursor and cells on the screen, an open sequence or a saved cursor in the emulator.
  void SetUp() override {
    Screen() = platform::TextScreen();
    emulator = AnsiEmulator();
  }
  void TearDown() override { Screen() = platform::TextScreen(); }

  // The cast matters where char is signed: a byte such as 0xFE has to arrive as 254, not as a
  // negative number.
  void Feed(std::string_view bytes) {
    for (char c : bytes) emulator.WriteChar(static_cast<std::uint8_t>(c));
  }
  AnsiEmulator emulator;
};

// Edges are 1-based screen coordinates and belong to the area, so a width is right - left + 1: 71
// - 3 + 1 = 69 columns for the text area.
struct Area {
  int left, top, right, bottom;
};
constexpr Area kFull{1, 1, 80, 25};
constexpr Area kTextArea{3, 4, 71, 18};  // the output window's 69 x 15

const std::string kMany9 = "99999999999999999999999999999999";  // more digits than 64 bits hold

// An empty parameter reads as 0 and a value above 32767 as 32767. Exactly one separator goes with
// the number: ";;" gives 0 and leaves ";", so the next call sees another empty parameter. Digits
// past the limit are still consumed, or they would turn up as a parameter of their own.
TEST_F(Ansi, NextAnsiParamTakesTheNumberAndItsSeparator) {
  struct Case {
    std::string params;
    std::int16_t value;
    std::string rest;
  } cases[] = {
      {"12;5", 12, "5"},          {";5", 0, "5"},       {"", 0, ""},         {"7", 7, ""},
      {"007;", 7, ""},            {";;", 0, ";"},       {"32767", 32767, ""}, {"32768", 32767, ""},
      {kMany9 + ";3", 32767, "3"}, {"1;" + kMany9, 1, kMany9},
  };
  for (const Case& c : cases) {
    // The call shortens its argument, so it works on a copy and c.params stays whole for the
    // failure message.
    Text params(c.params);
    EXPECT_EQ(NextAnsiParam(params), c.value) << c.params;
    EXPECT_EQ(params, c.rest) << c.params;
  }
}

// The attribute byte holds the foreground in bits 0-2, brightness in bit 3, the background in bits
// 4-6 and blink in bit 7. Inverse swaps the two colours and loses the brightness: 0x1E (background
// 1, foreground 6, bright) becomes 0x61. Parameters act from left to right, and unknown ones are
// passed over without stopping the rest: 0x0F goes to 0x0C with 31, ignores the long number, and
// ends at 0x1C with 44.
TEST_F(Ansi, ColoursAndAttributes) {
  struct Case {
    std::uint8_t start;
    std::string input;
    std::uint8_t expected;
  } cases[] = {
      {0x0F, "\x1b[1;31m", 0x0C},
      {0x1E, "\x1b[7m", 0x61},
      {0x9E, "\x1b[7m", 0xE1},  // blink stays
      {0x1E, "\x1b[m", 0x07},
      {0x9F, "\x1b[0m", 0x07},
      {0x0F, "\x1b[43m", 0x6F},
      {0x0F, "\x1b[47m", 0x7F},
      {0x0F, "\x1b[5;37;44m", 0x9F},
      {0x07, "\x1b[5;37;44m", 0x97},
      {0x0F, "\x1b[;31m", 0x04},   // the empty parameter resets first
      {0x07, "\x1b[1;m", 0x0F},    // a trailing ';' adds no reset
      {0x07, "\x1b[32;1m", 0x0A},
      {0x07, "\x1b[30;47m", 0x70},
      {0x0F, "\x1b[2;3;4;8;29;38;39;48;49;99;255m", 0x0F},
      {0x0F, "\x1b[" + kMany9 + "m", 0x0F},
      {0x0F, "\x1b[" + kMany9 + ";31m", 0x0C},
      {0x0F, "\x1b[31;" + kMany9 + ";44m", 0x1C},
  };
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp, which replaces the screen and its attribute with it.
    Screen().SetTextAttr(c.start);
    Feed(c.input);
    EXPECT_EQ(Screen().TextAttr(), c.expected) << int(c.start) << " " << c.input.substr(1);
  }
}

TEST_F(Ansi, AnsiColourNumbersMapToPcColours) {
  // ANSI counts red as 1 and blue as 4, the PC the other way round, so 1 and 4 change places and
  // so do 3 and 6; the rest map to themselves.
  const std::uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int ansi = 0; ansi < 8; ++ansi) {
    Screen().SetTextAttr(0x98);  // blink, blue background, dark grey
    Feed("\x1b[3" + std::to_string(ansi) + "m");
    EXPECT_EQ(Screen().TextAttr(), 0x98 | pcColour[ansi]) << ansi;
    // The background starts as blue, so the old colour must be cleared and not merely added to: 41
    // has to give 0x8F | 0x40 = 0xCF, with blink and foreground kept.
    Screen().SetTextAttr(0x9F);
    Feed("\x1b[4" + std::to_string(ansi) + "m");
    EXPECT_EQ(Screen().TextAttr(), 0x8F | (pcColour[ansi] << 4)) << ansi;
  }
}

// The letters stand for the attribute bytes in the list. The '!' follows the reset and so has
// 0x07, the same as the untouched fifth cell; hence two dots.
TEST_F(Ansi, TextIsDrawnInTheColourTheSequenceSet) {
  Screen().SetTextAttr(0x0F);
  Feed("a\x1b[1;31mHi\x1b[0m!");
  EXPECT_EQ(screen_test::Characters(Screen(), {1, 1, 5, 1}), Rows{"aHi! "});
  EXPECT_EQ(screen_test::Attributes(Screen(), {1, 1, 5, 1}, {{'W', 0x0F}, {'r', 0x0C}, {'.', 0x07}}),
            Rows{"Wrr.."});
}

// A target outside the full screen is pulled back to its edge, but one that is on the screen's
// scale and outside a smaller window leaves the cursor where it was: "[100C" from column 10 ends
// at 80 in the full screen and stays at 10 in the text area. Moves to the left stop at column 1 in
// both.
TEST_F(Ansi, CursorSequencesStayInsideTheWindow) {
  struct Case {
    Area window;
    int x, y;
    std::string input;
    int expectedX, expectedY;
  } cases[] = {
      {kFull, 10, 10, "\x1b[3;5H", 5, 3},
      {kFull, 10, 10, "\x1b[3;5f", 5, 3},
      {kFull, 10, 10, "\x1b[H", 1, 1},
      {kFull, 10, 10, "\x1b[;7H", 7, 1},
      {kFull, 10, 10, "\x1b[0;0H", 1, 1},
      {kFull, 10, 10, "\x1b[30;90H", 80, 25},
      {kFull, 10, 10, "\x1b[3;5;9H\x1b[C", 6, 3},  // parameters beyond those listed are discarded
      {kTextArea, 10, 10, "\x1b[3;5H", 5, 3},
      {kTextArea, 10, 10, "\x1b[20;10H", 10, 10},
      {kTextArea, 10, 10, "\x1b[15;69H", 69, 15},
      {kFull, 10, 10, "\x1b[100C", 80, 10},
      {kTextArea, 10, 10, "\x1b[100C", 10, 10},
      {kTextArea, 10, 10, "\x1b[59C", 69, 10},
      {kTextArea, 10, 10, "\x1b[10B", 10, 10},
      {kTextArea, 10, 10, "\x1b[5B", 10, 15},
      {kFull, 10, 10, "\x1b[100B", 10, 25},
      {kFull, 3, 10, "\x1b[5D", 1, 10},
      {kFull, 10, 1, "\x1b[A", 10, 1},
      {kFull, 10, 10, "\x1b[2A", 10, 8},
      {kFull, 10, 10, "\x1b[0C", 11, 10},
      {kFull, 10, 10, "\x1b[B\x1b[D", 9, 11},
      // Parameters above 32767 saturate; the other parameters stay as given.
      {kFull, 10, 10, "\x1b[" + kMany9 + "B", 10, 25},
      {kTextArea, 10, 10, "\x1b[" + kMany9 + "B", 10, 10},
      {kFull, 10, 10, "\x1b[" + kMany9 + "A", 10, 1},
      {kTextArea, 10, 10, "\x1b[" + kMany9 + "D", 1, 10},
      {kTextArea, 10, 10, "\x1b[" + kMany9 + "C", 10, 10},
      {kFull, 10, 10, "\x1b[40000;40000H", 80, 25},
      {kTextArea, 10, 10, "\x1b[40000;40000H", 10, 10},
      {kFull, 10, 10, "\x1b[2;" + kMany9 + "H", 80, 2},
      {kTextArea, 10, 10, "\x1b[2;" + kMany9 + "H", 10, 10},
      {kFull, 10, 10, "\x1b[" + kMany9 + ";3H", 3, 25},
      // Saving and restoring the cursor.
      {kFull, 10, 10, "\x1b[u", 10, 10},
      {kFull, 10, 10, "\x1b[5;6H\x1b[s\x1b[1;1H\x1b[u", 6, 5},
      {kFull, 10, 10, "\x1b[s\x1b[24;79H\x1b[u", 10, 10},
      // Tabs go to columns 8, 16, ... of the window, never past its width.
      {kTextArea, 1, 3, "\t", 8, 3},
      {kTextArea, 8, 3, "\t", 16, 3},
      {kTextArea, 7, 3, "\t", 8, 3},
      {kTextArea, 63, 3, "\t", 64, 3},
      {kTextArea, 64, 3, "\t", 64, 3},
      {kFull, 79, 3, "\t", 80, 3},
      {kFull, 80, 3, "\t", 80, 3},
      // A BEL changes nothing.
      {kFull, 10, 10, "\x07", 10, 10},
  };
  for (const Case& c : cases) {
    SetUp();
    // The window comes before GotoXY, because the position counts from the window's corner.
    Screen().SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
    Screen().GotoXY(c.x, c.y);
    // Taken after the setup and before the input, so that a sequence which should only move the
    // cursor is caught if it changes a cell.
    platform::ScreenImage before = Screen().Save();
    Feed(c.input);
    // The comparison yields 1 or 0, so a leading ESC is cut from the name while a tab or BEL,
    // which has none, is kept.
    std::string name = c.input.substr(c.input[0] == 27) + " from " + std::to_string(c.x) + "," + std::to_string(c.y) +
                       (c.window.right == 71 ? " in the text area" : "");
    EXPECT_EQ(Screen().WhereX(), c.expectedX) << name;
    EXPECT_EQ(Screen().WhereY(), c.expectedY) << name;
    EXPECT_EQ(Screen().Save(), before) << name << ": nothing drawn";
  }
}

// A byte that cannot continue a sequence ends it and is itself swallowed; what follows is plain
// text again. In "[?7h" the '?' does this, which leaves "7h" on the screen. Some literals are
// split because a hex escape takes in every hex digit after it: "\x07b" would be one character.
TEST_F(Ansi, DroppedAndAbandonedSequences) {
  struct Case {
    std::string input;
    std::string shown;  // row 1 from column 1
  } cases[] = {
      {"\x1b" "7", ""},
      {"\x1b[?7h", "7h"},
      {"\x1b[?25h", "25h"},
      {"\x1b\x1b[1m", "[1m"},  // the second ESC is dropped
      {"a\x07" "b", "ab"},
      {"a\x1b[2Fb\x1b[Mc\x1b[1Sd\x1b[Ue\x1b[hf", "abcdef"},
      {"ab\x1b[3\rc", "abc"},                       // the carriage return ends the sequence, swallowed
      {"a\x1b[12;", "a"},                           // an open sequence shows nothing yet
      {"x\x1bq[1m", "x[1m"},
      {"\x1b[\x1b[2Cz", "[2Cz"},                    // ESC inside a sequence ends it
      {"\x01\x02\x1a\x1c\x7f\x80\xfe", "\x01\x02\x1a\x1c\x7f\x80\xfe"},  // other bytes are glyphs
  };
  for (const Case& c : cases) {
    SetUp();
    Feed(c.input);
    // The whole 20-cell stretch is compared, so stray characters further right fail too; shown
    // must not be longer than 20, or the subtraction wraps.
    std::string expected = c.shown + std::string(20 - c.shown.size(), ' ');
    EXPECT_EQ(screen_test::Characters(Screen(), {1, 1, 20, 1}), Rows{expected}) << c.input.substr(1);
    // One past the last shown character: a dropped byte must not move the cursor either.
    EXPECT_EQ(Screen().WhereX(), static_cast<int>(c.shown.size()) + 1) << c.input.substr(1);
  }
}

// The break falls inside the number: "3" and "1" have to join to 31, which with the 1 before it
// turns 0x0F into 0x0C.
TEST_F(Ansi, AnOpenSequenceContinuesWithTheNextCharacters) {
  Screen().SetTextAttr(0x0F);
  Feed("a\x1b[1;3");
  Feed("1mb");
  EXPECT_EQ(Screen().At(2, 1), (platform::Cell{'b', 0x0C}));
}

// A text written at once draws what its characters written one by one draw,
// a sequence left open by one text going on in the next.
TEST_F(Ansi, AWholeTextDrawsAsItsCharactersOneByOne) {
  // Each inner list is fed to one emulator without a reset, so sequences may run across its texts.
  // The long case wraps in the 69-column window: 150 characters end 12 into the third row, the
  // cursor goes back 3, and 70 more run on into the fourth.
  const std::vector<std::vector<std::string>> cases = {
      {"plain text, nothing else"},
      {"\x1b[1;31mred\x1b[0m and \x1b[44mblue\x1b[K tail"},
      {"tab\there\rback\nnext\x07" "bell", "\x0c after the page"},
      {"open \x1b[1;3", "2m green", " \x1b[2;5Hmoved\x1b[s\x1b[1Aup\x1b[u"},
      {"\x1bX dropped \x1b[99z dropped", "\x1b", "[1mbold"},
      {std::string(150, 'w') + "\x1b[3D" + std::string(70, 'x')},
  };
  for (const std::vector<std::string>& texts : cases) {
    Screen() = platform::TextScreen();
    emulator = AnsiEmulator();
    Screen().SetWindow(kTextArea.left, kTextArea.top, kTextArea.right, kTextArea.bottom);
    for (const std::string& text : texts) Feed(text);
    // A copy, since Screen() is reset for the second run just below.
    const platform::TextScreen oneByOne = Screen();

    Screen() = platform::TextScreen();
    emulator = AnsiEmulator();
    Screen().SetWindow(kTextArea.left, kTextArea.top, kTextArea.right, kTextArea.bottom);
    for (const std::string& text : texts) emulator.Write(Text(text));

    // ASSERT ends the test at the first cell that differs, so one shifted character does not
    // report up to 2000 failures.
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(Screen().At(column, row), oneByOne.At(column, row)) << texts[0] << " at " << column << "," << row;
    // Equal cells do not prove equal state: the cursor and the attribute decide where and how the
    // next text is drawn.
    EXPECT_EQ(Screen().WhereX(), oneByOne.WhereX()) << texts[0];
    EXPECT_EQ(Screen().WhereY(), oneByOne.WhereY()) << texts[0];
    EXPECT_EQ(Screen().TextAttr(), oneByOne.TextAttr()) << texts[0];
  }
}

TEST_F(Ansi, ParameterCharactersBeyondTheCapacityAreDropped) {
  // 253 zeros and ';' fill 254 places, '5' the last; the '7' after it is dropped.
  Feed("\x1b[" + std::string(253, '0') + ";57H");
  // Had the '7' been kept, the column would be 57. The row of zeros counts as row 1.
  EXPECT_EQ(Screen().WhereX(), 5);
  EXPECT_EQ(Screen().WhereY(), 1);
  Feed("\x1b[" + std::string(400, '1') + ";2H");  // the row saturates, the column is dropped
  EXPECT_EQ(Screen().WhereX(), 1);
  EXPECT_EQ(Screen().WhereY(), 25);
}

// The window is 4 by 2 cells, and the compared area has a border of one cell around it that must
// keep its dots. Cleared cells take the current attribute, shown as 'y'. "[K" at 2,2 starts at
// screen column 3 of row 3 and clears to column 5; "[1K" clears from the cursor to the right as
// well.
TEST_F(Ansi, ClearingTouchesOnlyTheWindow) {
  struct Case {
    std::string input;
    int x, y;
    Rows characters, attributes;
    int expectedX, expectedY;
  } cases[] = {
      {"\x1b[2J", 2, 2, {"......", ".    .", ".    .", "......"}, {"......", ".yyyy.", ".yyyy.", "......"}, 1, 1},
      {"\x1b[J", 2, 2, {"......", ".    .", ".    .", "......"}, {"......", ".yyyy.", ".yyyy.", "......"}, 1, 1},
      {"\f", 2, 2, {"......", ".    .", ".    .", "......"}, {"......", ".yyyy.", ".yyyy.", "......"}, 1, 1},
      {"\x1b[K", 2, 2, {"......", "......", "..   .", "......"}, {"......", "......", "..yyy.", "......"}, 2, 2},
      {"\x1b[1K", 3, 1, {"......", "...  .", "......", "......"}, {"......", "...yy.", "......", "......"}, 3, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    screen_test::FillScreen(Screen(), '.', 0x07);
    Screen().SetWindow(2, 2, 5, 3);
    Screen().SetTextAttr(0x1E);
    Screen().GotoXY(c.x, c.y);
    Feed(c.input);
    EXPECT_EQ(screen_test::Characters(Screen(), {1, 1, 6, 4}), c.characters) << c.input.substr(1);
    EXPECT_EQ(screen_test::Attributes(Screen(), {1, 1, 6, 4}, {{'.', 0x07}, {'y', 0x1E}}), c.attributes)
        << c.input.substr(1);
    EXPECT_EQ(Screen().WhereX(), c.expectedX) << c.input.substr(1);
    EXPECT_EQ(Screen().WhereY(), c.expectedY) << c.input.substr(1);
  }
}

// The backspace only moves the cursor, back onto the 'd', which the X then overwrites.
TEST_F(Ansi, ControlCharactersGoThroughTheScreenDriver) {
  Screen().SetWindow(3, 4, 71, 18);
  Feed("ab\r\ncd\bX");
  EXPECT_EQ(screen_test::Characters(Screen(), {3, 4, 5, 5}), (Rows{"ab ", "cX "}));
  EXPECT_EQ(Screen().WhereX(), 3);
  EXPECT_EQ(Screen().WhereY(), 2);
}

}  // namespace
}  // namespace tandem
