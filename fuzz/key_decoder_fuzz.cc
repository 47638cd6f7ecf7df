// The key decoder over arbitrary terminal input, with arbitrary sequences of
// the terminal's own, in arbitrary pieces at arbitrary times.
//
// Every key is a code or 0 and a scan code; nothing waits once 50 ms pass
// after the last byte; pieces that come at one moment decode as the whole
// would; and input without ESC or bytes above 7Fh comes out byte for byte
// (Backspace as 8, NUL as 0 and 3).
//
// The input is taken apart with FuzzedDataProvider: up to three own
// sequences (1-8 bytes and a scan code each), then pieces of 1-16 bytes,
// each with a delay of 0-255 ms before it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/terminal/key_decoder.h"

namespace {

using tandem::fuzz::Require;
using tandem::platform::KeyDecoder;

using Keys = std::vector<std::uint8_t>;

void TakeAll(KeyDecoder& decoder, Keys& keys) {
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
}

void CheckWellFormed(const Keys& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 0) {
      Require(i + 1 < keys.size(), "an extended key has its scan code");
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  struct Own {
    std::string bytes;
    std::uint8_t scanCode;
  };
  std::vector<Own> own(input.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (Own& sequence : own) {
    sequence.bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    sequence.scanCode = input.ConsumeIntegral<std::uint8_t>();
  }
  struct Piece {
    std::string bytes;
    std::uint64_t delayMs;
  };
  std::vector<Piece> pieces;
  std::string whole;
  while (input.remaining_bytes() > 0) {
    std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    std::uint64_t delay = input.ConsumeIntegral<std::uint8_t>();
    pieces.push_back({input.ConsumeBytesAsString(length), delay});
    whole += pieces.back().bytes;
  }

  auto Make = [&] {
    KeyDecoder decoder;
    for (const Own& sequence : own) decoder.AddSequence(sequence.bytes, sequence.scanCode);
    return decoder;
  };

  // The pieces at their times, keys taken as they come.
  KeyDecoder timed = Make();
  Keys timedKeys;
  std::uint64_t now = 1000;
  for (const Piece& piece : pieces) {
    now += piece.delayMs;
    timed.Poll(now);
    TakeAll(timed, timedKeys);
    timed.Feed(piece.bytes, now);
    TakeAll(timed, timedKeys);
  }
  now += KeyDecoder::kEscapeWaitMs;
  timed.Poll(now);
  TakeAll(timed, timedKeys);
  Require(!timed.WaitLimit(now).has_value(), "nothing waits 50 ms after the last byte");
  CheckWellFormed(timedKeys);

  // The pieces all at one moment, and the whole at once.
  KeyDecoder pieced = Make(), atOnce = Make();
  Keys piecedKeys, atOnceKeys;
  for (const Piece& piece : pieces) pieced.Feed(piece.bytes, 1000);
  atOnce.Feed(whole, 1000);
  pieced.Poll(2000);
  atOnce.Poll(2000);
  TakeAll(pieced, piecedKeys);
  TakeAll(atOnce, atOnceKeys);
  Require(piecedKeys == atOnceKeys, "pieces at one moment decode as the whole");
  CheckWellFormed(atOnceKeys);

  bool plain = true;
  for (char c : whole) plain = plain && c != 0x1B && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    Keys expected;
    for (char c : whole) {
      if (c == 0) {
        expected.insert(expected.end(), {0, 3});
      } else {
        expected.push_back(c == 0x7F ? 8 : static_cast<std::uint8_t>(c));
      }
    }
    Require(atOnceKeys == expected, "plain input comes out byte for byte");
    Require(timedKeys == expected, "plain input does not depend on time");
  }
  return 0;
}
