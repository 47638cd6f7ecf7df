/*
 * Feeds scripted keys to the settings editor on a fake machine and compares the text screen with
 * expected characters and colours, and the settings record with expected bytes. The fixture loads
 * a known settings block and a blank screen; its helpers draw the editor, type the keys, run one
 * of its functions and check that no key was left over. The screen is shared by the whole process,
 * so tests that loop over cases put a new one in place themselves. The last two tests run the
 * complete flow, including the save prompt, and watch what reaches the console and when.
 */
#include "config/config_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/keys.h"
#include "base/link_config.h"
#include "config/config_items.h"
#include "platform/fake_machine.h"
#include "platform/system/run_time_error.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/text_screen.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

// The settings block of a program file as built, byte by byte.
constexpr std::uint8_t kDefaultBlock[50] = {
    0x11, 'A', 'n', ' ', 'U', 'n', 'k', 'n', 'o', 'w', 'n', ' ', 'S', 'y', 's', 't', 'e', 'm',  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //
    0x00, 0x01, 0x00, 0x01, 0x01, 0x06, 0x01, 0x01, 0x01,                                      //
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x1E, 0x00,
};

// Keys as the keyboard delivers them: an extended key is 0, then its scan code.
const std::string kUp("\0\x48", 2);
// The explicit length is needed because the first byte is zero and would otherwise end the literal
// at once.
const std::string kDown("\0\x50", 2);
const std::string kEnd("\0\x4F", 2);
const std::string kF1("\0\x3B", 2);
const std::string kShiftF6("\0\x59", 2);  // scan code 59h is also 'Y'
using keys::kEsc;

// The bottom row's help text of the items the moving test lands on, as
// written for them.
const std::map<int, std::string> kHelpOf = {
    {1, "The name of your BBS system"},
    {2, "Controls if incoming ANSI is stripped"},
    {12, "MaxNodes setting from GAB.CFG.  BOTH SETTINGS MUST BE THE SAME!"},
    {13, "Unused.  Be sure to set CrashProtDelay in GAB.CFG to 0!"},
};

// Works on whole key strings, so an extended key of two bytes is repeated as a unit.
std::string Repeat(const std::string& keys, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += keys;
  return all;
}

// The attributes of the editor, one letter each in the expected rows.
char ColourLetter(std::uint8_t attribute) {
  // Letters let a row of attributes be written and compared as a plain string, one character for
  // each cell.
  switch (attribute) {
    case 0x71: return '.';  // background, blue on light grey
    case 0x74: return 'r';  // red on light grey
    case 0x70: return 'k';  // black on light grey
    case 0x78: return 'd';  // dark grey on light grey
    case 0x7F: return 'w';  // white on light grey: the box
    case 0x1E: return 'y';  // yellow on blue: values
    case 0x1F: return 'e';  // white on blue: a field being edited, the prompt
    case 0x2E: return 'h';  // yellow on green: the selected item
    case 0x08: return 's';  // shadow
    case 0x07: return 'n';  // light grey on black
    // No expected row contains a question mark, so an attribute that is not listed makes the
    // comparison fail.
    default: return '?';
  }
}

// Rows and columns count from 1 and both ends are included. The result is UTF-8, so a box or shade
// character takes several bytes and the length of the string is not the number of cells.
std::string Glyphs(int row, int from = 1, int to = 80) {
  std::string out;
  for (int column = from; column <= to; ++column)
    platform::AppendUtf8(out, platform::Cp437Glyph(platform::Screen().At(column, row).character));
  return out;
}

// Takes the same coordinates as Glyphs but gives exactly one byte for each cell, so lengths can be
// compared with column counts.
std::string Colours(int row, int from = 1, int to = 80) {
  std::string out;
  for (int column = from; column <= to; ++column) out += ColourLetter(platform::Screen().At(column, row).attribute);
  return out;
}

// Holds the settings under test and the machine that supplies the keys. The editor changes the
// record in place, so tests look at config directly after a run.
class ConfigEditorTest : public ::testing::Test {
 protected:
  // Overwrites whatever settings the record started with, so results do not depend on the stored
  // ones, and drops the screen contents of the test before.
  ConfigEditorTest() {
    std::memcpy(&config, kDefaultBlock, sizeof kDefaultBlock);
    platform::Screen() = platform::TextScreen();
  }

