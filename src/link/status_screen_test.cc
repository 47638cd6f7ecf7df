// The status screen cell for cell, and the sysop's keys.
#include "link/status_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/link_config.h"
#include "link/command_line.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/text_screen.h"
#include "support/link_node.h"
#include "support/screen_rows.h"
#include "support/status_screen_rows.h"

namespace tandem {
namespace {

using screen_test::Region;

// One letter for each attribute, so that expected colours can be written as rows of text; 'c', 'W'
// and 'y' are the key, label and value colours of the entries.
const screen_test::Legend kLegend = {{'r', 0x74}, {'f', 0x71}, {'W', 0x1F}, {'c', 0x1B},
                                     {'y', 0x1E}, {'s', 0x08}, {'k', 0x70}, {'o', 0x0F}};

// Converts the cells to UTF-8 so that they compare with plain string literals. A converted row can
// have more bytes than cells.
std::vector<std::string> Glyphs(Region region) {
  std::vector<std::string> rows;
  for (const std::string& row : screen_test::Characters(platform::Screen(), region))
    rows.push_back(platform::Cp437ToUtf8(row));
  return rows;
}

class StatusScreenTest : public ::testing::Test {
 protected:
  // The settings make A and S start as Off, B and D as On, so the toggle test sees both
  // directions. The window is the whole screen while drawing, as DrawStatusScreen expects, and is
  // narrowed only afterwards.
  StatusScreenTest() {
    link.Conference();
    link.config.StripAnsi = 0;
    link.config.ShowBbsName = 1;
    link.config.StripGabCodes = 1;
    link.config.DirectText = 1;
    link.values.comPort = 1;
    platform::Screen().SetWindow(1, 1, 80, 25);
    platform::Screen().SetTextAttr(0x07);
    platform::Screen().ClearWindow();
    DrawStatusScreen(link.link);
    // As the relay loop leaves it: the output window's text area.
    platform::Screen().SetWindow(3, 4, 71, 18);
    platform::Screen().SetTextAttr(0x0F);
  }
  // Takes screen coordinates whatever the current window is; both end columns are included.
  std::string Row(int row, int from, int to) { return Glyphs({from, row, to, row})[0]; }
  // What the node's queue holds, as text; empty when nothing was posted to it.
  std::string Queue(int node) { return link.Gab({"read", "DIR", std::to_string(node)}); }

