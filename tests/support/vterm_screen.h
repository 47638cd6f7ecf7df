// A terminal emulator (libvterm) for tests: feed it what a program wrote to
// its terminal and read back what a sysop would see, cell by cell, as code
// page 437 characters and PC attributes.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/text_screen.h"

struct VTerm;
struct VTermScreen;

namespace tandem::test {

class VtermScreen {
 public:
  explicit VtermScreen(int columns = 80, int rows = 25);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // A cell, counted from 1: its glyph as code page 437 ('?' for a glyph the
  // page lacks, a blank for an empty cell) and its attribute (background x 16
  // + foreground, bold read as bright, blink bit 7).
  platform::Cell At(int column, int row) const;
  // A cell's pen as the terminal holds it: any colour set, and the reverse,
  // bold and blink renditions.
  struct Pen {
    bool coloured = false, reverse = false, bold = false, blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  Pen PenAt(int column, int row) const;
  // The Unicode character of a cell (a blank for an empty cell).
  char32_t Glyph(int column, int row) const;
  // A row's characters as code page 437 bytes, trailing blanks kept.
  std::string Row(int row) const;

  // The cursor, counted from 1.
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  bool CursorUnderline() const { return cursorShape_ == 2; }
  bool AlternateScreen() const { return alternateScreen_; }

 private:
  static int SetTermProp(int prop, void* value, void* self);

  VTerm* vterm_;
  VTermScreen* screen_;
  int columns_, rows_;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;
  bool alternateScreen_ = false;
};

}  // namespace tandem::test
