// The command line's number reader over arbitrary text agrees with a reader
// written here another way: the digits are checked first, leading zeros
// dropped, and the size decided by the count of digits before any
// arithmetic is done.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "link/command_line.h"

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

std::optional<std::int32_t> ReferenceNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (Digit(c) >= static_cast<int>(base)) return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // 2147483648 has 10 decimal digits, 80000000 has 8 hexadecimal ones.
  if (text.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) magnitude = magnitude * base + static_cast<unsigned>(Digit(c));
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tandem::fuzz::Require(tandem::ReadNumber(text) == ReferenceNumber(text), "ReadNumber agrees with the reference");
  return 0;
}