  testing::LinkNode link;
};

// Characters and attributes are compared separately, so a right character in a wrong colour fails
// too.
TEST_F(StatusScreenTest, DrawsEveryCellOfTheScreen) {
  const std::vector<std::string> kCharacters = screen_test::StatusScreenCharacters();
  const std::vector<std::string> kAttributes = screen_test::StatusScreenAttributes();
  EXPECT_EQ(Glyphs({1, 1, 80, 25}), kCharacters);
  EXPECT_EQ(screen_test::Attributes(platform::Screen(), {1, 1, 80, 25}, kLegend), kAttributes);
  EXPECT_TRUE(link.machine.display.fullScreen);
}

TEST_F(StatusScreenTest, EachToggleKeyFlipsItsSettingAndRewritesItsEntry) {
  struct Case {
    std::uint8_t key;
    // A pointer to the member lets one loop check four different settings.
    std::uint8_t LinkConfigRecord::*flag;
    int column, row;
    // Trailing blanks count: after S, the first blank behind "On" is written with it and the
    // second is left from the four-cell "Off ".
    const char* after;  // the entry after one press
    const char* again;  // after a second press
  } cases[] = {
      {'A', &LinkConfigRecord::StripAnsi, 3, 21, "A)nsi Stripping is: On ", "A)nsi Stripping is: Off"},
      {'B', &LinkConfigRecord::ShowBbsName, 40, 21, "B)BS Name Displaying is: Off", "B)BS Name Displaying is: On "},
      {'S', &LinkConfigRecord::StripGabCodes, 3, 22, "S)end GAB codes: On  ", "S)end GAB codes: Off "},
      {'D', &LinkConfigRecord::DirectText, 40, 22, "D)irect Text is: Off", "D)irect Text is: On "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const std::uint8_t before = link.config.*c.flag;
    // The entries are plain ASCII, so the byte count is also the number of cells.
    const int width = static_cast<int>(std::string(c.after).size());
    HandleSysopKey(link.link, c.key);
    EXPECT_NE(link.config.*c.flag, before);
    EXPECT_EQ(Row(c.row, c.column, c.column + width - 1), c.after);
    EXPECT_EQ(platform::Screen().At(c.column, c.row).attribute, 0x1B);
    EXPECT_EQ(platform::Screen().At(c.column + 1, c.row).attribute, 0x1F);
    // The fixture's flags are 0 or 1, so a second press must bring back the exact value and not
    // merely the same text.
    HandleSysopKey(link.link, c.key);
    EXPECT_EQ(link.config.*c.flag, before);
    EXPECT_EQ(Row(c.row, c.column, c.column + width - 1), c.again);
  }
}

TEST_F(StatusScreenTest, AKeyLeavesWindowAttributeAndCursorAsFound) {
  platform::TextScreen& screen = platform::Screen();
  screen.GotoXY(7, 5);
  // A colour the status screen does not use, so an attribute left behind by a key would show.
  screen.SetTextAttr(0x4E);
  // A key that draws, an unknown one and zero: the state must come back on both paths through the
  // switch.
  for (std::uint8_t key : {std::uint8_t('A'), std::uint8_t('X'), std::uint8_t(0)}) {
    HandleSysopKey(link.link, key);
    EXPECT_EQ(screen.CurrentWindow(), (platform::Window{3, 4, 71, 18}));
    EXPECT_EQ(screen.TextAttr(), 0x4E);
    EXPECT_EQ(screen.WhereX(), 7);
    EXPECT_EQ(screen.WhereY(), 5);
  }
}

TEST_F(StatusScreenTest, UnknownKeysChangeNothing) {
  const platform::ScreenImage before = platform::Screen().Save();
  const LinkConfigRecord settings = link.config;
  // The small 'a' belongs here: the handler matches capitals only and leaves the upper-casing to
  // its caller.
  for (std::uint8_t key : {std::uint8_t('Z'), std::uint8_t(0), std::uint8_t(27), std::uint8_t('a')})
    HandleSysopKey(link.link, key);
  EXPECT_EQ(platform::Screen().Save(), before);
  EXPECT_EQ(std::memcmp(&settings, &link.config, sizeof settings), 0);
}

TEST_F(StatusScreenTest, RenamingToAnotherNameRewritesTheRecordAndPostsIt) {
  // The name in other letter case (it was "Harbor BBS"), then another name.
  for (const std::string name : {"HARBOR BBS", "Kestrel"}) {
    SCOPED_TRACE(name);
    // The keys are queued beforehand, because the edit reads them within the call. The first one
    // typed replaces the old name instead of adding to it.
    link.machine.keyboard.TypeText(name + "\r");
    HandleSysopKey(link.link, 'L');
    EXPECT_EQ(link.values.linkedBbsName, name);
    // A shorter name is padded to 31 cells in yellow, wiping the old one.
    EXPECT_EQ(Row(20, 3, 46), "L)inked to: " + name + std::string(32 - name.size(), ' '));
    // Column 45 is the last of the 31 padded cells (15 + 31 - 1). Its yellow attribute shows that
    // the padding was really written, which a blank alone would not.
    EXPECT_EQ(platform::Screen().At(45, 20).attribute, 0x1E);
    // The link's own record must carry the new name, and Alice, at node 1, must be told of it.
    EXPECT_NE(link.Gab({"show", "DIR", "4"}).find("handle=\"" + name + "\""), std::string::npos);
    const std::string alice = Queue(1);
    EXPECT_NE(alice.find("type=22"), std::string::npos) << alice;
    EXPECT_NE(alice.find("text=\"" + name + "\""), std::string::npos) << alice;
  }
}

TEST_F(StatusScreenTest, RenamingToTheSameTextOrWithEscTouchesNoFile) {
  // The raw bytes of the file, so that any rewrite that changed the record would show.
  const std::string record = link.dir.Read("NODEIDX.TCH");
  link.machine.keyboard.TypeText("Harbor BBS\r");
  HandleSysopKey(link.link, 'L');
  // Esc after a typed letter must drop the edit and keep the old name.
  link.machine.keyboard.Type({'x', 27});
  HandleSysopKey(link.link, 'L');
  EXPECT_EQ(link.values.linkedBbsName, "Harbor BBS");
  EXPECT_EQ(link.dir.Read("NODEIDX.TCH"), record);
  EXPECT_EQ(Queue(1), "");
  EXPECT_EQ(Row(20, 3, 24), "L)inked to: Harbor BBS");
}

TEST_F(StatusScreenTest, EnterOnAThirtyCharacterNameCutsItAndCountsAsAChange) {
  link.values.linkedBbsName = "123456789012345678901234567890";
  // Enter alone: the field holds 29 characters, so the thirtieth is lost without any typing. The
  // name then differs from the copy taken before the edit, and the change is posted.
  link.machine.keyboard.Type({13});
  HandleSysopKey(link.link, 'L');
  EXPECT_EQ(link.values.linkedBbsName, "12345678901234567890123456789");
  EXPECT_NE(Queue(1).find("type=22"), std::string::npos);
}

TEST_F(StatusScreenTest, DollarRunsTheShellAndBringsTheScreenBack) {
  const platform::ScreenImage before = platform::Screen().Save();
  // The shell to run is taken from this variable, as the recorded command below confirms.
  link.machine.environment.variables["COMSPEC"] = "/bin/true";
  HandleSysopKey(link.link, '$');
  ASSERT_EQ(link.machine.runner.runs.size(), 1u);
  EXPECT_EQ(link.machine.runner.runs[0], "/bin/true");
  // The saved image covers the whole screen, so the shell's return must restore the output area as
  // well as the frame.
  EXPECT_EQ(platform::Screen().Save(), before);
}

}  // namespace
}  // namespace tandem
