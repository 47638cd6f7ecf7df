/*
 * Builds a log line from a time, a tag and a text, first stripping the text's ANSI sequences and
 * then dropping or translating what is left byte by byte.
 */
#include "display/log_line.h"

#include <cstdint>
#include <cstdio>

#include "base/keys.h"
#include "display/text_codes.h"
#include "platform/terminal/cp437.h"

namespace tandem {
namespace {

using keys::kDelete;
using keys::kTab;

bool IsControl(std::uint8_t c) { return (c < 0x20 && c != kTab) || c == kDelete; }

}  // namespace

// CR and LF count as controls, so a text with line ends in it still gives a single line.
std::string LogLine(const platform::DosDateTime& time, std::string_view tag, const Text& text) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{time.year}, unsigned{time.month},
                unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
  std::string line = stamp;
  line += ' ';
  line += tag;
  line += ' ';
  // This has to come before the control filter: with ESC dropped first, "[1;31m" would stay behind
  // as text.
  Text plain = RemoveAnsiSequences(text);
  for (std::size_t i = 0; i < plain.Length(); ++i) {
    const std::uint8_t c = plain[i];
    if (c >= 0x80) {
      platform::AppendUtf8(line, platform::Cp437Glyph(c));
    } else if (!IsControl(c)) {
      line += static_cast<char>(c);
    }
  }
  return line;
}

}  // namespace tandem
