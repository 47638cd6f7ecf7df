#include "display/text_codes.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "base/keys.h"
#include "base/link_config.h"

namespace tandem {
namespace {

using keys::kEsc;
constexpr std::uint8_t kCaret = '^';
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

bool IsAnsiRunChar(std::uint8_t c) { return (c >= '0' && c <= '9') || c == ';' || c == '['; }

Text WithoutTrailingSpaces(Text text) {
  while (!text.Empty() && text.Last() == ' ') text.PopBack();
  return text;
}

// ESC and the byte after it that open a control string: DCS, SOS, OSC, PM, APC.
bool OpensString(std::uint8_t c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

// The CSI final bytes of the requests a terminal answers.
bool IsQueryFinal(std::uint8_t c) { return c == 'c' || c == 'n' || c == 't' || c == 'x'; }

// Where the control string whose body starts at `i` ends: after its BEL or
// ST (ESC \), or at the end of the text.
std::size_t EndOfString(const Text& text, std::size_t i) {
  for (; i < text.Length(); ++i) {
    if (text[i] == 7) return i + 1;
    if (text[i] == kEsc && i + 1 < text.Length() && text[i + 1] == '\\') return i + 2;
  }
  return text.Length();
}

// One pass of RemoveStringsAndQueries.
Text RemoveStringsAndQueriesOnce(const Text& text) {
  Text w;
  std::size_t i = 0;
  while (i < text.Length()) {
    if (text[i] != kEsc) {
      w.Append(text[i++]);
      continue;
    }
    // An ESC the text ends with would take the caller's next line as its own.
    if (i + 1 >= text.Length()) break;
    const std::uint8_t kind = text[i + 1];
    if (OpensString(kind)) {
      i = EndOfString(text, i + 2);
      continue;
    }
    if (kind == 'Z') {  // DECID: answered as device attributes
      i += 2;
      continue;
    }
    if (kind != '[') {
      w.Append(text[i++]);
      continue;
    }
    // CSI: parameter and intermediate bytes, with any control a terminal
    // carries out along the way, then one final byte.
    std::size_t j = i + 2;
    std::uint8_t before = 0;
    while (j < text.Length() && text[j] < 0x40 && text[j] != kEsc && text[j] != kCan && text[j] != kSub) {
      if (text[j] >= 0x20) before = text[j];
      ++j;
    }
    // A sequence the text ends inside could be completed by what follows it
    // on the caller's screen.
    if (j >= text.Length()) break;
    const std::uint8_t final = text[j];
    if (final < 0x40 || final > 0x7E) {  // cancelled or malformed: not a sequence
      for (; i < j; ++i) w.Append(text[i]);
      continue;
    }
    if (IsQueryFinal(final) || (before == '$' && final == 'p')) {
      i = j + 1;
      continue;
    }
    for (; i <= j; ++i) w.Append(text[i]);
  }
  return w;
}

}  // namespace

Text RemoveStringsAndQueries(Text text) {
  // What a removal joins (an ESC before a removed string and a "]" after it)
  // is looked at again, until nothing more goes.
  while (text.View().find(static_cast<char>(kEsc)) != std::string_view::npos) {
    Text once = RemoveStringsAndQueriesOnce(text);
    if (once == text) break;
    text = std::move(once);
  }
  return text;
}

Text RemoveAnsiSequences(Text text) {
  if (text.View().find(static_cast<char>(kEsc)) == std::string_view::npos) return WithoutTrailingSpaces(text);
  // One left-to-right pass: every ESC swallows its run of digits, ';' and
  // '[' and the one final character after it (or the rest of the text).
  Text w;
  std::size_t i = 0;
  while (i < text.Length()) {
    if (text[i] != kEsc) {
      w.Append(text[i++]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.Length() && IsAnsiRunChar(text[j])) ++j;
    i = j + 1;
  }
  return WithoutTrailingSpaces(w);
}

Text RemoveGabCodes(Text text) {
  if (text.View().find(static_cast<char>(kCaret)) == std::string_view::npos) return WithoutTrailingSpaces(text);
  // One left-to-right pass: every caret swallows the character after it.
  Text w;
  std::size_t i = 0;
  while (i < text.Length()) {
    if (text[i] == kCaret) {
      i += 2;
      continue;
    }
    w.Append(text[i++]);
  }
  return WithoutTrailingSpaces(w);
}

Text FromCString(const std::uint8_t* field, std::size_t width) {
  if (width == 0) return {};
  // Up to the first NUL, the field's last byte never counted.
  const std::size_t limit = width - 1;
  const void* nul = std::memchr(field, 0, limit);
  const std::size_t length = nul == nullptr ? limit : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field);
  return Text(std::string_view(reinterpret_cast<const char*>(field), length));
}

Text DropFirstChar(Text text) {
  text.Delete(0, 1);
  return text;
}

Text FiveDigitText(std::int16_t n) {
  // The number with a zero before it for each of 10, 100, 1000 and 10000 it
  // is below (so a negative number gets all four).
  char digits[8];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  std::size_t zeros = 0;
  for (int limit : {10, 100, 1000, 10000})
    if (n < limit) ++zeros;
  Text text(std::string_view("0000", zeros));
  text += std::string_view(digits, static_cast<std::size_t>(end - digits));
  return text;
}

Text Spaces(std::uint8_t n) { return Text(std::string(n, ' ')); }

Text UpperCase(Text text) {
  for (std::size_t i = 0; i < text.Length(); ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text.Set(i, static_cast<std::uint8_t>(text[i] - 32));
  }
  return text;
}

Text FramedLine(const Text& text, bool removeGabCodes) {
  Text line;
  line += OpenMarker;
  line += text;
  line += CloseMarker;
  if (removeGabCodes) line = RemoveGabCodes(line);
  line += '\r';
  return line;
}

}  // namespace tandem
