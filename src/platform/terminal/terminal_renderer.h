// Turns the PC text screen into the bytes that make a real terminal show it.
//
// Render(lastShown, current, caps) is a pure function: given what the
// terminal shows now and what it should show, it gives the bytes that take it
// there, touching only the cells that differ. The cells are drawn as their
// code page 437 glyphs (UTF-8, or the terminal's line-drawing set and the
// nearest ASCII), so no byte held in a cell ever reaches the terminal as a
// control code; every control sequence in the output is one of the caps'.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/text_screen.h"

namespace tandem::platform {

// What the terminal is to show: the 80 x 25 cells and the cursor.
struct ScreenFrame {
  std::array<Cell, TextScreen::kColumns * TextScreen::kRows> cells{};
  int cursorColumn = 1, cursorRow = 1;  // screen coordinates
  bool cursorVisible = true;

  const Cell& At(int column, int row) const { return cells[(row - 1) * TextScreen::kColumns + (column - 1)]; }
  Cell& At(int column, int row) { return cells[(row - 1) * TextScreen::kColumns + (column - 1)]; }
  static ScreenFrame Of(const TextScreen& screen);
  friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

// The terminal's own strings, taken from terminfo (or a plain ANSI set). An
// empty string is a capability the terminal lacks.
struct TerminalCaps {
  bool utf8 = true;  // glyphs as UTF-8; otherwise line drawing and ASCII
  int colours = 8;   // 16 or more: bright colours of their own, else bold
  // False when the sysop asks for no colour (NO_COLOR): attributes are drawn
  // as reverse, bold and blink alone, as MonochromeOf says.
  bool colour = true;
  bool lastCellScrolls = false;  // writing the bottom right cell scrolls
  std::string clear, sgr0, bold, blink, reverse;
  std::string cursorHidden, cursorNormal;  // civis, cnorm
  std::string underlineCursor, defaultCursor;  // DECSCUSR where it exists
  std::string enterAlternate, leaveAlternate;  // smcup, rmcup
  std::string keypadOn, keypadOff;             // smkx, rmkx
  std::string marginsOff, marginsOn;           // rmam, smam
  std::string lineDrawingOn, lineDrawingOff;   // smacs, rmacs
  std::array<char, 128> lineDrawing{};  // VT100 line-drawing letter -> the terminal's byte, 0 if none
  std::array<std::string, 16> foreground;  // ANSI colour numbers (setaf)
  std::array<std::string, 8> background;   // setab
  // The cursor to a row and column counted from 0 (cup).
  std::function<std::string(int row, int column)> moveTo;

  // A plain ANSI terminal (for a TERM that terminfo does not know).
  static TerminalCaps Ansi(bool utf8);
};

// How a PC attribute is drawn without colour. A background with green in it
// (green, cyan, brown, light grey: the light ones) is drawn in reverse, so
// the panels and the selected field stand out from the dark ones; a bright
// foreground other than dark grey is bold; blink stays blink.
struct Monochrome {
  bool reverse, bold, blink;
  friend bool operator==(const Monochrome&, const Monochrome&) = default;
};
Monochrome MonochromeOf(std::uint8_t attribute);

// The bytes that take the terminal from lastShown (nullopt: unknown, so it
// is cleared and painted in full) to current.
std::string Render(const std::optional<ScreenFrame>& lastShown, const ScreenFrame& current,
                   const TerminalCaps& caps);

// The one message shown instead of the screen while the terminal is smaller
// than 80 x 25: two centred lines, in shorter forms where the terminal is
// narrow, one line on a single row; it fits any size down to 1 x 1.
std::string RenderTooSmall(int columns, int rows, const TerminalCaps& caps);

// Entering the full screen (alternate screen, keypad application mode) and
// leaving it (pen, cursor, keypad and normal screen as they were).
std::string EnterFullScreenBytes(const TerminalCaps& caps);
std::string LeaveFullScreenBytes(const TerminalCaps& caps);

// The bytes a cell's character is drawn with when the line-drawing set and
// ASCII must do: the VT100 line-drawing letter (0 if none) and the nearest
// ASCII character.
struct PlainGlyph {
  char lineDrawing;
  char ascii;
};
PlainGlyph PlainGlyphOf(std::uint8_t character);

}  // namespace tandem::platform
