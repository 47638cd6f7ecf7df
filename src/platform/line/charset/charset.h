// The character set of the far side's text, and the conversion between it
// and GAB's code page 437 both ways. Control characters, ANSI escape
// sequences included, are the same bytes in every set and pass as they
// are; only the characters from 80h up are converted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandem::platform {

enum class Charset {
  kCp437,   // GAB's own: nothing converted
  kUtf8,
  kLatin1,  // ISO 8859-1
};

// The set a line name's option names (cp437, utf8, latin1); none for a
// word that names no set.
std::optional<Charset> CharsetNamed(std::string_view word);

// The text of one connection in the far side's set, converted both ways.
// A character whose bytes come in two reads is held until it is whole; a
// byte that is no part of a character of the set, and a character code
// page 437 lacks that has no plain reading there, becomes '?'.
class FarText {
 public:
  explicit FarText(Charset charset) : charset_(charset) {}

  // Appends the code page 437 text of bytes read from the far side; the
  // bytes of a character not yet whole are kept for the next read.
  void FromFar(std::string_view bytes, std::string& text);
  // The far side ended: bytes kept of a character never finished are '?'.
  void EndOfFar(std::string& text);
  // How many bytes are kept of a character not yet whole.
  std::size_t Held() const { return held_.size(); }
  // Appends code page 437 text as the far side's bytes: a whole character
  // of its set for each byte.
  void ToFar(std::string_view text, std::string& bytes) const;
  // Forgets a character kept unfinished: a new connection.
  void Reset() { held_.clear(); }

 private:
  Charset charset_;
  std::string held_;
};

}  // namespace tandem::platform
