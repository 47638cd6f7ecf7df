/*
 * Drives the cursor, key, text entry, box and save/restore helpers against a fake machine and
 * checks what they leave on the emulated text screen. Keys go in through the fake keyboard as raw
 * bytes, the helpers draw on the object that Screen() returns, and the checks read characters,
 * attributes, cursor and window back from it. That object is not part of the fixture, so the
 * fixture replaces its contents before and after a test. The table-driven tests run their cases on
 * one machine, so a loop resets the keys or counters that the case before it could have changed.
 */
#include "display/screen_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/keys.h"
#include "platform/fake_machine.h"
#include "platform/terminal/cp437.h"
#include "support/screen_rows.h"

namespace tandem {
namespace {

using namespace std::string_literals;
using platform::Screen;
using Rows = std::vector<std::string>;

// Keys as ReadKeyCode gives them: an extended key is 256 + its second code.
constexpr int kUp = keys::Extended(keys::kUpScan);
constexpr int kHome = keys::Extended(keys::kHomeScan);
constexpr int kLeft = keys::Extended(keys::kLeftScan);
constexpr int kRight = keys::Extended(keys::kRightScan);
constexpr int kEnd = keys::Extended(keys::kEndScan);
constexpr int kDel = keys::Extended(keys::kDelScan);
constexpr int kBs = keys::kBackspace;
constexpr int kEsc = keys::kEsc;

// Turns codes in ReadKeyCode's numbering back into what the keyboard delivers. From 256 up, the
// second code alone goes to TypeExtended, so 328 is queued with 72. Codes must stay within 1 to
// 511: the casts cut larger ones, and a plain 0 would read as the first byte of an extended key.
void Script(platform::FakeKeyboard& keyboard, const std::vector<int>& keys) {
  for (int key : keys) {
    if (key >= 256) {
      keyboard.TypeExtended(static_cast<std::uint8_t>(key - 256));
    } else {
      keyboard.Type({static_cast<std::uint8_t>(key)});
    }
  }
}

// Counts raw reads, not keys: an extended key costs two, its zero byte and its second code. {kEnd,
// 'x'} therefore gives 3. The text entry test needs this number because the screen is presented
// once per raw read.
std::size_t RawKeyCount(const std::vector<int>& keys) {
  std::size_t n = 0;
  for (int key : keys) n += key >= 256 ? 2 : 1;
  return n;
}

class ScreenHelpers : public ::testing::Test {
 protected:
  // Assigning a default screen drops cells, window, cursor and attribute together. The text entry
  // test also calls this by hand between its cases.
  void SetUp() override { Screen() = platform::TextScreen(); }
  // Screen() outlives the fixture, so a test that follows in the same process must not inherit
  // this one's window or colours.
  void TearDown() override { Screen() = platform::TextScreen(); }
  platform::FakeMachine machine;
};

TEST_F(ScreenHelpers, CursorOffHidesAndCursorOnShowsAnUnderline) {
  struct Case {
    void (*run)();
    std::uint8_t start, end;
    bool visible;
  } cases[] = {{CursorOff, 20, 0, false}, {CursorOn, 6, 7, true}, {CursorOff, 20, 0, false}};
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(Screen().CursorStartLine(), c.start);
    EXPECT_EQ(Screen().CursorEndLine(), c.end);
    EXPECT_EQ(Screen().CursorVisible(), c.visible);
  }
}

// A leading zero byte announces an extended key, whose second byte is added to 256: {0, 72} gives
// 328 and {0, 0x24} gives 292. The byte 255 stays 255, the highest ordinary code, so the two
// ranges cannot meet.
TEST_F(ScreenHelpers, ReadKeyCodeFoldsExtendedKeysIntoOneNumber) {
  struct Case {
    std::vector<std::uint8_t> raw;
    std::uint16_t code;
  } cases[] = {
      {{13}, 13},        {{27}, 27},   {{0, 72}, 328},          {{0, 80}, 336},
      {{'a'}, 'a'},      {{255}, 255}, {{0, 59}, 256 + 59},     {{0, 0x24}, 256 + 0x24},
  };
  for (const Case& c : cases) {
    machine.display.presented = 0;
    // Replacing the queue also removes the 'z' left over from the case before.
    machine.keyboard.keys.assign(c.raw.begin(), c.raw.end());
    // The 'z' is a marker that must survive the call. One byte left means the key was taken whole;
    // two would mean that an extended key lost just its zero byte, none that the call read on into
    // the next key.
    machine.keyboard.keys.push_back('z');
    EXPECT_EQ(ReadKeyCode(), c.code);
    EXPECT_EQ(machine.keyboard.keys.size(), 1u) << "reads exactly one key";
    EXPECT_EQ(machine.display.presented, static_cast<int>(c.raw.size())) << "the screen is shown before each read";
  }
}

// A row gives the initial text, the keys, and what must be seen when Enter is read and after the
// field has ended. In "abc" with a first key 'x', the letter replaces the value, while End first
// makes the same letter append. After such a replacement, moving Right past the text and typing
// appends without a gap ("abc"); without one, the gap is filled with spaces ("ab  x").
TEST_F(ScreenHelpers, EditFieldStepsAndEdgeCases) {
  struct Case {
    const char* name;
    std::string initial;
    std::uint8_t maxLen;
    std::vector<int> keys;   // Enter follows when the keys have not ended the field
    std::string result;
    // The field starts at column 10, so a cursor behind the four characters of "abcx" is at 14.
    // Columns begin at 1, which leaves 0 free to mean that Enter was not needed.
    int cursorAtEnter;       // screen column when Enter is read; 0 when it is not read
    // The first and last characters are neighbours of the field and normally stay dots, while
    // padding shows as spaces. The initial "\bab" is the exception: the backspace moves from
    // column 10 to 9, then 'a', 'b' and two spaces fill columns 9 to 12, giving "ab  ...".
    std::string fieldRow;    // row 5 from column 9 to column 10 + maxLen
  } cases[] = {
      {"the first printable key replaces the value", "abc", 5, {'x'}, "x", 11, ".x    ."},
      {"End then a letter appends", "abc", 5, {kEnd, 'x'}, "abcx", 14, ".abcx ."},
      {"an arrow as the first key keeps the value", "abc", 5, {kLeft}, "abc", 12, ".abc  ."},
      {"ESC hands back the value at entry", "abc", 5, {kEsc}, "abc", 0, ".abc  ."},
      {"ESC after typing, the field not redrawn", "abc", 5, {'x', kEsc}, "abc", 0, ".x    ."},
      {"ESC after appending", "abc", 5, {kEnd, 'x', kEsc}, "abc", 0, ".abcx ."},
      {"ESC drops the trailing spaces of the value at entry", "ab  ", 5, {kEsc}, "ab", 0, ".ab   ."},
      {"a full field is cleared by a letter", "abcd", 4, {'z'}, "z", 11, ".z   ."},
      {"a full field takes no more letters", "abcd", 4, {kEnd, 'z'}, "abcd", 13, ".abcd."},
      {"End after Backspace", "abc", 5, {kEnd, kBs, kEnd, 'q'}, "abq", 13, ".abq  ."},
      {"End after Del", "abc", 5, {kHome, kDel, kEnd, 'q'}, "bcq", 13, ".bcq  ."},
      {"End after the first-key clear", "abc", 5, {kBs, kEnd}, "", 10, ".     ."},
      {"Backspace as the first key empties the field", "abc", 5, {kBs, kEnd, 'q'}, "q", 11, ".q    ."},
      {"Del on an empty text does nothing", "abc", 5, {kBs, kDel}, "", 10, ".     ."},
      {"a Tab is inserted and does not clear", "abc", 5, {9}, "abc\t", 14, ".abc\t ."},
      {"a control code is inserted and does not clear", "abc", 5, {1}, "abc\x01", 14, ".abc\x01 ."},
      {"control codes after a letter", "abc", 5, {'x', 26, 31, 7, 12}, "x\x1a\x1f\x07\x0c", 15,
       ".x\x1a\x1f\x07\x0c."},
      {"an initial NUL starts empty", "\0ab"s, 5, {}, "", 10, ".     ."},
      {"an initial CR starts empty", "\rab", 5, {}, "", 10, ".     ."},
      {"an initial ESC starts empty", "\x1b" "ab", 5, {}, "", 10, ".     ."},
      {"an initial 255 starts empty", "\xff" "ab", 5, {}, "", 10, ".     ."},
      {"an initial backspace is kept and written through the screen driver", "\bab", 5, {}, "\bab", 13,
       "ab  ..."},
      {"a trailing space never blocks an insertion", "a", 5, {kEnd, 'b', 'c', 'd', 'e', 'f'}, "abcde", 15,
       ".abcde."},
      {"an inner space fills the field", "a b", 3, {kEnd, 'x'}, "a b", 11, ".a b."},
      {"a text of spaces comes back empty", "   ", 5, {}, "", 10, ".     ."},
      {"typing beyond the end of the text appends", "abc", 5, {'a', kRight, kRight, 'b', 'c', 'd'}, "abc", 15,
       ".abc  ."},
      {"Right stops at MaxLen, inside the padding", "ab", 5, {kRight, kRight, kRight, kRight, 'x'}, "ab  x", 15,
       ".ab  x."},
      {"Home, and Left not below 1", "abc", 5, {kHome, kLeft, 'x'}, "xabc", 11, ".xabc ."},
      {"an unknown extended key is ignored", "abc", 5, {kUp}, "abc", 13, ".abc  ."},
      {"code 255 is ignored", "abc", 5, {kEnd, 255}, "abc", 13, ".abc  ."},
      {"Backspace at the start does nothing", "abc", 5, {kHome, kBs}, "abc", 10, ".abc  ."},
      {"Backspace deletes before the cursor", "abc", 5, {kEnd, kBs, kBs}, "a", 11, ".a    ."},
      {"Del deletes at the cursor", "abc", 5, {kHome, kDel, kDel}, "c", 10, ".c    ."},
      {"Del in the middle", "abc", 5, {kHome, kRight, kDel}, "ac", 11, ".ac   ."},
      {"a longer initial text is cut to MaxLen", "abcdefg", 4, {}, "abcd", 13, ".abcd."},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, not once per case, so a fresh screen has to be asked
    // for here.
    SetUp();
    // A case that ended its field too early would otherwise pass its unread keys on to the next
    // one.
    machine.keyboard.keys.clear();
    machine.display.presented = 0;
    // Dots make written padding visible: a space in the field can then only come from EditField,
    // and an untouched cell still shows its dot.
    screen_test::FillScreen(Screen(), '.', 0x07);
    Screen().SetTextAttr(0x1F);
    Screen().GotoXY(10, 5);
    Script(machine.keyboard, c.keys);
    int cursorAtEnter = 0;
    // Enter is supplied when the scripted keys have run out, not queued behind them, so that the
    // cursor column can be sampled at that moment. The hook refers to a variable of this loop
    // turn, so each case must install its own before EditField reads a key.
    machine.keyboard.onIdle = [&] {
      // A non-zero column means Enter has been queued already; a second call must neither
      // overwrite the sample nor add another key.
      if (cursorAtEnter != 0) return;
      cursorAtEnter = Screen().WhereX();
      machine.keyboard.Type({13});
    };
    Text text(c.initial);
    // The same object is both result and initial text, which the interface allows. EditField must
    // therefore not lose the entry value by writing to the result early: the ESC rows expect that
    // value back after typing.
    EditField(text, c.maxLen, text);
    EXPECT_EQ(text, c.result) << c.name;
    EXPECT_EQ(cursorAtEnter, c.cursorAtEnter) << c.name;
    EXPECT_EQ(screen_test::Characters(Screen(), {9, 5, 10 + c.maxLen, 5}), Rows{c.fieldRow}) << c.name;
    // The cursor returns to the first cell of the field whether Enter or ESC ended it.
    EXPECT_EQ(Screen().WhereX(), 10) << c.name;
    EXPECT_EQ(Screen().WhereY(), 5) << c.name;
    // The comparison adds one for the Enter from the idle hook. {kEnd, 'x'} gives 3 raw reads plus
    // 1, so 4; {kEsc} ends the field itself and gives 1.
    EXPECT_EQ(machine.display.presented, static_cast<int>(RawKeyCount(c.keys)) + (cursorAtEnter != 0))
        << c.name << ": the screen is shown before each key read";
  }
}

// Uses two separate texts to tell which one ESC restores: the value the result held, "old", and
// not the initial text "new". The screen still shows the edited "new!", since ESC does not redraw
// the field.
TEST_F(ScreenHelpers, EditFieldWritesInTheCurrentAttributeAndRestoresTheValueOfTheResult) {
  screen_test::FillScreen(Screen(), '.', 0x07);
  Screen().SetTextAttr(0x1F);
  Screen().GotoXY(10, 5);
  Text result("old");
  Text initial("new");
  Script(machine.keyboard, {kEnd, '!', kEsc});
  EditField(result, 5, initial);
  EXPECT_EQ(result, "old");
  EXPECT_EQ(screen_test::Characters(Screen(), {9, 5, 15, 5}), Rows{".new! ."});
  // Five cells carry 0x1F although "new!" has four characters, so the padding is written in the
  // current attribute too.
  EXPECT_EQ(screen_test::Attributes(Screen(), {9, 5, 15, 5}, {{'.', 0x07}, {'b', 0x1F}}), Rows{".bbbbb."});

  // There is no idle hook in this test, so Enter (13) is scripted. The cursor is not set again
  // because the first call left it at the start of the field.
  Script(machine.keyboard, {kEnd, '!', 13});
  EditField(result, 5, initial);
  EXPECT_EQ(result, "new!");
  EXPECT_EQ(initial, "new");
}

// Compares the whole 80 by 25 screen, characters and attributes apart, so that a stray write
// anywhere shows up.
TEST_F(ScreenHelpers, DrawBoxFillsFramesAndShadowsCellByCell) {
  // The frame runs from column 4 to 60 and from row 3 to 17, with blanks inside. The shadow cells
  // keep their dots here, which shows that shadowing changes colour and not text.
  const Rows kBoxCharacters = {
      "................................................................................",
      "................................................................................",
      "...┌───────────────────────────────────────────────────────┐....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...│                                                       │....................",
      "...└───────────────────────────────────────────────────────┘....................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
  };
  // W marks the box and s its shadow: columns 61 and 62 on rows 5 to 17, then row 18 from column 6
  // to 62. The shadow is thus two columns wide, one row high and offset from the top left corner
  // by the same amounts.
  const Rows kBoxAttributes = {
      "................................................................................",
      "................................................................................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW....................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW....................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      "...WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..................",
      ".....sssssssssssssssssssssssssssssssssssssssssssssssssssssssss..................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
  };
  screen_test::FillScreen(Screen(), '.', 0x07);
  // The box's top row 3 lies above this window's top row 4. The expected picture comes out only if
  // DrawBox takes its coordinates from the screen and not from the window in force.
  Screen().SetWindow(3, 4, 71, 18);
  Screen().SetTextAttr(0x07);
  DrawBox(4, 3, 60, 17, 15, 7);
  Rows characters;
  // The cells hold code page 437 bytes, while the expected rows are UTF-8 text, so each row is
  // converted before comparing.
  for (const std::string& row : screen_test::Characters(Screen(), {1, 1, 80, 25}))
    characters.push_back(platform::Cp437ToUtf8(row));
  EXPECT_EQ(characters, kBoxCharacters);
  // The box attribute is background times 16 plus foreground: 7 * 16 + 15 = 0x7F. The shadow cells
  // become 0x08.
  EXPECT_EQ(screen_test::Attributes(Screen(), {1, 1, 80, 25}, {{'.', 0x07}, {'W', 0x7F}, {'s', 0x08}}),
            kBoxAttributes);
  // DrawBox leaves the full-screen window and its own colours in force, so a caller that needs its
  // former window or attribute has to set them again.
  EXPECT_EQ(Screen().CurrentWindow(), (platform::Window{1, 1, 80, 25}));
  EXPECT_EQ(Screen().TextAttr(), 0x7F);
}

// The image holds 80 * 25 cells of two bytes, the character before its attribute. The last cell
// starts at (24 * 80 + 79) * 2 = 3998, hence the checks at both ends of the buffer.
TEST_F(ScreenHelpers, SaveAndRestoreCopyTheFourThousandBytesAndNothingElse) {
  Screen().Put(1, 1, {'A', 0x1E});
  Screen().Put(80, 25, {0xDB, 0x4F});
  Screen().SetWindow(3, 4, 71, 18);
  Screen().GotoXY(5, 6);
  Screen().SetTextAttr(0x1E);
  platform::ScreenImage saved{};
  SaveScreen(saved);
  EXPECT_EQ(saved[0], 'A');
  EXPECT_EQ(saved[1], 0x1E);
  EXPECT_EQ(saved[3998], 0xDB);
  EXPECT_EQ(saved[3999], 0x4F);
  // Taken after SaveScreen, so the comparison also shows that saving did not alter the cells.
  const platform::ScreenImage before = Screen().Save();
  EXPECT_EQ(saved, before);

  RestoreScreen(saved);
  EXPECT_EQ(Screen().Save(), before) << "an unchanged buffer leaves the screen as it was";

  // Cells, cursor and attribute now all differ from their state at the save. The cursor goes from
  // 5,6 to 9,9 and the attribute from 0x1E to 0x4F, so the last checks can tell kept state from
  // restored state.
  Screen().ClearWindow();
  Screen().Put(1, 1, {'B', 0x07});
  Screen().GotoXY(9, 9);
  Screen().SetTextAttr(0x4F);
  RestoreScreen(saved);
  EXPECT_EQ(Screen().Save(), before);
  // Restoring brings back cells alone: window, cursor and attribute stay as they were just before
  // the call.
  EXPECT_EQ(Screen().CurrentWindow(), (platform::Window{3, 4, 71, 18}));
  EXPECT_EQ(Screen().WhereX(), 9);
  EXPECT_EQ(Screen().WhereY(), 9);
  EXPECT_EQ(Screen().TextAttr(), 0x4F);
}

}  // namespace
}  // namespace tandem
