// The text routines over arbitrary text: what each removal leaves, and that
// it only ever removes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/text_codes.h"
#include "fuzz_check.h"

namespace {

using tandem::Text;
using tandem::fuzz::Require;

constexpr std::uint8_t kEsc = 27;

// The result keeps characters of the input in their order and adds none.
bool IsSubsequence(const Text& part, const Text& whole) {
  // The greedy scan is enough: taking the earliest match for each character leaves the most of
  // whole for the rest. For "ac" in "abc", j becomes 1 at a, stays at b and reaches 2 at c; an
  // empty part passes at once.
  std::size_t j = 0;
  for (std::size_t i = 0; i < whole.Length() && j < part.Length(); ++i) {
    if (whole[i] == part[j]) ++j;
  }
  return j == part.Length();
}

bool Contains(const Text& text, std::uint8_t c) {
  for (std::size_t i = 0; i < text.Length(); ++i) {
    if (text[i] == c) return true;
  }
  return false;
}

// Takes its Text by value, so the trimming leaves the caller's input as it was for later checks.
Text WithoutTrailingSpaces(Text text) {
  while (!text.Empty() && text.Last() == ' ') text.PopBack();
  return text;
}

void CheckRemoval(const Text& input, const Text& output, std::uint8_t removed) {
  Require(!Contains(output, removed), "the removed character is gone");
  Require(output.Empty() || output.Last() != ' ', "no trailing space");
  Require(output.Length() <= input.Length(), "never longer than the input");
  Require(IsSubsequence(output, input), "only removes");
  // Text without the character loses only its trailing spaces.
  if (!Contains(input, removed)) Require(output == WithoutTrailingSpaces(input), "plain text stays");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text input(std::string_view(reinterpret_cast<const char*>(data), size));

  Text noAnsi = tandem::RemoveAnsiSequences(input);
  CheckRemoval(input, noAnsi, kEsc);
  // Taking a sequence out joins the bytes on either side of it; a second pass shows that the join
  // has not formed a new sequence.
  Require(tandem::RemoveAnsiSequences(noAnsi) == noAnsi, "removing ANSI sequences twice changes nothing");

  // CheckRemoval does not fit here: an ESC may stay if a permitted byte follows it, and trailing
  // spaces must be kept.
  Text safe = tandem::RemoveStringsAndQueries(input);
  Require(IsSubsequence(safe, input), "removing strings and queries only removes");
  Require(tandem::RemoveStringsAndQueries(safe) == safe, "removing strings and queries twice changes nothing");
  Require(safe.Empty() || safe.Last() != kEsc, "no ESC at the end");
  // Written as i + 1 < Length() because Length() - 1 would wrap around on an empty text if
  // unsigned.
  for (std::size_t i = 0; i + 1 < safe.Length(); ++i) {
    if (safe[i] != kEsc) continue;
    const std::uint8_t next = safe[i + 1];
    Require(next != 'P' && next != 'X' && next != ']' && next != '^' && next != '_' && next != 'Z',
            "no control string or DECID is left");
  }
  if (!Contains(input, kEsc)) Require(safe == input, "text without ESC stays");

  Text noCodes = tandem::RemoveGabCodes(input);
  CheckRemoval(input, noCodes, '^');
  Require(tandem::RemoveGabCodes(noCodes) == noCodes, "removing GAB codes twice changes nothing");

  Text upper = tandem::UpperCase(input);
  Require(upper.Length() == input.Length(), "UpperCase keeps the length");
  for (std::size_t i = 0; i < upper.Length(); ++i) {
    bool lower = input[i] >= 'a' && input[i] <= 'z';
    // For example 'a' (97) must become 65, 'A', while '{' (123) and bytes above 127 stay.
    Require(upper[i] == (lower ? input[i] - 32 : input[i]), "UpperCase changes only a to z");
  }

  Text field = tandem::FromCString(data, size);
  // A width of 5 gives at most 4 characters, even without a NUL; width 0 is exempt since no length
  // is below 0.
  Require(size == 0 || field.Length() < size, "a field gives at most width - 1 characters");
  Require(!Contains(field, 0), "a field stops at its NUL");
  // Comparing with the start of data shows that no byte was skipped or altered before the stop.
  Require(std::string_view(reinterpret_cast<const char*>(data), field.Length()) == field.View(),
          "a field gives its first bytes");
  return 0;
}
