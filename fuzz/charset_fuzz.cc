// A far side's bytes in UTF-8 or Latin-1, cut into reads anywhere: the text
// comes out the same however it was cut, never longer than the bytes, with
// at most the start of one character kept between reads; GAB's text sent
// as UTF-8 and read back is itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/line/charset/charset.h"

namespace {

using tandem::platform::Charset;
using tandem::platform::FarText;

// The longest start of a UTF-8 character that can wait for its rest.
constexpr std::size_t kMostHeld = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the set, the second how reads are cut.
  Charset charset = (data[0] & 1) != 0 ? Charset::kLatin1 : Charset::kUtf8;
  std::size_t cut = data[1] % 7 + 1;
  std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  FarText whole(charset);
  std::string once;
  whole.FromFar(input, once);
  whole.EndOfFar(once);

  FarText pieces(charset);
  std::string cutUp;
  for (std::size_t at = 0; at < input.size(); at += cut) {
    pieces.FromFar(std::string_view(input).substr(at, cut), cutUp);
    tandem::fuzz::Require(pieces.Held() <= kMostHeld, "at most the start of one character is kept");
  }
  pieces.EndOfFar(cutUp);
  tandem::fuzz::Require(cutUp == once, "the text is the same however the reads were cut");
  tandem::fuzz::Require(once.size() <= input.size(), "no text is longer than its bytes");

  if (charset == Charset::kUtf8) {
    std::string far;
    FarText(charset).ToFar(input, far);
    FarText back(charset);
    std::string text;
    back.FromFar(far, text);
    tandem::fuzz::Require(back.Held() == 0, "what goes out is whole characters");
    tandem::fuzz::Require(text == input, "GAB's text as UTF-8 reads back as itself");
  }
  return 0;
}
