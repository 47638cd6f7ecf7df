// Test support for the output window: the log's rows as text and as
// attributes, and a fixture with the status screen's frame drawn around an
// empty log, as the relay loop leaves it before the first line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/output_window.h"
#include "platform/fake_machine.h"
#include "platform/terminal/text_screen.h"
#include "support/screen_rows.h"

namespace tandem::testing {

using platform::Screen;
using Rows = std::vector<std::string>;

inline std::string TrimSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A run of one letter at the end of a row is written once.
inline std::string TrimRepeatedTail(std::string s) {
  while (s.size() >= 2 && s[s.size() - 1] == s[s.size() - 2]) s.pop_back();
  return s;
}

// The log's 15 rows as "text area|tag column", trailing blanks left out.
inline Rows Log() {
  Rows text = screen_test::Characters(Screen(), {3, 4, 71, 18});
  Rows tags = screen_test::Characters(Screen(), {73, 4, 76, 18});
  Rows rows;
  for (std::size_t i = 0; i < text.size(); ++i) rows.push_back(TrimSpaces(text[i]) + "|" + TrimSpaces(tags[i]));
  return rows;
}

// The attributes of those rows, a repeated last letter written once:
// W bright white on black, y yellow on blue, b bright white on blue, r bright red.
inline Rows LogAttributes() {
  const screen_test::Legend legend{{'W', 0x0F}, {'y', 0x1E}, {'b', 0x1F}, {'r', 0x0C}, {'.', 0x07}};
  Rows text = screen_test::Attributes(Screen(), {3, 4, 71, 18}, legend);
  Rows tags = screen_test::Attributes(Screen(), {73, 4, 76, 18}, legend);
  Rows rows;
  for (std::size_t i = 0; i < text.size(); ++i)
    rows.push_back(TrimRepeatedTail(text[i]) + "|" + TrimRepeatedTail(tags[i]));
  return rows;
}

inline Rows Blank(std::size_t n) { return Rows(n, "|"); }

inline Rows Join(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OutputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen() = platform::TextScreen();
    window = OutputWindow();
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
  void TearDown() override { Screen() = platform::TextScreen(); }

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
    for (int i = 1; i <= count; ++i) window.ShowLine(Text("L" + std::to_string(i)), tag);
  }

  void ExpectCursor(int x, int y) {
    EXPECT_EQ(Screen().CurrentWindow(), (platform::Window{3, 4, 71, 18}));
    EXPECT_EQ(Screen().WhereX(), x);
    EXPECT_EQ(Screen().WhereY(), y);
  }

  platform::FakeMachine machine;
  // The window under test, made anew by each SetUp.
  OutputWindow window;
  platform::ScreenImage start{};
};

}  // namespace tandem::testing
