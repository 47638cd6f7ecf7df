/*
 * Exercises TextScreen purely as a value, with no terminal: a test builds fresh screens, drives
 * them through the public calls, and compares the cursor, the attribute, the saved image or a
 * small picture of the cells. Pictures come as rows of text, one set for characters and one for
 * attributes, and the windowed ones take in a border cell on each side so that a write outside the
 * window shows. Cases sit in tables and get a screen of their own, so none depends on another.
 * Set-up order matters: SetWindow homes the cursor, so GotoXY has to follow it.
 */
#include "platform/terminal/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "support/screen_rows.h"

namespace tandem::platform {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using Rows = std::vector<std::string>;
using screen_test::Attributes;
using screen_test::Characters;
using screen_test::FillScreen;

// A 5 x 3 window at screen (3, 2)-(7, 4), seen with a border of one cell.
constexpr screen_test::Region kAround{2, 1, 8, 5};
// Attributes appear in the pictures as letters: 0x1E is background 1 x 16 + foreground 14 and
// reads as y, 0x1F has foreground 15 and reads as b.
const screen_test::Legend kLegend{{'.', 0x07}, {'y', 0x1E}, {'b', 0x1F}};

TEST(TextScreen, StartsBlankGreyOnBlackWithAFullWindowAndAnUnderlineCursor) {
  TextScreen screen;
  EXPECT_EQ(screen.CurrentWindow(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
  EXPECT_EQ(screen.TextAttr(), 0x07);
  EXPECT_TRUE(screen.CursorVisible());
  // Save() interleaves both bytes of a cell, so the loop meets either value. ASSERT stops at the
  // first wrong byte instead of reporting up to 4000.
  for (std::uint8_t byte : screen.Save()) ASSERT_TRUE(byte == ' ' || byte == 0x07);
  // Equal addresses show that Screen() hands out one shared object, not a new one per call.
  EXPECT_EQ(&Screen(), &Screen());
}

TEST(TextScreen, SetWindowTakesOnlyARectangleOnTheScreenAndHomesTheCursor) {
  struct Case {
    int left, top, right, bottom;
    bool taken;
  } cases[] = {
      {3, 4, 71, 18, true},  {1, 1, 80, 25, true},  {5, 5, 5, 5, true},   {0, 4, 71, 18, false}, {3, 0, 71, 18, false},
      {3, 4, 81, 18, false}, {3, 4, 71, 26, false}, {9, 4, 8, 18, false}, {3, 9, 71, 8, false},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    // The cursor leaves (1, 1) first. Otherwise the homing by an accepted window would look the
    // same as the untouched cursor of a refused one.
    screen.GotoXY(7, 9);
    screen.SetWindow(c.left, c.top, c.right, c.bottom);
    Window expected = c.taken ? Window{c.left, c.top, c.right, c.bottom} : Window{1, 1, 80, 25};
    EXPECT_EQ(screen.CurrentWindow(), expected) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    EXPECT_EQ(screen.WhereX(), c.taken ? 1 : 7);
    EXPECT_EQ(screen.WhereY(), c.taken ? 1 : 9);
  }
}

TEST(TextScreen, GotoXYOutsideTheWindowIsIgnored) {
  struct Case {
    int x, y, expectedX, expectedY;
  } cases[] = {
      {69, 15, 69, 15}, {1, 1, 1, 1}, {70, 1, 2, 3}, {1, 16, 2, 3}, {0, 1, 2, 3}, {1, 0, 2, 3}, {-5, 3, 2, 3},
  };
  // The window is 71 - 3 + 1 = 69 columns wide and 18 - 4 + 1 = 15 rows high, so (69, 15) is its
  // last cell, while column 70 and row 16 are the first ones outside.
  for (const Case& c : cases) {
    TextScreen screen;
    screen.SetWindow(3, 4, 71, 18);
    // Parks the cursor where neither homing nor clamping to an edge would put it, so a refused
    // move can only pass by leaving (2, 3) alone.
    screen.GotoXY(2, 3);
    screen.GotoXY(c.x, c.y);
    EXPECT_EQ(screen.WhereX(), c.expectedX) << c.x << "," << c.y;
    EXPECT_EQ(screen.WhereY(), c.expectedY) << c.x << "," << c.y;
  }
}

TEST(TextScreen, ForegroundAndBackgroundChangeTheirOwnBits) {
  struct Case {
    std::uint8_t start;
    bool foreground;
    std::uint8_t colour, expected;
  } cases[] = {
      {0x97, true, 0x0E, 0x1E},  // blink cleared, background kept
      {0x1E, true, 0x01, 0x11},
      {0x1E, false, 0x04, 0x4E},
      {0x8F, false, 0x0F, 0xFF},  // background takes three bits, blink stays
  };
  // In the last case 0x8F is blink, background 0 and foreground 15. Colour 0x0F is cut to 7 and
  // becomes 0x70, and with the kept 0x80 and 0x0F that makes 0xFF.
  for (const Case& c : cases) {
    TextScreen screen;
    screen.SetTextAttr(c.start);
    if (c.foreground) {
      screen.SetForeground(c.colour);
    } else {
      screen.SetBackground(c.colour);
    }
    EXPECT_EQ(screen.TextAttr(), c.expected) << int(c.start) << " " << int(c.colour);
  }
}

TEST(TextScreen, TheScreenDriverWritesWrapsAndScrollsInsideTheWindow) {
  struct Case {
    const char* name;
    // Start and expected positions are relative to the window, while the pictures cover kAround,
    // so window cell (1, 1) is the second character of the second row.
    int x, y;
    // A plain literal converts to a view that ends at its first NUL, so input holding a NUL byte
    // needs the sv suffix to keep what follows.
    std::string_view input;
    int expectedX, expectedY;
    Rows characters, attributes;
  } cases[] = {
      {"plain text advances the cursor", 1, 1, "ab", 3, 1,
       {".......", ".ab....", ".......", ".......", "......."},
       {".......", ".yy....", ".......", ".......", "......."}},
      {"writing the last column wraps at once", 1, 1, "abcde", 1, 2,
       {".......", ".abcde.", ".......", ".......", "......."},
       {".......", ".yyyyy.", ".......", ".......", "......."}},
      {"text continues on the next row", 1, 1, "abcdef", 2, 2,
       {".......", ".abcde.", ".f.....", ".......", "......."},
       {".......", ".yyyyy.", ".y.....", ".......", "......."}},
      {"carriage return goes to column 1", 1, 1, "abc\rX", 2, 1,
       {".......", ".Xbc...", ".......", ".......", "......."},
       {".......", ".yyy...", ".......", ".......", "......."}},
      {"line feed keeps the column", 1, 1, "ab\nc", 4, 2,
       {".......", ".ab....", "...c...", ".......", "......."},
       {".......", ".yy....", "...y...", ".......", "......."}},
      {"backspace erases nothing and stops at column 1", 1, 1, "ab\b\bX\b\b\bY", 2, 1,
       {".......", ".Yb....", ".......", ".......", "......."},
       {".......", ".yy....", ".......", ".......", "......."}},
      {"line feed on the last row scrolls the window alone", 1, 2, "a\n\nb", 3, 3,
       {".......", ".a.....", ".......", ". b   .", "......."},
       {".......", ".y.....", ".......", ".yyyyy.", "......."}},
      {"the last cell of the window scrolls at once", 5, 3, "Z", 1, 3,
       {".......", ".......", ".....Z.", ".     .", "......."},
       {".......", ".......", ".....y.", ".yyyyy.", "......."}},
      {"every other byte is drawn as its glyph", 1, 1, "\x07\t\f\x1b\0\xff"sv, 2, 2,
       {".......", ".\x07\t\f\x1b\0."s, ".\xff.....", ".......", "......."},
       {".......", ".yyyyy.", ".y.....", ".......", "......."}},
  };
  // In the line feed case, 'a' lands at (1, 2) and the cursor moves to (2, 2). The first LF goes
  // to (2, 3), the second scrolls 'a' up to row 1, and 'b' is drawn at (2, 3), leaving the cursor
  // at (3, 3). The freed row shows spaces in y, because scrolling fills with the current
  // attribute.
  for (const Case& c : cases) {
    TextScreen screen;
    // The fill differs from what the window writes in both character and attribute, so untouched
    // cells stand apart from drawn and blanked ones.
    FillScreen(screen, '.', 0x07);
    screen.SetWindow(3, 2, 7, 4);
    screen.SetTextAttr(0x1E);
    screen.GotoXY(c.x, c.y);
    screen.Write(c.input);
    EXPECT_EQ(screen.WhereX(), c.expectedX) << c.name;
    EXPECT_EQ(screen.WhereY(), c.expectedY) << c.name;
    EXPECT_EQ(Characters(screen, kAround), c.characters) << c.name;
    EXPECT_EQ(Attributes(screen, kAround, kLegend), c.attributes) << c.name;
  }
}

// Glyphs written a row at a time land, wrap and scroll as written one by one:
// from the window's start, its middle and its last cell, on its last row.
TEST(TextScreen, GlyphsWrittenTogetherDrawAsOneByOne) {
  const struct {
    Window window;
    int x, y;
    std::size_t count;
  } kCases[] = {
      {{1, 1, 80, 25}, 1, 1, 80},   {{1, 1, 80, 25}, 80, 25, 3},  {{3, 4, 71, 18}, 1, 15, 69},
      {{3, 4, 71, 18}, 40, 15, 200}, {{10, 5, 12, 6}, 2, 2, 11},  {{3, 4, 71, 18}, 5, 7, 0},
  };
  // The 200 glyphs from column 40 of a 69-column last row split into 30, 69, 69 and 32. That makes
  // three scrolls and leaves the cursor in column 33. The 11 glyphs in the 3 x 2 window split into
  // 2, 3, 3 and 3, and the last one scrolls as well.
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.window.left << "," << c.window.top << " at " << c.x << "," << c.y);
    std::vector<std::uint8_t> glyphs;
    // Codes run from 33 to 122, so CR, LF and BS, which WriteGlyphs does not accept, cannot occur.
    // The period of 90 exceeds the widest row, so no glyph repeats within a row and a shifted one
    // shows.
    for (std::size_t i = 0; i < c.count; ++i) glyphs.push_back(static_cast<std::uint8_t>('!' + i % 90));
    TextScreen together, oneByOne;
    for (TextScreen* screen : {&together, &oneByOne}) {
      FillScreen(*screen, 'o', 0x17);
      screen->SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
      screen->GotoXY(c.x, c.y);
      screen->SetTextAttr(0x4E);
    }
    // Taken after the set-up, which raises the version itself.
    const std::uint64_t before = together.Version();
    together.WriteGlyphs(glyphs.data(), glyphs.size());
    for (std::uint8_t g : glyphs) oneByOne.WriteChar(g);
    EXPECT_EQ(together.Save(), oneByOne.Save());
    EXPECT_EQ(together.WhereX(), oneByOne.WhereX());
    EXPECT_EQ(together.WhereY(), oneByOne.WhereY());
    // Only growth is required, not the same version on both screens, since drawing by rows may
    // count fewer changes. With no glyphs, nothing is asked of the version.
    if (c.count > 0) {
      EXPECT_GT(together.Version(), before);
    }
  }
}

TEST(TextScreen, ClearsUseTheCurrentAttributeAndStayInsideTheWindow) {
  TextScreen screen;
  FillScreen(screen, '.', 0x07);
  screen.SetWindow(3, 2, 7, 4);
  screen.SetTextAttr(0x1E);
  // Window cell (3, 2) is screen cell (5, 3), so columns 5 to 7 of that row are cleared and the
  // two cells left of the cursor keep their dots.
  screen.GotoXY(3, 2);
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
  EXPECT_EQ(Characters(screen, kAround), (Rows{".......", ".......", "...   .", ".......", "......."}));
  EXPECT_EQ(Attributes(screen, kAround, kLegend), (Rows{".......", ".......", "...yyy.", ".......", "......."}));

  // A second attribute tells this clear from the one before, and the cursor starts at the window's
  // far row so that homing is seen.
  screen.SetTextAttr(0x1F);
  screen.GotoXY(4, 3);
  screen.ClearWindow();
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
  EXPECT_EQ(Characters(screen, kAround), (Rows{".......", ".     .", ".     .", ".     .", "......."}));
  EXPECT_EQ(Attributes(screen, kAround, kLegend), (Rows{".......", ".bbbbb.", ".bbbbb.", ".bbbbb.", "......."}));
}

TEST(TextScreen, ScrollUpMovesOneRectangleAndFillsItsBottomLine) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    Rows characters, attributes;
  } cases[] = {
      {"a rectangle", 2, 1, 3, 3, {"a2ee", "b3ff", "c  g"}, {"....", "....", ".bb."}},
      {"one row is blanked", 1, 2, 4, 2, {"a1de", "    ", "c3fg"}, {"....", "bbbb", "...."}},
      {"clipped to the screen", 3, 0, 90, 3, {"a1ef", "b2fg", "c3  "}, {"....", "....", "..bb"}},
      {"an empty rectangle does nothing", 3, 2, 2, 3, {"a1de", "b2ef", "c3fg"}, {"....", "....", "...."}},
  };
  // For the first case, columns 2 and 3 hold "1d", "2e", "3f" from top to bottom and become "2e",
  // "3f" and blanks, while columns 1 and 4 stay.
  for (const Case& c : cases) {
    TextScreen screen;
    const char* start[] = {"a1de", "b2ef", "c3fg"};
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 4; ++column)
        screen.Put(column, row, {static_cast<std::uint8_t>(start[row - 1][column - 1]), 0x07});
    // The fill 0x1F is passed in and differs from the screen's current 0x07, so a b in the freed
    // line shows that the argument was used.
    screen.ScrollUp(c.left, c.top, c.right, c.bottom, 0x1F);
    EXPECT_EQ(Characters(screen, {1, 1, 4, 3}), c.characters) << c.name;
    EXPECT_EQ(Attributes(screen, {1, 1, 4, 3}, kLegend), c.attributes) << c.name;
  }
}

