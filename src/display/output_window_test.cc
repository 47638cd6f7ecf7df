#include "display/output_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/link_config.h"
#include "display/ansi.h"
#include "link/command_line.h"
#include "platform/fake_machine.h"
#include "support/screen_rows.h"

namespace tandem {
namespace {

using platform::Screen;
using Rows = std::vector<std::string>;

std::string TrimSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A run of one letter at the end of a row is written once.
std::string TrimRepeatedTail(std::string s) {
  while (s.size() >= 2 && s[s.size() - 1] == s[s.size() - 2]) s.pop_back();
  return s;
}

// The log's 15 rows as "text area|tag column", trailing blanks left out.
Rows Log() {
  Rows text = screen_test::Characters(Screen(), {3, 4, 71, 18});
  Rows tags = screen_test::Characters(Screen(), {73, 4, 76, 18});
  Rows rows;
  for (std::size_t i = 0; i < text.size(); ++i) rows.push_back(TrimSpaces(text[i]) + "|" + TrimSpaces(tags[i]));
  return rows;
}

// The attributes of those rows, a repeated last letter written once:
// W bright white on black, y yellow on blue, b bright white on blue, r bright red.
Rows LogAttributes() {
  const screen_test::Legend legend{{'W', 0x0F}, {'y', 0x1E}, {'b', 0x1F}, {'r', 0x0C}, {'.', 0x07}};
  Rows text = screen_test::Attributes(Screen(), {3, 4, 71, 18}, legend);
  Rows tags = screen_test::Attributes(Screen(), {73, 4, 76, 18}, legend);
  Rows rows;
  for (std::size_t i = 0; i < text.size(); ++i)
    rows.push_back(TrimRepeatedTail(text[i]) + "|" + TrimRepeatedTail(tags[i]));
  return rows;
}

Rows Blank(std::size_t n) { return Rows(n, "|"); }

Rows Join(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OutputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen() = platform::TextScreen();
    ResetAnsiEmulator();
    savedConfig = LinkConfig;
    savedPort = comPort;
    comPort = 2;
    LinkConfig.SendDelay = 0;
    // The status screen's frame around the log, then the relay loop's start.
    screen_test::FillScreen(Screen(), '.', 0x07);
    for (int row = 4; row <= 18; ++row) {
      Screen().Put(72, row, {179, 0x1F});
      Screen().Put(77, row, {179, 0x1F});
      for (int column = 73; column <= 76; ++column) Screen().Put(column, row, {' ', 0x1F});
    }
    Screen().SetWindow(3, 4, 71, 18);
    Screen().SetTextAttr(0x0F);
    Screen().ClearWindow();
    start = Screen().Save();
  }
  void TearDown() override {
    LinkConfig = savedConfig;
    comPort = savedPort;
    Screen() = platform::TextScreen();
    ResetAnsiEmulator();
  }

  // Cells outside the text area and the tag column that changed.
  int ChangedOutsideTheLog() const {
    int changed = 0;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        bool inLog = row >= 4 && row <= 18 && ((column >= 3 && column <= 71) || (column >= 73 && column <= 76));
        std::size_t at = 2 * ((row - 1) * 80 + (column - 1));
        platform::Cell before{start[at], start[at + 1]};
        if (!inLog && !(Screen().At(column, row) == before)) ++changed;
      }
    return changed;
  }

  void ShowNumberedLines(int count, const char* tag) {
    for (int i = 1; i <= count; ++i) ShowLine(Text("L" + std::to_string(i)), tag, false);
  }

  void ExpectCursor(int x, int y) {
    EXPECT_EQ(Screen().CurrentWindow(), (platform::Window{3, 4, 71, 18}));
    EXPECT_EQ(Screen().WhereX(), x);
    EXPECT_EQ(Screen().WhereY(), y);
  }

  platform::FakeMachine machine;
  LinkConfigRecord savedConfig{};
  std::uint8_t savedPort = 0;
  platform::ScreenImage start{};
};

