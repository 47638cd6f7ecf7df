/*
 * Wraps a libvterm terminal and translates its cells into PC terms. Bytes given to Feed() change
 * libvterm's own screen, and the readers fetch cells from it on demand, so nothing is cached here
 * but the size and three terminal properties. Those properties arrive through a callback while
 * input is handled. Callers count columns and rows from 1, libvterm from 0, and the shift is made
 * at this border.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include <map>

#include "platform/terminal/cp437.h"

namespace tandem::test {
namespace {

// ANSI colour number (red 1, blue 4) to PC colour number (blue 1, red 4).
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Only palette colours 0 to 15 have a PC number; direct RGB and higher indexes give the fallback.
// Bright red, index 9, splits into 1 and 8, and becomes 4 | 8 = 12.
int PcColour(const VTermColor& colour, int fallback) {
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return fallback;
  int index = colour.indexed.idx;
  if (index >= 16) return fallback;
  return kPcOfAnsi[index & 7] | (index & 8);
}

// The way back from a glyph to its code page 437 byte, control glyphs
// included (a blank is 20h).
std::uint8_t ByteOfGlyph(char32_t glyph) {
  static const std::map<char32_t, std::uint8_t> bytes = [] {
    std::map<char32_t, std::uint8_t> map;
    // Counting down lets the lowest byte win where several share a glyph, since each later store
    // replaces the earlier one.
    for (int byte = 255; byte >= 1; --byte) map[platform::Cp437Glyph(static_cast<std::uint8_t>(byte))] = static_cast<std::uint8_t>(byte);
    return map;
  }();
  auto found = bytes.find(glyph);
  return found == bytes.end() ? '?' : found->second;
}

VTermScreenCell CellAt(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table rather than a copy, so the table must outlive every
  // screen; one static table serves them all.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      return SetTermProp(prop, value, self);
    };
    return c;
  }();
  // `this` is handed back at each callback, so the object must stay at one address. Registering
  // before the reset lets the properties that the reset announces reach the members.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

// The untyped parameters keep the vterm types out of the header. The 1 returned tells libvterm
// that the property was handled.
int VtermScreen::SetTermProp(int prop, void* value, void* self) {
  auto* me = static_cast<VtermScreen*>(self);
  auto* v = static_cast<VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: me->cursorVisible_ = v->boolean; break;
    case VTERM_PROP_CURSORSHAPE: me->cursorShape_ = v->number; break;
    case VTERM_PROP_ALTSCREEN: me->alternateScreen_ = v->boolean; break;
    default: break;
  }
  return 1;
}

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

char32_t VtermScreen::Glyph(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

platform::Cell VtermScreen::At(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  int foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : PcColour(cell.fg, 7);
  // A PC background has three bits, so the bright bit is dropped here; left in, it would land on
  // bit 7 and read as blink.
  int background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : PcColour(cell.bg, 0) & 7;
  if (cell.attrs.bold) foreground |= 8;
  // Bold yellow on blue: ANSI 3 becomes 6, bold makes it 14, ANSI 4 becomes 1, and 1 << 4 | 14
  // gives 1Eh, or 9Eh when it blinks.
  int attribute = background << 4 | foreground | (cell.attrs.blink ? 0x80 : 0);
  char32_t glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  return platform::Cell{ByteOfGlyph(glyph), static_cast<std::uint8_t>(attribute)};
}

VtermScreen::Pen VtermScreen::PenAt(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return Pen{!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), cell.attrs.reverse != 0,
             cell.attrs.bold != 0, cell.attrs.blink != 0};
}

std::string VtermScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += static_cast<char>(At(column, row).character);
  return text;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

}  // namespace tandem::test
