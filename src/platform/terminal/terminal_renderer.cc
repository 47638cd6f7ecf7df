#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <cstdio>

#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr int kRows = TextScreen::kRows;

// PC colour number (blue 1, red 4) to ANSI colour number (red 1, blue 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Code page 437 without UTF-8: the VT100 line-drawing letter where the set
// has the glyph (double lines drawn single), and the nearest ASCII.
constexpr PlainGlyph kPlain[256] = {
    {0, ' '},   {0, 'o'},   {0, 'o'},   {0, '*'},   {'`', '*'}, {0, '*'},   {0, '*'},   {'~', '*'},  // 00h
    {0, '*'},   {0, 'o'},   {0, 'o'},   {0, 'm'},   {0, 'f'},   {0, '#'},   {0, '#'},   {0, '*'},    // 08h
    {0, '>'},   {0, '<'},   {0, '|'},   {0, '!'},   {0, 'P'},   {0, 'S'},   {0, '_'},   {0, '|'},    // 10h
    {'-', '^'}, {'.', 'v'}, {'+', '>'}, {',', '<'}, {0, 'L'},   {0, '-'},   {0, '^'},   {0, 'v'},    // 18h
    {0, ' '},   {0, '!'},   {0, '"'},   {0, '#'},   {0, '$'},   {0, '%'},   {0, '&'},   {0, '\''},   // 20h
    {0, '('},   {0, ')'},   {0, '*'},   {0, '+'},   {0, ','},   {0, '-'},   {0, '.'},   {0, '/'},    // 28h
    {0, '0'},   {0, '1'},   {0, '2'},   {0, '3'},   {0, '4'},   {0, '5'},   {0, '6'},   {0, '7'},    // 30h
    {0, '8'},   {0, '9'},   {0, ':'},   {0, ';'},   {0, '<'},   {0, '='},   {0, '>'},   {0, '?'},    // 38h
    {0, '@'},   {0, 'A'},   {0, 'B'},   {0, 'C'},   {0, 'D'},   {0, 'E'},   {0, 'F'},   {0, 'G'},    // 40h
    {0, 'H'},   {0, 'I'},   {0, 'J'},   {0, 'K'},   {0, 'L'},   {0, 'M'},   {0, 'N'},   {0, 'O'},    // 48h
    {0, 'P'},   {0, 'Q'},   {0, 'R'},   {0, 'S'},   {0, 'T'},   {0, 'U'},   {0, 'V'},   {0, 'W'},    // 50h
    {0, 'X'},   {0, 'Y'},   {0, 'Z'},   {0, '['},   {0, '\\'},  {0, ']'},   {0, '^'},   {0, '_'},    // 58h
    {0, '`'},   {0, 'a'},   {0, 'b'},   {0, 'c'},   {0, 'd'},   {0, 'e'},   {0, 'f'},   {0, 'g'},    // 60h
    {0, 'h'},   {0, 'i'},   {0, 'j'},   {0, 'k'},   {0, 'l'},   {0, 'm'},   {0, 'n'},   {0, 'o'},    // 68h
    {0, 'p'},   {0, 'q'},   {0, 'r'},   {0, 's'},   {0, 't'},   {0, 'u'},   {0, 'v'},   {0, 'w'},    // 70h
    {0, 'x'},   {0, 'y'},   {0, 'z'},   {0, '{'},   {0, '|'},   {0, '}'},   {0, '~'},   {0, '^'},    // 78h
    {0, 'C'},   {0, 'u'},   {0, 'e'},   {0, 'a'},   {0, 'a'},   {0, 'a'},   {0, 'a'},   {0, 'c'},    // 80h
    {0, 'e'},   {0, 'e'},   {0, 'e'},   {0, 'i'},   {0, 'i'},   {0, 'i'},   {0, 'A'},   {0, 'A'},    // 88h
    {0, 'E'},   {0, 'a'},   {0, 'A'},   {0, 'o'},   {0, 'o'},   {0, 'o'},   {0, 'u'},   {0, 'u'},    // 90h
    {0, 'y'},   {0, 'O'},   {0, 'U'},   {0, 'c'},   {'}', 'L'}, {0, 'Y'},   {0, 'P'},   {0, 'f'},    // 98h
    {0, 'a'},   {0, 'i'},   {0, 'o'},   {0, 'u'},   {0, 'n'},   {0, 'N'},   {0, 'a'},   {0, 'o'},    // A0h
    {0, '?'},   {0, '-'},   {0, '-'},   {0, '%'},   {0, '%'},   {0, '!'},   {0, '<'},   {0, '>'},    // A8h
    {'a', '#'}, {'a', '#'}, {'a', '#'}, {'x', '|'}, {'u', '+'}, {'u', '+'}, {'u', '+'}, {'k', '+'},  // B0h
    {'k', '+'}, {'u', '+'}, {'x', '|'}, {'k', '+'}, {'j', '+'}, {'j', '+'}, {'j', '+'}, {'k', '+'},  // B8h
    {'m', '+'}, {'v', '+'}, {'w', '+'}, {'t', '+'}, {'q', '-'}, {'n', '+'}, {'t', '+'}, {'t', '+'},  // C0h
    {'m', '+'}, {'l', '+'}, {'v', '+'}, {'w', '+'}, {'t', '+'}, {'q', '='}, {'n', '+'}, {'v', '+'},  // C8h
    {'v', '+'}, {'w', '+'}, {'w', '+'}, {'m', '+'}, {'m', '+'}, {'l', '+'}, {'l', '+'}, {'n', '+'},  // D0h
    {'n', '+'}, {'j', '+'}, {'l', '+'}, {'0', '#'}, {0, '#'},   {0, '#'},   {0, '#'},   {0, '#'},    // D8h
    {0, 'a'},   {0, 'B'},   {0, 'G'},   {'{', 'p'}, {0, 'S'},   {0, 's'},   {0, 'u'},   {0, 't'},    // E0h
    {0, 'F'},   {0, 'O'},   {0, 'O'},   {0, 'd'},   {0, '8'},   {0, 'f'},   {0, 'e'},   {0, 'n'},    // E8h
    {0, '='},   {'g', '+'}, {'z', '>'}, {'y', '<'}, {0, '('},   {0, ')'},   {0, '/'},   {0, '~'},    // F0h
    {'f', 'o'}, {'~', '.'}, {'~', '.'}, {0, 'v'},   {0, 'n'},   {0, '2'},   {0, '#'},   {0, ' '},    // F8h
};

