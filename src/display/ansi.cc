#include "display/ansi.h"

#include <algorithm>
#include <iterator>

#include "base/keys.h"
#include "platform/terminal/text_screen.h"

namespace tandem {
namespace {

using keys::kBell;
using keys::kEsc;
using keys::kFormFeed;
using keys::kTab;

// The emulator's own limits are those of a full screen, whatever the window.
constexpr int kLastColumn = 80;
constexpr int kLastRow = 25;
// Parameters saturate here, however many digits they have.
constexpr int kLargestParam = 32767;

using Emulator = AnsiEmulator::State;

platform::TextScreen& TheScreen() { return platform::Screen(); }

// The count of a cursor move or a coordinate: absent or 0 counts as 1.
int Count(Text& params) {
  int n = NextAnsiParam(params);
  return n == 0 ? 1 : n;
}

// --- Cursor and clearing sequences, one function per final letter --------

void CursorPosition(Emulator&, Text& params) {
  int row = std::min(Count(params), kLastRow);
  int column = std::min(Count(params), kLastColumn);
  TheScreen().GotoXY(column, row);
}

void CursorUp(Emulator&, Text& params) {
  TheScreen().GotoXY(TheScreen().WhereX(), std::max(TheScreen().WhereY() - Count(params), 1));
}

void CursorDown(Emulator&, Text& params) {
  TheScreen().GotoXY(TheScreen().WhereX(), std::min(TheScreen().WhereY() + Count(params), kLastRow));
}

void CursorForward(Emulator&, Text& params) {
  TheScreen().GotoXY(std::min(TheScreen().WhereX() + Count(params), kLastColumn), TheScreen().WhereY());
}

void CursorBack(Emulator&, Text& params) {
  TheScreen().GotoXY(std::max(TheScreen().WhereX() - Count(params), 1), TheScreen().WhereY());
}

void EraseWindow(Emulator&, Text&) { TheScreen().ClearWindow(); }

void EraseToEndOfLine(Emulator&, Text&) { TheScreen().ClearToEndOfLine(); }

void SaveCursor(Emulator& emulator, Text&) {
  emulator.savedColumn = static_cast<std::uint8_t>(TheScreen().WhereX());
  emulator.savedRow = static_cast<std::uint8_t>(TheScreen().WhereY());
}

void RestoreCursor(Emulator& emulator, Text&) { TheScreen().GotoXY(emulator.savedColumn, emulator.savedRow); }

// --- Colours and attributes ------------------------------------------------

// ANSI colour numbers 0-7 as PC colour numbers.
constexpr std::uint8_t kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t ResetAttribute(std::uint8_t, int) { return 0x07; }
std::uint8_t SetIntensity(std::uint8_t attribute, int) { return attribute | 0x08; }
std::uint8_t SetBlink(std::uint8_t attribute, int) { return attribute | 0x80; }

std::uint8_t Reverse(std::uint8_t attribute, int) {
  std::uint8_t foreground = attribute & 0x07;
  std::uint8_t background = (attribute >> 4) & 0x07;
  return static_cast<std::uint8_t>((attribute & 0x80) | (foreground << 4) | background);
}

std::uint8_t SetForegroundColour(std::uint8_t attribute, int value) {
  return static_cast<std::uint8_t>((attribute & 0xF8) | kPcColourOfAnsi[value - 30]);
}

std::uint8_t SetBackgroundColour(std::uint8_t attribute, int value) {
  return static_cast<std::uint8_t>((attribute & 0x8F) | (kPcColourOfAnsi[value - 40] << 4));
}

struct SgrRule {
  int low, high;
  std::uint8_t (*apply)(std::uint8_t attribute, int value);
};

constexpr SgrRule kSgrRules[] = {
    {0, 0, ResetAttribute},       {1, 1, SetIntensity},         {5, 5, SetBlink},
    {7, 7, Reverse},              {30, 37, SetForegroundColour}, {40, 47, SetBackgroundColour},
};

void SelectGraphicRendition(Emulator&, Text& params) {
  if (params.Empty()) params = "0";
  while (!params.Empty()) {
    int value = NextAnsiParam(params);
    for (const SgrRule& rule : kSgrRules) {
      if (value >= rule.low && value <= rule.high) {
        TheScreen().SetTextAttr(rule.apply(TheScreen().TextAttr(), value));
        break;
      }
    }
  }
}

struct FinalLetter {
  std::uint8_t letter;
  void (*run)(Emulator& emulator, Text& params);
};

// Case-sensitive; every other final byte ends the sequence and is dropped.
constexpr FinalLetter kFinalLetters[] = {
    {'H', CursorPosition}, {'f', CursorPosition},   {'A', CursorUp},   {'B', CursorDown},
    {'C', CursorForward},  {'D', CursorBack},       {'J', EraseWindow}, {'K', EraseToEndOfLine},
    {'m', SelectGraphicRendition}, {'s', SaveCursor}, {'u', RestoreCursor},
};

// --- The state table ---------------------------------------------------------

void Nothing(Emulator&, std::uint8_t) {}
void WriteThrough(Emulator&, std::uint8_t ch) { TheScreen().WriteChar(ch); }
void NextTabStop(Emulator&, std::uint8_t) {
  // Tab stops are columns 8, 16, 24 ... of the window; one past the window's
  // width is ignored by GotoXY, so the cursor stays.
  TheScreen().GotoXY((TheScreen().WhereX() / 8 + 1) * 8, TheScreen().WhereY());
}
void ClearPage(Emulator&, std::uint8_t) { TheScreen().ClearWindow(); }
void StartParams(Emulator& emulator, std::uint8_t) { emulator.ansiParams.Clear(); }
void AppendParam(Emulator& emulator, std::uint8_t ch) { emulator.ansiParams.Append(ch); }  // beyond 255 dropped
void RunFinal(Emulator& emulator, std::uint8_t ch) {
  for (const FinalLetter& entry : kFinalLetters) {
    if (entry.letter == ch) {
      entry.run(emulator, emulator.ansiParams);
      return;
    }
  }
}

struct Transition {
  std::uint8_t state;
  std::uint8_t low, high;  // the input bytes of this row, inclusive
  void (*action)(Emulator& emulator, std::uint8_t ch);
  std::uint8_t next;
};

// The first row that matches the state and the byte applies.
constexpr Transition kTransitions[] = {
    {0, kEsc, kEsc, Nothing, 1},
    {0, kTab, kTab, NextTabStop, 0},
    {0, kFormFeed, kFormFeed, ClearPage, 0},
    {0, kBell, kBell, Nothing, 0},
    {0, 0, 255, WriteThrough, 0},
    {1, '[', '[', StartParams, 2},
    {1, 0, 255, Nothing, 0},
    {2, '0', '9', AppendParam, 2},
    {2, ';', ';', AppendParam, 2},
    {2, 0, 255, RunFinal, 0},
};

constexpr std::size_t kStates = 3;

// For each state and byte, the first row of kTransitions that applies: the
// table is still the rule, looked up in one step instead of row by row.
struct RowIndex {
  std::uint8_t row[kStates][256];
};

constexpr RowIndex MakeRowIndex() {
  RowIndex index{};
  for (std::size_t state = 0; state < kStates; ++state) {
    for (int ch = 0; ch < 256; ++ch) {
      for (std::size_t r = 0; r < std::size(kTransitions); ++r) {
        const Transition& t = kTransitions[r];
        if (t.state == state && ch >= t.low && ch <= t.high) {
          index.row[state][ch] = static_cast<std::uint8_t>(r);
          break;
        }
      }
    }
  }
  return index;
}

constexpr RowIndex kRowIndex = MakeRowIndex();

const Transition& RowFor(const Emulator& emulator, std::uint8_t ch) {
  return kTransitions[kRowIndex.row[emulator.ansiState][ch]];
}

void Apply(Emulator& emulator, const Transition& t, std::uint8_t ch) {
  t.action(emulator, ch);
  if (t.state == 2 && t.next != 2) emulator.ansiParams.Clear();
  emulator.ansiState = t.next;
}

}  // namespace

std::int16_t NextAnsiParam(Text& params) {
  std::size_t k = 0;  // the first character that is not a digit
  int value = 0;
  while (k < params.Length() && params[k] >= '0' && params[k] <= '9') {
    value = std::min(value * 10 + (params[k] - '0'), kLargestParam);
    ++k;
  }
  // The number and the separator after it; a whole number empties params.
  params.Delete(0, k + 1);
  return static_cast<std::int16_t>(value);
}

void AnsiEmulator::WriteChar(std::uint8_t ch) { Apply(state_, RowFor(state_, ch), ch); }

// Plain text outside a sequence that the screen draws as a glyph (not a
// CR, LF or BS, which move the cursor).
bool IsGlyph(const Transition& t, std::uint8_t ch) {
  return t.action == WriteThrough && t.state == 0 && ch != '\r' && ch != '\n' && ch != '\b';
}

void AnsiEmulator::Write(const Text& text) {
  platform::TextScreen& screen = TheScreen();
  const auto* chars = reinterpret_cast<const std::uint8_t*>(text.Data());
  std::size_t i = 0;
  while (i < text.Length()) {
    // A run of glyphs, the most of every line, straight to the screen.
    std::size_t end = i;
    while (end < text.Length() && IsGlyph(RowFor(state_, chars[end]), chars[end])) ++end;
    if (end > i) {
      screen.WriteGlyphs(chars + i, end - i);
      i = end;
      continue;
    }
    Apply(state_, RowFor(state_, chars[i]), chars[i]);
    ++i;
  }
}

}  // namespace tandem
