#include "platform/line/charset/charset.h"

#include <cstdint>

#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

struct CharsetName {
  std::string_view word;
  Charset charset;
};
constexpr CharsetName kCharsetNames[] = {
    {"cp437", Charset::kCp437},
    {"utf8", Charset::kUtf8},
    {"latin1", Charset::kLatin1},
};

// Latin-1 has its letters from A0h; 80h to 9Fh are control codes of its own
// that the page has no form of.
constexpr std::uint8_t kFirstLatin1Letter = 0xA0;

std::uint8_t ByteAt(std::string_view text, std::size_t at) { return static_cast<std::uint8_t>(text[at]); }

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// starts none.
std::size_t SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the bytes from `at` to the end start a UTF-8 sequence whose rest
// has not come yet.
bool CutShort(std::string_view text, std::size_t at) {
  std::size_t length = SequenceLength(ByteAt(text, at));
  if (length == 0 || at + length <= text.size()) return false;
  for (std::size_t i = at + 1; i < text.size(); ++i)
    if ((ByteAt(text, i) & 0xC0) != 0x80) return false;
  return true;
}

// Appends a character of the far side in the page: ASCII and the control
// codes as they are, the rest as AppendInCp437 writes it.
void AppendFarCharacter(std::string& text, char32_t c) {
  if (c < 0x80)
    text += static_cast<char>(c);
  else
    AppendInCp437(text, c);
}

}  // namespace

std::optional<Charset> CharsetNamed(std::string_view word) {
  for (const CharsetName& name : kCharsetNames)
    if (name.word == word) return name.charset;
  return std::nullopt;
}

void FarText::FromFar(std::string_view bytes, std::string& text) {
  switch (charset_) {
    case Charset::kCp437:
      text += bytes;
      return;
    case Charset::kLatin1:
      for (char b : bytes) {
        std::uint8_t byte = static_cast<std::uint8_t>(b);
        if (byte >= 0x80 && byte < kFirstLatin1Letter)
          text += '?';
        else
          AppendFarCharacter(text, byte);
      }
      return;
    case Charset::kUtf8:
      break;
  }
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_) + std::string(bytes);
    held_.clear();
    bytes = joined;
  }
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    std::size_t length = Utf8At(bytes, i, c);
    if (length == 0 && CutShort(bytes, i)) {
      held_ = bytes.substr(i);
      return;
    }
    if (length == 0) {
      text += '?';
      ++i;
      continue;
    }
    AppendFarCharacter(text, c);
    i += length;
  }
}

void FarText::EndOfFar(std::string& text) {
  text.append(held_.size(), '?');
  held_.clear();
}

void FarText::ToFar(std::string_view text, std::string& bytes) const {
  for (char b : text) {
    std::uint8_t byte = static_cast<std::uint8_t>(b);
    if (byte < 0x80 || charset_ == Charset::kCp437) {
      bytes += b;
      continue;
    }
    char32_t glyph = Cp437Glyph(byte);
    if (charset_ == Charset::kUtf8)
      AppendUtf8(bytes, glyph);
    else
      bytes += glyph >= kFirstLatin1Letter && glyph <= 0xFF ? static_cast<char>(glyph) : '?';
  }
}

}  // namespace tandem::platform
