#include "platform/line/irc/irc_text.h"

#include <cstdint>
#include <optional>

#include "base/keys.h"
#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

enum class Code : char {
  kBold = 0x02,
  kColour = 0x03,
  kHexColour = 0x04,
  kReset = 0x0F,
  kMonospace = 0x11,
  kReverse = 0x16,
  kItalic = 0x1D,
  kStrike = 0x1E,
  kUnderline = 0x1F,
};
constexpr Code kSimpleCodes[] = {Code::kBold, Code::kReset, Code::kMonospace, Code::kReverse,
                                 Code::kItalic, Code::kStrike, Code::kUnderline};

bool IsSimpleCode(char c) {
  for (Code code : kSimpleCodes)
    if (c == static_cast<char>(code)) return true;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Skips up to `most` characters of a kind at `at`; gives how many.
template <typename Is>
std::size_t Run(std::string_view text, std::size_t at, std::size_t most, Is is) {
  std::size_t n = 0;
  while (n < most && at + n < text.size() && is(text[at + n])) ++n;
  return n;
}

// After \x03 (two decimal digits at most) or \x04 (six hex digits): the
// colour, then optionally ',' and the background.
std::size_t ColourLength(std::string_view text, std::size_t at, bool hex) {
  std::size_t most = hex ? 6 : 2;
  auto is = [hex](char c) { return hex ? IsHex(c) : IsDigit(c); };
  std::size_t fg = Run(text, at, most, is);
  if (fg == 0) return 0;
  if (at + fg < text.size() && text[at + fg] == ',') {
    std::size_t bg = Run(text, at + fg + 1, most, is);
    if (bg > 0) return fg + 1 + bg;
  }
  return fg;
}

using keys::kEsc;
using keys::kTab;

}  // namespace

std::string RemoveIrcFormatting(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsSimpleCode(c)) continue;
    if (c == static_cast<char>(Code::kColour) || c == static_cast<char>(Code::kHexColour)) {
      i += ColourLength(text, i + 1, c == static_cast<char>(Code::kHexColour));
      continue;
    }
    out += c;
  }
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = Utf8At(text, i, c);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    i += length;
    if (c == static_cast<char32_t>(kTab)) {
      out += ' ';
    } else if (c >= 0x20 && c != 0x7F) {
      // The glyphs of the control codes (a smiling face for 01h) have no
      // byte here: a control code in a line would act, not show.
      AppendInCp437(out, c);
    }
  }
  return out;
}

std::string Cp437ToIrc(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    if (b == '\0' || b == '\r' || b == '\n' || b == kEsc) continue;
    AppendUtf8(out, Cp437Glyph(static_cast<std::uint8_t>(b)));
  }
  return out;
}

std::vector<std::string> SplitText(std::string_view text, std::size_t limit, bool utf8) {
  std::vector<std::string> pieces;
  while (text.size() > limit) {
    // The longest head that ends on a character's boundary.
    std::size_t cut = limit;
    while (utf8 && cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    std::size_t blank = text.substr(0, cut + 1).rfind(' ');
    if (blank != std::string_view::npos && blank > 0) {
      pieces.emplace_back(text.substr(0, blank));
      text.remove_prefix(blank + 1);
      continue;
    }
    if (cut == 0) cut = limit;  // no boundary at all: bytes that are no UTF-8
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty() || pieces.empty()) pieces.emplace_back(text);
  return pieces;
}

}  // namespace tandem::platform