TEST_F(OutputWindow, TheLogFillsDownwardAndThenScrollsWithItsTags) {
  for (int i = 1; i <= 14; ++i) ShowLine(Text("L" + std::to_string(i)), i % 2 ? "Sent" : "Rcvd", false);
  EXPECT_EQ(Log(), (Rows{"L1|Sent", "L2|Rcvd", "L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd",
                         "L9|Sent", "L10|Rcvd", "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "|"}));
  ExpectCursor(1, 15);

  ShowLine(Text("L15"), "-Who", false);
  EXPECT_EQ(Log(), (Rows{"L2|Rcvd", "L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd", "L9|Sent",
                         "L10|Rcvd", "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "L15|-Who", "|"}));
  ExpectCursor(1, 15);

  ShowLine(Text("L16"), "DTxt", false);
  EXPECT_EQ(Log(), (Rows{"L3|Sent", "L4|Rcvd", "L5|Sent", "L6|Rcvd", "L7|Sent", "L8|Rcvd", "L9|Sent", "L10|Rcvd",
                         "L11|Sent", "L12|Rcvd", "L13|Sent", "L14|Rcvd", "L15|-Who", "L16|DTxt", "|"}));
  EXPECT_EQ(LogAttributes(), Join(Rows(14, "W|y"), {"W|b"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

TEST_F(OutputWindow, SendsFirstOnlyWhenAskedWithThePausesOfSendDelay) {
  struct Case {
    bool alsoSend;
    std::uint8_t sendDelay;
    std::string sent;
    std::vector<std::uint32_t> pauses;
  } cases[] = {
      {false, 5, "", {}},
      {true, 0, "Hi \x1b[1mX\r", {}},  // back to back
      {true, 3, "Hi \x1b[1mX\r", std::vector<std::uint32_t>(9, 3)},
  };
  for (const Case& c : cases) {
    SetUp();
    machine.fossil.sent.clear();
    machine.fossil.ports.clear();
    machine.clock.pauses.clear();
    LinkConfig.SendDelay = c.sendDelay;
    ShowLine(Text("Hi \x1b[1mX\r"), "Sent", c.alsoSend);
    EXPECT_EQ(machine.fossil.sent, c.sent);
    EXPECT_EQ(machine.fossil.ports, std::vector<std::uint16_t>(c.sent.size(), 1)) << "COM2 is FOSSIL port 1";
    EXPECT_EQ(machine.clock.pauses, c.pauses);
    EXPECT_EQ(Log(), Join({"Hi X|Sent"}, Blank(14)));
    ExpectCursor(1, 2);
  }
}

// A line that checks, at every character sent, that nothing is drawn yet.
class WatchingFossil : public platform::FakeFossil {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilTransmit && Screen().Save() != before) drawnWhileSending = true;
    return FakeFossil::Int14(function, character, port);
  }
  platform::ScreenImage before{};
  bool drawnWhileSending = false;
};

TEST_F(OutputWindow, NothingIsDrawnUntilTheLastCharacterHasGoneOut) {
  WatchingFossil line;
  line.before = Screen().Save();
  platform::Services services{&machine.files,    &machine.environment, &machine.clock,
                              &machine.console,  &line,                &machine.keyboard,
                              &machine.display,  &machine.interrupts,  &machine.runner};
  platform::Services previous = platform::Install(services);
  ShowLine(Text("abc\r"), "Sent", true);
  platform::Install(previous);
  EXPECT_EQ(line.sent, "abc\r");
  EXPECT_FALSE(line.drawnWhileSending);
  EXPECT_EQ(Log(), Join({"abc|Sent"}, Blank(14)));
}

TEST_F(OutputWindow, AnEmptyTextStillWritesItsTagAndMovesOn) {
  ShowLine(Text(""), "Rcvd", false);
  EXPECT_EQ(Log(), Join({"|Rcvd"}, Blank(14)));
  ExpectCursor(1, 2);

  ShowNumberedLines(13, "Sent");
  ShowLine(Text(""), "Brod", false);
  EXPECT_EQ(Log(), (Rows{"L1|Sent", "L2|Sent", "L3|Sent", "L4|Sent", "L5|Sent", "L6|Sent", "L7|Sent", "L8|Sent",
                         "L9|Sent", "L10|Sent", "L11|Sent", "L12|Sent", "L13|Sent", "|Brod", "|"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

TEST_F(OutputWindow, ALinesColourEndsWithTheLineAndTheAttributeIsRestored) {
  Screen().SetTextAttr(0x07);
  ShowLine(Text("\x1b[1;31mred"), "Rcvd", false);
  EXPECT_EQ(Screen().TextAttr(), 0x07);
  ShowLine(Text("white"), "Rcvd", false);
  EXPECT_EQ(Screen().TextAttr(), 0x07);
  EXPECT_EQ(Log(), Join({"red|Rcvd", "white|Rcvd"}, Blank(13)));
  EXPECT_EQ(LogAttributes(), Join({"rrrW|y", "W|y"}, Rows(13, "W|b")));
}

TEST_F(OutputWindow, ALongTextContinuesBelowAndTheNextLineOverwritesIt) {
  const std::string longText = std::string(69, 'A') + "BBBBBB";
  ShowLine(Text(longText), "Rcvd", false);
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "BBBBBB|"}, Blank(13)));
  ExpectCursor(1, 2);
  ShowLine(Text("next"), "Sent", false);
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "nextBB|Sent"}, Blank(13)));
  ExpectCursor(1, 3);

  // Exactly one row long: the cursor wraps at once, the next line leaves a blank row.
  ShowLine(Text(std::string(69, 'C')), "Rcvd", false);
  ShowLine(Text("after"), "Rcvd", false);
  EXPECT_EQ(Log(), Join({std::string(69, 'A') + "|Rcvd", "nextBB|Sent", std::string(69, 'C') + "|Rcvd",
                         "after|Rcvd"},
                        Blank(11)));
}

TEST_F(OutputWindow, OnTheLastRowALongTextScrollsTheTextAreaAlone) {
  ShowNumberedLines(14, "Sent");
  ShowLine(Text(std::string(69, 'A') + "BBBBBB"), "Brod", false);
  EXPECT_EQ(Log(), (Rows{"L3|Sent", "L4|Sent", "L5|Sent", "L6|Sent", "L7|Sent", "L8|Sent", "L9|Sent", "L10|Sent",
                         "L11|Sent", "L12|Sent", "L13|Sent", "L14|Sent", std::string(69, 'A') + "|Sent",
                         "BBBBBB|Brod", "|"}));
  ExpectCursor(1, 15);
  EXPECT_EQ(ChangedOutsideTheLog(), 0);
}

TEST_F(OutputWindow, AnUnfinishedSequenceEndsAtTheLineEndOnlyAboveTheLastRow) {
  ShowLine(Text("abc\x1b[3"), "Rcvd", false);
  ExpectCursor(1, 2);
  ShowLine(Text("1mdef"), "Rcvd", false);  // the carriage return closed the sequence
  EXPECT_EQ(Log(), Join({"abc|Rcvd", "1mdef|Rcvd"}, Blank(13)));
  EXPECT_EQ(LogAttributes(), Join(Rows(2, "W|y"), Rows(13, "W|b")));

  ShowNumberedLines(12, "Sent");
  ExpectCursor(1, 15);
  ShowLine(Text("abc\x1b[3"), "Rcvd", false);
  ShowLine(Text("1mred"), "Rcvd", false);  // continues the open sequence
  Rows log = Log();
  EXPECT_EQ(Rows(log.begin() + 12, log.end()), (Rows{"abc|Rcvd", "red|Rcvd", "|"}));
  Rows attributes = LogAttributes();
  EXPECT_EQ(Rows(attributes.begin() + 12, attributes.end()), (Rows{"W|y", "rrrW|y", "W|b"}));
}

TEST_F(OutputWindow, TheNextLineStartsInTheColumnWhereThisOneStarted) {
  Screen().GotoXY(5, 2);
  ShowLine(Text("abc"), "Rcvd", false);
  ExpectCursor(5, 3);
  ShowLine(Text("de"), "Sent", false);
  EXPECT_EQ(Log(), Join({"|", "    abc|Rcvd", "    de|Sent"}, Blank(12)));
  ExpectCursor(5, 4);
}

TEST_F(OutputWindow, WithoutATerminalEachLineIsAlsoOnePlainLogLine) {
  machine.clock.now = {2026, 3, 4, 5, 6, 7, 0};
  ShowLine(Text("\x1b[1;31mHi\tthere\x07\x01\r"), "Sent", true);
  EXPECT_EQ(machine.console.out, "") << "no log line while the screen is shown";

  machine.display.available = false;
  ShowLine(Text("\x1b[1;31mHi\tthere\x07\x01\r"), "Sent", true);
  ShowLine(Text(""), "Rcvd", false);
  machine.clock.now = {2026, 12, 31, 23, 59, 58, 99};
  ShowLine(Text("\xfe \xaeok\xaf"), "Brod", false);
  EXPECT_EQ(machine.console.out,
            "2026-03-04 05:06:07 Sent Hi\tthere\n"
            "2026-03-04 05:06:07 Rcvd \n"
            "2026-12-31 23:59:58 Brod \xfe \xaeok\xaf\n");
  // The window itself is kept up as well: the tab moved to column 8, the BEL dropped.
  EXPECT_EQ(Log(), Join({"Hi     there\x01|Sent", "Hi     there\x01|Sent", "|Rcvd", "\xfe \xaeok\xaf|Brod"}, Blank(11)));
}

}  // namespace
}  // namespace tandem
