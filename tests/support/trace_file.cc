/*
 * Turns the hex column of a trace back into raw bytes, going by fixed positions in each row.
 */
#include "support/trace_file.h"

#include <sstream>

namespace tandem::test {
namespace {

// "2026-04-01 21:15:02.05 > 0000  48 69 0d ...  |Hi.|": the stamp, the
// direction, the offset, then up to 16 bytes as two hex digits each.
constexpr std::size_t kDirectionAt = 23;
constexpr std::size_t kBytesAt = 30;
constexpr std::size_t kMostBytes = 16;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string TracedBytes(const std::string& trace, char direction) {
  std::string bytes;
  std::istringstream rows(trace);
  for (std::string row; std::getline(rows, row);) {
    if (row.size() < kBytesAt || row[kDirectionAt] != direction || row[kDirectionAt - 1] != ' ') continue;
    for (std::size_t i = 0; i < kMostBytes; ++i) {
      // This is the blank before byte i, whose digits take the next two places: byte 0 has them at
      // 31 and 32, byte 1 at 34 and 35.
      const std::size_t at = kBytesAt + 3 * i;
      if (at + 2 >= row.size() || row[at] != ' ') break;
      const int high = HexDigit(row[at + 1]), low = HexDigit(row[at + 2]);
      // The padding or text after a short row's last byte ends it here.
      if (high < 0 || low < 0) break;
      bytes += static_cast<char>(high * 16 + low);
    }
  }
  return bytes;
}

}  // namespace tandem::test
