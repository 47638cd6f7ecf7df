#include "display/output_window.h"

#include <string>

#include "base/keys.h"
#include "display/log_line.h"
#include "platform/services.h"
#include "platform/terminal/text_screen.h"

namespace tandem {
namespace {

struct Rectangle {
  int left, top, right, bottom;  // screen coordinates
};

// The text area, and the tag column with the window used to write a tag
// (one column wider; tags have four characters, so column 77 stays as the
// frame drew it).
constexpr Rectangle kTextArea{3, 4, 71, 18};
constexpr Rectangle kTagWindow{73, 4, 77, 18};
constexpr Rectangle kTagColumn{73, 4, 76, 18};
constexpr int kLastRow = 15;

constexpr std::uint8_t kTextAttribute = 0x0F;  // bright white on black
constexpr std::uint8_t kTagAttribute = 0x1E;   // yellow on blue
constexpr std::uint8_t kTagBlank = 0x1F;       // bright white on blue

using keys::kCarriageReturn;
using keys::kLineFeed;

void SetWindow(const Rectangle& r) { platform::Screen().SetWindow(r.left, r.top, r.right, r.bottom); }

void ScrollUp(const Rectangle& r, std::uint8_t fill) {
  platform::Screen().ScrollUp(r.left, r.top, r.right, r.bottom, fill);
}

}  // namespace

void OutputWindow::ShowLine(const Text& text, std::string_view tag, platform::Priority priority) {
  platform::TextScreen& screen = platform::Screen();
  const std::uint8_t saved = screen.TextAttr();
  screen.SetTextAttr(kTextAttribute);
  const int x = screen.WhereX();
  const int y = screen.WhereY();

  ansi_.Write(text);
  if (y != kLastRow) {
    ansi_.WriteChar(kCarriageReturn);
    ansi_.WriteChar(kLineFeed);
  }

  // The tag beside the line's first row, not through the emulator.
  SetWindow(kTagWindow);
  screen.GotoXY(1, y);
  screen.SetTextAttr(kTagAttribute);
  screen.Write(tag);

  SetWindow(kTextArea);
  if (y < kLastRow) screen.GotoXY(x, y + 1);
  if (y == kLastRow) {
    // The text area and the tag column scroll together, so each tag stays
    // beside its line.
    ScrollUp(kTextArea, kTextAttribute);
    ScrollUp(kTagColumn, kTagBlank);
    screen.GotoXY(1, kLastRow);
  }
  screen.SetTextAttr(saved);

  // Without a terminal each line is also a log line on the console; with
  // TANDEM_LOG, in the log file as well, full screen or not. Neither: the
  // line is not put in the log's form at all.
  const bool onConsole = !platform::TheDisplay().Available();
  if (!onConsole && !log_.IsOpen()) return;
  const std::string line = LogLine(platform::TheClock().Now(), tag, text);
  if (onConsole) platform::TheConsole().WriteUtf8Line(line, priority);
  log_.Append(line);
}

}  // namespace tandem
