#include "platform/terminal/key_decoder.h"

#include <algorithm>

#include "base/keys.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/cp437_folding.h"

namespace tandem::platform {
namespace {

using keys::kEsc;

// A cursor or function key: its scan code alone and with Shift, Ctrl, Alt.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey kUp{0x48, 0x48, 0x8D, 0x98}, kDown{0x50, 0x50, 0x91, 0xA0};
constexpr PcKey kRight{0x4D, 0x4D, 0x74, 0x9D}, kLeft{0x4B, 0x4B, 0x73, 0x9B};
constexpr PcKey kHome{0x47, 0x47, 0x77, 0x97}, kEnd{0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey kPgUp{0x49, 0x49, 0x84, 0x99}, kPgDn{0x51, 0x51, 0x76, 0xA1};
constexpr PcKey kIns{0x52, 0x52, 0x92, 0xA2}, kDel{0x53, 0x53, 0x93, 0xA3};
constexpr PcKey kBackTab{0x0F, 0x0F, 0x0F, 0x0F};
constexpr PcKey F(int n) {
  if (n == 11) return {0x85, 0x87, 0x89, 0x8B};
  if (n == 12) return {0x86, 0x88, 0x8A, 0x8C};
  auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i),
          static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i)};
}

// CSI 1;m X and SS3 m X: the key of the final letter X.
constexpr struct {
  char final;
  PcKey key;
} kByLetter[] = {
    {'A', kUp},    {'B', kDown},  {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'P', F(1)},   {'Q', F(2)},   {'R', F(3)},   {'S', F(4)},  {'Z', kBackTab},
};

// CSI n;m ~ (and rxvt's CSI n ^, CSI n $, CSI n @): the key of the number n.
constexpr struct {
  int number;
  PcKey key;
} kByNumber[] = {
    {1, kHome},   {2, kIns},    {3, kDel},    {4, kEnd},    {5, kPgUp},   {6, kPgDn},   {7, kHome},
    {8, kEnd},    {11, F(1)},   {12, F(2)},   {13, F(3)},   {14, F(4)},   {15, F(5)},   {17, F(6)},
    {18, F(7)},   {19, F(8)},   {20, F(9)},   {21, F(10)},  {23, F(11)},  {24, F(12)},
};

// Fixed sequences that are none of the forms above: the Linux console's
// function keys, rxvt's Ctrl- and Shift-arrows, the keypad in application
// mode. `extended` ones give 0 and the code.
constexpr struct {
  std::string_view bytes;
  std::uint8_t code;
  bool extended;
} kFixed[] = {
    {"\x1b[[A", 0x3B, true}, {"\x1b[[B", 0x3C, true}, {"\x1b[[C", 0x3D, true}, {"\x1b[[D", 0x3E, true},
    {"\x1b[[E", 0x3F, true}, {"\x1bOa", 0x8D, true},  {"\x1bOb", 0x91, true},  {"\x1bOc", 0x74, true},
    {"\x1bOd", 0x73, true},  {"\x1b[a", 0x48, true},  {"\x1b[b", 0x50, true},  {"\x1b[c", 0x4D, true},
    {"\x1b[d", 0x4B, true},  {"\x1bOM", 13, false},   {"\x1bOj", '*', false},  {"\x1bOk", '+', false},
    {"\x1bOl", ',', false},  {"\x1bOm", '-', false},  {"\x1bOn", '.', false},  {"\x1bOo", '/', false},
    {"\x1bOp", '0', false},  {"\x1bOq", '1', false},  {"\x1bOr", '2', false},  {"\x1bOs", '3', false},
    {"\x1bOt", '4', false},  {"\x1bOu", '5', false},  {"\x1bOv", '6', false},  {"\x1bOw", '7', false},
    {"\x1bOx", '8', false},  {"\x1bOy", '9', false},  {"\x1bOX", '=', false},
};

