// The terminal renderer over arbitrary cells, cursors and terminals: what it
// writes is only the terminal's own strings (from terminfo or the plain ANSI
// set) and the glyphs of the cells, so no byte held in a cell ever reaches
// the terminal as a control; glyphs are valid UTF-8 (or plain ASCII without
// it), never C1 controls; and a frame that equals the one shown costs
// nothing.
//
// The input is taken apart with FuzzedDataProvider: the terminal, the two
// cursors, whether the last frame is known, then cell changes of the last
// frame and of the current one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/terminal/terminal_renderer.h"
#include "platform/terminal/terminfo_linux.h"

namespace {

using tandem::fuzz::Require;
using tandem::platform::Cell;
using tandem::platform::ScreenFrame;
using tandem::platform::TerminalCaps;
using tandem::platform::TextScreen;

constexpr const char* kTerminals[] = {"xterm-256color", "xterm", "linux", "vt100", "screen", "rxvt", "tmux", "ansi"};

// A terminal's caps and every string of its own the renderer may write.
struct Terminal {
  TerminalCaps caps;
  std::set<std::string, std::less<>> strings;
  std::set<char> firstBytes;
  std::size_t longest = 0;

  explicit Terminal(TerminalCaps given) : caps(std::move(given)) {
    for (const std::string* s : {&caps.clear, &caps.sgr0, &caps.bold, &caps.blink, &caps.cursorHidden,
                                 &caps.cursorNormal, &caps.underlineCursor, &caps.defaultCursor,
                                 &caps.lineDrawingOn, &caps.lineDrawingOff}) {
      Add(*s);
    }
    for (const std::string& s : caps.foreground) Add(s);
    for (const std::string& s : caps.background) Add(s);
    for (int row = 0; row < TextScreen::kRows; ++row)
      for (int column = 0; column < TextScreen::kColumns; ++column) Add(caps.moveTo(row, column));
  }
  void Add(const std::string& s) {
    if (s.empty()) return;
    strings.insert(s);
    firstBytes.insert(s[0]);
    longest = std::max(longest, s.size());
  }
  // The length of the longest own string at `at`, 0 when none is there.
  std::size_t OwnStringAt(std::string_view out, std::size_t at) const {
    if (firstBytes.count(out[at]) == 0) return 0;
    for (std::size_t n = std::min(longest, out.size() - at); n > 0; --n) {
      if (strings.find(out.substr(at, n)) != strings.end()) return n;
    }
    return 0;
  }
};

const Terminal& TerminalOf(std::size_t index, bool utf8) {
  static std::map<std::pair<std::size_t, bool>, Terminal> terminals;
  auto key = std::make_pair(index, utf8);
  auto found = terminals.find(key);
  if (found != terminals.end()) return found->second;
  std::optional<TerminalCaps> caps;
  if (index < std::size(kTerminals)) caps = tandem::platform::CapsForTerminal(kTerminals[index], utf8);
  if (!caps) caps = TerminalCaps::Ansi(utf8);
  return terminals.emplace(key, Terminal(*caps)).first->second;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the UTF-8 character at `at` and its code point; 0 when the
// bytes there are not a well-formed character.
std::size_t Utf8At(const std::string& out, std::size_t at, char32_t& c) {
  auto lead = static_cast<unsigned char>(out[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > out.size()) return 0;
  c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(out[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  return c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? length : 0;
}

void CheckOutput(const std::string& out, const Terminal& terminal) {
  for (std::size_t at = 0; at < out.size();) {
    if (std::size_t own = terminal.OwnStringAt(out, at); own > 0) {
      at += own;
      continue;
    }
    auto byte = static_cast<unsigned char>(out[at]);
    Require(!IsControl(byte), "every control byte belongs to one of the terminal's own strings");
    if (!terminal.caps.utf8) {
      Require(byte < 0x80, "without UTF-8 only ASCII is drawn");
      ++at;
      continue;
    }
    char32_t c = 0;
    std::size_t length = Utf8At(out, at, c);
    Require(length > 0, "glyphs are well-formed UTF-8");
    Require(c >= 0xA0 || c < 0x80, "no C1 control is drawn");
    at += length;
  }
}

void ApplyChanges(FuzzedDataProvider& input, ScreenFrame& frame, std::size_t count) {
  for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    int column = input.ConsumeIntegralInRange<int>(1, TextScreen::kColumns);
    int row = input.ConsumeIntegralInRange<int>(1, TextScreen::kRows);
    frame.At(column, row) = Cell{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
  }
}

void SetCursor(FuzzedDataProvider& input, ScreenFrame& frame) {
  frame.cursorColumn = input.ConsumeIntegralInRange<int>(1, TextScreen::kColumns);
  frame.cursorRow = input.ConsumeIntegralInRange<int>(1, TextScreen::kRows);
  frame.cursorVisible = input.ConsumeBool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::size_t terminalIndex = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTerminals));
  bool utf8 = input.ConsumeBool();
  const Terminal& terminal = TerminalOf(terminalIndex, utf8);
  TerminalCaps caps = terminal.caps;
  caps.lastCellScrolls = input.ConsumeBool();
  if (input.ConsumeBool()) caps.colours = 16;

  ScreenFrame last;
  SetCursor(input, last);
  bool lastKnown = input.ConsumeBool();
  ApplyChanges(input, last, input.ConsumeIntegralInRange<std::size_t>(0, 64));
  ScreenFrame current = last;
  SetCursor(input, current);
  ApplyChanges(input, current, input.remaining_bytes());

  std::optional<ScreenFrame> shown;
  if (lastKnown) shown = last;
  std::string out = tandem::platform::Render(shown, current, caps);
  CheckOutput(out, terminal);
  if (shown && *shown == current) Require(out.empty(), "an unchanged frame costs nothing");
  return 0;
}