// The size message, each line from its longest form to its shortest; the
// longest one that fits is shown, and the shortest is cut to the width.
constexpr int kTooSmallForms = 4;
constexpr const char* kNeeds[kTooSmallForms] = {"Tandem needs a terminal of 80 x 25.", "Tandem needs 80 x 25.",
                                                "Needs 80 x 25.", "80x25"};
constexpr const char* kTerminalIs[kTooSmallForms] = {"This terminal is %d x %d.", "This is %d x %d.", "Now %d x %d.",
                                                     "%dx%d"};

using Forms = std::array<std::string, kTooSmallForms>;

std::string FittingForm(const Forms& forms, int room) {
  if (room <= 0) return {};
  for (const std::string& form : forms)
    if (form.size() <= static_cast<std::size_t>(room)) return form;
  return forms.back().substr(0, static_cast<std::size_t>(room));
}

// How the terminal draws one PC attribute.
struct Rendition {
  int foreground = 7;  // ANSI colour number, 8-15 bright; -1 none
  int background = 0;
  bool bold = false, blink = false, reverse = false;
  friend bool operator==(const Rendition&, const Rendition&) = default;
};

constexpr std::uint8_t kGreen = 0x02;     // the colour bit that makes a background light
constexpr std::uint8_t kDarkGrey = 0x08;  // bright black: dimmer, never bold

Rendition RenditionOf(std::uint8_t attribute, const TerminalCaps& caps) {
  Rendition r;
  if (!caps.colour) {
    Monochrome mono = MonochromeOf(attribute);
    r.foreground = r.background = -1;
    r.reverse = mono.reverse && !caps.reverse.empty();
    r.bold = mono.bold;
    r.blink = mono.blink && !caps.blink.empty();
    return r;
  }
  bool bright = (attribute & 0x08) != 0;
  r.foreground = kAnsiOfPc[attribute & 0x07];
  if (bright && caps.colours >= 16) {
    r.foreground += 8;
  } else {
    r.bold = bright;
  }
  r.background = kAnsiOfPc[(attribute >> 4) & 0x07];
  r.blink = (attribute & 0x80) != 0 && !caps.blink.empty();
  return r;
}

