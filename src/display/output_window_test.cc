/*
 * Shows lines in the output window and checks the text area, the tag column, the cursor and the
 * console output they leave behind. Log() gives each of the 15 rows as text|tag, and
 * LogAttributes() gives the colours in the same form. Much depends on whether a line starts above
 * the last row or on it, so several tests first fill 14 rows to reach row 15.
 */
#include "display/output_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/output_window_log.h"

namespace tandem {
namespace {

using platform::Screen;
using testing::Blank;
using testing::Join;
using testing::Log;
using testing::LogAttributes;
using testing::OutputWindowTest;
using testing::Rows;

// Row 15 is where a line is written but not where it stays: ShowLine then scrolls text and tags up
// by one, so the bottom row is blank again and L1 is gone after L15. The alternating tags would
// expose a tag column that scrolled out of step.
TEST_F(OutputWindowTest, TheLogFillsDownwardAndThenScrollsWithItsTags) {
  for (int i = 1; i <= 14; ++i) window.ShowLine(Text("L" + std::to_string(i)), i % 2 ? "Sent" : "Rcvd");
  EXPECT_EQ(Log(), (Rows{"L1|Sent", "L2|Rcvd", "L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd",
                         "L9|Sent", "L10|Rcvd", "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "|"}));
  ExpectCursor(1, 15);

  window.ShowLine(Text("L15"), "-Who");
  EXPECT_EQ(Log(), (Rows{"L2|Rcvd", "L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd", "L9|Sent",
                         "L10|Rcvd", "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "L15|-Who", "|"}));
  ExpectCursor(1, 15);

  window.ShowLine(Text("L16"), "DTxt");
  EXPECT_EQ(Log(), (Rows{"L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd", "L9|Sent", "L10|Rcvd",
                         "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "L15|-Who", "L16|DTxt", "|"}));
  // The scroll fills the new tag cells with the blank tag colour, 'b', not with the colour of
  // written tags, 'y'.
  EXPECT_EQ(LogAttributes(), Join(Rows(14, "W|y"), {"W|b"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

// The first empty line and the 13 numbered ones fill 14 rows, so the second empty line lands on
// row 15 and pushes the first one off the top.
TEST_F(OutputWindowTest, AnEmptyTextStillWritesItsTagAndMovesOn) {
  window.ShowLine(Text(""), "Rcvd");
  EXPECT_EQ(Log(), Join({"|Rcvd"}, Blank(14)));
  ExpectCursor(1, 2);

  ShowNumberedLines(13, "Sent");
  window.ShowLine(Text(""), "Brod");
  EXPECT_EQ(Log(), (Rows{"L1|Sent", "L2|Sent", "L3|Sent", "L4|Sent", "L5|Sent", "L6|Sent", "L7|Sent", "L8|Sent",
                         "L9|Sent", "L10|Sent", "L11|Sent", "L12|Sent", "L13|Sent", "|Brod", "|"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

// The red is never switched off by the text itself. ShowLine sets its own attribute before drawing
// and puts the caller's 0x07 back at the end, so neither the next line nor the caller sees the
// red.
TEST_F(OutputWindowTest, ALinesColourEndsWithTheLineAndTheAttributeIsRestored) {
  Screen().SetTextAttr(0x07);
  window.ShowLine(Text("\x1b[1;31mred"), "Rcvd");
  EXPECT_EQ(Screen().TextAttr(), 0x07);
  window.ShowLine(Text("white"), "Rcvd");
  EXPECT_EQ(Screen().TextAttr(), 0x07);
  EXPECT_EQ(Log(), Join({"red|Rcvd", "white|Rcvd"}, Blank(13)));
  EXPECT_EQ(LogAttributes(), Join({"rrrW|y", "W|y"}, Rows(13, "W|b")));
}

// ShowLine goes to the row below the one where the line started, however many rows the text took.
// The 75 characters fill row 1 and put six on row 2, where "next" then covers four of them and
// leaves "BB".
TEST_F(OutputWindowTest, ALongTextContinuesBelowAndTheNextLineOverwritesIt) {
  const std::string longText = std::string(69, 'A') + "BBBBBB";
  window.ShowLine(Text(longText), "Rcvd");
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "BBBBBB|"}, Blank(13)));
  ExpectCursor(1, 2);
  window.ShowLine(Text("next"), "Sent");
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "nextBB|Sent"}, Blank(13)));
  ExpectCursor(1, 3);

  // Exactly one row long: the cursor wraps at once, the next line leaves a blank row.
  window.ShowLine(Text(std::string(69, 'C')), "Rcvd");
  window.ShowLine(Text("after"), "Rcvd");
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "nextBB|Sent", std::string(69, 'C') + "|Rcvd",
                         "after|Rcvd"},
                        Blank(11)));
}

// The wrap at the end of row 15 scrolls the text area once by itself, and ShowLine then scrolls
// text and tags together. The text has moved up two rows and the tags one, so the row of A's
// stands beside the tag of L14, and "Brod" beside the B's.
TEST_F(OutputWindowTest, OnTheLastRowALongTextScrollsTheTextAreaAlone) {
  ShowNumberedLines(14, "Sent");
  window.ShowLine(Text(std::string(69, 'A') + "BBBBBB"), "Brod");
  EXPECT_EQ(Log(), (Rows{"L3|Sent", "L4|Sent", "L5|Sent", "L6|Sent", "L7|Sent", "L8|Sent", "L9|Sent", "L10|Sent",
                         "L11|Sent", "L12|Sent", "L13|Sent", "L14|Sent", std::string(69, 'A') + "|Sent",
                         "BBBBBB|Brod", "|"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

// Above the last row ShowLine sends a carriage return, which the emulator takes as the end of the
// open sequence. On row 15 it sends none, so the "3" is still waiting when "1m" arrives and the
// two make 31, red.
TEST_F(OutputWindowTest, AnUnfinishedSequenceEndsAtTheLineEndOnlyAboveTheLastRow) {
  window.ShowLine(Text("abc\x1b[3"), "Rcvd");
  ExpectCursor(1, 2);
  window.ShowLine(Text("1mdef"), "Rcvd");  // the carriage return closed the sequence
  EXPECT_EQ(Log(), Join({"abc|Rcvd", "1mdef|Rcvd"}, Blank(13)));
  EXPECT_EQ(LogAttributes(), Join(Rows(2, "W|y"), Rows(13, "W|b")));

  ShowNumberedLines(12, "Sent");
  ExpectCursor(1, 15);
  window.ShowLine(Text("abc\x1b[3"), "Rcvd");
  window.ShowLine(Text("1mred"), "Rcvd");  // continues the open sequence
  // Fourteen lines precede these two, and each of the two scrolls once, so they end on rows 13 and
  // 14: index 12 onwards.
  Rows log = Log();
  EXPECT_EQ(Rows(log.begin() + 12, log.end()), (Rows{"abc|Rcvd", "red|Rcvd", "|"}));
  Rows attributes = LogAttributes();
  EXPECT_EQ(Rows(attributes.begin() + 12, attributes.end()), (Rows{"W|y", "rrrW|y", "W|b"}));
}

// The start column is read on entry and restored one row further down, so an indent of four cells
// carries over from line to line. On the last row the cursor would go to column 1 instead.
TEST_F(OutputWindowTest, TheNextLineStartsInTheColumnWhereThisOneStarted) {
  Screen().GotoXY(5, 2);
  window.ShowLine(Text("abc"), "Rcvd");
  ExpectCursor(5, 3);
  window.ShowLine(Text("de"), "Sent");
  EXPECT_EQ(Log(), Join({"|", "    abc|Rcvd", "    de|Sent"}, Blank(12)));
  ExpectCursor(5, 4);
}

TEST_F(OutputWindowTest, WithoutATerminalEachLineIsAlsoOnePlainLogLine) {
  machine.clock.now = {2026, 3, 4, 5, 6, 7, 0};
  window.ShowLine(Text("\x1b[1;31mHi\tthere\x07\x01\r"), "Sent");
  EXPECT_EQ(machine.console.out, "") << "no log line while the screen is shown";

  // From here on the display reports itself as unavailable, which is what makes ShowLine write to
  // the console too.
  machine.display.available = false;
  window.ShowLine(Text("\x1b[1;31mHi\tthere\x07\x01\r"), "Sent");
  window.ShowLine(Text(""), "Rcvd");
  machine.clock.now = {2026, 12, 31, 23, 59, 58, 99};
  window.ShowLine(Text("\xfe \xaeok\xaf"), "Brod");
  // The log drops the 0x01 that the window draws as a glyph, and an empty text still gives a line
  // with stamp, tag and the space after it.
  EXPECT_EQ(machine.console.out,
            "2026-03-04 05:06:07 Sent Hi\tthere\n"
            "2026-03-04 05:06:07 Rcvd \n"
            "2026-12-31 23:59:58 Brod \u25a0 \u00abok\u00bb\n");
  // The window itself is kept up as well: the tab moved to column 8, the BEL dropped.
  EXPECT_EQ(Log(), Join({"Hi     there\x01|Sent", "Hi     there\x01|Sent", "|Rcvd", "\xfe \xaeok\xaf|Brod"}, Blank(11)));
}

}  // namespace
}  // namespace tandem
