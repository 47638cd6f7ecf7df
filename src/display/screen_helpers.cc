#include "display/screen_helpers.h"

#include <algorithm>

#include "base/keys.h"
#include "platform/services.h"

namespace tandem {
namespace {

using keys::kBackspace;
using keys::kEnter;
using keys::kEsc;

constexpr std::uint8_t kShadow = 0x08;  // dark grey on black

// The codes EditField inserts: 1 to 254 except Enter and ESC.
bool InEditAllowedChars(std::uint8_t c) { return c >= 1 && c <= 254 && c != kEnter && c != kEsc; }

// One key code as the keyboard gives it; the sysop sees the screen first.
std::uint8_t ReadRawKey() {
  platform::TheDisplay().Present();
  return platform::TheKeyboard().ReadKey();
}

// The field being edited: its text, the cursor's place in it (1 = first
// character) and the field's start on the screen.
struct Field {
  Text text;
  int cur = 1;
  int x0 = 1, y0 = 1;
  int maxLen = 1;

  // Just after the last non-space character among positions 1 to
  // maxLen - 1; positions beyond the text count as spaces.
  int EndPlace() const {
    int last = std::min(maxLen - 1, static_cast<int>(text.Length()));
    for (int position = last; position >= 1; --position)
      if (text[position - 1] != ' ') return position + 1;
    return 1;
  }
  void WriteFromStart(std::string_view s) const {
    platform::Screen().GotoXY(x0, y0);
    platform::Screen().Write(s);
  }
  void RewriteWithOneSpace() const {
    WriteFromStart(text.View());
    platform::Screen().WriteChar(' ');
  }
  void PlaceCursor(int offset) const { platform::Screen().GotoXY(x0 + offset, y0); }
};

void MoveLeft(Field& f) { f.cur = std::max(f.cur - 1, 1); }
void MoveRight(Field& f) { f.cur = std::min(f.cur + 1, f.maxLen); }
void MoveHome(Field& f) { f.cur = 1; }
void MoveEnd(Field& f) { f.cur = f.EndPlace(); }
void DeleteAtCursor(Field& f) {
  if (f.text.Empty()) return;
  f.text.Delete(static_cast<std::size_t>(f.cur - 1), 1);
  f.RewriteWithOneSpace();
}

struct ExtendedKey {
  std::uint8_t code;
  void (*run)(Field& field);
};

// Extended keys by their second code; others are ignored.
constexpr ExtendedKey kExtendedKeys[] = {
    {keys::kLeftScan, MoveLeft}, {keys::kRightScan, MoveRight}, {keys::kHomeScan, MoveHome},
    {keys::kEndScan, MoveEnd},   {keys::kDelScan, DeleteAtCursor},
};

}  // namespace

void CursorOff() { platform::Screen().SetCursorShape(20, 0); }

void CursorOn() { platform::Screen().SetCursorShape(6, 7); }

std::uint16_t ReadKeyCode() {
  std::uint8_t key = ReadRawKey();
  if (key != 0) return key;
  return static_cast<std::uint16_t>(256 + ReadRawKey());
}

void EditField(Text& result, std::uint8_t maxLen, const Text& initial) {
  // result and initial may be one variable: copy both before anything else.
  const Text atEntry = result;
  const Text start = initial;
  platform::TextScreen& screen = platform::Screen();

  Field f;
  f.x0 = screen.WhereX();
  f.y0 = screen.WhereY();
  f.maxLen = maxLen;
  if (!start.Empty() && InEditAllowedChars(start[0])) f.text = start;
  f.text.Truncate(maxLen);
  while (f.text.Length() < maxLen) f.text += ' ';
  f.WriteFromStart(f.text.View());
  f.cur = f.EndPlace();
  f.PlaceCursor(f.cur - 1);

  bool firstKey = true;
  for (;;) {
    // A trailing space never blocks an insertion.
    if (f.text.Length() == maxLen && !f.text.Empty() && f.text.Last() == ' ') f.text.PopBack();
    std::uint8_t key = ReadRawKey();
    if (firstKey) {
      firstKey = false;
      // Typing straight away replaces the old value.
      if (key == kBackspace || (key >= 32 && key <= 254)) {
        f.text.Clear();
        f.WriteFromStart(std::string(maxLen, ' '));
        f.cur = 1;
        f.PlaceCursor(0);
      }
    }
    if (key == kEnter) break;
    if (key == kBackspace) {
      if (f.cur > 1) {
        --f.cur;
        f.text.Delete(static_cast<std::size_t>(f.cur - 1), 1);
        f.RewriteWithOneSpace();
        f.PlaceCursor(f.cur - 1);
      }
    } else if (InEditAllowedChars(key)) {
      // There is no overwrite mode: a full text takes nothing more.
      if (f.cur <= f.maxLen && f.text.Length() < maxLen) {
        f.text.Insert(static_cast<std::size_t>(f.cur - 1), std::string(1, static_cast<char>(key)));
        f.WriteFromStart(f.text.View());
        f.PlaceCursor(f.cur);
        ++f.cur;
      }
    } else if (key == kEsc) {
      f.text = atEntry;  // the caller redraws the field
      break;
    } else if (key == 0) {
      std::uint8_t code = ReadRawKey();
      for (const ExtendedKey& extended : kExtendedKeys) {
        if (extended.code == code) {
          extended.run(f);
          break;
        }
      }
      f.PlaceCursor(f.cur - 1);
    }
  }

  while (!f.text.Empty() && f.text.Last() == ' ') f.text.PopBack();
  result = f.text;
  screen.GotoXY(f.x0, f.y0);
}

void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t foreground,
             std::uint8_t background) {
  platform::TextScreen& screen = platform::Screen();
  const std::uint8_t attribute = static_cast<std::uint8_t>(background * 16 + foreground);
  screen.SetTextAttr(attribute);
  auto put = [&](int column, int row, std::uint8_t character) { screen.Put(column, row, {character, attribute}); };

  for (int row = y1; row <= y2; ++row)
    for (int column = x1; column <= x2; ++column) put(column, row, ' ');
  for (int column = x1 + 1; column <= x2 - 1; ++column) {
    put(column, y1, 196);
    put(column, y2, 196);
  }
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    put(x1, row, 179);
    put(x2, row, 179);
  }
  put(x1, y1, 218);
  put(x2, y1, 191);
  put(x1, y2, 192);
  put(x2, y2, 217);

  // The shadow darkens the cells below and to the right; their characters stay.
  auto darken = [&](int column, int row) {
    if (column < 1 || row < 1 || column > platform::TextScreen::kColumns || row > platform::TextScreen::kRows) return;
    screen.Put(column, row, {screen.At(column, row).character, kShadow});
  };
  for (int column = x1 + 2; column <= x2 + 2; ++column) darken(column, y2 + 1);
  for (int row = y1 + 2; row <= y2 + 1; ++row) {
    darken(x2 + 1, row);
    darken(x2 + 2, row);
  }

  screen.SetWindow(1, 1, platform::TextScreen::kColumns, platform::TextScreen::kRows);
}

void SaveScreen(platform::ScreenImage& buffer) { buffer = platform::Screen().Save(); }

void RestoreScreen(const platform::ScreenImage& buffer) { platform::Screen().Restore(buffer); }

}  // namespace tandem