// What the terminal's pen and cursor are known to be while a frame is built.
class Painter {
 public:
  explicit Painter(const TerminalCaps& caps) : caps_(caps) {}

  std::string& Out() { return out_; }

  void MoveTo(int column, int row) {
    if (column == column_ && row == row_) return;
    out_ += caps_.moveTo(row - 1, column - 1);
    column_ = column;
    row_ = row;
  }

  void Reset() {
    out_ += caps_.sgr0;
    rendition_.reset();
    // sgr0 of many terminals also selects the normal character set.
    lineDrawing_ = caps_.sgr0.find(caps_.lineDrawingOff) != std::string::npos && !caps_.lineDrawingOff.empty()
                       ? std::optional<bool>(false)
                       : std::nullopt;
  }

  void SetAttribute(std::uint8_t attribute) {
    Rendition want = RenditionOf(attribute, caps_);
    if (rendition_ && *rendition_ == want) return;
    // Bold, blink and reverse go off only through sgr0.
    if (!rendition_ || (rendition_->bold && !want.bold) || (rendition_->blink && !want.blink) ||
        (rendition_->reverse && !want.reverse))
      Reset();
    Rendition have = rendition_.value_or(Rendition{-1, -1, false, false, false});
    if (have.foreground != want.foreground && want.foreground >= 0) out_ += caps_.foreground[want.foreground];
    if (have.background != want.background && want.background >= 0) out_ += caps_.background[want.background];
    if (want.bold && !have.bold) out_ += caps_.bold;
    if (want.blink && !have.blink) out_ += caps_.blink;
    if (want.reverse && !have.reverse) out_ += caps_.reverse;
    rendition_ = want;
  }

  // Draws a character at the cursor, which then stands one column further.
  void Draw(std::uint8_t character) {
    if (caps_.utf8) {
      AppendUtf8(out_, Cp437Glyph(character));
    } else {
      PlainGlyph glyph = kPlain[character];
      char drawn = glyph.lineDrawing != 0 && !caps_.lineDrawingOn.empty()
                       ? caps_.lineDrawing[static_cast<unsigned char>(glyph.lineDrawing)]
                       : 0;
      // Only printable bytes come from the terminal's table.
      if (drawn < 0x20 || drawn > 0x7E) drawn = 0;
      SetLineDrawing(drawn != 0);
      out_ += drawn != 0 ? drawn : glyph.ascii;
    }
    // After the last column the terminal may wait to wrap: position unknown.
    if (++column_ > kColumns) column_ = row_ = 0;
  }

  void ForgetPosition() { column_ = row_ = 0; }

 private:
  void SetLineDrawing(bool on) {
    if (lineDrawing_ && *lineDrawing_ == on) return;
    out_ += on ? caps_.lineDrawingOn : caps_.lineDrawingOff;
    lineDrawing_ = on;
  }

  const TerminalCaps& caps_;
  std::string out_;
  int column_ = 0, row_ = 0;  // 0: not known
  std::optional<Rendition> rendition_;
  std::optional<bool> lineDrawing_;
};

void DrawCell(Painter& painter, const ScreenFrame& frame, int column, int row, const TerminalCaps& caps) {
  // A terminal that scrolls when its bottom right cell is written keeps
  // that cell blank.
  if (caps.lastCellScrolls && column == kColumns && row == kRows) return;
  const Cell& cell = frame.At(column, row);
  painter.MoveTo(column, row);
  painter.SetAttribute(cell.attribute);
  painter.Draw(cell.character);
}

}  // namespace

ScreenFrame ScreenFrame::Of(const TextScreen& screen) {
  ScreenFrame frame;
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column) frame.At(column, row) = screen.At(column, row);
  const Window& window = screen.CurrentWindow();
  frame.cursorColumn = std::clamp(window.left + screen.WhereX() - 1, 1, kColumns);
  frame.cursorRow = std::clamp(window.top + screen.WhereY() - 1, 1, kRows);
  frame.cursorVisible = screen.CursorVisible();
  return frame;
}

PlainGlyph PlainGlyphOf(std::uint8_t character) { return kPlain[character]; }