  // The record as raw bytes. Comparing them with the 50 default bytes also catches a change in a
  // field no test names, and a record of another size.
  std::vector<std::uint8_t> Block() const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&config);
    return {bytes, bytes + sizeof(LinkConfigRecord)};
  }
  std::vector<std::uint8_t> DefaultBlock() const { return {kDefaultBlock, kDefaultBlock + 50}; }

  // Draws the screen, then runs the item loop on the keys (ESC appended).
  void Select(const std::string& keys) {
    DrawConfigScreen(config);
    machine.keyboard.TypeText(keys);
    // SelectItems returns on ESC alone. An ESC that ends the loop earlier would leave this one
    // unread and fail the check below.
    machine.keyboard.Type({kEsc});
    SelectItems(config);
    EXPECT_TRUE(machine.keyboard.keys.empty()) << "keys left unread";
  }

  // Draws the screen, then performs Enter on item n with exactly these keys.
  void Edit(int n, const std::string& keys) {
    // Goes straight to EditItem, so the keys start inside the field: no moving to the item and no
    // Enter to open it.
    DrawConfigScreen(config);
    machine.keyboard.TypeText(keys);
    EditItem(config, n);
    EXPECT_TRUE(machine.keyboard.keys.empty()) << "keys left unread";
  }

  // Runs `action` with the keys, then looks at the screen when the next key
  // is asked for, and goes on with the keys after.
  void WithLookAt(const std::string& before, const std::function<void()>& look, const std::string& after,
                  const std::function<void()>& action) {
    // The look happens while the editor is waiting in the middle of its work, which is the only
    // time a field being edited or the prompt is on the screen.
    machine.keyboard.TypeText(before);
    bool looked = false;
    machine.keyboard.onIdle = [&] {
      // The hook may be called again once the later keys are used up; only the first call looks
      // and types.
      if (looked) return;
      looked = true;
      look();
      machine.keyboard.TypeText(after);
    };
    action();
    // The hook refers to local variables of this method, so it must be gone before they are.
    machine.keyboard.onIdle = nullptr;
    // Without this check an action that never waited for a key would skip every expectation inside
    // the look and still pass.
    EXPECT_TRUE(looked) << "no key was asked for after the scripted ones";
    EXPECT_TRUE(machine.keyboard.keys.empty()) << "keys left unread";
  }

  platform::FakeMachine machine;
  // The settings the editor is handed.
  LinkConfigRecord config = TheStoredSettings().Config;
};

// Item n stands in row n + 3, which puts the thirteen items in rows 4 to 16 of a box that spans
// rows 3 to 17.
TEST_F(ConfigEditorTest, DrawsTheDefaultsCellByCell) {
  DrawConfigScreen(config);
  const char* glyphs[25] = {
      " Tandem v2.00 Configuration                                                     ",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░┌──────────────────────┤ Config ├───────────────────────┐░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Your BBS Name:      An Unknown System                 │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Ansi Stripping:     Off                               │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ GAB Code Sending:   Off                               │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Show BBS Name:      On                                │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Sending Delay:      6ms                               │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Checking Delay:     1s                                │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Direct Text:        On                                │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ BBS Commands:       On                                │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Give Time Slices:   On                                │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Channel Number:              1                        │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Minimum Security:       0                             │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ MaxNodes Setting:    10                               │░░░░░░░░░░░░░░░░░░░░",
      "░░░│ Crash Prot. Delay:     30                             │░░░░░░░░░░░░░░░░░░░░",
      "░░░└───────────────────────────────────────────────────────┘░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      " Help: Use cursor keys to select a choice.                                      ",
  };
  // The shadow covers columns 61 and 62 from row 5 down and columns 6 to 62 of row 18. It changes
  // only the colours: the shade characters beneath it are still in the rows above. Each value is
  // yellow on blue over its own width, for instance 32 cells for the name.
  const char* colours[25] = {
      "rrrrrrrrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
      "................................................................................",
      "...wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww....................",
      "...wwkkkkkkkkkkkkkkwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwww....................",
      "...wwkkkkkkkkkkkkkkkwwwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkkkkwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkwwwwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkwwwwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkwwwwyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkwwwwwwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkwwwwwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkkkwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkwwwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkkkwwyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwkkkkkkkkkkkkkkkkkwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwddddddddddddddddddwyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      "...wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwss..................",
      ".....sssssssssssssssssssssssssssssssssssssssssssssssssssssssss..................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "rrrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
  };
  // Screen rows count from 1 and the arrays from 0.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Glyphs(row), glyphs[row - 1]) << "row " << row;
    EXPECT_EQ(Colours(row), colours[row - 1]) << "row " << row;
  }
  EXPECT_EQ(Block(), DefaultBlock()) << "drawing changes no setting";
}

