// The telnet byte stream from a peer, cut into packets anywhere: option
// negotiation, subnegotiation, IAC at every position. The session never
// gives more text than it got bytes, answers a bounded amount (no
// negotiation loop), gives text exactly as a reference reader when no IAC
// came, and sends our text with IAC doubled, a lone CR as CR LF outside
// BINARY.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/line/telnet/telnet_session.h"

namespace {

using tandem::platform::ComPortSettings;
using tandem::platform::TelnetSession;

// Text from a peer that never asked for BINARY: CR NUL and CR LF are CR.
std::string ReferenceText(const std::string& bytes) {
  std::string text;
  bool afterCr = false;
  for (char c : bytes) {
    if (afterCr && (c == '\0' || c == '\n')) {
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    text += c;
  }
  return text;
}

// The most a session answers per byte received: a refusal (3 bytes) or a
// window size (3 + 9) or a terminal type (3 + 10), each for at least three
// bytes received; a COM-PORT agreement sets five things for three.
constexpr std::size_t kAnswerPerByte = 24;
constexpr std::size_t kOpening = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the kind of session, the second how packets are cut.
  bool comPort = (data[0] & 1) != 0;
  std::size_t cut = data[1] % 17 + 1;
  data += 2;
  size -= 2;
  std::string input(reinterpret_cast<const char*>(data), size);

  TelnetSession session(comPort ? std::optional<ComPortSettings>(ComPortSettings{0xFFFF, std::nullopt}) : std::nullopt);
  session.Start();
  std::string text;
  for (std::size_t at = 0; at < size; at += cut) {
    std::size_t count = std::min(cut, size - at);
    std::size_t before = text.size();
    session.Receive(data + at, count, text);
    tandem::fuzz::Require(text.size() - before <= count, "no more text than bytes received");
  }
  tandem::fuzz::Require(session.Output().size() <= kOpening + kAnswerPerByte * size, "answers are bounded");
  if (input.find('\xFF') == std::string::npos)
    tandem::fuzz::Require(text == ReferenceText(input), "without IAC the text is the bytes, CR NUL and CR LF as CR");

  // Our text, to a peer that agreed to our sending in BINARY and to one
  // that did not (RFC 854: there a CR stands only before LF or NUL).
  std::string binary, nvt;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = input[i];
    binary += c;
    nvt += c;
    if (c == '\xFF') {
      binary += c;
      nvt += c;
    }
    if (c == '\r' && (i + 1 == size || (input[i + 1] != '\n' && input[i + 1] != '\0'))) nvt += '\n';
  }
  const std::string doBinary = "\xFF\xFD";
  TelnetSession agreed, plain;
  std::string none;
  agreed.Start();
  agreed.Receive(reinterpret_cast<const std::uint8_t*>((doBinary + '\0').data()), 3, none);
  agreed.Output().clear();
  agreed.Send(data, size);
  tandem::fuzz::Require(agreed.Output() == binary, "our text goes out with IAC doubled");
  plain.Start();
  plain.Output().clear();
  plain.Send(data, size);
  tandem::fuzz::Require(plain.Output() == nvt, "outside BINARY our lone CR goes out as CR LF, IAC doubled");
  return 0;
}