TEST(TextScreen, CursorShapeStartLineTwentyHidesTheCursor) {
  struct Case {
    std::uint8_t start, end;
    bool visible;
  } cases[] = {{20, 0, false}, {6, 7, true}, {0, 15, true}, {0x26, 7, false}, {7, 6, false}};
  for (const Case& c : cases) {
    TextScreen screen;
    screen.SetCursorShape(c.start, c.end);
    EXPECT_EQ(screen.CursorVisible(), c.visible) << int(c.start) << "," << int(c.end);
    // The lines come back as they were given, even for a hidden cursor: 0x26 is not masked.
    EXPECT_EQ(screen.CursorStartLine(), c.start);
    EXPECT_EQ(screen.CursorEndLine(), c.end);
  }
}

TEST(TextScreen, TheImageIsCharacterThenAttributeInRowOrder) {
  TextScreen screen;
  screen.Put(1, 1, {'A', 0x1E});
  screen.Put(2, 1, {'B', 0x4F});
  screen.Put(1, 2, {'C', 0x08});
  screen.Put(80, 25, {'Z', 0x9F});
  screen.Put(81, 1, {'X', 0x00});  // off the screen: ignored
  // Both bad positions need the bounds check in Put. By the cell formula (81, 1) would fall on (1,
  // 2) and overwrite the 'C' expected at offset 160, and (1, 26) would index one past the array.
  screen.Put(1, 26, {'X', 0x00});
  ScreenImage image = screen.Save();
  // The offset is ((row - 1) x 80 + column - 1) x 2: cell (1, 2) gives 160 and cell (80, 25) gives
  // 1999 x 2 = 3998.
  struct {
    std::size_t offset;
    std::uint8_t byte;
  } expected[] = {{0, 'A'}, {1, 0x1E}, {2, 'B'}, {3, 0x4F}, {4, ' '}, {5, 0x07}, {160, 'C'}, {161, 0x08},
                  {158, ' '}, {159, 0x07}, {3998, 'Z'}, {3999, 0x9F}};
  for (const auto& e : expected) EXPECT_EQ(image[e.offset], e.byte) << e.offset;

  // The image carries cells only, so restoring it must leave a window, cursor and attribute that
  // differ from the defaults as they are.
  TextScreen other;
  other.SetWindow(3, 4, 71, 18);
  other.GotoXY(5, 6);
  other.SetTextAttr(0x1E);
  other.Restore(image);
  EXPECT_EQ(other.Save(), image);
  EXPECT_EQ(other.At(2, 1), (Cell{'B', 0x4F}));
  EXPECT_EQ(other.CurrentWindow(), (Window{3, 4, 71, 18}));
  EXPECT_EQ(other.WhereX(), 5);
  EXPECT_EQ(other.WhereY(), 6);
  EXPECT_EQ(other.TextAttr(), 0x1E);
}

TEST(TextScreen, VersionGrowsWithEveryChange) {
  // Several of these leave a fresh screen looking the same, such as CR in column 1 or restoring
  // its own image. The version must grow even then.
  std::function<void(TextScreen&)> changes[] = {
      [](TextScreen& s) { s.WriteChar('x'); },
      [](TextScreen& s) { s.WriteChar('\r'); },
      [](TextScreen& s) { s.GotoXY(4, 4); },
      [](TextScreen& s) { s.SetWindow(2, 2, 9, 9); },
      [](TextScreen& s) { s.ClearWindow(); },
      [](TextScreen& s) { s.ClearToEndOfLine(); },
      [](TextScreen& s) { s.ScrollUp(1, 1, 80, 25, 0x07); },
      [](TextScreen& s) { s.SetCursorShape(20, 0); },
      [](TextScreen& s) { s.Put(3, 3, {'q', 0x07}); },
      [](TextScreen& s) { s.Restore(s.Save()); },
  };
  int i = 0;
  for (const auto& change : changes) {
    TextScreen screen;
    std::uint64_t before = screen.Version();
    change(screen);
    EXPECT_GT(screen.Version(), before) << "change " << i++;
  }
}

}  // namespace
}  // namespace tandem::platform