// The selection starts at item 1, so one step up wraps to 13, twelve steps down reach 13 and a
// thirteenth wraps to 1. Keys without a meaning in the list leave the selection where it is.
TEST_F(ConfigEditorTest, UpAndDownWrapAndTheHighlightFollows) {
  struct Case {
    std::string keys;
    int selected;
  } cases[] = {
      {"", 1},
      {kUp, 13},
      {kDown, 2},
      {kUp + kDown, 1},
      {kUp + kUp, 12},
      {Repeat(kDown, 12), 13},
      {Repeat(kDown, 13), 1},
      {"x " + kF1 + kEnd, 1},  // keys the loop does not use
  };
  for (const Case& c : cases) {
    platform::Screen() = platform::TextScreen();
    Select(c.keys);
    for (int n = 1; n <= kItemCount; ++n) {
      bool selected = n == c.selected;
      // The highlight covers the 19 cells of columns 5 to 23, blanks included, and not only the
      // letters of the label.
      std::string labelCells = Colours(n + 3, 5, 23);
      if (selected) {
        EXPECT_EQ(labelCells, std::string(19, 'h')) << c.selected;
      } else {
        // Other items are only required not to be highlighted, since their colours depend on
        // whether they were passed on the way.
        EXPECT_EQ(labelCells.find('h'), std::string::npos) << "item " << n << " of case " << c.selected;
      }
    }
    std::string help = std::string(" ESC Exit │ ") + kHelpOf.at(c.selected);
    EXPECT_EQ(Glyphs(25), help + std::string(80 - (help.size() - 2), ' '));  // │ is 3 bytes, one cell
    EXPECT_EQ(Colours(25), "rrrr" + std::string(76, 'k'));
    // The list shows its position by the highlight alone, so the cursor stays off.
    EXPECT_FALSE(platform::Screen().CursorVisible());
    EXPECT_EQ(Block(), DefaultBlock()) << "moving changes no setting";
  }
}

// Moving away does not bring back the drawn colours. Item 13 starts with a dark grey label and
// white cells around it, and after one visit all 19 cells are black on grey.
TEST_F(ConfigEditorTest, LeavingAnItemResetsAllNineteenCellsToBlackOnGrey) {
  Select(kUp + kDown);  // item 13, drawn dark grey, then back to item 1
  // Columns 4 and 24 are included to show that the painting stops at the edges of the label cells.
  EXPECT_EQ(Colours(16, 4, 24), "w" + std::string(19, 'k') + "w");
  // Only the attributes were painted; the characters are still those of the label.
  EXPECT_EQ(Glyphs(16, 4, 24), "│ Crash Prot. Delay: ");
  EXPECT_EQ(Colours(4, 4, 24), "w" + std::string(19, 'h') + "w");
}

