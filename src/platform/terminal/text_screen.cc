#include "platform/terminal/text_screen.h"

#include <algorithm>

#include "base/keys.h"

namespace tandem::platform {
namespace {

using keys::kBackspace;
using keys::kCarriageReturn;
using keys::kLineFeed;

// The character cell of the VGA text mode is 16 scan lines high.
constexpr std::uint8_t kScanLines = 16;
// Bit 5 of the start line switches the cursor off on every adapter.
constexpr std::uint8_t kCursorDisable = 0x20;

}  // namespace

TextScreen::TextScreen() = default;

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  window_ = {left, top, right, bottom};
  cursorX_ = 1;
  cursorY_ = 1;
  Touch();
}

void TextScreen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > window_.Width() || y > window_.Height()) return;
  cursorX_ = x;
  cursorY_ = y;
  Touch();
}

void TextScreen::SetForeground(std::uint8_t colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x0F));
}

void TextScreen::SetBackground(std::uint8_t colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextScreen::ClearWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column) At(column, row) = {' ', attribute_};
  cursorX_ = 1;
  cursorY_ = 1;
  Touch();
}

void TextScreen::ClearToEndOfLine() {
  int row = window_.top + cursorY_ - 1;
  for (int column = window_.left + cursorX_ - 1; column <= window_.right; ++column)
    At(column, row) = {' ', attribute_};
  Touch();
}

void TextScreen::NewLine() {
  if (cursorY_ < window_.Height()) {
    ++cursorY_;
  } else {
    ScrollUp(window_.left, window_.top, window_.right, window_.bottom, attribute_);
  }
}

void TextScreen::WriteChar(std::uint8_t character) {
  switch (character) {
    case kCarriageReturn:
      cursorX_ = 1;
      break;
    case kLineFeed:
      NewLine();
      break;
    case kBackspace:
      if (cursorX_ > 1) --cursorX_;
      break;
    default:
      At(window_.left + cursorX_ - 1, window_.top + cursorY_ - 1) = {character, attribute_};
      // No deferred wrap: after the last column the cursor is at once on
      // column 1 of the next row, the window scrolled when it was the last.
      if (++cursorX_ > window_.Width()) {
        cursorX_ = 1;
        NewLine();
      }
      break;
  }
  Touch();
}

void TextScreen::WriteGlyphs(const std::uint8_t* glyphs, std::size_t count) {
  while (count > 0) {
    const int room = window_.Width() - cursorX_ + 1;
    if (room <= 0) {
      // A cursor past the window's edge: as WriteChar has it.
      WriteChar(*glyphs++);
      --count;
      continue;
    }
    const std::size_t run = std::min(count, static_cast<std::size_t>(room));
    Cell* cell = &At(window_.left + cursorX_ - 1, window_.top + cursorY_ - 1);
    for (std::size_t i = 0; i < run; ++i) cell[i] = {glyphs[i], attribute_};
    glyphs += run;
    count -= run;
    cursorX_ += static_cast<int>(run);
    if (cursorX_ > window_.Width()) {
      cursorX_ = 1;
      NewLine();
    }
    Touch();
  }
}

void TextScreen::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void TextScreen::ScrollUp(int left, int top, int right, int bottom, std::uint8_t fillAttribute) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(kColumns));
  bottom = std::min(bottom, static_cast<int>(kRows));
  if (left > right || top > bottom) return;
  // Row by row: each row of the rectangle is one run of cells.
  const int width = right - left + 1;
  for (int row = top; row < bottom; ++row) std::copy_n(&At(left, row + 1), width, &At(left, row));
  std::fill_n(&At(left, bottom), width, Cell{' ', fillAttribute});
  Touch();
}

void TextScreen::SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  Touch();
}

bool TextScreen::CursorVisible() const {
  // Hidden when switched off, when it would start below the character cell
  // (start line 20), or when it would start below its own end.
  if ((cursorStart_ & kCursorDisable) != 0) return false;
  std::uint8_t start = cursorStart_ & 0x1F;
  std::uint8_t end = cursorEnd_ & 0x1F;
  return start < kScanLines && start <= end;
}

void TextScreen::Put(int column, int row, Cell cell) {
  if (column < 1 || row < 1 || column > kColumns || row > kRows) return;
  At(column, row) = cell;
  Touch();
}

ScreenImage TextScreen::Save() const {
  ScreenImage image{};
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    image[2 * i] = cells_[i].character;
    image[2 * i + 1] = cells_[i].attribute;
  }
  return image;
}

void TextScreen::Restore(const ScreenImage& image) {
  for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] = {image[2 * i], image[2 * i + 1]};
  Touch();
}

TextScreen& Screen() {
  static TextScreen screen;
  return screen;
}

}  // namespace tandem::platform
