// Screen regions as literal rows for tests: the characters of each row, and
// the attributes of each row spelt with one legend letter per cell.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/text_screen.h"

namespace tandem::screen_test {

// A rectangle in screen coordinates, corners included.
struct Region {
  int left, top, right, bottom;
};

// Which letter stands for which attribute; an attribute not in the legend
// shows as '?'.
using Legend = std::vector<std::pair<char, std::uint8_t>>;

inline std::vector<std::string> Characters(const platform::TextScreen& screen, Region region) {
  std::vector<std::string> rows;
  for (int row = region.top; row <= region.bottom; ++row) {
    std::string text;
    for (int column = region.left; column <= region.right; ++column)
      text += static_cast<char>(screen.At(column, row).character);
    rows.push_back(text);
  }
  return rows;
}

inline std::vector<std::string> Attributes(const platform::TextScreen& screen, Region region,
                                           const Legend& legend) {
  std::vector<std::string> rows;
  for (int row = region.top; row <= region.bottom; ++row) {
    std::string text;
    for (int column = region.left; column <= region.right; ++column) {
      char letter = '?';
      for (const auto& [symbol, attribute] : legend)
        if (screen.At(column, row).attribute == attribute) letter = symbol;
      text += letter;
    }
    rows.push_back(text);
  }
  return rows;
}

// Fills the whole screen with one character in one attribute.
inline void FillScreen(platform::TextScreen& screen, char character, std::uint8_t attribute) {
  for (int row = 1; row <= platform::TextScreen::kRows; ++row)
    for (int column = 1; column <= platform::TextScreen::kColumns; ++column)
      screen.Put(column, row, {static_cast<std::uint8_t>(character), attribute});
}

}  // namespace tandem::screen_test