// Any value but zero counts as on, so 7 and 255 both go to 0 in one step, while 0 goes to 1.
TEST_F(ConfigEditorTest, FlipItemsStoreOneForZeroAndZeroOtherwise) {
  struct Case {
    int item;
    std::uint8_t before;
    std::uint8_t after;
    const char* shown;
  } cases[] = {
      {2, 0, 1, " On  "}, {2, 1, 0, " Off "}, {2, 7, 0, " Off "},
      {3, 1, 0, " On  "},  // shown inverted: the default changes from Off to On
      {3, 0, 1, " Off "}, {4, 1, 0, " Off "}, {7, 1, 0, " Off "},
      {8, 0, 1, " On  "}, {9, 1, 0, " Off "}, {9, 255, 0, " Off "},
  };
  for (const Case& c : cases) {
    // Each case starts from the defaults again, because the one before has changed the record.
    std::memcpy(&config, kDefaultBlock, sizeof kDefaultBlock);
    SetItemValue(config, Item(c.item), c.before);
    platform::Screen() = platform::TextScreen();
    // From item 1 it takes one step less than the item's number to reach it: item 2 needs one step
    // down, item 9 eight.
    Select(Repeat(kDown, c.item - 1) + "\r");
    EXPECT_EQ(ItemValue(config, Item(c.item)), c.after) << "item " << c.item << " from " << int(c.before);
    // Five cells are compared because " On  " has to cover the last letter of a former " Off ".
    EXPECT_EQ(Glyphs(c.item + 3, 25, 29), c.shown) << "item " << c.item;
    EXPECT_EQ(Colours(c.item + 3, 25, 29), "yyyyy");
    EXPECT_EQ(Colours(c.item + 3, 5, 23), std::string(19, 'h')) << "the highlight stays";
  }
}

// Item 5 starts at 6 and runs to 15, so nine Enters reach 15 and the tenth gives 0. Item 6 starts
// at 1 and runs to 5, so the fifth Enter gives 0.
TEST_F(ConfigEditorTest, StepItemsCountUpAndWrapToZero) {
  struct Case {
    int item;
    int enters;
    int stored;
    const char* shown;  // from column 25, as far as the longest value reached
  } cases[] = {
      {5, 1, 7, " 7ms "},   {5, 9, 15, " 15ms "}, {5, 10, 0, " 0ms  "},
      {5, 11, 1, " 1ms  "}, {6, 1, 2, " 2s "},    {6, 4, 5, " 5s "},
      {6, 5, 0, " 0s "},    {6, 6, 1, " 1s "},
  };
  for (const Case& c : cases) {
    std::memcpy(&config, kDefaultBlock, sizeof kDefaultBlock);
    platform::Screen() = platform::TextScreen();
    Select(Repeat(kDown, c.item - 1) + Repeat("\r", c.enters));
    EXPECT_EQ(ItemValue(config, Item(c.item)), c.stored) << "item " << c.item << ", " << c.enters << " enters";
    std::string shown = c.shown;
    // The field starts in column 25, so a text of six cells ends in column 24 + 6 = 30.
    EXPECT_EQ(Glyphs(c.item + 3, 25, 24 + static_cast<int>(shown.size())), shown);
    EXPECT_EQ(Colours(c.item + 3, 25, 24 + static_cast<int>(shown.size())), std::string(shown.size(), 'y'));
  }
}

