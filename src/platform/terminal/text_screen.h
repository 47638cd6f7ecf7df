// The PC text screen: 80 x 25 cells of a code page 437 character and an
// attribute, exactly the 4000-byte image of the display memory, with the
// current text window (clipping rectangle), cursor, current attribute and
// cursor shape. The screen driver's writing of characters (CR, LF, BS,
// wrapping and scrolling) belongs here.
//
// Window coordinates are relative to the current window and count from 1;
// screen coordinates count from 1 at the upper left cell. Attributes are
// background x 16 + foreground, bit 3 intensity, bit 7 blink.
//
// There is one screen for the whole program (Screen()). It is a plain value
// model; a Display shows it on the real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tandem::platform {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Window {
  int left = 1, top = 1, right = 80, bottom = 25;  // screen coordinates
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  friend bool operator==(const Window&, const Window&) = default;
};

using ScreenImage = std::array<std::uint8_t, 4000>;

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen();

  // The text window, in screen coordinates. An invalid rectangle is ignored.
  // Setting the window puts the cursor at its upper left cell.
  void SetWindow(int left, int top, int right, int bottom);
  const Window& CurrentWindow() const { return window_; }

  // The cursor, relative to the window. GotoXY outside the window is ignored.
  int WhereX() const { return cursorX_; }
  int WhereY() const { return cursorY_; }
  void GotoXY(int x, int y);

  std::uint8_t TextAttr() const { return attribute_; }
  void SetTextAttr(std::uint8_t attribute) { attribute_ = attribute; }
  void SetForeground(std::uint8_t colour);  // bits 0-3 (and clears blink)
  void SetBackground(std::uint8_t colour);  // bits 4-6

  // Clears the window with the current attribute; cursor to (1, 1).
  void ClearWindow();
  // Clears from the cursor to the end of its window row; the cursor stays.
  void ClearToEndOfLine();

  // The screen driver: writes one character at the cursor. CR to column 1,
  // LF one row down (scrolling the window on its last row), BS one column
  // left (not past 1, nothing erased), every other byte drawn as its glyph,
  // the cursor advancing and wrapping after the window's last column.
  void WriteChar(std::uint8_t character);
  void Write(std::string_view text);
  // Bytes that are neither CR, LF nor BS, drawn as WriteChar draws each in
  // turn, a row's worth at a time.
  void WriteGlyphs(const std::uint8_t* glyphs, std::size_t count);

  // Scrolls the screen rectangle up by one line, the freed bottom line filled
  // with blanks of `fillAttribute` (video BIOS function 06h with one line).
  void ScrollUp(int left, int top, int right, int bottom, std::uint8_t fillAttribute);

  // Cursor shape (video BIOS function 01h). Start line 20 hides the cursor.
  void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);
  bool CursorVisible() const;
  std::uint8_t CursorStartLine() const { return cursorStart_; }
  std::uint8_t CursorEndLine() const { return cursorEnd_; }

  // Direct access to the cells, in screen coordinates.
  Cell& At(int column, int row) { return cells_[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int column, int row) const { return cells_[(row - 1) * kColumns + (column - 1)]; }
  // Changes one cell, in screen coordinates, so that Version() grows; a
  // position off the screen is ignored.
  void Put(int column, int row, Cell cell);

  // The 4000-byte display memory image, character then attribute per cell.
  ScreenImage Save() const;
  void Restore(const ScreenImage& image);

  // Grows with every change of a cell, the cursor or its shape, so a
  // renderer knows when there is something new to show.
  std::uint64_t Version() const { return version_; }

 private:
  void Touch() { ++version_; }
  void NewLine();

  std::array<Cell, kColumns * kRows> cells_{};
  Window window_{};
  int cursorX_ = 1, cursorY_ = 1;
  std::uint8_t attribute_ = 0x07;
  std::uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  std::uint64_t version_ = 0;
};

// The one PC text screen of the program.
TextScreen& Screen();

}  // namespace tandem::platform