// Alt and a letter, digit, minus or equals (ESC and the character).
constexpr std::uint8_t kAltLetter[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
constexpr std::uint8_t kAltDigit[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

std::optional<std::uint8_t> AltScanCode(char c) {
  if (c >= 'a' && c <= 'z') return kAltLetter[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetter[c - 'A'];
  if (c >= '0' && c <= '9') return kAltDigit[c - '0'];
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  return std::nullopt;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
std::uint8_t WithModifier(const PcKey& key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return key.ctrl;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 1) return key.shift;
  return key.plain;
}

// The numbers of a parameter string ("1;5"); none when it holds anything
// but digits and semicolons (private forms, which are no keys).
std::optional<std::vector<int>> Numbers(std::string_view params) {
  std::vector<int> numbers{0};
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// The scan code of a complete CSI (ESC [) or SS3 (ESC O) sequence; none
// when it is not a key.
std::optional<std::uint8_t> ScanCodeOf(char introducer, std::string_view params, std::string_view intermediates,
                                       char final) {
  auto numbers = Numbers(params);
  if (!numbers || !intermediates.empty()) return std::nullopt;
  int first = (*numbers)[0];
  int modifier = numbers->size() > 1 ? (*numbers)[1] : (introducer == 'O' || first > 1 ? first : 1);
  for (const auto& entry : kByLetter) {
    if (entry.final == final) {
      return WithModifier(entry.key, modifier);
    }
  }
  if (introducer != '[') return std::nullopt;
  int rxvtModifier = final == '^' ? 5 : final == '$' ? 2 : final == '@' ? 6 : 0;
  if (final != '~' && rxvtModifier == 0) return std::nullopt;
  for (const auto& entry : kByNumber) {
    if (entry.number == first) {
      return WithModifier(entry.key, rxvtModifier != 0 ? rxvtModifier : numbers->size() > 1 ? (*numbers)[1] : 1);
    }
  }
  return std::nullopt;
}

bool InRange(char c, int low, int high) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, std::uint8_t scanCode) {
  if (bytes.size() < 2 || bytes[0] != kEsc) return;  // single bytes are keys already
  sequences_.push_back(Sequence{std::string(bytes), scanCode});
}

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowMs) {
  if (bytes.empty()) return;
  Poll(nowMs);  // what waited long enough is settled before the new bytes
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  while (Step(false)) {
  }
}

void KeyDecoder::Poll(std::uint64_t nowMs) {
  if (pending_.empty() || nowMs < lastByteMs_ + kEscapeWaitMs) return;
  while (!pending_.empty()) {
    if (!Step(true)) break;
  }
}

std::uint8_t KeyDecoder::TakeKey() {
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<std::uint64_t> KeyDecoder::WaitLimit(std::uint64_t nowMs) const {
  if (pending_.empty()) return std::nullopt;
  std::uint64_t due = lastByteMs_ + kEscapeWaitMs;
  return due > nowMs ? due - nowMs : 0;
}

void KeyDecoder::Take(std::size_t length) { pending_.erase(0, length); }

bool KeyDecoder::Step(bool timedOut) {
  if (pending_.empty()) return false;
  auto byte = static_cast<unsigned char>(pending_[0]);
  if (byte == kEsc) return StepEscape(timedOut);
  if (byte >= 0x80) return StepUtf8(timedOut);
  Take(1);
  if (byte == 0x7F || byte == 0x08) {
    Deliver(8);  // Backspace, whichever the terminal sends
  } else if (byte == 0) {
    DeliverExtended(3);  // Ctrl-@, as the PC gives it
  } else {
    Deliver(byte);
  }
  return true;
}

bool KeyDecoder::StepEscape(bool timedOut) {
  const std::string& p = pending_;
  // The terminal's own and the fixed sequences: the longest that begins the
  // bytes, unless the bytes may still grow into a longer one.
  std::size_t best = 0;
  std::uint8_t bestCode = 0;
  bool bestExtended = true;
  bool mayGrow = false;
  auto consider = [&](std::string_view bytes, std::uint8_t code, bool extended) {
    if (bytes.size() > p.size() && bytes.substr(0, p.size()) == p) mayGrow = true;
    if (bytes.size() <= p.size() && p.compare(0, bytes.size(), bytes) == 0 && bytes.size() > best) {
      best = bytes.size();
      bestCode = code;
      bestExtended = extended;
    }
  };
  for (const Sequence& s : sequences_) consider(s.bytes, s.scanCode, true);
  for (const auto& f : kFixed) consider(f.bytes, f.code, f.extended);
  if (mayGrow && !timedOut) return false;
  if (best > 0) {
    Take(best);
    if (bestExtended) {
      DeliverExtended(bestCode);
    } else {
      Deliver(bestCode);
    }
    return true;
  }

  if (p.size() == 1) {
    if (!timedOut) return false;
    Take(1);
    Deliver(27);
    return true;
  }
  char second = p[1];
  if (second == '[' || second == 'O') {
    std::size_t i = 2;
    while (i < p.size() && InRange(p[i], 0x30, 0x3F)) ++i;
    std::size_t paramsEnd = i;
    while (i < p.size() && InRange(p[i], 0x20, 0x2F)) ++i;
    if (i == p.size()) {
      if (!timedOut) return false;
      if (p.size() == 2 && second == 'O') {
        Take(2);
        DeliverExtended(0x18);  // Alt-O
      } else {
        Take(p.size());  // an unfinished sequence, swallowed
      }
      return true;
    }
    if (!InRange(p[i], 0x40, 0x7E)) {
      Take(i);  // broken off by a byte that cannot end it
      return true;
    }
    auto code = ScanCodeOf(second, std::string_view(p).substr(2, paramsEnd - 2),
                           std::string_view(p).substr(paramsEnd, i - paramsEnd), p[i]);
    Take(i + 1);
    if (code) DeliverExtended(*code);
    return true;
  }
  if (second == kEsc) {
    Take(1);
    Deliver(27);
    return true;
  }
  Take(2);
  if (auto alt = AltScanCode(second)) DeliverExtended(*alt);
  return true;
}

bool KeyDecoder::StepUtf8(bool timedOut) {
  auto lead = static_cast<unsigned char>(pending_[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0) {
    Take(1);  // a stray or invalid byte
    return true;
  }
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == pending_.size()) {
      if (!timedOut) return false;
      Take(i);
      return true;
    }
    auto next = static_cast<unsigned char>(pending_[i]);
    if ((next & 0xC0) != 0x80) {
      Take(i);
      return true;
    }
    c = c << 6 | (next & 0x3F);
  }
  Take(length);
  // What the page lacks but reads plainly in it (typed dashes, quotes,
  // ellipsis) comes as that reading; anything else is dropped.
  if (c < 0x80) return true;
  if (auto code = Cp437OfCharacter(c)) {
    Deliver(*code);
  } else if (auto reading = PlainReadingInCp437(c)) {
    for (char b : *reading) Deliver(static_cast<std::uint8_t>(b));
  }
  return true;
}

}  // namespace tandem::platform