// The first character typed replaces the stored text: "12" over a stored 1 gives 12 and not 112.
// Text that is no number reads as 0, which lies in the range and is stored, whereas -5, 40000 for
// item 11 or 256 for item 12 is outside and opens the field again. The second answer in those
// cases is therefore needed to get out of the loop.
TEST_F(ConfigEditorTest, NumberItemsStoreWhatLiesInTheirRangeAndAskAgainOtherwise) {
  struct Case {
    int item;
    std::string keys;  // after Enter on the item, every one of them read
    std::int64_t stored;
    const char* shown;
  } cases[] = {
      {10, "12\r", 12, "         12 "},
      {10, "-5\r7\r", 7, "          7 "},
      {10, "xyz\r", 0, "          0 "},
      {10, "  12\r", 12, "         12 "},
      {10, "$FF\r", 255, "        255 "},
      {10, "2147483647\r", 2147483647, " 2147483647 "},
      {10, "2147483648\r", 0, "          0 "},  // a decimal number above the range reads as 0
      {10, "99999999999\r", 0, "          0 "},  // ten digits fit; 9999999999 reads as 0, the global channel
      {10, "$80000000\r3\r", 3, "          3 "},
      {10, "5\x1B", 1, "          1 "},  // ESC gives back the stored value
      {10, "\r", 1, "          1 "},
      {11, "40000\r9\r", 9, "     9 "},
      {11, "70000\r9\r", 9, "     9 "},
      {11, "32767\r", 32767, " 32767 "},
      {11, "$FFFF\r5\r", 5, "     5 "},
      {12, "256\r2\r", 2, "   2 "},
      {12, "255\r", 255, " 255 "},
      {12, "256\r\r", 10, "  10 "},  // the retry starts from the stored value
      {12, "1234\r", 123, " 123 "},   // a fourth digit cannot be typed
  };
  for (const Case& c : cases) {
    std::memcpy(&config, kDefaultBlock, sizeof kDefaultBlock);
    platform::Screen() = platform::TextScreen();
    Edit(c.item, c.keys);
    // The keys left over are checked in Edit, so a value accepted too early fails there even if
    // the stored number happens to match.
    EXPECT_EQ(ItemValue(config, Item(c.item)), c.stored) << "item " << c.item << " keys " << c.keys;
    std::string shown = c.shown;
    // The width differs by item: 12 cells for item 10, 7 for item 11 and 5 for item 12.
    int last = 24 + static_cast<int>(shown.size());
    EXPECT_EQ(Glyphs(c.item + 3, 25, last), shown) << c.keys;
    EXPECT_EQ(Colours(c.item + 3, 25, last), std::string(shown.size(), 'y')) << c.keys;
    EXPECT_FALSE(platform::Screen().CursorVisible());
  }
}

// Takes a picture of the screen when the field is asked for again after 256, then compares it with
// the picture of a first request. Any message, or any character left from the rejected entry,
// would make the two differ.
TEST_F(ConfigEditorTest, ANumberFieldIsEditedWhiteOnBlueAndTheRetryShowsNoMessage) {
  DrawConfigScreen(config);
  platform::ScreenImage asked;
  bool looked = false;
  WithLookAt(
      "256\r",
      [&] {
        // Asked again: the stored value, white on blue, the cursor on.
        EXPECT_EQ(Glyphs(15, 25, 30), " 10   ");
        // Three cells for digits, with one cell of the value's colour on either side; column 30
        // already belongs to the box.
        EXPECT_EQ(Colours(15, 25, 30), "yeeeyw");
        EXPECT_TRUE(platform::Screen().CursorVisible());
        asked = platform::Screen().Save();
        looked = true;
      },
      "\r", [this] { EditItem(config, 12); });
  // Stops the test here if no picture was taken, since comparing with an empty one would mislead.
  ASSERT_TRUE(looked);
  // The same field asked for the first time looks the same.
  platform::Screen() = platform::TextScreen();
  // The first round ended by accepting the stored 10, so this drawing starts from the same
  // settings.
  DrawConfigScreen(config);
  WithLookAt(
      "", [&] { EXPECT_EQ(platform::Screen().Save(), asked); }, "\r", [this] { EditItem(config, 12); });
  EXPECT_EQ(config.MaxNodes, 10);
}