Monochrome MonochromeOf(std::uint8_t attribute) {
  const std::uint8_t foreground = attribute & 0x0F;
  const std::uint8_t background = (attribute >> 4) & 0x07;
  return {(background & kGreen) != 0, (foreground & 0x08) != 0 && foreground != kDarkGrey, (attribute & 0x80) != 0};
}

std::string Render(const std::optional<ScreenFrame>& lastShown, const ScreenFrame& current,
                   const TerminalCaps& caps) {
  Painter painter(caps);
  if (!lastShown) {
    painter.Reset();
    if (caps.utf8) painter.Out() += caps.lineDrawingOff;
    painter.Out() += caps.clear;
    painter.ForgetPosition();
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (lastShown && lastShown->At(column, row) == current.At(column, row)) continue;
      DrawCell(painter, current, column, row, caps);
    }
  }

  bool visibilityChanged = !lastShown || lastShown->cursorVisible != current.cursorVisible;
  if (current.cursorVisible) {
    bool moved = !lastShown || lastShown->cursorColumn != current.cursorColumn ||
                 lastShown->cursorRow != current.cursorRow;
    // Drawing moved the terminal's cursor even when the screen's stayed.
    if (moved || !painter.Out().empty()) painter.MoveTo(current.cursorColumn, current.cursorRow);
    if (visibilityChanged) painter.Out() += caps.cursorNormal + caps.underlineCursor;
  } else if (visibilityChanged) {
    painter.Out() += caps.cursorHidden;
  }
  return std::move(painter.Out());
}

std::string RenderTooSmall(int columns, int rows, const TerminalCaps& caps) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  Forms needs, size;
  for (int i = 0; i < kTooSmallForms; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, kTerminalIs[i], columns, rows);
    needs[i] = kNeeds[i];
    size[i] = text;
  }
  std::string out = caps.sgr0 + caps.cursorHidden + caps.clear;
  // Two rows when there are two, centred; on a single row what is needed.
  const int lineCount = rows >= 2 ? 2 : 1;
  const int top = std::max(0, rows / 2 - 1);
  for (int i = 0; i < lineCount; ++i) {
    const int row = top + i;
    // Nothing wraps; the bottom right cell stays blank where writing it scrolls.
    const int room = columns - (caps.lastCellScrolls && row == rows - 1 ? 1 : 0);
    std::string line = FittingForm(i == 0 ? needs : size, room);
    if (line.empty()) continue;
    out += caps.moveTo(row, (columns - static_cast<int>(line.size())) / 2);
    out += line;
  }
  return out;
}

std::string EnterFullScreenBytes(const TerminalCaps& caps) {
  return caps.enterAlternate + caps.keypadOn + caps.marginsOff;
}

std::string LeaveFullScreenBytes(const TerminalCaps& caps) {
  std::string out = caps.sgr0 + caps.lineDrawingOff + caps.defaultCursor + caps.cursorNormal + caps.marginsOn +
                    caps.keypadOff;
  // Without an alternate screen the sysop's lines follow on a clean screen.
  out += caps.leaveAlternate.empty() ? caps.clear : caps.leaveAlternate;
  return out;
}

TerminalCaps TerminalCaps::Ansi(bool utf8) {
  TerminalCaps caps;
  caps.utf8 = utf8;
  caps.colours = 8;
  caps.clear = "\x1b[H\x1b[2J";
  caps.sgr0 = "\x1b[0m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.reverse = "\x1b[7m";
  caps.cursorHidden = "\x1b[?25l";
  caps.cursorNormal = "\x1b[?25h";
  caps.enterAlternate = "\x1b[?1049h";
  caps.leaveAlternate = "\x1b[?1049l";
  caps.lineDrawingOn = "\x1b(0";
  caps.lineDrawingOff = "\x1b(B";
  for (char c : std::string_view("`afgjklmnopqrstuvwxyz{|}~")) caps.lineDrawing[static_cast<unsigned char>(c)] = c;
  for (int i = 0; i < 8; ++i) {
    caps.foreground[i] = "\x1b[3" + std::to_string(i) + "m";
    caps.foreground[i + 8] = caps.foreground[i];
    caps.background[i] = "\x1b[4" + std::to_string(i) + "m";
  }
  caps.moveTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  return caps;
}

}  // namespace tandem::platform