// Typing replaces the old name, but pressing End first keeps it and appends. A 31st character is
// not taken, ESC restores the old name, and a name of blanks alone becomes empty.
TEST_F(ConfigEditorTest, TheNameIsEditedInItsFieldAndKeepsItsThirtyCharacters) {
  struct Case {
    std::string keys;
    const char* name;
  } cases[] = {
      {"Night Owl BBS\r", "Night Owl BBS"},
      {"x\x1B", "An Unknown System"},
      {"\x1B", "An Unknown System"},
      {kEnd + "!\r", "An Unknown System!"},
      {std::string(31, 'n') + "\r", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
      {"   \r", ""},
  };
  for (const Case& c : cases) {
    std::memcpy(&config, kDefaultBlock, sizeof kDefaultBlock);
    // Neither a blank nor zero, so padding that ran one byte too far would be seen.
    config.Reserved = 0x5A;
    platform::Screen() = platform::TextScreen();
    Edit(1, c.keys);
    EXPECT_EQ(config.BbsName, c.name) << c.keys;
    EXPECT_EQ(config.Reserved, 0x5A) << "the byte after the name keeps its value";
    std::size_t length = std::strlen(c.name);
    // Looks past the name's length into the raw 30 bytes: after "Night Owl BBS", with 13
    // characters, the other 17 must be blanks and not the end of a longer old name.
    EXPECT_EQ(std::string(config.BbsName.Data() + length, 30 - length), std::string(30 - length, ' '))
        << "spaces after the name: " << c.keys;
    // One blank, the name and the padding always make 32 cells, columns 25 to 56, so a shorter
    // name leaves nothing of a longer one on the screen.
    std::string shown = std::string(" ") + c.name + std::string(31 - std::strlen(c.name), ' ');
    EXPECT_EQ(Glyphs(4, 25, 56), shown);
    EXPECT_EQ(Colours(4, 25, 56), std::string(32, 'y'));
  }
}

TEST_F(ConfigEditorTest, TheNameFieldIsWhiteOnBlueWhileEdited) {
  DrawConfigScreen(config);
  WithLookAt(
      "",
      [&] {
        EXPECT_EQ(Glyphs(4, 25, 57), " An Unknown System               ");
        // The 30 editable cells are columns 26 to 55; columns 25 and 56 keep the colour of a
        // value, and 57 is the box.
        EXPECT_EQ(Colours(4, 25, 57), "y" + std::string(30, 'e') + "yw");
        EXPECT_TRUE(platform::Screen().CursorVisible());
        // The cursor waits behind the stored name: the field starts in column 26 and the name has
        // 17 characters, which gives 43.
        EXPECT_EQ(platform::Screen().WhereX(), 43);
        EXPECT_EQ(platform::Screen().WhereY(), 4);
      },
      "\r", [this] { EditItem(config, 1); });
}

TEST_F(ConfigEditorTest, TheCrashProtectionDelayIsOnlyShown) {
  config.CrashProtDelay = 1234;
  const std::vector<std::uint8_t> before = Block();
  // One step up from item 1 wraps to item 13, where Enter is pressed twice without effect.
  Select(kUp + "\r\r");
  EXPECT_EQ(Block(), before);
  EXPECT_EQ(Glyphs(16, 25, 31), "  1234 ");
  EXPECT_EQ(Colours(16, 25, 31), "yyyyyyy");
}

// Letters count in either case, and every other key is read and dropped until one of the two
// comes. Shift+F6 shows that an extended key is compared as a whole code, so its scan code alone
// does not answer the prompt.
TEST_F(ConfigEditorTest, TheSavePromptTakesOnlyYOrN) {
  struct Case {
    std::string keys;
    bool save;
  } cases[] = {
      {"Y", true},        {"y", true},
      {"N", false},       {"n", false},
      {"\x1B\r xq" + kUp + "Y", true},
      {kShiftF6 + "n", false},  // an extended key is no letter
  };
  for (const Case& c : cases) {
    platform::Screen() = platform::TextScreen();
    DrawConfigScreen(config);
    machine.keyboard.TypeText(c.keys);
    EXPECT_EQ(AskSaveChanges(), c.save) << c.keys;
    EXPECT_TRUE(machine.keyboard.keys.empty()) << c.keys;
    // The answer clears the whole screen to light grey on black, leaving neither the box nor the
    // editor behind it.
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(Glyphs(row), std::string(80, ' ')) << "row " << row;
      EXPECT_EQ(Colours(row), std::string(80, 'n')) << "row " << row;
    }
    // The prompt turns the cursor on and leaves it on for whatever follows.
    EXPECT_TRUE(platform::Screen().CursorVisible());
  }
}

TEST_F(ConfigEditorTest, TheSavePromptIsABlueBoxWithAShadow) {
  DrawConfigScreen(config);
  WithLookAt(
      "",
      [&] {
        // The last row is the shadow beneath the box. It darkens the cells but keeps their
        // characters, so the "1s" of item 6 still shows in row 9.
        const char* glyphs[] = {
            "┌───────────────────┐  ",
            "│Save Changes (Y/N) │  ",
            "└───────────────────┘  ",
            "    1s                 ",
        };
        // The shadow to the right starts two rows below the top edge, so the first two rows still
        // show the white box of the editor there.
        const char* colours[] = {
            "eeeeeeeeeeeeeeeeeeeeeww",
            "eeeeeeeeeeeeeeeeeeeeeww",
            "eeeeeeeeeeeeeeeeeeeeess",
            "wwsssssssssssssssssssss",
        };
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(Glyphs(6 + i, 22, 44), glyphs[i]) << "row " << 6 + i;
          EXPECT_EQ(Colours(6 + i, 22, 44), colours[i]) << "row " << 6 + i;
        }
        EXPECT_TRUE(platform::Screen().CursorVisible());
        // The text starts in column 23 and has 18 characters, so the cursor stands in column 41.
        EXPECT_EQ(platform::Screen().WhereX(), 41);
        EXPECT_EQ(platform::Screen().WhereY(), 7);
      },
      "N", [] { AskSaveChanges(); });
}

// A console that notes whether the full screen was still shown at each write.
class WatchingConsole : public platform::FakeConsole {
 public:
  // Only refers to the display, which therefore has to outlive this console; in the tests it
  // belongs to the fixture's machine.
  explicit WatchingConsole(platform::FakeDisplay& display) : display_(display) {}
  void Write(std::string_view bytes) override {
    // The flag is never reset, so a single early write is remembered to the end of the test.
    if (display_.fullScreen) writtenInFullScreen = true;
    // Passes the text on, so that it can still be read from out.
    FakeConsole::Write(bytes);
  }
  bool writtenInFullScreen = false;

 private:
  platform::FakeDisplay& display_;
};

TEST_F(ConfigEditorTest, AnsweringNKeepsTheChangesInMemoryOnly) {
  WatchingConsole console(machine.display);
  // Installing an empty set hands back the services in use. Only the console is exchanged before
  // they are installed again, so keyboard, display and environment remain those of the machine.
  platform::Services services = platform::Install({});
  services.console = &console;
  platform::Install(services);
  machine.environment.programPath = "/nonexistent/tandem";  // a save would fail loudly
  // One step down and Enter switch item 2 from 0 to 1, ESC leaves the list and n declines to save.
  machine.keyboard.TypeText(kDown + "\r" + std::string(1, kEsc) + "n");
  RunConfigEditor(config);
  EXPECT_EQ(console.out, "Tandem v2.00 Configuration ended.\n");
  EXPECT_FALSE(console.writtenInFullScreen);
  EXPECT_EQ(machine.display.entered, 1);
  // Leaving is counted once although RunConfigEditor also has a guard for it: the guard finds the
  // full screen already left and does nothing.
  EXPECT_EQ(machine.display.left, 1);
  EXPECT_FALSE(machine.display.fullScreen);
  // Declining keeps the program file as it was but does not undo the edit in the record.
  EXPECT_EQ(config.StripAnsi, 1);
}

// The exception leaves RunConfigEditor between the save and the closing line, so only the line
// announcing the save has been written.
TEST_F(ConfigEditorTest, AFailedSaveEndsThroughTheRunTimeErrorWithoutTheClosingLine) {
  testing::ScratchDir dir;
  WatchingConsole console(machine.display);
  platform::Services services = platform::Install({});
  services.console = &console;
  platform::Install(services);
  machine.environment.programPath = dir / "tandem";  // no such file
  machine.keyboard.TypeText(std::string(1, kEsc) + "Y");
  try {
    RunConfigEditor(config);
    // Reached only if the save returned normally; without it a missing exception would go
    // unnoticed at this point.
    FAIL() << "the save did not fail";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 2);
  }
  EXPECT_EQ(console.out, "Writing configuration to " + (dir / "tandem") + "\n");
  // The full screen is left before the save starts, so even the line announcing it appears on the
  // normal screen and stays readable.
  EXPECT_FALSE(console.writtenInFullScreen);
  EXPECT_FALSE(machine.display.fullScreen);
}

}  // namespace
}  // namespace tandem
